// `orvelle thumblink make` and `show` against freshly assembled installations.
#include "core/contacts.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "core/listfile.h"
#include "core/seal.h"
#include "core/thumblink.h"
#include "imaging/codecs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;

namespace {

// code stays -1 unless the process exited normally; out and err hold its two streams decoded as
// UTF-8.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Fills all three bytes of each pixel with values from a generator seeded with seed, so the same
// seed always gives the same picture; the indexing assumes rows of 3 bytes per pixel.
Picture noisePicture(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t(rng.generate());
    return p;
}

// Red ramps across the width, green down the height, and blue stays at shade; x*255/w stays below
// 255, e.g. w=640 and x=639 give 254.
Picture smoothPicture(int w, int h, int shade)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.row(y)[3 * x] = uint8_t(x * 255 / w);
            p.row(y)[3 * x + 1] = uint8_t(y * 255 / h);
            p.row(y)[3 * x + 2] = uint8_t(shade);
        }
    return p;
}

} // namespace

// initTestCase writes the input pictures once into the shared temporary directory, and init gives
// each test function a fresh installation, so the groups and keys one test adds never reach
// another.
class TestThumbLinkCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;
    QString m_reader;
    // Incremented by init before each test, so the installations get the distinct roots inst1,
    // inst2 and so on.
    int m_case = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Closing standard input keeps the tool from waiting for input; a timeout calls qFatal, which
    // ends the whole test program rather than failing one case.
    Run run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(ORVELLE_BIN_DIR "/orvelle"), args);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000))
            qFatal("orvelle did not finish");
        Run r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    void writePng(const QString& path, const Picture& picture)
    {
        Result<QByteArray> png = imaging::encodePng(picture);
        QVERIFY(png.ok());
        QVERIFY(test::writeAll(path, *png));
    }

    // By default the set goes to the reserved group that ships with every installation; callers
    // append entries and extra options after --out.
    QStringList makeArgs(const QString& out, const QString& carrier, const QString& group = "VISIBLE BY ALL READER")
    {
        return {"thumblink", "make", "--composer-dir", m_free, "--group", group, "--carrier", carrier, "--out", out};
    }

private slots:
    // Two noise carriers of different sizes, two gradients (640x320 wide, 90x300 tall), a 120x120
    // JPEG, and a file with a PNG signature followed by text, so decoding it fails.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writePng(file("carrier.png"), noisePicture(400, 300, 1));
        writePng(file("small-carrier.png"), noisePicture(60, 60, 2));
        writePng(file("wide.png"), smoothPicture(640, 320, 40));
        writePng(file("tall.png"), smoothPicture(90, 300, 200));
        Result<QByteArray> jpg = imaging::encodeJpeg(smoothPicture(120, 120, 90));
        QVERIFY(jpg.ok());
        QVERIFY(test::writeAll(file("tiny.jpg"), *jpg));
        QVERIFY(test::writeAll(file("broken.png"), "\x89PNG\r\n\x1a\n but nothing after"));
    }

    // make-installation builds a complete distribution under a new root, whose Orvelle Free and
    // Orvelle Reader folders are the composer and reader sides used by every command.
    void init()
    {
        const QString root = file(QStringLiteral("inst%1").arg(++m_case));
        QProcess gen;
        gen.start(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
                  {"--resources", QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"), "--dist", root});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        m_free = root + "/Orvelle Free";
        m_reader = root + "/Orvelle Reader";
    }

    void makeAndShowRoundTrip()
    {
        // Entries from a UTF-8 file (with a byte-order mark and a blank line) and from the command line.
        const QString entries = file("entries.txt");
        // The note "Œuvre — 12 € | encore ✓" comes back whole in the listing, so only the first
        // two '|' of an entry split it into picture, link and note.
        QVERIFY(test::writeAll(entries, QString::fromUtf8("\xEF\xBB\xBF%1|https://exämple.test/ünï/1.png|Œuvre — 12 € | encore ✓\n"
                                                          "\n%2||sans lien\n")
                                            .arg(file("wide.png"), file("tall.png"))
                                            .toUtf8()));
        QStringList args = makeArgs(file("tl.png"), file("carrier.png"));
        args << "--entries" << entries << file("tiny.jpg") + "|http://127.0.0.1:9/x.png|";
        Run made = run(args);
        QVERIFY2(made.code == 0, qPrintable(made.err));
        // Two entries come from the file and one from the command line: the byte-order mark and
        // the blank line add none.
        QVERIFY(made.out.contains("3 thumbnails"));
        // The reserved group's key ships with every installation: its files stay ordinary.
        QVERIFY2(made.out.endsWith("Sealed: no\nStealth: no\n"), qPrintable(made.out));

        // The listing gives the Sealed and Stealth lines, a count, then one tab-separated line per
        // thumbnail with its number, link and note, leaving a field empty when the link or note is
        // empty.
        Run shown = run({"thumblink", "show", "--reader-dir", m_reader, file("tl.png")});
        QVERIFY2(shown.code == 0, qPrintable(shown.err));
        QCOMPARE(shown.out, QString::fromUtf8("Sealed: no\n"
                                              "Stealth: no\n"
                                              "Thumbnails : 3\n"
                                              "1\thttps://exämple.test/ünï/1.png\tŒuvre — 12 € | encore ✓\n"
                                              "2\t\tsans lien\n"
                                              "3\thttp://127.0.0.1:9/x.png\t\n"));

        // The thumbnails: Lanczos-shrunk to a longest side of 256, never enlarged, in entry order.
        Result<Picture> carrier = imaging::decodeFile(file("tl.png"));
        QVERIFY(carrier.ok());
        // Only the installation constants are passed, with no key, which is enough for a set in
        // the reserved group.
        Result<thumblink::ThumbSet> set = thumblink::read(carrier->rasterView(), InstallationConstants());
        QVERIFY2(set.ok(), qPrintable(set.error()));
        QCOMPARE(set->thumbnails.size(), 3);
        // Worked sizes: wide 640x320 scales by 256/640 to 256x128; tall 90x300 scales by 256/300
        // to 76.8, rounded to 77; the 120x120 JPEG is already under 256 and keeps its size.
        QCOMPARE(QSize(set->thumbnails[0].width, set->thumbnails[0].height), QSize(256, 128));
        QCOMPARE(QSize(set->thumbnails[1].width, set->thumbnails[1].height), QSize(77, 256));
        QCOMPARE(QSize(set->thumbnails[2].width, set->thumbnails[2].height), QSize(120, 120));
        // The identifier is the group's newest ID key, the one the reader's store holds.
        QVERIFY(!set->identifier.isEmpty());

        // A smaller size on request.
        QStringList small = makeArgs(file("tl-small.png"), file("carrier.png"));
        small << "--thumb-size" << "64" << file("wide.png");
        QCOMPARE(run(small).code, 0);
        carrier = imaging::decodeFile(file("tl-small.png"));
        set = thumblink::read(carrier->rasterView(), InstallationConstants());
        QVERIFY(set.ok());
        // With --thumb-size 64, the 640x320 picture scales by 64/640 to 64x32.
        QCOMPARE(QSize(set->thumbnails[0].width, set->thumbnails[0].height), QSize(64, 32));
    }

    void showRefusesWhatTheReaderWouldRefuse()
    {
        // The new group's key goes into the composer's contacts only, not into the reader's key
        // store, which is why the next show refuses.
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        QStringList args = makeArgs(file("family.png"), file("carrier.png"), "Family");
        args << file("tiny.jpg") + "|https://a.test/1.png|note";
        QCOMPARE(run(args).code, 0);
        const QString thumbLinkMessage =
            "This image does not contain any ThumbLink files or you do not have the necessary permission to decrypt it.";

        // Made for a group whose key this reader lacks.
        Run unknown = run({"thumblink", "show", "--reader-dir", m_reader, file("family.png")});
        // Exit code 3 covers both a set under an unknown key and a file with no set; code 4,
        // below, is for an empty key store.
        QCOMPARE(unknown.code, 3);
        QVERIFY(unknown.err.contains(thumbLinkMessage));
        QVERIFY(unknown.out.isEmpty());
        // A picture without hidden data, and an ordinary carrier: no set, no identifier.
        Run plain = run({"thumblink", "show", "--reader-dir", m_reader, file("carrier.png")});
        QCOMPARE(plain.code, 3);
        QVERIFY(plain.err.contains(thumbLinkMessage));
        // hide with --visible and the reserved group writes hidden data that is not a ThumbLink
        // set, and show still answers 3.
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", file("carrier.png"), "--group",
                      "VISIBLE BY ALL READER", "--out", file("ordinary.png")})
                     .code,
                 0);
        QCOMPARE(run({"thumblink", "show", "--reader-dir", m_reader, file("ordinary.png")}).code, 3);

        // An empty key store says so, whatever the file.
        QVERIFY(listfile::ListFile(InstallationConstants().listFilePassword())
                    .write(m_reader + "/Config/IDKey.cc", {})
                    .ok());
        Run empty = run({"thumblink", "show", "--reader-dir", m_reader, file("family.png")});
        QCOMPARE(empty.code, 4);
        QVERIFY(empty.err.contains("Your list of identification keys is empty."));
    }

    // A group's file is sealed under its newest key: it shows only once the reader holds that key,
    // and --no-seal writes exactly the set the ordinary file holds.
    void sealedRoundTrip()
    {
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        const QString entry = file("tiny.jpg") + "|https://a.test/1.png|note";
        Run sealed = run(makeArgs(file("sealed.png"), file("carrier.png"), "Family") << entry);
        QVERIFY2(sealed.code == 0, qPrintable(sealed.err));
        // Family is not the reserved group, so its set is sealed by default, and --no-seal below
        // turns that off.
        QVERIFY2(sealed.out.endsWith("Sealed: yes\nStealth: no\n"), qPrintable(sealed.out));
        Run plain = run(makeArgs(file("plain.png"), file("carrier.png"), "Family") << "--no-seal" << entry);
        QVERIFY2(plain.code == 0, qPrintable(plain.err));
        QVERIFY2(plain.out.endsWith("Sealed: no\nStealth: no\n"), qPrintable(plain.out));

        const InstallationConstants constants;
        ContactsStore contacts(m_free + "/Contacts", constants.listFilePassword());
        const QString familyKey = contacts.group("Family")->keys.last();
        Result<Picture> sealedCarrier = imaging::decodeFile(file("sealed.png"));
        Result<Picture> plainCarrier = imaging::decodeFile(file("plain.png"));
        QVERIFY(sealedCarrier.ok() && plainCarrier.ok());
        const QByteArray sealedData = thumblink::readHidden(sealedCarrier->rasterView(), constants);
        const QByteArray plainData = thumblink::readHidden(plainCarrier->rasterView(), constants);
        // The sealed payload starts with the seal's marker, while the plain one starts with the
        // little-endian TIFF header, so a set is stored as a TIFF archive.
        QVERIFY(sealedData.startsWith("ORVSEAL1"));
        QVERIFY(plainData.startsWith(QByteArray("II*\0", 4)));
        // Opening the seal with the group's last key gives back exactly the bytes the --no-seal
        // file carries, so sealing changes nothing else.
        const seal::Opened opened = seal::open(sealedData, {familyKey});
        QVERIFY(opened.ok());
        QCOMPARE(opened.archive, plainData);
        Result<thumblink::ThumbSet> set = thumblink::read(plainCarrier->rasterView(), constants);
        QVERIFY(set.ok());
        QCOMPARE(set->identifier, familyKey);

        // A store without the key: the refusal of an unknown key, for the sealed and the ordinary file.
        const QString thumbLinkMessage = "This image does not contain any ThumbLink files or you do not have the "
                                         "necessary permission to decrypt it.";
        // Both files get the same code and exactly the same one-line message, so a reader without
        // the key cannot tell a sealed set from an ordinary one.
        for (const QString& name : {QStringLiteral("sealed.png"), QStringLiteral("plain.png")}) {
            Run refused = run({"thumblink", "show", "--reader-dir", m_reader, file(name)});
            QCOMPARE(refused.code, 3);
            QCOMPARE(refused.err.trimmed(), "orvelle: " + thumbLinkMessage);
            QVERIFY(refused.out.isEmpty());
        }

        // The key is added straight into the reader's store file, which the next run of show
        // reads.
        KeyStore store(m_reader + "/Config/IDKey.cc", constants.listFilePassword());
        QVERIFY(store.addKey(familyKey).ok());
        const QString listing = QStringLiteral("Thumbnails : 1\n1\thttps://a.test/1.png\tnote\n");
        Run shown = run({"thumblink", "show", "--reader-dir", m_reader, file("sealed.png")});
        QVERIFY2(shown.code == 0, qPrintable(shown.err));
        QCOMPARE(shown.out, "Sealed: yes\nStealth: no\n" + listing);
        shown = run({"thumblink", "show", "--reader-dir", m_reader, file("plain.png")});
        QVERIFY2(shown.code == 0, qPrintable(shown.err));
        QCOMPARE(shown.out, "Sealed: no\nStealth: no\n" + listing);
    }

    // --stealth: the set in a stealth carrier under the group's newest key. Without that key the file
    // reads like any picture without a set; with it, the listing comes back; a stealth picture (not
    // a set) under the same key is no ThumbLink file.
    void stealthRoundTrip()
    {
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        writePng(file("large-carrier.png"), noisePicture(900, 700, 5));
        const QString entry = file("tiny.jpg") + "|https://a.test/1.png|note";
        QStringList args = makeArgs(file("stealth.png"), file("large-carrier.png"), "Family");
        args << "--stealth" << "--thumb-size" << "64" << entry;
        Run made = run(args);
        QVERIFY2(made.code == 0, qPrintable(made.err));
        // --stealth with a group gives a file that is both sealed and stealthy.
        QVERIFY2(made.out.endsWith("Sealed: yes\nStealth: yes\n"), qPrintable(made.out));

        const InstallationConstants constants;
        Result<Picture> carrier = imaging::decodeFile(file("stealth.png"));
        QVERIFY(carrier.ok());
        // Unlike the plain set above, the set in a stealth carrier cannot be read with the
        // installation constants alone.
        QVERIFY(!thumblink::read(carrier->rasterView(), constants).ok());
        const QString thumbLinkMessage = "This image does not contain any ThumbLink files or you do not have the "
                                         "necessary permission to decrypt it.";
        Run refused = run({"thumblink", "show", "--reader-dir", m_reader, file("stealth.png")});
        QCOMPARE(refused.code, 3);
        QCOMPARE(refused.err.trimmed(), "orvelle: " + thumbLinkMessage);

        ContactsStore contacts(m_free + "/Contacts", constants.listFilePassword());
        KeyStore store(m_reader + "/Config/IDKey.cc", constants.listFilePassword());
        QVERIFY(store.addKey(contacts.group("Family")->keys.last()).ok());
        Run shown = run({"thumblink", "show", "--reader-dir", m_reader, file("stealth.png")});
        QVERIFY2(shown.code == 0, qPrintable(shown.err));
        QCOMPARE(shown.out, QStringLiteral("Sealed: yes\nStealth: yes\nThumbnails : 1\n1\thttps://a.test/1.png\tnote\n"));

        // hide with --stealth and the same key makes a stealth picture that is not a set, and show
        // refuses it with 3 even though the reader now holds the key.
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", file("large-carrier.png"), "--group", "Family",
                      "--stealth", "--out", file("stealth-picture.png")})
                     .code,
                 0);
        QCOMPARE(run({"thumblink", "show", "--reader-dir", m_reader, file("stealth-picture.png")}).code, 3);

        // Refused: the reserved group, and with --no-seal.
        Run reserved = run(makeArgs(file("refused.png"), file("large-carrier.png")) << "--stealth" << entry);
        // The reserved group with --stealth fails with code 2, while --stealth with --no-seal is
        // refused with code 1, the code of the option refusals.
        QCOMPARE(reserved.code, 2);
        QVERIFY2(reserved.err.contains("cannot be stealthy"), qPrintable(reserved.err));
        QCOMPARE(run(makeArgs(file("refused.png"), file("large-carrier.png"), "Family") << "--stealth" << "--no-seal"
                                                                                        << entry)
                     .code,
                 1);
        // Neither refused run leaves an output file behind.
        QVERIFY(!QFile::exists(file("refused.png")));
    }

    void makeFailures_data()
    {
        // NOISE, WIDE, TALL, BROKEN and MISSING in entries are replaced by file paths in
        // makeFailures; the code column shows 5 for a carrier that is too small, 2 for a picture
        // that cannot be read and 1 for a bad entry or none at all.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("too many pictures for the carrier")
            << QStringList{"NOISE|u|n", "WIDE|u|n", "TALL|u|n"} << "small-carrier.png" << 5 << "can only hold";
        // "WIDE||" is a valid entry with an empty link and note; the broken entry after it is what
        // fails, and the message names that file.
        QTest::newRow("unreadable picture") << QStringList{"WIDE||", "BROKEN|u|n"} << "carrier.png" << 2 << "broken.png";
        QTest::newRow("missing picture") << QStringList{"MISSING"} << "carrier.png" << 2 << "missing.png";
        QTest::newRow("entry without picture") << QStringList{"|https://a.test/x.png|n"} << "carrier.png" << 1
                                               << "names no picture";
        // A note of 501 characters, one more than the 500 the message names.
        QTest::newRow("note too long") << QStringList{"WIDE|u|" + QString(501, 'n')} << "carrier.png" << 1
                                       << "longer than 500";
        QTest::newRow("no entry") << QStringList{} << "carrier.png" << 1 << "at least one ENTRY";
        QTest::newRow("unreadable carrier") << QStringList{"WIDE||"} << "broken.png" << 2 << "broken.png";
    }

    void makeFailures()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, carrier);
        QFETCH(int, code);
        QFETCH(QString, message);
        // noise.png is written anew for each row with the same seed, so every row sees the same
        // 300x300 picture.
        writePng(file("noise.png"), noisePicture(300, 300, 5));
        QStringList args = makeArgs(file("fail.png"), file(carrier));
        // e is taken by value, so the replacements change a copy and not the entries column.
        for (QString e : entries) {
            e.replace("NOISE", file("noise.png")).replace("WIDE", file("wide.png")).replace("TALL", file("tall.png"));
            e.replace("BROKEN", file("broken.png")).replace("MISSING", file("missing.png"));
            args << e;
        }
        Run r = run(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Whatever the failure, no output file is left behind.
        QVERIFY(!QFile::exists(file("fail.png")));
    }
};

QTEST_GUILESS_MAIN(TestThumbLinkCli)
#include "test_thumblink.moc"
