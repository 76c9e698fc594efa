#include "imaging/formats/formats.h"

#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <random>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// Noise over a gradient, so that a writer that dropped or rounded low bits would show; the alpha plane, when asked
// for, takes every value from 0 to 255.
Picture makePicture(int width, int height, bool alpha, uint32_t seed = 11)
{
    Picture p(width, height);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* px = p.row(y);
        for (int x = 0; x < width; ++x, px += 3) {
            const int noise = int(rng() % 17) - 8;
            px[0] = uint8_t(std::clamp((x * 7 + y) % 256 + noise, 0, 255));
            px[1] = uint8_t(std::clamp((y * 5 + x * 2) % 256 + noise, 0, 255));
            px[2] = uint8_t(rng() & 0xFF);
        }
    }
    if (alpha) {
        std::vector<uint8_t> plane(size_t(width) * size_t(height));
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t((i * 37 + rng() % 5) & 0xFF);
        p.setAlphaPlane(std::move(plane));
    }
    return p;
}

QByteArray encoded(const Picture& picture, const QString& extension = QStringLiteral("wdp"))
{
    Result<QByteArray> bytes = encodeAs(picture, extension);
    if (!bytes)
        qFatal("cannot encode the fixture: %s", qPrintable(bytes.error()));
    return bytes.value();
}

// Where the code stream's size fields are, checked against the size the picture was written with, so that a change
// in how libjxr lays out its header fails here rather than patching the wrong bytes.
int sizeFieldsAt(const QByteArray& file, int width, int height)
{
    const int stream = int(file.indexOf(QByteArray("WMPHOTO\0", 8)));
    if (stream < 0)
        return -1;
    const int at = stream + 12;
    if (file.size() < at + 4)
        return -1;
    const int storedWidth = (uchar(file[at]) << 8 | uchar(file[at + 1])) + 1;
    const int storedHeight = (uchar(file[at + 2]) << 8 | uchar(file[at + 3])) + 1;
    return storedWidth == width && storedHeight == height ? at : -1;
}

// The processes this one has started and not yet reaped, with their state letter ('Z': ended, waiting to be reaped).
QList<QPair<pid_t, char>> childProcesses()
{
    QList<QPair<pid_t, char>> found;
    const QByteArray self = QByteArray::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets, so the fields count from the last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self && !fields[0].isEmpty())
            found.append({pid_t(pid), fields[0][0]});
    }
    return found;
}

} // namespace

class TestJxr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTripIsLossless_data();
    void roundTripIsLossless();
    void fileRoundTrip();
    void offeredForSaving();
    void truncatedFilesRefused_data();
    void truncatedFilesRefused();
    void garbageRefused_data();
    void garbageRefused();
    void damagedDataDoesNotCrash();
    void damagedContainerIsQuiet();
    void limitsApplyBeforeDecoding_data();
    void limitsApplyBeforeDecoding();
    void hugeHeaderRefused();
    void intactFilesDecodeBetweenDamagedOnes();
    void decodesOnSeveralThreadsAtOnce();
    void decodingChildKeepsNoneOfOurFiles();
    void endedChildIsReplaced();

private:
    // Opened before any decode, so that every decoding child of this process is started while it is open.
    int m_pipe[2] = {-1, -1};
};

void TestJxr::initTestCase()
{
    QVERIFY(::pipe(m_pipe) == 0);
}

void TestJxr::cleanupTestCase()
{
    for (int end : m_pipe)
        if (end >= 0)
            ::close(end);
}

void TestJxr::roundTripIsLossless_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QString>("extension");
    QTest::newRow("1x1") << 1 << 1 << false << "wdp";
    QTest::newRow("one macroblock") << 16 << 16 << false << "jxr";
    QTest::newRow("partial macroblocks") << 37 << 23 << false << "hdp";
    QTest::newRow("wide strip") << 301 << 3 << false << ".WDP";
    QTest::newRow("tall strip with alpha") << 3 << 101 << true << "wdp";
    QTest::newRow("alpha, aligned") << 64 << 48 << true << "jxr";
    QTest::newRow("alpha, partial macroblocks") << 45 << 19 << true << "hdp";
}

void TestJxr::roundTripIsLossless()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, alpha);
    QFETCH(QString, extension);
    const Picture source = makePicture(width, height, alpha);
    Result<QByteArray> bytes = encodeAs(source, extension);
    QVERIFY2(bytes, qPrintable(bytes.error()));
    QVERIFY(bytes->startsWith(QByteArray("II\xBC", 3)));
    QCOMPARE(sniffFormat(bytes->left(64)), ImageFormat::HdPhoto);

    Result<Probe> probe = probeAny(bytes.value());
    QVERIFY2(probe, qPrintable(probe.error()));
    QCOMPARE(probe->size, QSize(width, height));
    QCOMPARE(probe->type, toFileType(ImageFormat::HdPhoto));

    Result<Picture> read = readPicture(bytes.value());
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(formatOf(read.value()), ImageFormat::HdPhoto);
    QCOMPARE(QSize(read->width(), read->height()), probe->size);
    QCOMPARE(read->hasAlpha(), alpha);
    // The hidden data lives in the low bits: every byte must come back as it was written.
    Picture expected = source;
    expected.setSourceType(toFileType(ImageFormat::HdPhoto));
    QVERIFY(read.value() == expected);
}

void TestJxr::fileRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.jxr"));
    const Picture source = makePicture(50, 34, true, 3);
    Status written = writePictureFile(path, source);
    QVERIFY2(written, qPrintable(written.error()));

    Result<Probe> probe = probeAnyFile(path);
    QVERIFY2(probe, qPrintable(probe.error()));
    QCOMPARE(probe->size, QSize(50, 34));

    Result<Picture> read = readPictureFile(path);
    QVERIFY2(read, qPrintable(read.error()));
    Picture expected = source;
    expected.setSourceType(toFileType(ImageFormat::HdPhoto));
    QVERIFY(read.value() == expected);

    Result<QList<Picture>> pages = readAllPagesFile(path);
    QVERIFY2(pages, qPrintable(pages.error()));
    QCOMPARE(pages->size(), 1);
    QCOMPARE(pages->first().width(), 50);
    QCOMPARE(pages->first().height(), 34);
}

void TestJxr::offeredForSaving()
{
    const QStringList extensions = writableExtensions();
    for (const char* e : {"wdp", "hdp", "jxr"}) {
        QVERIFY2(extensions.contains(QLatin1String(e)), e);
        QCOMPARE(formatForExtension(QLatin1String(e)), ImageFormat::HdPhoto);
    }
    const auto formats = saveFormats();
    const auto hd = std::find_if(formats.begin(), formats.end(),
                                 [](const SaveFormat& f) { return f.format == ImageFormat::HdPhoto; });
    QVERIFY(hd != formats.end());
    QCOMPARE(hd->extensions.first(), QStringLiteral("wdp"));
}

void TestJxr::truncatedFilesRefused_data()
{
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("keepPerMille"); // of the file; -1 drops only the last byte
    for (bool alpha : {false, true}) {
        const char* kind = alpha ? "alpha" : "colour";
        QTest::addRow("%s, signature only", kind) << alpha << 0;
        QTest::addRow("%s, 5%%", kind) << alpha << 50;
        QTest::addRow("%s, half", kind) << alpha << 500;
        QTest::addRow("%s, 90%%", kind) << alpha << 900;
        QTest::addRow("%s, last byte missing", kind) << alpha << -1;
    }
}

void TestJxr::truncatedFilesRefused()
{
    QFETCH(bool, alpha);
    QFETCH(int, keepPerMille);
    const QByteArray whole = encoded(makePicture(80, 60, alpha));
    const qsizetype keep =
        keepPerMille < 0 ? whole.size() - 1 : std::max<qsizetype>(4, whole.size() * keepPerMille / 1000);
    const QByteArray cut = whole.left(keep);

    Result<Picture> read = readPicture(cut);
    QVERIFY2(!read, "a cut-off file decoded");
    QVERIFY2(read.error().contains(QLatin1String("HD Photo")), qPrintable(read.error()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.wdp"));
    QVERIFY(test::writeAll(path, cut));
    Result<Picture> fromFile = readPictureFile(path);
    QVERIFY(!fromFile);
    QVERIFY2(fromFile.error().contains(QLatin1String("cut.wdp")), qPrintable(fromFile.error()));
}

void TestJxr::garbageRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray signature("II\xBC\x01", 4);
    QTest::newRow("signature only") << signature;
    QTest::newRow("no directory entries") << signature + QByteArray("\x08\0\0\0\0\0", 6) + QByteArray(100, '\0');
    QTest::newRow("directory past the end") << signature + QByteArray("\xFF\xFF\xFF\x7F", 4) + QByteArray(100, 'x');
    std::mt19937 rng(5);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = char(rng());
    QTest::newRow("noise after the signature") << signature + noise;
    QTest::newRow("noise after a real directory") << encoded(makePicture(20, 20, false)).left(150) + noise;
}

void TestJxr::garbageRefused()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(sniffFormat(bytes.left(64)), ImageFormat::HdPhoto);
    Result<Picture> read = readPicture(bytes);
    QVERIFY2(!read, "garbage decoded");
    QVERIFY2(read.error().contains(QLatin1String("HD Photo")), qPrintable(read.error()));
}

// Flipped bits in the compressed data leave the container whole, so nothing but the decoder can notice; whatever it
// makes of them, it must answer with a picture of the stated size or a clear error.
void TestJxr::damagedDataDoesNotCrash()
{
    const Picture source = makePicture(48, 40, true);
    const QByteArray whole = encoded(source);
    const int dataStart = int(whole.indexOf(QByteArray("WMPHOTO\0", 8)));
    QVERIFY(dataStart > 0);
    std::mt19937 rng(17);
    for (int round = 0; round < 60; ++round) {
        QByteArray damaged = whole;
        for (int flip = 0; flip < 4; ++flip) {
            const qsizetype at = dataStart + 16 + qsizetype(rng() % uint32_t(damaged.size() - dataStart - 16));
            damaged[at] = char(damaged[at] ^ char(1 << (rng() % 8)));
        }
        Result<Picture> read = readPicture(damaged);
        if (read)
            QCOMPARE(QSize(read->width(), read->height()), QSize(48, 40));
        else
            QVERIFY2(read.error().contains(QLatin1String("HD Photo")), qPrintable(read.error()));
    }
}

// A container full of tags libjxr does not know (a damaged directory) must not fill the terminal with
// the library's own lines: the caller gives one message, nothing else reaches standard output or
// standard error.
void TestJxr::damagedContainerIsQuiet()
{
    const QByteArray whole = encoded(makePicture(48, 40, false));
    QVERIFY(whole.startsWith(QByteArray("II\xBC", 3)));
    const auto le16 = [](const QByteArray& b, int at) { return int(uchar(b[at]) | uchar(b[at + 1]) << 8); };
    const int ifd = le16(whole, 4) | le16(whole, 6) << 16;
    const int entries = le16(whole, ifd);
    QVERIFY(entries > 3 && ifd + 2 + 12 * entries <= whole.size());
    QByteArray damaged = whole;
    for (int i = 0; i < entries; ++i) {
        const int tag = 0x7000 + i; // no tag libjxr knows
        damaged[ifd + 2 + 12 * i] = char(tag & 0xFF);
        damaged[ifd + 3 + 12 * i] = char(tag >> 8);
    }

    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("output.txt"));
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    const int file = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(savedOut >= 0 && savedErr >= 0 && file >= 0);
    ::dup2(file, 1);
    ::dup2(file, 2);
    ::close(file);
    const Result<Picture> read = readPicture(damaged);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);

    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("HD Photo")), qPrintable(read.error()));
    const QByteArray printed = test::readAll(capture);
    QVERIFY2(printed.isEmpty(), printed.left(300).constData());
    // And the process's own output still works afterwards.
    QVERIFY(::write(1, "", 0) == 0);
}

void TestJxr::limitsApplyBeforeDecoding_data()
{
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<qint64>("maxPixels");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exactly at every limit") << 40 << 30 << qint64(1200) << true;
    QTest::newRow("one column too wide") << 39 << 30 << qint64(1200) << false;
    QTest::newRow("one row too tall") << 40 << 29 << qint64(1200) << false;
    QTest::newRow("one pixel too many") << 40 << 30 << qint64(1199) << false;
}

void TestJxr::limitsApplyBeforeDecoding()
{
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(qint64, maxPixels);
    QFETCH(bool, accepted);
    DecodeLimits limits;
    limits.maxWidth = maxWidth;
    limits.maxHeight = maxHeight;
    limits.maxPixels = maxPixels;
    Result<Picture> read = readPicture(encoded(makePicture(40, 30, false)), limits);
    QCOMPARE(read.ok(), accepted);
    if (!accepted)
        QVERIFY2(read.error().contains(QLatin1String("too large")), qPrintable(read.error()));
}

// A small file whose header announces 65536 x 65536 pixels: the probe reports that size, the decoder refuses it in
// the limit's words instead of allocating 12 GB for it.
void TestJxr::hugeHeaderRefused()
{
    QByteArray bytes = encoded(makePicture(40, 30, false));
    const int at = sizeFieldsAt(bytes, 40, 30);
    QVERIFY2(at > 0, "the size fields were not where the test expects them");
    bytes[at] = bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = char(0xFF);

    Result<Probe> probe = probeAny(bytes);
    QVERIFY2(probe, qPrintable(probe.error()));
    QCOMPARE(probe->size, QSize(65536, 65536));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.wdp"));
    QVERIFY(test::writeAll(path, bytes));
    Result<Picture> read = readPictureFile(path);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("too large")), qPrintable(read.error()));
    QVERIFY2(read.error().contains(QLatin1String("huge.wdp")), qPrintable(read.error()));
}

// The decoding child serves one file after another: one that damaged data crashed, or that libjxr reported as
// failed, must never be handed the next file, and an intact file must come back whole whatever came before it.
void TestJxr::intactFilesDecodeBetweenDamagedOnes()
{
    const Picture source = makePicture(48, 40, true, 23);
    const QByteArray whole = encoded(source);
    Picture expected = source;
    expected.setSourceType(toFileType(ImageFormat::HdPhoto));
    const int dataStart = int(whole.indexOf(QByteArray("WMPHOTO\0", 8)));
    QVERIFY(dataStart > 0);
    std::mt19937 rng(29);
    int refused = 0;
    for (int round = 0; round < 40; ++round) {
        QByteArray damaged = whole;
        for (int flip = 0; flip < 6; ++flip) {
            // The header as well as the data: some rounds fail at the container, some in the pixels.
            const qsizetype at = 4 + qsizetype(rng() % uint32_t(damaged.size() - 4));
            damaged[at] = char(damaged[at] ^ char(1 << (rng() % 8)));
        }
        if (!readPicture(damaged))
            ++refused;
        Result<Picture> read = readPicture(whole);
        QVERIFY2(read, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(read.error())));
        QVERIFY2(read.value() == expected, qPrintable(QStringLiteral("round %1").arg(round)));
        Result<Probe> probe = probeAny(whole);
        QVERIFY2(probe && probe->size == QSize(48, 40), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    QVERIFY2(refused > 0, "no damaged file was refused: the rounds test nothing");
}

// Decodes on several threads at once each get their own child and their own picture back.

void TestJxr::decodesOnSeveralThreadsAtOnce()
{
    // Children start while the other threads allocate: they are programs of their own (posix_spawn), so none can
    // inherit a lock a thread held at that moment and wait on it forever.
    constexpr int threads = 4;
    QList<QByteArray> files;
    QList<Picture> expected;
    for (int i = 0; i < threads; ++i) {
        const Picture source = makePicture(30 + 7 * i, 20 + 5 * i, i % 2 == 1, uint32_t(100 + i));
        files.append(encoded(source));
        expected.append(source);
        expected.last().setSourceType(toFileType(ImageFormat::HdPhoto));
    }
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            for (int round = 0; round < 15; ++round) {
                const Result<Picture> read = readPicture(files[i]);
                if (!read || !(read.value() == expected[i]))
                    ++wrong[size_t(i)];
            }
        });
    for (std::thread& t : running)
        t.join();
    for (int i = 0; i < threads; ++i)
        QVERIFY2(wrong[size_t(i)] == 0, qPrintable(QStringLiteral("thread %1: %2 wrong").arg(i).arg(wrong[size_t(i)])));
}

// The child outlives the decode; it must not keep what this process has open (a pipe whose reader waits for its end,
// a file being saved): it holds standard input, output and error (all /dev/null) and its socket, nothing else.
void TestJxr::decodingChildKeepsNoneOfOurFiles()
{
    const Result<Picture> read = readPicture(encoded(makePicture(20, 20, false)));
    QVERIFY2(read, qPrintable(read.error()));
    const QString pipeEnd = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(m_pipe[1]));
    QVERIFY(pipeEnd.contains(QLatin1String("pipe:")));
    int alive = 0;
    for (const auto& [pid, state] : childProcesses()) {
        if (state == 'Z')
            continue;
        ++alive;
        // A program of its own, not a copy of this one: a copy made beside other threads could inherit a lock one
        // of them held, and wait on it forever.
        const QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        QVERIFY2(program.endsWith(QLatin1String("/orvelle-hdphoto")), qPrintable(program));
        const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            QVERIFY2(fd.toInt() <= 3, qPrintable(QStringLiteral("child %1 holds descriptor %2").arg(pid).arg(fd)));
            QVERIFY2(QFile::symLinkTarget(folder + QLatin1Char('/') + fd) != pipeEnd,
                     qPrintable(QStringLiteral("child %1 holds our pipe").arg(pid)));
        }
    }
    QVERIFY2(alive > 0, "no decoding child is waiting for the next file");
    // And the pipe's reader sees its end once we close ours.
    ::close(m_pipe[1]);
    m_pipe[1] = -1;
    char byte;
    QCOMPARE(::read(m_pipe[0], &byte, 1), ssize_t(0));
}

// A waiting child ended from outside (the system short of memory, a user's kill) is replaced: the next file decodes,
// and no ended child is left unreaped.
void TestJxr::endedChildIsReplaced()
{
    const Picture source = makePicture(33, 17, false, 41);
    const QByteArray bytes = encoded(source);
    Picture expected = source;
    expected.setSourceType(toFileType(ImageFormat::HdPhoto));
    QVERIFY(readPicture(bytes));
    for (int round = 0; round < 3; ++round) {
        int killed = 0;
        for (const auto& [pid, state] : childProcesses())
            if (state != 'Z' && ::kill(pid, SIGKILL) == 0)
                ++killed;
        QVERIFY(killed > 0);
        Result<Picture> read = readPicture(bytes);
        QVERIFY2(read, qPrintable(read.error()));
        QVERIFY(read.value() == expected);
        Result<Probe> probe = probeAny(bytes);
        QVERIFY2(probe, qPrintable(probe.error()));
    }
    for (const auto& [pid, state] : childProcesses())
        QVERIFY2(state != 'Z', qPrintable(QStringLiteral("child %1 was left unreaped").arg(pid)));
}

QTEST_MAIN(TestJxr)
#include "test_jxr.moc"
