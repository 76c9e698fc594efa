#pragma once

#include "core/result.h"
#include "imaging/picture.h"

#include <QColor>
#include <QRect>
#include <QSize>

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

Picture resample(const Picture& source, QSize size, ResampleFilter filter, int threads = 0);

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
Picture crop(const Picture& source, const QRect& rect);

// Adjustments offered by the reader's image settings dialog. Amounts are in the usual ranges of
// such dialogs: contrast -100..100, brightness -100..100, hue -180..180, saturation -100..100,
// value/lightness -100..100, channel balance -255..255, gamma 0.1..5.0, sharpen 0..100.
Picture adjustContrast(const Picture& source, int contrast, int brightness = 0);
Picture adjustHsv(const Picture& source, int hue, int saturation, int value);
Picture adjustHsl(const Picture& source, int hue, int saturation, int lightness);
Picture adjustRgb(const Picture& source, int red, int green, int blue);
// A user convolution kernel (odd size, row-major), divided by divisor, plus bias.
Picture convolve(const Picture& source, const std::vector<int>& kernel, int kernelSize, int divisor, int bias);
Picture equalize(const Picture& source);
Picture applyGamma(const Picture& source, double gamma);
Picture sharpen(const Picture& source, int amount);
// Stretches each channel's histogram (1 % clipped at both ends).
Picture autoEnhance(const Picture& source);

} // namespace orvelle::imaging
