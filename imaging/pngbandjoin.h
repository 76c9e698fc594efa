#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Joining whole Deflate streams into one: the PNG writer compresses bands of a picture with
// libdeflate, which writes only whole streams, each ending in a block marked final.
namespace orvelle::imaging::detail {

// Makes a whole raw Deflate stream continue into whatever follows it: the final bit of its last
// block is cleared and an empty stored block after that block's end ends it on a byte boundary, as
// a sync flush would. Finding that block means inflating the stream, which also checks that it is
// whole and gives back rawLength bytes. One per thread: it keeps its buffers from stream to stream.
class StreamJoiner
{
public:
    // How the last block is found: ISA-L's inflater a piece at a time, which gives way to the walk
    // on a short stream or when it cannot pin the block down, or zlib's walk from block to block.
    enum class Road { Isal, Walk };

    StreamJoiner();
    ~StreamJoiner();
    StreamJoiner(const StreamJoiner&) = delete;
    StreamJoiner& operator=(const StreamJoiner&) = delete;

    // What a buffer given to leaveOpen must hold beyond the stream's rawLength bytes.
    static size_t spareRoom();

    // stream[0, length) is the whole stream, in a buffer of capacity bytes (at least length + 5).
    // Returns the new length, or 0 when the stream is not whole, does not give rawLength bytes or
    // there is no room. taken, when given, says which road found the block. space, when given, is
    // a buffer whose bytes are no longer needed (the rows just compressed) of at least rawLength +
    // spareRoom() bytes, which ISA-L inflates into instead of a buffer of the joiner's own.
    size_t leaveOpen(uint8_t* stream, size_t length, size_t capacity, uint64_t rawLength, Road road = Road::Isal,
                     Road* taken = nullptr, uint8_t* space = nullptr, size_t spaceBytes = 0);

private:
    uint8_t* isalOutput(uint64_t rawLength, uint8_t* space, size_t spaceBytes);

    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};

} // namespace orvelle::imaging::detail
