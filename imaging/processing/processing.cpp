#include "imaging/processing/processing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <numbers>
#include <system_error>
#include <thread>

// Resampling and the thread splitting that every whole-picture operation shares.
namespace orvelle::imaging {

void parallelFor(int count, int threads, const std::function<void(int begin, int end)>& work)
{
    if (count <= 0)
        return;
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, count);
    if (threads == 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    int started = 0; // ranges [0, started) are handed out
    for (int t = 0; t < threads - 1; ++t) {
        const int begin = int(qint64(count) * t / threads);
        const int end = int(qint64(count) * (t + 1) / threads);
        try {
            pool.emplace_back(work, begin, end);
            started = end;
        } catch (const std::system_error&) {
            break; // out of threads: the calling thread does the rest
        }
    }
    work(started, count);
    for (std::thread& thread : pool)
        thread.join();
}

namespace {

double lanczos3(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

double triangle(double x)
{
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// For each destination pixel along one axis: the first source pixel it reads and a fixed-length
// row of normalised weights. Weights that fall outside the source are folded onto the edge pixel
// (clamping), which keeps a constant picture constant right up to its borders.
struct Contributions
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // taps per destination pixel
    int taps = 0;
};

Contributions computeContributions(int sourceSize, int targetSize, double (*kernel)(double), double radius)
{
    Contributions c;
    const double scale = double(sourceSize) / double(targetSize);
    // Downscaling widens the kernel so that every source pixel counts (no aliasing); upscaling
    // interpolates with the kernel at its own width.
    const double filterScale = std::max(1.0, scale);
    const double support = radius * filterScale;
    c.taps = std::min(sourceSize, 2 * int(std::ceil(support)) + 1);
    c.first.resize(size_t(targetSize));
    c.count.resize(size_t(targetSize));
    c.weights.assign(size_t(targetSize) * size_t(c.taps), 0.0f);
    std::vector<double> folded(size_t(c.taps));
    for (int i = 0; i < targetSize; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = int(std::floor(centre - support));
        const int hi = int(std::ceil(centre + support)); // exclusive
        const int first = std::clamp(lo, 0, sourceSize - 1);
        const int last = std::clamp(hi - 1, 0, sourceSize - 1);
        int n = std::min(last - first + 1, c.taps);
        std::fill(folded.begin(), folded.end(), 0.0);
        double sum = 0.0;
        for (int j = lo; j < hi; ++j) {
            const double w = kernel((j + 0.5 - centre) / filterScale);
            if (w == 0.0)
                continue;
            const int k = std::clamp(j, first, first + n - 1) - first;
            folded[size_t(k)] += w;
            sum += w;
        }
        if (std::abs(sum) < 1e-12) { // cannot happen with these kernels; nearest pixel as a safe fallback
            folded.assign(folded.size(), 0.0);
            folded[size_t(std::clamp(int(centre), first, first + n - 1) - first)] = 1.0;
            sum = 1.0;
        }
        c.first[size_t(i)] = first;
        c.count[size_t(i)] = n;
        float* w = c.weights.data() + size_t(i) * size_t(c.taps);
        for (int k = 0; k < n; ++k)
            w[k] = float(folded[size_t(k)] / sum);
    }
    return c;
}

inline uint8_t toByte(float v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

Picture resampleNearest(const Picture& source, Picture& target, int threads)
{
    const int sw = source.width(), sh = source.height();
    const int tw = target.width(), th = target.height();
    std::vector<int> columns(static_cast<size_t>(tw));
    for (int x = 0; x < tw; ++x)
        columns[size_t(x)] = std::min(sw - 1, int((qint64(x) * 2 + 1) * sw / (qint64(tw) * 2)));
    const uint8_t* sa = source.alpha();
    uint8_t* ta = target.alpha();
    parallelFor(th, threads, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const int sy = std::min(sh - 1, int((qint64(y) * 2 + 1) * sh / (qint64(th) * 2)));
            const uint8_t* src = source.row(sy);
            uint8_t* dst = target.row(y);
            for (int x = 0; x < tw; ++x) {
                const uint8_t* p = src + columns[size_t(x)] * 3;
                dst[x * 3] = p[0];
                dst[x * 3 + 1] = p[1];
                dst[x * 3 + 2] = p[2];
            }
            if (sa) {
                const uint8_t* srcA = sa + size_t(sy) * size_t(sw);
                uint8_t* dstA = ta + size_t(y) * size_t(tw);
                for (int x = 0; x < tw; ++x)
                    dstA[x] = srcA[columns[size_t(x)]];
            }
        }
    });
    return std::move(target);
}

// Separable filtering, vertical pass first: each destination row is the weighted sum of a few
// source rows (contiguous, vectorisable reads), then filtered along x. Every destination row is
// independent, so rows split across threads without any shared intermediate picture, and the
// scratch memory is one float row per thread.
Picture resampleSeparable(const Picture& source, Picture& target, double (*kernel)(double), double radius, int threads)
{
    const int sw = source.width(), sh = source.height();
    const int tw = target.width(), th = target.height();
    const Contributions across = computeContributions(sw, tw, kernel, radius);
    const Contributions down = computeContributions(sh, th, kernel, radius);
    const uint8_t* sa = source.alpha();
    uint8_t* ta = target.alpha();
    const int channels = sa ? 4 : 3;

    std::atomic<bool> outOfMemory = false;
    parallelFor(th, threads, [&](int begin, int end) {
        // An exception must not leave a worker thread (that would end the program).
        std::vector<float> column;
        try {
            column.resize(size_t(sw) * size_t(channels));
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return;
        }
        float* acc = column.data();
        for (int y = begin; y < end; ++y) {
            std::fill(column.begin(), column.end(), 0.0f);
            const int first = down.first[size_t(y)];
            const float* wy = down.weights.data() + size_t(y) * size_t(down.taps);
            for (int k = 0; k < down.count[size_t(y)]; ++k) {
                const float w = wy[k];
                const uint8_t* src = source.row(first + k);
                if (!sa) {
                    const size_t n = size_t(sw) * 3;
                    for (size_t i = 0; i < n; ++i)
                        acc[i] += w * float(src[i]);
                } else {
                    // Premultiplied: colour weighted by its own opacity, so a transparent pixel's
                    // (meaningless) colour contributes nothing.
                    const uint8_t* a = sa + size_t(first + k) * size_t(sw);
                    for (int x = 0; x < sw; ++x) {
                        const float wa = w * float(a[x]);
                        acc[x * 4] += wa * float(src[x * 3]);
                        acc[x * 4 + 1] += wa * float(src[x * 3 + 1]);
                        acc[x * 4 + 2] += wa * float(src[x * 3 + 2]);
                        acc[x * 4 + 3] += wa;
                    }
                }
            }
            uint8_t* dst = target.row(y);
            uint8_t* dstA = ta ? ta + size_t(y) * size_t(tw) : nullptr;
            for (int x = 0; x < tw; ++x) {
                const float* wx = across.weights.data() + size_t(x) * size_t(across.taps);
                const float* p = acc + size_t(across.first[size_t(x)]) * size_t(channels);
                float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                const int n = across.count[size_t(x)];
                if (channels == 3) {
                    for (int k = 0; k < n; ++k, p += 3) {
                        s0 += wx[k] * p[0];
                        s1 += wx[k] * p[1];
                        s2 += wx[k] * p[2];
                    }
                    dst[x * 3] = toByte(s0);
                    dst[x * 3 + 1] = toByte(s1);
                    dst[x * 3 + 2] = toByte(s2);
                } else {
                    for (int k = 0; k < n; ++k, p += 4) {
                        s0 += wx[k] * p[0];
                        s1 += wx[k] * p[1];
                        s2 += wx[k] * p[2];
                        s3 += wx[k] * p[3];
                    }
                    // s3 is the opacity in 0..255 units; the colour sums carry one factor of it.
                    if (s3 <= 0.5f) {
                        dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = 0;
                        dstA[x] = 0;
                    } else {
                        const float inv = 1.0f / s3;
                        dst[x * 3] = toByte(s0 * inv);
                        dst[x * 3 + 1] = toByte(s1 * inv);
                        dst[x * 3 + 2] = toByte(s2 * inv);
                        dstA[x] = toByte(s3);
                    }
                }
            }
        }
    });
    if (outOfMemory)
        return {};
    return std::move(target);
}

} // namespace

Picture resample(const Picture& source, QSize size, ResampleFilter filter, int threads)
{
    if (source.isNull() || size.width() <= 0 || size.height() <= 0 || size.width() > kMaxResampleSide ||
        size.height() > kMaxResampleSide || qint64(size.width()) * size.height() > kMaxResamplePixels)
        return {};
    Result<Picture> made = Picture::createUninitialised(size.width(), size.height(), source.hasAlpha());
    if (!made)
        return {};
    Picture& target = made.value();
    target.setSourceType(source.sourceType());
    try {
        switch (filter) {
        case ResampleFilter::None:
            return resampleNearest(source, target, threads);
        case ResampleFilter::Fast:
            return resampleSeparable(source, target, triangle, 1.0, threads);
        case ResampleFilter::Lanczos3:
            return resampleSeparable(source, target, lanczos3, 3.0, threads);
        }
    } catch (const std::bad_alloc&) {
        // Weight tables or scratch rows did not fit: same answer as a target that cannot be allocated.
    }
    return {};
}

} // namespace orvelle::imaging
