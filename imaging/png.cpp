#include "imaging/codecs_internal.h"
#include "imaging/idatrows_internal.h"
#include "imaging/pngparallel.h"
#include "imaging/pngread_internal.h"
#include "imaging/revealfile_internal.h"

#include <QBuffer>
#include <QDir>
#include <QIODevice>
#include <QSaveFile>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

namespace orvelle::imaging {

namespace {

// The signature and the IHDR chunk, all the header checks need.
constexpr qint64 kPngHeadBytes = 8 + 8 + 13 + 4;

struct PngReadState
{
    const QByteArray* bytes = nullptr; // read from memory (at position), or
    size_t position = 0;
    detail::PngBlockSource source;     // from a device
    QString error;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Picture picture;
    bool withAlpha = false;
    std::vector<uint8_t> rowBuffer;  // one BGRA row when the alpha is split off row by row
    std::vector<uint8_t> interlaced; // the whole BGRA picture for interlaced files with alpha
    std::vector<png_bytep> rowPointers;
    // The rows of a plain 8-bit RGB or RGBA file may be left to IdatRowReader (a source that can
    // be read again from the start is needed, for when it gives up); fast says they were.
    bool fastAllowed = false;
    bool fast = false;
    int colorType = 0;

    ~PngReadState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
    const size_t available = size_t(s->bytes->size()) - s->position;
    if (length > available)
        png_error(png, "the file is truncated");
    memcpy(out, s->bytes->constData() + s->position, length);
    s->position += length;
}

void splitAlpha(const uint8_t* bgra, int width, uint8_t* bgr, uint8_t* alpha)
{
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        bgr[0] = bgra[0];
        bgr[1] = bgra[1];
        bgr[2] = bgra[2];
        alpha[x] = bgra[3];
    }
}

// Kept out of readPng so that no object with a destructor is alive in the frame that setjmp
// returns to.
bool allocateForRead(PngReadState& s, int width, int height, bool interlaced)
{
    Result<Picture> made = Picture::createUninitialised(width, height, s.withAlpha);
    if (!made) {
        s.error = made.error();
        return false;
    }
    s.picture = std::move(made.value());
    s.picture.setSourceType(FileType::Png);
    try {
        if (interlaced) {
            s.rowPointers.resize(size_t(height));
            if (s.withAlpha)
                s.interlaced.resize(size_t(width) * size_t(height) * 4);
            for (int y = 0; y < height; ++y)
                s.rowPointers[size_t(y)] =
                    s.withAlpha ? s.interlaced.data() + size_t(y) * size_t(width) * 4 : s.picture.row(y);
        } else if (s.withAlpha) {
            s.rowBuffer.resize(size_t(width) * 4);
        }
    } catch (const std::bad_alloc&) {
        s.error = QStringLiteral("Not enough memory for a picture of %1 x %2 pixels.").arg(width).arg(height);
        return false;
    }
    return true;
}

bool readPng(PngReadState& s, const DecodeLimits& limits, const RowsReady& onRows)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_structp png = s.png;
    png_infop info = s.info;
    if (s.source.device)
        png_set_read_fn(png, &s.source, detail::readPngBlocks);
    else
        png_set_read_fn(png, &s, readFromMemory);
    detail::limitPngReader(png, limits);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlaceType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlaceType, nullptr, nullptr);
    // libpng sizes its row buffers in png_read_update_info; a raster whose byte count cannot even
    // be computed is refused before that.
    if (Picture::rasterBytes(int(width), int(height)) < 0) {
        s.error = QStringLiteral("A picture of %1 x %2 pixels cannot be held in memory.").arg(width).arg(height);
        return false;
    }

    s.withAlpha = detail::convertPngToBgr(png, info, colorType, bitDepth);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t channels = s.withAlpha ? 4 : 3;
    if (png_get_rowbytes(png, info) != size_t(width) * channels) {
        s.error = QStringLiteral("The PNG picture's pixel format could not be converted.");
        return false;
    }
    if (!allocateForRead(s, int(width), int(height), passes > 1))
        return false;

    // Without a colour key (which libpng turns into an alpha plane), the rows are the file's
    // samples in blue-green-red order: the fast reader gives exactly those.
    if (s.fastAllowed && passes == 1 && detail::IdatRowReader::takes(bitDepth, colorType, interlaceType) &&
        s.withAlpha == (colorType == PNG_COLOR_TYPE_RGB_ALPHA)) {
        s.fast = true;
        s.colorType = colorType;
        return true;
    }

    const int h = int(height);
    if (passes > 1) {
        // Rows of an interlaced file are not final until the last pass, so there is nothing to
        // report before the end.
        png_read_image(png, s.rowPointers.data());
        if (s.withAlpha) {
            for (int y = 0; y < h; ++y)
                splitAlpha(s.rowPointers[size_t(y)], int(width), s.picture.row(y),
                           s.picture.alpha() + size_t(y) * width);
        }
        if (onRows)
            onRows(s.picture, h);
        return true;
    }
    for (int y = 0; y < h; ++y) {
        if (s.withAlpha) {
            png_read_row(png, s.rowBuffer.data(), nullptr);
            splitAlpha(s.rowBuffer.data(), int(width), s.picture.row(y), s.picture.alpha() + size_t(y) * width);
        } else {
            png_read_row(png, s.picture.row(y), nullptr);
        }
        if (onRows && ((y + 1) % detail::kRowsPerReport == 0 || y + 1 == h))
            onRows(s.picture, y + 1);
    }
    // What follows the image data (text chunks, IEND) is not needed: the pixels are complete and
    // their CRCs checked, so a file cut after its last IDAT still decodes.
    return true;
}

struct PngWriteState
{
    detail::PngSink* sink = nullptr;
    bool sinkFailed = false;
    QString error;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~PngWriteState()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void writeToSink(png_structp png, png_bytep data, png_size_t length)
{
    auto* s = static_cast<PngWriteState*>(png_get_io_ptr(png));
    if (!s->sink->write(data, length)) {
        s->sinkFailed = true;
        png_error(png, "the output could not be written");
    }
}

void flushSink(png_structp) {}

// Collects an encoder's bytes in memory.
class MemorySink final : public detail::PngSink
{
public:
    explicit MemorySink(qint64 sizeHint)
    {
        try {
            m_bytes.reserve(qsizetype(std::min<qint64>(sizeHint, qint64(1) << 30)));
        } catch (const std::bad_alloc&) {
            // The reservation is only a speed-up; appending will say if memory really runs out.
        }
    }
    bool write(const uint8_t* data, size_t length) override
    {
        // The exception must not travel through libpng's C frames or the encoder's threads.
        try {
            m_bytes.append(reinterpret_cast<const char*>(data), qsizetype(length));
            return true;
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
            return false;
        }
    }
    qint64 position() const override { return m_bytes.size(); }
    bool patch(qint64 at, const uint8_t* data, size_t length) override
    {
        if (at < 0 || at + qint64(length) > m_bytes.size())
            return false;
        memcpy(m_bytes.data() + at, data, length);
        return true;
    }
    bool outOfMemory() const { return m_outOfMemory; }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
    bool m_outOfMemory = false;
};

// What a libpng write needs to know; rows come from a callback so that RGB, RGBA and palette
// pictures share one setjmp frame. row() returns the bytes of row y in the layout libpng expects
// after the transformations asked for (BGR order, or one byte per pixel for packed palettes).
struct PngWriteSetup
{
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    int level = 5;
    int filter = PNG_FILTER_NONE;
    bool bgr = true;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    std::function<const uint8_t*(int y)> row;
    Progress progress;
};

bool writePng(PngWriteState& s, const PngWriteSetup& setup)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_structp png = s.png;
    png_infop info = s.info;
    png_set_write_fn(png, &s, writeToSink, flushSink);
    png_set_IHDR(png, info, png_uint_32(setup.width), png_uint_32(setup.height), setup.bitDepth, setup.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!setup.palette.empty())
        png_set_PLTE(png, info, setup.palette.data(), int(setup.palette.size()));
    if (!setup.paletteAlpha.empty())
        png_set_tRNS(png, info, setup.paletteAlpha.data(), int(setup.paletteAlpha.size()), nullptr);
    png_set_compression_level(png, setup.level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, setup.filter);
    png_write_info(png, info);
    if (setup.bgr)
        png_set_bgr(png);
    if (setup.bitDepth < 8)
        png_set_packing(png);
    RowProgress progress(setup.progress);
    for (int y = 0; y < setup.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(setup.row(y)));
        progress.rowsDone(setup.height, y + 1);
    }
    png_write_end(png, nullptr);
    return true;
}

Status runPngWrite(const PngWriteSetup& setup, detail::PngSink& sink)
{
    PngWriteState s;
    s.sink = &sink;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.error, detail::keepPngError, detail::ignorePngWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        return Status::failure(QStringLiteral("Not enough memory to encode the PNG picture."));
    if (!writePng(s, setup))
        return Status::failure(s.sinkFailed ? detail::pngSinkFailed()
                                            : QStringLiteral("The PNG picture cannot be encoded: %1").arg(s.error));
    return {};
}

// The encoders' bytes gathered in memory.
Result<QByteArray> runPngWrite(const PngWriteSetup& setup, qint64 sizeHint)
{
    MemorySink sink(sizeHint);
    if (Status s = runPngWrite(setup, sink); !s)
        return Result<QByteArray>::failure(sink.outOfMemory()
                                               ? QStringLiteral("The PNG picture cannot be encoded: not enough "
                                                                "memory for the encoded picture")
                                               : s.error());
    return sink.take();
}

int libpngFilter(PngFilter filter)
{
    switch (filter) {
    case PngFilter::Sub:
        return PNG_FILTER_SUB;
    case PngFilter::Paeth:
        return PNG_FILTER_PAETH;
    case PngFilter::None:
        break;
    }
    return PNG_FILTER_NONE;
}

Status checkEncodable(const Picture& picture, int level)
{
    if (picture.isNull())
        return Status::failure(QStringLiteral("There is no picture to encode."));
    if (level < 0 || level > 9)
        return Status::failure(QStringLiteral("The PNG compression level must be 0 to 9, not %1.").arg(level));
    return {};
}

} // namespace

namespace {

// The size is checked from the header before libpng allocates anything for the picture, so that a
// hostile IHDR gets a plain answer.
Status headerFits(const QByteArray& head, const DecodeLimits& limits)
{
    const Result<Probe> header = probe(head);
    if (!header)
        return header.status();
    return detail::checkLimits("PNG", header->size.width(), header->size.height(), limits);
}

// The image data inflated by ISA-L and unfiltered by IdatRowReader, once libpng has read the
// chunks before it: true when every row was read and checked as libpng would have (the stream's
// end, its Adler-32, the last chunk's CRC), false on anything else. Rows are reported as libpng's
// road reports them; those reported before a failure are the bytes libpng gives too.
bool readFastRows(PngReadState& s, const RowsReady& onRows)
{
    constexpr int kBatch = 16; // a divisor of kRowsPerReport
    try {
        detail::IdatRowReader rows;
        const int width = s.picture.width(), height = s.picture.height();
        if (!rows.start(&s.source, s.source.lastEight, width, height, s.colorType))
            return false;
        for (int y = 0; y < height;) {
            const int n = std::min(kBatch, height - y);
            uint8_t* alpha = s.withAlpha ? s.picture.alpha() + size_t(y) * size_t(width) : nullptr;
            if (!rows.readRows(s.picture.row(y), alpha, n))
                return false;
            y += n;
            if (onRows && (y % detail::kRowsPerReport == 0 || y == height))
                onRows(s.picture, y);
        }
        return rows.finish();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// What became of the fast reader on one read.
enum class FastRows { NotTried, Read, GaveUp };

// libpng's reader on a state whose source (bytes or device) is set. When the rows were left to the
// fast reader and it gave up, the caller reads the file again with libpng alone.
Result<Picture> readPicture(PngReadState& s, const DecodeLimits& limits, const RowsReady& onRows,
                            FastRows* fast = nullptr)
{
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.error, detail::keepPngError, detail::ignorePngWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the PNG picture."));
    if (!readPng(s, limits, onRows))
        return Result<Picture>::failure(QStringLiteral("The PNG picture cannot be decoded: %1").arg(s.error));
    if (s.fast) {
        const bool read = readFastRows(s, onRows);
        if (fast)
            *fast = read ? FastRows::Read : FastRows::GaveUp;
        if (!read)
            return Result<Picture>::failure(QStringLiteral("The PNG picture cannot be decoded."));
    }
    return std::move(s.picture);
}

// From a device, head being its first bytes, already read; the fast reader is tried when fast is
// given (the device must then be able to go back to where head started).
Result<Picture> readFromDevice(QIODevice& device, const QByteArray& head, const DecodeLimits& limits,
                               const RowsReady& onRows, FastRows* fast)
{
    PngReadState s;
    s.fastAllowed = fast != nullptr;
    try {
        s.source.start(&device, head);
    } catch (const std::bad_alloc&) {
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the PNG picture."));
    }
    return readPicture(s, limits, onRows, fast);
}

} // namespace

namespace detail {

Result<Picture> decodePng(const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows)
{
    return decodePngBy(bytes, limits, onRows, PngRoad::Fast);
}

Result<Picture> decodePngBy(const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows,
                            PngRoad road, PngRoad* taken)
{
    if (taken)
        *taken = PngRoad::Libpng;
    if (const Status fits = headerFits(bytes, limits); !fits)
        return Result<Picture>::failure(fits.error());
    if (road == PngRoad::Fast) {
        // The fast reader takes its bytes a block at a time, as from a file; the buffer shares
        // the bytes, it does not copy them.
        QBuffer buffer;
        buffer.setData(bytes);
        if (buffer.open(QIODevice::ReadOnly)) {
            FastRows fast = FastRows::NotTried;
            const QByteArray head = buffer.read(kPngHeadBytes);
            Result<Picture> picture = readFromDevice(buffer, head, limits, onRows, &fast);
            if (fast != FastRows::GaveUp) {
                if (taken && fast == FastRows::Read)
                    *taken = PngRoad::Fast;
                return picture;
            }
        }
    }
    // Damaged, or holding what the fast reader leaves to libpng: libpng reads it all and words the
    // error, if there is one, as it always has.
    PngReadState s;
    s.bytes = &bytes;
    return readPicture(s, limits, onRows);
}

Result<Picture> decodePngDevice(QIODevice& device, const DecodeLimits& limits, const RowsReady& onRows)
{
    // The same steps as from memory: the header alone is enough for the checks before libpng.
    const qint64 start = device.isSequential() ? -1 : device.pos();
    const QByteArray head = device.read(kPngHeadBytes);
    if (const Status fits = headerFits(head, limits); !fits)
        return Result<Picture>::failure(fits.error());
    FastRows fast = FastRows::NotTried;
    Result<Picture> picture = readFromDevice(device, head, limits, onRows, start >= 0 ? &fast : nullptr);
    if (fast != FastRows::GaveUp)
        return picture;
    picture = Result<Picture>::failure(QString()); // its raster is given back before the second read
    if (!device.seek(start))
        return Result<Picture>::failure(QStringLiteral("The PNG picture cannot be decoded: the file cannot be read"));
    return readFromDevice(device, device.read(kPngHeadBytes), limits, onRows, nullptr);
}

} // namespace detail

namespace {

// RGB or RGBA PNG into any sink: several bands in parallel, or plain libpng for one.
Status encodePngTo(const Picture& picture, const PngOptions& options, detail::PngSink& sink,
                   const RowFiller& fillRows = {})
{
    if (const Status ok = checkEncodable(picture, options.level); !ok)
        return ok;
    const bool alpha = options.withAlpha && picture.hasAlpha();
    try {
        if (detail::pngBandCount(picture.width(), picture.height(), alpha ? 4 : 3, options.threads) > 1)
            return detail::encodePngParallel(picture, options, sink, fillRows);
        if (fillRows)
            fillRows([](int) {});

        PngWriteSetup setup;
        setup.width = picture.width();
        setup.height = picture.height();
        setup.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        setup.level = options.level;
        setup.filter = libpngFilter(options.filter);
        setup.progress = options.progress;
        std::vector<uint8_t> rowBuffer;
        if (alpha) {
            rowBuffer.resize(size_t(picture.width()) * 4);
            setup.row = [&picture, &rowBuffer](int y) {
                const uint8_t* bgr = picture.row(y);
                const uint8_t* a = picture.alpha() + size_t(y) * size_t(picture.width());
                uint8_t* out = rowBuffer.data();
                for (int x = 0; x < picture.width(); ++x, bgr += 3, out += 4) {
                    out[0] = bgr[0];
                    out[1] = bgr[1];
                    out[2] = bgr[2];
                    out[3] = a[x];
                }
                return static_cast<const uint8_t*>(rowBuffer.data());
            };
        } else {
            // Rows go to libpng straight from the picture: no copy of the raster.
            setup.row = [&picture](int y) { return picture.row(y); };
        }
        return runPngWrite(setup, sink);
    } catch (const std::bad_alloc&) {
        return Status::failure(QStringLiteral("Not enough memory to encode the PNG picture."));
    }
}

// Writes an encoder's bytes to a file being saved; the first failure is kept for the message.
class FileSink final : public detail::PngSink
{
public:
    explicit FileSink(QSaveFile& file) : m_file(file) {}
    bool write(const uint8_t* data, size_t length) override
    {
        if (!m_error.isEmpty())
            return false;
        if (m_file.write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length)) {
            m_error = m_file.errorString();
            return false;
        }
        return true;
    }
    qint64 position() const override { return m_file.pos(); }
    bool patch(qint64 at, const uint8_t* data, size_t length) override
    {
        if (!m_error.isEmpty())
            return false;
        const qint64 end = m_file.pos();
        if (!m_file.seek(at) || m_file.write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length) ||
            !m_file.seek(end)) {
            m_error = m_file.errorString();
            return false;
        }
        return true;
    }
    QString error() const { return m_error; }

private:
    QSaveFile& m_file;
    QString m_error;
};

} // namespace

Result<QByteArray> encodePng(const Picture& picture, const PngOptions& options)
{
    const bool alpha = options.withAlpha && picture.hasAlpha();
    const qint64 raw = qint64(std::max(0, picture.width())) * std::max(0, picture.height()) * (alpha ? 4 : 3);
    MemorySink sink(options.level == 0 ? raw + raw / 64 + 4096 : raw / 2);
    if (Status s = encodePngTo(picture, options, sink); !s)
        return Result<QByteArray>::failure(
            sink.outOfMemory() ? QStringLiteral("Not enough memory to encode the PNG picture.") : s.error());
    return sink.take();
}

Status writePngFile(const QString& path, const Picture& picture, const PngOptions& options)
{
    return writePngFile(path, picture, options, RowFiller());
}

Status writePngFile(const QString& path, const Picture& picture, const PngOptions& options, const RowFiller& fillRows)
{
    const auto failed = [&path](const QString& reason) {
        return Status::failure(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (const Status ok = checkEncodable(picture, options.level); !ok)
        return Status::failure(QStringLiteral("%1: %2").arg(path, ok.error()));
    // As writeFile: a temporary file beside the target replaces it only once complete, so a full
    // disk, a failed encoding or a crash leaves the previous file whole and no partial one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    FileSink sink(file);
    const Status encoded = encodePngTo(picture, options, sink, fillRows);
    if (!encoded) {
        file.cancelWriting();
        if (!sink.error().isEmpty())
            return failed(sink.error());
        return Status::failure(QStringLiteral("%1: %2").arg(path, encoded.error()));
    }
    if (const QString reason = detail::commitSaveFile(file); !reason.isEmpty())
        return failed(reason);
    return {};
}

Result<QByteArray> encodePngPalette1(const Picture& picture, int level, PngFilter filter)
{
    if (const Status ok = checkEncodable(picture, level); !ok)
        return Result<QByteArray>::failure(ok.error());
    try {
        PngWriteSetup setup;
        setup.width = picture.width();
        setup.height = picture.height();
        setup.colorType = PNG_COLOR_TYPE_PALETTE;
        setup.bitDepth = 1;
        setup.level = level;
        setup.filter = libpngFilter(filter);
        setup.bgr = false;
        setup.palette = {png_color{0, 0, 0}, png_color{255, 255, 255}};
        std::vector<uint8_t> indices(size_t(picture.width()));
        setup.row = [&picture, &indices](int y) {
            const uint8_t* bgr = picture.row(y);
            for (int x = 0; x < picture.width(); ++x, bgr += 3) {
                // Rec. 601 luma in integers; mid grey (128) and above is white.
                const int luma = (114 * bgr[0] + 587 * bgr[1] + 299 * bgr[2] + 500) / 1000;
                indices[size_t(x)] = luma >= 128 ? 1 : 0;
            }
            return static_cast<const uint8_t*>(indices.data());
        };
        return runPngWrite(setup, qint64(picture.width()) * picture.height() / 8 + 4096);
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the PNG picture."));
    }
}

Result<QByteArray> encodePngPalette8(const Picture& picture, int level, PngFilter filter)
{
    if (const Status ok = checkEncodable(picture, level); !ok)
        return Result<QByteArray>::failure(ok.error());
    try {
        // Colours are keyed with their alpha so that a transparent pixel keeps its transparency
        // through the palette's tRNS entries.
        const bool alpha = picture.hasAlpha();
        const int w = picture.width();
        const int h = picture.height();
        std::vector<uint8_t> indices(size_t(w) * size_t(h));
        std::unordered_map<uint32_t, uint8_t> index;
        std::vector<uint32_t> colours;
        uint32_t lastKey = 0;
        int lastIndex = -1;
        for (int y = 0; y < h; ++y) {
            const uint8_t* bgr = picture.row(y);
            const uint8_t* a = alpha ? picture.alpha() + size_t(y) * size_t(w) : nullptr;
            uint8_t* out = indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x, bgr += 3) {
                const uint32_t key =
                    uint32_t(bgr[2]) << 24 | uint32_t(bgr[1]) << 16 | uint32_t(bgr[0]) << 8 | (a ? a[x] : 255u);
                if (lastIndex < 0 || key != lastKey) {
                    auto it = index.find(key);
                    if (it == index.end()) {
                        if (colours.size() == 256)
                            return Result<QByteArray>::failure(QStringLiteral(
                                "The picture has more than 256 colours and cannot be saved as an 8-bit palette PNG."));
                        it = index.emplace(key, uint8_t(colours.size())).first;
                        colours.push_back(key);
                    }
                    lastKey = key;
                    lastIndex = it->second;
                }
                out[x] = uint8_t(lastIndex);
            }
        }
        PngWriteSetup setup;
        setup.width = w;
        setup.height = h;
        setup.colorType = PNG_COLOR_TYPE_PALETTE;
        setup.bitDepth = 8;
        setup.level = level;
        setup.filter = libpngFilter(filter);
        setup.bgr = false;
        bool anyTransparent = false;
        for (uint32_t c : colours) {
            setup.palette.push_back(png_color{png_byte(c >> 24), png_byte(c >> 16), png_byte(c >> 8)});
            setup.paletteAlpha.push_back(png_byte(c));
            anyTransparent = anyTransparent || png_byte(c) != 255;
        }
        if (!anyTransparent) {
            setup.paletteAlpha.clear();
        } else {
            // tRNS may stop at the last entry that is not opaque.
            while (!setup.paletteAlpha.empty() && setup.paletteAlpha.back() == 255)
                setup.paletteAlpha.pop_back();
        }
        setup.row = [&indices, w](int y) {
            return static_cast<const uint8_t*>(indices.data() + size_t(y) * size_t(w));
        };
        return runPngWrite(setup, qint64(w) * h / 2 + 4096);
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the PNG picture."));
    }
}

} // namespace orvelle::imaging
