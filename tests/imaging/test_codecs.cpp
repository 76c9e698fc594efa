/*
 * Tests the imaging codec layer through its public calls: content sniffing, header probing, full
 * decoding and replacing a file on disk. Pictures come from makePicture and are encoded with the
 * library's own PNG and JPEG encoders, so every decode test reads back data these codecs produced.
 * The probe tests require that a header-only probe agrees with a full decode on type and size, and
 * that each damaged header fails with a message naming its cause. The writeFile tests force
 * failures through a missing folder, a read-only folder and a file-size limit, and each one
 * demands that the old file survives and no stray file is left.
 */
#include "imaging/codecs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/testsupport.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// Every byte of the three-bytes-per-pixel rows is x*5 + y*3 truncated to 8 bits, so the picture is
// repeatable and varied; for example the byte at x = 60 on row 0 is 300 mod 256 = 44.
Picture makePicture(int width, int height)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            p.row(y)[x] = uint8_t(x * 5 + y * 3);
    return p;
}

} // namespace

class TestCodecs : public QObject
{
    Q_OBJECT

private slots:
    void sniffsContent_data();
    void sniffsContent();
    void probeMatchesDecode_data();
    void probeMatchesDecode();
    void probeRefuses_data();
    void probeRefuses();
    void decodeFileNamesTheFile_data();
    void decodeFileNamesTheFile();
    void decodeFileReadsByContent();
    void writeFileReplaces();
    void writeFileFailureLeavesNothing();
    void writeFileKeepsOldFileOnFailure();
    void writeFileKeepsOldFileWhenDiskFull();
};

void TestCodecs::sniffsContent_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("type");
    // sniff needs only the head of a file: the eight-byte PNG signature plus two zero bytes is
    // enough.
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << int(FileType::Png);
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << int(FileType::Jpeg);
    // Seven of the eight signature bytes must not match.
    QTest::newRow("png signature cut") << QByteArray("\x89PNG\r\n\x1a", 7) << int(FileType::Unknown);
    // The signature with its CR LF pair turned into LF LF, as a text-mode transfer would leave it,
    // must not match.
    QTest::newRow("png with text line ends") << QByteArray("\x89PNG\n\n\x1a\n", 8) << int(FileType::Unknown);
    // Two bytes alone are not taken as JPEG, while the four-byte head above is.
    QTest::newRow("jpeg soi only") << QByteArray("\xFF\xD8", 2) << int(FileType::Unknown);
    QTest::newRow("gif") << QByteArray("GIF89a") << int(FileType::Unknown);
    // An empty head is a legal call and gives Unknown rather than an error.
    QTest::newRow("empty") << QByteArray() << int(FileType::Unknown);
}

void TestCodecs::sniffsContent()
{
    QFETCH(QByteArray, head);
    QFETCH(int, type);
    QCOMPARE(sniff(head), FileType(type));
}

void TestCodecs::probeMatchesDecode_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("type");
    // 131x67 are odd sizes, not multiples of the 8 or 16 pixel blocks JPEG works in, so partial
    // edge blocks are exercised.
    const Picture picture = makePicture(131, 67);
    // Each encoder returns a Result; dereferencing it expects the encode to have succeeded.
    QTest::newRow("png") << *encodePng(picture) << int(FileType::Png);
    QTest::newRow("png palette") << *encodePngPalette1(picture) << int(FileType::Png);
    QTest::newRow("jpeg") << *encodeJpeg(picture) << int(FileType::Jpeg);
    JpegOptions progressive;
    progressive.progressive = true;
    QTest::newRow("progressive jpeg") << *encodeJpeg(picture, progressive) << int(FileType::Jpeg);
}

void TestCodecs::probeMatchesDecode()
{
    QFETCH(QByteArray, file);
    QFETCH(int, type);
    const Result<Probe> header = probe(file);
    QVERIFY2(header.ok(), qPrintable(header.error()));
    QCOMPARE(header->type, FileType(type));
    const Result<Picture> decoded = decode(file);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    // probe reads only the header, yet its size must equal the width and height of the fully
    // decoded picture.
    QCOMPARE(header->size, QSize(decoded->width(), decoded->height()));
    QCOMPARE(decoded->sourceType(), FileType(type));

    QTemporaryDir dir;
    const QString path = dir.filePath("picture.bin"); // the name says nothing about the format
    QVERIFY(test::writeAll(path, file));
    // probeFile must find the type from the bytes alone, since the .bin name gives no hint, and
    // agree with the in-memory probe.
    const Result<Probe> fromFile = probeFile(path);
    QVERIFY2(fromFile.ok(), qPrintable(fromFile.error()));
    QCOMPARE(fromFile->size, header->size);
    QCOMPARE(fromFile->type, header->type);
}

void TestCodecs::probeRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // The rows below edit a valid 10x10 PNG at offsets taken from the PNG layout: 8 signature
    // bytes, the IHDR length at 8, its type at 12, its 13 data bytes at 16 to 28 starting with the
    // width, and its CRC at 29 to 32.
    const QByteArray png = *encodePng(makePicture(10, 10));
    QTest::newRow("empty") << QByteArray() << "neither";
    QTest::newRow("text") << QByteArray("hello, this is not a picture") << "neither";
    // Twenty bytes stop inside the IHDR data, which runs to byte 28.
    QTest::newRow("png header cut") << png.left(20) << "truncated";
    QByteArray badCrc = png;
    // Flipping the low bit of byte 30, inside the stored CRC, leaves the header data intact but
    // makes its CRC wrong.
    badCrc[30] = char(badCrc[30] ^ 1);
    QTest::newRow("png header crc") << badCrc << "CRC";
    QByteArray zeroWidth = png;
    zeroWidth.replace(16, 4, QByteArray(4, '\0'));
    // Recomputes the CRC over the 17 bytes of chunk type and data from offset 12, so the CRC
    // passes and only the zero width is left to refuse.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zeroWidth.constData() + 12), 17);
    for (int i = 0; i < 4; ++i)
        zeroWidth[29 + i] = char(crc >> (24 - 8 * i));
    QTest::newRow("png zero width") << zeroWidth << "invalid size";
    QByteArray notIhdr = png;
    notIhdr.replace(12, 4, "IDAT");
    QTest::newRow("png without IHDR") << notIhdr << "IHDR";
    // The start-of-image marker followed by a lone 0xFF with no marker code.
    QTest::newRow("jpeg soi only") << QByteArray("\xFF\xD8\xFF", 3) << "truncated";
    // A start-of-scan marker (0xDA) arrives before any frame header, so no size is known.
    QTest::newRow("jpeg data before frame header") << QByteArray("\xFF\xD8\xFF\xDA\x00\x02", 6) << "no frame header";
    // Length 1 is below 2, the smallest possible value, since a segment length counts its own two
    // bytes.
    QTest::newRow("jpeg bad segment length") << QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6) << "length";
    // The length 4 covers its own two bytes plus 'a' and 'b'; the next byte, 0x12, is not the 0xFF
    // every marker starts with.
    const char noMarker[] = {'\xFF', '\xD8', '\xFF', '\xE0', 0, 4, 'a', 'b', 0x12, 0x34};
    QTest::newRow("jpeg no marker") << QByteArray(noMarker, sizeof noMarker) << "no marker";
}

void TestCodecs::probeRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const Result<Probe> header = probe(bytes);
    QVERIFY(!header.ok());
    QVERIFY2(header.error().contains(reason), qPrintable(header.error()));
}

void TestCodecs::decodeFileNamesTheFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the file is not created
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("headerBad"); // whether the probe fails too
    // Nothing is written, so the error must carry the system's text for a missing file.
    QTest::newRow("missing") << QByteArray() << "No such file" << true;
    QTest::newRow("garbage") << QByteArray("GIF89a not ours") << "neither a PNG nor a JPEG" << true;
    // The first 300 bytes of a 100x100 PNG keep the signature and IHDR, so probeFile still
    // succeeds while decodeFile fails part-way.
    QTest::newRow("truncated png") << encodePng(makePicture(100, 100))->left(300) << "truncated" << false;
}

void TestCodecs::decodeFileNamesTheFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(bool, headerBad);
    QTemporaryDir dir;
    // The name holds a space, and the errors must quote the path in native separators.
    const QString path = dir.filePath("holiday photo.png");
    if (!content.isEmpty())
        QVERIFY(test::writeAll(path, content));
    const Result<Picture> decoded = decodeFile(path);
    QVERIFY(!decoded.ok());
    QVERIFY2(decoded.error().contains(QDir::toNativeSeparators(path)), qPrintable(decoded.error()));
    QVERIFY2(decoded.error().contains(reason), qPrintable(decoded.error()));
    // probeFile fails exactly when the header is bad, and then its error names the file as well.
    const Result<Probe> header = probeFile(path);
    QCOMPARE(header.ok(), !headerBad);
    if (headerBad)
        QVERIFY2(header.error().contains(QDir::toNativeSeparators(path)), qPrintable(header.error()));
}

void TestCodecs::decodeFileReadsByContent()
{
    // A JPEG behind a .png name is still read as what it is.
    QTemporaryDir dir;
    const QString path = dir.filePath("misnamed.png");
    QVERIFY(test::writeAll(path, *encodeJpeg(makePicture(33, 22))));
    const Result<Picture> decoded = decodeFile(path);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    // The type comes from the bytes, not from the .png name.
    QCOMPARE(decoded->sourceType(), FileType::Jpeg);
    QCOMPARE(decoded->width(), 33);
}

void TestCodecs::writeFileReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.png");
    // A 5000-byte old file is replaced outright; comparing whole contents catches any old tail
    // left beyond the new bytes.
    QVERIFY(test::writeAll(path, QByteArray(5000, 'o')));
    const QByteArray bytes = *encodePng(makePicture(20, 20));
    const Status written = writeFile(path, bytes);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QCOMPARE(test::readAll(path), bytes);
    // Hidden files are listed too, so any temporary file writeFile used must be gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.png"});
}

void TestCodecs::writeFileFailureLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("no such folder/out.png");
    const Status written = writeFile(path, QByteArray("data"));
    QVERIFY(!written.ok());
    QVERIFY2(written.error().contains(QDir::toNativeSeparators(path)), qPrintable(written.error()));
    QVERIFY(!QFile::exists(path));
    // AllEntries with NoDotAndDotDot also catches a folder created on the way; the temporary
    // directory must stay empty.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestCodecs::writeFileKeepsOldFileOnFailure()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/carrier.png";
    QVERIFY(test::writeAll(path, QByteArray("old content")));
    // Read and execute only: the file can still be read, but no entry can be created, renamed or
    // removed in the folder.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // A process that can still write here, such as one run as root, would not fail, so write
    // permission is restored and the test skipped.
    if (access(folder.toLocal8Bit().constData(), W_OK) == 0) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("running with rights that ignore folder permissions");
    }
    const Status written = writeFile(path, QByteArray("new content"));
    // Permissions come back before any check, because a failing QVERIFY returns at once and
    // QTemporaryDir must be able to delete the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written.ok());
    QVERIFY2(written.error().contains(QDir::toNativeSeparators(path)), qPrintable(written.error()));
    QCOMPARE(test::readAll(path), QByteArray("old content"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"carrier.png"});
}

void TestCodecs::writeFileKeepsOldFileWhenDiskFull()
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath("carrier.png");
    QVERIFY(test::writeAll(path, QByteArray("old content")));
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignoring it
    // turns the overrun into a failed write call.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A soft limit of 64 KiB (65536 bytes) against a 1 MiB write (1048576 bytes) stops the write
    // about a sixteenth of the way in.
    small.rlim_cur = 64 * 1024;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const Status written = writeFile(path, QByteArray(1024 * 1024, 'n'));
    // Limit and handler are restored before any QVERIFY, which would return early and leave the
    // process limited for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    QVERIFY(!written.ok());
    QVERIFY2(written.error().contains(QDir::toNativeSeparators(path)), qPrintable(written.error()));
    QCOMPARE(test::readAll(path), QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"carrier.png"});
}

// Runs the slots under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestCodecs)
#include "test_codecs.moc"
