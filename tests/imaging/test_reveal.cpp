#include "core/carrier.h"
#include "core/payload.h"
#include "core/seal.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "imaging/idatrows_internal.h"
#include "imaging/pngread_internal.h"
#include "imaging/reveal.h"
#include "imaging/revealfile.h"
#include "imaging/revealfile_internal.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <optional>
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

// A PNG of the picture written with libpng directly: interlaced (Adam7), which our encoder never
// writes and which reaches the reveal through a different decoder path, or plain with the filters
// libpng may choose from (PNG_FILTER_UP, PNG_ALL_FILTERS, ...), which our encoder does not all use.
QByteArray libpngCopy(const Picture& picture, bool interlaced, int filters = PNG_FILTER_NONE)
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
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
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

QByteArray interlacedCopy(const Picture& picture)
{
    return libpngCopy(picture, true);
}

uint32_t bigEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out;
    const auto put32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char(v >> shift));
    };
    put32(uint32_t(data.size()));
    const QByteArray body = type + data;
    out.append(body);
    put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    return out;
}

// The PNG with its image data (the zlib stream of every IDAT chunk, joined) given to change, then
// cut into IDAT chunks of the sizes given, in turn (the last one again until the data is out).
QByteArray withImageData(const QByteArray& png, const std::function<void(QByteArray&)>& change,
                         const QList<int>& chunkSizes = {8192})
{
    QByteArray before, data, after;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qsizetype(bigEndian32(png.constData() + at));
        const QByteArray whole = png.mid(at, length + 12);
        if (png.mid(at + 4, 4) == "IDAT")
            data += png.mid(at + 8, length);
        else
            (data.isEmpty() ? before : after) += whole;
        at += length + 12;
    }
    change(data);
    QByteArray out = png.left(8) + before;
    for (qsizetype at = 0, i = 0; at < data.size(); ++i) {
        const int n = chunkSizes[std::min<qsizetype>(i, chunkSizes.size() - 1)];
        out += chunk("IDAT", data.mid(at, n));
        at += n;
    }
    return out + after;
}

QByteArray inflated(const QByteArray& stream)
{
    z_stream z = {};
    inflateInit(&z);
    QByteArray out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    int ret = Z_OK;
    while (ret == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        ret = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return out;
}

// A zlib stream of the bytes with the given window (9 to 15 bits), and a preset dictionary if given.
QByteArray deflated(const QByteArray& raw, int windowBits = 15, const QByteArray& dictionary = {})
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    if (!dictionary.isEmpty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.constData()), uInt(dictionary.size()));
    QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

using detail::PngRoad;

// Both roads of the file reveal against the picture decoder's unpack, on one file: the same
// payload or the same error text. Returns what differs (empty when nothing does) and, in fastTaken,
// the road the fast reveal took.
QString differenceBetweenRoads(const QString& path, PngRoad* fastTaken)
{
    PngRoad libpngTaken = PngRoad::Fast;
    const Result<payload::Unpacked> fast = detail::unpackCarrierFileBy(path, {}, PngRoad::Fast, fastTaken);
    const Result<payload::Unpacked> slow = detail::unpackCarrierFileBy(path, {}, PngRoad::Libpng, &libpngTaken);
    const Result<RevealedCarrier> whole = decodeFileAndUnpack(path);
    if (libpngTaken != PngRoad::Libpng)
        return QStringLiteral("the libpng road was asked for and the fast one taken");
    const auto differs = [&whole](const Result<payload::Unpacked>& r, const QString& road) -> QString {
        if (r.ok() != whole.ok() || (!r.ok() && r.error() != whole.error()))
            return QStringLiteral("%1 road: \"%2\", the decoder: \"%3\"")
                .arg(road, r.ok() ? QStringLiteral("ok") : r.error(),
                     whole.ok() ? QStringLiteral("ok") : whole.error());
        if (!r.ok())
            return r.error().isEmpty() ? road + QStringLiteral(" road: an error without a text") : QString();
        if (r->status != whole->payload.status || r->imageBytes != whole->payload.imageBytes
            || r->imageName != whole->payload.imageName || r->lines() != whole->payload.lines()
            || r->sealedBytes != whole->payload.sealedBytes)
            return road + QStringLiteral(" road: another payload than the decoder's");
        return {};
    };
    const QString f = differs(fast, QStringLiteral("fast"));
    return f.isEmpty() ? differs(slow, QStringLiteral("libpng")) : f;
}

// What IdatRowReader made of a PNG's image data, read in batches of a given number of rows after
// libpng has read the chunks before it (as the reveal and the picture decoder read them): whether
// it started, the outcome of each batch with its rows when it gave them, and finish()'s answer.
struct IdatReading
{
    bool started = false;
    QList<bool> batches;
    QList<QByteArray> rows; // a batch's BGR rows then its alpha, empty for a batch that failed
    bool finished = false;
    bool onTwoThreads = false;

    bool readAll() const { return started && finished; }
    // The same answer: both read it all or neither did, and every batch both gave holds the same
    // rows. Where the data is damaged, the batch at which each gives up may differ (one thread
    // fails the batch it inflates the fault in, two fail the slot of the ring), never the answer.
    bool sameAnswer(const IdatReading& o) const
    {
        if (started != o.started || readAll() != o.readAll())
            return false;
        for (qsizetype i = 0; i < std::min(batches.size(), o.batches.size()); ++i)
            if (batches[i] && o.batches[i] && rows[i] != o.rows[i])
                return false;
        return !readAll() || rows == o.rows;
    }
};

// Everything libpng's setjmp frame must not see destroyed.
struct IdatHead
{
    QFile file;
    detail::PngBlockSource source;
    QString error;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~IdatHead()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

bool readChunksBeforeImageData(IdatHead& h)
{
    if (setjmp(png_jmpbuf(h.png)))
        return false;
    png_set_read_fn(h.png, &h.source, detail::readPngBlocks);
    detail::limitPngReader(h.png, {});
    png_read_info(h.png, h.info);
    return true;
}

IdatReading readIdatRows(const QString& path, detail::IdatRowReader::Threads threads, int rowsPerSlot, int slotCount,
                         int batch)
{
    IdatReading out;
    IdatHead h;
    h.file.setFileName(path);
    if (!h.file.open(QIODevice::ReadOnly))
        return out;
    h.source.start(&h.file);
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &h.error, detail::keepPngError, detail::ignorePngWarning);
    h.info = png_create_info_struct(h.png);
    if (!readChunksBeforeImageData(h))
        return out;
    const int width = int(png_get_image_width(h.png, h.info)), height = int(png_get_image_height(h.png, h.info));
    const int colorType = png_get_color_type(h.png, h.info);
    detail::IdatRowReader reader(threads, rowsPerSlot, slotCount);
    out.started = reader.start(&h.source, h.source.lastEight, width, height, colorType);
    out.onTwoThreads = reader.onTwoThreads();
    if (!out.started)
        return out;
    const bool alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < height; y += batch) {
        const int n = std::min(batch, height - y);
        QByteArray bgr(qsizetype(n) * width * 3, '\0'), a(alpha ? qsizetype(n) * width : 0, '\0');
        const bool ok = reader.readRows(reinterpret_cast<uint8_t*>(bgr.data()),
                                        alpha ? reinterpret_cast<uint8_t*>(a.data()) : nullptr, n);
        out.batches << ok;
        out.rows << (ok ? bgr + a : QByteArray());
        if (!ok)
            return out;
    }
    out.finished = reader.finish();
    return out;
}

bool writeBytesTo(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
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
        QTest::addColumn<int>("libpngFilters"); // 0: our encoder writes the file with `filter`
        QTest::newRow("filter none") << 640 << 480 << 60000 << int(PngFilter::None) << false << false << 0;
        QTest::newRow("filter sub") << 333 << 517 << 60000 << int(PngFilter::Sub) << false << false << 0;
        QTest::newRow("filter paeth") << 501 << 300 << 40000 << int(PngFilter::Paeth) << false << false << 0;
        QTest::newRow("filter up, libpng's chunks") << 333 << 517 << 60000 << 0 << false << false
                                                   << int(PNG_FILTER_UP);
        QTest::newRow("filter average, libpng's chunks")
            << 501 << 300 << 40000 << 0 << false << false << int(PNG_FILTER_AVG);
        QTest::newRow("every filter, chosen row by row")
            << 640 << 480 << 60000 << 0 << false << false << int(PNG_ALL_FILTERS);
        QTest::newRow("alpha channel") << 400 << 311 << 30000 << int(PngFilter::Paeth) << true << false << 0;
        QTest::newRow("adam7") << 320 << 240 << 20000 << int(PngFilter::None) << false << true << 0;
        QTest::newRow("rows end inside a stream byte") << 7 << 3001 << 6000 << int(PngFilter::Sub) << false << false
                                                       << 0;
        QTest::newRow("payload in the first rows") << 640 << 480 << 100 << int(PngFilter::None) << false << false
                                                   << 0;
        QTest::newRow("no payload") << 300 << 200 << 0 << int(PngFilter::None) << false << false << 0;
        QTest::newRow("no payload, alpha channel") << 300 << 200 << 0 << int(PngFilter::Paeth) << true << false << 0;
        QTest::newRow("no payload, every filter") << 301 << 203 << 0 << 0 << false << false << int(PNG_ALL_FILTERS);
        QTest::newRow("no payload, adam7") << 120 << 90 << 0 << int(PngFilter::None) << false << true << 0;
        // One pixel a row: the ordinary header is only known after the second batch of rows.
        QTest::newRow("no payload, one pixel wide") << 1 << 70 << 0 << int(PngFilter::Sub) << false << false << 0;
        QTest::newRow("no payload, a single row") << 50 << 1 << 0 << int(PngFilter::None) << false << false << 0;
    }
    void fileRevealMatchesTheRaster()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, imageSize);
        QFETCH(int, filter);
        QFETCH(bool, alpha);
        QFETCH(bool, interlaced);
        QFETCH(int, libpngFilters);
        Picture carrier = noise(width, height, 11);
        if (alpha) {
            std::vector<uint8_t> plane(size_t(width) * size_t(height));
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = uint8_t(i * 7);
            carrier.setAlphaPlane(std::move(plane));
        }
        if (imageSize > 0)
            QVERIFY(payload::pack(carrier.rasterView(), input(imageSize, 12)).ok());
        const QByteArray file = interlaced || libpngFilters != 0
                                    ? libpngCopy(carrier, interlaced, libpngFilters)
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
        // Asked for the pixels, the same answer; the pixels come with a picture that holds no
        // ordinary payload and that the fast road reads, and are then those of the picture decoder.
        const auto checkPixels = [&path](const Result<payload::Unpacked>& plain, bool expectPixels) -> QString {
            std::optional<Picture> pixels;
            const Result<payload::Unpacked> r = unpackCarrierFile(path, &pixels);
            if (r.ok() != plain.ok() || (!r.ok() && r.error() != plain.error()))
                return QStringLiteral("another answer: %1").arg(r.ok() ? QString() : r.error());
            if (r.ok() && (r->status != plain->status || r->imageBytes != plain->imageBytes))
                return QStringLiteral("another payload");
            if (pixels.has_value() != expectPixels)
                return QStringLiteral("pixels %1").arg(pixels ? "given" : "missing");
            // Asked for the stealth search's two bits a sample instead: the same answer, a plane
            // exactly where pixels come, and the plane that the decoded picture gives.
            std::optional<stealth::SamplePlane> plane;
            const Result<payload::Unpacked> p = unpackCarrierFile(path, &plane);
            if (p.ok() != plain.ok() || (!p.ok() && p.error() != plain.error()))
                return QStringLiteral("another answer with a plane: %1").arg(p.ok() ? QString() : p.error());
            if (p.ok() && (p->status != plain->status || p->imageBytes != plain->imageBytes))
                return QStringLiteral("another payload with a plane");
            if (plane.has_value() != expectPixels)
                return QStringLiteral("plane %1").arg(plane ? "given" : "missing");
            if (!pixels)
                return {};
            stealth::SamplePlane expected(pixels->width(), pixels->height());
            expected.appendRows(pixels->bgr(), pixels->stride(), pixels->alpha(), pixels->height());
            if (!plane->complete() || plane->wordPairs() != expected.wordPairs() ||
                memcmp(plane->words(), expected.words(), expected.wordPairs() * 16) != 0)
                return QStringLiteral("another plane");
            const Result<Picture> decoded = decodeFile(path);
            if (!decoded.ok() || decoded->width() != pixels->width() || decoded->height() != pixels->height() ||
                decoded->hasAlpha() != pixels->hasAlpha())
                return QStringLiteral("pixels of another size or kind");
            for (int y = 0; y < pixels->height(); ++y) {
                if (memcmp(decoded->row(y), pixels->row(y), size_t(pixels->width()) * 3) != 0)
                    return QStringLiteral("row %1 differs").arg(y);
            }
            if (pixels->hasAlpha() &&
                memcmp(decoded->alpha(), pixels->alpha(), size_t(pixels->width()) * size_t(pixels->height())) != 0)
                return QStringLiteral("alpha differs");
            return {};
        };
        const QString pixelsDiffer = checkPixels(streamed, imageSize == 0 && !interlaced);
        QVERIFY2(pixelsDiffer.isEmpty(), qPrintable(pixelsDiffer));
        // The fast road and libpng's give the same, and a plain file is read by the fast one.
        PngRoad taken = PngRoad::Libpng;
        const QString difference = differenceBetweenRoads(path, &taken);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(taken, interlaced ? PngRoad::Libpng : PngRoad::Fast);

        // Cut anywhere, the file gives the same answer both ways: the same error, or (cut after
        // the image data) the same payload.
        const int step = std::max(1, int(file.size()) / 37);
        for (int size = 0; size < file.size(); size += step) {
            QVERIFY(write(file.left(size)));
            const QString cut = differenceBetweenRoads(path, &taken);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(size).arg(cut)));
            Result<payload::Unpacked> s = unpackCarrierFile(path);
            Result<RevealedCarrier> w = decodeFileAndUnpack(path);
            // A file cut inside its image data gives no pixels: the error is libpng's, as ever.
            const QString cutPixels =
                checkPixels(s, s.ok() && imageSize == 0 && !interlaced && decodeFile(path).ok() &&
                                   taken == PngRoad::Fast);
            QVERIFY2(cutPixels.isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(size).arg(cutPixels)));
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

    // However the image data is cut into IDAT chunks (the zlib header split between two, empty
    // chunks, chunks of a byte, one chunk for everything), the fast road reads it, and reads it
    // as libpng does.
    void idatChunksOfAnySize_data()
    {
        QTest::addColumn<QList<int>>("chunkSizes");
        QTest::newRow("one chunk") << QList<int>{1 << 30};
        QTest::newRow("header split, empty chunks") << QList<int>{1, 0, 1, 2, 0, 3, 7, 4093};
        QTest::newRow("five bytes a chunk") << QList<int>{5};
        QTest::newRow("the end of the stream alone") << QList<int>{1 << 30};
    }
    void idatChunksOfAnySize()
    {
        QFETCH(QList<int>, chunkSizes);
        Picture carrier = noise(120, 90, 31);
        QVERIFY(payload::pack(carrier.rasterView(), input(2000, 32)).ok());
        const QByteArray png = *encodePng(carrier, PngOptions{5, PngFilter::Paeth, false, 1});
        QByteArray file = withImageData(png, [](QByteArray&) {}, chunkSizes);
        if (QByteArray(QTest::currentDataTag()) == "the end of the stream alone") {
            // The last four bytes of the stream (its Adler-32) in a chunk of their own.
            qsizetype dataSize = 0;
            file = withImageData(png, [&dataSize](QByteArray& d) { dataSize = d.size(); });
            file = withImageData(png, [](QByteArray&) {}, {int(dataSize) - 4, 4});
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chunks.png"));
        QVERIFY(writeBytesTo(path, file));
        PngRoad taken = PngRoad::Libpng;
        const QString difference = differenceBetweenRoads(path, &taken);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(taken, PngRoad::Fast);
        Result<payload::Unpacked> r = unpackCarrierFile(path);
        QVERIFY(r.ok());
        QCOMPARE(r->imageBytes, input(2000, 32).imageBytes);
    }

    // Damaged image data, or image data the fast road leaves to libpng, reveals as libpng reveals
    // it: the same error text (a corrupt Deflate stream, a wrong checksum, an unknown filter), or
    // the same payload where libpng only warns. The picture is smooth, so that the stream is made
    // of Huffman-coded blocks rather than stored ones.
    void damagedImageDataRevealsAsLibpngDoes_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("fastRoad"); // whether the fast reader reads it all (true) or libpng does
        const std::pair<const char*, bool> rows[] = {
            {"a flipped byte in the compressed data", false},
            {"a wrong Adler-32", false},
            {"a wrong zlib header check", false},
            {"a wrong CRC on an IDAT chunk", false},
            {"a wrong CRC on the last IDAT chunk", false},
            {"an unknown filter", false},
            {"rows missing at the end", false},
            {"a row more than the picture has", false},
            {"a 512-byte window", true},
            {"a 512-byte window claimed, 32 KB used", false},
            {"a preset dictionary", false},
            {"the stream cut, then IEND", false},
            {"bytes after the end of the stream", true},
            {"an IDAT chunk of 9 MB", false},
            {"a chunk between the IDAT chunks", false},
        };
        for (const auto& [damage, fast] : rows)
            QTest::newRow(damage) << QString::fromLatin1(damage) << fast;
    }
    void damagedImageDataRevealsAsLibpngDoes()
    {
        QFETCH(QString, damage);
        QFETCH(bool, fastRoad);
        const int width = 160, height = 120;
        Picture carrier(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x)
                carrier.row(y)[x] = uint8_t(x / 3 + 2 * y + x % 3 * 40);
        QVERIFY(payload::pack(carrier.rasterView(), input(3000, 33)).ok());
        const QByteArray png = *encodePng(carrier, PngOptions{6, PngFilter::Paeth, false, 1});
        const int stride = 1 + 3 * width;
        const auto recompressed = [](const std::function<void(QByteArray&)>& change, int windowBits = 15,
                                     const QByteArray& dictionary = {}) {
            return [change, windowBits, dictionary](QByteArray& data) {
                QByteArray raw = inflated(data);
                change(raw);
                data = deflated(raw, windowBits, dictionary);
            };
        };
        const QList<int> chunks{700};
        QByteArray file;
        if (damage == QLatin1String("a flipped byte in the compressed data"))
            file = withImageData(png, [](QByteArray& d) { d[d.size() / 2] = char(d[d.size() / 2] ^ 0x5a); }, chunks);
        else if (damage == QLatin1String("a wrong Adler-32"))
            file = withImageData(png, [](QByteArray& d) { d[d.size() - 1] = char(d[d.size() - 1] ^ 1); }, chunks);
        else if (damage == QLatin1String("a wrong zlib header check"))
            file = withImageData(png, [](QByteArray& d) { d[1] = char(d[1] ^ 1); }, chunks);
        else if (damage == QLatin1String("an unknown filter"))
            file = withImageData(png, recompressed([stride](QByteArray& raw) { raw[stride * 5] = 5; }), chunks);
        else if (damage == QLatin1String("rows missing at the end"))
            file = withImageData(png, recompressed([stride](QByteArray& raw) { raw.chop(2 * stride + 7); }), chunks);
        else if (damage == QLatin1String("a row more than the picture has"))
            file = withImageData(png, recompressed([stride](QByteArray& raw) { raw += QByteArray(stride, 1); }),
                                 chunks);
        else if (damage == QLatin1String("a 512-byte window"))
            file = withImageData(png, recompressed([](QByteArray&) {}, 9), chunks);
        else if (damage == QLatin1String("a preset dictionary"))
            file = withImageData(png, recompressed([](QByteArray&) {}, 15, QByteArrayLiteral("a dictionary")), chunks);
        else if (damage == QLatin1String("the stream cut, then IEND"))
            file = withImageData(png, [](QByteArray& d) { d.chop(d.size() / 3); }, chunks);
        else if (damage == QLatin1String("bytes after the end of the stream"))
            file = withImageData(png, [](QByteArray& d) { d += QByteArray(100, 'x'); }, chunks);
        else if (damage == QLatin1String("a 512-byte window claimed, 32 KB used"))
            // Copies from further back than 512 bytes, which zlib refuses under this header.
            file = withImageData(png, [](QByteArray& d) {
                d[0] = char(0x18);
                d[1] = char(31 - (0x18 << 8) % 31);
            }, chunks);
        else if (damage == QLatin1String("an IDAT chunk of 9 MB"))
            // Longer than the chunk allowance (8 MB) and than the picture's filtered size.
            file = withImageData(png, [](QByteArray& d) { d += QByteArray(9 << 20, 0); }, {1 << 30});
        else
            file = withImageData(png, [](QByteArray&) {}, chunks);

        const auto idatCrcAt = [&file](int which) -> qsizetype { // which: -1 for the last
            QList<qsizetype> ends;
            for (qsizetype at = 8; at + 12 <= file.size();) {
                const auto length = qsizetype(bigEndian32(file.constData() + at));
                if (file.mid(at + 4, 4) == "IDAT")
                    ends << at + 8 + length;
                at += length + 12;
            }
            return which < 0 ? ends.last() : ends[which];
        };
        if (damage == QLatin1String("a wrong CRC on an IDAT chunk"))
            file[idatCrcAt(1)] = char(file[idatCrcAt(1)] ^ 0x10);
        if (damage == QLatin1String("a wrong CRC on the last IDAT chunk"))
            file[idatCrcAt(-1) + 3] = char(file[idatCrcAt(-1) + 3] ^ 0x01);
        if (damage == QLatin1String("a chunk between the IDAT chunks")) {
            const qsizetype at = idatCrcAt(2) + 4;
            file.insert(at, chunk("tEXt", QByteArrayLiteral("Comment\0between")));
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.png"));
        QVERIFY(writeBytesTo(path, file));
        PngRoad taken = PngRoad::Libpng;
        const QString difference = differenceBetweenRoads(path, &taken);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(taken, fastRoad ? PngRoad::Fast : PngRoad::Libpng);
    }

    // The reveal inflates on a second thread while the calling thread unfilters: the rows, their
    // outcome batch by batch and the end's checks must be those of the reader on one thread, for
    // every filter and kind of damage, with rings so small that the threads meet at every row and
    // with batches that cross the ring's slots; a file cut anywhere must fail both.
    void twoThreadsReadAsOne_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("filters"); // libpng's filters, or -1: our encoder with Paeth and an alpha plane
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("rowsPerSlot"); // 0: the reveal's own ring
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<int>("batch");
        QTest::newRow("filter none, a row a slot, two slots") << 97 << 61 << int(PNG_FILTER_NONE) << "" << 1 << 2 << 16;
        QTest::newRow("filter sub, batches across slots") << 97 << 61 << int(PNG_FILTER_SUB) << "" << 3 << 2 << 16;
        QTest::newRow("filter up, slots larger than batches") << 97 << 61 << int(PNG_FILTER_UP) << "" << 20 << 3 << 7;
        QTest::newRow("filter average, a row a batch") << 97 << 61 << int(PNG_FILTER_AVG) << "" << 5 << 4 << 1;
        QTest::newRow("filter paeth") << 97 << 61 << int(PNG_FILTER_PAETH) << "" << 2 << 2 << 16;
        QTest::newRow("every filter, the reveal's ring") << 640 << 480 << int(PNG_ALL_FILTERS) << "" << 0 << 0 << 16;
        QTest::newRow("a large picture, the reveal's ring on one 2 MB page")
            << 1500 << 1000 << int(PNG_ALL_FILTERS) << "" << 0 << 0 << 16;
        QTest::newRow("alpha plane, paeth") << 83 << 57 << -1 << "" << 4 << 2 << 16;
        QTest::newRow("one pixel wide") << 1 << 70 << int(PNG_ALL_FILTERS) << "" << 3 << 2 << 16;
        QTest::newRow("a single row") << 50 << 1 << int(PNG_FILTER_SUB) << "" << 0 << 0 << 16;
        QTest::newRow("a flipped byte in the compressed data")
            << 97 << 61 << int(PNG_ALL_FILTERS) << "flip" << 3 << 2 << 16;
        QTest::newRow("a wrong Adler-32") << 97 << 61 << int(PNG_FILTER_SUB) << "adler" << 3 << 2 << 16;
        QTest::newRow("an unknown filter") << 97 << 61 << int(PNG_FILTER_UP) << "filter" << 3 << 2 << 16;
        QTest::newRow("rows missing at the end") << 97 << 61 << int(PNG_FILTER_NONE) << "short" << 3 << 2 << 16;
        QTest::newRow("a row more than the picture has") << 97 << 61 << int(PNG_FILTER_NONE) << "long" << 3 << 2 << 16;
    }
    void twoThreadsReadAsOne()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, filters);
        QFETCH(QString, damage);
        QFETCH(int, rowsPerSlot);
        QFETCH(int, slotCount);
        QFETCH(int, batch);
        Picture picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x)
                picture.row(y)[x] = uint8_t(x / 3 * 5 + y * 3 + (x * 7919 + y * 104729) % 23);
        QByteArray png;
        if (filters < 0) {
            std::vector<uint8_t> plane(size_t(width) * size_t(height));
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = uint8_t(i * 13);
            picture.setAlphaPlane(std::move(plane));
            png = *encodePng(picture, PngOptions{6, PngFilter::Paeth, true, 1});
        } else {
            png = libpngCopy(picture, false, filters);
        }
        const int stride = 1 + 3 * width;
        const auto recompressed = [&png](const std::function<void(QByteArray&)>& change) {
            return withImageData(png,
                                 [&change](QByteArray& data) {
                                     QByteArray raw = inflated(data);
                                     change(raw);
                                     data = deflated(raw);
                                 },
                                 {1000});
        };
        QByteArray file = withImageData(png, [](QByteArray&) {}, {1000});
        if (damage == QLatin1String("flip"))
            file = withImageData(png, [](QByteArray& d) { d[d.size() / 2] = char(d[d.size() / 2] ^ 0x5a); }, {1000});
        else if (damage == QLatin1String("adler"))
            file = withImageData(png, [](QByteArray& d) { d[d.size() - 1] = char(d[d.size() - 1] ^ 1); }, {1000});
        else if (damage == QLatin1String("filter"))
            file = recompressed([stride](QByteArray& raw) { raw[stride * 17] = 7; });
        else if (damage == QLatin1String("short"))
            file = recompressed([stride](QByteArray& raw) { raw.chop(2 * stride + 5); });
        else if (damage == QLatin1String("long"))
            file = recompressed([stride](QByteArray& raw) { raw += QByteArray(stride, 2); });

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.png"));
        using Threads = detail::IdatRowReader::Threads;
        const auto compare = [&](qsizetype size) -> QString {
            if (!writeBytesTo(path, file.left(size)))
                return QStringLiteral("not written");
            const IdatReading one = readIdatRows(path, Threads::One, 0, 0, batch);
            const IdatReading two = readIdatRows(path, Threads::Two, rowsPerSlot, slotCount, batch);
            if (two.started && !two.onTwoThreads)
                return QStringLiteral("no second thread");
            if (!one.sameAnswer(two))
                return QStringLiteral("cut at %1 of %2: one thread %3 batches, finish %4; two threads %5, finish %6")
                    .arg(size)
                    .arg(file.size())
                    .arg(one.batches.count(true))
                    .arg(one.finished)
                    .arg(two.batches.count(true))
                    .arg(two.finished);
            return {};
        };
        const QString whole = compare(file.size());
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
        const IdatReading read = readIdatRows(path, Threads::Two, rowsPerSlot, slotCount, batch);
        QVERIFY(read.started);
        QCOMPARE(read.finished, damage.isEmpty());
        if (damage.isEmpty()) {
            // And the rows are the picture's.
            QByteArray expected;
            for (int y = 0; y < height; y += batch) {
                const int n = std::min(batch, height - y);
                for (int i = 0; i < n; ++i)
                    expected += QByteArray(reinterpret_cast<const char*>(picture.row(y + i)), width * 3);
                if (filters < 0)
                    expected +=
                        QByteArray(reinterpret_cast<const char*>(picture.alpha() + size_t(y) * width), n * width);
            }
            QCOMPARE(read.rows.join(), expected);
        }
        // Cut inside the image data (and just after it), at about forty sizes.
        const qsizetype from = file.indexOf("IDAT") + 4;
        const qsizetype step = std::max<qsizetype>(1, (file.size() - from) / 40);
        for (qsizetype size = from; size < file.size(); size += step) {
            const QString cut = compare(size);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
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
