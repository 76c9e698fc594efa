#include "core/carrier.h"
#include "core/payload.h"
#include "core/seal.h"
#include "imaging/codecs.h"
#include "imaging/reveal.h"
#include "imaging/revealfile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <png.h>

#include <algorithm>
#include <vector>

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

// An interlaced (Adam7) PNG of the picture, written with libpng directly: our encoder writes
// only plain files, and interlaced ones reach the reveal through a different decoder path.
QByteArray interlacedCopy(const Picture& picture)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_set_bgr(png);
    std::vector<png_bytep> rows(size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(picture.row(y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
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

    // The reveal that reads the file row by row must give what the decode of the whole picture
    // gives: the same payload, the same "no hidden data", and for a cut file the same error.
    void fileRevealMatchesTheRaster_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("imageSize"); // 0: no payload at all
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("interlaced");
        QTest::newRow("filter none") << 640 << 480 << 60000 << int(PngFilter::None) << false << false;
        QTest::newRow("filter sub") << 333 << 517 << 60000 << int(PngFilter::Sub) << false << false;
        QTest::newRow("filter paeth") << 501 << 300 << 40000 << int(PngFilter::Paeth) << false << false;
        QTest::newRow("alpha channel") << 400 << 311 << 30000 << int(PngFilter::Paeth) << true << false;
        QTest::newRow("adam7") << 320 << 240 << 20000 << int(PngFilter::None) << false << true;
        QTest::newRow("rows end inside a stream byte") << 7 << 3001 << 6000 << int(PngFilter::Sub) << false << false;
        QTest::newRow("payload in the first rows") << 640 << 480 << 100 << int(PngFilter::None) << false << false;
        QTest::newRow("no payload") << 300 << 200 << 0 << int(PngFilter::None) << false << false;
    }
    void fileRevealMatchesTheRaster()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, imageSize);
        QFETCH(int, filter);
        QFETCH(bool, alpha);
        QFETCH(bool, interlaced);
        Picture carrier = noise(width, height, 11);
        if (alpha) {
            std::vector<uint8_t> plane(size_t(width) * size_t(height));
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = uint8_t(i * 7);
            carrier.setAlphaPlane(std::move(plane));
        }
        if (imageSize > 0)
            QVERIFY(payload::pack(carrier.rasterView(), input(imageSize, 12)).ok());
        const QByteArray file = interlaced ? interlacedCopy(carrier)
                                           : *encodePng(carrier, PngOptions{1, PngFilter(filter), true, 1});
        QVERIFY(!file.isEmpty());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("carrier.png"));
        const auto write = [&path](const QByteArray& bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        QVERIFY(write(file));
        Result<payload::Unpacked> streamed = unpackCarrierFile(path);
        Result<RevealedCarrier> whole = decodeFileAndUnpack(path);
        QVERIFY2(streamed.ok(), qPrintable(streamed.error()));
        QVERIFY(whole.ok());
        QCOMPARE(streamed->status, whole->payload.status);
        QCOMPARE(streamed->status, imageSize > 0 ? payload::UnpackStatus::Ok : payload::UnpackStatus::NoHiddenData);
        QCOMPARE(streamed->imageBytes, whole->payload.imageBytes);
        QCOMPARE(streamed->imageName, whole->payload.imageName);
        QCOMPARE(streamed->lines(), whole->payload.lines());
        if (imageSize > 0)
            QCOMPARE(streamed->imageBytes, input(imageSize, 12).imageBytes);

        // Cut anywhere, the file gives the same answer both ways: the same error, or (cut after
        // the image data) the same payload.
        const int step = std::max(1, int(file.size()) / 37);
        for (int size = 0; size < file.size(); size += step) {
            QVERIFY(write(file.left(size)));
            Result<payload::Unpacked> s = unpackCarrierFile(path);
            Result<RevealedCarrier> w = decodeFileAndUnpack(path);
            QCOMPARE(s.ok(), w.ok());
            if (!s.ok()) {
                QCOMPARE(s.error(), w.error());
                QVERIFY(!s.error().isEmpty());
                continue;
            }
            QCOMPARE(s->status, w->payload.status);
            QCOMPARE(s->imageBytes, w->payload.imageBytes);
        }
        QVERIFY(!unpackCarrierFile(dir.filePath(QStringLiteral("missing.png"))).ok());
    }

    // A sealed payload comes out of the file reveal as the same seal as out of the raster reveal,
    // and the key store's keys open both alike: to the hidden image for the sealing key, to nothing
    // for any other.
    void sealedCarrierRevealsAlikeFromTheFile_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<QStringList>("storeKeys");
        QTest::addColumn<bool>("opens");
        const QString key = QStringLiteral("sealing key \u00e9\u20ac");
        QTest::newRow("sub, the sealing key") << int(PngFilter::Sub) << false << QStringList{key} << true;
        QTest::newRow("paeth, the key among others")
            << int(PngFilter::Paeth) << false << QStringList{QStringLiteral("other"), key} << true;
        QTest::newRow("adam7, the sealing key") << int(PngFilter::None) << true << QStringList{key} << true;
        QTest::newRow("none, a wrong key") << int(PngFilter::None) << false << QStringList{QStringLiteral("other")}
                                           << false;
    }
    void sealedCarrierRevealsAlikeFromTheFile()
    {
        QFETCH(int, filter);
        QFETCH(bool, interlaced);
        QFETCH(QStringList, storeKeys);
        QFETCH(bool, opens);
        Picture carrier = noise(420, 300, 21);
        payload::PackInput in = input(30000, 22);
        in.textEntry = payload::textEntry({"0", "8", "first", QStringLiteral("sealing key \u00e9\u20ac"), "text"});
        in.sealKey = QStringLiteral("sealing key \u00e9\u20ac");
        Result<payload::PackReport> packed = payload::pack(carrier.rasterView(), in);
        QVERIFY2(packed.ok(), qPrintable(packed.error()));
        QVERIFY(packed->sealed);
        const QByteArray file = interlaced ? interlacedCopy(carrier)
                                           : *encodePng(carrier, PngOptions{1, PngFilter(filter), false, 1});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sealed.png"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
        }
        Result<payload::Unpacked> streamed = unpackCarrierFile(path);
        Result<RevealedCarrier> whole = decodeFileAndUnpack(path);
        QVERIFY2(streamed.ok(), qPrintable(streamed.error()));
        QVERIFY(whole.ok());
        QCOMPARE(streamed->status, payload::UnpackStatus::Sealed);
        QCOMPARE(whole->payload.status, payload::UnpackStatus::Sealed);
        QCOMPARE(streamed->sealedBytes, whole->payload.sealedBytes);
        QVERIFY(seal::isSealed(streamed->sealedBytes));

        payload::Unpacked fromFile = seal::openPayload(std::move(*streamed), storeKeys);
        payload::Unpacked fromRaster = seal::openPayload(std::move(whole->payload), storeKeys);
        QCOMPARE(fromFile.ok(), opens);
        QCOMPARE(fromRaster.ok(), opens);
        QCOMPARE(fromFile.status, fromRaster.status);
        QCOMPARE(fromFile.imageBytes, fromRaster.imageBytes);
        QCOMPARE(fromFile.lines(), fromRaster.lines());
        if (opens) {
            QVERIFY(fromFile.sealed);
            QCOMPARE(fromFile.imageBytes, in.imageBytes);
            QCOMPARE(fromFile.headerLine(3), in.sealKey);
        } else {
            QVERIFY(fromFile.imageBytes.isEmpty());
        }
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

    // A carrier cut anywhere (a truncated download) is an error or, cut after its last image
    // data, the whole picture; never a crash, never a read of freed memory. Run under the
    // sanitizers (make sanitize) this walks every exit path of the decoders while the second
    // thread is busy.
    void truncatedCarriersAtEverySize_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("steps");
        QTest::newRow("png") << "png" << 160;
        QTest::newRow("interlaced png") << "interlaced" << 40;
        QTest::newRow("jpeg") << "jpeg" << 60;
    }
    void truncatedCarriersAtEverySize()
    {
        QFETCH(QString, format);
        QFETCH(int, steps);
        Picture carrier = noise(320, 240, 8);
        QVERIFY(payload::pack(carrier.rasterView(), input(20000, 9)).ok());
        QByteArray file;
        if (format == QLatin1String("jpeg")) {
            file = *encodeJpeg(carrier);
        } else {
            file = *encodePng(carrier, PngOptions{1, PngFilter::None, false, 1});
            if (format == QLatin1String("interlaced"))
                file = interlacedCopy(carrier);
        }
        QVERIFY(!file.isEmpty());
        const int header = 8 + 25; // signature and IHDR, or a JPEG's first segments
        const int step = std::max(1, int(file.size() - header) / steps);
        QList<int> sizes;
        for (int size = header; size < file.size(); size += step)
            sizes << size;
        sizes << int(file.size()) - 1 << int(file.size()) - 12 << int(file.size());
        for (int size : sizes) {
            Result<RevealedCarrier> r = decodeAndUnpack(file.left(size));
            if (!r.ok()) {
                QVERIFY2(!r.error().isEmpty(), qPrintable(QString::number(size)));
                continue;
            }
            // Only a cut after the image data may decode, and then it is the whole picture.
            QCOMPARE(r->picture.width(), 320);
            if (format != QLatin1String("jpeg")) {
                QVERIFY2(r->payload.ok(), qPrintable(QStringLiteral("%1: %2").arg(size).arg(r->payload.error)));
                QCOMPARE(r->payload.imageBytes, input(20000, 9).imageBytes);
            }
        }
    }

    // The header may claim up to 3 * W * H bytes, eight times what the carrier holds: the reveal
    // reads what is there, like the plain unpack, and allocates no more than that.
    void claimedLengthBeyondTheCarrier()
    {
        Picture carrier = noise(400, 300, 10);
        ClearHiddenText(carrier.rasterView());
        const int32_t claim = 3 * 400 * 300 - 1;
        const QByteArray bytes(GetHiddenDataSpace(carrier.rasterView()) + 64, 'z');
        WriteHiddenData(carrier.rasterView(), reinterpret_cast<const uint8_t*>(bytes.constData()), claim);
        const payload::Unpacked plain = payload::unpack(carrier.rasterView());
        Result<RevealedCarrier> r = decodeAndUnpack(*encodePng(carrier, PngOptions{1, PngFilter::None, false, 1}));
        QVERIFY(r.ok());
        QCOMPARE(r->payload.status, plain.status);
        QCOMPARE(r->payload.status, payload::UnpackStatus::NotAnArchive);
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
