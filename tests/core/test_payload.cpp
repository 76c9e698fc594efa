#include "core/ansi.h"
#include "core/carrier.h"
#include "core/codec.h"
#include "core/payload.h"

#include "support/randomraster.h"
#include <QRandomGenerator>

#include <QtTest>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace orvelle;
using namespace orvelle::payload;

using Entries = QList<QPair<QString, QByteArray>>;

namespace {

using Raster = test::RandomRaster;

using test::randomBytes;

PackInput input(const QByteArray& image, const QStringList& lines, const QString& name = QStringLiteral("secret.jpg"))
{
    PackInput in;
    in.imageName = name;
    in.imageBytes = image;
    in.imageTime = QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30));
    in.encodeTime = QDateTime(QDate(2026, 3, 2), QTime(11, 0, 0));
    in.textEntry = textEntry(lines);
    return in;
}

// Writes arbitrary bytes as the enciphered hidden data of a raster, the way pack would.
void hideRaw(const RasterView& view, const QByteArray& archive)
{
    TCodec codec;
    codec.setPassword(payloadPassword(view.width, view.height));
    const QByteArray hidden = codec.encrypt(archive);
    ClearHiddenText(view);
    WriteHiddenData(view, reinterpret_cast<const uint8_t*>(hidden.constData()), int32_t(hidden.size()));
}

// A ZIP archive of the given entries, built with libzip directly so that tests can make archives
// the composer never would.
QByteArray zipOf(const QList<QPair<QString, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_source_keep(buffer);
    for (const auto& e : entries) {
        zip_source_t* s = zip_source_buffer(archive, e.second.constData(), zip_uint64_t(e.second.size()), 0);
        zip_file_add(archive, e.first.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    QByteArray out(size, Qt::Uninitialized);
    zip_source_read(buffer, out.data(), zip_uint64_t(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

} // namespace

class TestPayload : public QObject
{
    Q_OBJECT

private slots:
    void password_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("expected");
        QTest::newRow("100x100") << 100 << 100 << "100001000020010000";
        QTest::newRow("3x2") << 3 << 2 << "6954";
        QTest::newRow("2x3") << 2 << 3 << "6459";
        // W*H, W*W and H*H overflow 32 bits and wrap negative.
        QTest::newRow("50000x50000") << 50000 << 50000 << "-1794967296-1794967296100000-1794967296";
    }
    void password()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, expected);
        QCOMPARE(payloadPassword(w, h), expected);
    }

    void textEntryLayout()
    {
        QCOMPARE(textEntry(headerLines(AccessMode::Ordinary, FormatPng, "k0", "k0")),
                 QByteArray("0\r\n8\r\nk0\r\nk0\r\n\r\n"));
        QCOMPARE(textEntry({"1", "3", "a", "b", "Hello", "", "world"}),
                 QByteArray("1\r\n3\r\na\r\nb\r\nHello\r\n\r\nworld\r\n\r\n"));
        // Characters outside Windows-1252 do not survive; those inside keep their single byte.
        QCOMPARE(textEntry({QString::fromUtf8("é€✓")}), QByteArray("\xe9\x80?\r\n\r\n"));
    }

    void roundTrip()
    {
        Raster r(300, 200);
        const QByteArray image = randomBytes(5000, 1);
        const QStringList lines = headerLines(AccessMode::Ordinary, FormatJpeg, "first", "newest") +
                                  QStringList{QString::fromUtf8("Première ligne"), "", "third"};
        Result<PackReport> packed = pack(r.view, input(image, lines, QString::fromUtf8("été.jpg")));
        QVERIFY2(packed.ok(), qPrintable(packed.error()));
        QCOMPARE(packed->hiddenSize, packed->archiveSize + 8);
        QCOMPARE(packed->capacity, qint64(GetHiddenDataSpace(r.view)));

        Unpacked u = unpack(r.view);
        QVERIFY2(u.ok(), qPrintable(u.error));
        QCOMPARE(u.imageBytes, image);
        QCOMPARE(u.imageName, QString::fromUtf8("été.jpg"));
        QCOMPARE(u.accessMode(), QString("0"));
        QCOMPARE(u.formatCode(), QString("3"));
        QCOMPARE(u.lines().value(3), QString("newest"));
        QCOMPARE(u.lines().last(), QString()); // the text entry's final empty line
        QCOMPARE(u.textLines(), (QStringList{QString::fromUtf8("Première ligne"), "", "third"}));
    }

    void hiddenSizeIsWhatPackWrites_data()
    {
        QTest::addColumn<qsizetype>("imageSize");
        QTest::addColumn<bool>("sealed");
        for (qsizetype size : {qsizetype(0), qsizetype(3000), qsizetype(40000)}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(size))) << size << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes, sealed").arg(size))) << size << true;
        }
    }
    void hiddenSizeIsWhatPackWrites()
    {
        // What a fit to the free space relies on: the size announced before the save is the one the
        // save writes, seal included, and the room left is the capacity minus exactly that.
        QFETCH(qsizetype, imageSize);
        QFETCH(bool, sealed);
        const QStringList lines = headerLines(AccessMode::Ordinary, FormatPng, "first", "newest");
        PackInput in = input(randomBytes(imageSize, 3), lines);
        if (sealed)
            in.sealKey = QStringLiteral("newest");
        const Result<qint64> announced = hiddenSize(in);
        QVERIFY2(announced.ok(), qPrintable(announced.error()));
        Raster r(600, 400);
        const Result<PackReport> packed = pack(r.view, in);
        QVERIFY2(packed.ok(), qPrintable(packed.error()));
        QCOMPARE(packed->sealed, sealed);
        QCOMPARE(*announced, packed->hiddenSize);

        SaveBudget budget;
        budget.capacity = packed->capacity;
        budget.imageName = in.imageName;
        budget.textEntry = in.textEntry;
        budget.reserve = 10;
        budget.sealed = sealed;
        in.sealKey.clear();
        const Result<qint64> room = roomLeft(budget, in.imageBytes);
        QVERIFY2(room.ok(), qPrintable(room.error()));
        QCOMPARE(*room, packed->capacity - packed->hiddenSize - 10);
    }

    void emptyTextHasOnlyHeaderAndFinalLine()
    {
        Raster r(200, 200);
        QVERIFY(pack(r.view, input(randomBytes(100, 2), headerLines(AccessMode::Ordinary, 8, "k", "k"))).ok());
        Unpacked u = unpack(r.view);
        QVERIFY(u.ok());
        QCOMPARE(u.lines(), (QStringList{"0", "8", "k", "k", ""}));
        QVERIFY(u.textLines().isEmpty());
    }

    void capacityBoundaryIsExact()
    {
        // 100 x 100 holds 3742 hidden bytes: an archive of 3734 bytes fills it exactly.
        Raster r(100, 100);
        QCOMPARE(GetHiddenDataSpace(r.view), 3742);
        const QStringList lines = headerLines(AccessMode::Ordinary, 8, "k", "k");
        int n = 3000;
        qint64 size = 0;
        for (; n < 3734; ++n) {
            Result<QByteArray> a = buildArchive(input(randomBytes(n, 3), lines));
            QVERIFY(a.ok());
            size = a->size();
            if (size >= 3734)
                break;
        }
        QCOMPARE(size, qint64(3734));
        QVERIFY(pack(r.view, input(randomBytes(n, 3), lines)).ok());
        QVERIFY(unpack(r.view).ok());

        Raster r2(100, 100);
        const std::vector<uint8_t> before = r2.bytes;
        PackReport sizes;
        Result<PackReport> tooBig = pack(r2.view, input(randomBytes(n + 1, 3), lines), &sizes);
        QVERIFY(!tooBig.ok());
        QCOMPARE(sizes.hiddenSize, qint64(3743));
        QCOMPARE(sizes.capacity, qint64(3742));
        QVERIFY2(tooBig.error().contains("3743") && tooBig.error().contains("3742"), qPrintable(tooBig.error()));
        QVERIFY(r2.bytes == before); // nothing written, not even the clearing
    }

    void sizeIsPartOfThePassword()
    {
        // The same pixel bytes read as a 100 x 120 picture instead of 120 x 100 hold nothing readable.
        Raster r(120, 100);
        QVERIFY(pack(r.view, input(randomBytes(500, 4), headerLines(AccessMode::Ordinary, 8, "k", "k"))).ok());
        RasterView turned{r.bytes.data(), 100, 120, 300, 3};
        QVERIFY(!unpack(turned).ok());
        QVERIFY(unpack(r.view).ok());
    }

    void failures()
    {
        {
            Raster r(50, 50);
            ClearHiddenText(r.view); // valid header, N = 0
            QCOMPARE(unpack(r.view).status, UnpackStatus::NoHiddenData);
        }
        {
            Raster r(50, 50, 99); // random low bits: header bytes almost surely not zero
            QCOMPARE(unpack(r.view).status, UnpackStatus::NoHiddenData);
        }
        {
            // A negative length passes the carrier's header check but holds nothing.
            Raster r(50, 50);
            ClearHiddenText(r.view);
            const uint8_t header[8] = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
            // Writing count bytes directly: emulate a header with N = -1 by writing raw stream bits.
            for (int n = 0; n < 8; ++n)
                for (int b = 0; b < 8; ++b) {
                    uint8_t& v = r.bytes[size_t(8 * n + b)];
                    v = uint8_t((v & ~1) | ((header[n] >> b) & 1));
                }
            QCOMPARE(ReadHiddenData(r.view, nullptr, 0), -1);
            QCOMPARE(unpack(r.view).status, UnpackStatus::NoHiddenData);
        }
        {
            Raster r(80, 80);
            hideRaw(r.view, randomBytes(400, 5));
            Unpacked u = unpack(r.view);
            QCOMPARE(u.status, UnpackStatus::NotAnArchive);
            QVERIFY(!u.error.isEmpty());
        }
    }

    void entriesAreFoundByPosition_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("status");
        const QByteArray text("0\r\n8\r\nk\r\nk\r\n\r\n");
        QTest::newRow("other names, same order") << Entries{{"a.png", "IMG"}, {"notes", text}} << int(UnpackStatus::Ok);
        QTest::newRow("one entry") << Entries{{"a.png", "IMG"}} << int(UnpackStatus::EntriesMissing);
        QTest::newRow("three entries") << Entries{{"a.png", "IMG"}, {"Temp", text}, {"extra", "x"}}
                                       << int(UnpackStatus::EntriesMissing);
        // libzip writes an archive without entries as zero bytes, which enciphers to nothing at all.
        QTest::newRow("empty archive") << Entries{} << int(UnpackStatus::NoHiddenData);
    }
    void entriesAreFoundByPosition()
    {
        QFETCH(Entries, entries);
        QFETCH(int, status);
        Raster r(120, 120);
        hideRaw(r.view, zipOf(entries));
        Unpacked u = unpack(r.view);
        QCOMPARE(int(u.status), status);
        if (u.ok()) {
            QCOMPARE(u.imageBytes, QByteArray("IMG"));
            QCOMPARE(u.lines().value(2), QString("k"));
        }
    }

    // Both entries are added whatever the image's name: the text entry never replaces entry 0,
    // and entry 0 keeps the name it was given.
    void everyImageNameKeepsBothEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Temp") << QStringLiteral("Temp");
        QTest::newRow("temp") << QStringLiteral("temp");
        QTest::newRow("TEMP") << QStringLiteral("TEMP");
        QTest::newRow("Temp.png") << QStringLiteral("Temp.png");
        QTest::newRow("accented") << QString::fromUtf8("Témp");
    }
    void everyImageNameKeepsBothEntries()
    {
        QFETCH(QString, name);
        Raster r(300, 200);
        const QByteArray image = randomBytes(3000, 11);
        const QStringList lines = headerLines(AccessMode::Ordinary, FormatPng, "first", "newest") + QStringList{"hi"};
        Result<PackReport> packed = pack(r.view, input(image, lines, name));
        QVERIFY2(packed.ok(), qPrintable(packed.error()));
        Unpacked u = unpack(r.view);
        QVERIFY2(u.ok(), qPrintable(u.error));
        QCOMPARE(u.imageName, name);
        QCOMPARE(u.imageBytes, image);
        QCOMPARE(u.header, (QStringList{"0", "8", "first", "newest"}));
        QCOMPARE(u.textLines(), QStringList{"hi"});
    }

    // The header is split when the archive opens; the text only when asked for. A text entry far
    // larger than anything typed is refused from its declared size, and not written either.
    void textEntryIsBoundedAndSplitOnDemand()
    {
        const QByteArray head("0\r\n8\r\nfirst\r\nnewest\r\n");
        const QByteArray breaks = QByteArray("\r\n").repeated(4 * 1024 * 1024); // 8 MiB, 4 Mi empty lines
        Unpacked u = openArchive(zipOf({{"a.png", "IMG"}, {"Temp", head + "x\r\n" + breaks}}));
        QVERIFY2(u.ok(), qPrintable(u.error));
        QCOMPARE(u.header, (QStringList{"0", "8", "first", "newest"}));
        QCOMPARE(u.headerLine(3), QString("newest"));
        const QStringList text = u.textLines();
        QCOMPARE(text.size(), 4 * 1024 * 1024); // "x" and the empty lines, less the final empty one
        QCOMPARE(text.first(), QString("x"));
        QCOMPARE(u.lines().size(), 4 + 4 * 1024 * 1024 + 1);

        // Header lines split at every kind of break, as the whole text is; fewer than four is no
        // text at all.
        Unpacked mixed = openArchive(zipOf({{"a.png", "IMG"}, {"Temp", "0\n8\rk1\r\nk2\nt1\rt2\r\n\r\n"}}));
        QCOMPARE(mixed.header, (QStringList{"0", "8", "k1", "k2"}));
        QCOMPARE(mixed.textLines(), (QStringList{"t1", "t2"}));
        Unpacked shortText = openArchive(zipOf({{"a.png", "IMG"}, {"Temp", "1\r\n8"}}));
        QCOMPARE(shortText.header, (QStringList{"1", "8"}));
        QVERIFY(shortText.textLines().isEmpty());
        QCOMPARE(shortText.lines(), (QStringList{"1", "8"}));

        const QByteArray huge = head + QByteArray("\r\n").repeated(int(MaxTextEntrySize / 2));
        Unpacked refused = openArchive(zipOf({{"a.png", "IMG"}, {"Temp", huge}}));
        QCOMPARE(refused.status, UnpackStatus::EntriesMissing);
        QVERIFY(refused.header.isEmpty());

        Raster r(300, 200);
        PackInput in = input(randomBytes(100, 3), {"0", "8", "k", "k"});
        in.textEntry = huge;
        Result<PackReport> packed = pack(r.view, in);
        QVERIFY(!packed.ok());
        QVERIFY2(packed.error().contains(QString::number(MaxTextEntrySize)), qPrintable(packed.error()));
    }

    // A header may claim any length below 3 * W * H, eight times what the carrier holds; what is
    // read is bounded by the carrier, and a claim beyond it reads what is there.
    void claimedLengthBeyondTheCarrier()
    {
        Raster r(300, 200);
        ClearHiddenText(r.view);
        const int32_t claim = 3 * 300 * 200 - 1;
        const QByteArray noise = randomBytes(GetHiddenDataSpace(r.view) + 64, 5);
        WriteHiddenData(r.view, reinterpret_cast<const uint8_t*>(noise.constData()), claim);
        QCOMPARE(ReadHiddenData(r.view, nullptr, 0), claim);
        Unpacked u = unpack(r.view);
        QVERIFY(!u.ok());
        QCOMPARE(u.status, UnpackStatus::NotAnArchive);
    }

    void emptyPlaintextOpensAsEmptyArchive()
    {
        QCOMPARE(openArchive(QByteArray()).status, UnpackStatus::EntriesMissing);
    }

    void namesCarryTheUtf8Flag()
    {
        Result<QByteArray> a = buildArchive(input("x", {"0"}, "plain.jpg"));
        QVERIFY(a.ok());
        // Local header of entry 0 starts the archive; general-purpose flags at offset 6, bit 11.
        QCOMPARE(uint8_t(a->at(7)) & 0x08, 0x08);
        // Both entries are Deflate (method 8 at offset 8).
        QCOMPARE(int(uint8_t(a->at(8))), 8);
        QVERIFY(openArchive(*a).ok());
    }

    void entriesAreDeflateThatZlibReads_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("shrinks"); // whether Deflate must make the entry smaller
        const QByteArray noise = randomBytes(300000, 9);
        QTest::newRow("a PNG file, compressed already") << QByteArray("\x89PNG\r\n\x1A\n", 8) + noise << false;
        QTest::newRow("a JPEG file, compressed already") << QByteArray("\xFF\xD8\xFF", 3) + noise << false;
        QTest::newRow("noise") << noise << false;
        QByteArray repetitive;
        for (int i = 0; i < 20000; ++i)
            repetitive += QByteArray::number(i % 97) + ',';
        QTest::newRow("repetitive") << repetitive << true;
        QTest::newRow("one byte") << QByteArray("x") << false;
    }
    void entriesAreDeflateThatZlibReads()
    {
        // Each entry is Deflate (method 8) whose data zlib's own inflate gives back whole, with the
        // sizes and CRC-32 the headers state; whichever engine wrote it.
        QFETCH(QByteArray, image);
        QFETCH(bool, shrinks);
        const QByteArray text = textEntry(headerLines(AccessMode::Ordinary, FormatPng, "first", "newest"));
        const Result<QByteArray> a = buildArchive(input(image, {"0", "8", "first", "newest"}, "picture.png"));
        QVERIFY2(a.ok(), qPrintable(a.error()));
        const auto u16 = [&](qsizetype at) { return quint32(uint8_t(a->at(at))) | quint32(uint8_t(a->at(at + 1))) << 8; };
        const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
        qsizetype central = a->indexOf(QByteArray("PK\x01\x02", 4));
        for (const QByteArray& expected : {image, text}) {
            QVERIFY(central > 0);
            QCOMPARE(u16(central + 10), quint32(8));
            const quint32 crc = u32(central + 16), packed = u32(central + 20), size = u32(central + 24);
            QCOMPARE(size, quint32(expected.size()));
            QCOMPARE(crc, quint32(crc32(0, reinterpret_cast<const Bytef*>(expected.constData()), uInt(expected.size()))));
            const qsizetype local = qsizetype(u32(central + 42));
            const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
            std::vector<uint8_t> out(size_t(size) + 1);
            z_stream z{};
            QCOMPARE(inflateInit2(&z, -15), Z_OK);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(a->constData()) + data);
            z.avail_in = packed;
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            const int ret = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            QCOMPARE(ret, Z_STREAM_END);
            QCOMPARE(z.avail_in, 0u);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(z.total_out)), expected);
            if (shrinks && expected == image)
                QVERIFY(packed < size / 4);
            central = a->indexOf(QByteArray("PK\x01\x02", 4), central + 46);
        }
        const Unpacked u = openArchive(*a);
        QVERIFY2(u.ok(), qPrintable(u.error));
        QCOMPARE(u.imageBytes, image);
    }

    void oversizedEntryIsRefusedBeforeInflating()
    {
        // 300 MiB of zeros deflate to about 300 KB: the declared size alone must stop it.
        const QByteArray zeros(300 * 1024 * 1024, '\0');
        const QByteArray bomb = zipOf({{"a.png", zeros}, {"Temp", "0\r\n"}});
        QVERIFY(bomb.size() < 1024 * 1024);
        Unpacked u = openArchive(bomb);
        QCOMPARE(u.status, UnpackStatus::EntriesMissing);
        QVERIFY(u.imageBytes.isEmpty());
    }

    void lyingSizeIsDamage()
    {
        // An entry whose declared size is smaller than its data must not be read past that size.
        QByteArray a = zipOf({{"a.png", QByteArray(1000, 'A')}, {"Temp", "0\r\n8\r\nk\r\nk\r\n\r\n"}});
        // Patch entry 0's uncompressed size (local header offset 22, central header offset 24).
        auto put32 = [&a](qsizetype at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                a[at + i] = char((v >> (8 * i)) & 0xff);
        };
        put32(22, 10);
        const qsizetype central = a.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(central > 0);
        put32(central + 24, 10);
        Unpacked u = openArchive(a);
        QCOMPARE(u.status, UnpackStatus::EntriesMissing);
    }

    void encryptedEntriesAreRefused()
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
        zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
        zip_source_keep(buffer);
        const QByteArray img("IMG"), text("0\r\n8\r\nk\r\nk\r\n\r\n");
        zip_file_add(archive, "a.png", zip_source_buffer(archive, img.constData(), img.size(), 0), 0);
        zip_file_add(archive, "Temp", zip_source_buffer(archive, text.constData(), text.size(), 0), 0);
        if (zip_file_set_encryption(archive, 0, ZIP_EM_AES_256, "pw") < 0) {
            zip_discard(archive);
            zip_source_free(buffer);
            QSKIP("this libzip cannot write encrypted entries");
        }
        zip_close(archive);
        zip_source_open(buffer);
        zip_source_seek(buffer, 0, SEEK_END);
        QByteArray bytes(zip_source_tell(buffer), Qt::Uninitialized);
        zip_source_seek(buffer, 0, SEEK_SET);
        zip_source_read(buffer, bytes.data(), bytes.size());
        zip_source_close(buffer);
        zip_source_free(buffer);
        QCOMPARE(openArchive(bytes).status, UnpackStatus::EntriesMissing);
    }

    void streamBytesMatchTheHiddenData_data()
    {
        QTest::addColumn<int>("padding");
        QTest::newRow("packed rows") << 0;
        QTest::newRow("padded rows") << 5;
    }
    void streamBytesMatchTheHiddenData()
    {
        // 37 pixels a row: stream bytes straddle row ends.
        QFETCH(int, padding);
        const int w = 37, h = 23;
        const std::ptrdiff_t stride = w * 3 + padding;
        std::vector<uint8_t> bytes(size_t(stride) * h, 0x55);
        RasterView view{bytes.data(), w, h, stride, 3};
        const QByteArray data = randomBytes(GetHiddenDataSpace(view), 11);
        WriteHiddenData(view, reinterpret_cast<const uint8_t*>(data.constData()), int32_t(data.size()));

        QByteArray got(data.size() + 20, '\x7f');
        for (int64_t first : {int64_t(8), int64_t(9), int64_t(100), int64_t(data.size())}) {
            const int64_t want = int64_t(data.size()) + 8 - first;
            const int64_t n = ReadStreamBytes(view, first, reinterpret_cast<uint8_t*>(got.data()), want + 20);
            QCOMPARE(n, want); // clamped to the end of the carrier
            QCOMPARE(got.left(n), data.mid(first - 8, n));
        }
        uint8_t header[8];
        QCOMPARE(ReadStreamBytes(view, 0, header, 8), int64_t(8));
        QCOMPARE(int(header[4]) | int(header[5]) << 8, int(data.size()));
        QCOMPARE(ReadStreamBytes(view, int64_t(w) * h * 3 / 8, header, 8), int64_t(0));
    }

    void rowsWrittenPieceByPieceMatchTheWholeStream_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("archiveSize");
        QTest::newRow("empty archive") << 700 << 0;
        QTest::newRow("one byte") << 700 << 1;
        QTest::newRow("one cipher piece exactly") << 700 << 65536;
        QTest::newRow("several pieces and a part") << 1000 << 150001;
        QTest::newRow("the whole capacity, odd rows") << 699 << 699 * 500 * 3 / 8 - 16;
    }
    // The stream enciphered and written a piece at a time, rows reported as they become final, is
    // the carrier that enciphering the whole archive at once and then ClearHiddenText and
    // WriteHiddenData make.
    void rowsWrittenPieceByPieceMatchTheWholeStream()
    {
        QFETCH(int, width);
        QFETCH(int, archiveSize);
        const int height = 500;
        Raster rows(width, height, 21), reference(width, height, 21);
        const QByteArray archive = randomBytes(archiveSize, 22);
        const std::array<uint8_t, 8> iv{1, 2, 3, 4, 5, 6, 7, 8};

        QByteArray hidden;
        if (!archive.isEmpty()) {
            hidden = QByteArray(reinterpret_cast<const char*>(iv.data()), 8) + archive;
            uint8_t reg[16] = {};
            std::memcpy(reg, iv.data(), 8);
            auto* bytes = reinterpret_cast<uint8_t*>(hidden.data()) + 8;
            cfb8Encrypt(deriveKey(payloadPassword(width, height)), reg, bytes, bytes, size_t(archive.size()));
        }
        ClearHiddenText(reference.view);
        WriteHiddenData(reference.view, reinterpret_cast<const uint8_t*>(hidden.constData()), int32_t(hidden.size()));

        PackReport sizes;
        Result<PayloadRows> payload = PayloadRows::prepare(rows.view, archive, &sizes, &iv);
        QVERIFY2(payload.ok(), qPrintable(payload.error()));
        QCOMPARE(payload->report().hiddenSize, qint64(hidden.size()));
        QCOMPARE(sizes.hiddenSize, qint64(hidden.size()));
        QVERIFY(rows.bytes != reference.bytes); // nothing is written before write()
        std::vector<int> reported;
        payload->write([&](int final) {
            // Every row said to be final already holds its last bytes.
            const size_t rowBytes = size_t(width) * 3;
            QVERIFY(std::equal(rows.bytes.begin(), rows.bytes.begin() + ptrdiff_t(rowBytes * size_t(final)),
                               reference.bytes.begin()));
            reported.push_back(final);
        });
        QVERIFY(rows.bytes == reference.bytes);
        QVERIFY(!reported.empty());
        QVERIFY(std::is_sorted(reported.begin(), reported.end()));
        QCOMPARE(reported.back(), height);
        if (archiveSize > 65536)
            QVERIFY(reported.size() >= 3); // the first rows go out before the whole stream is enciphered

        // packArchive is the same two steps.
        Raster packed(width, height, 21);
        QVERIFY(packArchive(packed.view, archive, nullptr, &iv).ok());
        QVERIFY(packed.bytes == reference.bytes);
    }

    void textWithByteOrderMarkIsDecoded()
    {
        QByteArray text("\xef\xbb\xbf");
        text += QString::fromUtf8("0\r\n8\r\nk\r\nk\r\n✓\r\n\r\n").toUtf8();
        Unpacked u = openArchive(zipOf({{"a.png", "IMG"}, {"Temp", text}}));
        QVERIFY(u.ok());
        QCOMPARE(u.textLines(), QStringList{QString::fromUtf8("✓")});
    }
};

QTEST_GUILESS_MAIN(TestPayload)
#include "test_payload.moc"
