// Re-encoding with the image-processing window's options, the budget search and the containers.
#include "imaging/codecs.h"
#include "imaging/processing/reencode.h"

#include <QtTest>

#include <zlib.h>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// Smooth shading with grain: its JPEG size falls steadily with the quality, as a photograph's does.
Picture photoLike(int width, int height, quint32 seed = 7)
{
    // Channels are written blue, green, red; each ramp plus grain is clamped to 0..255.
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            // A linear congruential step; seed >> 27 keeps the top five bits (0..31), and
            // subtracting 16 gives grain from -16 to 15.
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 27) - 16;
            row[3 * x] = uint8_t(std::clamp(x * 255 / width + grain, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(y * 255 / height + grain, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp((x + y) * 127 / (width + height) + 64 + grain, 0, 255));
        }
    }
    return p;
}

// Holds the start-of-frame marker and the id and sampling factors of each component, in frame
// order.
struct JpegHeader
{
    int sof = -1; // 0xC0 baseline, 0xC1 extended, 0xC2 progressive
    QList<int> ids;
    QList<int> h;
    QList<int> v;
    // Holds the transform byte of the Adobe segment: 0, 1 or 2 in the rows below, or -1 when there
    // is no such segment.
    int adobeTransform = -1; // -1: no Adobe marker
};

JpegHeader readJpegHeader(const QByteArray& b)
{
    JpegHeader out;
    // Starts at 2 to skip the two-byte start-of-image marker, then walks one marker segment at a
    // time.
    int i = 2;
    while (i + 4 <= b.size()) {
        if (uchar(b[i]) != 0xFF)
            break;
        const int marker = uchar(b[i + 1]);
        const int length = (uchar(b[i + 2]) << 8) | uchar(b[i + 3]);
        // The length field counts its own two bytes, so the body is length - 2 bytes and the next
        // marker begins at i + 2 + length.
        const QByteArray body = b.mid(i + 4, length - 2);
        if (marker == 0xEE && body.startsWith("Adobe"))
            out.adobeTransform = uchar(body[11]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            out.sof = marker;
            // The frame body is precision (1 byte), height (2), width (2) and then the component
            // count at offset 5. Each component takes 3 bytes: its id, a byte with horizontal
            // sampling in the high nibble and vertical in the low nibble, and a table number.
            const int count = uchar(body[5]);
            for (int c = 0; c < count; ++c) {
                out.ids << uchar(body[6 + 3 * c]);
                out.h << (uchar(body[7 + 3 * c]) >> 4);
                out.v << (uchar(body[7 + 3 * c]) & 15);
            }
            // Returns at the first start-of-frame, so segments after it, and any Adobe segment
            // placed after it, are never read.
            return out;
        }
        i += 2 + length;
    }
    return out;
}

struct PngHeader
{
    int bitDepth = -1;
    int colourType = -1;
    QList<int> rowFilters;
};

PngHeader readPngHeader(const QByteArray& b)
{
    PngHeader out;
    QByteArray idat;
    int width = 0, height = 0;
    // Skips the 8-byte PNG signature; each chunk is length (4), type (4), data and CRC (4), which
    // is why the step is 12 + length.
    for (int i = 8; i + 8 <= b.size();) {
        const quint32 length = qFromBigEndian<quint32>(b.constData() + i);
        const QByteArray type = b.mid(i + 4, 4);
        const QByteArray body = b.mid(i + 8, int(length));
        if (type == "IHDR") {
            width = int(qFromBigEndian<quint32>(body.constData()));
            height = int(qFromBigEndian<quint32>(body.constData() + 4));
            out.bitDepth = uchar(body[8]);
            out.colourType = uchar(body[9]);
        } else if (type == "IDAT") {
            // Image data may be split across several IDAT chunks; joined together they form one
            // zlib stream.
            idat += body;
        }
        i += 12 + int(length);
    }
    // Colour type 6 (RGBA) has 4 channels, type 2 (RGB) has 3, and the grey and palette types used
    // here have 1.
    const int channels = out.colourType == 6 ? 4 : out.colourType == 2 ? 3 : 1;
    // Each row takes its bits rounded up to whole bytes, plus one leading filter byte: 40 pixels
    // at 1 bit gives (40 + 7) / 8 + 1 = 6.
    const qsizetype rowBytes = (qsizetype(width) * channels * out.bitDepth + 7) / 8 + 1;
    QByteArray raw(rowBytes * height, '\0');
    uLongf size = uLongf(raw.size());
    // The output buffer is sized for non-interlaced rows; if decompression fails, rowFilters stays
    // empty.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.constData()),
                   uLong(idat.size())) != Z_OK)
        return out;
    for (int y = 0; y < height; ++y)
        out.rowFilters << uchar(raw[y * rowBytes]);
    return out;
}

// The budget of a file alone: the room left is the budget minus the file's size.
RoomLeft budgetOf(qint64 bytes)
{
    // A budget of 1000 and a file of 800 leave 200 bytes of room; a file larger than the budget
    // gives negative room.
    return [bytes](const QByteArray& file) -> Result<qint64> { return bytes - file.size(); };
}

} // namespace

class TestReencode : public QObject
{
    Q_OBJECT

private slots:
    void jpegOptionsReachTheFile_data()
    {
        QTest::addColumn<int>("space");
        QTest::addColumn<int>("sampling");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("h");
        QTest::addColumn<QList<int>>("v");
        QTest::addColumn<int>("adobe");
        using S = JpegColourSpace;
        using C = ChromaSampling;
        // With S420 the luma component is sampled 2 x 2 against 1 x 1 for the two chroma
        // components.
        QTest::newRow("YCbCr 4:1:1 progressive") << int(S::YCbCr) << int(C::S420) << true << QList<int>{1, 2, 3}
                                                 << QList<int>{2, 1, 1} << QList<int>{2, 1, 1} << -1;
        QTest::newRow("YCbCr 4:2:2") << int(S::YCbCr) << int(C::S422) << false << QList<int>{1, 2, 3}
                                     << QList<int>{2, 1, 1} << QList<int>{1, 1, 1} << -1;
        QTest::newRow("YCbCr 4:4:4") << int(S::YCbCr) << int(C::S444) << false << QList<int>{1, 2, 3}
                                     << QList<int>{1, 1, 1} << QList<int>{1, 1, 1} << -1;
        // RGB uses the letters as component ids and Adobe transform 0, so a decoder does not
        // convert the colours.
        QTest::newRow("RGB") << int(S::Rgb) << int(C::S420) << false << QList<int>{'R', 'G', 'B'} << QList<int>{1, 1, 1}
                             << QList<int>{1, 1, 1} << 0;
        QTest::newRow("grey") << int(S::Grey) << int(C::S420) << true << QList<int>{1} << QList<int>{1} << QList<int>{1}
                              << -1;
        QTest::newRow("CMYK") << int(S::Cmyk) << int(C::S420) << false << QList<int>{'C', 'M', 'Y', 'K'}
                              << QList<int>{1, 1, 1, 1} << QList<int>{1, 1, 1, 1} << 0;
        // YCCK with 4:2:2 doubles horizontal sampling for both Y and K, and the Adobe transform is
        // 2.
        QTest::newRow("YCCK 4:2:2") << int(S::Ycck) << int(C::S422) << false << QList<int>{1, 2, 3, 4}
                                    << QList<int>{2, 1, 1, 2} << QList<int>{1, 1, 1, 1} << 2;
    }

    void jpegOptionsReachTheFile()
    {
        QFETCH(int, space);
        QFETCH(int, sampling);
        QFETCH(bool, progressive);
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, h);
        QFETCH(QList<int>, v);
        QFETCH(int, adobe);
        JpegPage page;
        page.encoder.colourSpace = JpegColourSpace(space);
        page.encoder.sampling = ChromaSampling(sampling);
        page.encoder.progressive = progressive;
        const Picture source = photoLike(64, 48);
        Result<QByteArray> bytes = encodeJpegPage(source, page);
        QVERIFY2(bytes.ok(), qPrintable(bytes.error()));
        const JpegHeader header = readJpegHeader(*bytes);
        // A progressive file carries 0xC2; every other file here must be baseline 0xC0, never
        // 0xC1.
        QCOMPARE(header.sof, progressive ? 0xC2 : 0xC0);
        QCOMPARE(header.ids, ids);
        QCOMPARE(header.h, h);
        QCOMPARE(header.v, v);
        QCOMPARE(header.adobeTransform, adobe);
        // Every colour space reads back as the picture (grey as its luminance).
        Result<Picture> back = decode(*bytes);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(back->width(), 64);
        const uint8_t* a = source.row(20) + 3 * 30;
        const uint8_t* b = back->row(20) + 3 * 30;
        // BT.601 luma weights applied to blue, green and red in storage order, scaled by 1000, for
        // the pixel at (30, 20).
        const int luma = (114 * a[0] + 587 * a[1] + 299 * a[2]) / 1000;
        // 40 levels of tolerance absorb compression loss; a grey file is compared against its luma
        // on all three channels.
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(b[c] - (JpegColourSpace(space) == JpegColourSpace::Grey ? luma : a[c])) < 40,
                     qPrintable(QStringLiteral("channel %1: %2").arg(c).arg(b[c])));
    }

    // The options that leave no mark of their own in the header still change the file.
    void encoderChoicesChangeTheFile()
    {
        const Picture source = photoLike(96, 64);
        JpegPage base;
        base.encoder.progressive = false;
        // Each variant starts from a copy of base, so only one option differs from the baseline at
        // a time.
        auto bytesWith = [&](auto change) {
            JpegPage page = base;
            change(page);
            return encodeJpegPage(source, page).value();
        };
        const QByteArray fast = bytesWith([](JpegPage& p) { p.encoder.dct = DctMethod::Fast; });
        const QByteArray slow = bytesWith([](JpegPage& p) { p.encoder.dct = DctMethod::Slow; });
        const QByteArray flt = bytesWith([](JpegPage& p) { p.encoder.dct = DctMethod::Float; });
        QVERIFY(fast != slow && slow != flt && fast != flt);
        const QByteArray smooth0 = bytesWith([](JpegPage& p) { p.encoder.smoothing = 0; });
        const QByteArray smooth60 = bytesWith([](JpegPage& p) { p.encoder.smoothing = 60; });
        QVERIFY(smooth0 != smooth60);
        const QByteArray plainTables = bytesWith([](JpegPage& p) { p.encoder.optimizeHuffman = false; });
        const QByteArray ownTables = bytesWith([](JpegPage& p) { p.encoder.optimizeHuffman = true; });
        // Huffman tables built for the image must give a smaller file than the standard tables.
        QVERIFY(ownTables.size() < plainTables.size());
        // Quality 0 of the window's scale is the library's lowest, 1.
        const QByteArray zero = bytesWith([](JpegPage& p) { p.encoder.quality = 0; });
        const QByteArray one = bytesWith([](JpegPage& p) { p.encoder.quality = 1; });
        // Quality 0 and quality 1 must produce identical bytes.
        QCOMPARE(zero, one);
    }

    void pngColoursAndFilters_data()
    {
        QTest::addColumn<int>("colours");
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("colourType");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<int>("rowFilter");
        // Black and white is written as a 1-bit palette (colour type 3), 256 colours as an 8-bit
        // palette, and full colour as 8-bit RGBA (colour type 6).
        QTest::newRow("B/W none") << int(PngColours::BlackWhite) << int(PngFilter::None) << 3 << 1 << 0;
        QTest::newRow("256 sub") << int(PngColours::Palette256) << int(PngFilter::Sub) << 3 << 8 << 1;
        QTest::newRow("16M paeth") << int(PngColours::Rgba) << int(PngFilter::Paeth) << 6 << 8 << 4;
        QTest::newRow("16M sub") << int(PngColours::Rgba) << int(PngFilter::Sub) << 6 << 8 << 1;
    }

    void pngColoursAndFilters()
    {
        QFETCH(int, colours);
        QFETCH(int, filter);
        QFETCH(int, colourType);
        QFETCH(int, bitDepth);
        QFETCH(int, rowFilter);
        PngPage page;
        page.colours = PngColours(colours);
        page.filter = PngFilter(filter);
        page.level = 6;
        Result<QByteArray> bytes = encodePngPage(photoLike(40, 30), page);
        QVERIFY2(bytes.ok(), qPrintable(bytes.error()));
        const PngHeader header = readPngHeader(*bytes);
        QCOMPARE(header.colourType, colourType);
        QCOMPARE(header.bitDepth, bitDepth);
        // One filter byte per row, so a 30-row picture gives 30 entries.
        QCOMPARE(header.rowFilters.size(), 30);
        // libpng writes the first row of a Paeth file with Sub (the row above is all zeros) in some
        // versions: every row after the first carries the chosen filter.
        for (int y = 1; y < header.rowFilters.size(); ++y)
            QCOMPARE(header.rowFilters[y], rowFilter);
        Result<Picture> back = decode(*bytes);
        QVERIFY(back.ok());
        QCOMPARE(back->width(), 40);
    }

    void cropLosesExactlyTheTransparentBorder()
    {
        // 30 x 20 with a transparent border of 3 rows above, 5 below, 2 columns left, 4 right, and one
        // transparent pixel inside that must stay.
        Picture p = photoLike(30, 20);
        // 600 entries for 30 x 20. The opaque box covers x 2..25 and y 3..14, which is 24 x 12.
        std::vector<uint8_t> alpha(600, 0);
        for (int y = 3; y < 15; ++y)
            for (int x = 2; x < 26; ++x)
                alpha[size_t(y * 30 + x)] = 255;
        // The hole at (10, 8) moves to (8, 5) after the crop removes 2 columns and 3 rows.
        alpha[size_t(8 * 30 + 10)] = 0;
        p.setAlphaPlane(alpha);

        PngPage page;
        page.colours = PngColours::Rgba;
        Result<QByteArray> bytes = encodePngPage(p, page);
        QVERIFY(bytes.ok());
        Result<Picture> back = decode(*bytes);
        QVERIFY(back.ok());
        QCOMPARE(QSize(back->width(), back->height()), QSize(24, 12));
        QCOMPARE(back->alpha()[size_t(5 * 24 + 8)], uint8_t(0));
        // The first cropped row must equal source row 3 from column 2 on; 2 pixels * 3 bytes is
        // the offset of 6.
        QVERIFY(std::memcmp(back->row(0), p.row(3) + 6, 24 * 3) == 0);

        JpegPage jpeg; // crop on by default, then the alpha is blended away
        // JPEG crops the same border, so it also comes back 24 x 12.
        Result<Picture> jpegBack = decode(encodeJpegPage(p, jpeg).value());
        QCOMPARE(QSize(jpegBack->width(), jpegBack->height()), QSize(24, 12));

        page.cropAlphaEdges = false;
        back = decode(encodePngPage(p, page).value());
        QCOMPARE(QSize(back->width(), back->height()), QSize(30, 20));
    }

    void narrowPngIsNotEncodedAndResizeFollowsTheTarget()
    {
        PngPage page;
        // A 9-pixel-wide picture yields success with an empty byte array instead of a file.
        Result<QByteArray> narrow = encodePngPage(photoLike(9, 40), page);
        QVERIFY(narrow.ok());
        QVERIFY(narrow->isEmpty());
        page.resize = true;
        page.cropAlphaEdges = false;
        page.target = QSize(300, 200);
        Result<Picture> back = decode(encodePngPage(photoLike(60, 40), page).value());
        QCOMPARE(QSize(back->width(), back->height()), QSize(300, 200));
        JpegPage jpeg;
        jpeg.resize = true;
        // 333 / 2 is 166.5, and the height used is 166.
        jpeg.target = QSize(250, 166);
        back = decode(encodeJpegPage(photoLike(500, 333), jpeg).value());
        QCOMPARE(QSize(back->width(), back->height()), QSize(250, 166));
    }

    void aspectRoundsHalvesToEven_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("fromWidth");
        // 667 * 400 / 1000 is 266.8, which rounds to 267; 1000 * 300 / 667 is about 449.8, which
        // rounds to 450.
        QTest::newRow("400 wide") << QSize(1000, 667) << 400 << 267 << true;
        QTest::newRow("300 high") << QSize(1000, 667) << 450 << 300 << false;
        // Exact halves go to the even neighbour: 0.5 becomes 0, 1.5 becomes 2 and 2.5 becomes 2.
        QTest::newRow("half down to even") << QSize(4, 2) << 1 << 0 << true; // 0.5 -> 0
        QTest::newRow("half up to even") << QSize(4, 2) << 3 << 2 << true;   // 1.5 -> 2
        QTest::newRow("2.5 to 2") << QSize(2, 1) << 5 << 2 << true;
    }

    void aspectRoundsHalvesToEven()
    {
        QFETCH(QSize, source);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, fromWidth);
        if (fromWidth)
            QCOMPARE(heightForWidth(source, width), height);
        else
            QCOMPARE(widthForHeight(source, height), width);
    }

    void reducedSizesKeepTheAspectAndStopAt200()
    {
        const QSize source(3000, 2000);
        const QVector<QSize> sizes = reducedSizes(source, source);
        QVERIFY(sizes.size() > 5);
        // The first step is 90 % of the source, 2700 x 1800, and the last is the smallest step
        // whose height is still at least 200.
        QCOMPARE(sizes.first(), QSize(2700, 1800));
        QCOMPARE(sizes.last(), QSize(300, 200));
        for (int i = 1; i < sizes.size(); ++i) {
            QVERIFY(sizes[i].width() < sizes[i - 1].width());
            QVERIFY(sizes[i].height() >= 200);
            QCOMPARE(sizes[i].height(), heightForWidth(source, sizes[i].width()));
        }
        // A 150 x 900 source must give no steps at all.
        QVERIFY(reducedSizes(QSize(150, 900), QSize(150, 900)).isEmpty());
    }

    void containers()
    {
        // The estimates scale with pixel count at 375 per million pixels: 250 000 pixels gives
        // 93.75, which becomes 94, and 40 000 gives exactly 15.
        QCOMPARE(containerEstimateKb(500, 500), 94);
        QCOMPARE(containerEstimateKb(200, 200), 15);
        QCOMPARE(containerEstimateKb(1000, 1000), 375);
        // A clear container is all zero in colour and alpha, whatever colour is passed.
        const Picture clear = makeContainer(210, 200, true, Qt::red);
        QVERIFY(clear.hasAlpha());
        QVERIFY(std::all_of(clear.alpha(), clear.alpha() + 210 * 200, [](uint8_t a) { return a == 0; }));
        QVERIFY(std::all_of(clear.bgr(), clear.bgr() + 210 * 200 * 3, [](uint8_t c) { return c == 0; }));
        // A solid container takes the colour in blue-first order with alpha 255 throughout.
        const Picture solid = makeContainer(200, 230, false, QColor(10, 20, 30));
        QVERIFY(std::all_of(solid.alpha(), solid.alpha() + 200 * 230, [](uint8_t a) { return a == 255; }));
        for (int i = 0; i < 200 * 230; ++i)
            QVERIFY(solid.bgr()[3 * i] == 30 && solid.bgr()[3 * i + 1] == 20 && solid.bgr()[3 * i + 2] == 10);
    }

    // The search's answer fits and the next quality up does not, on the proxy-searched large picture
    // and on a small one searched directly.
    void fitFindsTheBestQuality_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("share"); // budget as a share of the quality-85 file
        // Shares below 1 force a quality under 85; a share of 40 leaves so much room that the
        // search should reach quality 100.
        QTest::newRow("small") << QSize(300, 200) << 0.7;
        QTest::newRow("large, proxy") << QSize(2600, 2000) << 0.6;
        QTest::newRow("roomy") << QSize(300, 200) << 40.0;
    }

    void fitFindsTheBestQuality()
    {
        QFETCH(QSize, size);
        QFETCH(double, share);
        const Picture source = photoLike(size.width(), size.height());
        JpegPage start;
        const qint64 at85 = encodeJpegPage(source, start).value().size();
        const qint64 budget = qint64(double(at85) * share);
        FitOutcome fit = fitJpeg(source, start, budgetOf(budget));
        QCOMPARE(int(fit.kind), int(FitOutcome::Kind::Found));
        QVERIFY(fit.bytes.size() <= budget);
        QCOMPARE(fit.size, size);
        // The reported room must equal the whole budget given to budgetOf.
        QCOMPARE(fit.room, budget);
        QCOMPARE(fit.jpeg.resize, false);
        const int q = fit.jpeg.encoder.quality;
        QVERIFY(q >= kMinFitQuality && q <= 100);
        // The bytes the search returns must be exactly what encoding fit.jpeg produces again.
        QCOMPARE(fit.bytes, encodeJpegPage(source, fit.jpeg).value()); // what Apply would write
        // The result is checked to be the best one: one quality step higher must go over the
        // budget.
        if (q < 100) {
            JpegPage higher = fit.jpeg;
            higher.encoder.quality = q + 1;
            QVERIFY(encodeJpegPage(source, higher).value().size() > budget);
        } else {
            QVERIFY(share > 1);
        }
    }

    void fitReducesTheSizeWhenQuality30IsTooLarge()
    {
        const Picture source = photoLike(1200, 800);
        JpegPage start;
        start.encoder.quality = 30;
        const qint64 at30 = encodeJpegPage(source, start).value().size();
        // A third of the quality-30 size cannot be reached by quality alone, so the search must
        // shrink the picture and turn alpha cropping off.
        const qint64 budget = at30 / 3;
        FitOutcome fit = fitJpeg(source, JpegPage{}, budgetOf(budget));
        QCOMPARE(int(fit.kind), int(FitOutcome::Kind::Found));
        QVERIFY(fit.jpeg.resize);
        QVERIFY(!fit.jpeg.cropAlphaEdges);
        QVERIFY(fit.size.width() < 1200);
        QCOMPARE(fit.size.height(), heightForWidth(QSize(1200, 800), fit.size.width()));
        QVERIFY(fit.size.height() >= 200);
        QVERIFY(fit.bytes.size() <= budget);
        QCOMPARE(fit.bytes, encodeJpegPage(source, fit.jpeg).value());
        // The next larger size step would not have fitted even at quality 30.
        const QVector<QSize> sizes = reducedSizes(QSize(1200, 800), QSize(1200, 800));
        const int at = sizes.indexOf(fit.size);
        QVERIFY(at >= 0);
        JpegPage larger = fit.jpeg;
        larger.encoder.quality = kMinFitQuality;
        // The previous, larger size is checked at the lowest fit quality; at index 0 that size is
        // the original, with no resize.
        larger.target = at == 0 ? QSize(1200, 800) : sizes[at - 1];
        larger.resize = at != 0;
        QVERIFY(encodeJpegPage(source, larger).value().size() > budget);
    }

    void fitNothingFitsOrCancelled()
    {
        const Picture source = photoLike(600, 400);
        // 300 bytes is too small for any size or quality of a 600 x 400 picture.
        FitOutcome none = fitJpeg(source, JpegPage{}, budgetOf(300));
        QCOMPARE(int(none.kind), int(FitOutcome::Kind::NothingFits));
        QVERIFY(none.bytes.isEmpty());
        FitOutcome noRoom = fitPng(source, PngPage{}, budgetOf(-5));
        QCOMPARE(int(noRoom.kind), int(FitOutcome::Kind::NothingFits));
        // The flag is set before the call, so the search must stop with Cancelled and no bytes.
        std::atomic_bool cancel{true};
        FitOutcome cancelled = fitJpeg(source, JpegPage{}, budgetOf(20000), &cancel);
        QCOMPARE(int(cancelled.kind), int(FitOutcome::Kind::Cancelled));
        QVERIFY(cancelled.bytes.isEmpty());
        // A RoomLeft that fails must end the search as Failed, with its own message passed through
        // unchanged.
        FitOutcome failed = fitJpeg(source, JpegPage{}, [](const QByteArray&) -> Result<qint64> {
            return Result<qint64>::failure(QStringLiteral("no room today"));
        });
        QCOMPARE(int(failed.kind), int(FitOutcome::Kind::Failed));
        QCOMPARE(failed.error, QStringLiteral("no room today"));
    }

    void pngFitLowersColoursThenSize()
    {
        const Picture source = photoLike(400, 300);
        PngPage start;
        const qint64 full = encodePngPage(source, start).value().size();
        PngPage palette = start;
        palette.colours = PngColours::Palette256;
        const qint64 at256 = encodePngPage(source, palette).value().size();
        QVERIFY(at256 < full);
        // A budget exactly equal to the 256-colour size must be met by lowering the colours alone,
        // keeping the full 400 x 300.
        FitOutcome fit = fitPng(source, start, budgetOf(at256));
        QCOMPARE(int(fit.kind), int(FitOutcome::Kind::Found));
        QCOMPARE(int(fit.png.colours), int(PngColours::Palette256));
        QCOMPARE(fit.size, QSize(400, 300));

        PngPage bw = start;
        bw.colours = PngColours::BlackWhite;
        const qint64 atBw = encodePngPage(source, bw).value().size();
        // Half the black-and-white size is below every colour option, so the fit must shrink the
        // picture as well.
        fit = fitPng(source, start, budgetOf(atBw / 2));
        QCOMPARE(int(fit.kind), int(FitOutcome::Kind::Found));
        QVERIFY(fit.png.resize);
        QVERIFY(fit.size.width() < 400);
        QVERIFY(fit.bytes.size() <= atBw / 2);
        QCOMPARE(fit.bytes, encodePngPage(source, fit.png).value());
    }
};

// Provides main without a GUI application; the moc include supplies the meta-object code for the
// class defined in this file.
QTEST_GUILESS_MAIN(TestReencode)
#include "test_reencode.moc"
