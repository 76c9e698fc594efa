#include "imaging/pngbandjoin.h"

#include "imaging/picture.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace orvelle::imaging::detail {

namespace {

// Written in full before it is read: no zeros first, and huge pages for a band's 4 MB.
using LargeBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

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

// ISA-L inflates these bands about 1.5 times as fast as zlib but does not stop at a block's end. It does stop when
// its input runs out, and when that happens inside a block header it keeps the header's start
// (its bit buffer and the header's bytes so far) to read the header again with more input. So the
// stream is inflated a piece at a time, with a copy of the state before each piece; once a piece
// has read the header of the block marked final, that piece is inflated again from the copy, in
// smaller pieces and at last a byte at a time, until the input ends inside that header. A final
// block whose header is read whole within one byte (a fixed-code block, three bits) is left to
// the walk.
class IsalFinder
{
public:
    // The whole band's bytes go into one buffer, with this much room to spare, so that ISA-L never
    // runs short of output room (it keeps its own copy of the last 32 KB as history, which the
    // copies of the state take along).
    static constexpr size_t kSpareRoom = sizeof(inflate_state::tmp_out_buffer);

    bool find(const uint8_t* stream, size_t length, uint64_t rawLength, uint8_t* output, LastBlock& found)
    {
        if (length > UINT32_MAX || rawLength > UINT32_MAX / 2)
            return false;
        const size_t room = rawLength + kSpareRoom;
        m_end = stream + length;
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_DEFLATE;
        m_state.next_out = output;
        m_state.avail_out = uint32_t(room);
        // Pieces of 64 KB, then 2 KB, 64 bytes and one byte: the state is copied before each.
        const uint8_t* at = stream;
        for (const size_t piece : {size_t(65536), size_t(2048), size_t(64), size_t(1)}) {
            at = pieceWithFinalHeader(at, piece);
            if (!at)
                return false;
            if (m_state.block_state == ISAL_BLOCK_HDR)
                break; // the input ended inside the final block's header
        }
        if (m_state.block_state != ISAL_BLOCK_HDR || !m_state.bfinal)
            return false;
        // Where the header started: the bytes of it read so far are kept aside, and the bit buffer
        // holds what was left of the byte before them.
        const int64_t headerBit =
            (int64_t(m_state.next_in - stream) - m_state.tmp_in_size) * 8 - m_state.read_in_length;
        if (headerBit < 0)
            return false;
        // The rest of the stream, which must end the stream exactly with all its bytes.
        m_state.avail_in = uint32_t(m_end - m_state.next_in);
        if (isal_inflate(&m_state) != ISAL_DECOMP_OK || m_state.block_state != ISAL_BLOCK_FINISH ||
            m_state.total_out != rawLength)
            return false;
        const int64_t usedBits = int64_t(m_state.next_in - stream) * 8 - m_state.read_in_length;
        const int64_t unused = int64_t(length) * 8 - usedBits;
        if (unused < 0 || unused > 7)
            return false;
        found.headerBit = uint64_t(headerBit);
        found.unusedBits = int(unused);
        return true;
    }

private:
    // Inflates from at in pieces of the given size until one reads the final block's header, and
    // puts the state back to what it was before that piece; returns where that piece starts, or
    // null when the stream fails or ends first.
    const uint8_t* pieceWithFinalHeader(const uint8_t* at, size_t piece)
    {
        if (m_state.bfinal)
            return at; // the final header was read by the start, nothing before it left to skip
        while (at < m_end) {
            save();
            const size_t n = std::min(piece, size_t(m_end - at));
            m_state.next_in = const_cast<uint8_t*>(at);
            m_state.avail_in = uint32_t(n);
            if (isal_inflate(&m_state) != ISAL_DECOMP_OK || m_state.avail_in != 0)
                return nullptr;
            if (m_state.bfinal) {
                if (piece == 1)
                    return at + n; // keep the state: the input ended inside or after the header
                restore();
                return at;
            }
            at += n;
        }
        return nullptr;
    }

    // The state up to its own output buffer, and of that buffer the bytes in use (the last 32 KB
    // of output, kept as history between calls): not the 64 KB of the whole buffer each time.
    static constexpr size_t kStateBytes = offsetof(inflate_state, tmp_out_buffer);
    static size_t bytesInUse(const inflate_state& state)
    {
        const size_t used = size_t(std::max(state.tmp_out_valid, 0));
        return kStateBytes + std::min(used, sizeof state.tmp_out_buffer);
    }
    void save() { memcpy(static_cast<void*>(&m_saved), &m_state, bytesInUse(m_state)); }
    void restore() { memcpy(static_cast<void*>(&m_state), &m_saved, bytesInUse(m_saved)); }

    const uint8_t* m_end = nullptr;
    inflate_state m_state{};
    inflate_state m_saved{};
};

} // namespace

struct StreamJoiner::Buffers
{
    std::vector<uint8_t> window; // the walk's output
    LargeBytes output;           // ISA-L's, when the caller has none to lend
    IsalFinder isal;
};

StreamJoiner::StreamJoiner() : m_buffers(std::make_unique<Buffers>()) {}

StreamJoiner::~StreamJoiner() = default;

size_t StreamJoiner::spareRoom()
{
    return IsalFinder::kSpareRoom;
}

uint8_t* StreamJoiner::isalOutput(uint64_t rawLength, uint8_t* space, size_t spaceBytes)
{
    const size_t room = size_t(rawLength) + IsalFinder::kSpareRoom;
    if (space && spaceBytes >= room)
        return space;
    if (m_buffers->output.size() < room)
        m_buffers->output.resize(room);
    return m_buffers->output.data();
}

size_t StreamJoiner::leaveOpen(uint8_t* stream, size_t length, size_t capacity, uint64_t rawLength, Road road,
                               Road* taken, uint8_t* space, size_t spaceBytes)
{
    if (length == 0 || capacity < length + 5)
        return 0;
    // On a short stream the copies of ISA-L's state cost more than zlib's slower decoding: the
    // picture's bands (about 4 MB of rows) are far longer.
    constexpr size_t kIsalFrom = 256 * 1024;
    LastBlock last;
    if (road == Road::Isal && length >= kIsalFrom &&
        m_buffers->isal.find(stream, length, rawLength, isalOutput(rawLength, space, spaceBytes), last)) {
        if (taken)
            *taken = Road::Isal;
    } else {
        if (taken)
            *taken = Road::Walk;
        if (!findLastBlockByWalk(stream, length, rawLength, m_buffers->window, last))
            return 0;
    }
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
