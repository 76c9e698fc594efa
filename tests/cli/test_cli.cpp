// Drives the real orvelle binary against freshly assembled installation folders.
#include "core/carrier.h"
#include "core/contacts.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;

namespace {

// Outcome of one run of the tool: the exit code and both output streams, each decoded as UTF-8.
struct Run
{
    // Stays -1 when the process does not exit normally, for example when it is killed or crashes;
    // killedBetweenKeyAndLabelWrites expects exactly this value.
    int code = -1;
    QString out;
    QString err;
};

// Builds a repeatable RGB picture in which each byte is a diagonal ramp plus 0 to 15 of noise
// drawn from the seed, so the same seed gives the same pixels on every run. For x = 10 and y = 5
// the ramp is (70 + 15) / 5 = 17, so that byte lies between 17 and 32; larger ramps wrap modulo
// 256 in the uint8_t cast.
Picture noisePicture(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    // Rows are addressed in bytes, three per pixel, which is why x runs up to w * 3.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t((x * 7 + y * 3) / 5 + (rng.generate() & 15));
    return p;
}

// Flips one bit of a carrier's hidden bytes (index counted from the start of the hidden data, the
// cipher's nonce included) and saves the picture as a new file.
bool flipHiddenBit(const QString& from, const QString& to, int index)
{
    // A file that cannot be decoded has nothing to flip, so the helper returns false and writes
    // nothing.
    Result<Picture> pic = imaging::decodeFile(from);
    if (!pic)
        return false;
    const RasterView view = pic->rasterView();
    // Called with no buffer and a length of 0, it returns the number of hidden bytes. That count
    // bounds the index and sizes the buffer below.
    const int32_t n = ReadHiddenData(view, nullptr, 0);
    // The index must fall inside the hidden data. Otherwise no file is written and the caller's
    // QVERIFY fails.
    if (n <= index)
        return false;
    QByteArray hidden(n, '\0');
    ReadHiddenData(view, reinterpret_cast<uint8_t*>(hidden.data()), n);
    // XOR with 0x10 toggles a single bit of that byte. The length and every other byte stay as
    // they were read.
    hidden[index] = char(hidden[index] ^ 0x10);
    // The altered bytes go back into the same raster before it is encoded, so the saved copy
    // differs from the source only in its hidden data; the source file itself is not rewritten.
    WriteHiddenData(view, reinterpret_cast<const uint8_t*>(hidden.constData()), n);
    Result<QByteArray> png = imaging::encodePng(*pic);
    // Returns true only when both the PNG encoding and the file write succeed.
    return png.ok() && test::writeAll(to, *png);
}

} // namespace

// Each case starts the built orvelle executable as a child process and checks its exit code, its
// output streams and the files it leaves behind. Everything is written inside m_dir; init sets
// m_free and m_reader anew for each case, and initTestCase sets m_visible and m_jpeg once.
class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Composer installation of the current case, passed to the tool with --composer-dir.
    QString m_free;
    // Reader installation of the current case, passed with --reader-dir; its Config/IDKey.cc is
    // the key store that storePath names.
    QString m_reader;
    // 400 x 300 noise PNG that many cases use as the visible picture.
    QString m_visible;
    // 220 x 210 JPEG that reveal must hand back byte for byte.
    QString m_jpeg;
    // Incremented by init for every case, and for every data row of a data-driven case, so each
    // gets its own inst<N> folder; stealthPictures also puts it in its carrier's name.
    int m_case = 0;

    // The folder comes from the ORVELLE_BIN_DIR compile definition; initTestCase stops the run
    // early if the file is missing.
    QString bin() const { return QStringLiteral(ORVELLE_BIN_DIR "/orvelle"); }
    // All scratch files live in the temporary folder, which QTemporaryDir deletes together with
    // the test object.
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // The key of the reserved group, as the installation delivers it to both programs.
    QString deliveredKey() const
    {
        // trimmed drops surrounding whitespace such as a final newline, so the key can be compared
        // with header lines. onlyWholeKeysOpen checks that exactly 200 characters remain.
        return QString::fromUtf8(test::readAll(QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation/reserved-key.txt")))
            .trimmed();
    }

    // A carrier whose header lines are exactly these, made without the composer's checks.
    void writeCarrier(const QString& path, const QStringList& header)
    {
        // The header lines are followed by one text line, "text", and an 8 x 8 noise PNG goes in
        // as the hidden image. pack writes into visible's raster, which writePng then saves to
        // path.
        Picture visible = noisePicture(400, 300, 21);
        payload::PackInput in;
        in.imageName = QStringLiteral("x.png");
        in.imageBytes = *imaging::encodePng(noisePicture(8, 8, 22));
        in.textEntry = payload::textEntry(header + QStringList{QStringLiteral("text")});
        Result<payload::PackReport> packed = payload::pack(visible.rasterView(), in);
        // A failed pack is reported with the error text carried by its Result.
        QVERIFY2(packed.ok(), qPrintable(packed.error()));
        writePng(path, visible);
    }

    // The reader's key store. Tests take a byte snapshot of it to show that a refused action left
    // it exactly as it was.
    QString storePath() const { return m_reader + QStringLiteral("/Config/IDKey.cc"); }

    // input reaches the tool on stdin, such as the password parts of a key file, one per line.
    // Closing the write channel lets the tool see end of input instead of waiting for more. env
    // lets a case add a variable to the child's environment.
    Run run(const QStringList& args, const QByteArray& input = {},
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(bin(), args);
        p.write(input);
        p.closeWriteChannel();
        // A run that takes longer than 120 seconds ends the whole test program through qFatal
        // instead of failing only the current case.
        if (!p.waitForFinished(120000))
            qFatal("orvelle did not finish");
        Run r;
        // The exit code means something only after a normal exit; a crash or kill is recorded as
        // -1.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Encodes the picture as PNG and writes it to path; a failure in either step fails the current
    // test.
    void writePng(const QString& path, const Picture& pic)
    {
        Result<QByteArray> png = imaging::encodePng(pic);
        QVERIFY(png.ok());
        QVERIFY(test::writeAll(path, *png));
    }

private slots:
    // Builds the two input pictures shared by all cases once. Each uses its own seed, so the two
    // are different pictures.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Every case needs the built binary, so its absence stops the run here.
        QVERIFY(QFile::exists(bin()));
        m_visible = file("visible.png");
        m_jpeg = file("secret.jpg");
        writePng(m_visible, noisePicture(400, 300, 1));
        Result<QByteArray> jpg = imaging::encodeJpeg(noisePicture(220, 210, 2));
        QVERIFY(jpg.ok());
        QVERIFY(test::writeAll(m_jpeg, *jpg));
    }

    // Every test gets a fresh pair of installations.
    void init()
    {
        // A fresh root per case keeps key stores, groups and contacts from carrying over between
        // cases. make-installation lays out both installation folders from the resources tree.
        const QString root = file(QStringLiteral("inst%1").arg(++m_case));
        QProcess gen;
        gen.start(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
                  {"--resources", QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"), "--dist", root});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        // The folder names make-installation creates under the root.
        m_free = root + "/Orvelle Free";
        m_reader = root + "/Orvelle Reader";
    }

    // Hides the JPEG and a UTF-8 text in the reserved group with an explicit PNG level and filter,
    // then reveals both and compares them with what went in.
    void imageAndFrenchTextRoundTrip()
    {
        const QString text = file("note.txt");
        // The text mixes characters that Windows-1252 can store (Œ, à, —, €) with two it cannot:
        // ✓, and 🔑, which is a surrogate pair in UTF-16.
        QVERIFY(test::writeAll(text, QString::fromUtf8("Œuvre à voir — prix 12 €\n\nligne ✓ et 🔑\n").toUtf8()));
        Run h = run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--image", m_jpeg, "--text", text,
                     "--group", "VISIBLE BY ALL READER", "--out", file("c1.png"), "--level", "7", "--filter", "paeth"});
        QVERIFY2(h.code == 0, qPrintable(h.err));
        Run r = run({"reveal", "--reader-dir", m_reader, "--image-out", file("c1.jpg"), "--text-out", file("c1.txt"),
                     file("c1.png")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The hidden JPEG must come back byte for byte, without being re-encoded.
        QCOMPARE(test::readAll(file("c1.jpg")), test::readAll(m_jpeg));
        // The user is told before the picture is made, with the count and the characters.
        QVERIFY2(h.err.contains(QString::fromUtf8(
                     "warning: 2 characters of the text cannot be stored and will become \"?\" (✓, 🔑).")),
                 qPrintable(h.err));
        // Characters outside Windows-1252 become "?", one per character, surrogate pairs included.
        QCOMPARE(QString::fromUtf8(test::readAll(file("c1.txt"))),
                 QString::fromUtf8("Œuvre à voir — prix 12 €\n\nligne ? et ?\n"));
        // reveal names the format of the hidden image on stdout.
        QVERIFY(r.out.contains("JPEG"));
    }

    // A hide without --image, using --corner br, checked both on the revealed files and on the
    // carrier's own alpha channel.
    void textOnlyHidesTheTransparentPlaceholder()
    {
        const QString text = file("t.txt");
        // The text is written with CR LF, and the revealed file is expected to contain LF only.
        QVERIFY(test::writeAll(text, "only words\r\n"));
        const Run hidden = run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--text", text, "--group",
                                "VISIBLE BY ALL READER", "--out", file("c2.png"), "--corner", "br"});
        QCOMPARE(hidden.code, 0);
        QVERIFY2(hidden.err.isEmpty(), qPrintable(hidden.err)); // nothing lost, nothing to warn about
        Run revealed = run({"reveal", "--reader-dir", m_reader, "--image-out", file("c2-img.png"), "--text-out",
                            file("c2.txt"), file("c2.png")});
        QCOMPARE(revealed.code, 0);
        // The stand-in is no image of the sender's; the file is still written for scripts.
        QVERIFY2(revealed.out.contains("Hidden image: none (text only)\n"), qPrintable(revealed.out));
        QCOMPARE(test::readAll(file("c2.txt")), QByteArray("only words\n"));
        // Even with no image hidden, reveal writes a 5 x 5 picture in which all 25 alpha values
        // are 0.
        Result<Picture> placeholder = imaging::decodeFile(file("c2-img.png"));
        QVERIFY(placeholder.ok());
        QCOMPARE(placeholder->width(), 5);
        QCOMPARE(placeholder->height(), 5);
        QVERIFY(placeholder->hasAlpha());
        for (int i = 0; i < 25; ++i)
            QCOMPARE(int(placeholder->alpha()[i]), 0);

        // The bottom-right corner is the carrier's only transparent pixel.
        Result<Picture> carrier = imaging::decodeFile(file("c2.png"));
        QVERIFY(carrier.ok() && carrier->hasAlpha());
        // Alpha holds one byte per pixel in row order, so index w * h - 1 is the bottom-right
        // pixel.
        const int w = carrier->width(), h = carrier->height();
        int transparent = 0;
        for (int i = 0; i < w * h; ++i)
            transparent += carrier->alpha()[i] == 0;
        QCOMPARE(transparent, 1);
        QCOMPARE(int(carrier->alpha()[size_t(w) * h - 1]), 0);
    }

    void keySendingTeachesTheReaderANewKey()
    {
        // The new group Family starts with a single key; the labels command after key add shows
        // two lines.
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        // One key: sending the last key is not possible yet.
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--key-sending", "--group", "Family", "--out", file("k.png")})
                     .code,
                 1);
        QCOMPARE(run({"key", "add", "--composer-dir", m_free, "Family"}).code, 0);
        const Run labels = run({"key", "labels", "--composer-dir", m_free, "Family"});
        // One label line per key: two keys at this point.
        QCOMPARE(labels.out.count('\n'), 2);

        // The reader learns the first key from an exported key file.
        const QByteArray parts("alpha\nbeta\n\ngamma\n");
        QCOMPARE(run({"key", "export", "--composer-dir", m_free, "Family", "0", "--out", file("fam.cc")}, parts).code,
                 0);
        // The last part differs only in the case of one letter, and import exits with 2, so the
        // parts are compared case-sensitively.
        QCOMPARE(run({"key", "import", "--reader-dir", m_reader, file("fam.cc")}, "alpha\nbeta\n\ngammA\n").code, 2);
        Run imported = run({"key", "import", "--reader-dir", m_reader, file("fam.cc")}, parts);
        QCOMPARE(imported.code, 0);
        QVERIFY(imported.out.contains("The ID key has been saved."));
        // A third import of the same file adds nothing and says so.
        QVERIFY(run({"key", "import", "--reader-dir", m_reader, file("fam.cc")}, parts)
                    .out.contains("This ID key is already present in your list."));

        // An ordinary picture carries the newest key, which the reader does not hold yet: sealed under
        // it, the picture says what is missing; the exit code stays that of a picture without data.
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--group", "Family", "--out",
                      file("o.png")})
                     .code,
                 0);
        // o.png is sealed under Family's newest key (index 1) while the reader holds only key 0,
        // so reveal exits with 3 and names the missing key.
        Run refused = run({"reveal", "--reader-dir", m_reader, file("o.png")});
        QCOMPARE(refused.code, 3);
        QVERIFY2(refused.err.contains("This picture is sealed for a group whose ID key is not in your list."),
                 qPrintable(refused.err));
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--group", "Family", "--no-seal",
                      "--out", file("o-plain.png")})
                     .code,
                 0);
        // The same content made with --no-seal gets the same exit code but the generic wording.
        refused = run({"reveal", "--reader-dir", m_reader, file("o-plain.png")});
        QCOMPARE(refused.code, 3);
        QVERIFY(refused.err.contains("This image does not contain any hidden data or you do not have the necessary "
                                     "permission to view them."));

        // With two keys, a key-sending picture can now be made.
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--key-sending", "--group", "Family", "--out", file("k.png")})
                     .code,
                 0);
        // The reader opens k.png with key 0. Without --add-key it only reports the offer and
        // stores nothing.
        Run offered = run({"reveal", "--reader-dir", m_reader, file("k.png")});
        QCOMPARE(offered.code, 0);
        QVERIFY(offered.out.contains("offers a new ID key"));
        // --add-key stores the offered key; the image written for a key-sending picture is 2
        // pixels wide.
        Run added = run({"reveal", "--reader-dir", m_reader, "--add-key", "--image-out", file("k2.png"), file("k.png")});
        QCOMPARE(added.code, 0);
        QVERIFY(added.out.contains("The ID key has been saved."));
        QCOMPARE(imaging::decodeFile(file("k2.png"))->width(), 2);
        QVERIFY(run({"reveal", "--reader-dir", m_reader, "--add-key", file("k.png")})
                    .out.contains("This ID key is already present in your list."));

        // With the newest key now stored, the sealed o.png opens.
        QCOMPARE(run({"reveal", "--reader-dir", m_reader, file("o.png")}).code, 0);
    }

    // Pictures for a group other than the reserved one are sealed unless --no-seal: a reader opens them
    // only with the key the header names, a core reader of the ordinary format sees no archive, and one
    // altered bit hides everything.
    void sealedPictures_data()
    {
        // kind selects the hide options. readerKey -1 marks the reserved group, whose key the
        // reader already holds, so nothing is imported first.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<int>("readerKey"); // the key the reader must hold: Family's 0 (first) or 1 (newest)
        QTest::newRow("image and text") << "image" << true << 1;
        QTest::newRow("text only") << "text" << true << 1;
        // A key-sending picture carries Family's newest key and is opened with key 0.
        QTest::newRow("key-sending") << "key-sending" << true << 0;
        QTest::newRow("--no-seal") << "no-seal" << false << 1;
        QTest::newRow("--no-seal, key-sending") << "key-sending no-seal" << false << 0;
        QTest::newRow("reserved group") << "reserved" << false << -1;
    }

    void sealedPictures()
    {
        QFETCH(QString, kind);
        QFETCH(bool, sealed);
        QFETCH(int, readerKey);
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        QCOMPARE(run({"key", "add", "--composer-dir", m_free, "Family"}).code, 0);
        const QString text = file("sealed-note.txt");
        QVERIFY(test::writeAll(text, QString::fromUtf8("pour la famille — 3 €\n").toUtf8()));

        const QString carrier = file("sealed.png");
        QStringList args{"hide", "--composer-dir", m_free, "--out", carrier};
        // Key-sending hides take neither --visible nor --text.
        if (kind.startsWith("key-sending"))
            args << "--key-sending" << "--group" << "Family";
        else
            args << "--visible" << m_visible << "--text" << text << "--group"
                 << (kind == "reserved" ? "VISIBLE BY ALL READER" : "Family");
        if (kind == "image")
            args << "--image" << m_jpeg;
        if (kind.contains("no-seal"))
            args << "--no-seal";
        const Run h = run(args);
        QVERIFY2(h.code == 0, qPrintable(h.err));
        QVERIFY2(h.out.contains(sealed ? "Sealed: yes" : "Sealed: no"), qPrintable(h.out));

        // What a reader of the ordinary format finds: the archive, or bytes that are not one.
        Result<Picture> pic = imaging::decodeFile(carrier);
        QVERIFY(pic.ok());
        // unpack without any key shows what a reader of the ordinary format gets: status Sealed
        // for a sealed picture, otherwise an archive whose access mode is "1" for key-sending and
        // "0" for the rest.
        const payload::Unpacked plain = payload::unpack(pic->rasterView());
        if (sealed) {
            QCOMPARE(plain.status, payload::UnpackStatus::Sealed);
        } else {
            QVERIFY(plain.ok());
            QCOMPARE(plain.accessMode(), kind.startsWith("key-sending") ? QString("1") : QString("0"));
        }

        // The output names have no extension; the checks below compare bytes or decoded width, not
        // file names.
        const QStringList revealArgs{"reveal", "--reader-dir", m_reader, "--image-out", file("sealed-img"),
                                     "--text-out", file("sealed.txt"), carrier};
        // Before the key is imported, reveal exits with 3, and the wording depends on whether the
        // picture is sealed.
        if (readerKey >= 0) {
            const Run refused = run(revealArgs);
            QCOMPARE(refused.code, 3);
            QVERIFY2(refused.err.contains(sealed ? "This picture is sealed for a group whose ID key is not in your list."
                                                 : "This image does not contain any hidden data"),
                     qPrintable(refused.err));
            // Export and import use the same parts; import refuses a key file when the parts
            // differ.
            const QByteArray parts("one\ntwo\nthree\nfour\n");
            const QString keyFile = file(QStringLiteral("family%1.cc").arg(readerKey));
            QCOMPARE(run({"key", "export", "--composer-dir", m_free, "Family", QString::number(readerKey), "--out",
                          keyFile},
                         parts)
                         .code,
                     0);
            QCOMPARE(run({"key", "import", "--reader-dir", m_reader, keyFile}, parts).code, 0);
        }
        // The same arguments now succeed and report the seal state as hide did.
        const Run r = run(revealArgs);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(sealed ? "Sealed: yes" : "Sealed: no"), qPrintable(r.out));
        if (kind.startsWith("key-sending")) {
            QVERIFY(r.out.contains("offers a new ID key"));
            // A key-sending picture writes a 2-pixel-wide image; a text-only one writes the
            // 5-pixel placeholder.
            QCOMPARE(imaging::decodeFile(file("sealed-img"))->width(), 2);
        } else {
            QCOMPARE(QString::fromUtf8(test::readAll(file("sealed.txt"))),
                     QString::fromUtf8("pour la famille — 3 €\n"));
            if (kind == "image")
                QCOMPARE(test::readAll(file("sealed-img")), test::readAll(m_jpeg));
            else
                QCOMPARE(imaging::decodeFile(file("sealed-img"))->width(), 5);
        }

        if (sealed) {
            // The reader holds the key, but one bit of the sealed cipher text has changed.
            QVERIFY(flipHiddenBit(carrier, file("altered.png"), 8 + 36 + 40));
            const Run altered = run({"reveal", "--reader-dir", m_reader, file("altered.png")});
            QCOMPARE(altered.code, 3);
            // For the altered picture the tool prints nothing on stdout, neither header lines nor
            // text.
            QVERIFY(altered.out.isEmpty());
        }
    }

    // --stealth: what only the group's key holders can find. Without the key a stealth picture reads
    // like a plain one to the tool and to a reader of the ordinary format; with it, it opens whole;
    // one sample put back and it reads like a plain picture again.
    void stealthPictures_data()
    {
        // code is the expected exit code of the hide, and message a fragment its stderr must
        // contain when that code is not 0.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code"); // of the hide
        QTest::addColumn<QString>("message");
        QTest::newRow("image and text") << "image" << 0 << "";
        QTest::newRow("text only") << "text" << 0 << "";
        // The 400 x 300 noise PNG as the image to hide goes over the stealth budget of the 900 x
        // 700 visible picture; hide exits with 5.
        QTest::newRow("over the stealth budget") << "too big" << 5 << "holds at most";
        QTest::newRow("reserved group") << "reserved" << 2 << "cannot be stealthy";
        QTest::newRow("with --no-seal") << "no-seal" << 2 << "always sealed";
        QTest::newRow("with --key-sending") << "key-sending" << 1 << "--key-sending";
        QTest::newRow("with --corner") << "corner" << 1 << "--corner";
    }

    void stealthPictures()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, message);
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        QCOMPARE(run({"key", "add", "--composer-dir", m_free, "Family"}).code, 0);
        const QString visible = file("stealth-visible.png");
        // Stealth cases use a larger visible picture of their own, 900 x 700.
        writePng(visible, noisePicture(900, 700, 31));
        const QString text = file("stealth-note.txt");
        QVERIFY(test::writeAll(text, QString::fromUtf8("entre nous — 7 €\n").toUtf8()));
        // Each pixel's three bytes all get x / 3 + y / 2, because x / 3 is the same for the three
        // bytes of a pixel, so the picture is a smooth grey ramp.
        Picture smooth(200, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 600; ++x)
                smooth.row(y)[x] = uint8_t(x / 3 + y / 2);
        Result<QByteArray> jpg = imaging::encodeJpeg(smooth);
        QVERIFY(jpg.ok());
        const QString image = file("stealth-secret.jpg");
        QVERIFY(test::writeAll(image, *jpg));

        // m_case in the name gives each data row its own carrier file.
        const QString carrier = file(QStringLiteral("stealth%1.png").arg(m_case));
        QStringList args{"hide", "--composer-dir", m_free, "--out", carrier, "--stealth"};
        if (kind == "key-sending")
            args << "--key-sending" << "--group" << "Family";
        else
            args << "--visible" << visible << "--text" << text << "--group"
                 << (kind == "reserved" ? "VISIBLE BY ALL READER" : "Family");
        if (kind == "image")
            args << "--image" << image;
        if (kind == "too big")
            args << "--image" << m_visible;
        if (kind == "no-seal")
            args << "--no-seal";
        if (kind == "corner")
            args << "--corner" << "tl";
        const Run h = run(args);
        QCOMPARE(h.code, code);
        // capacity --stealth must print exactly stealth::capacity of the visible picture. This is
        // checked for every row, failed hides included.
        const Run budget = run({"capacity", "--stealth", visible});
        QCOMPARE(budget.code, 0);
        Result<Picture> visiblePicture = imaging::decodeFile(visible);
        QVERIFY(visiblePicture.ok());
        QCOMPARE(budget.out.trimmed(),
                 QString::number(stealth::capacity(visiblePicture->rasterView(), visiblePicture->alpha())));
        // On a refused hide, stderr holds the expected fragment, "too big" also quotes the budget
        // figure, and no carrier file exists.
        if (code != 0) {
            QVERIFY2(h.err.contains(message), qPrintable(h.err));
            if (kind == "too big")
                QVERIFY2(h.err.contains(budget.out.trimmed()), qPrintable(h.err));
            QVERIFY(!QFile::exists(carrier));
            return;
        }
        // The last two lines of stdout are these, in this order.
        QVERIFY2(h.out.endsWith("Sealed: yes\nStealth: yes\n"), qPrintable(h.out));

        // The ordinary format finds no header; the reader without the key sees a plain picture.
        Result<Picture> pic = imaging::decodeFile(carrier);
        QVERIFY(pic.ok());
        // A stealth carrier has no alpha channel, and an ordinary unpack reports NoHiddenData, as
        // it does for an unmarked picture.
        QVERIFY(!pic->hasAlpha());
        QCOMPARE(payload::unpack(pic->rasterView()).status, payload::UnpackStatus::NoHiddenData);
        const QStringList revealArgs{"reveal", "--reader-dir", m_reader, "--image-out", file("stealth-img"),
                                     "--text-out", file("stealth.txt"), carrier};
        const Run refused = run(revealArgs);
        QCOMPARE(refused.code, 3);
        QVERIFY2(refused.err.contains("This image does not contain any hidden data"), qPrintable(refused.err));

        // Key 1 is Family's newest key, the one the hide used.
        const QByteArray parts("one\ntwo\nthree\nfour\n");
        QCOMPARE(run({"key", "export", "--composer-dir", m_free, "Family", "1", "--out", file("family1.cc")}, parts)
                     .code,
                 0);
        QCOMPARE(run({"key", "import", "--reader-dir", m_reader, file("family1.cc")}, parts).code, 0);
        const Run r = run(revealArgs);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith("Sealed: yes\nStealth: yes\n"), qPrintable(r.out));
        QCOMPARE(QString::fromUtf8(test::readAll(file("stealth.txt"))), QString::fromUtf8("entre nous — 7 €\n"));
        // The hidden image's bytes must equal the JPEG encoded in memory above.
        if (kind == "image")
            QCOMPARE(test::readAll(file("stealth-img")), *jpg);
        else
            QVERIFY(r.out.contains("Hidden image: none (text only)"));

        // One changed sample put back as it was: nothing, worded as for a plain picture.
        Result<Picture> original = imaging::decodeFile(visible);
        QVERIFY(original.ok());
        bool restored = false;
        // Scans rows from the bottom up, left to right within a row, and restores the first byte
        // that differs from the visible original. restored stops both loops, and QVERIFY(restored)
        // fails if no byte differs.
        for (int y = pic->height() - 1; y >= 0 && !restored; --y)
            for (int x = 0; x < pic->width() * 3 && !restored; ++x)
                if (pic->row(y)[x] != original->row(y)[x]) {
                    pic->row(y)[x] = original->row(y)[x];
                    restored = true;
                }
        QVERIFY(restored);
        // The carrier with one byte restored is saved as a new PNG. With the key present, reveal
        // exits with 3 and the plain-picture wording.
        writePng(file("stealth-altered.png"), *pic);
        const Run altered = run({"reveal", "--reader-dir", m_reader, file("stealth-altered.png")});
        QCOMPARE(altered.code, 3);
        QVERIFY2(altered.err.contains("This image does not contain any hidden data"), qPrintable(altered.err));
    }

    void emptyKeyListAndNoHiddenData()
    {
        // An unmarked picture gives exit code 3 with the installed key list.
        QCOMPARE(run({"reveal", "--reader-dir", m_reader, m_visible}).code, 3);
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--group", "VISIBLE BY ALL READER",
                      "--out", file("e.png")})
                     .code,
                 0);
        // Overwrites the reader's store with an empty list under the installation's list password.
        // The file stays readable but holds no keys, and reveal then exits with 4.
        const InstallationConstants k;
        QVERIFY(listfile::ListFile(k.listFilePassword()).write(m_reader + "/Config/IDKey.cc", {}).ok());
        Run r = run({"reveal", "--reader-dir", m_reader, file("e.png")});
        QCOMPARE(r.code, 4);
        QVERIFY(r.err.contains("Your list of identification keys is empty."));
    }

    void payloadThatDoesNotFit()
    {
        // A 200 x 200 visible picture and a 300 x 300 noise picture to hide, too large for it.
        writePng(file("small.png"), noisePicture(200, 200, 3));
        writePng(file("big.png"), noisePicture(300, 300, 4));
        const QByteArray before = test::readAll(file("small.png"));
        Run r = run({"hide", "--composer-dir", m_free, "--visible", file("small.png"), "--image", file("big.png"),
                     "--group", "VISIBLE BY ALL READER", "--out", file("nofit.png")});
        // The hide exits with 5 and its message quotes the capacity. No output file appears, the
        // visible file is unchanged byte for byte, and the capacity command prints the same
        // number.
        QCOMPARE(r.code, 5);
        QVERIFY2(r.err.contains("14992"), qPrintable(r.err)); // 200 x 200 holds 14992 bytes
        QVERIFY(!QFile::exists(file("nofit.png")));
        QCOMPARE(test::readAll(file("small.png")), before);
        QCOMPARE(run({"capacity", file("small.png")}).out.trimmed(), QString("14992"));
    }

    void otherFormatsAreReencodedAsPng()
    {
        // A solid 240 x 230 BMP. reveal reports it under a .png name, and the decoded output is a
        // PNG of the same width whose byte 1 in row 10, the second byte of pixel 0, is the green
        // value 200.
        QImage bmp(240, 230, QImage::Format_RGB32);
        bmp.fill(QColor(10, 200, 30));
        QVERIFY(bmp.save(file("pic.bmp"), "BMP"));
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--image", file("pic.bmp"), "--group",
                      "VISIBLE BY ALL READER", "--out", file("b.png")})
                     .code,
                 0);
        Run r = run({"reveal", "--reader-dir", m_reader, "--image-out", file("b-out.png"), file("b.png")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("pic.png"));
        Result<Picture> back = imaging::decodeFile(file("b-out.png"));
        QVERIFY(back.ok());
        QCOMPARE(back->sourceType(), FileType::Png);
        QCOMPARE(back->width(), 240);
        QCOMPARE(int(back->row(10)[1]), 200);
    }

    void refusals_data()
    {
        // code is the expected exit code. Arguments FREE, VIS and OUT are replaced by refusals
        // with paths of the current case.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no command") << QStringList{} << 1;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 1;
        QTest::newRow("unknown option") << QStringList{"capacity", "--bogus", "x"} << 1;
        QTest::newRow("capacity of a missing file") << QStringList{"capacity", "/nonexistent/x.png"} << 2;
        // Level 8 is refused as a usage error (1), while roundtrip accepts level 7.
        QTest::newRow("level out of range") << QStringList{"hide", "--composer-dir", "FREE", "--visible", "VIS",
                                                           "--group", "VISIBLE BY ALL READER", "--out", "OUT",
                                                           "--level", "8"}
                                            << 1;
        // Filter "up" is refused with 1, while "paeth" is accepted in the round trip.
        QTest::newRow("bad filter") << QStringList{"hide", "--composer-dir", "FREE", "--visible", "VIS", "--group",
                                                   "VISIBLE BY ALL READER", "--out", "OUT", "--filter", "up"}
                                    << 1;
        QTest::newRow("unknown group") << QStringList{"hide", "--composer-dir", "FREE", "--visible", "VIS", "--group",
                                                      "Nobody", "--out", "OUT"}
                                       << 2;
        // A name with a path part and the name "GROUPS" are both refused with 1.
        QTest::newRow("group name with a path") << QStringList{"group", "add", "--composer-dir", "FREE", "../evil"}
                                                << 1;
        QTest::newRow("group named Groups") << QStringList{"group", "add", "--composer-dir", "FREE", "GROUPS"} << 1;
        // The reserved group cannot take a key: 2.
        QTest::newRow("reserved group gets no key")
            << QStringList{"key", "add", "--composer-dir", "FREE", "VISIBLE BY ALL READER"} << 2;
        // reveal without a carrier argument is a usage error.
        QTest::newRow("reveal without a carrier") << QStringList{"reveal", "--reader-dir", "FREE"} << 1;
        QTest::newRow("missing composer dir")
            << QStringList{"group", "list", "--composer-dir", "/nonexistent/folder"} << 2;
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        // The row's list is rewritten in place, by reference, before the run.
        for (QString& a : args) {
            if (a == "FREE")
                a = m_free;
            else if (a == "VIS")
                a = m_visible;
            else if (a == "OUT")
                a = file("refused.png");
        }
        Run r = run(args);
        QCOMPARE(r.code, code);
        // Every refusal writes something to stderr and leaves no refused.png behind.
        QVERIFY(!r.err.isEmpty());
        QVERIFY(!QFile::exists(file("refused.png")));
    }

    void tooSmallPicturesAreRefused()
    {
        // 199 pixels wide, one short of 200. It is refused both as the visible picture and as the
        // image to hide.
        writePng(file("tiny.png"), noisePicture(199, 300, 5));
        Run r = run({"hide", "--composer-dir", m_free, "--visible", file("tiny.png"), "--group",
                     "VISIBLE BY ALL READER", "--out", file("t.png")});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("200 x 200"));
        r = run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--image", file("tiny.png"), "--group",
                 "VISIBLE BY ALL READER", "--out", file("t.png")});
        QCOMPARE(r.code, 2);
        QVERIFY(!QFile::exists(file("t.png")));
    }

    // A visible picture that cannot be read is the error reported, whatever else is wrong, and the
    // refused hide leaves nothing behind in Temp: neither the placeholder nor a converted copy of
    // the image to hide.
    void refusedVisiblePictureComesFirstAndLeavesNoScratchFile_data()
    {
        QTest::addColumn<QString>("image"); // empty: no image to hide
        QTest::addColumn<bool>("oversizedText");
        QTest::newRow("no image: the placeholder") << QString() << false;
        QTest::newRow("an image to convert") << QStringLiteral("pic.bmp") << false;
        QTest::newRow("a JPEG image") << QStringLiteral("secret.jpg") << false;
        QTest::newRow("a JPEG image and a text too long") << QStringLiteral("secret.jpg") << true;
        QTest::newRow("no image and a text too long") << QString() << true;
    }
    void refusedVisiblePictureComesFirstAndLeavesNoScratchFile()
    {
        QFETCH(QString, image);
        QFETCH(bool, oversizedText);
        // Its header is whole (the size check passes); its pixels are cut off.
        const QByteArray whole = *imaging::encodePng(noisePicture(400, 300, 31));
        QVERIFY(test::writeAll(file("cut-visible.png"), whole.left(whole.size() / 2)));
        QImage bmp(240, 230, QImage::Format_RGB32);
        bmp.fill(QColor(10, 200, 30));
        QVERIFY(bmp.save(file("pic.bmp"), "BMP"));
        QStringList args{"hide", "--composer-dir", m_free, "--visible", file("cut-visible.png"), "--group",
                         "VISIBLE BY ALL READER", "--out", file("refused.png")};
        if (!image.isEmpty())
            args << "--image" << file(image);
        if (oversizedText) {
            // A text MaxTextEntrySize + 10 bytes long, over the limit for a text entry.
            QVERIFY(test::writeAll(file("long.txt"), QByteArray(int(payload::MaxTextEntrySize) + 10, 'a')));
            args << "--text" << file("long.txt");
        }
        // Removes a refused.png left by an earlier row, since all cases share m_dir.
        QFile::remove(file("refused.png"));
        // Temp's file list is taken before the run and must be identical after it.
        const QDir temp(m_free + QStringLiteral("/Temp"));
        const QStringList before = temp.entryList(QDir::Files);
        Run r = run(args);
        QCOMPARE(r.code, 2);
        // The error names the cut visible file and never the text, whatever text and image come
        // with it.
        QVERIFY2(r.err.contains(file("cut-visible.png")), qPrintable(r.err));
        QVERIFY2(!r.err.contains("text to hide"), qPrintable(r.err));
        QCOMPARE(temp.entryList(QDir::Files), before);
        QVERIFY(!QFile::exists(file("refused.png")));

        // The same hide with a good visible picture goes through, or refuses the text.
        args[4] = m_visible;
        r = run(args);
        QCOMPARE(r.code, oversizedText ? 2 : 0);
        if (oversizedText)
            QVERIFY2(r.err.contains("text to hide"), qPrintable(r.err));
    }

    void groupsAndContacts()
    {
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Friends"}).code, 0);
        // "friends" differs only in case and is refused with 2; so is "ALICE" below.
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "friends"}).code, 2); // duplicate, any case
        QCOMPARE(run({"contact", "add", "--composer-dir", m_free, "Friends", "Alice"}).code, 0);
        QCOMPARE(run({"contact", "add", "--composer-dir", m_free, "Friends", "ALICE"}).code, 2);
        QCOMPARE(run({"contact", "add", "--composer-dir", m_free, "Friends", "Bob"}).code, 0);
        // Contacts are listed in the order they were added; the group list starts with the
        // reserved group.
        QCOMPARE(run({"contact", "list", "--composer-dir", m_free, "Friends"}).out, QString("Alice\nBob\n"));
        QCOMPARE(run({"contact", "delete", "--composer-dir", m_free, "Friends", "Alice"}).code, 0);
        QCOMPARE(run({"contact", "list", "--composer-dir", m_free, "Friends"}).out, QString("Bob\n"));
        QCOMPARE(run({"group", "list", "--composer-dir", m_free}).out, QString("VISIBLE BY ALL READER\nFriends\n"));
        QCOMPARE(run({"group", "delete", "--composer-dir", m_free, "Friends"}).code, 0);
        QCOMPARE(run({"group", "list", "--composer-dir", m_free}).out, QString("VISIBLE BY ALL READER\n"));
        // Deleting a group also removes its -key2.cc file.
        QVERIFY(!QFile::exists(m_free + "/Contacts/Friends-key2.cc"));
        // Too few password characters in total: nothing is written.
        QCOMPARE(run({"key", "export", "--composer-dir", m_free, "VISIBLE BY ALL READER", "0", "--out", file("x.cc")},
                     "abc\ndef\nghi\n\n")
                     .code,
                 2);
        QVERIFY(!QFile::exists(file("x.cc")));
    }

    // Only a whole key of the store opens a picture; a part of one, down to a single character,
    // opens nothing, and a key-sending picture made that way adds nothing.
    void onlyWholeKeysOpen_data()
    {
        // mode "0" writes an ordinary header and "1" a key-sending header.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("identifier"); // "KEY" is the delivered key
        QTest::addColumn<int>("code");
        QTest::newRow("the delivered key") << "0" << "KEY" << 0;
        QTest::newRow("one of its characters") << "0" << "KEY[5]" << 3;
        QTest::newRow("its first half") << "0" << "KEY/2" << 3;
        QTest::newRow("the key and one more character") << "0" << "KEY+" << 3;
        QTest::newRow("key-sending, one character") << "1" << "KEY[5]" << 3;
        QTest::newRow("key-sending, the delivered key") << "1" << "KEY" << 0;
    }
    void onlyWholeKeysOpen()
    {
        QFETCH(QString, mode);
        QFETCH(QString, identifier);
        QFETCH(int, code);
        const QString key = deliveredKey();
        // The key must have 200 characters, so that left(100) is exactly its first half.
        QCOMPARE(key.size(), 200);
        // The identifier is the whole key, its single character at index 5, its first 100
        // characters, or the key with "x" appended.
        const QString id = identifier == "KEY"      ? key
                           : identifier == "KEY[5]" ? key.mid(5, 1)
                           : identifier == "KEY/2"  ? key.left(100)
                                                    : key + QStringLiteral("x");
        const QString offered = generateKey(200);
        // A mode 0 header holds the key and then the identifier; a mode 1 header holds the
        // identifier and then the offered key.
        writeCarrier(file("id.png"), mode == "0" ? QStringList{"0", "8", key, id} : QStringList{"1", "8", id, offered});
        // Snapshot of the store, taken before reveal, to show that refusals write nothing.
        const QByteArray store = test::readAll(storePath());
        const Run r = run({"reveal", "--reader-dir", m_reader, "--add-key", file("id.png")});
        QCOMPARE(r.code, code);
        if (code != 0) {
            QVERIFY(r.err.contains("you do not have the necessary permission"));
            QCOMPARE(test::readAll(storePath()), store);
        } else if (mode == "1") {
            // An accepted key-sending picture puts the offered key in the store, read back here as
            // its first line.
            QCOMPARE(listfile::ListFile(InstallationConstants().listFilePassword()).read(storePath())->first(), offered);
        }
    }

    // Files that a hostile sender controls must never leave the key store in a state that later
    // reads refuse: each is refused with a message, the store is unchanged and still opens
    // pictures.
    void hostileKeysLeaveTheStoreReadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("key file with one 16 MB line") << "long line";
        QTest::newRow("key file with a million lines after the parts") << "many lines";
        QTest::newRow("first half of an exported key file") << "half";
        QTest::newRow("key-sending picture offering a 500-character key") << "long offer";
    }
    void hostileKeysLeaveTheStoreReadable()
    {
        QFETCH(QString, kind);
        const QByteArray parts("alpha\nbeta\n\ngamma\n");
        const QStringList partLines = {"alpha", "beta", "", "gamma"};
        // Writes hostile key files directly with the installation's list password, without going
        // through the export command.
        listfile::ListFile list(InstallationConstants().listFilePassword());
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--group", "VISIBLE BY ALL READER",
                      "--out", file("ok.png")})
                     .code,
                 0);
        // Snapshot of the store, taken after ok.png is made and before any hostile input.
        const QByteArray store = test::readAll(storePath());

        Run r;
        if (kind == "long offer") {
            // Offers a 500-character key; the tool refuses it and names the limit of 400.
            writeCarrier(file("offer.png"), {"1", "8", deliveredKey(), generateKey(500)});
            r = run({"reveal", "--reader-dir", m_reader, "--add-key", file("offer.png")});
            QVERIFY2(r.err.contains("at most 400"), qPrintable(r.err));
        } else {
            const QString keyFile = file("hostile.cc");
            if (kind == "long line") {
                // The four parts followed by one line of 16,000,000 characters.
                QVERIFY(list.write(keyFile, partLines + QStringList{QString(16 * 1000 * 1000, QLatin1Char('k'))}).ok());
            } else if (kind == "many lines") {
                // The four parts followed by 1,000,000 copies of the same 4-character key.
                QVERIFY(list.write(keyFile, partLines + QStringList(1000 * 1000, generateKey(4))).ok());
            } else {
                QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
                QCOMPARE(run({"key", "export", "--composer-dir", m_free, "Family", "0", "--out", keyFile}, parts).code, 0);
                QFile cut(keyFile);
                // Cuts a real exported key file to half its size.
                QVERIFY(cut.open(QIODevice::ReadWrite) && cut.resize(cut.size() / 2));
            }
            // Imported with the correct parts; each of these kinds must end in "nothing was
            // imported".
            r = run({"key", "import", "--reader-dir", m_reader, keyFile}, parts);
            QVERIFY2(r.err.contains("nothing was imported"), qPrintable(r.err));
        }
        // Every kind exits with 2 and prints no "saved". The store keeps its exact bytes and still
        // opens ok.png with code 0.
        QCOMPARE(r.code, 2);
        QVERIFY(!r.out.contains("saved"));
        QCOMPARE(test::readAll(storePath()), store);
        QCOMPARE(run({"reveal", "--reader-dir", m_reader, file("ok.png")}).code, 0);
    }

    // A group list at the read limit takes no further group: the command fails and the list stays
    // as it was, readable.
    void groupListNeverPassesTheReadLimit()
    {
        // 541200 lines of 29 characters and CR LF, one of 30, and the nonce: 7 bytes short of the
        // limit, which one more group name passes.
        QStringList names;
        names.reserve(541200);
        names << QStringLiteral("VISIBLE BY ALL READER") + QString(9, QLatin1Char('.'));
        for (int i = 1; i < 541200; ++i)
            names << QStringLiteral("g%1").arg(i, 28, 10, QLatin1Char('0'));
        const QString groups = m_free + QStringLiteral("/Contacts/Groups.cc");
        // The list is written directly with ListFile, not through group add.
        QVERIFY(listfile::ListFile(InstallationConstants().listFilePassword()).write(groups, names).ok());
        const QByteArray before = test::readAll(groups);
        // The exact size check makes the arithmetic in the comment above part of the test.
        QCOMPARE(before.size(), listfile::MaxListFileSize - 7);

        const Run r = run({"group", "add", "--composer-dir", m_free, "Family"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("left as it was"), qPrintable(r.err));
        QCOMPARE(test::readAll(groups), before);
        // The refused add creates no key file for the group, and the list remains readable.
        QVERIFY(!QFile::exists(m_free + QStringLiteral("/Contacts/Family-key2.cc")));
        QCOMPARE(run({"group", "list", "--composer-dir", m_free}).code, 0);
    }

    // The tool killed between the two writes of "key add" (a power cut at the worst moment) leaves
    // no label describing another key: the new key reads back with a label of its own, and the
    // next change writes both files whole.
    void killedBetweenKeyAndLabelWrites()
    {
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        // A read failure yields the one-element list "<unreadable>", so comparisons fail and show
        // it instead of dereferencing a failed Result.
        const auto lines = [](const QString& path) {
            const Result<QStringList> r = listfile::ListFile(InstallationConstants().listFilePassword()).read(path);
            return r.ok() ? *r : QStringList{QStringLiteral("<unreadable>")};
        };
        // Per group, -key2.cc holds the keys and -key1.cc their labels.
        const QString keys = m_free + QStringLiteral("/Contacts/Family-key2.cc");
        const QString labels = m_free + QStringLiteral("/Contacts/Family-key1.cc");
        const QStringList firstLabels = lines(labels);
        QCOMPARE(firstLabels.size(), 1);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable names the suffix -key2.cc. The test expects the run not to exit normally,
        // with the keys file at two lines and the labels file unchanged.
        env.insert(QStringLiteral("ORVELLE_KILL_AFTER_WRITE"), QStringLiteral("-key2.cc"));
        const Run killed = run({"key", "add", "--composer-dir", m_free, "Family"}, {}, env);
        QCOMPARE(killed.code, -1); // it did not finish
        QCOMPARE(lines(keys).size(), 2);
        QCOMPARE(lines(labels), firstLabels);

        const Run shown = run({"key", "labels", "--composer-dir", m_free, "Family"});
        QCOMPARE(shown.code, 0);
        // Rows read "index<TAB>label". Key 1 has no stored label and is shown with one beginning
        // "Key generated on ".
        const QStringList rows = shown.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], QStringLiteral("0\t") + firstLabels[0]);
        QVERIFY2(rows[1].startsWith(QStringLiteral("1\tKey generated on ")), qPrintable(rows[1]));

        // The next key add leaves both files at three lines and keeps the first label.
        QCOMPARE(run({"key", "add", "--composer-dir", m_free, "Family"}).code, 0);
        QCOMPARE(lines(keys).size(), 3);
        QCOMPARE(lines(labels).size(), 3);
        QCOMPARE(lines(labels).first(), firstLabels[0]);
    }
};

// QTEST_MAIN provides main(), which runs TestCli's private slots. The moc include supplies the
// Q_OBJECT meta code for a class declared in a .cpp file.
QTEST_MAIN(TestCli)
#include "test_cli.moc"
