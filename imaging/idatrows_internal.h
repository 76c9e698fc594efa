#pragma once
// The rows of a plain 8-bit RGB or RGBA PNG read without libpng once libpng has read the chunks
// before the image data: ISA-L inflates the IDAT chunks as they come from the file, and the rows
// are unfiltered here in loops the compiler vectorises. Inflating dominates a PNG read, and ISA-L
// does it several times faster than zlib.
//
// The reader is strict: anything a PNG may hold that it is not sure to read exactly as libpng does
// (a window other than 32 KB, a preset dictionary, a chunk CRC or Adler-32 that does not match, a
// stream too short or too long, a chunk other than IDAT before the end of the stream, an unknown
// filter) makes it fail, and the caller then reads the file again through libpng, which gives the
// picture or the error it always gave.
#include "imaging/pngread_internal.h"

#include <cstdint>
#include <memory>
#include <vector>

struct inflate_state;

namespace orvelle::imaging::detail {

class IdatRowReader
{
public:
    IdatRowReader();
    ~IdatRowReader();
    IdatRowReader(const IdatRowReader&) = delete;
    IdatRowReader& operator=(const IdatRowReader&) = delete;

    // Whether pictures of this kind can be read this way (8-bit RGB or RGBA, not interlaced).
    static bool takes(int bitDepth, int colorType, int interlaceType);

    // Starts on the data of the first IDAT chunk: the source stands just after its header, which
    // idatHeader holds (length and type, as libpng read them). False when the rows cannot be read
    // this way. Throws std::bad_alloc.
    bool start(PngBlockSource* source, const uint8_t idatHeader[8], int width, int height, int colorType);

    // The next `rows` rows as blue, green and red bytes (3 * width a row, alpha dropped), into out.
    // False on any fault; the reader is then of no further use.
    bool readBgrRows(uint8_t* out, int rows);
    // The same, with the alpha of an RGBA picture into alpha (width bytes a row) when it is not
    // null: the layout of a Picture.
    bool readRows(uint8_t* out, uint8_t* alpha, int rows);

    // After the last row: the end of the compressed stream, its Adler-32, and the CRC of the
    // chunk it ends in, as libpng checks them once it has handed over the last row.
    bool finish();

private:
    bool nextChunk();
    bool feed();
    bool takeByte(uint8_t& byte);
    bool step(uint8_t* out, size_t size);
    bool inflateInto(uint8_t* out, size_t size);

    PngBlockSource* source_ = nullptr;
    std::unique_ptr<inflate_state> inflater_;
    uint32_t chunkLeft_ = 0; // bytes of the current IDAT chunk not yet taken from the source
    uint32_t crc_ = 0;       // of the current chunk's type and the data taken so far
    uint32_t chunkLimit_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    int rowsDone_ = 0;
    size_t rowBytes_ = 0;        // the samples of a row, without its filter byte
    std::vector<uint8_t> batch_; // filtered rows as inflated, each with its filter byte
    std::vector<uint8_t> above_; // the previous row, unfiltered (zeros above the first)
};

} // namespace orvelle::imaging::detail
