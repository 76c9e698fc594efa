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
//
// On two threads, a second thread reads the file, checks the chunks and inflates, a few rows at a
// time into a small ring, while the calling thread unfilters the rows and does what it wants with
// them: inflating is half of a read, and on its own it would leave a second core idle. Both ways
// read the same stream with the same checks, so they give the same rows and fail on the same files.
#include "imaging/pngread_internal.h"

#include <cstdint>
#include <memory>
#include <vector>

struct inflate_state;

namespace orvelle::imaging::detail {

class IdatRowReader
{
public:
    enum class Threads {
        One, // everything on the calling thread
        Two, // inflated on a second thread (the calling thread alone where none can be started)
    };

    // On two threads, the ring holds `slotCount` pieces of `rowsPerSlot` rows each (0: sizes chosen for
    // the picture's width); tests give small ones so that the threads meet at every row.
    explicit IdatRowReader(Threads threads = Threads::One, int rowsPerSlot = 0, int slotCount = 0);
    ~IdatRowReader();
    IdatRowReader(const IdatRowReader&) = delete;
    IdatRowReader& operator=(const IdatRowReader&) = delete;

    // Whether pictures of this kind can be read this way (8-bit RGB or RGBA, not interlaced).
    static bool takes(int bitDepth, int colorType, int interlaceType);

    // Starts on the data of the first IDAT chunk: the source stands just after its header, which
    // idatHeader holds (length and type, as libpng read them). False when the rows cannot be read
    // this way. Throws std::bad_alloc. On two threads the source belongs to the second thread from
    // here until finish() has answered or the reader is destroyed.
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

    // Whether a second thread inflates (after start; false where none could be started).
    bool onTwoThreads() const { return pipeline_ != nullptr; }

private:
    struct Pipeline;

    bool nextChunk();
    bool feed();
    bool takeByte(uint8_t& byte);
    bool step(uint8_t* out, size_t size);
    bool inflateInto(uint8_t* out, size_t size);
    bool endOfStream();
    bool unfilterRun(uint8_t* filtered, int rows, const uint8_t*& above, uint8_t* out, uint8_t* alpha);
    bool readPipelinedRows(uint8_t* out, uint8_t* alpha, int rows);
    void inflateAhead();
    void startPipeline();
    void stopPipeline() noexcept;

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
    Threads threads_;
    int rowsPerSlot_ = 0;
    int slots_ = 0;
    std::unique_ptr<Pipeline> pipeline_;
};

} // namespace orvelle::imaging::detail
