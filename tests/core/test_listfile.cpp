/*
 * Exercises the list-file layer. ListFile writes a string list as line-terminated single-byte
 * text, enciphered with TCodec under a password, and reads it back. Free functions cover atomic
 * writes, size-capped reads, XOR-stored text and enciphered raw bytes. Most tests write through
 * ListFile and read through a second object or a bare TCodec, so they check both the file layout
 * and how the reader handles foreign line ends and byte-order marks. Failure tests check that the
 * error names the path and that an existing file stays byte for byte as it was. FileSizeLimit
 * makes a write fail on demand by lowering the process file-size limit.
 */
#include "core/codec.h"
#include "core/installation.h"
#include "core/listfile.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace orvelle;
using namespace orvelle::listfile;

namespace {

// Shared by the writer and reader objects in most tests. plainTextIsExactlyTheLines passes only if
// listFilePassword() yields the same key as this.
const QString Password = QStringLiteral("480330330480158400");

// Lowers the file-size limit of the process for the lifetime of the object, so that writing a
// larger file fails the way a full disk does, whoever runs the test (root included).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal is ignored before the limit drops, so a write past the limit returns an error
        // instead of the default SIGXFSZ action ending the test process. The previous handler is
        // kept for the destructor.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Saves the current soft and hard limits. Only the soft limit (rlim_cur) is lowered, which
        // needs no privilege while it stays at or below the hard limit.
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        // active() reports whether the lower limit took effect; failedWriteKeepsOldFile skips
        // rather than run without it.
        m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // Restores the limit before the handler, the reverse of construction, so the signal is
        // never back at its default while the low limit holds.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

} // namespace

class TestListFile : public QObject
{
    Q_OBJECT

private slots:
    void fileSizes();
    void plainTextIsExactlyTheLines();
    void roundTrip_data();
    void roundTrip();
    void lineEndsAndMarksOnReading_data();
    void lineEndsAndMarksOnReading();
    void shortFilesAreEmptyLists();
    void missingFileNamesIt();
    void failedWriteKeepsOldFile();
    void unwritablePlaceIsAClearError();
    void oversizedFileRefused();
    void writeRefusesWhatReadWouldRefuse_data();
    void writeRefusesWhatReadWouldRefuse();
    void xorForm();
    void xorFileRoundTrip();
    void encipheredBytes();
};

void TestListFile::fileSizes()
{
    QTemporaryDir dir;
    ListFile list(Password);
    const QString empty = dir.filePath(QStringLiteral("empty.cc"));
    // The file first gets other content, so the size check below shows that writing an empty list
    // truncates it to zero bytes.
    QVERIFY(test::writeAll(empty, "old content"));
    QVERIFY(list.write(empty, {}).ok());
    QCOMPARE(QFileInfo(empty).size(), 0);
    const Result<QStringList> back = list.read(empty);
    QVERIFY(back.ok());
    QVERIFY(back->isEmpty());

    const QString a = dir.filePath(QStringLiteral("a.cc"));
    const QString b = dir.filePath(QStringLiteral("b.cc"));
    QVERIFY(list.write(a, {QStringLiteral("abc")}).ok());
    QVERIFY(list.write(b, {QStringLiteral("abc")}).ok());
    // 13 bytes: "abc" plus CR LF is 5 bytes of text, plus the 8-byte nonce.
    QCOMPARE(QFileInfo(a).size(), 13);
    QCOMPARE(QFileInfo(b).size(), 13);
    // A fresh nonce every time: the same list never gives the same file.
    QVERIFY(test::readAll(a) != test::readAll(b));
}

// The file must open with nothing but the cipher and the list-file password, as the other
// program reads it: check the plaintext with an independent cipher object.
void TestListFile::plainTextIsExactlyTheLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.cc"));
    ListFile list(InstallationConstants().listFilePassword());
    // The expected bytes below show that an empty QString still yields its CR LF and that é and €
    // take one byte each. There is no header or byte-order mark.
    QVERIFY(list.write(path, {QStringLiteral("abc"), QStringLiteral("\u00E9\u20AC"), QString()}).ok());
    TCodec codec;
    codec.setPassword(Password);
    QCOMPARE(codec.decrypt(test::readAll(path)), QByteArray("abc\r\n\xE9\x80\r\n\r\n"));
}

void TestListFile::roundTrip_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    const QStringList one = {QStringLiteral("only")};
    QTest::newRow("one line") << one << one;
    const QStringList lastEmpty = {QStringLiteral("a"), QStringLiteral("b"), QString()};
    QTest::newRow("last line empty") << lastEmpty << lastEmpty;
    const QStringList inner = {QString(), QStringLiteral("x"), QString(), QStringLiteral("y")};
    QTest::newRow("empty lines inside") << inner << inner;
    const QStringList single = {QString()};
    QTest::newRow("one empty line") << single << single;
    const QStringList high = {QStringLiteral("\u00A1\u00FF\u0152\u2122 \u00C6")};
    QTest::newRow("code page characters") << high << high;
    // Characters with no single-byte form are written as '?', so they do not survive the round
    // trip. Here both the CJK ideograph and the capital delta turn into '?'.
    QTest::newRow("unrepresentable becomes ?")
        << QStringList{QStringLiteral("a\u4E00b\u0394")} << QStringList{QStringLiteral("a?b?")};
}

void TestListFile::roundTrip()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.cc"));
    ListFile writer(Password);
    QVERIFY(writer.write(path, lines).ok());
    ListFile reader(Password); // a separate object, as in the other program
    const Result<QStringList> back = reader.read(path);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(*back, expected);
}

void TestListFile::lineEndsAndMarksOnReading_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QStringList>("expected");
    const QStringList ab = {QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << ab;
    // A final line end does not add an empty line: "a\nb\n" reads as two lines. In roundTrip, the
    // list {a, b, ""} keeps its empty third line because it is written ending in two CR LF pairs.
    QTest::newRow("LF only") << QByteArray("a\nb\n") << ab;
    // A lone CR also ends a line, and text with no final line end still yields its last line.
    QTest::newRow("CR only") << QByteArray("a\rb") << ab;
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF\xC3\xA9\r\nb")
                                << QStringList{QStringLiteral("\u00E9"), "b"};
    // The explicit length of 8 is needed because the literal holds zero bytes, which would end a
    // NUL-terminated copy early.
    QTest::newRow("UTF-16LE mark") << QByteArray("\xFF\xFE"
                                                 "a\0\n\0\x00\x4E",
                                                 8)
                                   << QStringList{QStringLiteral("a"), QStringLiteral("\u4E00")};
    QTest::newRow("Windows-1252") << QByteArray("\x80\xE9") << QStringList{QStringLiteral("\u20AC\u00E9")};
}

void TestListFile::lineEndsAndMarksOnReading()
{
    QFETCH(QByteArray, plain);
    QFETCH(QStringList, expected);
    TCodec codec;
    codec.setPassword(Password);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.cc"));
    // The plaintext is enciphered directly with TCodec, not through ListFile::write, so the reader
    // meets line ends and marks that the writer never produces.
    QVERIFY(test::writeAll(path, codec.encrypt(plain)));
    const Result<QStringList> back = ListFile(Password).read(path);
    QVERIFY(back.ok());
    QCOMPARE(*back, expected);
}

void TestListFile::shortFilesAreEmptyLists()
{
    QTemporaryDir dir;
    ListFile list(Password);
    // Every file of 0 to 8 bytes is too short to hold more than the 8-byte nonce. Each must read
    // as an empty list without error, whatever its bytes.
    for (int n = 0; n <= 8; ++n) {
        const QString path = dir.filePath(QStringLiteral("s%1.cc").arg(n));
        QVERIFY(test::writeAll(path, QByteArray(n, 'Z')));
        const Result<QStringList> back = list.read(path);
        QVERIFY(back.ok());
        QVERIFY2(back->isEmpty(), qPrintable(QString::number(n)));
    }
    // Nine bytes are a nonce and one byte of text.
    const QString nine = dir.filePath(QStringLiteral("nine.cc"));
    TCodec codec;
    codec.setPassword(Password);
    QVERIFY(test::writeAll(nine, codec.encrypt("x")));
    // 9 = the 8-byte nonce + 1 byte for "x". With no line end, the single line is still returned.
    QCOMPARE(QFileInfo(nine).size(), 9);
    QCOMPARE(*list.read(nine), QStringList{QStringLiteral("x")});
}

void TestListFile::missingFileNamesIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Groups.cc"));
    const Result<QStringList> r = ListFile(Password).read(path);
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(path), qPrintable(r.error()));

    // A folder at the path also fails to read, and the error names that folder.
    const Result<QStringList> folder = ListFile(Password).read(dir.path());
    QVERIFY(!folder.ok());
    QVERIFY(folder.error().contains(dir.path()));
}

void TestListFile::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.cc"));
    ListFile list(Password);
    const QStringList old = {QStringLiteral("first"), QStringLiteral("second")};
    QVERIFY(list.write(path, old).ok());
    const QByteArray oldBytes = test::readAll(path);

    QStringList big;
    // With its CR LF each line is at least 40 bytes, so 2000 of them exceed 80 kB, far past the
    // 4096-byte limit set below.
    for (int i = 0; i < 2000; ++i)
        big.append(QStringLiteral("a line long enough to pass the limit %1").arg(i));
    Status s;
    {
        // The limit lives only in this block, so it is lifted before the file is read back and
        // compared below. QSKIP also leaves through the destructor.
        FileSizeLimit limit(4096);
        if (!limit.active())
            QSKIP("cannot lower the file-size limit here");
        s = list.write(path, big);
    }
    QVERIFY(!s.ok());
    QVERIFY2(s.error().contains(path), qPrintable(s.error()));
    // The failed write must not have touched the existing file, byte for byte.
    QCOMPARE(test::readAll(path), oldBytes);
    QCOMPARE(*list.read(path), old);
    // No half-written temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.cc")});
}

void TestListFile::unwritablePlaceIsAClearError()
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("not-a-folder"));
    QVERIFY(test::writeAll(plainFile, "data"));
    // A path under a regular file cannot be created because its parent is not a folder. The file
    // in the way must keep its content.
    const QString path = plainFile + QStringLiteral("/x.cc");
    const Status s = ListFile(Password).write(path, {QStringLiteral("a")});
    QVERIFY(!s.ok());
    QVERIFY(s.error().contains(path));
    QCOMPARE(test::readAll(plainFile), QByteArray("data"));

    // A folder in the file's place stays a folder.
    const QString folder = dir.filePath(QStringLiteral("folder.cc"));
    QVERIFY(QDir().mkdir(folder));
    // writeFileAtomic fails when a folder has the target's name, and the folder is neither removed
    // nor replaced.
    QVERIFY(!writeFileAtomic(folder, "x").ok());
    QVERIFY(QFileInfo(folder).isDir());
}

void TestListFile::oversizedFileRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.cc"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A file one byte over MaxListFileSize is refused by its size alone, whatever it holds.
        // The error says "too large" and names the path.
        QVERIFY(f.resize(MaxListFileSize + 1)); // sparse: costs no disk
    }
    const Result<QStringList> r = ListFile(Password).read(path);
    QVERIFY(!r.ok());
    QVERIFY(r.error().contains(QStringLiteral("too large")));
    QVERIFY(r.error().contains(path));

    const QString small = dir.filePath(QStringLiteral("small"));
    QVERIFY(test::writeAll(small, "12345"));
    // The limit passed to readFile is inclusive: a 5-byte file reads with a limit of 5 and fails
    // with 4.
    QVERIFY(readFile(small, 5).ok());
    QVERIFY(!readFile(small, 4).ok());
}

void TestListFile::writeRefusesWhatReadWouldRefuse_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("written");
    // The file is the plain text (every line + CR LF) and the 8-byte nonce.
    const qsizetype room = MaxListFileSize - 8;
    QTest::newRow("one line, exactly at the limit") << QStringList{QString(room - 2, QLatin1Char('k'))} << true;
    QTest::newRow("one line, a byte over") << QStringList{QString(room - 1, QLatin1Char('k'))} << false;
    // 16,000,000 + 2 bytes, then 3 each for "x" and "y", plus the nonce make 16,000,016, which
    // must fit. The next row's 6,000,000 lines of 4 bytes make 24,000,008, which must not, so
    // MaxListFileSize lies between the two.
    QTest::newRow("one 16 MB line and more") << QStringList{QString(16 * 1000 * 1000, QLatin1Char('k')), "x", "y"}
                                             << true;
    QTest::newRow("millions of short lines") << QStringList(6 * 1000 * 1000, QStringLiteral("ab")) << false;
}

// A list that read() would refuse is not written: the old file stays, readable.
void TestListFile::writeRefusesWhatReadWouldRefuse()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.cc"));
    ListFile list(Password);
    // An existing file is written first so the refused case can show that it stays as it was.
    QVERIFY(list.write(path, {QStringLiteral("old")}).ok());
    const QByteArray before = test::readAll(path);

    const Status s = list.write(path, lines);
    QCOMPARE(s.ok(), written);
    if (written) {
        QCOMPARE(*list.read(path), lines);
        return;
    }
    // The refusal message says the file was "left as it was" and names it.
    QVERIFY2(s.error().contains(QStringLiteral("left as it was")) && s.error().contains(path), qPrintable(s.error()));
    QCOMPARE(test::readAll(path), before);
    QCOMPARE(*list.read(path), QStringList{QStringLiteral("old")});
}

void TestListFile::xorForm()
{
    const QByteArray key = InstallationConstants().xorKeyBytes();
    // The key is 25 bytes, one shorter than the 26-letter text, so the last byte shows the key
    // wrapping round.
    QCOMPARE(key.size(), 25);
    QByteArray text(26, '\0');
    for (int i = 0; i < 26; ++i)
        text[i] = char('a' + i);
    const QByteArray stored = applyXor(text, key);
    QCOMPARE(stored.size(), 26);
    QCOMPARE(uchar(stored[0]), uchar('a' ^ key[0]));
    QCOMPARE(uchar(stored[24]), uchar('y' ^ key[24]));
    // Byte 25 is XORed with key[0]: once the key runs out, it repeats from its start.
    QCOMPARE(uchar(stored[25]), uchar('z' ^ key[0]));
    // XOR with the same key is its own inverse, so applying it twice gives the text back.
    QCOMPARE(applyXor(stored, key), text);
    QVERIFY(applyXor(QByteArray(), key).isEmpty());
}

void TestListFile::xorFileRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PersonalPart.ppk"));
    const QByteArray key = InstallationConstants().xorKeyBytes();
    // A text that starts like a UTF-16 byte-order mark must still come back unchanged.
    const QString text = QStringLiteral("\u00FF\u00FEEmpty   Empty \u00E9\u20AC");
    QVERIFY(writeXorFile(path, text, key).ok());
    const QByteArray bytes = test::readAll(path);
    QCOMPARE(bytes.size(), text.size()); // no header, no line end, no mark
    // Undoing the XOR shows each character as one code-page byte, é and € included.
    QCOMPARE(applyXor(bytes, key), QByteArray("\xFF\xFE"
                                              "Empty   Empty \xE9\x80"));
    const Result<QString> back = readXorFile(path, key);
    QVERIFY(back.ok());
    QCOMPARE(*back, text);

    QVERIFY(!writeXorFile(path, text, QByteArray()).ok()); // never stored in the clear
    // The refused write leaves the earlier file unchanged.
    QCOMPARE(test::readAll(path), bytes);
    // A missing file is an error, not empty text.
    QVERIFY(!readXorFile(dir.filePath(QStringLiteral("none.ppk")), key).ok());
}

void TestListFile::encipheredBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("01.dat"));
    // i * 7 truncated to char runs through every byte value over 3000 bytes, so any byte-level
    // change would show.
    QByteArray png(3000, '\0');
    for (int i = 0; i < png.size(); ++i)
        png[i] = char(i * 7);
    const QString password = InstallationConstants().assetPassword;
    QVERIFY(writeEncipheredBytes(path, png, password).ok());
    // The enciphered file is the data plus the 8-byte nonce, 3008 bytes here.
    QCOMPARE(QFileInfo(path).size(), png.size() + 8);
    QCOMPARE(*readEncipheredBytes(path, password), png);
    // Another password does not bring back the original bytes.
    QVERIFY(*readEncipheredBytes(path, QStringLiteral("other")) != png);
    // Reading a file that does not exist fails.
    QVERIFY(!readEncipheredBytes(dir.filePath(QStringLiteral("02.dat")), password).ok());
}

QTEST_GUILESS_MAIN(TestListFile)
#include "test_listfile.moc"
