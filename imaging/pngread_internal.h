#pragma once
// What the picture decoder and the streaming reveal share when they read a PNG through libpng: the
// limits put on the reader, and the conversion of every colour type to 8-bit blue-green-red. The
// reveal must see exactly the samples the decoder would hand over, so both read through this.
#include "imaging/codecs.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvelle::imaging::detail {

// Ancillary chunks (text, ICC profiles, ...) are not used here; one that asks for more memory than
// this is a decompression bomb, not a picture.
constexpr png_alloc_size_t kChunkMallocMax = 8u * 1024 * 1024;
constexpr png_uint_32 kChunkCacheMax = 1000;

// libpng reports errors through this: the message is kept (the error pointer is a QString) and
// control returns to the setjmp of the running operation. Nothing with a destructor may be alive in
// the frames between (libpng's C frames and our callbacks), so every C++ object lives in state structs.
inline void keepPngError(png_structp png, png_const_charp message)
{
    auto* text = static_cast<QString*>(png_get_error_ptr(png));
    if (text)
        *text = QString::fromUtf8(message);
    png_longjmp(png, 1);
}

// Warnings concern ancillary data that libpng has already dropped; the picture is fine.
inline void ignorePngWarning(png_structp, png_const_charp) {}

// A PNG read from a device a block at a time: libpng asks for a few bytes at a time (chunk headers,
// CRCs) and for whole IDAT chunks, and neither should cost a system call or a copy of the file.
// Pass the source as libpng's io pointer with readPngBlocks.
struct PngBlockSource
{
    static constexpr qint64 kMaxBlock = 256 * 1024;
    QIODevice* device = nullptr;
    std::vector<char> block; // read from the device and not yet handed to libpng
    size_t position = 0;
    size_t end = 0;
    // The last eight bytes libpng asked for in one read: libpng reads each chunk's length and type
    // that way, so once png_read_info has stopped at the first IDAT chunk, they are its header.
    uint8_t lastEight[8] = {};

    // The block is no larger than the file (a small file should not pay for setting aside and
    // clearing 256 KB), and starts with head, the bytes already taken from the device. Throws
    // std::bad_alloc.
    void start(QIODevice* from, const QByteArray& head = {})
    {
        device = from;
        const qint64 size = from->isSequential() ? kMaxBlock : from->size();
        block.resize(size_t(std::clamp(size, std::max<qint64>(4096, head.size()), kMaxBlock)));
        std::memcpy(block.data(), head.constData(), size_t(head.size()));
        position = 0;
        end = size_t(head.size());
    }

    // For readers that take the bytes without libpng: at least one byte waiting in the block, read
    // from the device if none is. False at the end of the file or on a read error.
    bool fill()
    {
        if (position < end)
            return true;
        const qint64 got = device->read(block.data(), qint64(block.size()));
        if (got <= 0)
            return false;
        position = 0;
        end = size_t(got);
        return true;
    }
    // Exactly n bytes into out; false when the file ends first.
    bool take(void* out, size_t n)
    {
        auto* to = static_cast<uint8_t*>(out);
        while (n > 0) {
            if (!fill())
                return false;
            const size_t k = std::min(n, end - position);
            std::memcpy(to, block.data() + position, k);
            position += k;
            to += k;
            n -= k;
        }
        return true;
    }
};

inline void readPngBlocks(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<PngBlockSource*>(png_get_io_ptr(png));
    const bool header = length == sizeof s->lastEight;
    png_bytep start = out;
    while (length > 0) {
        if (s->position == s->end) {
            const qint64 got = s->device->read(s->block.data(), qint64(s->block.size()));
            if (got <= 0)
                png_error(png, got < 0 ? "the file cannot be read" : "the file is truncated");
            s->position = 0;
            s->end = size_t(got);
        }
        const size_t n = std::min(length, s->end - s->position);
        std::memcpy(out, s->block.data() + s->position, n);
        s->position += n;
        out += n;
        length -= n;
    }
    if (header)
        std::memcpy(s->lastEight, start, sizeof s->lastEight);
}

inline void limitPngReader(png_structp png, const DecodeLimits& limits)
{
    png_set_user_limits(png, png_uint_32(std::max(1, limits.maxWidth)), png_uint_32(std::max(1, limits.maxHeight)));
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    // libpng sets aside an ancillary chunk's whole claimed length before it reads it, whatever the
    // limit above says: a 45-byte file claiming a 1.2 GB zTXt chunk, or a 57-byte one claiming a
    // 1 GB pCAL chunk, made it allocate and clear that much. Nothing here uses any ancillary chunk
    // but the transparency (tRNS), so every other one is skipped unread: libpng then only steps
    // over its bytes, a small buffer at a time, and a claim longer than the file ends as a
    // truncated file. A negative count is libpng's "every chunk but IHDR, PLTE, tRNS, IDAT and
    // IEND", known or unknown.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

// After png_read_info: asks libpng for 8-bit blue-green-red samples, with a fourth alpha byte when
// the file has any transparency (an alpha channel or a tRNS colour key). Returns whether it has.
inline bool convertPngToBgr(png_structp png, png_infop info, int colorType, int bitDepth)
{
    const bool withAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    return withAlpha;
}

} // namespace orvelle::imaging::detail
