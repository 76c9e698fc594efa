#include "core/carrier.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvelle {

namespace {

constexpr uint64_t kLaneLsb = 0x0101010101010101ULL;
constexpr uint64_t kLaneLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kLaneMsb = 0x8080808080808080ULL;
// Multiplying the eight lane bits (at 8i) by this puts lane i at bit 56+i with no carries between
// terms, so the top byte is the assembled stream byte, lane 0 in bit 0.
constexpr uint64_t kGather = 0x0102040810204080ULL;

// spread[b] has bit i of b in the low bit of byte lane i: the eight carrier bytes' target bits.
constexpr std::array<uint64_t, 256> makeSpreadTable()
{
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t((b >> i) & 1) << (8 * i);
        t[b] = v;
    }
    return t;
}
constexpr auto kSpread = makeSpreadTable();

// One carrier byte: a 1 sets the low bit; a 0 rounds an odd value up to the next even one, except
// 255, which has nowhere to go but 254.
inline uint8_t storeBit(uint8_t v, unsigned bit)
{
    if (bit)
        return v | 1;
    if (v & 1)
        return v == 255 ? 254 : uint8_t(v + 1);
    return v;
}

// The same rule on eight carrier bytes at once (one stream byte); bits has the wanted bit in the
// low bit of each lane.
inline uint64_t storeBits8(uint64_t x, uint64_t bits)
{
    const uint64_t oddZero = x & kLaneLsb & ~bits;
    // Low bit of each lane set unless the lane is 0xFF (exact per lane: the 7-bit add cannot carry
    // into the next lane).
    const uint64_t inv = ~x;
    const uint64_t notFF = ((((inv & kLaneLow7) + kLaneLow7) | inv) & kLaneMsb) >> 7;
    // Odd v with a 0: clear the low bit (v-1) and add 2 unless v was 255, giving v+1 or 254.
    // Neither step can leave the lane.
    return ((x ^ oddZero) + ((oddZero & notFF) << 1)) | bits;
}

inline uint8_t gatherBits8(uint64_t x)
{
    return uint8_t(((x & kLaneLsb) * kGather) >> 56);
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

// Splits the carrier byte sequence into runs of contiguous bytes: the whole raster when rows are
// packed at 3 bytes a pixel, one run per row when rows carry padding, and one run per pixel for
// 4-byte pixels (whose fourth byte is not part of the carrier). Bytes of a stream byte that
// straddle a run end are handled one bit at a time; everything else eight carrier bytes at once.
class CarrierWalk
{
public:
    explicit CarrierWalk(const RasterView& v) : m_view(v)
    {
        const int64_t rowBytes = int64_t(v.width) * 3;
        if (v.bytesPerPixel == 3 && v.stride == rowBytes) {
            m_runLength = rowBytes * v.height;
            m_runsPerRow = 1;
            m_rows = 1;
        } else if (v.bytesPerPixel == 3) {
            m_runLength = rowBytes;
            m_runsPerRow = 1;
            m_rows = v.height;
        } else {
            m_runLength = 3;
            m_runsPerRow = v.width;
            m_rows = v.height;
        }
        openRun();
    }

    // Writes the bits of n source bytes (zeros when src is null) at the current position; stops
    // at the end of the carrier, possibly in the middle of a byte. Returns false if it did.
    bool write(const uint8_t* src, int64_t n)
    {
        int64_t i = 0;
        while (i < n) {
            if (m_p == m_end && !nextRun())
                return false;
            if (m_bit == 0) {
                const int64_t whole = std::min<int64_t>(n - i, (m_end - m_p) / 8);
                if (src) {
                    for (int64_t k = 0; k < whole; ++k, m_p += 8)
                        store64(m_p, storeBits8(load64(m_p), kSpread[src[i + k]]));
                } else {
                    for (int64_t k = 0; k < whole; ++k, m_p += 8)
                        store64(m_p, storeBits8(load64(m_p), 0));
                }
                i += whole;
                if (i == n)
                    break;
            }
            // A stream byte that runs over the end of this run.
            const unsigned byte = src ? src[i] : 0;
            while (m_p < m_end && m_bit < 8) {
                *m_p = storeBit(*m_p, (byte >> m_bit) & 1);
                ++m_p;
                ++m_bit;
            }
            if (m_bit == 8) {
                m_bit = 0;
                ++i;
            }
        }
        return true;
    }

    // Assembles up to n stream bytes into dst; a byte cut off by the end of the carrier is not
    // stored. Returns the number of bytes stored.
    int64_t read(uint8_t* dst, int64_t n)
    {
        int64_t i = 0;
        while (i < n) {
            if (m_p == m_end && !nextRun())
                break;
            if (m_bit == 0) {
                const int64_t whole = std::min<int64_t>(n - i, (m_end - m_p) / 8);
                for (int64_t k = 0; k < whole; ++k, m_p += 8)
                    dst[i + k] = gatherBits8(load64(m_p));
                i += whole;
                if (i == n)
                    break;
            }
            while (m_p < m_end && m_bit < 8) {
                m_partial |= uint8_t((*m_p & 1) << m_bit);
                ++m_p;
                ++m_bit;
            }
            if (m_bit == 8) {
                dst[i++] = m_partial;
                m_partial = 0;
                m_bit = 0;
            }
        }
        return i;
    }

private:
    void openRun()
    {
        if (m_row >= m_rows) {
            m_p = m_end = nullptr;
            return;
        }
        m_p = m_view.row(int(m_row)) + m_runInRow * int64_t(m_view.bytesPerPixel);
        m_end = m_p + m_runLength;
    }

    bool nextRun()
    {
        if (m_row >= m_rows)
            return false;
        if (++m_runInRow == m_runsPerRow) {
            m_runInRow = 0;
            ++m_row;
        }
        openRun();
        return m_row < m_rows;
    }

    const RasterView& m_view;
    int64_t m_runLength = 0;
    int64_t m_runsPerRow = 0;
    int64_t m_rows = 0;
    int64_t m_row = 0;
    int64_t m_runInRow = 0;
    uint8_t* m_p = nullptr;
    uint8_t* m_end = nullptr;
    unsigned m_bit = 0;    // bits of the current stream byte already handled
    uint8_t m_partial = 0; // bits read so far of a byte that straddles runs
};

bool usable(const RasterView& v)
{
    return !v.isNull() && (v.bytesPerPixel == 3 || v.bytesPerPixel == 4) &&
           v.stride >= std::ptrdiff_t(v.width) * v.bytesPerPixel;
}

// 3*W*H as the original arithmetic has it: a signed 32-bit product that wraps.
int32_t carrierBytes32(const RasterView& v)
{
    return int32_t(uint32_t(3) * uint32_t(v.width) * uint32_t(v.height));
}

int32_t writeStream(const RasterView& view, const uint8_t* data, int32_t count, bool zeros)
{
    if (!usable(view))
        return 0;
    uint8_t header[8] = {
        0, 0, 0, 0, uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(uint32_t(count) >> 24)};
    CarrierWalk walk(view);
    if (walk.write(header, 8) && count > 0)
        (void)walk.write(zeros ? nullptr : data, count);
    return count;
}

// What ClearHiddenText and then WriteHiddenData leave in carrier bytes, a band of rows at a time.
// A carrier byte's final value depends only on its own value and on the bits the three streams
// (the clearing, its empty header, the data) put there, so any range can be done on its own.
class RowWriter
{
public:
    RowWriter(const RasterView& view, const uint8_t* data, int32_t count) : m_data(data)
    {
        const int32_t capacity = GetHiddenDataSpace(view);
        // WriteHiddenData writes nothing at all without its bytes.
        m_dataWritten = !(data == nullptr && count > 0);
        m_clearEnd = 8 + int64_t(std::max(capacity, 0));
        m_dataEnd = m_dataWritten ? 8 + int64_t(std::max(count, 0)) : 0;
        putHeader(m_clearHeader, capacity);
        putHeader(m_dataHeader, count);
    }

    // Carrier bytes [first, first + length) of the sequence, at p (one contiguous run).
    void run(uint8_t* p, int64_t first, int64_t length)
    {
        int64_t i = first;
        const int64_t end = first + length;
        // Byte by byte up to the first whole stream byte past the header; 8 at a time to the last.
        const int64_t wholeFrom = std::max<int64_t>(64, (i + 7) & ~int64_t(7));
        for (; i < end && i < wholeFrom; ++i, ++p)
            *p = one(*p, i);
        for (; i + 8 <= end; i += 8, p += 8) {
            const int64_t n = i >> 3;
            uint64_t x = load64(p);
            if (n < m_clearEnd)
                x = storeBits8(x, 0);
            if (n < m_dataEnd)
                x = storeBits8(x, kSpread[m_data[n - 8]]);
            store64(p, x);
        }
        for (; i < end; ++i, ++p)
            *p = one(*p, i);
    }

private:
    static void putHeader(uint8_t* header, int32_t count)
    {
        header[0] = header[1] = header[2] = header[3] = 0;
        for (int k = 0; k < 4; ++k)
            header[4 + k] = uint8_t(uint32_t(count) >> (8 * k));
    }

    uint8_t one(uint8_t v, int64_t i) const
    {
        const int64_t n = i >> 3;
        const unsigned bit = unsigned(i & 7);
        if (n < m_clearEnd)
            v = storeBit(v, n < 8 ? (m_clearHeader[n] >> bit) & 1 : 0);
        if (n < 8)
            v = storeBit(v, 0); // ClearHiddenText's second, empty header
        if (n < m_dataEnd)
            v = storeBit(v, ((n < 8 ? m_dataHeader[n] : m_data[n - 8]) >> bit) & 1);
        return v;
    }

    const uint8_t* m_data;
    bool m_dataWritten = true;
    int64_t m_clearEnd = 0; // stream bytes [0, m_clearEnd) are written by ClearHiddenText
    int64_t m_dataEnd = 0;  // and [0, m_dataEnd) by WriteHiddenData
    uint8_t m_clearHeader[8];
    uint8_t m_dataHeader[8];
};

} // namespace

int32_t GetHiddenDataSpace(const RasterView& view)
{
    if (!usable(view))
        return 0;
    return carrierBytes32(view) / 8 - 8;
}

int32_t WriteHiddenData(const RasterView& view, const uint8_t* data, int32_t count)
{
    // Without data there is nothing to write; refusing beats reading through a null pointer.
    if (!data && count > 0)
        return 0;
    return writeStream(view, data, count, false);
}

int32_t ReadHiddenData(const RasterView& view, uint8_t* buffer, int32_t maxlen)
{
    if (!usable(view))
        return 0;
    CarrierWalk walk(view);
    uint8_t header[8];
    if (walk.read(header, 8) < 8)
        return 0;
    if (header[0] | header[1] | header[2] | header[3])
        return 0;
    const auto n =
        int32_t(uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24);
    if (n >= carrierBytes32(view))
        return 0;
    // Only the upper bound is part of the header check; a negative N is "valid" but stores nothing.
    const int32_t wanted = buffer ? std::min(n, maxlen) : 0;
    if (wanted > 0)
        walk.read(buffer, wanted);
    return n;
}

int64_t ReadStreamBytes(const RasterView& view, int64_t first, uint8_t* out, int64_t count)
{
    if (!usable(view) || first < 0 || count <= 0 || !out)
        return 0;
    const int64_t carrierBytes = int64_t(view.width) * view.height * 3;
    count = std::min(count, carrierBytes / 8 - first);
    if (count <= 0)
        return 0;
    if (view.bytesPerPixel == 3 && view.stride == std::ptrdiff_t(view.width) * 3) {
        const uint8_t* p = view.data + first * 8;
        for (int64_t i = 0; i < count; ++i, p += 8)
            out[i] = gatherBits8(load64(p));
        return count;
    }
    // Padded rows: walk from the start, skipping what comes before the wanted bytes.
    CarrierWalk walk(view);
    uint8_t skip[4096];
    for (int64_t left = first; left > 0;) {
        const int64_t n = std::min<int64_t>(left, sizeof skip);
        if (walk.read(skip, n) < n)
            return 0;
        left -= n;
    }
    return walk.read(out, count);
}

QByteArray ExtractHiddenData(const RasterView& view)
{
    const int32_t length = ReadHiddenData(view, nullptr, 0);
    const int32_t take = std::min(length, std::max<int32_t>(GetHiddenDataSpace(view), 0));
    if (take <= 0)
        return {};
    QByteArray hidden(take, Qt::Uninitialized);
    ReadHiddenData(view, reinterpret_cast<uint8_t*>(hidden.data()), take);
    return hidden;
}

void WriteHiddenRows(const RasterView& view, const uint8_t* data, int32_t count, int firstRow, int endRow)
{
    if (!usable(view))
        return;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, view.height);
    RowWriter writer(view, data, count);
    const int64_t rowBytes = int64_t(view.width) * 3;
    for (int y = firstRow; y < endRow; ++y) {
        if (view.bytesPerPixel == 3) {
            writer.run(view.row(y), int64_t(y) * rowBytes, rowBytes);
        } else {
            // The fourth byte of a pixel is not part of the carrier.
            uint8_t* p = view.row(y);
            for (int x = 0; x < view.width; ++x, p += view.bytesPerPixel)
                writer.run(p, int64_t(y) * rowBytes + int64_t(x) * 3, 3);
        }
    }
}

int32_t WriteHiddenText(const RasterView& view, const QByteArray& text)
{
    const auto count = int32_t(std::min<qsizetype>(text.size(), INT32_MAX));
    return writeStream(view, reinterpret_cast<const uint8_t*>(text.constData()), count, false);
}

QByteArray ReadHiddenText(const RasterView& view)
{
    const int32_t n = ReadHiddenData(view, nullptr, 0);
    if (n <= 0)
        return {};
    QByteArray text(n, '\0');
    ReadHiddenData(view, reinterpret_cast<uint8_t*>(text.data()), n);
    return text;
}

void ClearHiddenText(const RasterView& view)
{
    if (!usable(view))
        return;
    // A block of C zero bytes, then an empty header: every bit of the capacity ends up 0 and the
    // carrier reads as holding nothing. The zeros are generated, not allocated.
    writeStream(view, nullptr, GetHiddenDataSpace(view), true);
    writeStream(view, nullptr, 0, true);
}

} // namespace orvelle
