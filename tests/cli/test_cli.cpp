// Drives the real orvelle binary against freshly assembled installation folders.
#include "core/installation.h"
#include "core/keystore.h"
#include "core/listfile.h"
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

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Picture noisePicture(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t((x * 7 + y * 3) / 5 + (rng.generate() & 15));
    return p;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;
    QString m_reader;
    QString m_visible;
    QString m_jpeg;
    int m_case = 0;

    QString bin() const { return QStringLiteral(ORVELLE_BIN_DIR "/orvelle"); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    Run run(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.start(bin(), args);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000))
            qFatal("orvelle did not finish");
        Run r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    void writePng(const QString& path, const Picture& pic)
    {
        Result<QByteArray> png = imaging::encodePng(pic);
        QVERIFY(png.ok());
        QVERIFY(test::writeAll(path, *png));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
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
        const QString root = file(QStringLiteral("inst%1").arg(++m_case));
        QProcess gen;
        gen.start(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
                  {"--resources", QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"), "--dist", root});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        m_free = root + "/Orvelle Free";
        m_reader = root + "/Orvelle Reader";
    }

    void imageAndFrenchTextRoundTrip()
    {
        const QString text = file("note.txt");
        QVERIFY(test::writeAll(text, QString::fromUtf8("Œuvre à voir — prix 12 €\n\nligne ✓ et 🔑\n").toUtf8()));
        Run h = run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--image", m_jpeg, "--text", text,
                     "--group", "VISIBLE BY ALL READER", "--out", file("c1.png"), "--level", "7", "--filter", "paeth"});
        QVERIFY2(h.code == 0, qPrintable(h.err));
        Run r = run({"reveal", "--reader-dir", m_reader, "--image-out", file("c1.jpg"), "--text-out", file("c1.txt"),
                     file("c1.png")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(test::readAll(file("c1.jpg")), test::readAll(m_jpeg));
        // Characters outside Windows-1252 become "?", one per character, surrogate pairs included.
        QCOMPARE(QString::fromUtf8(test::readAll(file("c1.txt"))),
                 QString::fromUtf8("Œuvre à voir — prix 12 €\n\nligne ? et ?\n"));
        QVERIFY(r.out.contains("JPEG"));
    }

    void textOnlyHidesTheTransparentPlaceholder()
    {
        const QString text = file("t.txt");
        QVERIFY(test::writeAll(text, "only words\r\n"));
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--text", text, "--group",
                      "VISIBLE BY ALL READER", "--out", file("c2.png"), "--corner", "br"})
                     .code,
                 0);
        Run revealed = run({"reveal", "--reader-dir", m_reader, "--image-out", file("c2-img.png"), "--text-out",
                            file("c2.txt"), file("c2.png")});
        QCOMPARE(revealed.code, 0);
        // The stand-in is no image of the sender's; the file is still written for scripts.
        QVERIFY2(revealed.out.contains("Hidden image: none (text only)\n"), qPrintable(revealed.out));
        QCOMPARE(test::readAll(file("c2.txt")), QByteArray("only words\n"));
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
        const int w = carrier->width(), h = carrier->height();
        int transparent = 0;
        for (int i = 0; i < w * h; ++i)
            transparent += carrier->alpha()[i] == 0;
        QCOMPARE(transparent, 1);
        QCOMPARE(int(carrier->alpha()[size_t(w) * h - 1]), 0);
    }

    void keySendingTeachesTheReaderANewKey()
    {
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        // One key: sending the last key is not possible yet.
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--key-sending", "--group", "Family", "--out", file("k.png")})
                     .code,
                 1);
        QCOMPARE(run({"key", "add", "--composer-dir", m_free, "Family"}).code, 0);
        const Run labels = run({"key", "labels", "--composer-dir", m_free, "Family"});
        QCOMPARE(labels.out.count('\n'), 2);

        // The reader learns the first key from an exported key file.
        const QByteArray parts("alpha\nbeta\n\ngamma\n");
        QCOMPARE(run({"key", "export", "--composer-dir", m_free, "Family", "0", "--out", file("fam.cc")}, parts).code,
                 0);
        QCOMPARE(run({"key", "import", "--reader-dir", m_reader, file("fam.cc")}, "alpha\nbeta\n\ngammA\n").code, 2);
        Run imported = run({"key", "import", "--reader-dir", m_reader, file("fam.cc")}, parts);
        QCOMPARE(imported.code, 0);
        QVERIFY(imported.out.contains("The ID key has been saved."));
        QVERIFY(run({"key", "import", "--reader-dir", m_reader, file("fam.cc")}, parts)
                    .out.contains("This ID key is already present in your list."));

        // An ordinary picture carries the newest key, which the reader does not hold yet.
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--group", "Family", "--out",
                      file("o.png")})
                     .code,
                 0);
        Run refused = run({"reveal", "--reader-dir", m_reader, file("o.png")});
        QCOMPARE(refused.code, 3);
        QVERIFY(refused.err.contains("This image does not contain any hidden data or you do not have the necessary "
                                     "permission to view them."));

        QCOMPARE(run({"hide", "--composer-dir", m_free, "--key-sending", "--group", "Family", "--out", file("k.png")})
                     .code,
                 0);
        Run offered = run({"reveal", "--reader-dir", m_reader, file("k.png")});
        QCOMPARE(offered.code, 0);
        QVERIFY(offered.out.contains("offers a new ID key"));
        Run added = run({"reveal", "--reader-dir", m_reader, "--add-key", "--image-out", file("k2.png"), file("k.png")});
        QCOMPARE(added.code, 0);
        QVERIFY(added.out.contains("The ID key has been saved."));
        QCOMPARE(imaging::decodeFile(file("k2.png"))->width(), 2);
        QVERIFY(run({"reveal", "--reader-dir", m_reader, "--add-key", file("k.png")})
                    .out.contains("This ID key is already present in your list."));

        QCOMPARE(run({"reveal", "--reader-dir", m_reader, file("o.png")}).code, 0);
    }

    void emptyKeyListAndNoHiddenData()
    {
        QCOMPARE(run({"reveal", "--reader-dir", m_reader, m_visible}).code, 3);
        QCOMPARE(run({"hide", "--composer-dir", m_free, "--visible", m_visible, "--group", "VISIBLE BY ALL READER",
                      "--out", file("e.png")})
                     .code,
                 0);
        const InstallationConstants k;
        QVERIFY(listfile::ListFile(k.listFilePassword()).write(m_reader + "/Config/IDKey.cc", {}).ok());
        Run r = run({"reveal", "--reader-dir", m_reader, file("e.png")});
        QCOMPARE(r.code, 4);
        QVERIFY(r.err.contains("Your list of identification keys is empty."));
    }

    void payloadThatDoesNotFit()
    {
        writePng(file("small.png"), noisePicture(200, 200, 3));
        writePng(file("big.png"), noisePicture(300, 300, 4));
        const QByteArray before = test::readAll(file("small.png"));
        Run r = run({"hide", "--composer-dir", m_free, "--visible", file("small.png"), "--image", file("big.png"),
                     "--group", "VISIBLE BY ALL READER", "--out", file("nofit.png")});
        QCOMPARE(r.code, 5);
        QVERIFY2(r.err.contains("14992"), qPrintable(r.err)); // 200 x 200 holds 14992 bytes
        QVERIFY(!QFile::exists(file("nofit.png")));
        QCOMPARE(test::readAll(file("small.png")), before);
        QCOMPARE(run({"capacity", file("small.png")}).out.trimmed(), QString("14992"));
    }

    void otherFormatsAreReencodedAsPng()
    {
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
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no command") << QStringList{} << 1;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 1;
        QTest::newRow("unknown option") << QStringList{"capacity", "--bogus", "x"} << 1;
        QTest::newRow("capacity of a missing file") << QStringList{"capacity", "/nonexistent/x.png"} << 2;
        QTest::newRow("level out of range") << QStringList{"hide", "--composer-dir", "FREE", "--visible", "VIS",
                                                           "--group", "VISIBLE BY ALL READER", "--out", "OUT",
                                                           "--level", "8"}
                                            << 1;
        QTest::newRow("bad filter") << QStringList{"hide", "--composer-dir", "FREE", "--visible", "VIS", "--group",
                                                   "VISIBLE BY ALL READER", "--out", "OUT", "--filter", "up"}
                                    << 1;
        QTest::newRow("unknown group") << QStringList{"hide", "--composer-dir", "FREE", "--visible", "VIS", "--group",
                                                      "Nobody", "--out", "OUT"}
                                       << 2;
        QTest::newRow("group name with a path") << QStringList{"group", "add", "--composer-dir", "FREE", "../evil"}
                                                << 1;
        QTest::newRow("group named Groups") << QStringList{"group", "add", "--composer-dir", "FREE", "GROUPS"} << 1;
        QTest::newRow("reserved group gets no key")
            << QStringList{"key", "add", "--composer-dir", "FREE", "VISIBLE BY ALL READER"} << 2;
        QTest::newRow("reveal without reader dir") << QStringList{"reveal", "VIS"} << 1;
        QTest::newRow("missing composer dir")
            << QStringList{"group", "list", "--composer-dir", "/nonexistent/folder"} << 2;
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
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
        QVERIFY(!r.err.isEmpty());
        QVERIFY(!QFile::exists(file("refused.png")));
    }

    void tooSmallPicturesAreRefused()
    {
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

    void groupsAndContacts()
    {
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "Friends"}).code, 0);
        QCOMPARE(run({"group", "add", "--composer-dir", m_free, "friends"}).code, 2); // duplicate, any case
        QCOMPARE(run({"contact", "add", "--composer-dir", m_free, "Friends", "Alice"}).code, 0);
        QCOMPARE(run({"contact", "add", "--composer-dir", m_free, "Friends", "ALICE"}).code, 2);
        QCOMPARE(run({"contact", "add", "--composer-dir", m_free, "Friends", "Bob"}).code, 0);
        QCOMPARE(run({"contact", "list", "--composer-dir", m_free, "Friends"}).out, QString("Alice\nBob\n"));
        QCOMPARE(run({"contact", "delete", "--composer-dir", m_free, "Friends", "Alice"}).code, 0);
        QCOMPARE(run({"contact", "list", "--composer-dir", m_free, "Friends"}).out, QString("Bob\n"));
        QCOMPARE(run({"group", "list", "--composer-dir", m_free}).out, QString("VISIBLE BY ALL READER\nFriends\n"));
        QCOMPARE(run({"group", "delete", "--composer-dir", m_free, "Friends"}).code, 0);
        QCOMPARE(run({"group", "list", "--composer-dir", m_free}).out, QString("VISIBLE BY ALL READER\n"));
        QVERIFY(!QFile::exists(m_free + "/Contacts/Friends-key2.cc"));
        // Too few password characters in total: nothing is written.
        QCOMPARE(run({"key", "export", "--composer-dir", m_free, "VISIBLE BY ALL READER", "0", "--out", file("x.cc")},
                     "abc\ndef\nghi\n\n")
                     .code,
                 2);
        QVERIFY(!QFile::exists(file("x.cc")));
    }
};

QTEST_MAIN(TestCli)
#include "test_cli.moc"
