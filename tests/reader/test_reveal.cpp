// The reveal sequence of the reader main window against carriers made by the orvelle tool (the road
// composer -> file -> reader) and carriers crafted for the cases the tool never makes.
#include "readerfixture.h"

#include "common/appstyle.h"
#include "common/mrumenu.h"
#include "core/contacts.h"
#include "common/progress.h"
#include "imaging/widgets/imageview.h"
#include "reader/readerwindow.h"
#include "reader/statuspanels.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTextEdit>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// The same four parts, with an empty third one, go to the tool's key export on standard input and
// to KeyStore::importKeyFile in prepareStore, so family0.cc and family1.cc are imported with the
// very parts they were exported with.
const QStringList PartsA{QStringLiteral("alpha"), QStringLiteral("beta"), QString(), QStringLiteral("gamma")};

QByteArray partsInput(const QStringList& parts)
{
    // Each part becomes one line, and a final newline ends the last part: PartsA gives
    // "alpha\nbeta\n\ngamma\n", where the empty part shows up as an empty line. The result is sent
    // as UTF-8 bytes.
    return (parts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

} // namespace

// initTestCase builds every carrier once in m_dir. init then gives each test function, and each of
// its data rows, a fresh reader installation. That way key imports and language settings from one
// row never reach the next.
class TestReveal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Composer folder passed to every tool call as --composer-dir; its Contacts list is also read
    // back for the Family keys.
    QString m_free;
    // The JPEG hidden in ordinary.png; outcomes decodes it again to compare the revealed pixels
    // byte for byte.
    QString m_jpeg;
    // Holds non-ASCII characters and an empty line, so the reveal must keep UTF-8 and blank lines
    // intact.
    QString m_textFile;
    // The Family group's two keys as the composer holds them; index 1 is the key a key-sending
    // reveal must add to the reader's store.
    QStringList m_familyKeys;
    // Raised by init before each run, so installations land in r1, r2, and so on, and never reuse
    // a folder.
    int m_case = 0;
    // Reader installation of the current run, set by init; prepareStore, setLanguage and every
    // ReaderWindow use it.
    QString m_reader;

    // Every fixture file and installation lives under the temporary folder, which is removed when
    // the test object goes away.
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Prepares the key store of the current reader installation.
    void prepareStore(const QString& store)
    {
        // Key store list file of the current installation; the store names handled below change it
        // before any window reads it.
        const QString keyStore = Installation(m_reader).path(QStringLiteral("Config/IDKey.cc"));
        KeyStore keys(keyStore, InstallationConstants().listFilePassword());
        // "empty" overwrites the list with no entries at all. Any other name not matched here,
        // such as "normal", leaves the store as makeInstallation wrote it.
        if (store == QLatin1String("empty")) {
            listfile::ListFile list(InstallationConstants().listFilePassword());
            QVERIFY(list.write(keyStore, {}).ok());
        }
        // Both "family0" and "family01" import key 0, and the import must report a new entry.
        // "family01" then adds key 1 on top.
        if (store.startsWith(QLatin1String("family")))
            QCOMPARE(*keys.importKeyFile(file("family0.cc"), PartsA), ImportResult::Added);
        if (store == QLatin1String("family01"))
            QCOMPARE(*keys.importKeyFile(file("family1.cc"), PartsA), ImportResult::Added);
        if (store == QLatin1String("unreadable")) // a folder where the list file should be
            QVERIFY(QFile::remove(keyStore) && QDir().mkpath(keyStore));
    }

    // Must run before the ReaderWindow is built, since the window is what the setting is checked
    // against. Index 0 is English and 1 is French, and outcomes checks languageId() against index
    // + 1.
    void setLanguage(int index)
    {
        // Replaces the whole ini file with one [SETUP] section in CRLF lines. For example, index 1
        // writes "Translation.ItemIndex=1".
        QVERIFY(writeAll(Installation(m_reader).path(QStringLiteral("Config/OrvelleR.ini")),
                         QStringLiteral("[SETUP]\r\nTranslation.ItemIndex=%1\r\n").arg(index).toUtf8()));
    }

    // Turns the test's 0-based language into the catalogue's numbering by adding one: language 1
    // with n = 160 reads text(2, 160).
    static QString catalogueText(int language, int n) { return programCatalogue().text(language + 1, n); }

    // The state a refused reveal must leave: all three picture views blank, the text pane empty
    // and hidden, and no authorization. The listed actions and buttons and the A2 menu are
    // disabled, and the visible bar's middle panel is empty.
    static void verifyEmpty(ReaderWindow& w)
    {
        QVERIFY(w.VisibleImg->isBlank());
        QVERIFY(w.hiddenView->isBlank());
        QVERIFY(w.stagingView->isBlank());
        QVERIFY(w.hiddenText->toPlainText().isEmpty());
        QVERIFY(w.hiddenText->isHidden());
        QVERIFY(!w.authorized());
        for (const char* name : {"A20", "A10", "A6", "H4", "A11", "A5", "A7"})
            QVERIFY2(!w.findChild<QAction*>(QLatin1String(name))->isEnabled(), name);
        for (QToolButton* b : {w.SVI, w.SHI, w.SaveText, w.IMGSetting1, w.FullScr1, w.Center2})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(!w.commandMenu("A2")->menuAction()->isEnabled());
        QVERIFY(w.visibleStatus->panelText(1).isEmpty());
    }

private slots:
    // Runs once before all tests. It needs the built orvelle tool and makes a composer
    // installation, then the real carriers through the tool and the crafted ones through fixture
    // helpers.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(QStringLiteral(ORVELLE_BIN_DIR "/orvelle")), "build the orvelle and make-installation targets");
        QVERIFY(makeInstallation(file("composer")));
        m_free = file("composer/Orvelle Free");

        // Noise pictures with different seeds, so the visible picture (400 x 300) and the hidden
        // JPEG (220 x 210) cannot be mistaken for one another.
        QVERIFY(writePng(file("visible.png"), noisePicture(400, 300, 1)));
        Result<QByteArray> jpg = imaging::encodeJpeg(noisePicture(220, 210, 2));
        QVERIFY(jpg.ok());
        m_jpeg = file("secret.jpg");
        QVERIFY(writeAll(m_jpeg, *jpg));
        m_textFile = file("note.txt");
        // The reader must later show this text without its final newline, as outcomes and
        // sealedPictures compare.
        QVERIFY(writeAll(m_textFile, QString::fromUtf8("Première ligne — 12 €\n\nthird line\n").toUtf8()));

        // Group name used for ordinary.png and textonly.png; the "normal" store opens these
        // without any import.
        const QString all = QStringLiteral("VISIBLE BY ALL READER");
        // Runs the tool's hide command against the composer folder and reports its stderr if it
        // fails. A failing QVERIFY returns only from the lambda; the failure is still recorded.
        auto hide = [this](const QStringList& args) {
            const ToolRun r = orvelleTool(QStringList{"hide", "--composer-dir", m_free} + args);
            QVERIFY2(r.code == 0, qPrintable(r.err));
        };
        hide({"--visible", file("visible.png"), "--image", m_jpeg, "--text", m_textFile, "--group", all, "--out",
              file("ordinary.png")});
        hide({"--visible", file("visible.png"), "--text", m_textFile, "--group", all, "--out", file("textonly.png")});
        QCOMPARE(orvelleTool({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        QCOMPARE(orvelleTool({"key", "add", "--composer-dir", m_free, "Family"}).code, 0);
        // Sealed by default; the --no-seal and --stealth calls below make the open and stealth
        // variants that the data rows compare against it.
        hide({"--visible", file("visible.png"), "--text", m_textFile, "--group", "Family", "--out", file("family.png")});
        // A key-sending picture needs no visible picture or text; the rows expect its reveal to
        // ask the key question.
        hide({"--key-sending", "--group", "Family", "--out", file("keysending.png")});
        hide({"--visible", file("visible.png"), "--text", m_textFile, "--group", "Family", "--no-seal", "--out",
              file("family-open.png")});
        hide({"--key-sending", "--group", "Family", "--no-seal", "--out", file("keysending-open.png")});
        hide({"--visible", file("visible.png"), "--text", m_textFile, "--group", "Family", "--stealth", "--out",
              file("family-stealth.png")});
        // Exports Family keys 0 and 1 to .cc files, with the parts given on standard input;
        // prepareStore imports them by name.
        QCOMPARE(orvelleTool({"key", "export", "--composer-dir", m_free, "Family", "0", "--out", file("family0.cc")},
                             partsInput(PartsA))
                     .code,
                 0);
        QCOMPARE(orvelleTool({"key", "export", "--composer-dir", m_free, "Family", "1", "--out", file("family1.cc")},
                             partsInput(PartsA))
                     .code,
                 0);

        // A picture with nothing hidden in it; its reveal gives the no-hidden-data information
        // (info:163 in outcomes).
        QVERIFY(writePng(file("plain.png"), noisePicture(300, 200, 5)));
        QVERIFY(craftNotAnArchive(file("notarchive.png")));
        const QString key = reservedKey();
        // Crafted header fields. A first field of "2" makes the "unknown access mode" row, "1"
        // makes the key-sending rows and "0" the ordinary ones. The last argument sets the size of
        // the hidden picture.
        QVERIFY(craftCarrier(file("badmode.png"), {"2", "8", key, key, "text"}, pngBytes(220, 220)));
        QVERIFY(craftCarrier(file("keysending-jpeg.png"), {"1", "3", key, "NEWKEY-never-shown"}, pngBytes(2, 2)));
        QVERIFY(craftCarrier(file("small.png"), {"0", "8", key, key, "some text"}, pngBytes(150, 150)));
        QVERIFY(craftCarrier(file("small-keysending.png"), {"1", "8", key, "NEWKEY-small"}, pngBytes(150, 150)));
        // Text made only of empty lines; commandsFollowTheHiddenImage expects it to count as no
        // text.
        QVERIFY(craftCarrier(file("breaks-only.png"), {"0", "8", key, key, "", "", ""}, pngBytes(220, 220)));
        // Only two header lines; the "fewer than four lines" row expects the no-hidden-data
        // information.
        QVERIFY(craftCarrier(file("short-header.png"), {"0", "8"}, pngBytes(220, 220)));

        // Sealed pictures the tool never makes: one whose header names a key other than the one that
        // sealed it, and one with a bit of its sealed bytes changed.
        const QStringList family =
            ContactsStore(m_free + "/Contacts", InstallationConstants().listFilePassword()).group("Family")->keys;
        QCOMPARE(family.size(), 2);
        m_familyKeys = family;
        // The header names family[0] and family[1], but the extra arguments seal it under the
        // reserved key. The "header names another key" row expects catalogue text 163 even with
        // both Family keys held.
        QVERIFY(craftCarrier(file("sealed-other-key.png"), {"0", "8", family[0], family[1], "text"},
                             pngBytes(220, 220), "hidden.png", 900, 700, key));
        // Copies family.png with one bit flipped at the given offset; with both keys held, the
        // reveal must still refuse with 360.
        QVERIFY(flipHiddenBit(file("family.png"), file("family-altered.png"), 8 + 36 + 100));
    }

    // QTest calls init before every test function and every data row, so each gets its own
    // untouched installation.
    void init()
    {
        QVERIFY(makeInstallation(file(QStringLiteral("r%1").arg(++m_case))));
        m_reader = file(QStringLiteral("r%1/Orvelle Reader").arg(m_case));
    }

    // Refusals that carry core's own words: in English those words as they are, in French led by
    // the catalogue's sentence for the kind of refusal, the same words after it.
    void coreRefusalsInTheLanguage_data()
    {
        // lead is the catalogue number of the French sentence wrapped around core's words.
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("lead");
        QTest::newRow("not an archive") << "notarchive.png"
                                        << "normal" << 651;
        QTest::newRow("unreadable key store") << "ordinary.png"
                                              << "unreadable" << 650;
    }

    // Reveals the same carrier twice, in English and then French, each time with a new window and
    // dialog scope, and collects the single error text of each run.
    void coreRefusalsInTheLanguage()
    {
        QFETCH(QString, carrier);
        QFETCH(QString, store);
        QFETCH(int, lead);
        prepareStore(store);
        // said[0] holds the English text and said[1] the French one.
        QStringList said;
        for (int language : {0, 1}) {
            setLanguage(language);
            ScopedTestDialogs d;
            d->expectError();
            ReaderWindow w(m_reader);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.openImageFile(file(carrier));
            QCOMPARE(int(d->shown().size()), 1);
            said << d->shown()[0].text;
            verifyEmpty(w);
        }
        QVERIFY(!said[0].isEmpty());
        // The English catalogue entry is only "%1", so the English text is core's words unchanged.
        // The French text must be the French entry with those same words put in.
        QCOMPARE(catalogueText(0, lead), QStringLiteral("%1"));
        QCOMPARE(said[1], catalogueText(1, lead).arg(said[0]));
        QVERIFY(said[1] != said[0]);
    }

    // One row for each way a reveal ends: refused with a message, refused silently, or shown.
    // Shown reveals may hold an image, a placeholder picture, text or a new key.
    void outcomes_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("answer");          // the key question: -1 not asked, 0 Cancel, 1 OK
        // Each entry is a dialog kind with an optional catalogue number. "info:163" must show text
        // 163; "error" only needs to be non-empty.
        QTest::addColumn<QStringList>("messages"); // "info:163", "error", "question:41"
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("placeholder"); // the picture the hidden pane must hold, if any
        QTest::addColumn<bool>("text");

        const QStringList none;
        QTest::newRow("no hidden data") << "plain.png" << "normal" << 0 << -1 << QStringList{"info:163"} << false
                                        << "" << false;
        QTest::newRow("not an archive") << "notarchive.png" << "normal" << 0 << -1 << QStringList{"error"} << false
                                        << "" << false;
        QTest::newRow("empty key store") << "ordinary.png" << "empty" << 0 << -1 << QStringList{"info:165"} << false
                                         << "" << false;
        QTest::newRow("unknown key") << "family-open.png" << "normal" << 0 << -1 << QStringList{"info:163"} << false
                                     << "" << false;
        QTest::newRow("unknown key, French") << "family-open.png" << "normal" << 1 << -1 << QStringList{"info:163"}
                                             << false << "" << false;
        // Sealed for a key the store lacks: said as it is, with what to do.
        QTest::newRow("sealed, unknown key") << "family.png" << "normal" << 0 << -1 << QStringList{"info:360"}
                                             << false << "" << false;
        QTest::newRow("sealed, unknown key, French") << "family.png" << "normal" << 1 << -1
                                                     << QStringList{"info:360"} << false << "" << false;
        QTest::newRow("image and text") << "ordinary.png" << "normal" << 0 << -1 << none << true << "" << true;
        // A text-only picture shows a placeholder picture from the installation, one file per
        // language: 04.dat for English, 03.dat for French. Key-sending pictures use 02.dat and
        // 01.dat in the same way.
        QTest::newRow("text only, English") << "textonly.png" << "normal" << 0 << -1 << none << true
                                            << "Config/04.dat" << true;
        QTest::newRow("text only, French") << "textonly.png" << "normal" << 1 << -1 << none << true
                                           << "Config/03.dat" << true;
        QTest::newRow("key sending, OK") << "keysending.png" << "family0" << 0 << 1
                                         << QStringList{"question:41", "info:168"} << true << "Config/02.dat" << false;
        QTest::newRow("key sending, OK, French") << "keysending.png" << "family0" << 1 << 1
                                                 << QStringList{"question:41", "info:168"} << true << "Config/01.dat"
                                                 << false;
        // Cancel shows nothing after the question and leaves the key store as it was.
        QTest::newRow("key sending, Cancel") << "keysending.png" << "family0" << 0 << 0 << QStringList{"question:41"}
                                             << false << "" << false;
        // With both Family keys already held, OK gives info:167 instead of 168, nothing is shown
        // and the store does not change.
        QTest::newRow("key sending, key present") << "keysending.png" << "family01" << 0 << 1
                                                  << QStringList{"question:41", "info:167"} << false << "" << false;
        QTest::newRow("key sending, line 2 unknown") << "keysending-open.png" << "normal" << 0 << -1
                                                     << QStringList{"info:163"} << false << "" << false;
        QTest::newRow("sealed key sending, line 2 unknown") << "keysending.png" << "normal" << 0 << -1
                                                            << QStringList{"info:360"} << false << "" << false;
        // No dialog at all, yet nothing is shown: the unknown mode is refused silently.
        QTest::newRow("unknown access mode") << "badmode.png" << "normal" << 0 << -1 << none << false << "" << false;
        // answer 0 answers the question with Cancel, so only the question is expected.
        QTest::newRow("key sending as JPEG still asks") << "keysending-jpeg.png" << "normal" << 0 << 0
                                                        << QStringList{"question:41"} << false << "" << false;
        QTest::newRow("fewer than four lines") << "short-header.png" << "normal" << 0 << -1
                                               << QStringList{"info:163"} << false << "" << false;
    }

    // Sets up store and language, queues the expected dialogs, then reveals. It checks the dialogs
    // in order, then either the refused state or the revealed panes, bars and key store.
    void outcomes()
    {
        QFETCH(QString, carrier);
        QFETCH(QString, store);
        QFETCH(int, language);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(bool, shown);
        QFETCH(QString, placeholder);
        QFETCH(bool, text);

        prepareStore(store);
        setLanguage(language);
        // Snapshot taken before the window opens, so any change made by the reveal shows up in the
        // comparisons below.
        const QStringList storeBefore = keyStoreEntries(m_reader);
        ScopedTestDialogs d;
        // Expectations are queued in the order the dialogs will appear. Rows without a question
        // never reach answerQuestion, and those rows use -1 as their answer.
        for (const QString& m : messages) {
            if (m.startsWith(QLatin1String("info")))
                d->expectInformation();
            else if (m == QLatin1String("error"))
                d->expectError();
            else
                d->answerQuestion(answer == 1);
        }
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.languageId(), language + 1);
        w.openImageFile(file(carrier));

        // The dialog count must match exactly, so an extra or missing dialog fails the row.
        QCOMPARE(int(d->shown().size()), int(messages.size()));
        for (int i = 0; i < messages.size(); ++i) {
            // "question:41" splits into two parts and its text is compared with catalogue entry
            // 41; "error" gives one part and only needs non-empty text.
            const QStringList parts = messages[i].split(QLatin1Char(':'));
            if (parts.size() == 2)
                QCOMPARE(d->shown()[size_t(i)].text, catalogueText(language, parts[1].toInt()));
            else
                QVERIFY(!d->shown()[size_t(i)].text.isEmpty());
        }
        if (!shown) {
            verifyEmpty(w);
            // The source enters its list after an authorized reveal, before the key question.
            const bool wasAuthorized = messages.contains(QStringLiteral("question:41"));
            QCOMPARE(w.openedImages()->first()->isEmpty(), !wasAuthorized);
            // The store may only change when OK was answered and info:168 confirmed the addition.
            // Cancel and "key present" must leave it exactly as before.
            if (!(answer == 1 && messages.contains(QStringLiteral("info:168"))))
                QCOMPARE(keyStoreEntries(m_reader), storeBefore);
            return;
        }
        QVERIFY(w.authorized());
        // The visible pane holds the whole carrier picture, so its width matches the decoded
        // carrier.
        QCOMPARE(w.VisibleImg->imageWidth(), imaging::decodeFile(file(carrier))->width());
        QVERIFY(w.stagingView->isBlank());
        QVERIFY(w.SVI->isEnabled());
        // A shown reveal feeds both the opened-images list and the recent-files button list with
        // just this carrier.
        QCOMPARE(w.openedImages()->first()->files(), QStringList{file(carrier)});
        QCOMPARE(w.recentOpenedButtonList()->files(), QStringList{file(carrier)});
        // A text-only picture says so in the hidden pane's status instead of showing a size.
        const QString noImage[] = {QStringLiteral("No hidden image"), QStringLiteral("Pas d'image cach\u00E9e")};
        // Only the text-only placeholders show the no-image words. Every other shown reveal must
        // show neither language's version.
        if (placeholder == QLatin1String("Config/04.dat") || placeholder == QLatin1String("Config/03.dat"))
            QCOMPARE(w.hiddenStatus->panelText(1), noImage[language]);
        else
            QVERIFY(w.hiddenStatus->panelText(1) != noImage[0] && w.hiddenStatus->panelText(1) != noImage[1]);
        // Pictures are compared as BGR rows of three bytes a pixel: width * 3 * height bytes. For
        // the 220 x 210 JPEG that is 138600 bytes.
        if (!placeholder.isEmpty()) {
            const Picture expected = placeholderPicture(m_reader, placeholder);
            QVERIFY(!expected.isNull());
            QCOMPARE(w.hiddenView->picture().width(), expected.width());
            QVERIFY(w.hiddenView->picture().bgr() != nullptr);
            QVERIFY(std::equal(expected.bgr(), expected.bgr() + expected.width() * 3 * expected.height(),
                               w.hiddenView->picture().bgr()));
        } else {
            // The hidden image is the composer's JPEG, as the tool hid it.
            const Result<Picture> jpeg = imaging::decodeFile(m_jpeg);
            QCOMPARE(w.hiddenView->picture().width(), jpeg->width());
            QVERIFY(w.hiddenView->picture().bgr() != nullptr);
            QVERIFY(std::equal(jpeg->bgr(), jpeg->bgr() + jpeg->width() * 3 * jpeg->height(),
                               w.hiddenView->picture().bgr()));
            QVERIFY(w.SHI->isEnabled());
            QVERIFY(w.hiddenView->isEnabled());
        }
        // The text pane drops the final newline of the hidden file but keeps the empty line. The
        // bar shows catalogue 160 followed by 31.
        if (text) {
            QCOMPARE(w.hiddenText->toPlainText(), QString::fromUtf8("Première ligne — 12 €\n\nthird line"));
            QVERIFY(w.hiddenText->isVisibleTo(&w));
            QVERIFY(w.command("H4")->isEnabled());
            QCOMPARE(w.textStatus->panelText(0), catalogueText(language, 160) + QStringLiteral("31"));
        } else {
            QVERIFY(w.hiddenText->toPlainText().isEmpty());
            QVERIFY(!w.command("H4")->isEnabled());
        }
        // The key-sending OK row must add exactly one key, at the front of the list, leave the
        // older entries in order and match newIdKey().
        if (carrier == QLatin1String("keysending.png")) {
            const QStringList keys = keyStoreEntries(m_reader);
            QCOMPARE(keys.size(), storeBefore.size() + 1);
            QCOMPARE(keys.mid(1), storeBefore);
            QCOMPARE(keys.first(), w.newIdKey());
        }
    }

    // hiddenWidth is the width the hidden view keeps when the reveal stops at the missing
    // placeholder.
    void missingPlaceholderStopsTheReveal_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<int>("hiddenWidth");
        QTest::newRow("text only") << "textonly.png" << "normal" << "Config/04.dat" << 5;
        QTest::newRow("key sending") << "keysending.png" << "family0" << "Config/02.dat" << 2;
    }

    // The reveal stops at the missing placeholder: the visible picture stays, the hidden pane keeps
    // the small image, nothing is enabled, no recent list is fed and no key is offered.
    void missingPlaceholderStopsTheReveal()
    {
        QFETCH(QString, carrier);
        QFETCH(QString, store);
        QFETCH(QString, placeholder);
        QFETCH(int, hiddenWidth);
        prepareStore(store);
        // Deletes the one placeholder file the reveal needs, after the store is set but before the
        // window loads.
        QVERIFY(QFile::remove(Installation(m_reader).path(placeholder)));
        const QStringList storeBefore = keyStoreEntries(m_reader);
        ScopedTestDialogs d;
        d->expectError();
        ReaderWindow w(m_reader);
        w.show();
        w.openImageFile(file(carrier));
        QCOMPARE(int(d->shown().size()), 1);
        // The error names the missing file: "Config/04.dat" must appear as "04.dat".
        QVERIFY(d->lastText().contains(QFileInfo(placeholder).fileName()));
        // Unlike verifyEmpty, the visible picture stays on screen here.
        QVERIFY(!w.VisibleImg->isBlank());
        QCOMPARE(w.hiddenView->imageWidth(), hiddenWidth);
        QVERIFY(w.hiddenText->toPlainText().isEmpty());
        for (const char* name : {"A20", "A10", "A6", "H4", "A11", "A5", "A7"})
            QVERIFY2(!w.findChild<QAction*>(QLatin1String(name))->isEnabled(), name);
        for (QToolButton* b : {w.SVI, w.SHI, w.SaveText, w.IMGSetting1, w.FullScr1, w.Center2})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(w.openedImages()->first()->isEmpty());
        QVERIFY(w.visibleStatus->panelText(1).isEmpty());
        QCOMPARE(keyStoreEntries(m_reader), storeBefore);
    }

    // The progress panel tells the share of the picture decoded, rising to 100.
    void progressPanelShowsTheShareDecoded()
    {
        // No dialog scope: ordinary.png reveals without any dialog under the installation's own
        // store.
        ReaderWindow w(m_reader);
        w.show();
        auto* panel = w.findChild<ProgressOverlay*>(QStringLiteral("ProgressionPanel2"));
        QVERIFY(panel);
        QList<int> shares;
        // Only captions of this exact form count. "Loading image in progress... 42 %" records 42,
        // and other captions are ignored.
        const QRegularExpression shape(QStringLiteral("^Loading image in progress\\.\\.\\. (\\d+) %$"));
        // The lambda appends to the local list by reference; the panel belongs to w, which is
        // destroyed before shares goes out of scope.
        connect(panel, &ProgressOverlay::captionChanged, this, [&](const QString& caption) {
            const QRegularExpressionMatch m = shape.match(caption);
            if (m.hasMatch())
                shares.append(m.captured(1).toInt());
        });
        w.openImageFile(file("ordinary.png"));
        QVERIFY(w.authorized());
        // At least three steps, each strictly higher than the one before, ending at 100; repeats
        // or a drop fail the test.
        QVERIFY2(shares.size() >= 3, qPrintable(QString::number(shares.size())));
        for (qsizetype i = 1; i < shares.size(); ++i)
            QVERIFY(shares[i] > shares[i - 1]);
        QCOMPARE(shares.last(), 100);
    }

    // A second reveal that is refused leaves nothing of the first picture on screen.
    void refusedRevealAfterAuthorizedOne()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // The first reveal needs no dialog; the second, family.png under the installation's store,
        // gives one piece of information.
        w.openImageFile(file("ordinary.png"));
        QVERIFY(w.authorized());
        d->expectInformation();
        w.openImageFile(file("family.png"));
        verifyEmpty(w);
        // The refused reveal does not enter the opened list, which still holds only the first
        // picture.
        QCOMPARE(w.openedImages()->first()->files(), QStringList{file("ordinary.png")});
    }

    // A sealed picture opens only with the key its header names, says so in the text pane's bar, and
    // shows nothing when altered.
    void sealedPictures_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<int>("refusal"); // the catalogue text of the refusal when not shown
        // refusal is 0 on shown rows, where no dialog text is compared.
        QTest::newRow("sealed, newest key held") << "family.png" << "family01" << 0 << true << true << 0;
        QTest::newRow("sealed, French") << "family.png" << "family01" << 1 << true << true << 0;
        QTest::newRow("sealed key-sending picture") << "keysending.png" << "family0" << 0 << true << true << 0;
        QTest::newRow("reserved group, not sealed") << "ordinary.png" << "normal" << 0 << true << false << 0;
        // No key of the store opens the seal: the reader is told the picture is sealed for a key it
        // lacks, and how to get it (an altered seal cannot be told from one for another key).
        QTest::newRow("sealed, only the first key held") << "family.png" << "family0" << 0 << false << true << 360;
        QTest::newRow("sealed, only the first key held, French") << "family.png" << "family0" << 1 << false << true << 360;
        QTest::newRow("sealed, one bit altered") << "family-altered.png" << "family01" << 0 << false << true << 360;
        // A key opens it but it names another key: no payload of ours.
        QTest::newRow("header names another key") << "sealed-other-key.png" << "family01" << 0 << false << true << 163;
        // A stealth picture opens like a sealed one for the key that finds it; for any other store it
        // is a plain picture, said in the words for no hidden data.
        QTest::newRow("stealth, newest key held") << "family-stealth.png" << "family01" << 0 << true << true << 0;
        QTest::newRow("stealth, only the first key held")
            << "family-stealth.png" << "family0" << 0 << false << true << 163;
    }

    // Shown rows check the sealed mark and the text bar. Refused rows check the single information
    // text and the empty state. A shown picture is followed by a plain one to prove the mark is
    // cleared.
    void sealedPictures()
    {
        QFETCH(QString, carrier);
        QFETCH(QString, store);
        QFETCH(int, language);
        QFETCH(bool, shown);
        QFETCH(bool, sealed);
        QFETCH(int, refusal);
        prepareStore(store);
        setLanguage(language);
        ScopedTestDialogs d;
        // key-sending pictures add the question, answered OK, and its confirmation after any
        // refusal information.
        const bool keySending = carrier == QLatin1String("keysending.png");
        if (!shown)
            d->expectInformation();
        if (keySending) {
            d->answerQuestion(true);
            d->expectInformation();
        }
        ReaderWindow w(m_reader);
        w.show();
        w.openImageFile(file(carrier));
        if (!shown) {
            QCOMPARE(int(d->shown().size()), 1);
            QCOMPARE(d->shown()[0].text, catalogueText(language, refusal));
            verifyEmpty(w);
            // A refusal must not leave the sealed mark or any text in the text bar.
            QVERIFY(!w.sealed());
            QVERIFY(w.textStatus->panelText(0).isEmpty());
            return;
        }
        QVERIFY(w.authorized());
        QCOMPARE(w.sealed(), sealed);
        const QString bar = w.textStatus->panelText(0);
        // The bar ends with catalogue 301 exactly when the picture was sealed.
        QCOMPARE(bar.endsWith(catalogueText(language, 301)), sealed);
        if (keySending) {
            // A key-sending picture has no text, so the bar is only the seal text. The new key is
            // Family's second key, placed at the head of the store.
            QCOMPARE(bar, catalogueText(language, 301));
            QCOMPARE(w.newIdKey(), m_familyKeys[1]);
            QCOMPARE(keyStoreEntries(m_reader).first(), m_familyKeys[1]);
        } else {
            QCOMPARE(w.hiddenText->toPlainText(), QString::fromUtf8("Première ligne — 12 €\n\nthird line"));
            // Text reveals put the 160 text and 31 before the seal text.
            QVERIFY(bar.startsWith(catalogueText(language, 160) + QStringLiteral("31")));
        }
        // The next reveal starts without the mark.
        d->expectInformation();
        w.openImageFile(file("plain.png"));
        QVERIFY(!w.sealed());
        QVERIFY(w.textStatus->panelText(0).isEmpty());
    }

    // A language switch after a reveal rewrites what the bars show: nothing of the language left
    // behind stays until the next picture.
    void statusBarsFollowALanguageSwitch_data()
    {
        QTest::addColumn<int>("from");
        QTest::newRow("English to French") << 0;
        QTest::newRow("French to English") << 1;
    }

    void statusBarsFollowALanguageSwitch()
    {
        QFETCH(int, from);
        // from and to are always 0 and 1 in some order.
        const int to = 1 - from;
        prepareStore(QStringLiteral("family01"));
        setLanguage(from);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.resize(1400, 900);
        w.show();
        QApplication::processEvents();
        w.openImageFile(file("family.png"));
        QVERIFY(w.sealed());
        QVERIFY(w.visibleStatus->panelText(1).startsWith(catalogueText(from, 156)));
        QVERIFY(LanguageSwitch::instance().apply(to));
        // Keeps the last two space-separated fields, the number and its unit, so "… 1.250 s" gives
        // "1.250 s"; only the words before them should change language.
        const QString seconds = w.visibleStatus->panelText(1).section(QLatin1Char(' '), -2);
        QCOMPARE(w.visibleStatus->panelText(1), catalogueText(to, 156) + seconds);
        // family.png carries text only, so the hidden bar shows the no-image words in the new
        // language.
        QCOMPARE(w.hiddenStatus->panelText(1), catalogueText(to, 341)); // a text-only picture: no hidden image
        QCOMPARE(w.textStatus->panelText(0),
                 catalogueText(to, 160) + QStringLiteral("31   |   ") + catalogueText(to, 301));
        // LanguageSwitch is a single shared instance, so English is restored for the test
        // functions that follow in this process.
        QVERIFY(LanguageSwitch::instance().apply(0));
    }

    // What enableRevealedCommands enables depends on the hidden image's width and the access mode.
    void commandsFollowTheHiddenImage_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<bool>("fullVisibleSet");
        QTest::addColumn<bool>("hiddenSet");
        QTest::addColumn<bool>("text");
        QTest::newRow("ordinary, wide hidden image") << "ordinary.png" << true << true << true;
        QTest::newRow("ordinary, narrow hidden image") << "small.png" << true << false << true;
        // A key-sending picture gets neither the full visible set nor the hidden set, and no text
        // commands.
        QTest::newRow("key sending, narrow hidden image") << "small-keysending.png" << false << false << false;
        QTest::newRow("text of line breaks only") << "breaks-only.png" << true << true << false;
    }

    void commandsFollowTheHiddenImage()
    {
        QFETCH(QString, carrier);
        QFETCH(bool, fullVisibleSet);
        QFETCH(bool, hiddenSet);
        QFETCH(bool, text);
        ScopedTestDialogs d;
        const bool keySending = carrier.contains(QLatin1String("keysending"));
        if (keySending) {
            // OK adds the new key and keeps the picture on screen with the commands enableRevealedCommands chose.
            d->answerQuestion(true);
            d->expectInformation();
        }
        ReaderWindow w(m_reader);
        w.show();
        w.openImageFile(file(carrier));
        QVERIFY(w.authorized());
        // These buttons are enabled after every authorized reveal in these rows, whatever the
        // hidden image's width or the mode.
        for (QToolButton* b : {w.IMGSetting1, w.AdjW1, w.AdjH1, w.RealS1, w.SVI})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(w.Center1->isEnabled(), fullVisibleSet);
        QCOMPARE(w.FullScr1->isEnabled(), fullVisibleSet);
        QCOMPARE(w.command("A20")->isEnabled(), fullVisibleSet);
        QCOMPARE(w.commandMenu("A2")->menuAction()->isEnabled(), fullVisibleSet);
        QCOMPARE(w.command("W17")->isEnabled(), fullVisibleSet);
        QCOMPARE(w.SHI->isEnabled(), hiddenSet);
        QCOMPARE(w.command("A5")->isEnabled(), hiddenSet);
        QCOMPARE(w.command("W26")->isEnabled(), hiddenSet);
        QCOMPARE(w.hiddenView->isEnabled(), hiddenSet);
        QCOMPARE(w.SaveText->isEnabled(), text);
        QCOMPARE(w.command("H4")->isEnabled(), text);
        QCOMPARE(w.hiddenText->isVisibleTo(&w), text);
        QCOMPARE(w.FontInc->isEnabled(), text);
    }

    // Texts chosen by the width of the visible bar, at the edges of each range.
    void loadTimeTextByBarWidth_data()
    {
        // Each range is tested at both edges: 557 and up is led by 156, 391 to 556 by 169, 231 to
        // 390 gives seconds only, and 230 or less gives nothing.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("n"); // catalogue prefix; 0 seconds only; -1 nothing
        QTest::newRow("557") << 557 << 156;
        QTest::newRow("556") << 556 << 169;
        QTest::newRow("391") << 391 << 169;
        QTest::newRow("390") << 390 << 0;
        QTest::newRow("231") << 231 << 0;
        QTest::newRow("230") << 230 << -1;
    }

    void loadTimeTextByBarWidth()
    {
        QFETCH(int, width);
        QFETCH(int, n);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader); // loads the catalogue
        // 1.25 written with three decimals in the current locale, such as "1.250 s" where the
        // decimal mark is a point.
        const QString seconds = QLocale().toString(1.25, 'f', 3) + QStringLiteral(" s");
        // n = 0 gives seconds with no prefix; n = -1 gives an empty string.
        const QString expected = n < 0 ? QString() : (n ? catalogueText(0, n) : QString()) + seconds;
        QCOMPARE(ReaderWindow::loadTimeText(width, 1.25, 1, programCatalogue()), expected);
    }

    void hiddenSizeTextByBarWidth_data()
    {
        QTest::addColumn<int>("hiddenBar");
        QTest::addColumn<int>("visibleBar");
        QTest::addColumn<QString>("expected");
        // A hidden bar of 341 or more gives the long form. At 340 the result depends on the
        // visible bar: 339 gives the short form and 340 gives nothing. At 246 the text is empty.
        QTest::newRow("wide") << 341 << 600 << "Image size : 220 x 210";
        QTest::newRow("340, visible narrow") << 340 << 339 << "220 x 210";
        QTest::newRow("340, visible wide") << 340 << 340 << "";
        QTest::newRow("247") << 247 << 300 << "220 x 210";
        QTest::newRow("246") << 246 << 300 << "";
    }

    void hiddenSizeTextByBarWidth()
    {
        QFETCH(int, hiddenBar);
        QFETCH(int, visibleBar);
        QFETCH(QString, expected);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // Language argument 1 is English in the catalogue's numbering, matching the English
        // expectations above.
        QCOMPARE(ReaderWindow::hiddenSizeText(hiddenBar, visibleBar, 220, 210, programCatalogue(), 1), expected);
    }

    // The bars keep their panels at 100, width - 180 and 50 pixels, and the reveal writes its text.
    void statusBarsFollowTheirWidth()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // At 600 pixels the middle panel takes what the outer ones leave: 600 - 180 = 420.
        w.visibleStatus->resize(600, w.visibleStatus->height());
        QCOMPARE(w.visibleStatus->panelWidth(0), 100);
        QCOMPARE(w.visibleStatus->panelWidth(1), 420);
        QCOMPARE(w.visibleStatus->panelWidth(2), StatusPanels::Panel2Width);
        w.openImageFile(file("ordinary.png"));
        // After a reveal the middle panel ends with the seconds unit and the last panel holds a
        // zoom percentage.
        QVERIFY(w.visibleStatus->panelText(1).endsWith(QStringLiteral(" s")));
        QVERIFY(w.visibleStatus->panelText(2).startsWith(QStringLiteral("Zoom: ")));
        QVERIFY(w.visibleStatus->panelText(2).endsWith(QLatin1Char('%')));
    }

    // Pictures of the window for a person to look at: ORVELLE_SCREENSHOTS=<folder> under a real display.
    void screenshots()
    {
        // Without the variable the test is skipped, so runs without a display pass untouched.
        const QString folder = qEnvironmentVariable("ORVELLE_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("set ORVELLE_SCREENSHOTS to a folder to take screenshots");
        // Applied to the whole application before the window is built, so the screenshots show the
        // dark style.
        applyDarkStyle(*qApp);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Short waits let pending paints finish before each grab: empty, revealed, and after
        // shrinking to 640 x 520.
        QTest::qWait(300);
        QVERIFY(w.grab().save(folder + QStringLiteral("/reader-empty.png")));
        w.openImageFile(file("ordinary.png"));
        QTest::qWait(500);
        QVERIFY(w.grab().save(folder + QStringLiteral("/reader-revealed.png")));
        w.resize(640, 520);
        QTest::qWait(300);
        QVERIFY(w.grab().save(folder + QStringLiteral("/reader-compact.png")));
    }
};

// Builds a QApplication-based main that runs every private slot of TestReveal in order.
QTEST_MAIN(TestReveal)
#include "test_reveal.moc"
