#pragma once

#include "core/result.h"
#include "imaging/codecs.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

// Thumbnails of large pictures made by averaging whole blocks of pixels as the rows arrive, so that a
// decoder can hand its rows over one at a time and no full-size raster is ever held.
namespace orvelle::imaging {

// Averages blocks of factor x factor pixels, row by row. Pixels past the last whole block (at most
// factor - 1 columns and rows) are left out. With alpha, colours are averaged weighted by their
// opacity, so that a transparent pixel's colour does not bleed into its neighbours.
class BlockReducer
{
public:
    // The block side for a picture of this size: whole blocks only down to twice the thumbnail's
    // side, the smooth shrink does the rest. Below 2 there is nothing to gain from blocks.
    static int factorFor(QSize size, int maxSide);

    BlockReducer(QSize size, int factor, bool alpha);

    // The next row of the picture: colour samples in blue-green-red order, step bytes apart, and
    // its opacity (alphaStep bytes apart) when the reducer was made with alpha.
    void addRow(const uint8_t* bgr, int step, const uint8_t* alpha = nullptr, int alphaStep = 1);
    // The reduced picture once every row went in (RGB32, or premultiplied ARGB with alpha); null when
    // it could not be allocated.
    QImage image() const { return m_out; }

private:
    void flush();

    int m_factor;
    bool m_alpha;
    int m_width;  // of the reduced picture
    int m_height; // of the reduced picture
    int m_row = 0;      // rows of the picture taken so far
    int m_outRow = 0;   // rows of the reduced picture finished
    std::vector<uint64_t> m_sums; // per reduced column: blue, green, red, alpha
    QImage m_out;
};

// The thumbnail of a decoded picture whose longest side is at most maxSide: by blocks, then a smooth
// shrink to the exact size. A picture already small enough keeps its size.
QImage reducePicture(const Picture& picture, int maxSide);

// The smooth shrink of a block-reduced picture to the thumbnail's exact size, from the picture's
// own size (the blocks may have cut a few pixels off an edge).
QImage finishThumbnail(const QImage& reduced, QSize original, int maxSide);

// A PNG file reduced while libpng decodes it, one row at a time, read from the file in blocks: neither
// the file nor the raster is held. Interlaced files (whose rows are final only at the end) and
// pictures too small for blocks are not taken: NotTaken, and the caller decodes the whole picture.
struct PngReduction
{
    enum Outcome { Made, NotTaken, Failed };
    Outcome outcome = NotTaken;
    QImage image;    // the thumbnail, when made
    QSize original;  // the picture's size, when known
    QString error;   // why it failed (without the file's name)
};
PngReduction reducePngFile(const QString& path, int maxSide, const DecodeLimits& limits = {});

} // namespace orvelle::imaging
