#include "imaging/pngparallel.h"

#include "imaging/pngbandjoin.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orvelle::imaging::detail {

namespace {

// Below this much filtered data per band, thread start-up and the restarted compressor cost
// more than the split gains.
constexpr qint64 kMinBandBytes = 256 * 1024;
// More bands than threads, taken from a queue, so that a thread slowed by other work on the
// machine does not hold up the others.
constexpr int kBandsPerThread = 3;
constexpr size_t kBatchBytes = 256 * 1024;
constexpr size_t kMaxIdatBytes = size_t(1) << 24;
constexpr size_t kDeflateWindow = 32768;
// libdeflate compresses a band whole, from its own buffer of filtered rows; bands of about this
// much keep those buffers small while the history lost at each band's start stays negligible.
constexpr qint64 kWholeBandBytes = 4 * 1024 * 1024;

int threadCount(int requested)
{
    if (requested > 0)
        return requested;
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? int(std::min(machine, 256u)) : 1;
}

void putBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint8_t paethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Produces the filtered scanlines (filter-type byte, then the filtered RGB or RGBA bytes) of a
// run of rows, starting anywhere in the picture: Paeth needs the unfiltered row above the first.
class RowFilter
{
public:
    RowFilter(const Picture& picture, bool alpha, PngFilter filter, int firstRow)
        : m_picture(picture), m_alpha(alpha), m_filter(filter), m_channels(alpha ? 4 : 3),
          m_rowBytes(size_t(picture.width()) * size_t(m_channels)), m_y(firstRow)
    {
        if (m_filter == PngFilter::Paeth) {
            m_prev.assign(m_rowBytes, 0); // the row above the top row counts as zeros
            m_cur.resize(m_rowBytes);
            if (firstRow > 0)
                convert(firstRow - 1, m_prev.data());
        }
    }

    size_t scanlineBytes() const { return m_rowBytes + 1; }

    void next(uint8_t* out)
    {
        uint8_t* data = out + 1;
        switch (m_filter) {
        case PngFilter::None:
            out[0] = 0;
            convert(m_y, data);
            break;
        case PngFilter::Sub:
            out[0] = 1;
            convert(m_y, data);
            // Backwards, so that every subtraction still sees the unfiltered left neighbour.
            for (size_t i = m_rowBytes; i-- > size_t(m_channels);)
                data[i] = uint8_t(data[i] - data[i - size_t(m_channels)]);
            break;
        case PngFilter::Paeth: {
            out[0] = 4;
            convert(m_y, m_cur.data());
            const uint8_t* cur = m_cur.data();
            const uint8_t* up = m_prev.data();
            const size_t bpp = size_t(m_channels);
            for (size_t i = 0; i < bpp; ++i)
                data[i] = uint8_t(cur[i] - up[i]);
            for (size_t i = bpp; i < m_rowBytes; ++i)
                data[i] = uint8_t(cur[i] - paethPredictor(cur[i - bpp], up[i], up[i - bpp]));
            m_prev.swap(m_cur);
            break;
        }
        }
        ++m_y;
    }

private:
    void convert(int y, uint8_t* out) const
    {
        const uint8_t* bgr = m_picture.row(y);
        const int w = m_picture.width();
        if (m_alpha) {
            const uint8_t* a = m_picture.alpha() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x, bgr += 3, out += 4) {
                out[0] = bgr[2];
                out[1] = bgr[1];
                out[2] = bgr[0];
                out[3] = a[x];
            }
        } else {
            for (int x = 0; x < w; ++x, bgr += 3, out += 3) {
                out[0] = bgr[2];
                out[1] = bgr[1];
                out[2] = bgr[0];
            }
        }
    }

    const Picture& m_picture;
    bool m_alpha;
    PngFilter m_filter;
    int m_channels;
    size_t m_rowBytes;
    int m_y;
    std::vector<uint8_t> m_prev;
    std::vector<uint8_t> m_cur;
};

struct Plan
{
    int bands = 1;
    bool alpha = false;
    PngFilter filter = PngFilter::None;
    int level = 5; // the caller's, 0-9
    DeflateEngine engine = DeflateEngine::Zlib;
    int engineLevel = 5;
    int strategy = Z_DEFAULT_STRATEGY;

    int firstRow(const Picture& picture, int band) const { return int(qint64(picture.height()) * band / bands); }
};

struct Band
{
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    size_t capacity = 0;
    uLong adler = 1; // of this band's uncompressed scanlines alone
    qint64 rawLength = 0;
    bool streamed = false; // part of it went out while it was still being compressed
    QString error;

    void grow(size_t atLeast)
    {
        const size_t wanted = std::max(capacity + capacity / 2, capacity + atLeast);
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[wanted]);
        if (size)
            memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
        capacity = wanted;
    }
};

enum class Flush { More, Sync, Finish };

// A band's compressor fed a batch of scanlines at a time; its output is appended to the band.
class BatchCompressor
{
public:
    virtual ~BatchCompressor() = default;
    // The last 32 KB of scanlines above the band, so that matches across its top edge are found.
    virtual bool prime(const uint8_t* dictionary, size_t length) = 0;
    virtual bool put(Band& band, const uint8_t* input, size_t length, Flush flush) = 0;
};

class ZlibCompressor final : public BatchCompressor
{
public:
    ZlibCompressor(int level, int strategy)
    {
        m_open = deflateInit2(&m_z, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    }
    ~ZlibCompressor() override
    {
        if (m_open)
            deflateEnd(&m_z);
    }
    bool started() const { return m_open; }
    bool prime(const uint8_t* dictionary, size_t length) override
    {
        return deflateSetDictionary(&m_z, dictionary, uInt(length)) == Z_OK;
    }
    bool put(Band& band, const uint8_t* input, size_t length, Flush flush) override
    {
        const int mode = flush == Flush::More ? Z_NO_FLUSH : flush == Flush::Sync ? Z_SYNC_FLUSH : Z_FINISH;
        m_z.next_in = const_cast<Bytef*>(input);
        m_z.avail_in = uInt(length);
        for (;;) {
            if (band.capacity - band.size < 1024)
                band.grow(band.capacity / 4 + 4096);
            m_z.next_out = band.data.get() + band.size;
            m_z.avail_out = uInt(std::min<size_t>(band.capacity - band.size, UINT_MAX));
            const int ret = deflate(&m_z, mode);
            band.size = size_t(m_z.next_out - band.data.get());
            if (ret == Z_STREAM_ERROR)
                return false;
            if (mode == Z_FINISH) {
                if (ret == Z_STREAM_END)
                    return true;
                continue;
            }
            if (m_z.avail_in == 0 && m_z.avail_out != 0)
                return true;
        }
    }

private:
    z_stream m_z{};
    bool m_open = false;
};

// ISA-L: several times faster than zlib at its low levels, and it can end a band with a sync
// flush, so that the next band's output follows on the byte boundary.
class IsalCompressor final : public BatchCompressor
{
public:
    explicit IsalCompressor(int level) : m_stream(std::make_unique<isal_zstream>())
    {
        m_levelBuffer.reset(new uint8_t[kLevelBufferBytes]);
        isal_deflate_init(m_stream.get());
        m_stream->level = uint32_t(level);
        m_stream->level_buf = m_levelBuffer.get();
        m_stream->level_buf_size = kLevelBufferBytes;
        m_stream->gzip_flag = IGZIP_DEFLATE; // raw: the zlib header and Adler-32 are the writer's
    }
    bool prime(const uint8_t* dictionary, size_t length) override
    {
        return isal_deflate_set_dict(m_stream.get(), const_cast<uint8_t*>(dictionary), uint32_t(length)) == COMP_OK;
    }
    bool put(Band& band, const uint8_t* input, size_t length, Flush flush) override
    {
        isal_zstream& z = *m_stream;
        z.next_in = const_cast<uint8_t*>(input);
        z.avail_in = uint32_t(length);
        z.flush = flush == Flush::Sync ? SYNC_FLUSH : NO_FLUSH;
        z.end_of_stream = flush == Flush::Finish ? 1 : 0;
        for (;;) {
            if (band.capacity - band.size < 65536)
                band.grow(band.capacity / 4 + 65536);
            z.next_out = band.data.get() + band.size;
            z.avail_out = uint32_t(std::min<size_t>(band.capacity - band.size, UINT32_MAX));
            if (isal_deflate(&z) != COMP_OK)
                return false;
            band.size = size_t(z.next_out - band.data.get());
            // ISA-L stops early only when the output is full: room left means all is out.
            if (z.avail_in == 0 && z.avail_out > 0 && (flush != Flush::Finish || z.internal_state.state == ZSTATE_END))
                return true;
        }
    }

private:
    static constexpr uint32_t kLevelBufferBytes = ISAL_DEF_LVL3_DEFAULT; // enough for every level
    std::unique_ptr<isal_zstream> m_stream;
    std::unique_ptr<uint8_t[]> m_levelBuffer;
};

// What one thread keeps from band to band, so that its large buffers' pages are touched once.
struct Scratch
{
    // A whole band's filtered scanlines, for libdeflate: written in full, so left unset at first.
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> rows;
    StreamJoiner joiner; // makes a finished band's stream continue into the next
    libdeflate_compressor* compressor = nullptr;

    ~Scratch()
    {
        if (compressor)
            libdeflate_free_compressor(compressor);
    }
};

void putZlibHeader(Band& band, int level)
{
    // Deflate with a 32 KB window, the level hint zlib itself would write for the caller's level,
    // and the check bits that make the 16-bit value a multiple of 31.
    const int levelHint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned header = (0x78u << 8) | unsigned(levelHint << 6);
    const unsigned check = header + 31 - header % 31;
    band.data[0] = uint8_t(check >> 8);
    band.data[1] = uint8_t(check);
    band.size = 2;
}

// libdeflate: the best ratio for its time here, but it compresses a band whole, without the
// history above the band (it takes no dictionary) and ending in a final block.
bool compressWholeBand(const Picture& picture, const Plan& plan, int index, Band& band, Scratch& scratch)
{
    const int y0 = plan.firstRow(picture, index);
    const int y1 = plan.firstRow(picture, index + 1);
    RowFilter rows(picture, plan.alpha, plan.filter, y0);
    const size_t scanline = rows.scanlineBytes();
    const size_t raw = size_t(y1 - y0) * scanline;
    // With room for the last-block search to inflate the band back into, once it is compressed.
    if (scratch.rows.size() < raw + StreamJoiner::spareRoom())
        scratch.rows.resize(raw + StreamJoiner::spareRoom());
    for (int y = y0; y < y1; ++y)
        rows.next(scratch.rows.data() + size_t(y - y0) * scanline);
    band.rawLength = qint64(raw);
    band.adler = isal_adler32(1, scratch.rows.data(), raw);

    if (!scratch.compressor) {
        scratch.compressor = libdeflate_alloc_compressor(plan.engineLevel);
        if (!scratch.compressor) {
            band.error = QStringLiteral("the compressor could not be started");
            return false;
        }
    }
    const size_t header = index == 0 ? 2 : 0;
    band.capacity = header + libdeflate_deflate_compress_bound(scratch.compressor, raw) + 8;
    band.data.reset(new uint8_t[band.capacity]);
    if (index == 0)
        putZlibHeader(band, plan.level);
    const size_t written =
        libdeflate_deflate_compress(scratch.compressor, scratch.rows.data(), raw, band.data.get() + header,
                                    band.capacity - header);
    if (written == 0) {
        band.error = QStringLiteral("the compressor failed");
        return false;
    }
    band.size = header + written;
    if (index + 1 < plan.bands) {
        // Room for the empty stored block that ends the band was set aside above.
        const size_t open = scratch.joiner.leaveOpen(band.data.get() + header, written, band.capacity - header,
                                                     uint64_t(band.rawLength), StreamJoiner::Road::Isal, nullptr,
                                                     scratch.rows.data(), scratch.rows.size());
        if (open == 0) {
            band.error = QStringLiteral("the compressor failed");
            return false;
        }
        band.size = header + open;
    }
    return true;
}

// Deflates one band as a raw deflate stream that continues the previous band's: it is primed
// with the last 32 KB of the scanlines above it, so matches across the band boundary are still
// found, and it ends byte-aligned (sync flush) so the next band's output can follow directly.
// The first band carries the zlib header; the last one ends the stream.
// drain is called after each batch but the last: it may write out what the band holds so far.
bool compressBand(const Picture& picture, const Plan& plan, int index, Band& band, Scratch& scratch,
                  const std::function<bool(int, Band&)>& drain)
{
    if (plan.engine == DeflateEngine::Libdeflate)
        return compressWholeBand(picture, plan, index, band, scratch);

    const int y0 = plan.firstRow(picture, index);
    const int y1 = plan.firstRow(picture, index + 1);
    const bool first = index == 0;
    const bool last = index == plan.bands - 1;

    std::unique_ptr<BatchCompressor> compressor;
    if (plan.engine == DeflateEngine::Isal) {
        compressor = std::make_unique<IsalCompressor>(plan.engineLevel);
    } else {
        auto z = std::make_unique<ZlibCompressor>(plan.engineLevel, plan.strategy);
        if (!z->started()) {
            band.error = QStringLiteral("the compressor could not be started");
            return false;
        }
        compressor = std::move(z);
    }

    RowFilter rows(picture, plan.alpha, plan.filter, y0);
    const size_t scanline = rows.scanlineBytes();
    if (!first) {
        const int primeRows = int(std::min<size_t>(size_t(y0), (kDeflateWindow + scanline - 1) / scanline));
        RowFilter above(picture, plan.alpha, plan.filter, y0 - primeRows);
        std::vector<uint8_t> dictionary(size_t(primeRows) * scanline);
        for (int i = 0; i < primeRows; ++i)
            above.next(dictionary.data() + size_t(i) * scanline);
        const size_t used = std::min(dictionary.size(), kDeflateWindow);
        if (!compressor->prime(dictionary.data() + dictionary.size() - used, used)) {
            band.error = QStringLiteral("the compressor could not be primed");
            return false;
        }
    }

    band.rawLength = qint64(y1 - y0) * qint64(scanline);
    // deflateBound's worst case for stored blocks, which every engine here stays within.
    band.capacity = size_t(band.rawLength) + size_t(band.rawLength) / 16000 * 5 + 65536;
    band.data.reset(new uint8_t[band.capacity]);
    if (first)
        putZlibHeader(band, plan.level);

    const int batchRows = int(std::max<size_t>(1, kBatchBytes / scanline));
    std::vector<uint8_t> batch(size_t(std::min(batchRows, y1 - y0)) * scanline);
    for (int y = y0; y < y1;) {
        const int count = std::min(batchRows, y1 - y);
        for (int i = 0; i < count; ++i)
            rows.next(batch.data() + size_t(i) * scanline);
        const size_t length = size_t(count) * scanline;
        band.adler = isal_adler32(uint32_t(band.adler), batch.data(), length);
        y += count;
        const Flush flush = y < y1 ? Flush::More : last ? Flush::Finish : Flush::Sync;
        if (!compressor->put(band, batch.data(), length, flush)) {
            band.error = QStringLiteral("the compressor failed");
            return false;
        }
        if (y < y1 && !drain(index, band)) {
            band.error = QStringLiteral("the output could not be written");
            return false;
        }
    }
    if (y0 == y1 && !compressor->put(band, nullptr, 0, last ? Flush::Finish : Flush::Sync)) {
        band.error = QStringLiteral("the compressor failed");
        return false;
    }

    return true;
}

// Writes whole chunks to the sink; the chunk header and CRC go through a small buffer.
class ChunkWriter
{
public:
    explicit ChunkWriter(PngSink& sink) : m_sink(sink) {}

    bool raw(const uint8_t* data, size_t length) { return length == 0 || m_sink.write(data, length); }

    // A chunk of type, its data and a CRC already computed over type and data.
    bool chunk(const char type[4], const uint8_t* data, size_t length, uint32_t crc)
    {
        uint8_t head[8];
        putBigEndian32(head, uint32_t(length));
        memcpy(head + 4, type, 4);
        uint8_t tail[4];
        putBigEndian32(tail, crc);
        return raw(head, 8) && raw(data, length) && raw(tail, 4);
    }

    // The compressed stream as IDAT chunks, a band at a time: each band's part of the stream is cut
    // every kMaxIdatBytes, and the last chunk of the last band also holds the stream's Adler-32. A
    // band may be written in pieces while it is still being compressed; its chunks' lengths are
    // then filled in when they close.
    void startBand(qint64 knownLength, bool last)
    {
        m_known = knownLength;
        m_last = last;
        m_bandOffset = 0;
    }
    bool put(const uint8_t* data, size_t length)
    {
        while (length > 0) {
            if (m_open && m_inChunk == kMaxIdatBytes && !close(nullptr))
                return false;
            if (!m_open && !open())
                return false;
            const size_t n = std::min(length, kMaxIdatBytes - m_inChunk);
            if (!raw(data, n))
                return false;
            m_crc = crc32_gzip_refl(m_crc, data, n); // the CRC-32 of PNG chunks, vectorised
            m_inChunk += n;
            m_bandOffset += qint64(n);
            data += n;
            length -= n;
        }
        return true;
    }
    // Closes the band's last chunk; adler is the stream's check value, for the last band.
    bool endBand(uint32_t adler)
    {
        if (!m_open)
            return !m_last; // the last band always ends the stream with some bytes
        if (!m_last)
            return close(nullptr);
        uint8_t trailer[4];
        putBigEndian32(trailer, adler);
        return close(trailer);
    }

private:
    bool open()
    {
        uint8_t head[8] = {};
        memcpy(head + 4, "IDAT", 4);
        m_lengthAt = -1;
        if (m_known >= 0) {
            const qint64 piece = std::min<qint64>(qint64(kMaxIdatBytes), m_known - m_bandOffset);
            const bool lastPiece = m_bandOffset + piece == m_known;
            putBigEndian32(head, uint32_t(piece + (m_last && lastPiece ? 4 : 0)));
        } else {
            m_lengthAt = m_sink.position(); // filled in on close
        }
        m_crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4));
        m_inChunk = 0;
        m_open = raw(head, 8);
        return m_open;
    }
    bool close(const uint8_t* trailer)
    {
        m_open = false;
        if (trailer) {
            if (!raw(trailer, 4))
                return false;
            m_crc = uint32_t(crc32(m_crc, trailer, 4));
        }
        if (m_lengthAt >= 0) {
            uint8_t length[4];
            putBigEndian32(length, uint32_t(m_inChunk + (trailer ? 4 : 0)));
            if (!m_sink.patch(m_lengthAt, length, 4))
                return false;
        }
        uint8_t crc[4];
        putBigEndian32(crc, m_crc);
        return raw(crc, 4);
    }

    PngSink& m_sink;
    qint64 m_known = -1;
    bool m_last = false;
    qint64 m_bandOffset = 0;
    bool m_open = false;
    size_t m_inChunk = 0;
    qint64 m_lengthAt = -1;
    uint32_t m_crc = 0;
};

} // namespace

DeflateChoice pngDeflateEngine(int level)
{
    switch (level) {
    case 0:
        return {DeflateEngine::Zlib, 0};
    case 1:
        return {DeflateEngine::Isal, 1};
    case 2:
        return {DeflateEngine::Isal, 2};
    case 3:
        return {DeflateEngine::Libdeflate, 1};
    case 4:
        return {DeflateEngine::Libdeflate, 2};
    case 5:
        return {DeflateEngine::Libdeflate, 3};
    case 6:
        return {DeflateEngine::Libdeflate, 6};
    case 7:
        return {DeflateEngine::Libdeflate, 9};
    case 8:
        return {DeflateEngine::Libdeflate, 11};
    default:
        return {DeflateEngine::Libdeflate, 12};
    }
}

int pngBandCount(int width, int height, int channels, int threads)
{
    if (width <= 0 || height <= 0)
        return 1;
    const int t = threadCount(threads);
    if (t <= 1)
        return 1;
    const qint64 raw = qint64(height) * (qint64(width) * channels + 1);
    const qint64 bands = std::min({qint64(t) * kBandsPerThread, raw / kMinBandBytes, qint64(height)});
    return int(std::max<qint64>(1, bands));
}

QString pngSinkFailed()
{
    return QStringLiteral("The PNG picture could not be written.");
}

Status encodePngParallel(const Picture& picture, const PngOptions& options, PngSink& sink, const RowFiller& fillRows)
{
    Plan plan;
    plan.alpha = options.withAlpha && picture.hasAlpha();
    plan.filter = options.filter;
    plan.level = options.level;
    const DeflateChoice engine = pngDeflateEngine(options.level);
    plan.engine = engine.engine;
    plan.engineLevel = engine.level;
    // The strategy libpng itself picks: filtered data favours Huffman coding over short matches.
    plan.strategy = options.filter == PngFilter::None ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    const int channels = plan.alpha ? 4 : 3;
    plan.bands = pngBandCount(picture.width(), picture.height(), channels, options.threads);
    if (plan.engine == DeflateEngine::Libdeflate) {
        // Whole bands are held while compressed: more, smaller ones.
        const qint64 raw = qint64(picture.height()) * (qint64(picture.width()) * channels + 1);
        plan.bands = int(std::min<qint64>(std::max<qint64>(plan.bands, (raw + kWholeBandBytes - 1) / kWholeBandBytes),
                                          picture.height()));
    }
    const int workers = std::min(threadCount(options.threads), plan.bands);

    ChunkWriter writer(sink);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t ihdr[13];
    putBigEndian32(ihdr, uint32_t(picture.width()));
    putBigEndian32(ihdr + 4, uint32_t(picture.height()));
    ihdr[8] = 8;                        // bits per sample
    ihdr[9] = plan.alpha ? 6 : 2;       // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering, not interlaced
    const uint32_t ihdrCrc = uint32_t(crc32(crc32(0, reinterpret_cast<const Bytef*>("IHDR"), 4), ihdr, 13));
    if (!writer.raw(signature, 8) || !writer.chunk("IHDR", ihdr, 13, ihdrCrc))
        return Status::failure(pngSinkFailed());

    std::vector<Band> bands(size_t(plan.bands));
    std::vector<char> finished(size_t(plan.bands), 0); // guarded by the mutex
    std::atomic<int> nextBand{0};
    std::atomic<int> bandsDone{0};
    std::atomic<bool> stop{false};
    // The band next in line while it is still being compressed: its own thread writes out what it
    // has after each batch, so that the band does not wait whole in memory for its turn.
    std::atomic<int> streaming{0};
    std::mutex mutex;
    bool writing = false; // a thread is writing finished bands out; guarded by the mutex
    // Only one thread at a time writes: the one in the writing loop, or the streaming band's.
    int nextToWrite = 0;
    uLong adler = 1;
    QString failure;

    const auto drain = [&](int index, Band& band) {
        if (streaming.load(std::memory_order_acquire) != index || band.size == 0)
            return true;
        if (!band.streamed) {
            band.streamed = true;
            writer.startBand(-1, index + 1 == plan.bands);
        }
        if (!writer.put(band.data.get(), band.size)) {
            failure = pngSinkFailed();
            stop.store(true);
            return false;
        }
        band.size = 0; // the buffer is used again from its start: only one batch's pages are touched
        return true;
    };
    // Writes the rest of one finished band and closes its chunks.
    const auto writeBand = [&](int index) {
        Band& band = bands[size_t(index)];
        if (!band.error.isEmpty()) {
            if (failure.isEmpty())
                failure = QStringLiteral("The PNG picture cannot be encoded: %1.").arg(band.error);
            return false;
        }
        adler = adler32_combine(adler, band.adler, z_off_t(band.rawLength));
        const bool lastBand = index + 1 == plan.bands;
        if (!band.streamed)
            writer.startBand(qint64(band.size), lastBand);
        if (!writer.put(band.data.get(), band.size)) {
            failure = pngSinkFailed();
            return false;
        }
        if (!writer.endBand(uint32_t(adler))) {
            failure = band.size == 0 && !band.streamed
                          ? QStringLiteral("The PNG picture cannot be encoded: the compressor failed.")
                          : pngSinkFailed();
            return false;
        }
        // Gone as soon as it is out: only the bands finished ahead of their turn wait in memory.
        band.data.reset();
        return true;
    };
    // Called by whichever thread finished a band: the first to find the next band in line ready
    // writes out every ready band in order, outside the lock, while the others go on compressing;
    // then the band next in line, still being compressed, may stream.
    const auto bandFinished = [&](int index) {
        std::unique_lock<std::mutex> lock(mutex);
        finished[size_t(index)] = 1;
        if (writing)
            return;
        writing = true;
        while (!stop.load() && nextToWrite < plan.bands && finished[size_t(nextToWrite)]) {
            const int toWrite = nextToWrite;
            lock.unlock();
            const bool ok = writeBand(toWrite);
            lock.lock();
            if (!ok)
                stop.store(true);
            ++nextToWrite;
        }
        streaming.store(nextToWrite, std::memory_order_release);
        writing = false;
    };

    // Rows [0, rowsFinal) hold their final bytes. A band waits for its own rows; the rows its
    // compressor reads above it (Paeth's row, the 32 KB of history) come before those.
    std::atomic<int> rowsFinal{fillRows ? 0 : picture.height()};
    std::mutex rowsMutex;
    std::condition_variable rowsChanged;
    const auto markRowsFinal = [&](int rows) {
        {
            std::lock_guard<std::mutex> lock(rowsMutex);
            if (rows > rowsFinal.load(std::memory_order_relaxed))
                rowsFinal.store(rows, std::memory_order_release);
        }
        rowsChanged.notify_all();
    };
    // False when the encoding stopped first.
    const auto waitForRows = [&](int rows) {
        if (rowsFinal.load(std::memory_order_acquire) >= rows)
            return true;
        std::unique_lock<std::mutex> lock(rowsMutex);
        rowsChanged.wait(lock, [&] { return rowsFinal.load(std::memory_order_acquire) >= rows || stop.load(); });
        return rowsFinal.load(std::memory_order_acquire) >= rows;
    };

    RowProgress progress(options.progress);
    const std::thread::id caller = std::this_thread::get_id();
    const auto work = [&] {
        Scratch scratch;
        while (!stop.load()) {
            const int index = nextBand.fetch_add(1);
            if (index >= plan.bands)
                return;
            if (!waitForRows(plan.firstRow(picture, index + 1)))
                return;
            Band& band = bands[size_t(index)];
            try {
                compressBand(picture, plan, index, band, scratch, drain);
            } catch (const std::bad_alloc&) {
                band.error = QStringLiteral("not enough memory");
            }
            bandFinished(index);
            const int done = bandsDone.fetch_add(1) + 1;
            // Progress is told on the caller's thread only: a window may repaint in the callback.
            if (std::this_thread::get_id() == caller)
                progress.rowsDone(plan.bands, done);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < workers; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads: the bands queue still gets done by those that started
        }
    }
    bool filled = true;
    if (fillRows) {
        try {
            fillRows(markRowsFinal);
            // Whatever it said last, every row is final once it has returned.
            markRowsFinal(picture.height());
        } catch (const std::bad_alloc&) {
            filled = false;
            {
                std::lock_guard<std::mutex> lock(rowsMutex);
                stop.store(true);
            }
            rowsChanged.notify_all();
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
    if (!filled)
        return Status::failure(QStringLiteral("Not enough memory to encode the PNG picture."));
    if (!failure.isEmpty())
        return Status::failure(failure);
    progress.rowsDone(plan.bands, bandsDone.load());
    if (nextToWrite != plan.bands)
        return Status::failure(QStringLiteral("The PNG picture cannot be encoded: the compressor failed."));

    uint8_t iend[4];
    putBigEndian32(iend, uint32_t(crc32(0, reinterpret_cast<const Bytef*>("IEND"), 4)));
    uint8_t head[8] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
    if (!writer.raw(head, 8) || !writer.raw(iend, 4))
        return Status::failure(pngSinkFailed());
    return {};
}

} // namespace orvelle::imaging::detail
