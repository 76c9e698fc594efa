#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Joining whole Deflate streams into one: the PNG writer compresses bands of a picture with
// libdeflate, which writes only whole streams, each ending in a block marked final.
namespace orvelle::imaging::detail {

// Makes the whole raw Deflate stream in stream[0, length) continue into whatever follows it: the
// final bit of its last block is cleared and an empty stored block after that block's end ends it
// on a byte boundary, as a sync flush would. The stream is inflated to find that block, which
// also checks that it is whole and gives back rawLength bytes; window is the walk's scratch. The
// buffer holds capacity bytes (at least length + 5). Returns the new length, or 0 when the stream
// is not whole, does not give rawLength bytes or there is no room.
size_t leaveStreamOpen(uint8_t* stream, size_t length, size_t capacity, uint64_t rawLength,
                       std::vector<uint8_t>& window);

} // namespace orvelle::imaging::detail
