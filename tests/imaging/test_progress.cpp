// What the image library tells about work in progress (the share of a picture decoded or written)
// and how it recognises the composer's stand-in for a missing image to hide.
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

Picture transparent(int w, int h, uint8_t alpha)
{
    Picture p(w, h);
    p.setAlphaPlane(std::vector<uint8_t>(size_t(w) * size_t(h), alpha));
    return p;
}

// Values must rise strictly, start somewhere below 100 for a picture reported row by row, and end at
// 100 exactly once.
QString progressFault(const QList<int>& values, bool rowByRow)
{
    if (values.isEmpty())
        return QStringLiteral("no progress was reported");
    for (qsizetype i = 1; i < values.size(); ++i)
        if (values[i] <= values[i - 1])
            return QStringLiteral("not rising at %1").arg(i);
    if (values.last() != 100)
        return QStringLiteral("ends at %1").arg(values.last());
    if (values.first() < 0)
        return QStringLiteral("starts below 0");
    if (rowByRow && values.size() < 3)
        return QStringLiteral("only %1 report(s) for a picture decoded row by row").arg(values.size());
    return {};
}

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void revealReportsTheShareDecoded_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("rowByRow");
        QTest::newRow("PNG") << "png" << true;
        QTest::newRow("JPEG") << "jpeg" << true;
        QTest::newRow("progressive JPEG") << "progressive" << false;
    }

    void revealReportsTheShareDecoded()
    {
        QFETCH(QString, format);
        QFETCH(bool, rowByRow);
        Picture carrier = noise(320, 900, 4);
        QByteArray file;
        if (format == QLatin1String("png")) {
            payload::PackInput in;
            in.imageName = QStringLiteral("hidden.png");
            in.imageBytes = QByteArray(3000, 'x');
            in.textEntry = payload::textEntry({"0", "8", "k", "k", "text"});
            QVERIFY(payload::pack(carrier.rasterView(), in).ok());
            PngOptions options;
            options.threads = 1;
            file = *encodePng(carrier, options);
        } else {
            JpegOptions options;
            options.progressive = format == QLatin1String("progressive");
            file = *encodeJpeg(carrier, options);
        }
        QList<int> seen;
        Result<RevealedCarrier> r = decodeAndUnpack(file, {}, [&seen](int percent) { seen.append(percent); });
        QVERIFY2(r.ok(), qPrintable(r.error()));
        const QString fault = progressFault(seen, rowByRow);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        if (format == QLatin1String("png"))
            QVERIFY(r->payload.ok());

        // A picture that fails part-way never claims to be whole.
        seen.clear();
        (void)decodeAndUnpack(file.left(file.size() / 2), {}, [&seen](int percent) { seen.append(percent); });
        QVERIFY(!seen.contains(100));
    }

    void pngWriterReportsTheShareWritten_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("one thread") << 1 << false;
        QTest::newRow("one thread, alpha") << 1 << true;
        QTest::newRow("parallel") << 4 << false;
    }

    void pngWriterReportsTheShareWritten()
    {
        QFETCH(int, threads);
        QFETCH(bool, alpha);
        Picture picture = noise(1200, 1100, 9);
        if (alpha)
            picture.addOpaqueAlpha();
        PngOptions options;
        options.threads = threads;
        options.level = 1;
        QList<int> seen;
        options.progress = [&seen](int percent) { seen.append(percent); };
        Result<QByteArray> png = encodePng(picture, options);
        QVERIFY2(png.ok(), qPrintable(png.error()));
        // On one thread the rows are reported as they are compressed. With several, a band is
        // reported when it is done, and on a busy machine the bands may all end between two reports:
        // then the share still rises and ends at 100, but in as few as two steps.
        const QString fault = progressFault(seen, threads == 1);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        Result<Picture> back = decode(*png);
        QVERIFY(back.ok());
        QVERIFY(back->width() == 1200 && back->height() == 1100);
    }

    void textOnlyPlaceholder_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("5 x 5, all transparent") << *encodePng(transparent(5, 5, 0)) << true;
        QTest::newRow("5 x 5, one opaque pixel") << [] {
            Picture p = transparent(5, 5, 0);
            p.alpha()[12] = 255;
            return *encodePng(p);
        }() << false;
        QTest::newRow("5 x 5 without alpha") << *encodePng(noise(5, 5, 1)) << false;
        QTest::newRow("5 x 6, all transparent") << *encodePng(transparent(5, 6, 0)) << false;
        QTest::newRow("2 x 2 of a key-sending picture") << *encodePng(transparent(2, 2, 0)) << false;
        QTest::newRow("5 x 5 JPEG") << *encodeJpeg(noise(5, 5, 2)) << false;
        QTest::newRow("not a picture") << QByteArray("hello") << false;
    }

    void textOnlyPlaceholder()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, placeholder);
        QCOMPARE(isTextOnlyPlaceholder(entry), placeholder);
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
