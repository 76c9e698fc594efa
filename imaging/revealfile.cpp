#include "imaging/revealfile.h"
#include "imaging/revealfile_internal.h"

#include "core/carrier.h"
#include "core/codec.h"
#include "imaging/codecs_internal.h"
#include "imaging/idatrows_internal.h"
#include "imaging/pngread_internal.h"
#include "imaging/reveal.h"

#include <QFile>

#include <png.h>

#include <sys/mman.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace orvelle::imaging {

namespace {

// Rows gathered before their hidden bits are taken out in one pass.
constexpr int kRowsPerBatch = 16;

// Everything with a destructor lives here, outside the frames that longjmp crosses.
struct StreamState
{
    detail::PngBlockSource source; // the file
    QString error;
    png_structp png = nullptr;
    png_infop info = nullptr;

    // Carrier bytes (B, G, R of each pixel, rows one after the other) waiting to be turned into
    // stream bytes: a remainder of fewer than 24 bytes from the last batch, then the new rows.
    std::vector<uint8_t> pending;
    size_t pendingUsed = 0;
    std::vector<uint8_t> streamScratch;
    int64_t streamDone = 0;  // stream bytes taken so far (the 8 header bytes included)
    int64_t streamEnd = -1;  // 8 + hidden bytes once the header has been read; 0 when there are none
    uint8_t header[8] = {};
    QByteArray hidden;       // the nonce and cipher text, as ReadHiddenData gives them
    bool fast = false;       // libpng has read the chunks before the image data; the rows are left to IdatRowReader
    int colorType = 0;
    // The caller wants the picture when it holds no ordinary payload, and the fast reader can give
    // it as the picture decoder does (no colour key turned into alpha).
    bool keepPixels = false;
    bool planeOnly = false; // what a stealth search needs of each sample, in place of the picture
    bool withAlpha = false;
    std::optional<Picture> pixels;
    std::optional<stealth::SamplePlane> plane;

    ~StreamState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// The hidden bytes of a large payload are written once in full, a few bytes a row: on 2 MB pages
// (where the system gives them on request) that is a few faults rather than one every 4 KB, each of
// which costs a virtual machine dearly. Advice only, for the whole 2 MB pages inside the buffer.
void adviseHugePages(char* data, size_t bytes)
{
    constexpr uintptr_t HugePage = uintptr_t(2) << 20;
    const auto from = (reinterpret_cast<uintptr_t>(data) + HugePage - 1) & ~(HugePage - 1);
    const auto to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(HugePage - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The header check of ReadHiddenData, then room for what the carrier can hold of the claimed
// length (the claim only has to be below 3 * W * H).
void startHidden(StreamState& s, int width, int height)
{
    const uint8_t* h = s.header;
    s.streamEnd = 0;
    if (h[0] | h[1] | h[2] | h[3])
        return;
    const auto n = int32_t(uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24);
    const auto carrierBytes = int32_t(uint32_t(3) * uint32_t(width) * uint32_t(height));
    if (n <= 0 || n >= carrierBytes)
        return;
    const int64_t room = int64_t(3) * width * height / 8 - 8;
    const int64_t take = std::min<int64_t>(n, std::max<int64_t>(room, 0));
    if (take <= 0)
        return;
    s.hidden = QByteArray(qsizetype(take), Qt::Uninitialized);
    adviseHugePages(s.hidden.data(), size_t(take));
    s.streamEnd = 8 + take;
}

// Turns the whole 24-byte groups of pending carrier bytes into stream bytes (three bytes a pixel
// and eight carrier bytes a stream byte meet every 24 bytes), keeping the remainder for the next
// batch; the last batch takes every whole stream byte. Stops taking once the hidden data is
// complete.
void takeStreamBytes(StreamState& s, int width, int height, bool last)
{
    if (s.streamEnd == 0 || (s.streamEnd > 0 && s.streamDone >= s.streamEnd)) {
        s.pendingUsed = 0;
        return;
    }
    // The rows hold three bytes a pixel, so the last batch's bytes form whole pixels.
    const size_t whole = last ? s.pendingUsed : s.pendingUsed / 24 * 24;
    if (whole < 8)
        return;
    const RasterView view = last ? RasterView{s.pending.data(), int(whole / 3), 1, std::ptrdiff_t(whole), 3}
                                 : RasterView{s.pending.data(), 8, int(whole / 24), 24, 3};
    const int64_t count = int64_t(whole / 8);
    ReadStreamBytes(view, 0, s.streamScratch.data(), count);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = s.streamDone + i;
        if (at < 8) {
            s.header[at] = s.streamScratch[size_t(i)];
            if (at == 7)
                startHidden(s, width, height);
            continue;
        }
        if (s.streamEnd <= 0 || at >= s.streamEnd)
            break;
        const int64_t n = std::min(count - i, s.streamEnd - at);
        memcpy(s.hidden.data() + (at - 8), s.streamScratch.data() + i, size_t(n));
        break;
    }
    s.streamDone += count;
    memmove(s.pending.data(), s.pending.data() + whole, s.pendingUsed - whole);
    s.pendingUsed -= whole;
}

bool prepare(StreamState& s, int width)
{
    try {
        const size_t rowBytes = size_t(width) * 3;
        s.pending.resize(24 + rowBytes * kRowsPerBatch);
        s.streamScratch.resize(s.pending.size() / 8 + 1);
        return true;
    } catch (const std::bad_alloc&) {
        s.error = QStringLiteral("Not enough memory for a picture of this width.");
        return false;
    }
}

bool streamRows(StreamState& s, const DecodeLimits& limits, detail::PngRoad road)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_structp png = s.png;
    png_infop info = s.info;
    png_set_read_fn(png, &s.source, detail::readPngBlocks);
    detail::limitPngReader(png, limits);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlaceType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlaceType, nullptr, nullptr);
    if (Picture::rasterBytes(int(width), int(height)) < 0) {
        s.error = QStringLiteral("A picture of %1 x %2 pixels cannot be held in memory.").arg(width).arg(height);
        return false;
    }
    // The same conversion to blue-green-red as the picture decoder; the alpha, which carries no
    // hidden bits, is dropped as each row is converted.
    s.withAlpha = detail::convertPngToBgr(png, info, colorType, bitDepth);
    if (s.withAlpha)
        png_set_strip_alpha(png);
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(width) * 3;
    if (png_get_rowbytes(png, info) != rowBytes) {
        s.error = QStringLiteral("The PNG picture's pixel format could not be converted.");
        return false;
    }
    if (!prepare(s, int(width)))
        return false;
    if (road == detail::PngRoad::Fast && detail::IdatRowReader::takes(bitDepth, colorType, interlaceType)) {
        s.fast = true;
        s.colorType = colorType;
        s.keepPixels = s.keepPixels && s.withAlpha == (colorType == PNG_COLOR_TYPE_RGB_ALPHA);
        return true;
    }

    const int h = int(height);
    int batched = 0;
    for (int y = 0; y < h; ++y) {
        png_read_row(png, s.pending.data() + s.pendingUsed, nullptr);
        s.pendingUsed += rowBytes;
        if (++batched == kRowsPerBatch || y + 1 == h) {
            takeStreamBytes(s, int(width), h, y + 1 == h);
            batched = 0;
        }
    }
    // As with the picture decoder, what follows the last row (text chunks, IEND) is not needed.
    return true;
}

// A picture that holds no ordinary payload: the rows kept so far, then the rest straight from the
// reader into the picture the caller searches, as the picture decoder reads it. Without memory for
// the whole picture the caller simply goes without it, as it would have gone without a decode.
bool decodeRest(StreamState& s, detail::IdatRowReader& rows, const std::vector<uint8_t>& earlyRows,
                const std::vector<uint8_t>& earlyAlpha, int done, int width, int height)
{
    const size_t rowBytes = size_t(width) * 3;
    if (s.planeOnly) {
        // Each batch of rows goes through the same small buffer and leaves two bits a sample.
        std::optional<stealth::SamplePlane> plane;
        std::vector<uint8_t> alpha;
        try {
            plane.emplace(width, height);
            if (s.withAlpha)
                alpha.resize(size_t(kRowsPerBatch) * size_t(width));
        } catch (const std::bad_alloc&) {
            plane.reset();
        }
        if (plane)
            plane->appendRows(earlyRows.data(), std::ptrdiff_t(rowBytes), s.withAlpha ? earlyAlpha.data() : nullptr,
                              done);
        for (int y = done; y < height; y += kRowsPerBatch) {
            const int n = std::min(kRowsPerBatch, height - y);
            uint8_t* a = plane && s.withAlpha ? alpha.data() : nullptr;
            if (!rows.readRows(s.pending.data(), a, n))
                return false;
            if (plane)
                plane->appendRows(s.pending.data(), std::ptrdiff_t(rowBytes), a, n);
        }
        if (!rows.finish())
            return false;
        s.plane = std::move(plane);
        return true;
    }
    Result<Picture> made = Picture::createUninitialised(width, height, s.withAlpha);
    if (!made) {
        // Only the hidden bits were wanted after all: the rest is read and checked as before.
        s.keepPixels = false;
        for (int y = done; y < height; y += kRowsPerBatch) {
            const int n = std::min(kRowsPerBatch, height - y);
            if (!rows.readBgrRows(s.pending.data(), n))
                return false;
        }
        return rows.finish();
    }
    Picture& picture = *made;
    picture.setSourceType(FileType::Png);
    for (int y = 0; y < done; ++y)
        memcpy(picture.row(y), earlyRows.data() + size_t(y) * rowBytes, rowBytes);
    if (s.withAlpha)
        memcpy(picture.alpha(), earlyAlpha.data(), size_t(done) * size_t(width));
    for (int y = done; y < height; y += kRowsPerBatch) {
        const int n = std::min(kRowsPerBatch, height - y);
        uint8_t* alpha = s.withAlpha ? picture.alpha() + size_t(y) * size_t(width) : nullptr;
        if (!rows.readRows(picture.row(y), alpha, n))
            return false;
    }
    if (!rows.finish())
        return false;
    s.pixels = std::move(picture);
    return true;
}

// The rows inflated by ISA-L: true when every row was read and checked as libpng would have; false
// on anything else, and the caller then reads the file through libpng.
bool streamFastRows(StreamState& s, int width, int height)
{
    try {
        detail::IdatRowReader rows(detail::IdatRowReader::Threads::Two);
        if (!rows.start(&s.source, s.source.lastEight, width, height, s.colorType))
            return false;
        const size_t rowBytes = size_t(width) * 3;
        // Until the ordinary header is known, the rows read are kept in case the caller wants the
        // whole picture: one batch, unless the picture is only a few pixels wide.
        std::vector<uint8_t> earlyRows, earlyAlpha;
        for (int y = 0; y < height; y += kRowsPerBatch) {
            const int n = std::min(kRowsPerBatch, height - y);
            uint8_t* out = s.pending.data() + s.pendingUsed;
            const bool undecided = s.keepPixels && s.streamEnd < 0;
            if (undecided && s.withAlpha)
                earlyAlpha.resize(size_t(y + n) * size_t(width));
            if (!rows.readRows(out, undecided && s.withAlpha ? earlyAlpha.data() + size_t(y) * size_t(width) : nullptr,
                               n))
                return false;
            if (undecided)
                earlyRows.insert(earlyRows.end(), out, out + rowBytes * size_t(n));
            s.pendingUsed += rowBytes * size_t(n);
            takeStreamBytes(s, width, height, y + n == height);
            if (undecided && s.streamEnd == 0 && y + n < height)
                return decodeRest(s, rows, earlyRows, earlyAlpha, y + n, width, height);
        }
        if (s.keepPixels && s.streamEnd <= 0 && !earlyRows.empty()) {
            // The picture ended before its rows said anything: it was read whole on the way.
            const int done = height;
            return decodeRest(s, rows, earlyRows, earlyAlpha, done, width, height);
        }
        return rows.finish();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

Result<payload::Unpacked> detail::unpackCarrierFileBy(const QString& path, const DecodeLimits& limits, PngRoad road,
                                                      PngRoad* taken, std::optional<Picture>* pixels,
                                                      std::optional<stealth::SamplePlane>* plane)
{
    if (taken)
        *taken = PngRoad::Libpng;
    if (pixels)
        pixels->reset();
    if (plane)
        plane->reset();
    const auto fallBack = [&path, &limits]() -> Result<payload::Unpacked> {
        Result<RevealedCarrier> r = decodeFileAndUnpack(path, limits);
        if (!r)
            return r.status();
        return std::move(r->payload);
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fallBack();
    const qint64 ceiling = limits.maxPixels > (qint64(1) << 58) ? std::numeric_limits<qint64>::max()
                                                                : limits.maxPixels * 8 + (qint64(64) << 20);
    if (file.size() > ceiling)
        return fallBack();
    // The signature and the IHDR chunk: a PNG whose header is damaged, over the limits or
    // interlaced is left to the picture decoder, which words every refusal.
    const QByteArray head = file.read(33);
    if (sniff(head) != FileType::Png || head.size() < 33 || head[28] != 0)
        return fallBack();
    const Result<Probe> probed = probe(head);
    if (!probed || !detail::checkLimits("PNG", probed->size.width(), probed->size.height(), limits))
        return fallBack();

    StreamState s;
    s.keepPixels = pixels != nullptr || plane != nullptr;
    s.planeOnly = pixels == nullptr && plane != nullptr;
    try {
        s.source.start(&file, head);
    } catch (const std::bad_alloc&) {
        return fallBack();
    }
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.error, detail::keepPngError, detail::ignorePngWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        return Result<payload::Unpacked>::failure(
            QStringLiteral("%1: %2").arg(path, QStringLiteral("Not enough memory to decode the PNG picture.")));
    if (!streamRows(s, limits, road))
        return Result<payload::Unpacked>::failure(
            QStringLiteral("%1: %2").arg(path, QStringLiteral("The PNG picture cannot be decoded: %1").arg(s.error)));
    if (s.fast) {
        if (!streamFastRows(s, int(png_get_image_width(s.png, s.info)), int(png_get_image_height(s.png, s.info)))) {
            // Damaged, or holding what the fast reader leaves to libpng: libpng reads it all again
            // and words the error, if there is one, as it always has.
            s.hidden = QByteArray();
            std::vector<uint8_t>().swap(s.pending);
            return unpackCarrierFileBy(path, limits, PngRoad::Libpng, taken);
        }
        if (taken)
            *taken = PngRoad::Fast;
    }

    if (s.streamEnd <= 0) {
        if (pixels)
            *pixels = std::move(s.pixels);
        if (plane)
            *plane = std::move(s.plane);
        return payload::Unpacked{};
    }
    const int width = int(png_get_image_width(s.png, s.info));
    const int height = int(png_get_image_height(s.png, s.info));
    // Deciphered in place (the nonce, then the cipher text), so that no more than two copies of
    // the payload (the archive and the entry taken out of it) are alive at once.
    QByteArray archive = std::move(s.hidden);
    if (archive.size() <= 8) {
        archive.clear();
    } else {
        uint8_t iv[16] = {};
        memcpy(iv, archive.constData(), 8);
        auto* bytes = reinterpret_cast<uint8_t*>(archive.data());
        cfb8Decrypt(deriveKey(payload::payloadPassword(width, height)), iv, bytes + 8, bytes + 8,
                    size_t(archive.size() - 8));
        archive.remove(0, 8);
    }
    return payload::openArchive(archive);
}

Result<payload::Unpacked> unpackCarrierFile(const QString& path, const DecodeLimits& limits)
{
    return detail::unpackCarrierFileBy(path, limits, detail::PngRoad::Fast);
}

Result<payload::Unpacked> unpackCarrierFile(const QString& path, std::optional<Picture>* pixels,
                                            const DecodeLimits& limits)
{
    return detail::unpackCarrierFileBy(path, limits, detail::PngRoad::Fast, nullptr, pixels);
}

Result<payload::Unpacked> unpackCarrierFile(const QString& path, std::optional<stealth::SamplePlane>* plane,
                                            const DecodeLimits& limits)
{
    return detail::unpackCarrierFileBy(path, limits, detail::PngRoad::Fast, nullptr, nullptr, plane);
}

} // namespace orvelle::imaging
