#include "core/payload.h"
#include "imaging/codecs.h"
#include "imaging/reveal.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

Picture noise(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t(rng.generate());
    return p;
}

payload::PackInput input(qsizetype imageSize, quint32 seed)
{
    payload::PackInput in;
    in.imageName = QStringLiteral("hidden.png");
    QRandomGenerator rng(seed);
    in.imageBytes.resize(imageSize);
    for (auto& c : in.imageBytes)
        c = char(rng.generate());
    in.textEntry = payload::textEntry({"0", "8", "first", "newest", QString::fromUtf8("Un été"), "fin"});
    return in;
}

} // namespace

class TestReveal : public QObject
{
    Q_OBJECT

private slots:
    // The streaming reveal must give exactly what the plain unpack gives, whatever the size of the
    // payload relative to the rows the decoder reports at a time.
    void matchesThePlainUnpack_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("imageSize");
        QTest::newRow("payload in the first rows") << 640 << 480 << 100;
        QTest::newRow("payload filling the picture") << 333 << 517 << 60000;
        QTest::newRow("narrow and tall") << 7 << 3001 << 6000;
    }
    void matchesThePlainUnpack()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, imageSize);
        Picture carrier = noise(width, height, 1);
        Result<payload::PackReport> packed = payload::pack(carrier.rasterView(), input(imageSize, 2));
        QVERIFY2(packed.ok(), qPrintable(packed.error()));
        Result<QByteArray> png = encodePng(carrier, PngOptions{1, PngFilter::None, false, 1});
        QVERIFY(png.ok());

        Result<RevealedCarrier> r = decodeAndUnpack(*png);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY2(r->payload.ok(), qPrintable(r->payload.error));
        QCOMPARE(r->payload.imageBytes, input(imageSize, 2).imageBytes);
        QCOMPARE(r->payload.textLines(), (QStringList{QString::fromUtf8("Un été"), "fin"}));
        QCOMPARE(r->picture.sourceType(), FileType::Png);
        QCOMPARE(r->picture.width(), width);
        QVERIFY(std::equal(carrier.bgr(), carrier.bgr() + carrier.stride() * height, r->picture.bgr()));
    }

    void picturesWithoutPayload()
    {
        Picture plain = noise(300, 200, 3);
        Result<RevealedCarrier> r = decodeAndUnpack(*encodePng(plain));
        QVERIFY(r.ok());
        QCOMPARE(r->payload.status, payload::UnpackStatus::NoHiddenData);

        // A JPEG carrier loses its low bits: whatever is read, it is not a payload.
        Picture carrier = noise(300, 200, 4);
        QVERIFY(payload::pack(carrier.rasterView(), input(500, 5)).ok());
        Result<RevealedCarrier> j = decodeAndUnpack(*encodeJpeg(carrier));
        QVERIFY(j.ok());
        QVERIFY(!j->payload.ok());
    }

    void damagedFilesAreErrors()
    {
        Picture carrier = noise(300, 200, 6);
        QVERIFY(payload::pack(carrier.rasterView(), input(5000, 7)).ok());
        const QByteArray png = *encodePng(carrier);
        Result<RevealedCarrier> r = decodeAndUnpack(png.left(png.size() / 2));
        QVERIFY(!r.ok());
        QVERIFY(!r.error().isEmpty());
        QVERIFY(!decodeFileAndUnpack(QStringLiteral("/nonexistent/carrier.png")).ok());
    }
};

QTEST_GUILESS_MAIN(TestReveal)
#include "test_reveal.moc"
