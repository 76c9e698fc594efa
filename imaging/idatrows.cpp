#include "imaging/idatrows_internal.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

namespace orvelle::imaging::detail {

namespace {

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};

// The five filters for B bytes a pixel, row r unfiltered in place over the unfiltered row above.
// Up, and the first pixel of each, run over whole rows in vector registers; the others carry a
// dependence from one pixel to the next.
template<int B>
bool unfilterRow(uint8_t filter, uint8_t* __restrict r, const uint8_t* __restrict above, size_t n)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = B; i < n; ++i)
            r[i] = uint8_t(r[i] + r[i - B]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            r[i] = uint8_t(r[i] + above[i]);
        return true;
    case 3:
        for (size_t i = 0; i < B; ++i)
            r[i] = uint8_t(r[i] + (above[i] >> 1));
        for (size_t i = B; i < n; ++i)
            r[i] = uint8_t(r[i] + ((unsigned(r[i - B]) + unsigned(above[i])) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < B; ++i)
            r[i] = uint8_t(r[i] + above[i]);
        for (size_t i = B; i < n; ++i) {
            const int a = r[i - B], b = above[i], c = above[i - B];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            r[i] = uint8_t(r[i] + predicted);
        }
        return true;
    default:
        return false;
    }
}

template<int B>
void toBgr(const uint8_t* __restrict in, uint8_t* __restrict out, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[B * x + 2];
        out[3 * x + 1] = in[B * x + 1];
        out[3 * x + 2] = in[B * x];
    }
}

// RGBA to blue-green-red and the alpha plane apart, as the picture holds them.
void toBgrAndAlpha(const uint8_t* __restrict in, uint8_t* __restrict out, uint8_t* __restrict alpha, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[4 * x + 2];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x];
        alpha[x] = in[4 * x + 3];
    }
}

} // namespace

IdatRowReader::IdatRowReader() = default;
IdatRowReader::~IdatRowReader() = default;

bool IdatRowReader::takes(int bitDepth, int colorType, int interlaceType)
{
    return bitDepth == 8 && (colorType == 2 || colorType == 6) && interlaceType == 0;
}

bool IdatRowReader::start(PngBlockSource* source, const uint8_t idatHeader[8], int width, int height, int colorType)
{
    if (std::memcmp(idatHeader + 4, kIdat, 4) != 0 || width <= 0 || height <= 0)
        return false;
    source_ = source;
    width_ = width;
    height_ = height;
    channels_ = colorType == 6 ? 4 : 3;
    rowBytes_ = size_t(width) * size_t(channels_);
    // Some libpng versions refuse an IDAT chunk longer than both their chunk allowance and the
    // picture's whole filtered size with Deflate's overhead: staying under both keeps every chunk
    // this reads one that libpng reads too.
    const uint64_t filtered = uint64_t(height) * (rowBytes_ + 1);
    const uint64_t withOverhead = filtered + 6 + 5 * (filtered / 32566 + 1);
    chunkLimit_ = uint32_t(std::min<uint64_t>(std::max<uint64_t>(kChunkMallocMax, withOverhead), 0x7fffffffu));
    chunkLeft_ = bigEndian32(idatHeader);
    if (chunkLeft_ > chunkLimit_)
        return false;
    crc_ = crc32_gzip_refl(0, kIdat, 4);

    // The zlib header: Deflate, a window of 256 bytes to 32 KB (libpng writes small pictures with
    // a small one), no preset dictionary. ISA-L is held to the header's window: a copy from further
    // back is refused, where zlib follows it only while it stays within the bytes of one call.
    uint8_t cmf = 0, flg = 0;
    if (!takeByte(cmf) || !takeByte(flg))
        return false;
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (unsigned(cmf) << 8 | flg) % 31 != 0 || (flg & 0x20) != 0)
        return false;

    inflater_ = std::make_unique<inflate_state>();
    isal_inflate_init(inflater_.get());
    inflater_->crc_flag = ISAL_ZLIB_NO_HDR_VER; // the Adler-32 after the data is checked
    inflater_->hist_bits = uint32_t(cmf >> 4) + 8;
    inflater_->avail_in = 0;
    above_.assign(rowBytes_, 0);
    rowsDone_ = 0;
    return true;
}

// The next chunk's CRC for the one just taken, then the next chunk, which must be IDAT.
bool IdatRowReader::nextChunk()
{
    uint8_t crc[4];
    uint8_t header[8];
    if (!source_->take(crc, 4) || bigEndian32(crc) != crc_ || !source_->take(header, 8))
        return false;
    if (std::memcmp(header + 4, kIdat, 4) != 0)
        return false;
    chunkLeft_ = bigEndian32(header);
    if (chunkLeft_ > chunkLimit_)
        return false;
    crc_ = crc32_gzip_refl(0, kIdat, 4);
    return true;
}

// Hands the inflater the compressed bytes waiting in the source's block, up to the end of the
// chunk, without copying them; they count in the chunk's CRC as they are handed over.
bool IdatRowReader::feed()
{
    while (chunkLeft_ == 0)
        if (!nextChunk())
            return false;
    if (!source_->fill())
        return false;
    const auto n = uint32_t(std::min<size_t>(chunkLeft_, source_->end - source_->position));
    auto* at = reinterpret_cast<uint8_t*>(source_->block.data() + source_->position);
    crc_ = crc32_gzip_refl(crc_, at, n);
    source_->position += n;
    chunkLeft_ -= n;
    inflater_->next_in = at;
    inflater_->avail_in = n;
    return true;
}

bool IdatRowReader::takeByte(uint8_t& byte)
{
    while (chunkLeft_ == 0)
        if (!nextChunk())
            return false;
    if (!source_->take(&byte, 1))
        return false;
    crc_ = crc32_gzip_refl(crc_, &byte, 1);
    --chunkLeft_;
    return true;
}

// ISA-L may hold decoded bytes of its own (when the output had too little room for a whole
// symbol's copy) and the end of the stream's bits: it is asked again before it is given more input,
// and more input only when it has made no progress without.
bool IdatRowReader::step(uint8_t* out, size_t size)
{
    inflate_state& z = *inflater_;
    z.next_out = out;
    z.avail_out = uint32_t(size);
    while (z.avail_out > 0 && z.block_state != ISAL_BLOCK_FINISH) {
        const uint32_t inBefore = z.avail_in, outBefore = z.avail_out;
        const auto stateBefore = z.block_state;
        if (isal_inflate(&z) < 0)
            return false;
        if (z.avail_in != inBefore || z.avail_out != outBefore || z.block_state != stateBefore)
            continue;
        if (z.avail_in > 0 || !feed())
            return false; // stuck with input in hand (never expected), or the IDAT chunks are done
    }
    return true;
}

bool IdatRowReader::inflateInto(uint8_t* out, size_t size)
{
    // A stream that ends before the rows do is short of image data.
    return step(out, size) && inflater_->avail_out == 0;
}

bool IdatRowReader::readBgrRows(uint8_t* out, int rows)
{
    return readRows(out, nullptr, rows);
}

bool IdatRowReader::readRows(uint8_t* out, uint8_t* alpha, int rows)
{
    if (!inflater_ || rows <= 0 || rows > height_ - rowsDone_)
        return false;
    const size_t stride = rowBytes_ + 1;
    if (batch_.size() < stride * size_t(rows))
        batch_.resize(stride * size_t(rows));
    if (!inflateInto(batch_.data(), stride * size_t(rows)))
        return false;
    const uint8_t* above = above_.data();
    for (int i = 0; i < rows; ++i) {
        uint8_t* row = batch_.data() + stride * size_t(i);
        uint8_t* samples = row + 1;
        const bool known = channels_ == 3 ? unfilterRow<3>(row[0], samples, above, rowBytes_)
                                          : unfilterRow<4>(row[0], samples, above, rowBytes_);
        if (!known)
            return false;
        uint8_t* bgr = out + size_t(i) * 3 * size_t(width_);
        if (channels_ == 3)
            toBgr<3>(samples, bgr, size_t(width_));
        else if (alpha)
            toBgrAndAlpha(samples, bgr, alpha + size_t(i) * size_t(width_), size_t(width_));
        else
            toBgr<4>(samples, bgr, size_t(width_));
        above = samples;
    }
    std::memcpy(above_.data(), above, rowBytes_);
    rowsDone_ += rows;
    return true;
}

bool IdatRowReader::finish()
{
    if (!inflater_ || rowsDone_ != height_)
        return false;
    // Nothing may follow the last row but the end of the stream and its Adler-32.
    uint8_t extra[64];
    if (!step(extra, sizeof extra) || inflater_->avail_out != sizeof extra
        || inflater_->block_state != ISAL_BLOCK_FINISH)
        return false;
    // The rest of the chunk the stream ends in, for its CRC.
    while (chunkLeft_ > 0) {
        if (!source_->fill())
            return false;
        const auto n = uint32_t(std::min<size_t>(chunkLeft_, source_->end - source_->position));
        crc_ = crc32_gzip_refl(crc_, reinterpret_cast<uint8_t*>(source_->block.data() + source_->position), n);
        source_->position += n;
        chunkLeft_ -= n;
    }
    uint8_t crc[4];
    return source_->take(crc, 4) && bigEndian32(crc) == crc_;
}

} // namespace orvelle::imaging::detail
