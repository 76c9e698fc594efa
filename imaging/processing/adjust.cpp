/*
 * Applies per-channel tables, per-pixel colour-space changes and neighbourhood filters to a
 * Picture's blue-green-red raster. Table-based operations (contrast, RGB offset, gamma, equalize,
 * auto enhance) build a 256-entry table per channel and run it through applyLuts. HSV and HSL
 * changes go through mapPixels, which hands each pixel to a lambda as red, green and blue in 0..1.
 * The neighbourhood filters (convolve, sharpen, morph) always read the untouched source and write
 * a copy, so a changed pixel never feeds its neighbours. All of them split rows across threads
 * with parallelFor, and threadsFor decides whether to split.
 */
#include "imaging/processing/processing.h"

#include <algorithm>
#include <array>
#include <cmath>

// The tonal, colour and neighbourhood adjustments of the image settings dialog. Every one of them
// leaves the alpha plane as it is.
namespace orvelle::imaging {

namespace {

// At 262144 pixels or more (for example 512 x 512) threadsFor returns 0, so parallelFor uses every
// hardware thread; a 511 x 512 picture stays on the calling thread.
constexpr qint64 kParallelPixels = 256 * 1024;

int threadsFor(const Picture& picture)
{
    return qint64(picture.width()) * picture.height() >= kParallelPixels ? 0 : 1;
}

using Lut = std::array<uint8_t, 256>;

inline uint8_t clampByte(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// One table per channel, in blue, green, red order like the raster.
Picture applyLuts(const Picture& source, const Lut& blue, const Lut& green, const Lut& red)
{
    // Working on a copy keeps the size and alpha plane; each thread rewrites only its own rows, so
    // no locking is needed.
    Picture target = source;
    const size_t n = size_t(source.width()) * 3;
    parallelFor(source.height(), threadsFor(source), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* p = target.row(y);
            // The loop stops at width * 3 bytes, so it touches only the blue, green and red
            // triples of each row.
            for (size_t i = 0; i < n; i += 3) {
                p[i] = blue[p[i]];
                p[i + 1] = green[p[i + 1]];
                p[i + 2] = red[p[i + 2]];
            }
        }
    });
    return target;
}

Picture applyLut(const Picture& source, const Lut& lut)
{
    return applyLuts(source, lut, lut, lut);
}

// Per-channel histograms (blue, green, red) of the pixels that show: a fully transparent pixel's
// colour is invisible and should not steer the stretch.
std::array<std::array<qint64, 256>, 3> histograms(const Picture& source)
{
    // The braces zero every count; a picture without an alpha plane counts every pixel.
    std::array<std::array<qint64, 256>, 3> h{};
    const uint8_t* alpha = source.alpha();
    const int w = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const uint8_t* p = source.row(y);
        const uint8_t* a = alpha ? alpha + size_t(y) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x, p += 3) {
            if (a && a[x] == 0)
                continue;
            ++h[0][p[0]];
            ++h[1][p[1]];
            ++h[2][p[2]];
        }
    }
    return h;
}

// Moves x (0..1) by amount k (-1..1): down scales towards 0, up moves the same share towards 1.
inline double shift(double x, double k)
{
    // With x = 0.4, k = -0.5 gives 0.2 and k = 0.5 gives 0.4 + 0.6 * 0.5 = 0.7, so -1 reaches
    // black and +1 reaches white.
    return k < 0 ? x * (1.0 + k) : x + (1.0 - x) * k;
}

inline double wrapHue(double h)
{
    // std::fmod keeps the sign of its first argument, so -30 stays -30 and the correction turns it
    // into 330.
    h = std::fmod(h, 360.0);
    return h < 0 ? h + 360.0 : h;
}

// Hue (degrees) and chroma parts shared by the HSV and HSL conversions.
inline void hueOf(double r, double g, double b, double max, double delta, double& h)
{
    // A grey pixel (delta 0) has no hue; 0 is used, and its zero chroma makes the choice
    // invisible. Adding 6 keeps the red sector positive: r = 1, g = 0, b = 0.5 gives -0.5 + 6 =
    // 5.5, so 330 degrees.
    if (delta <= 0.0)
        h = 0.0;
    else if (max == r)
        h = 60.0 * std::fmod((g - b) / delta + 6.0, 6.0);
    else if (max == g)
        h = 60.0 * ((b - r) / delta + 2.0);
    else
        h = 60.0 * ((r - g) / delta + 4.0);
}

// r, g, b from hue and chroma plus the amount m added to every channel.
inline void fromHueChroma(double h, double chroma, double m, double& r, double& g, double& b)
{
    const double hp = h / 60.0;
    const double x = chroma * (1.0 - std::abs(std::fmod(hp, 2.0) - 1.0));
    double r1 = 0, g1 = 0, b1 = 0;
    // Each 60-degree sector fixes which channel takes the full chroma. For h = 330, hp = 5.5 falls
    // to the default case, and x = chroma * (1 - |1.5 - 1|) = half the chroma goes to blue.
    switch (int(hp) % 6) {
    case 0:
        r1 = chroma, g1 = x;
        break;
    case 1:
        r1 = x, g1 = chroma;
        break;
    case 2:
        g1 = chroma, b1 = x;
        break;
    case 3:
        g1 = x, b1 = chroma;
        break;
    case 4:
        r1 = x, b1 = chroma;
        break;
    default:
        r1 = chroma, b1 = x;
        break;
    }
    r = r1 + m;
    g = g1 + m;
    b = b1 + m;
}

template <typename PixelFunction> Picture mapPixels(const Picture& source, PixelFunction f)
{
    Picture target = source;
    const int w = source.width();
    parallelFor(source.height(), threadsFor(source), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* p = target.row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                // The raster stores blue at offset 0 and red at offset 2, so the channels are
                // swapped into red, green, blue order for the lambda and back afterwards.
                double r = p[2] / 255.0, g = p[1] / 255.0, b = p[0] / 255.0;
                f(r, g, b);
                p[0] = clampByte(b * 255.0);
                p[1] = clampByte(g * 255.0);
                p[2] = clampByte(r * 255.0);
            }
        }
    });
    return target;
}

// Border pixels repeat outwards, so edges are neither darkened nor lightened by a filter.
inline int clampIndex(int i, int size)
{
    // -1 becomes 0 and size becomes size - 1; size must be at least 1.
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

} // namespace

Picture adjustContrast(const Picture& source, int contrast, int brightness)
{
    // The usual contrast curve around mid grey: factor 1 at 0, flat grey at -100, close to a
    // threshold at +100.
    const double c = std::clamp(contrast, -100, 100) * 2.55;
    // contrast 0 gives c = 0 and factor 1; -100 gives c = -255 and factor 0; +100 gives 259 * 510
    // / (255 * 4) = 129.5; +50 gives about 2.95.
    const double factor = 259.0 * (c + 255.0) / (255.0 * (259.0 - c));
    const double offset = std::clamp(brightness, -100, 100) * 2.55;
    Lut lut;
    for (int v = 0; v < 256; ++v)
        lut[size_t(v)] = clampByte(factor * (v - 128.0) + 128.0 + offset);
    return applyLut(source, lut);
}

Picture adjustHsv(const Picture& source, int hue, int saturation, int value)
{
    // With all three at zero the source is returned as it is, with no per-pixel round trip.
    if (hue == 0 && saturation == 0 && value == 0)
        return source;
    const double dh = std::clamp(hue, -180, 180);
    const double ks = std::clamp(saturation, -100, 100) / 100.0;
    const double kv = std::clamp(value, -100, 100) / 100.0;
    return mapPixels(source, [=](double& r, double& g, double& b) {
        const double max = std::max({r, g, b}), min = std::min({r, g, b});
        const double delta = max - min;
        double h;
        hueOf(r, g, b, max, delta, h);
        // Saturation scales, so greys stay grey whichever way it moves.
        const double s = std::clamp(max > 0 ? delta / max * (1.0 + ks) : 0.0, 0.0, 1.0);
        // Value is the largest channel; chroma = v * s, and v - chroma is the smallest channel
        // after the change.
        const double v = std::clamp(shift(max, kv), 0.0, 1.0);
        const double chroma = v * s;
        fromHueChroma(wrapHue(h + dh), chroma, v - chroma, r, g, b);
    });
}

Picture adjustHsl(const Picture& source, int hue, int saturation, int lightness)
{
    if (hue == 0 && saturation == 0 && lightness == 0)
        return source;
    const double dh = std::clamp(hue, -180, 180);
    const double ks = std::clamp(saturation, -100, 100) / 100.0;
    const double kl = std::clamp(lightness, -100, 100) / 100.0;
    return mapPixels(source, [=](double& r, double& g, double& b) {
        const double max = std::max({r, g, b}), min = std::min({r, g, b});
        const double delta = max - min;
        double h;
        hueOf(r, g, b, max, delta, h);
        const double l0 = (max + min) / 2.0;
        const double denominator = 1.0 - std::abs(2.0 * l0 - 1.0);
        // The denominator is 0 for pure black and pure white (l0 = 0 or 1); those get saturation 0
        // instead of a division by zero.
        const double s0 = denominator > 1e-12 ? delta / denominator : 0.0;
        const double s = std::clamp(s0 * (1.0 + ks), 0.0, 1.0);
        const double l = std::clamp(shift(l0, kl), 0.0, 1.0);
        const double chroma = (1.0 - std::abs(2.0 * l - 1.0)) * s;
        // In HSL the smallest channel sits half a chroma below the lightness.
        fromHueChroma(wrapHue(h + dh), chroma, l - chroma / 2.0, r, g, b);
    });
}

Picture adjustRgb(const Picture& source, int red, int green, int blue)
{
    auto offsetLut = [](int amount) {
        // Amount 40 maps 230 to 255 and 0 to 40; amount -40 maps 30 to 0.
        amount = std::clamp(amount, -255, 255);
        Lut lut;
        for (int v = 0; v < 256; ++v)
            lut[size_t(v)] = uint8_t(std::clamp(v + amount, 0, 255));
        return lut;
    };
    return applyLuts(source, offsetLut(blue), offsetLut(green), offsetLut(red));
}

Picture convolve(const Picture& source, const std::vector<int>& kernel, int kernelSize, int divisor, int bias)
{
    // The kernel is row-major and square with an odd side: side 3 needs exactly 9 entries. Any
    // other shape gives a null Picture.
    if (kernelSize <= 0 || kernelSize % 2 == 0 || qint64(kernel.size()) != qint64(kernelSize) * kernelSize)
        return {};
    if (source.isNull())
        return source;
    // A divisor of 0 is treated as 1, so the raw weighted sum plus bias is used.
    if (divisor == 0)
        divisor = 1;
    const int w = source.width(), h = source.height(), half = kernelSize / 2;
    Picture target = source;
    parallelFor(h, threadsFor(source), [&](int begin, int end) {
        // Each thread has its own table of the byte offsets of the kernel's columns, clamped at
        // the left and right edges.
        std::vector<int> columns(static_cast<size_t>(kernelSize));
        for (int y = begin; y < end; ++y) {
            uint8_t* dst = target.row(y);
            for (int x = 0; x < w; ++x) {
                qint64 sum[3] = {0, 0, 0};
                for (int k = 0; k < kernelSize; ++k)
                    columns[size_t(k)] = clampIndex(x + k - half, w) * 3;
                for (int ky = 0; ky < kernelSize; ++ky) {
                    const uint8_t* src = source.row(clampIndex(y + ky - half, h));
                    const int* kr = kernel.data() + size_t(ky) * size_t(kernelSize);
                    for (int kx = 0; kx < kernelSize; ++kx) {
                        const uint8_t* p = src + columns[size_t(kx)];
                        sum[0] += qint64(kr[kx]) * p[0];
                        sum[1] += qint64(kr[kx]) * p[1];
                        sum[2] += qint64(kr[kx]) * p[2];
                    }
                }
                for (int c = 0; c < 3; ++c)
                    dst[x * 3 + c] = clampByte(double(sum[c]) / divisor + bias);
            }
        }
    });
    return target;
}

Picture equalize(const Picture& source)
{
    if (source.isNull())
        return source;
    const auto h = histograms(source);
    Lut luts[3];
    for (int c = 0; c < 3; ++c) {
        qint64 total = 0, cdfMin = 0;
        for (int v = 0; v < 256; ++v) {
            total += h[size_t(c)][size_t(v)];
            // cdfMin becomes the count of the lowest level that occurs, since the running total
            // stays 0 until then.
            if (cdfMin == 0)
                cdfMin = total;
        }
        qint64 cdf = 0;
        for (int v = 0; v < 256; ++v) {
            cdf += h[size_t(c)][size_t(v)];
            // A single-level channel has nothing to spread: it stays as it is.
            luts[c][size_t(v)] =
                total > cdfMin ? clampByte(double(std::max<qint64>(0, cdf - cdfMin)) * 255.0 / double(total - cdfMin))
                               : uint8_t(v);
        }
    }
    return applyLuts(source, luts[0], luts[1], luts[2]);
}

Picture applyGamma(const Picture& source, double gamma)
{
    // A non-finite gamma falls back to 1 (no change); finite values are held to 0.1..5.
    if (!std::isfinite(gamma))
        gamma = 1.0;
    gamma = std::clamp(gamma, 0.1, 5.0);
    Lut lut;
    for (int v = 0; v < 256; ++v)
        lut[size_t(v)] = clampByte(255.0 * std::pow(v / 255.0, 1.0 / gamma));
    return applyLut(source, lut);
}

Picture sharpen(const Picture& source, int amount)
{
    amount = std::clamp(amount, 0, 100);
    if (source.isNull() || amount == 0)
        return source;
    // Unsharp mask: add back the difference from the 3 x 3 mean. At 100 the difference is doubled,
    // which is strong but stays clear of ringing on ordinary photographs.
    const double k = amount / 50.0;
    const int w = source.width(), h = source.height();
    Picture target = source;
    parallelFor(h, threadsFor(source), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uint8_t* rows[3] = {source.row(clampIndex(y - 1, h)), source.row(y),
                                      source.row(clampIndex(y + 1, h))};
            uint8_t* dst = target.row(y);
            for (int x = 0; x < w; ++x) {
                const int xs[3] = {clampIndex(x - 1, w) * 3, x * 3, clampIndex(x + 1, w) * 3};
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (const uint8_t* r : rows)
                        sum += r[xs[0] + c] + r[xs[1] + c] + r[xs[2] + c];
                    const double centre = rows[1][x * 3 + c];
                    dst[x * 3 + c] = clampByte(centre + k * (centre - sum / 9.0));
                }
            }
        }
    });
    return target;
}

Picture autoEnhance(const Picture& source)
{
    if (source.isNull())
        return source;
    const auto h = histograms(source);
    Lut luts[3];
    for (int c = 0; c < 3; ++c) {
        qint64 total = 0;
        for (qint64 n : h[size_t(c)])
            total += n;
        // One per cent of the counted pixels is clipped at each end; integer division makes clip 0
        // below 100 pixels.
        const qint64 clip = total / 100;
        int lo = 0, hi = 255;
        // lo becomes the first level at which the running count from the bottom exceeds clip; hi
        // is found the same way from the top.
        for (qint64 below = 0; lo < 255; ++lo) {
            below += h[size_t(c)][size_t(lo)];
            if (below > clip)
                break;
        }
        for (qint64 above = 0; hi > 0; --hi) {
            above += h[size_t(c)][size_t(hi)];
            if (above > clip)
                break;
        }
        for (int v = 0; v < 256; ++v)
            luts[c][size_t(v)] = hi > lo ? clampByte((v - lo) * 255.0 / (hi - lo)) : uint8_t(v);
    }
    return applyLuts(source, luts[0], luts[1], luts[2]);
}

namespace {

// One pass of a running minimum or maximum along x or along y; a square window is the two passes
// one after the other.
Picture extremeFilter(const Picture& source, int radius, bool maximum, bool alongX)
{
    const int w = source.width(), h = source.height();
    Picture target = source;
    parallelFor(h, threadsFor(source), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* dst = target.row(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The starting value loses to any real level: 0 for a maximum, 255 for a
                    // minimum.
                    int best = maximum ? 0 : 255;
                    for (int d = -radius; d <= radius; ++d) {
                        // Each pass reads only the source, so a value never spreads more than
                        // radius pixels within one pass.
                        const int v = alongX ? source.row(y)[clampIndex(x + d, w) * 3 + c]
                                             : source.row(clampIndex(y + d, h))[x * 3 + c];
                        best = maximum ? std::max(best, v) : std::min(best, v);
                    }
                    dst[x * 3 + c] = uint8_t(best);
                }
        }
    });
    return target;
}

Picture extreme(const Picture& source, int radius, bool maximum)
{
    // A square window's extreme is the extreme along x followed by the extreme along y, which
    // costs 2 * (2r + 1) reads per pixel instead of (2r + 1) squared.
    return extremeFilter(extremeFilter(source, radius, maximum, true), radius, maximum, false);
}

} // namespace

Picture morph(const Picture& source, Morphology operation, int radius)
{
    // Radius is held to 0..50; 0 returns the source unchanged.
    radius = std::clamp(radius, 0, 50);
    if (source.isNull() || radius == 0)
        return source;
    switch (operation) {
    case Morphology::Erode:
        return extreme(source, radius, false);
    case Morphology::Dilate:
        return extreme(source, radius, true);
    case Morphology::Open:
        // Opening is an erosion followed by a dilation of the same radius; closing is the reverse
        // order.
        return extreme(extreme(source, radius, false), radius, true);
    case Morphology::Close:
        return extreme(extreme(source, radius, true), radius, false);
    }
    // Reached only for a value outside the four listed operations; the source is returned
    // unchanged.
    return source;
}

} // namespace orvelle::imaging
