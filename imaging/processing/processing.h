#pragma once

#include "core/result.h"
#include "imaging/picture.h"

#include <QColor>
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

// Picture processing on the 24-bit blue-green-red raster with its separate alpha plane. Every
// operation returns a new Picture (or changes the one passed, where it says so) and keeps the
// alpha plane in step with the pixels. Large pictures are processed on all cores where the
// operation allows; threads == 0 means as many as the machine has.
namespace orvelle::imaging {

enum class ResampleFilter {
    None,    // nearest neighbour
    Fast,    // bilinear interpolation
    Lanczos3 // best quality
};

// The largest picture resample makes: the same bounds as the decoders, so that a mistyped target
// cannot ask for gigabytes.
inline constexpr int kMaxResampleSide = 65535;
inline constexpr qint64 kMaxResamplePixels = 300LL * 1000 * 1000;

// A null source, a size that is not positive, a size over the bounds above or a raster that cannot
// be allocated give a null Picture. Alpha is resampled premultiplied, so transparent pixels lend no
// colour to their neighbours. The result does not depend on the number of threads.
Picture resample(const Picture& source, QSize size, ResampleFilter filter, int threads = 0);

// Runs work(begin, end) over [0, count) cut into contiguous ranges, one per thread (threads == 0:
// one per core). Returns when every range is done; falls back to the calling thread when no
// thread can be started.
void parallelFor(int count, int threads, const std::function<void(int begin, int end)>& work);

// Crops the fully transparent rows and columns at the edges (nothing when there is no alpha plane
// or nothing is transparent; a fully transparent picture becomes 1 x 1).
Picture cropTransparentEdges(const Picture& source);
// Blends the picture onto a solid colour and drops the alpha plane.
Picture flattenAlpha(const Picture& source, QColor background);
// Black and white (threshold at mid grey after luminance) and at most 256 colours (median cut).
Picture reduceToBlackAndWhite(const Picture& source);
Picture reduceTo256Colours(const Picture& source);

enum class Rotation { Rotate90, Rotate180, Rotate270 };
Picture rotate(const Picture& source, Rotation rotation);
Picture flipHorizontal(const Picture& source);
Picture flipVertical(const Picture& source);
// The part of rect inside the picture; a null Picture when nothing of it is inside.
Picture crop(const Picture& source, const QRect& rect);

// Adjustments offered by the reader's image settings dialog. Amounts are in the usual ranges of
// such dialogs: contrast -100..100, brightness -100..100, hue -180..180, saturation -100..100,
// value/lightness -100..100, channel balance -255..255, gamma 0.1..5.0, sharpen 0..100.
Picture adjustContrast(const Picture& source, int contrast, int brightness = 0);
Picture adjustHsv(const Picture& source, int hue, int saturation, int value);
Picture adjustHsl(const Picture& source, int hue, int saturation, int lightness);
Picture adjustRgb(const Picture& source, int red, int green, int blue);
// A user convolution kernel (odd size, row-major), divided by divisor, plus bias. Edges repeat the
// border pixels; a divisor of 0 counts as 1. A kernel that is not kernelSize x kernelSize values of
// an odd size gives a null Picture.
Picture convolve(const Picture& source, const std::vector<int>& kernel, int kernelSize, int divisor, int bias);
// Spreads each channel's cumulative histogram over 0..255; fully transparent pixels are not counted.
Picture equalize(const Picture& source);
// Gamma above 1 brightens the mid-tones: out = 255 * (in / 255)^(1 / gamma).
Picture applyGamma(const Picture& source, double gamma);
// Unsharp mask over the 3 x 3 neighbourhood; 0 leaves the picture as it is.
Picture sharpen(const Picture& source, int amount);
// Stretches each channel's histogram (1 % clipped at both ends).
Picture autoEnhance(const Picture& source);

// Morphological filters over a square window of (2 * radius + 1) pixels (radius 1..50; 0 changes
// nothing), channel by channel: erode keeps the darkest value, dilate the lightest; open is erode
// then dilate, close the reverse.
enum class Morphology { Erode, Dilate, Open, Close };
Picture morph(const Picture& source, Morphology operation, int radius);

} // namespace orvelle::imaging
