#pragma once
// What the picture decoder and the streaming reveal share when they read a PNG through libpng: the
// limits put on the reader, and the conversion of every colour type to 8-bit blue-green-red. The
// reveal must see exactly the samples the decoder would hand over, so both read through this.
#include "imaging/codecs.h"

#include <png.h>

#include <algorithm>

namespace orvelle::imaging::detail {

// Ancillary chunks (text, ICC profiles, ...) are not used here; one that asks for more memory than
// this is a decompression bomb, not a picture.
constexpr png_alloc_size_t kChunkMallocMax = 8u * 1024 * 1024;
constexpr png_uint_32 kChunkCacheMax = 1000;

inline void limitPngReader(png_structp png, const DecodeLimits& limits)
{
    png_set_user_limits(png, png_uint_32(std::max(1, limits.maxWidth)), png_uint_32(std::max(1, limits.maxHeight)));
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    // The system's libpng sets aside a text or profile chunk's whole claimed length before it reads
    // it, whatever the limit above says: a 45-byte file claiming a 1.2 GB zTXt chunk made it allocate
    // and clear 1.2 GB. Nothing here uses these chunks, so they are skipped unread (libpng then only
    // steps over their bytes, a small buffer at a time).
    static const png_byte unused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused, int(sizeof unused / 5));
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
