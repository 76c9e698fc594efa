/*
 * Geometry and pixel-value operations on Picture, whose raster is 3-byte BGR with an optional
 * alpha plane of one unpadded byte per pixel. Each operation moves alpha together with the pixels.
 * Operations that change the size build a target with blankLike and write every pixel. The others
 * start target from source and rewrite its rows, splitting rows over parallelFor with the count
 * from threadsFor. reduceTo256Colours quantises by median cut with Box, measure, cellOf and
 * channelOfCell.
 */
#include "imaging/processing/processing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

// Geometry (crop, rotation, flips) and the alpha and colour-depth operations the encoders ask for.
namespace orvelle::imaging {

namespace {

// Pictures below this many pixels are done on the calling thread: starting threads would cost more.
constexpr qint64 kParallelPixels = 256 * 1024;

int threadsFor(const Picture& picture)
{
    return qint64(picture.width()) * picture.height() >= kParallelPixels ? 0 : 1;
}

// A same-size or new-size picture with an alpha plane when the source has one. Null when the raster
// cannot be allocated, which callers pass on as a null result.
Picture blankLike(const Picture& source, int width, int height)
{
    // The raster is uninitialised, so every caller must write each pixel and alpha byte.
    Result<Picture> made = Picture::createUninitialised(width, height, source.hasAlpha());
    if (!made)
        return {};
    made->setSourceType(source.sourceType());
    return std::move(made.value());
}

} // namespace

Picture crop(const Picture& source, const QRect& rect)
{
    // The rectangle is normalised and clipped first. For example, (-5, -5, 10 x 10) on 100 x 100
    // crops the 5 x 5 corner at the origin, while a rectangle wholly outside gives null.
    const QRect area = rect.normalized().intersected(QRect(0, 0, source.width(), source.height()));
    if (source.isNull() || area.isEmpty())
        return {};
    Picture target = blankLike(source, area.width(), area.height());
    if (target.isNull())
        return {};
    for (int y = 0; y < area.height(); ++y) {
        // Alpha rows are copied apart from the colour rows because the plane is indexed by width,
        // not by stride.
        std::memcpy(target.row(y), source.row(area.y() + y) + std::ptrdiff_t(area.x()) * 3, size_t(area.width()) * 3);
        if (source.hasAlpha())
            std::memcpy(target.alpha() + size_t(y) * size_t(area.width()),
                        source.alpha() + size_t(area.y() + y) * size_t(source.width()) + size_t(area.x()),
                        size_t(area.width()));
    }
    return target;
}

Picture cropTransparentEdges(const Picture& source)
{
    if (source.isNull() || !source.hasAlpha())
        return source;
    const int w = source.width(), h = source.height();
    const uint8_t* a = source.alpha();
    auto rowClear = [&](int y) {
        const uint8_t* r = a + size_t(y) * size_t(w);
        return std::all_of(r, r + w, [](uint8_t v) { return v == 0; });
    };
    int top = 0;
    while (top < h && rowClear(top))
        ++top;
    if (top == h) // nothing visible at all: keep one (transparent) pixel rather than an empty picture
        return crop(source, QRect(0, 0, 1, 1));
    int bottom = h - 1;
    // No lower bound is needed: row top holds a visible pixel, so this loop stops there at the
    // latest.
    while (rowClear(bottom))
        --bottom;
    int left = w, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* r = a + size_t(y) * size_t(w);
        // Each row scans only the columns outside the current left and right, so the box only
        // widens. Clear rows in between change nothing, and row top sets both.
        for (int x = 0; x < left; ++x)
            if (r[x]) {
                left = x;
                break;
            }
        for (int x = w - 1; x > right; --x)
            if (r[x]) {
                right = x;
                break;
            }
    }
    if (top == 0 && bottom == h - 1 && left == 0 && right == w - 1)
        return source;
    // A QRect made from two points is inclusive, giving right - left + 1 columns.
    return crop(source, QRect(QPoint(left, top), QPoint(right, bottom)));
}

Picture flattenAlpha(const Picture& source, QColor background)
{
    if (source.isNull() || !source.hasAlpha())
        return source;
    // Alpha is read from source because target's plane has just been dropped.
    Picture target = source;
    target.dropAlpha();
    const int bg[3] = {background.blue(), background.green(), background.red()};
    const uint8_t* alpha = source.alpha();
    const int w = source.width();
    parallelFor(source.height(), threadsFor(source), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* p = target.row(y);
            const uint8_t* a = alpha + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // This is an over-blend with rounding. Channel 200 at alpha 128 over black
                    // gives (25600 + 127) / 255 = 100; alpha 255 keeps the pixel and alpha 0 gives
                    // the background.
                    const int v = p[x * 3 + c] * a[x] + bg[c] * (255 - a[x]);
                    p[x * 3 + c] = uint8_t((v + 127) / 255);
                }
        }
    });
    return target;
}

Picture reduceToBlackAndWhite(const Picture& source)
{
    Picture target = source;
    const int w = source.width();
    parallelFor(source.height(), threadsFor(source), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* p = target.row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                // Rec. 601 luminance in thousandths; mid grey (128) and above is white.
                const int luma = 114 * p[0] + 587 * p[1] + 299 * p[2];
                const uint8_t v = luma >= 128 * 1000 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            }
        }
    });
    return target;
}

namespace {

// Median cut on a 5-bit-per-channel histogram: 32768 cells are few enough to sort and split quickly
// at any picture size, and precise enough for a 256-colour palette.
constexpr int kBits = 5;
constexpr int kCells = 1 << (3 * kBits);

inline int cellOf(const uint8_t* bgr)
{
    // Red takes bits 10 to 14, green 5 to 9, and blue 0 to 4. For example, BGR (255, 0, 8) gives
    // red 1 and blue 31, so cell 1024 | 31 = 1055.
    return ((bgr[2] >> (8 - kBits)) << (2 * kBits)) | ((bgr[1] >> (8 - kBits)) << kBits) | (bgr[0] >> (8 - kBits));
}

// A box holds occupied histogram cells. measure sets its pixel count and the channel its next
// split sorts by.
struct Box
{
    std::vector<int> cells;
    qint64 population = 0;
    int longest = 0; // channel (0 red, 1 green, 2 blue) with the widest range
    int range = 0;
};

inline int channelOfCell(int cell, int channel)
{
    return (cell >> ((2 - channel) * kBits)) & ((1 << kBits) - 1);
}

void measure(Box& box, const std::vector<qint64>& histogram)
{
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    box.population = 0;
    for (int cell : box.cells) {
        box.population += histogram[size_t(cell)];
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], channelOfCell(cell, c));
            hi[c] = std::max(hi[c], channelOfCell(cell, c));
        }
    }
    box.longest = 0;
    // range starts at -1, so a channel is chosen even when every range is 0. Ties keep the earlier
    // channel, red before green before blue.
    box.range = -1;
    for (int c = 0; c < 3; ++c)
        if (hi[c] - lo[c] > box.range) {
            box.range = hi[c] - lo[c];
            box.longest = c;
        }
}

} // namespace

Picture reduceTo256Colours(const Picture& source)
{
    if (source.isNull())
        return source;
    const qint64 pixels = qint64(source.width()) * source.height();
    const uint8_t* bgr = source.bgr();

    // A picture that already has 256 colours or fewer is left exactly as it is.
    {
        std::unordered_map<uint32_t, int> seen;
        seen.reserve(512);
        qint64 i = 0;
        // No three-byte colour equals 0xffffffff, so the first pixel is always hashed.
        uint32_t previous = 0xffffffff; // runs of one colour are common: skip the hash for them
        for (; i < pixels; ++i) {
            const uint8_t* p = bgr + i * 3;
            const uint32_t colour = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            if (colour == previous)
                continue;
            previous = colour;
            seen.emplace(colour, 0);
            // Breaking at a 257th colour leaves i below pixels even on the last pixel, so only a
            // full scan returns the source.
            if (seen.size() > 256)
                break;
        }
        if (i == pixels)
            return source;
    }

    std::vector<qint64> histogram(kCells, 0);
    std::vector<std::array<qint64, 3>> sums(kCells, {0, 0, 0});
    for (qint64 i = 0; i < pixels; ++i) {
        const uint8_t* p = bgr + i * 3;
        const int cell = cellOf(p);
        ++histogram[size_t(cell)];
        sums[size_t(cell)][0] += p[2];
        sums[size_t(cell)][1] += p[1];
        sums[size_t(cell)][2] += p[0];
    }
    std::vector<Box> boxes(1);
    // Only occupied cells enter, so every population is positive and there are never more boxes
    // than occupied cells.
    for (int cell = 0; cell < kCells; ++cell)
        if (histogram[size_t(cell)])
            boxes[0].cells.push_back(cell);
    measure(boxes[0], histogram);

    while (boxes.size() < 256) {
        // Split the box with the most pixels among those that can still be split.
        int pick = -1;
        for (size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].cells.size() > 1 && (pick < 0 || boxes[b].population > boxes[size_t(pick)].population))
                pick = int(b);
        // No box has two cells left, so fewer than 256 colours result.
        if (pick < 0)
            break;
        Box& box = boxes[size_t(pick)];
        const int channel = box.longest;
        std::sort(box.cells.begin(), box.cells.end(),
                  [&](int a, int b) { return channelOfCell(a, channel) < channelOfCell(b, channel); });
        // Cut at the pixel median, keeping at least one cell on each side.
        qint64 running = 0;
        size_t cut = 1;
        // The last cell is never added, so cut stays in [1, size - 1]. With counts 10, 1, 1, 30
        // (population 42), the doubled totals 20, 22 and 24 never reach 42, so cut is 3. With 30,
        // 1, 1, 10, cut is 1.
        for (size_t k = 0; k + 1 < box.cells.size(); ++k) {
            running += histogram[size_t(box.cells[k])];
            cut = k + 1;
            if (running * 2 >= box.population)
                break;
        }
        Box upper;
        upper.cells.assign(box.cells.begin() + std::ptrdiff_t(cut), box.cells.end());
        box.cells.resize(cut);
        measure(box, histogram);
        measure(upper, histogram);
        // Both boxes are measured before push_back, since growing boxes may move its elements.
        boxes.push_back(std::move(upper));
    }

    // Each cell maps to its box's mean colour (weighted by pixel count).
    std::vector<std::array<uint8_t, 3>> lookup(kCells);
    for (const Box& box : boxes) {
        qint64 r = 0, g = 0, b = 0;
        for (int cell : box.cells) {
            r += sums[size_t(cell)][0];
            g += sums[size_t(cell)][1];
            b += sums[size_t(cell)][2];
        }
        // The mean is rounded to nearest and stored in BGR order; the max only guards the
        // division.
        const qint64 n = std::max<qint64>(1, box.population);
        const std::array<uint8_t, 3> colour = {uint8_t((b + n / 2) / n), uint8_t((g + n / 2) / n),
                                               uint8_t((r + n / 2) / n)};
        for (int cell : box.cells)
            lookup[size_t(cell)] = colour;
    }
    Picture target = source;
    const int w = source.width();
    parallelFor(source.height(), threadsFor(source), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* p = target.row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                const auto& c = lookup[size_t(cellOf(p))];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            }
        }
    });
    return target;
}

Picture rotate(const Picture& source, Rotation rotation)
{
    if (source.isNull())
        return {};
    const int w = source.width(), h = source.height();
    if (rotation == Rotation::Rotate180)
        return flipVertical(flipHorizontal(source));
    // A quarter turn swaps the sides. Clockwise: source (x, y) lands at (h - 1 - y, x).
    Picture target = blankLike(source, h, w);
    if (target.isNull())
        return {};
    // Any rotation other than Rotate90 or Rotate180 takes the counter-clockwise mapping.
    const bool clockwise = rotation == Rotation::Rotate90;
    const uint8_t* sa = source.alpha();
    uint8_t* ta = target.alpha();
    // Work is split over the w target rows. Clockwise on a 4 x 2 source, target (1, 3) reads
    // source (3, 0).
    parallelFor(w, threadsFor(source), [&](int begin, int end) {
        for (int ty = begin; ty < end; ++ty) {
            uint8_t* dst = target.row(ty);
            for (int tx = 0; tx < h; ++tx) {
                const int sx = clockwise ? ty : w - 1 - ty;
                const int sy = clockwise ? h - 1 - tx : tx;
                const uint8_t* p = source.row(sy) + std::ptrdiff_t(sx) * 3;
                dst[tx * 3] = p[0];
                dst[tx * 3 + 1] = p[1];
                dst[tx * 3 + 2] = p[2];
                if (sa)
                    ta[size_t(ty) * size_t(h) + size_t(tx)] = sa[size_t(sy) * size_t(w) + size_t(sx)];
            }
        }
    });
    return target;
}

Picture flipHorizontal(const Picture& source)
{
    Picture target = source;
    const int w = source.width();
    for (int y = 0; y < source.height(); ++y) {
        uint8_t* p = target.row(y);
        // Pixels are swapped as 3-byte units so BGR order holds, and the alpha row is reversed to
        // match.
        for (int l = 0, r = w - 1; l < r; ++l, --r)
            for (int c = 0; c < 3; ++c)
                std::swap(p[l * 3 + c], p[r * 3 + c]);
        if (target.hasAlpha())
            std::reverse(target.alpha() + size_t(y) * size_t(w), target.alpha() + size_t(y + 1) * size_t(w));
    }
    return target;
}

Picture flipVertical(const Picture& source)
{
    Picture target = source;
    const int w = source.width(), h = source.height();
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        // Whole rows swap by stride, padding included; a middle row of an odd height stays put.
        std::swap_ranges(target.row(top), target.row(top) + target.stride(), target.row(bottom));
        if (target.hasAlpha())
            std::swap_ranges(target.alpha() + size_t(top) * size_t(w), target.alpha() + size_t(top + 1) * size_t(w),
                             target.alpha() + size_t(bottom) * size_t(w));
    }
    return target;
}

} // namespace orvelle::imaging
