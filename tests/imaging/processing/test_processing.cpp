/*
 * A Qt Test suite for the picture-processing functions: rotation and flips, cropping, alpha
 * flattening, colour reduction, tone and colour adjustments, convolution, morphology and
 * resampling. Helpers in the anonymous namespace build pictures (grey grids, solid fills, seeded
 * noise) and read the grey or alpha levels back as integer vectors, so each check compares whole
 * planes at once. Each slot ending in _data declares columns and rows, and QtTest runs the slot of
 * the same name once per row, with QFETCH pulling that row's values. Pixels are interleaved bytes
 * in blue, green, red order, with an optional separate alpha plane of width * height bytes.
 */
#include "imaging/processing/processing.h"

#include <QRandomGenerator>
#include <QtTest>

#include <set>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// A picture from a grid of grey levels given row by row ("a b c / d e f" style tests use letters
// mapped to distinct levels), with an optional alpha plane of the same shape.
Picture greyPicture(int width, int height, const std::vector<int>& levels, const std::vector<int>& alpha = {})
{
    // levels needs at least width * height entries, read row by row; alpha, when given, needs the
    // same count.
    Picture p(width, height);
    // Writing the same value to all three channels lets greyLevels, which reads only the first
    // byte, return the levels unchanged.
    for (int i = 0; i < width * height; ++i)
        p.bgr()[i * 3] = p.bgr()[i * 3 + 1] = p.bgr()[i * 3 + 2] = uint8_t(levels[size_t(i)]);
    // An empty alpha list leaves the picture without an alpha plane, which is how tests reach the
    // opaque code paths.
    if (!alpha.empty())
        p.setAlphaPlane(std::vector<uint8_t>(alpha.begin(), alpha.end()));
    return p;
}

// Channels are taken in storage order, blue first, so callers holding a QColor pass blue(),
// green(), red().
Picture filled(int width, int height, int b, int g, int r)
{
    Picture p(width, height);
    // The pixel count is formed in qint64 so that width * height cannot overflow int.
    for (qint64 i = 0; i < qint64(width) * height; ++i) {
        p.bgr()[i * 3] = uint8_t(b);
        p.bgr()[i * 3 + 1] = uint8_t(g);
        p.bgr()[i * 3 + 2] = uint8_t(r);
    }
    return p;
}

Picture noise(int width, int height, bool withAlpha, quint32 seed)
{
    // A fixed seed makes the noise repeatable, so a test sees the same input on every run and for
    // every thread count it compares.
    QRandomGenerator random(seed);
    Picture p(width, height);
    for (qint64 i = 0; i < qint64(width) * height * 3; ++i)
        p.bgr()[i] = uint8_t(random.bounded(256));
    if (withAlpha) {
        std::vector<uint8_t> a(size_t(width) * size_t(height));
        for (auto& v : a)
            v = uint8_t(random.bounded(256));
        p.setAlphaPlane(std::move(a));
    }
    return p;
}

// Reads only the first byte of each pixel, so the result stands for the whole pixel only when all
// three channels are equal.
std::vector<int> greyLevels(const Picture& p)
{
    std::vector<int> out;
    for (qint64 i = 0; i < qint64(p.width()) * p.height(); ++i)
        out.push_back(p.bgr()[i * 3]);
    return out;
}

// Returns an empty vector when there is no alpha plane, so comparing against an empty vector
// checks that no plane is present.
std::vector<int> alphaLevels(const Picture& p)
{
    return p.hasAlpha() ? std::vector<int>(p.alpha(), p.alpha() + size_t(p.width()) * size_t(p.height()))
                        : std::vector<int>{};
}

// Goes through row(y), so the address follows Picture's own row layout and does not assume a row
// is width * 3 bytes.
const uint8_t* pixel(const Picture& p, int x, int y)
{
    return p.row(y) + x * 3;
}

} // namespace

// Each test slot is a private slot; QtTest calls them in declaration order, and each _data slot
// feeds the slot of the same name.
class TestProcessing : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void crop_data();
    void crop();
    void cropTransparentEdges_data();
    void cropTransparentEdges();
    void flattenAlpha();
    void blackAndWhite_data();
    void blackAndWhite();
    void reduce256KeepsFewColoursExact();
    void reduce256BoundsManyColours();
    void gamma_data();
    void gamma();
    void equalize();
    void contrastAndBrightness();
    void hsvAndHsl();
    void rgbBalance();
    void convolution();
    void sharpenAndAutoEnhance();
    void morphology();
    void resampleConstantStaysConstant_data();
    void resampleConstantStaysConstant();
    void resampleSameSizeIsIdentity();
    void resampleNearestBlocks();
    void resampleLineKeepsEnergy_data();
    void resampleLineKeepsEnergy();
    void resampleTransparentPixelsDoNotBleed();
    void resampleThreadsAgree_data();
    void resampleThreadsAgree();
    void resampleRejectsBadSizes_data();
    void resampleRejectsBadSizes();
};

// Source 3 x 2, pixels a..f as levels 10..60, alpha 1..6:
//   a b c
//   d e f
void TestProcessing::geometry_data()
{
    // operation picks the call in geometry(): 0 to 2 are the three rotations, 3 is the horizontal
    // flip and any other value is the vertical flip.
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("width");
    QTest::addColumn<std::vector<int>>("expected"); // letters as levels; alpha is level / 10

    // A quarter turn clockwise makes the grid two wide: d a / e b / f c, so the levels are 40, 10,
    // 50, 20, 60, 30.
    QTest::newRow("rotate 90") << 0 << 2 << std::vector<int>{40, 10, 50, 20, 60, 30};
    QTest::newRow("rotate 180") << 1 << 3 << std::vector<int>{60, 50, 40, 30, 20, 10};
    // Three quarter turns give c f / b e / a d, which is the reverse of the quarter-turn order.
    QTest::newRow("rotate 270") << 2 << 2 << std::vector<int>{30, 60, 20, 50, 10, 40};
    QTest::newRow("flip horizontal") << 3 << 3 << std::vector<int>{30, 20, 10, 60, 50, 40};
    QTest::newRow("flip vertical") << 4 << 3 << std::vector<int>{40, 50, 60, 10, 20, 30};
}

void TestProcessing::geometry()
{
    QFETCH(int, operation);
    QFETCH(int, width);
    QFETCH(std::vector<int>, expected);
    const Picture source = greyPicture(3, 2, {10, 20, 30, 40, 50, 60}, {1, 2, 3, 4, 5, 6});
    Picture out;
    switch (operation) {
    case 0:
        out = rotate(source, Rotation::Rotate90);
        break;
    case 1:
        out = rotate(source, Rotation::Rotate180);
        break;
    case 2:
        out = rotate(source, Rotation::Rotate270);
        break;
    case 3:
        out = flipHorizontal(source);
        break;
    default:
        out = flipVertical(source);
        break;
    }
    QCOMPARE(out.width(), width);
    // All five results keep six pixels, so the height follows from the width: width 2 gives height
    // 3 and width 3 gives height 2.
    QCOMPARE(out.height(), 6 / width);
    QCOMPARE(greyLevels(out), expected);
    std::vector<int> expectedAlpha;
    // The source alpha is its level divided by ten, so the same rearrangement applied to the alpha
    // plane gives expected / 10.
    for (int v : expected)
        expectedAlpha.push_back(v / 10);
    QCOMPARE(alphaLevels(out), expectedAlpha);
}

void TestProcessing::crop_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("width"); // 0: null result
    QTest::addColumn<std::vector<int>>("expected");

    // Source 4 x 3, levels 0..11 row by row.
    QTest::newRow("inside") << QRect(1, 1, 2, 2) << 2 << std::vector<int>{5, 6, 9, 10};
    // The rectangle spans x 2..11 and y -5..1; clipped to the 4 x 3 picture it keeps x 2..3 and y
    // 0..1, which are levels 2, 3, 6 and 7.
    QTest::newRow("clipped at the corner") << QRect(2, -5, 10, 7) << 2 << std::vector<int>{2, 3, 6, 7};
    QTest::newRow("whole picture") << QRect(0, 0, 4, 3) << 4 << std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // x starts at 4, one column past the last one, so nothing overlaps and the result must be
    // null.
    QTest::newRow("outside") << QRect(4, 0, 3, 3) << 0 << std::vector<int>{};
    QTest::newRow("empty") << QRect(1, 1, 0, 2) << 0 << std::vector<int>{};
}

void TestProcessing::crop()
{
    QFETCH(QRect, rect);
    QFETCH(int, width);
    QFETCH(std::vector<int>, expected);
    std::vector<int> levels(12);
    for (int i = 0; i < 12; ++i)
        levels[size_t(i)] = i;
    // The 0..11 ramp also serves as the alpha plane, so the crop must move alpha exactly as it
    // moves colour.
    const Picture out = imaging::crop(greyPicture(4, 3, levels, levels), rect);
    if (width == 0) {
        QVERIFY(out.isNull());
        return;
    }
    QCOMPARE(out.width(), width);
    QCOMPARE(greyLevels(out), expected);
    QCOMPARE(alphaLevels(out), expected);
}

void TestProcessing::cropTransparentEdges_data()
{
    QTest::addColumn<std::vector<int>>("alpha"); // 4 x 3
    QTest::addColumn<QRect>("kept");

    // Only indices 5 and 6 are non-zero, which are (1, 1) and (2, 1) in a four-wide grid, so the
    // kept box is 2 x 1 at (1, 1).
    QTest::newRow("border") << std::vector<int>{0, 0, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0} << QRect(1, 1, 2, 1);
    // Index 1 is (1, 0) and index 11 is (3, 2); their bounding box covers x 1..3 and y 0..2, even
    // though the pixels between them are transparent.
    QTest::newRow("diagonal extent") << std::vector<int>{0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5} << QRect(1, 0, 3, 3);
    QTest::newRow("one opaque pixel") << std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1} << QRect(3, 2, 1, 1);
    // Opaque pixels sit in two opposite corners, so the bounding box is the whole picture.
    QTest::newRow("nothing transparent at the edge")
        << std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1} << QRect(0, 0, 4, 3);
    // With no visible pixel the expected result is the single top-left pixel rather than a null
    // picture.
    QTest::newRow("fully transparent") << std::vector<int>(12, 0) << QRect(0, 0, 1, 1);
}

void TestProcessing::cropTransparentEdges()
{
    QFETCH(std::vector<int>, alpha);
    QFETCH(QRect, kept);
    std::vector<int> levels(12);
    for (int i = 0; i < 12; ++i)
        levels[size_t(i)] = 10 + i;
    const Picture source = greyPicture(4, 3, levels, alpha);
    const Picture out = imaging::cropTransparentEdges(source);
    // Comparing with a crop of the source checks the colour and the alpha plane together, through
    // Picture's equality.
    QCOMPARE(out, imaging::crop(source, kept));

    // Without an alpha plane nothing is transparent.
    const Picture opaque = greyPicture(4, 3, levels);
    QCOMPARE(imaging::cropTransparentEdges(opaque), opaque);
}

void TestProcessing::flattenAlpha()
{
    // Black at alpha 0, 128 and 255 onto white, and a coloured pixel onto a coloured background.
    Picture source = greyPicture(4, 1, {0, 0, 0, 200}, {0, 128, 255, 255});
    // Black over white at alpha 0 shows only the background (255); at alpha 255 it stays 0; at 128
    // it lands near 127.5. The opaque fourth pixel keeps its level of 200.
    const Picture onWhite = imaging::flattenAlpha(source, Qt::white);
    QVERIFY(!onWhite.hasAlpha());
    QCOMPARE(int(pixel(onWhite, 0, 0)[0]), 255);
    QVERIFY(qAbs(pixel(onWhite, 1, 0)[0] - 127.5) <= 0.5); // half way, rounded either way
    QCOMPARE(int(pixel(onWhite, 2, 0)[0]), 0);
    QCOMPARE(int(pixel(onWhite, 3, 0)[1]), 200);

    const Picture onRed = imaging::flattenAlpha(greyPicture(1, 1, {0}, {0}), QColor(255, 10, 20));
    // QColor takes red, green, blue, so the background (255, 10, 20) is stored as 20, 10, 255 in
    // blue-first order.
    QCOMPARE(int(pixel(onRed, 0, 0)[0]), 20); // blue
    QCOMPARE(int(pixel(onRed, 0, 0)[1]), 10);
    QCOMPARE(int(pixel(onRed, 0, 0)[2]), 255);

    const Picture opaque = greyPicture(2, 1, {3, 4});
    // Without an alpha plane the picture must come back equal, and equality includes having no
    // plane.
    QCOMPARE(imaging::flattenAlpha(opaque, Qt::white), opaque);
}

void TestProcessing::blackAndWhite_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("expected");

    // The cut lies between 127 and 128 on a grey pixel.
    QTest::newRow("mid grey is white") << QColor(128, 128, 128) << 255;
    QTest::newRow("just below mid grey") << QColor(127, 127, 127) << 0;
    // Pure green is light while pure red and pure blue are dark, so the test expects weighted
    // channels; a plain mean would put every pure primary at 85, below the cut.
    QTest::newRow("red is dark") << QColor(255, 0, 0) << 0;
    QTest::newRow("green is light") << QColor(0, 255, 0) << 255;
    QTest::newRow("blue is dark") << QColor(0, 0, 255) << 0;
    QTest::newRow("yellow is light") << QColor(255, 255, 0) << 255;
}

void TestProcessing::blackAndWhite()
{
    QFETCH(QColor, colour);
    QFETCH(int, expected);
    Picture source = filled(2, 1, colour.blue(), colour.green(), colour.red());
    // The alpha values must pass through the reduction untouched.
    source.setAlphaPlane({7, 9});
    const Picture out = reduceToBlackAndWhite(source);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(int(out.bgr()[i]), expected);
    QCOMPARE(alphaLevels(out), (std::vector<int>{7, 9}));
}

void TestProcessing::reduce256KeepsFewColoursExact()
{
    Picture source(8, 8);
    // (x + y * 3) % 4 spreads four colours over the grid; with far fewer than 256 colours, the
    // reduction must reproduce every pixel exactly.
    const QColor colours[4] = {QColor(1, 2, 3), QColor(250, 7, 9), QColor(3, 251, 100), QColor(77, 78, 79)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const QColor& c = colours[(x + y * 3) % 4];
            uint8_t* p = source.row(y) + x * 3;
            p[0] = uint8_t(c.blue()), p[1] = uint8_t(c.green()), p[2] = uint8_t(c.red());
        }
    QCOMPARE(reduceTo256Colours(source), source);
}

void TestProcessing::reduce256BoundsManyColours()
{
    // A smooth 64 x 64 colour field of 4096 colours, with alpha to check the plane survives.
    Picture source(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = source.row(y) + x * 3;
            // Blue follows x and green follows y, each stepping by 4 from 0 to 252, so every one
            // of the 4096 pixels has its own colour.
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t((x + y) * 2);
        }
    // One alpha value is changed to 17 so the check below proves the plane is copied value for
    // value, not rebuilt as opaque.
    source.addOpaqueAlpha();
    source.alpha()[5] = 17;
    const Picture out = reduceTo256Colours(source);
    QCOMPARE(out.width(), 64);
    QCOMPARE(alphaLevels(out), alphaLevels(source));
    std::set<uint32_t> colours;
    int worst = 0;
    for (int i = 0; i < 64 * 64; ++i) {
        const uint8_t* a = source.bgr() + i * 3;
        const uint8_t* b = out.bgr() + i * 3;
        // Packs the three channels into one integer so the set counts distinct output colours.
        colours.insert(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16);
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, qAbs(a[c] - b[c]));
    }
    QVERIFY2(colours.size() <= 256, qPrintable(QString::number(colours.size())));
    QVERIFY(colours.size() >= 128); // the palette is actually used, not collapsed
    // 24 is the largest error allowed on any channel of any pixel.
    QVERIFY2(worst <= 24, qPrintable(QString::number(worst)));
}

void TestProcessing::gamma_data()
{
    QTest::addColumn<double>("gamma");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("expected");

    // The expected values fit out = 255 * (in / 255)^(1 / gamma): (64 / 255)^0.5 * 255 is about
    // 127.7, which rounds to 128.
    QTest::newRow("2.0 brightens a quarter to a half") << 2.0 << 64 << 128;
    // With gamma 0.5 the exponent is 2: (128 / 255)^2 * 255 is about 64.3, which rounds to 64.
    QTest::newRow("0.5 darkens a half to a quarter") << 0.5 << 128 << 64;
    QTest::newRow("1.0 is identity") << 1.0 << 77 << 77;
    QTest::newRow("black stays") << 3.0 << 0 << 0;
    QTest::newRow("white stays") << 0.2 << 255 << 255;
    // A gamma of 0.1 gives the exponent 10, and (128 / 255)^10 * 255 is about 0.26, which rounds
    // to 0.
    QTest::newRow("0 is clamped to 0.1") << 0.0 << 128 << 0;
    QTest::newRow("not a number is identity") << std::nan("") << 100 << 100;
}

void TestProcessing::gamma()
{
    QFETCH(double, gamma);
    QFETCH(int, in);
    QFETCH(int, expected);
    // A one-pixel grey picture is enough, because the same curve applies to each channel alone.
    const Picture out = applyGamma(greyPicture(1, 1, {in}), gamma);
    QCOMPARE(int(out.bgr()[0]), expected);
}

// The last case checks only the first pixel; if the transparent level 3 were counted, 90 would no
// longer be the only level and would be moved.
void TestProcessing::equalize()
{
    // Two levels in equal shares spread to the full range.
    QCOMPARE(greyLevels(imaging::equalize(greyPicture(2, 2, {50, 200, 200, 50}))), (std::vector<int>{0, 255, 255, 0}));
    // Three levels: the middle one lands where its cumulative share says.
    QCOMPARE(greyLevels(imaging::equalize(greyPicture(3, 1, {10, 20, 30}))), (std::vector<int>{0, 128, 255}));
    // A single level has nothing to spread.
    QCOMPARE(greyLevels(imaging::equalize(greyPicture(2, 1, {90, 90}))), (std::vector<int>{90, 90}));
    // A fully transparent pixel does not count: the visible ones are a single level.
    QCOMPARE(greyLevels(imaging::equalize(greyPicture(3, 1, {90, 90, 3}, {255, 255, 0})))[0], 90);
}

void TestProcessing::contrastAndBrightness()
{
    // The levels 100 and 156 sit at equal distances on either side of mid grey, so the symmetric
    // spread of contrast can be seen at both.
    const Picture ramp = greyPicture(4, 1, {0, 100, 156, 255});
    QCOMPARE(adjustContrast(ramp, 0, 0), ramp);
    // The second argument is contrast and the third is brightness; contrast -100 flattens every
    // level to 128.
    QCOMPARE(greyLevels(adjustContrast(ramp, -100, 0)), (std::vector<int>{128, 128, 128, 128}));
    QCOMPARE(greyLevels(adjustContrast(ramp, 0, 100)), (std::vector<int>{255, 255, 255, 255}));
    // Brightness -20 subtracts 51, which is 20 % of 255: 100 becomes 49, 156 becomes 105, 255
    // becomes 204, and 0 clamps at 0.
    QCOMPARE(greyLevels(adjustContrast(ramp, 0, -20)), (std::vector<int>{0, 49, 105, 204}));
    const std::vector<int> more = greyLevels(adjustContrast(ramp, 50, 0));
    // Raising contrast pushes levels away from mid grey while the ends stay clamped at 0 and 255.
    QVERIFY(more[1] < 100 && more[2] > 156); // spread away from mid grey
    QCOMPARE(more[0], 0);
    QCOMPARE(more[3], 255);
}

void TestProcessing::hsvAndHsl()
{
    // Pure red is stored as blue 0, green 0, red 255.
    const Picture red = filled(1, 1, 0, 0, 255);
    auto bgr = [](const Picture& p) { return std::vector<int>{p.bgr()[0], p.bgr()[1], p.bgr()[2]}; };
    // A hue shift of +120 degrees turns red into green, and -120 turns it into blue.
    QCOMPARE(bgr(adjustHsv(red, 120, 0, 0)), (std::vector<int>{0, 255, 0}));
    QCOMPARE(bgr(adjustHsl(red, -120, 0, 0)), (std::vector<int>{255, 0, 0}));
    // At full value, HSV without saturation gives white; HSL keeps lightness 0.5 and so gives 128
    // grey.
    QCOMPARE(bgr(adjustHsv(red, 0, -100, 0)), (std::vector<int>{255, 255, 255})); // no saturation: value only
    QCOMPARE(bgr(adjustHsl(red, 0, -100, 0)), (std::vector<int>{128, 128, 128})); // no saturation: lightness
    QCOMPARE(bgr(adjustHsv(red, 0, 0, -100)), (std::vector<int>{0, 0, 0}));
    QCOMPARE(bgr(adjustHsl(red, 0, 0, 100)), (std::vector<int>{255, 255, 255}));
    // Lightness -50 leaves red at half intensity, 128, with the other channels at 0.
    QCOMPARE(bgr(adjustHsl(red, 0, 0, -50)), (std::vector<int>{0, 0, 128}));

    // A round trip through either model leaves arbitrary colours alone; greys stay grey.
    const Picture colours = noise(16, 16, true, 7);
    // A one-degree shift and its inverse must return each channel to within 2 levels, which leaves
    // room for rounding in both steps.
    const Picture nudged = adjustHsv(colours, 1, 0, 0);
    const Picture back = adjustHsv(nudged, -1, 0, 0);
    for (int i = 0; i < 16 * 16 * 3; ++i)
        QVERIFY(qAbs(back.bgr()[i] - colours.bgr()[i]) <= 2);
    QCOMPARE(alphaLevels(nudged), alphaLevels(colours));
    // A grey has no hue or saturation for the shifts to act on, so 90 must stay 90 in both models.
    QCOMPARE(greyLevels(adjustHsl(greyPicture(1, 1, {90}), 60, 100, 0)), (std::vector<int>{90}));
    const Picture grey = adjustHsv(greyPicture(1, 1, {90}), 60, 100, 0);
    QCOMPARE(bgr(grey), (std::vector<int>{90, 90, 90}));
}

void TestProcessing::rgbBalance()
{
    const Picture source = filled(1, 1, 10, 100, 250);
    // The arguments apply to red, green and blue in that order: 250 + 20, 100 - 120 and 10 + 300
    // fall outside 0..255 and clamp.
    const Picture out = adjustRgb(source, 20, -120, 300);
    QCOMPARE(int(out.bgr()[0]), 255); // blue +300 clamps
    QCOMPARE(int(out.bgr()[1]), 0);   // green -120 clamps
    QCOMPARE(int(out.bgr()[2]), 255); // red 250 + 20 clamps
    QCOMPARE(int(adjustRgb(source, -50, 0, 0).bgr()[2]), 200);
}

void TestProcessing::convolution()
{
    // The arguments are kernel, side length, divisor and bias. The two rows of the ramp are 10..40
    // and 50..80.
    const Picture ramp = greyPicture(4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
    const std::vector<int> identity{0, 0, 0, 0, 1, 0, 0, 0, 0};
    QCOMPARE(convolve(ramp, identity, 3, 1, 0), ramp);
    // With divisor 0 the call still succeeds, and with this kernel each output is its input plus
    // the bias of 5.
    QCOMPARE(greyLevels(convolve(ramp, identity, 3, 0, 5)), (std::vector<int>{15, 25, 35, 45, 55, 65, 75, 85}));
    // Taking the left neighbour shifts right; the edge repeats its own pixel.
    QCOMPARE(greyLevels(convolve(ramp, {0, 0, 0, 1, 0, 0, 0, 0, 0}, 3, 1, 0)),
             (std::vector<int>{10, 10, 20, 30, 50, 50, 60, 70}));
    // An edge detector on a constant picture gives the bias everywhere (negative sums clamp to 0).
    const Picture flat = filled(5, 5, 100, 100, 100);
    // The kernel sums to 0, so a flat picture gives 0 plus the bias, 7, at every pixel, borders
    // included.
    QCOMPARE(greyLevels(convolve(flat, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 3, 1, 7)), std::vector<int>(25, 7));
    // A 5 x 5 kernel of ones divided by 25 is a box average, which leaves a constant of 100
    // unchanged.
    QCOMPARE(greyLevels(convolve(flat, std::vector<int>(25, 1), 5, 25, 0)), std::vector<int>(25, 100));
    // Taking the negative of the pixel above leaves every sum at or below 0, and each one clamps
    // to 0.
    QCOMPARE(greyLevels(convolve(ramp, {0, -1, 0, 0, 0, 0, 0, 0, 0}, 3, 1, 0)), std::vector<int>(8, 0));

    // The kernel must have an odd side and exactly side * side values; otherwise the result is
    // null.
    QVERIFY(convolve(ramp, {1, 1, 1, 1}, 2, 1, 0).isNull()); // even size
    QVERIFY(convolve(ramp, {1, 1, 1}, 3, 1, 0).isNull());    // too few values
    QVERIFY(convolve(ramp, {}, 0, 1, 0).isNull());
}

void TestProcessing::sharpenAndAutoEnhance()
{
    const Picture flat = filled(4, 4, 80, 90, 100);
    // A flat picture has no edges to sharpen, so even amount 100 must leave it equal.
    QCOMPARE(sharpen(flat, 100), flat);
    const Picture step = greyPicture(4, 1, {100, 100, 150, 150});
    QCOMPARE(sharpen(step, 0), step);
    // The step 100 | 150 sits between pixels 1 and 2; the two outer pixels have a flat
    // neighbourhood and keep their levels.
    const std::vector<int> sharp = greyLevels(sharpen(step, 50));
    QCOMPARE(sharp[0], 100);
    QVERIFY(sharp[1] < 100 && sharp[2] > 150); // the edge gains contrast on both sides
    QCOMPARE(sharp[3], 150);

    // Levels 100..150 stretch to the full range; a flat picture is left alone.
    std::vector<int> levels;
    for (int v = 100; v <= 150; ++v)
        levels.push_back(v);
    // The 51 levels from 100 to 150 each appear once, and they must stretch to the full range with
    // their order kept.
    const std::vector<int> stretched = greyLevels(autoEnhance(greyPicture(int(levels.size()), 1, levels)));
    QCOMPARE(stretched.front(), 0);
    QCOMPARE(stretched.back(), 255);
    QVERIFY(std::is_sorted(stretched.begin(), stretched.end()));
    QCOMPARE(autoEnhance(flat), flat);
    // 1 % of outliers at each end does not hold the stretch back.
    std::vector<int> withOutliers(200, 120);
    for (int i = 0; i < 100; ++i)
        withOutliers[size_t(i)] = 140;
    withOutliers[0] = 0;
    withOutliers[1] = 255;
    const std::vector<int> clipped = greyLevels(autoEnhance(greyPicture(200, 1, withOutliers)));
    QCOMPARE(clipped[2], 255);
    QCOMPARE(clipped[150], 0);
}

void TestProcessing::morphology()
{
    // A single white pixel at the centre of a 5 x 5 black field, index 2 * 5 + 2.
    std::vector<int> dot(25, 0);
    dot[12] = 255; // centre of 5 x 5
    const Picture source = greyPicture(5, 5, dot);
    std::vector<int> block(25, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            block[size_t(y * 5 + x)] = 255;
    // Dilating by 1 grows the dot into the 3 x 3 block; eroding by 1 removes it, since it has
    // black neighbours.
    QCOMPARE(greyLevels(morph(source, Morphology::Dilate, 1)), block);
    QCOMPARE(greyLevels(morph(source, Morphology::Erode, 1)), std::vector<int>(25, 0));
    // Opening erases the dot, because erosion removes it first; closing gives it back, because the
    // dilated block erodes back to the centre.
    QCOMPARE(greyLevels(morph(source, Morphology::Open, 1)), std::vector<int>(25, 0));
    QCOMPARE(greyLevels(morph(source, Morphology::Close, 1)), dot);
    // A 3 x 3 block erodes to its centre and dilates back to itself, so opening leaves it
    // unchanged.
    QCOMPARE(greyLevels(morph(greyPicture(5, 5, block), Morphology::Open, 1)), block);
    QCOMPARE(morph(source, Morphology::Dilate, 0), source);
}

void TestProcessing::resampleConstantStaysConstant_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QSize>("size");
    // The index is cast to ResampleFilter, and the same four target sizes run for each of the
    // three filters.
    for (int f = 0; f < 3; ++f) {
        const char* name = f == 0 ? "nearest" : f == 1 ? "fast" : "lanczos3";
        QTest::addRow("%s down", name) << f << QSize(7, 5);
        QTest::addRow("%s up", name) << f << QSize(61, 47);
        QTest::addRow("%s mixed", name) << f << QSize(90, 3);
        QTest::addRow("%s to one pixel", name) << f << QSize(1, 1);
    }
}

void TestProcessing::resampleConstantStaysConstant()
{
    QFETCH(int, filter);
    QFETCH(QSize, size);
    // The last argument to resample is the count of threads that resampleThreadsAgree varies.
    // Every output pixel must be exactly the source colour with alpha 255, with no slack for
    // rounding.
    Picture source = filled(23, 17, 12, 140, 251);
    source.addOpaqueAlpha();
    const Picture out = resample(source, size, ResampleFilter(filter), 2);
    QCOMPARE(out.width(), size.width());
    QCOMPARE(out.height(), size.height());
    QVERIFY(out.hasAlpha());
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const uint8_t* p = pixel(out, x, y);
            QCOMPARE(int(p[0]), 12);
            QCOMPARE(int(p[1]), 140);
            QCOMPARE(int(p[2]), 251);
            QCOMPARE(int(out.alpha()[y * out.width() + x]), 255);
        }
}

void TestProcessing::resampleSameSizeIsIdentity()
{
    // Resampling to the source's own size must return equal pictures with every filter.
    const Picture source = noise(13, 9, false, 3);
    for (ResampleFilter f : {ResampleFilter::None, ResampleFilter::Fast, ResampleFilter::Lanczos3})
        QCOMPARE(resample(source, QSize(13, 9), f, 1), source);
}

void TestProcessing::resampleNearestBlocks()
{
    // Nearest-neighbour doubling from 2 x 2 to 4 x 4 turns each source pixel, alpha included, into
    // a 2 x 2 block.
    const Picture out = resample(greyPicture(2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}), QSize(4, 4), ResampleFilter::None);
    QCOMPARE(greyLevels(out), (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    QCOMPARE(alphaLevels(out), (std::vector<int>{5, 5, 6, 6, 5, 5, 6, 6, 7, 7, 8, 8, 7, 7, 8, 8}));
}

void TestProcessing::resampleLineKeepsEnergy_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("width");
    QTest::newRow("lanczos3 halve") << int(ResampleFilter::Lanczos3) << 20;
    QTest::newRow("lanczos3 third") << int(ResampleFilter::Lanczos3) << 13;
    QTest::newRow("lanczos3 double") << int(ResampleFilter::Lanczos3) << 80;
    QTest::newRow("fast halve") << int(ResampleFilter::Fast) << 20;
    QTest::newRow("fast double") << int(ResampleFilter::Fast) << 80;
}

void TestProcessing::resampleLineKeepsEnergy()
{
    QFETCH(int, filter);
    QFETCH(int, width);
    // A vertical line of 150 above a background of 50, one pixel wide, away from the edges. The
    // background is high enough that Lanczos's negative lobes are not clipped at 0.
    const int sourceWidth = 40;
    std::vector<int> levels(size_t(sourceWidth) * 6, 50);
    for (int y = 0; y < 6; ++y)
        levels[size_t(y * sourceWidth + 17)] = 200;
    const Picture out = resample(greyPicture(sourceWidth, 6, levels), QSize(width, 6), ResampleFilter(filter), 1);
    QCOMPARE(out.width(), width);
    for (int y = 0; y < 6; ++y) {
        double energy = 0;
        int peak = 0;
        for (int x = 0; x < width; ++x) {
            // Sums each row's excess over the background; scaling by 40 / width turns it back into
            // source pixels. For example, halving gives an excess near 75, and 75 * 2 = 150.
            energy += pixel(out, x, y)[1] - 50;
            peak = std::max(peak, int(pixel(out, x, y)[1]));
        }
        energy *= double(sourceWidth) / width;
        // The excess must stay within 5 % of 150, and the peak must stay above 50 so the line does
        // not vanish.
        QVERIFY2(qAbs(energy - 150) <= 150 * 0.05, qPrintable(QString::number(energy)));
        QVERIFY(peak > 50);
    }
}

void TestProcessing::resampleTransparentPixelsDoNotBleed()
{
    // Left half: transparent but coloured pure red underneath. Right half: opaque blue. The halves
    // are wide enough that the outermost output pixels see only their own half.
    Picture source = filled(32, 4, 255, 0, 0);
    std::vector<uint8_t> alpha(128, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = source.row(y) + x * 3;
            p[0] = 0, p[2] = 255;
            alpha[size_t(y * 32 + x)] = 0;
        }
    source.setAlphaPlane(alpha);
    for (ResampleFilter f : {ResampleFilter::Fast, ResampleFilter::Lanczos3}) {
        // Shrinking 32 x 4 to 12 x 3 makes output pixels near the seam mix both halves.
        const Picture out = resample(source, QSize(12, 3), f, 1);
        bool sawPartial = false;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 12; ++x) {
                const int a = out.alpha()[y * 12 + x];
                if (a == 0)
                    continue;
                sawPartial = sawPartial || a < 255;
                // Any pixel that is at least partly visible must show blue alone; red stored under
                // alpha 0 must add nothing to its colour.
                QVERIFY2(pixel(out, x, y)[2] <= 1, "red bled into a visible pixel");
                QVERIFY(pixel(out, x, y)[0] >= 254);
            }
        // sawPartial proves some output pixel actually mixed the two halves, so the checks above
        // were not trivially met.
        QVERIFY(sawPartial); // the seam was really resampled across
        QCOMPARE(int(out.alpha()[0]), 0);
        QCOMPARE(int(out.alpha()[11]), 255);
    }
}

void TestProcessing::resampleThreadsAgree_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("withAlpha");
    QTest::addColumn<QSize>("size");
    QTest::newRow("lanczos3 down") << int(ResampleFilter::Lanczos3) << false << QSize(50, 37);
    QTest::newRow("lanczos3 up, alpha") << int(ResampleFilter::Lanczos3) << true << QSize(211, 190);
    QTest::newRow("fast down, alpha") << int(ResampleFilter::Fast) << true << QSize(33, 71);
    QTest::newRow("nearest up") << int(ResampleFilter::None) << true << QSize(300, 7);
}

void TestProcessing::resampleThreadsAgree()
{
    QFETCH(int, filter);
    QFETCH(bool, withAlpha);
    QFETCH(QSize, size);
    // A 121 x 97 source gives sizes that cannot divide evenly across threads.
    const Picture source = noise(121, 97, withAlpha, 11);
    const Picture one = resample(source, size, ResampleFilter(filter), 1);
    QVERIFY(!one.isNull());
    QCOMPARE(resample(source, size, ResampleFilter(filter), 2), one);
    QCOMPARE(resample(source, size, ResampleFilter(filter), 5), one);
    // Every thread count, 0 included, must give output that is byte for byte the same as the
    // single-thread result.
    QCOMPARE(resample(source, size, ResampleFilter(filter), 0), one);
}

void TestProcessing::resampleRejectsBadSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("zero width") << QSize(0, 10);
    QTest::newRow("zero height") << QSize(10, 0);
    QTest::newRow("negative") << QSize(-5, -5);
    // One past the largest allowed side must be rejected.
    QTest::newRow("side over the bound") << QSize(kMaxResampleSide + 1, 1);
    // 60000 x 60000 has to be rejected as a whole area.
    QTest::newRow("area over the bound") << QSize(60000, 60000);
}

void TestProcessing::resampleRejectsBadSizes()
{
    QFETCH(QSize, size);
    const Picture source = filled(4, 4, 1, 2, 3);
    for (ResampleFilter f : {ResampleFilter::None, ResampleFilter::Fast, ResampleFilter::Lanczos3})
        QVERIFY(resample(source, size, f).isNull());
    // A null source is rejected too, even for a valid size.
    QVERIFY(resample(Picture(), QSize(4, 4), ResampleFilter::Lanczos3).isNull());
    // The largest side that is allowed still works on a thin picture.
    QCOMPARE(resample(source, QSize(kMaxResampleSide, 1), ResampleFilter::Lanczos3).width(), kMaxResampleSide);
}

// QTEST_GUILESS_MAIN provides main without a GUI application; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestProcessing)
#include "test_processing.moc"
