#include "imaging/pngbandjoin.h"

#include <zlib.h>

#include <cstring>

namespace orvelle::imaging::detail {

namespace {

// Where a whole stream's last block starts, and how much of its last byte is padding.
struct LastBlock
{
    uint64_t headerBit = 0;
    int unusedBits = -1;
};

// zlib's inflate stops at each block's end (Z_BLOCK) and says there where the next header starts.
// The walk inflates the whole stream, which also checks that it gives back rawLength bytes.
bool findLastBlockByWalk(const uint8_t* stream, size_t length, uint64_t rawLength, std::vector<uint8_t>& window,
                         LastBlock& found)
{
    if (window.size() < 65536)
        window.resize(65536);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = uInt(length);
    uint64_t lastHeaderBit = 0; // the first block's header starts the stream
    int unusedBits = -1;        // in the last byte, once the last block has ended
    int ret = Z_OK;
    for (;;) {
        z.next_out = window.data();
        z.avail_out = uInt(window.size());
        ret = inflate(&z, Z_BLOCK);
        if (ret != Z_OK)
            break;
        if (!(z.data_type & 128))
            continue;
        // Just after a block: the next one's header starts here, or, after the last block, only
        // padding is left of the byte (zlib drops those bits before it says the stream ended).
        if (z.data_type & 64)
            unusedBits = z.data_type & 7;
        else
            lastHeaderBit = uint64_t(z.next_in - stream) * 8 - uint64_t(z.data_type & 7);
    }
    const bool whole = ret == Z_STREAM_END && z.avail_in == 0 && unusedBits >= 0 && uint64_t(z.total_out) == rawLength;
    inflateEnd(&z);
    if (!whole)
        return false;
    found.headerBit = lastHeaderBit;
    found.unusedBits = unusedBits;
    return true;
}

} // namespace

size_t leaveStreamOpen(uint8_t* stream, size_t length, size_t capacity, uint64_t rawLength,
                       std::vector<uint8_t>& window)
{
    LastBlock last;
    if (length == 0 || capacity < length + 5 || !findLastBlockByWalk(stream, length, rawLength, window, last))
        return 0;
    uint8_t& finalBit = stream[last.headerBit / 8];
    const uint8_t mask = uint8_t(1u << (last.headerBit % 8));
    if (!(finalBit & mask))
        return 0;
    finalBit = uint8_t(finalBit & ~mask);
    // The bits after the end-of-block code are zeros for the stored block's header (not final,
    // type 0); it needs three bits and then the byte boundary, a byte more when fewer are left.
    const int usedBits = 8 - last.unusedBits;
    stream[length - 1] = uint8_t(stream[length - 1] & ((1u << usedBits) - 1));
    static const uint8_t emptyStored[5] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
    const size_t extra = last.unusedBits >= 3 ? 4 : 5;
    memcpy(stream + length, emptyStored + (5 - extra), extra);
    return length + extra;
}

} // namespace orvelle::imaging::detail
