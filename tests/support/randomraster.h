#pragma once

#include "core/carrier.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cstdint>
#include <vector>

// Seeded random data for the carrier and payload tests: the same seed gives the same bytes, so a
// failure can be replayed.
namespace orvelle::test {

// A 3-byte-a-pixel raster of random bytes, tightly packed, with its view.
struct RandomRaster
{
    std::vector<uint8_t> bytes;
    RasterView view;
    RandomRaster(int w, int h, quint32 seed = 7) : bytes(size_t(w) * size_t(h) * 3)
    {
        QRandomGenerator rng(seed);
        for (auto& b : bytes)
            b = uint8_t(rng.generate());
        view = RasterView{bytes.data(), w, h, std::ptrdiff_t(w) * 3, 3};
    }
};

inline QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (auto& c : b)
        c = char(rng.generate());
    return b;
}

} // namespace orvelle::test
