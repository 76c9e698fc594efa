#pragma once

#include "imaging/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace orvelle::bench {

// Smooth gradients plus a little sensor-like noise: compresses and decodes roughly like a
// photograph, where a flat fill would make deflate look far faster than it is on real carriers.
inline Picture photoLikePicture(int width = 6000, int height = 4000)
{
    Picture picture(width, height);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int((seed >> 24) & 7) - 3;
            const double fx = double(x) / width, fy = double(y) / height;
            const int b = int(128 + 100 * std::sin(6.0 * fx + 2.0 * fy));
            const int g = int(120 + 90 * std::cos(4.0 * fy - 3.0 * fx));
            const int r = int(110 + 80 * std::sin(5.0 * (fx + fy)));
            row[3 * x + 0] = uint8_t(std::clamp(b + noise, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(g + noise, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(r + noise, 0, 255));
        }
    }
    return picture;
}

// The median of a run's figures (the middle one, or the mean of the two middle ones).
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The one-minute load average, printed beside every figure: on a shared machine it says how far the
// figures can be trusted.
inline double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

} // namespace orvelle::bench
