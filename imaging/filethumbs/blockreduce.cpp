/*
 * Makes thumbnails by summing blocks of factor x factor pixels as rows arrive, then smoothly
 * shrinking the small result to the exact size. BlockReducer keeps one running sum per reduced
 * column and writes an output row each time factor input rows have gone in. reducePicture feeds it
 * from a decoded Picture, and reducePngFile feeds it from libpng one row at a time.
 * finishThumbnail aims at the size computed from the original dimensions, so both roads end at the
 * same size.
 */
#include "imaging/filethumbs/blockreduce.h"

#include "imaging/codecs_internal.h"
#include "imaging/pngread_internal.h"

#include <QFile>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>

namespace orvelle::imaging {

namespace {

// A picture within maxSide keeps its size; otherwise its longest side becomes maxSide, and no side
// drops below 1.
QSize fitWithin(QSize size, int maxSide)
{
    if (size.width() <= maxSide && size.height() <= maxSide)
        return size;
    return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

// 6000 x 4000 at maxSide 256 gives 6000 / 512 = 11, and the blocks leave 545 x 363 for the smooth
// shrink. Any longest side under 4 x maxSide gives 0 or 1.
int BlockReducer::factorFor(QSize size, int maxSide)
{
    return std::max(size.width(), size.height()) / (2 * std::max(1, maxSide));
}

// A failed QImage allocation leaves m_out null and m_sums empty, and addRow then returns at once.
BlockReducer::BlockReducer(QSize size, int factor, bool alpha)
    : m_factor(std::max(1, factor)), m_alpha(alpha), m_width(std::max(1, size.width() / m_factor)),
      m_height(std::max(1, size.height() / m_factor))
{
    m_out = QImage(m_width, m_height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (!m_out.isNull())
        m_sums.assign(size_t(m_width) * 4, 0);
}

// Only m_width * factor pixels of a row and m_height * factor rows are used; pixels and rows past
// the last whole block are skipped.
void BlockReducer::addRow(const uint8_t* bgr, int step, const uint8_t* alpha, int alphaStep)
{
    if (m_out.isNull() || m_outRow >= m_height)
        return;
    const int f = m_factor;
    if (m_alpha) {
        // Colours weighted by opacity: the average of premultiplied samples.
        for (int x = 0; x < m_width; ++x) {
            uint64_t* s = &m_sums[size_t(x) * 4];
            for (int dx = 0; dx < f; ++dx, bgr += step, alpha += alphaStep) {
                const uint32_t a = *alpha;
                s[0] += uint32_t(bgr[0]) * a;
                s[1] += uint32_t(bgr[1]) * a;
                s[2] += uint32_t(bgr[2]) * a;
                s[3] += a;
            }
        }
    } else {
        for (int x = 0; x < m_width; ++x) {
            uint64_t* s = &m_sums[size_t(x) * 4];
            uint64_t b = 0, g = 0, r = 0;
            for (int dx = 0; dx < f; ++dx, bgr += step) {
                b += bgr[0];
                g += bgr[1];
                r += bgr[2];
            }
            s[0] += b;
            s[1] += g;
            s[2] += r;
        }
    }
    if (++m_row % f == 0)
        flush();
}

void BlockReducer::flush()
{
    // With alpha, the colour sums divided by area * 255 are the premultiplied averages that
    // ARGB32_Premultiplied stores. For factor 2 with two opaque red-200 pixels and two transparent
    // ones: red = (102000 + 510) / 1020 = 100, alpha = (510 + 2) / 4 = 128. Half the divisor is
    // added so each division rounds to nearest.
    const uint64_t area = uint64_t(m_factor) * uint64_t(m_factor);
    auto* line = reinterpret_cast<QRgb*>(m_out.scanLine(m_outRow));
    for (int x = 0; x < m_width; ++x) {
        const uint64_t* s = &m_sums[size_t(x) * 4];
        if (m_alpha) {
            const uint64_t whole = area * 255;
            const auto c = [&](uint64_t sum) { return int((sum + whole / 2) / whole); };
            line[x] = qRgba(c(s[2]), c(s[1]), c(s[0]), int((s[3] + area / 2) / area));
        } else {
            const auto c = [&](uint64_t sum) { return int((sum + area / 2) / area); };
            line[x] = qRgb(c(s[2]), c(s[1]), c(s[0]));
        }
    }
    std::fill(m_sums.begin(), m_sums.end(), 0);
    ++m_outRow;
}

// The target comes from the original size, so edge pixels lost to whole blocks do not change it;
// IgnoreAspectRatio stretches the slight difference away.
QImage finishThumbnail(const QImage& reduced, QSize original, int maxSide)
{
    const QSize target = fitWithin(original, maxSide);
    if (reduced.isNull() || reduced.size() == target)
        return reduced;
    return reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage reducePicture(const Picture& picture, int maxSide)
{
    const QSize size(picture.width(), picture.height());
    const int factor = BlockReducer::factorFor(size, maxSide);
    if (factor < 2)
        return finishThumbnail(picture.toQImage(), size, maxSide);
    BlockReducer reducer(size, factor, picture.hasAlpha());
    for (int y = 0; y < picture.height(); ++y) {
        // The alpha plane is one byte a pixel, with its rows width bytes apart.
        if (picture.hasAlpha())
            reducer.addRow(picture.row(y), 3, picture.alpha() + size_t(y) * size_t(picture.width()), 1);
        else
            reducer.addRow(picture.row(y), 3);
    }
    return finishThumbnail(reducer.image(), size, maxSide);
}

namespace {

// Everything a streaming read owns: libpng returns to the setjmp with a longjmp, so no object with a
// destructor may live in the frames in between; they all live here.
struct PngStream
{
    QFile file;
    detail::PngBlockSource source; // the file, a block at a time
    QString error;
    bool errorIsSentence = false; // a whole message of its own, not libpng's reason
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> row; // one decoded row, BGR or BGRA
    std::optional<BlockReducer> reducer;
    QSize size;
    bool alpha = false;
    int maxSide = 0;
    DecodeLimits limits;
    PngReduction::Outcome outcome = PngReduction::NotTaken;

    // Frees libpng's structures however the read ended, a longjmp included.
    ~PngStream()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Out of streamPng so that no object with a destructor is alive in the frame setjmp returns to.
bool prepareRows(PngStream& s, int channels)
{
    // Only the limit refusal is a sentence of its own; the memory failures are reasons that get
    // the decoding prefix. A null reduced image means its allocation failed.
    if (const Status fits = detail::checkLimits("PNG", s.size.width(), s.size.height(), s.limits); !fits) {
        s.error = fits.error();
        s.errorIsSentence = true;
        return false;
    }
    try {
        s.row.resize(size_t(s.size.width()) * size_t(channels));
        s.reducer.emplace(s.size, BlockReducer::factorFor(s.size, s.maxSide), s.alpha);
    } catch (const std::bad_alloc&) {
        s.error = QStringLiteral("not enough memory.");
        return false;
    }
    if (s.reducer->image().isNull()) {
        s.error = QStringLiteral("not enough memory.");
        return false;
    }
    return true;
}

bool streamPng(PngStream& s)
{
    // libpng's error handler, given &s.error, longjmps back here and the read ends with false;
    // whatever must outlive the jump is kept in s.
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_structp png = s.png;
    png_infop info = s.info;
    png_set_read_fn(png, &s.source, detail::readPngBlocks);
    detail::limitPngReader(png, s.limits);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlaceType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlaceType, nullptr, nullptr);
    s.size = QSize(int(width), int(height));
    // Interlaced rows are final only after the last pass, and a factor under 2 gains nothing: both
    // leave NotTaken, with the size in s.size.
    if (interlaceType != PNG_INTERLACE_NONE || BlockReducer::factorFor(s.size, s.maxSide) < 2) {
        s.outcome = PngReduction::NotTaken;
        return true;
    }
    // The same samples the picture decoder hands over, so both roads give the same thumbnail.
    s.alpha = detail::convertPngToBgr(png, info, colorType, bitDepth);
    png_read_update_info(png, info);
    const int channels = s.alpha ? 4 : 3;
    // addRow reads 3 or 4 bytes a pixel, so any other converted layout is refused rather than
    // misread.
    if (png_get_rowbytes(png, info) != size_t(width) * size_t(channels)) {
        s.error = QStringLiteral("The PNG picture's pixel format could not be converted.");
        return false;
    }
    if (!prepareRows(s, channels))
        return false;
    // Every row is read, even those past the last whole block: a damaged file is refused as the
    // picture decoder would refuse it.
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, s.row.data(), nullptr);
        if (s.alpha)
            s.reducer->addRow(s.row.data(), 4, s.row.data() + 3, 4);
        else
            s.reducer->addRow(s.row.data(), 3);
    }
    s.outcome = PngReduction::Made;
    return true;
}

} // namespace

// Every failure gives Failed and a reason without the file's name, with original set once the
// header was read; NotTaken carries the size but no image.
PngReduction reducePngFile(const QString& path, int maxSide, const DecodeLimits& limits)
{
    PngReduction out;
    PngStream s;
    s.maxSide = std::max(1, maxSide);
    s.limits = limits;
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        out.outcome = PngReduction::Failed;
        out.error = s.file.errorString();
        return out;
    }
    try {
        s.source.start(&s.file);
    } catch (const std::bad_alloc&) {
        out.outcome = PngReduction::Failed;
        out.error = QStringLiteral("not enough memory.");
        return out;
    }
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.error, detail::keepPngError, detail::ignorePngWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        out.outcome = PngReduction::Failed;
        out.error = QStringLiteral("Not enough memory to decode the PNG picture.");
        return out;
    }
    if (!streamPng(s)) {
        out.outcome = PngReduction::Failed;
        out.original = s.size;
        out.error = s.errorIsSentence ? s.error : QStringLiteral("The PNG picture cannot be decoded: %1").arg(s.error);
        return out;
    }
    out.outcome = s.outcome;
    out.original = s.size;
    if (s.outcome == PngReduction::Made)
        out.image = finishThumbnail(s.reducer->image(), s.size, s.maxSide);
    return out;
}

} // namespace orvelle::imaging
