#pragma once

#include "imaging/codecs.h"

// The multi-threaded PNG writer: the filtered image data is cut into bands of rows, each band is
// deflated on its own thread, and the pieces are joined into one zlib stream.
namespace orvelle::imaging::detail {

// How many bands encodePng cuts a picture into for the given thread setting (0: the machine's
// count). 1 means the picture is written by plain libpng: one thread was asked for, or the
// picture is too small for the split to pay.
int pngBandCount(int width, int height, int channels, int threads);

// Writes an RGB or RGBA PNG (RGBA when options.withAlpha and the picture has an alpha plane)
// with the bands pngBandCount gives.
Result<QByteArray> encodePngParallel(const Picture& picture, const PngOptions& options);

} // namespace orvelle::imaging::detail
