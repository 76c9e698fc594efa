/*
 * Tests Picture, a packed BGR raster of three bytes per pixel with an optional one-byte-per-pixel
 * alpha plane. They check zero-filled construction and row stride, and refusal of impossible sizes
 * by rasterBytes, create, createUninitialised and the plain constructor. They also check alpha
 * plane handling, conversion to and from QImage, the RasterView over the raster, and large rasters
 * aligned to 2 MiB that survive copy, move and release.
 */
#include "imaging/picture.h"

#include <QtTest>

#include <climits>

using namespace orvelle;

class TestPicture : public QObject
{
    Q_OBJECT

private slots:
    void blackRaster();
    void sizesThatCannotExist_data();
    void sizesThatCannotExist();
    void createdPicturesAreBlack();
    void alphaPlane();
    void qimageRoundTrip_data();
    void qimageRoundTrip();
    void rasterViewCoversTheRaster();
    void largeRastersOnTheirOwnPages_data();
    void largeRastersOnTheirOwnPages();
};

void TestPicture::blackRaster()
{
    Picture p(5, 3);
    QVERIFY(!p.isNull());
    // 5 pixels * 3 bytes with no padding, so row(2) is 2*15 = 30 bytes past row(0) and the raster
    // is 45 bytes.
    QCOMPARE(p.stride(), std::ptrdiff_t(15));
    QVERIFY(std::all_of(p.bgr(), p.bgr() + 45, [](uint8_t v) { return v == 0; }));
    QVERIFY(!p.hasAlpha());
    QCOMPARE(p.alpha(), nullptr);
    QCOMPARE(p.row(2) - p.row(0), std::ptrdiff_t(30));
    QCOMPARE(p.sourceType(), FileType::Unknown);
}

void TestPicture::sizesThatCannotExist_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("zero width") << 0 << 10;
    QTest::newRow("negative height") << 10 << -1;
    // INT_MAX * INT_MAX * 3 is about 1.4e19, past the qint64 maximum of about 9.2e18, so
    // rasterBytes must report -1.
    QTest::newRow("byte count overflows") << INT_MAX << INT_MAX;
}

void TestPicture::sizesThatCannotExist()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QCOMPARE(Picture::rasterBytes(width, height), qint64(-1));
    const Result<Picture> made = Picture::create(width, height);
    QVERIFY(!made.ok());
    // The error text must quote the width that was asked for.
    QVERIFY(made.error().contains(QString::number(width)));
    QVERIFY(!Picture::createUninitialised(width, height, true).ok());
    QVERIFY(Picture(width, height).isNull());
}

void TestPicture::createdPicturesAreBlack()
{
    // About 1.29e10 bytes, which shows the count is done in 64 bits.
    QCOMPARE(Picture::rasterBytes(65535, 65535), qint64(65535) * 65535 * 3);
    const Result<Picture> made = Picture::create(7, 9, true);
    QVERIFY(made.ok());
    QCOMPARE(made->width(), 7);
    QVERIFY(std::all_of(made->bgr(), made->bgr() + 7 * 9 * 3, [](uint8_t v) { return v == 0; }));
    QVERIFY(made->hasAlpha());
    QVERIFY(std::all_of(made->alpha(), made->alpha() + 63, [](uint8_t v) { return v == 255; }));
    // == compares contents: two separate creates are equal.
    QVERIFY(*made == Picture::create(7, 9, true).value());
}

void TestPicture::alphaPlane()
{
    Picture p(4, 2);
    p.addOpaqueAlpha();
    QVERIFY(p.hasAlpha());
    QCOMPARE(p.alpha()[7], uint8_t(255));
    p.alpha()[3] = 0;
    p.addOpaqueAlpha(); // keeps the plane it has
    QCOMPARE(p.alpha()[3], uint8_t(0));

    // A plane of the wrong size would let readers run past its end: it is refused.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not fit"));
    // A 4x2 picture needs 8 alpha bytes; 7 is refused with a warning, which ignoreMessage expects,
    // and the old plane stays.
    p.setAlphaPlane(std::vector<uint8_t>(7, 1));
    QCOMPARE(p.alpha()[3], uint8_t(0));

    p.setAlphaPlane(std::vector<uint8_t>(8, 9));
    QCOMPARE(p.alpha()[3], uint8_t(9));
    // An empty vector removes the plane.
    p.setAlphaPlane({});
    QVERIFY(!p.hasAlpha());
    p.addOpaqueAlpha();
    p.dropAlpha();
    QVERIFY(!p.hasAlpha());

    Picture empty;
    // A null picture gets no plane.
    empty.addOpaqueAlpha();
    QVERIFY(!empty.hasAlpha());
}

void TestPicture::qimageRoundTrip_data()
{
    QTest::addColumn<bool>("alpha");
    QTest::newRow("rgb") << false;
    QTest::newRow("alpha") << true;
}

void TestPicture::qimageRoundTrip()
{
    QFETCH(bool, alpha);
    Picture p(3, 2);
    for (int i = 0; i < 18; ++i)
        p.bgr()[i] = uint8_t(i * 13);
    // Pixel (1, 1): blue 10, green 20, red 30.
    p.row(1)[3] = 10, p.row(1)[4] = 20, p.row(1)[5] = 30;
    if (alpha) {
        // Index y*3+x, so pixel (1,1) takes the fifth value, 77.
        p.setAlphaPlane({255, 0, 128, 1, 77, 254});
    }
    const QImage image = p.toQImage();
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QCOMPARE(qRed(image.pixel(1, 1)), 30);
    QCOMPARE(qGreen(image.pixel(1, 1)), 20);
    QCOMPARE(qBlue(image.pixel(1, 1)), 10);
    QCOMPARE(qAlpha(image.pixel(1, 1)), alpha ? 77 : 255);

    QVERIFY(Picture::fromQImage(image) == p);
    // Other Qt formats are converted on the way in.
    const Picture fromRgb888 = Picture::fromQImage(image.convertToFormat(QImage::Format_RGB888));
    QVERIFY(!fromRgb888.hasAlpha());
    QVERIFY(std::equal(fromRgb888.bgr(), fromRgb888.bgr() + 18, p.bgr()));
    QVERIFY(Picture::fromQImage(QImage()).isNull());
    QVERIFY(Picture().toQImage().isNull());
}

void TestPicture::rasterViewCoversTheRaster()
{
    Picture p(6, 4);
    const RasterView view = p.rasterView();
    QCOMPARE(view.data, p.bgr());
    QCOMPARE(view.width, 6);
    QCOMPARE(view.height, 4);
    QCOMPARE(view.stride, std::ptrdiff_t(18));
    QCOMPARE(view.bytesPerPixel, 3);
}


void TestPicture::largeRastersOnTheirOwnPages_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("hugeAligned");
    QTest::newRow("small: operator new") << 40 << 30 << false;
    // 1024*1365*3 = 4,193,280 bytes, just under 4,194,304.
    QTest::newRow("just under 4 MB") << 1024 << 1365 << false;
    QTest::newRow("6 MB") << 2000 << 1000 << true;
    QTest::newRow("odd size, 24 MB") << 4001 << 2001 << true;
}

// Rasters from 4 MB on are aligned for huge pages; whichever way they were set aside, they are
// whole, copied and moved intact and given back the same way (the sanitizers check the last).
void TestPicture::largeRastersOnTheirOwnPages()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, hugeAligned);
    Picture p(width, height);
    QCOMPARE(std::count(p.bgr(), p.bgr() + Picture::rasterBytes(width, height), uint8_t(0)),
             std::ptrdiff_t(Picture::rasterBytes(width, height)));
    if (hugeAligned)
        QCOMPARE(reinterpret_cast<uintptr_t>(p.bgr()) % (uintptr_t(2) << 20), uintptr_t(0));
    const qint64 bytes = Picture::rasterBytes(width, height);
    // A step of 4093 writes bytes spread over the whole raster, so the copy and the move are
    // compared on varied content, not only zeros.
    for (qint64 i = 0; i < bytes; i += 4093)
        p.bgr()[i] = uint8_t(i * 7);
    p.bgr()[bytes - 1] = 0xAB;
    const Picture copy = p;
    QVERIFY(copy == p);
    // The copy has its own raster.
    QVERIFY(copy.bgr() != p.bgr());
    Picture moved = std::move(p);
    QCOMPARE(moved.bgr()[bytes - 1], uint8_t(0xAB));
    QVERIFY(moved == copy);

    // The same size must be passed to freeLargeBuffer as to allocateLargeBuffer; writing the last
    // byte shows the whole block is usable.
    void* raw = allocateLargeBuffer(size_t(bytes));
    QVERIFY(raw);
    static_cast<uint8_t*>(raw)[bytes - 1] = 1;
    freeLargeBuffer(raw, size_t(bytes));
}

QTEST_GUILESS_MAIN(TestPicture)
#include "test_picture.moc"
