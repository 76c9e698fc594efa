#pragma once

#include "imaging/codecs.h"

#include <cstddef>
#include <cstdint>

// The multi-threaded PNG writer: the filtered image data is cut into bands of rows, each band is
// deflated on its own thread, and the pieces are joined into one zlib stream.
namespace orvelle::imaging::detail {

// The Deflate engine and its own level for each PNG level (0-9), chosen by measurement on photos
// and photo-like pictures: level 0 stores (zlib); 1 and 2 take ISA-L, the fastest by far, whose
// files are larger than zlib's at the same level; 3 to 9 take libdeflate, whose files are about
// zlib's size or smaller in half its time or less. A higher level never gives a larger file there.
enum class DeflateEngine { Zlib, Isal, Libdeflate };
struct DeflateChoice
{
    DeflateEngine engine;
    int level;
};
DeflateChoice pngDeflateEngine(int level);

// How many bands encodePng cuts a picture into for the given thread setting (0: the machine's
// count). 1 means the picture is written by plain libpng: one thread was asked for, or the
// picture is too small for the split to pay.
int pngBandCount(int width, int height, int channels, int threads);

// Where an encoder's bytes go, in file order. write() returning false stops the encoding; the sink
// keeps its own reason.
class PngSink
{
public:
    virtual ~PngSink() = default;
    virtual bool write(const uint8_t* data, size_t length) = 0;
    // How many bytes have been written.
    virtual qint64 position() const = 0;
    // Overwrites bytes already written (a chunk length known only once its data is out).
    virtual bool patch(qint64 at, const uint8_t* data, size_t length) = 0;
};

// The text an encoder returns when its sink refused bytes; the sink's own reason is the one to tell.
QString pngSinkFailed();

// Writes an RGB or RGBA PNG (RGBA when options.withAlpha and the picture has an alpha plane)
// with the bands pngBandCount gives. The band next in line goes to the sink as it is compressed,
// the others as soon as their turn comes, so the compressed picture is never held whole.
// fillRows, when given, is still writing the picture's rows (writePngFile's RowFiller): the calling
// thread runs it first while the other threads compress the bands already final, then joins them.
Status encodePngParallel(const Picture& picture, const PngOptions& options, PngSink& sink,
                         const RowFiller& fillRows = {});

} // namespace orvelle::imaging::detail
