// Hostile files that claim or inflate to far more than any limit allows: each must be refused (or
// read only as far as its declared, acceptable size) with a clear message, by the real `orvelle`
// tool in a child process whose peak memory stays under twice the limit that applies. The files are
// made here at run time, small on disk: zero runs compress about a thousandfold and the large
// list and key files are sparse.
#include "core/carrier.h"
#include "core/codec.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"
#include "support/childrun.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using namespace orvelle;

namespace {

constexpr qint64 MiB = 1024 * 1024;
// The limits the tool applies (imaging::DecodeLimits, payload::MaxEntrySize, listfile::MaxListFileSize).
constexpr qint64 RasterLimit = 300LL * 1000 * 1000 * 3; // 300 megapixels of 3 bytes
constexpr qint64 EntryLimit = payload::MaxEntrySize;
constexpr qint64 ListLimit = listfile::MaxListFileSize;

void put16be(QByteArray& b, quint32 v)
{
    b.append(char(v >> 8)).append(char(v));
}
void put32be(QByteArray& b, quint32 v)
{
    put16be(b, v >> 16);
    put16be(b, v & 0xFFFF);
}
void put16le(QByteArray& b, quint32 v)
{
    b.append(char(v)).append(char(v >> 8));
}
void put32le(QByteArray& b, quint32 v)
{
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}

// A raw Deflate stream of `megabytes` MiB of zero bytes, ended with a final block. One MiB is
// compressed once behind a full flush (byte-aligned, no reference before its start), so its bytes
// can simply be repeated.
QByteArray rawDeflateZeros(qint64 megabytes)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(MiB, '\0');
    QByteArray segment(64 * 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(segment.data());
    z.avail_out = uInt(segment.size());
    deflate(&z, Z_FULL_FLUSH);
    segment.truncate(segment.size() - z.avail_out);
    deflateEnd(&z);
    QByteArray out;
    out.reserve(segment.size() * megabytes + 8);
    for (qint64 i = 0; i < megabytes; ++i)
        out += segment;
    out += QByteArray::fromHex("010000ffff"); // final empty stored block
    return out;
}

// The same inside a zlib wrapper (PNG IDAT, TIFF Deflate strips).
QByteArray zlibZeros(qint64 megabytes)
{
    QByteArray out = QByteArray::fromHex("78da") + rawDeflateZeros(megabytes);
    const quint32 adler = quint32((megabytes * MiB) % 65521) << 16 | 1u; // a stays 1 over zeros
    put32be(out, adler);
    return out;
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray c;
    put32be(c, quint32(data.size()));
    QByteArray body = QByteArray(type, 4) + data;
    c += body;
    put32be(c, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    return c;
}

QByteArray pngFile(quint32 width, quint32 height, const QByteArray& idat, const QByteArray& extraChunk = {})
{
    QByteArray ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    ihdr += QByteArray::fromHex("0802000000"); // 8-bit RGB, no interlace
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", ihdr) + extraChunk + pngChunk("IDAT", idat) +
           pngChunk("IEND", {});
}

// A zlib stream of head followed by zeroCount zero bytes, compressed for real: exact in length and
// checksum, and small, since zeros compress about a thousandfold.
QByteArray zlibOf(const QByteArray& head, qint64 zeroCount)
{
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    QByteArray chunk(256 * 1024, '\0');
    const QByteArray zeros(MiB, '\0');
    const auto pump = [&](const char* data, qint64 n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(head.constData(), head.size(), zeroCount > 0 ? Z_NO_FLUSH : Z_FINISH);
    for (qint64 left = zeroCount; left > 0;) {
        const qint64 n = std::min(left, MiB);
        left -= n;
        pump(zeros.constData(), n, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    return out;
}

// A black side x side PNG whose hidden-data header claims the largest length a header may,
// 3 * W * H - 1 bytes: eight times what the carrier holds.
QByteArray carrierClaimingAll(quint32 side)
{
    const qint64 rowBytes = 1 + 3 * qint64(side); // the filter byte (none), then R G B a pixel
    QByteArray first(rowBytes, '\0');
    const quint32 claim = 3 * side * side - 1;
    // Stream bytes 4-7 hold the length, little-endian: bit i of it is in carrier byte 32 + i. The
    // carrier runs blue, green, red within a pixel, the PNG row red, green, blue.
    for (int i = 0; i < 32; ++i) {
        const int k = 32 + i;
        first[1 + 3 * (k / 3) + (2 - k % 3)] = char((claim >> i) & 1);
    }
    return pngFile(side, side, zlibOf(first, rowBytes * (side - 1)));
}

// A small real JPEG whose frame header is made to claim another size.
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpg = *imaging::encodeJpeg(Picture(16, 16));
    const qsizetype sof = jpg.indexOf(QByteArray::fromHex("ffc0"));
    if (sof < 0)
        return {};
    QByteArray size;
    put16be(size, height);
    put16be(size, width);
    jpg.replace(sof + 5, 4, size);
    return jpg;
}

// A grey TIFF of one Deflate strip (rows per strip 2^32 - 1: all of them, whatever the height).
QByteArray tiffFile(quint32 width, quint32 height, const QByteArray& strip)
{
    QByteArray t("II*\0", 4);
    put32le(t, 8);
    struct Entry
    {
        quint16 tag, type;
        quint32 value;
    };
    const quint32 stripOffset = 8 + 2 + 9 * 12 + 4;
    const Entry entries[] = {{256, 4, width}, {257, 4, height},      {258, 3, 8},
                             {259, 3, 8},     {262, 3, 1},           {273, 4, stripOffset},
                             {277, 3, 1},     {278, 4, 0xffffffffu}, {279, 4, quint32(strip.size())}};
    put16le(t, 9);
    for (const Entry& e : entries) {
        put16le(t, e.tag);
        put16le(t, e.type);
        put32le(t, 1);
        if (e.type == 3) {
            put16le(t, e.value);
            put16le(t, 0);
        } else {
            put32le(t, e.value);
        }
    }
    put32le(t, 0);
    return t + strip;
}

// A JPEG 2000 code stream whose header claims this size and component count, with one tile.
QByteArray j2kFile(quint32 width, quint32 height, quint16 components)
{
    QByteArray j = QByteArray::fromHex("ff4fff51");
    put16be(j, 38 + 3 * components);
    put16be(j, 0);
    for (quint32 v : {width, height, 0u, 0u, width, height, 0u, 0u})
        put32be(j, v);
    put16be(j, components);
    for (int i = 0; i < components; ++i)
        j += QByteArray::fromHex("070101");
    j += QByteArray::fromHex("ff52000c0000000100050404000"
                             "1");
    j += QByteArray::fromHex("ff5c0013"
                             "40") +
         QByteArray(16, char(0x40));
    j += QByteArray::fromHex("ff90000a0000000000000001ff93") + QByteArray(64, '\0') + QByteArray::fromHex("ffd9");
    return j;
}

// A Photoshop file (PSB when big) whose one layer claims layerSide x layerSide pixels. With rle,
// the layer's channels are really there, run-length coded zeros (about 0.8 % of their size);
// without, they are cut short.
QByteArray psdFile(quint32 width, quint32 height, quint32 layerSide, bool big, bool rle = false)
{
    QByteArray rleChannel;
    if (rle) {
        QByteArray row;
        for (quint32 left = layerSide; left > 0;) {
            const quint32 run = std::min<quint32>(left, 128);
            row.append(char(257 - run)).append('\0'); // -(run - 1): repeat the next byte run times
            left -= run;
        }
        put16be(rleChannel, 1);
        for (quint32 y = 0; y < layerSide; ++y)
            put16be(rleChannel, quint32(row.size()));
        rleChannel += row.repeated(layerSide);
    }
    const QByteArray channel = rle ? rleChannel : QByteArray::fromHex("0000") + QByteArray(64, '\0');
    QByteArray p("8BPS");
    put16be(p, big ? 2 : 1);
    p += QByteArray(6, '\0');
    put16be(p, 3);
    put32be(p, height);
    put32be(p, width);
    put16be(p, 8);
    put16be(p, 3);
    put32be(p, 0); // colour mode data
    put32be(p, 0); // image resources
    QByteArray layer;
    for (quint32 v : {0u, 0u, layerSide, layerSide})
        put32be(layer, v);
    put16be(layer, 3);
    for (int c = 0; c < 3; ++c) {
        put16be(layer, quint16(c));
        if (big)
            put32be(layer, 0);
        put32be(layer, rle ? quint32(channel.size()) : 2 + 64);
    }
    layer += "8BIMnorm";
    layer += QByteArray::fromHex("ff000000");
    put32be(layer, 12);
    put32be(layer, 0);            // mask
    put32be(layer, 0);            // blending ranges
    layer += QByteArray(4, '\0'); // empty name, padded
    for (int c = 0; c < 3; ++c)
        layer += channel;
    QByteArray info;
    put16be(info, 1);
    info = info + layer;
    QByteArray layerInfo;
    if (big)
        put32be(layerInfo, 0);
    put32be(layerInfo, quint32(info.size()));
    layerInfo += info;
    QByteArray section;
    if (big)
        put32be(section, 0);
    put32be(section, quint32(layerInfo.size() + 4));
    section += layerInfo;
    put32be(section, 0); // global layer mask
    p += section;
    put16be(p, 0); // composite: raw
    // The composite picture whole when small; a huge one is refused from the header anyway.
    const quint64 composite = quint64(width) * height * 3;
    p += QByteArray(qsizetype(composite <= 4 * MiB ? composite : 64 * 64 * 3), '\0');
    return p;
}

// A stored ZIP of two entries; entry 0 holds `deflated` and claims `claimedSize` uncompressed bytes.
QByteArray zipArchive(const QByteArray& deflated, quint32 claimedSize)
{
    QByteArray text =
        payload::textEntry({QStringLiteral("0"), QStringLiteral("8"), QStringLiteral("k"), QStringLiteral("k")});
    struct Entry
    {
        QByteArray name, data;
        quint16 method;
        quint32 crc, size;
    };
    const Entry entries[] = {{"x.png", deflated, 8, 0, claimedSize},
                             {"Temp", text, 0,
                              quint32(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size()))),
                              quint32(text.size())}};
    QByteArray zip, central;
    for (const Entry& e : entries) {
        const quint32 offset = quint32(zip.size());
        zip += "PK\x03\x04";
        put16le(zip, 20);
        put16le(zip, 0);
        put16le(zip, e.method);
        put32le(zip, 0);
        put32le(zip, e.crc);
        put32le(zip, quint32(e.data.size()));
        put32le(zip, e.size);
        put16le(zip, quint16(e.name.size()));
        put16le(zip, 0);
        zip += e.name + e.data;
        central += "PK\x01\x02";
        put16le(central, 20);
        put16le(central, 20);
        put16le(central, 0);
        put16le(central, e.method);
        put32le(central, 0);
        put32le(central, e.crc);
        put32le(central, quint32(e.data.size()));
        put32le(central, e.size);
        put16le(central, quint16(e.name.size()));
        for (int i = 0; i < 4; ++i)
            put16le(central, 0);
        put32le(central, 0);
        put32le(central, offset);
        central += e.name;
    }
    const quint32 centralOffset = quint32(zip.size());
    zip += central;
    zip += "PK\x05\x06";
    put32le(zip, 0);
    put16le(zip, 2);
    put16le(zip, 2);
    put32le(zip, quint32(central.size()));
    put32le(zip, centralOffset);
    put16le(zip, 0);
    return zip;
}

// A carrier PNG whose hidden data is exactly this archive, enciphered as the composer would.
QByteArray carrierHolding(const QByteArray& archive)
{
    const qint64 need = archive.size() + 8 + 8;
    int side = 200;
    while (qint64(side) * side * 3 / 8 < need)
        side += 100;
    Picture picture(side, side);
    TCodec codec;
    codec.reset();
    codec.setPassword(payload::payloadPassword(side, side));
    const QByteArray hidden = codec.encrypt(archive);
    ClearHiddenText(picture.rasterView());
    WriteHiddenData(picture.rasterView(), reinterpret_cast<const uint8_t*>(hidden.constData()), int32_t(hidden.size()));
    imaging::PngOptions png;
    png.level = 1;
    return *imaging::encodePng(picture, png);
}

bool makeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

} // namespace

class TestLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;
    QString m_reader;
    qint64 m_baselineKb = 0;

    QString bin() const { return QStringLiteral(ORVELLE_BIN_DIR "/orvelle"); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Runs the tool through peak-rss, so that the peak is the tool's own.
    test::ChildResult measure(const QStringList& args, const QByteArray& input = {})
    {
        test::ChildOptions options;
        options.input = input;
        const QString peakFile = file(QStringLiteral("peak.txt"));
        QFile::remove(peakFile);
        test::ChildResult r =
            test::runChild(QStringLiteral(ORVELLE_BIN_DIR "/peak-rss"), QStringList{peakFile, bin()} + args, options);
        r.peakRssKb = test::readAll(peakFile).trimmed().toLongLong();
        if (r.exitCode > 128) { // the tool was ended by a signal
            r.signal = r.exitCode - 128;
            r.exitCode = -1;
        }
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(bin()));
        QProcess gen;
        gen.start(
            QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
            {"--resources", QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"), "--dist", file("inst")});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        m_free = file("inst/Orvelle Free");
        m_reader = file("inst/Orvelle Reader");
        // What the tool needs for an ordinary small job: every figure below is over this.
        QVERIFY(test::writeAll(file("small.png"), *imaging::encodePng(Picture(300, 300))));
        test::ChildResult base = measure({"hide", "--composer-dir", m_free, "--visible", file("small.png"), "--group",
                                          "VISIBLE BY ALL READER", "--out", file("small-out.png")});
        QCOMPARE(base.exitCode, 0);
        QVERIFY(base.peakRssKb > 0);
        m_baselineKb = base.peakRssKb;
        qInfo("baseline peak RSS of a small hide: %lld KiB", m_baselineKb);
    }

    void refusedWithinLimits_data()
    {
        QTest::addColumn<QString>("name");     // the generated file
        QTest::addColumn<QByteArray>("bytes"); // its content (empty for the sparse ones)
        QTest::addColumn<qint64>("sparseSize");
        QTest::addColumn<QStringList>("args"); // %F is the file, %C the composer, %R the reader folder
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("limit"); // the limit the file runs into, in bytes

        const QStringList hideVisible = {"hide",    "--composer-dir",        "%C",    "--visible", "%F",
                                         "--group", "VISIBLE BY ALL READER", "--out", "%O"};
        const QStringList reveal = {"reveal", "--reader-dir", "%R", "%F"};
        const QString tooLarge = QStringLiteral("picture is too large");
        const QString noData = QStringLiteral("does not contain any hidden data");

        QTest::newRow("PNG header of 2^31-1 x 2^31-1 pixels")
            << "huge.png" << pngFile(0x7fffffff, 0x7fffffff, zlibZeros(1)) << qint64(0) << QStringList{"capacity", "%F"}
            << QByteArray() << 2 << tooLarge << RasterLimit;
        // 20000 x 20000 RGB: the IDAT really inflates to the 1.2 GB the header promises.
        QTest::newRow("PNG IDAT bomb over the pixel limit")
            << "bomb.png" << pngFile(20000, 20000, zlibZeros(1145)) << qint64(0) << QStringList{"capacity", "%F"}
            << QByteArray() << 2 << tooLarge << RasterLimit;
        // A small declared picture with a gigabyte of image data behind it: only what the header
        // declares is read.
        QTest::newRow("PNG IDAT bomb behind a small header")
            << "excess.png" << pngFile(400, 400, zlibZeros(1024)) << qint64(0) << QStringList{"capacity", "%F"}
            << QByteArray() << 0 << QString() << RasterLimit;
        QTest::newRow("PNG compressed text chunk bomb")
            << "ztxt.png"
            << pngFile(400, 400, zlibZeros(1), pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zlibZeros(1024)))
            << qint64(0) << QStringList{"capacity", "%F"} << QByteArray() << 0 << QString() << RasterLimit;
        QTest::newRow("JPEG header of 65500 x 65500 pixels")
            << "huge.jpg" << jpegClaiming(65500, 65500) << qint64(0) << QStringList{"capacity", "%F"} << QByteArray()
            << 2 << tooLarge << RasterLimit;
        QTest::newRow("TIFF header of 2^31 x 2^31 pixels")
            << "huge.tif" << tiffFile(0x80000000u, 0x80000000u, zlibZeros(1)) << qint64(0) << hideVisible
            << QByteArray() << 2 << tooLarge << RasterLimit;
        QTest::newRow("TIFF strip bomb over the pixel limit")
            << "bomb.tif" << tiffFile(20000, 20000, zlibZeros(400)) << qint64(0) << hideVisible << QByteArray() << 2
            << tooLarge << RasterLimit;
        QTest::newRow("TIFF strip bomb behind a small header")
            << "excess.tif" << tiffFile(400, 400, zlibZeros(1024)) << qint64(0) << hideVisible << QByteArray() << 0
            << QString() << RasterLimit;
        QTest::newRow("JPEG 2000 header of 2^31 x 2^31 pixels")
            << "huge.j2k" << j2kFile(0x80000000u, 0x80000000u, 3) << qint64(0) << hideVisible << QByteArray() << 2
            << tooLarge << RasterLimit;
        // 12000 x 12000 is within the pixel limit, but 100 components of 4 bytes a sample are not.
        QTest::newRow("JPEG 2000 tile of 100 components")
            << "bomb.j2k" << j2kFile(12000, 12000, 100) << qint64(0) << hideVisible << QByteArray() << 2
            << QStringLiteral("JPEG 2000 picture is too large") << RasterLimit;
        QTest::newRow("PSB header of 300000 x 300000 pixels")
            << "huge.psb" << psdFile(300000, 300000, 64, true) << qint64(0) << hideVisible << QByteArray() << 2
            << tooLarge << RasterLimit;
        // Only the composite picture is read, never the layers: a layer claiming 200000 x 200000
        // pixels, or holding 20000 x 20000 = 400 megapixels of real (run-length) data in 19 MB,
        // costs nothing.
        QTest::newRow("PSD layer cut short behind a small picture")
            << "layer.psd" << psdFile(256, 256, 200000, false) << qint64(0) << hideVisible << QByteArray() << 0
            << QString() << RasterLimit;
        QTest::newRow("PSD layer bomb behind a small picture")
            << "bomb.psd" << psdFile(256, 256, 20000, false, true) << qint64(0) << hideVisible << QByteArray() << 0
            << QString() << RasterLimit;
        // 512 MiB of zeros in half a megabyte, the entry honest about its size.
        QTest::newRow("ZIP entry of 512 MiB")
            << "zipbomb.png" << carrierHolding(zipArchive(rawDeflateZeros(512), quint32(512 * MiB))) << qint64(0)
            << reveal << QByteArray() << 3 << noData << EntryLimit;
        // The same data behind an entry that claims 1000 bytes: inflating stops at the claim.
        QTest::newRow("ZIP entry lying about its size")
            << "ziplie.png" << carrierHolding(zipArchive(rawDeflateZeros(512), 1000)) << qint64(0) << reveal
            << QByteArray() << 3 << noData << EntryLimit;
        QTest::newRow("ZIP entry claiming 4 GB")
            << "zip4g.png" << carrierHolding(zipArchive(rawDeflateZeros(1), 0xffffffffu)) << qint64(0) << reveal
            << QByteArray() << 3 << noData << EntryLimit;
        // The reader takes no more hidden bytes than the carrier holds (13.5 MB here), not the 108 MB
        // the header claims, twice over (the bytes and what they decipher to). Its own raster is
        // the limit: reading the hidden data may cost a fraction more, never the claim.
        QTest::newRow("ThumbLink header claiming eight times the capacity")
            << "claim.png" << carrierClaimingAll(6000) << qint64(0)
            << QStringList{"thumblink", "show", "--reader-dir", "%R", "%F"} << QByteArray() << 3
            << QStringLiteral("does not contain any ThumbLink files") << qint64(6000LL * 6000 * 3);
        QTest::newRow("list file of 100 MB")
            << "%C/Contacts/Groups.cc" << QByteArray() << qint64(100 * 1000 * 1000)
            << QStringList{"group", "list", "--composer-dir", "%C"} << QByteArray() << 2 << "too large" << ListLimit;
        QTest::newRow("key store of 100 MB")
            << "%R/Config/IDKey.cc" << QByteArray() << qint64(100 * 1000 * 1000)
            << QStringList{"reveal", "--reader-dir", "%R", "%S"} << QByteArray() << 2 << "too large" << ListLimit;
        QTest::newRow("key file of 1 GB, sparse")
            << "key.cc" << QByteArray() << qint64(1000LL * 1000 * 1000)
            << QStringList{"key", "import", "--reader-dir", "%R", "%F"} << QByteArray("abcd\nefgh\nijkl\nmnop\n") << 2
            << "too large" << ListLimit;
    }

    void refusedWithinLimits()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, sparseSize);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(qint64, limit);

        // A fresh copy of both installations, since some rows replace their data files.
        const QString root = file(QStringLiteral("case-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        for (const QString& program : {QStringLiteral("Orvelle Free"), QStringLiteral("Orvelle Reader")}) {
            QVERIFY(QDir().mkpath(root));
            QProcess copy;
            copy.start(QStringLiteral("cp"), {"-r", file("inst/" + program), root + "/" + program});
            QVERIFY(copy.waitForFinished(60000));
            QCOMPARE(copy.exitCode(), 0);
        }
        const QString composer = root + "/Orvelle Free", reader = root + "/Orvelle Reader";
        QString path = name;
        path.replace("%C", composer).replace("%R", reader);
        if (!path.startsWith('/'))
            path = root + "/" + path;
        if (sparseSize > 0)
            QVERIFY(makeSparse(path, sparseSize));
        else
            QVERIFY(test::writeAll(path, bytes));
        for (QString& a : args)
            a.replace("%F", path)
                .replace("%C", composer)
                .replace("%R", reader)
                .replace("%O", root + "/out.png")
                .replace("%S", file("small-out.png"));

        const test::ChildResult r = measure(args, input);
        QVERIFY(r.started);
        const QString err = QString::fromUtf8(r.err);
        qInfo("%s: exit %d, peak RSS %lld KiB: %s", QTest::currentDataTag(), r.exitCode, r.peakRssKb,
              qPrintable(err.trimmed().left(300)));
        QCOMPARE(r.signal, 0);
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY2(!err.trimmed().isEmpty(), "a refusal must say why");
            QVERIFY2(err.contains(message), qPrintable(err));
        }
        // Under twice the limit that applies, over what the tool needs for a small job anyway.
        const qint64 ceilingKb = m_baselineKb + 2 * limit / 1024;
        QVERIFY2(r.peakRssKb < ceilingKb,
                 qPrintable(QStringLiteral("peak RSS %1 KiB, ceiling %2 KiB").arg(r.peakRssKb).arg(ceilingKb)));
    }

    // A chunk whose header claims about 1 GB in a file of a few hundred bytes: every road that reads
    // the picture must step over it (or stop at the truncated file) without setting aside the claim.
    // Each ancillary chunk libpng knows, and one it does not, before and after the image data, through
    // every command that reads a PNG.
    void claimedChunksCostNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("args"); // %F is the file, %C the composer, %R the reader folder

        const QByteArray plain = *imaging::encodePng(Picture(200, 200));
        const qsizetype afterHeader = 8 + 25, beforeEnd = plain.size() - 12;
        QVERIFY(plain.mid(afterHeader + 4, 4) != "IEND" && plain.mid(beforeEnd + 4, 4) == "IEND");
        const QList<QPair<QString, QStringList>> commands = {
            {"capacity", {"capacity", "%F"}},
            {"hide", {"hide", "--composer-dir", "%C", "--visible", "%F", "--group", "VISIBLE BY ALL READER", "--out",
                      "%O"}},
            {"reveal", {"reveal", "--reader-dir", "%R", "%F"}},
            {"thumblink show", {"thumblink", "show", "--reader-dir", "%R", "%F"}},
        };
        const char* kinds[] = {"bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP", "iTXt", "oFFs", "pCAL", "pHYs",
                               "sBIT", "sCAL", "sPLT", "sRGB", "tEXt", "tIME", "zTXt", "prVt"};
        // Every kind before the image data through the decoder (hide) and the streaming reveal; the
        // two that cost a gigabyte before, and an unknown one, through every command and after the
        // image data as well.
        for (const char* kind : kinds) {
            QByteArray claim;
            put32be(claim, 0x3ffffff0u);
            claim += kind;
            const bool everyRoad = QByteArray(kind) == "pCAL" || QByteArray(kind) == "sCAL" || QByteArray(kind) == "prVt";
            for (const auto& [where, at] : {qMakePair(QStringLiteral("before"), afterHeader),
                                            qMakePair(QStringLiteral("after"), beforeEnd)}) {
                // The claim is the file's end: its data, its CRC and every chunk behind it are missing.
                const QByteArray bytes = plain.left(at) + claim;
                for (const auto& [name, args] : commands) {
                    if (!everyRoad && (where == QLatin1String("after") || (name != "hide" && name != "reveal")))
                        continue;
                    QTest::addRow("%s %s the image data, %s", kind, qPrintable(where), qPrintable(name))
                        << bytes << args;
                }
            }
        }
    }

    void claimedChunksCostNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, args);
        const QString path = file(QStringLiteral("claim.png"));
        QVERIFY(test::writeAll(path, bytes));
        for (QString& a : args)
            a.replace("%F", path).replace("%C", m_free).replace("%R", m_reader).replace("%O", file("claim-out.png"));

        const test::ChildResult r = measure(args);
        QVERIFY(r.started);
        QCOMPARE(r.signal, 0);
        if (r.exitCode != 0)
            QVERIFY2(!r.err.trimmed().isEmpty(), "a refusal must say why");
        // Whatever the answer, a file under 1 MB never costs more than 100 MB.
        QVERIFY2(r.peakRssKb < 100 * 1024,
                 qPrintable(QStringLiteral("peak RSS %1 KiB (exit %2: %3)")
                                .arg(r.peakRssKb)
                                .arg(r.exitCode)
                                .arg(QString::fromUtf8(r.err.trimmed().left(200)))));
    }
};

QTEST_GUILESS_MAIN(TestLimits)
#include "test_limits.moc"
