// The reader main window's commands: ID-key import, recent lists, saving, workspaces and shutdown.
#include "readerfixture.h"

#include "common/mrumenu.h"
#include "common/passwordsdialog.h"
#include "common/preview.h"
#include "imaging/formats/formats.h"
#include "imaging/reveal.h"
#include "imaging/widgets/imageview.h"
#include "reader/aboutwindow.h"
#include "reader/readerwindow.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// The four parts the key file is exported under in initTestCase, sent to the tool one per line.
// The third part is empty. The failing import rows each change exactly one part: a letter's case,
// a single space in place of the empty part, or the last letter.
const QStringList Parts{QStringLiteral("first part"), QStringLiteral("second"), QString(), QStringLiteral("x")};

// Types the parts into the passwords window once it is open, then presses OK (or Cancel).
void answerPasswords(ReaderWindow& w, QStringList parts, bool ok)
{
    // The zero-delay timer only fires once an event loop runs. Here that loop is the modal
    // passwords window that the next triggered command opens, so this call must come before the
    // trigger. The window is captured by reference and must outlive that trigger.
    QTimer::singleShot(0, &w, [&w, parts, ok] {
        PasswordsDialog* p = w.passwordsDialog();
        QVERIFY(p->isVisible());
        QCOMPARE(p->partField(0)->echoMode(), QLineEdit::Password);
        // parts.value(i) gives an empty string for a missing index, so a list shorter than four
        // fills the remaining fields with nothing.
        QLineEdit* fields[] = {p->partField(0), p->partField(1), p->partField(2), p->partField(3)};
        for (int i = 0; i < 4; ++i)
            fields[i]->setText(parts.value(i));
        (ok ? p->okButton() : p->cancelButton())->click();
    });
}

} // namespace

// initTestCase builds one composer installation and the shared files: the carrier, the note and
// the exported key. init gives every slot its own reader installation, so no slot sees the
// settings, recent lists or key store that another slot wrote.
class TestCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Root of the composer's Free installation, passed to the tool as --composer-dir.
    QString m_free;
    // Reader root of the current slot, replaced by init before each slot.
    QString m_reader;
    // Numbers the per-slot roots. Because it is incremented before use, the first slot gets r1,
    // the next r2, and so on.
    int m_case = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Follows m_reader, so it names a file in the current slot's Config directory.
    QString config(const QString& name) const { return Installation(m_reader).path(QStringLiteral("Config/") + name); }

private slots:
    // Order matters: the key export names the group Friends, so the group must be added before it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeInstallation(file("composer")));
        m_free = file("composer/Orvelle Free");
        QVERIFY(writePng(file("visible.png"), noisePicture(360, 260, 1)));
        QVERIFY(writeAll(file("note.txt"), QString::fromUtf8("Voilà 5 €\nline two\n").toUtf8()));
        QCOMPARE(orvelleTool({"hide", "--composer-dir", m_free, "--visible", file("visible.png"), "--text",
                              file("note.txt"), "--group", "VISIBLE BY ALL READER", "--out", file("carrier.png")})
                     .code,
                 0);
        QCOMPARE(orvelleTool({"group", "add", "--composer-dir", m_free, "Friends"}).code, 0);
        // The export reads the parts from standard input. Joined with a trailing newline they
        // become "first part\nsecond\n\nx\n", so the empty third part is an empty line.
        QCOMPARE(orvelleTool({"key", "export", "--composer-dir", m_free, "Friends", "0", "--out", file("friends.cc")},
                             (Parts.join('\n') + '\n').toUtf8())
                     .code,
                 0);
    }

    void init()
    {
        QVERIFY(makeInstallation(file(QStringLiteral("r%1").arg(++m_case))));
        m_reader = file(QStringLiteral("r%1/Orvelle Reader").arg(m_case));
    }

    // "added" is true only when the typed parts match Parts exactly and OK is pressed. "part 3 not
    // empty" shows that a lone space is not taken as the empty part.
    void importKeyFile_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("added");
        QTest::newRow("right parts") << Parts << true << true;
        QTest::newRow("part 1 differs") << QStringList{"first parT", "second", "", "x"} << true << false;
        QTest::newRow("part 3 not empty") << QStringList{"first part", "second", " ", "x"} << true << false;
        QTest::newRow("part 4 differs") << QStringList{"first part", "second", "", "y"} << true << false;
        QTest::newRow("cancelled") << Parts << false << false;
    }

    void importKeyFile()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, ok);
        QFETCH(bool, added);
        // The entry list and the raw store bytes are taken before the window exists. This lets a
        // refused import be checked as leaving the store file unchanged byte for byte.
        const QStringList before = keyStoreEntries(m_reader);
        const QByteArray storeBytes = readAll(config("IDKey.cc"));
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // The open-file answer and, for a successful import, the expected information message are
        // queued before the trigger, because the command shows them before trigger returns.
        d->answerOpenFile(file("friends.cc"));
        if (added)
            d->expectInformation();
        answerPasswords(w, typed, ok);
        w.command("T39")->trigger();
        // front() is the first dialog this slot showed: the open-file dialog of the import.
        QCOMPARE(d->shown().front().title, QStringLiteral("Import ID key"));
        QCOMPARE(d->shown().front().options.filters, QStringList{"Key file (*.cc)"});
        // Checked after every outcome, the refused ones included.
        QVERIFY(w.passwordsDialog()->partField(0)->text().isEmpty()); // the parts are not kept
        if (!added) {
            // Only the open-file dialog was recorded: no message follows wrong parts or Cancel.
            QCOMPARE(int(d->shown().size()), 1); // wrong parts and Cancel say nothing
            QCOMPARE(readAll(config("IDKey.cc")), storeBytes);
            return;
        }
        QCOMPARE(d->lastText(), programCatalogue().text(1, 168));
        const QStringList after = keyStoreEntries(m_reader);
        // The new key goes first. With two entries before, there are three after, and entries 1
        // and 2 equal the old list.
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(after.mid(1), before);
        // Only the enciphered store and the files that were there before are in Config.
        QVERIFY(!readAll(config("IDKey.cc")).contains(after.first().left(40).toLatin1()));

        // The same file a second time: already present, store unchanged.
        const QByteArray once = readAll(config("IDKey.cc"));
        // The same file and the same parts again, this time always with OK.
        d->answerOpenFile(file("friends.cc"));
        d->expectInformation();
        answerPasswords(w, typed, true);
        w.command("T39")->trigger();
        QCOMPARE(d->lastText(), programCatalogue().text(1, 167));
        QCOMPARE(readAll(config("IDKey.cc")), once);
    }

    // A path that does not exist stands in for any file that is not a key file. The error message
    // must name it.
    void importRefusesAFileThatIsNotAKeyFile()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        d->answerOpenFile(file("missing.cc"));
        d->expectError();
        w.command("T39")->trigger();
        QVERIFY(d->lastText().contains(QStringLiteral("missing.cc")));
    }

    void recentImages()
    {
        ScopedTestDialogs d;
        // A copy of the carrier, so the file can be deleted after it is listed.
        QVERIFY(QFile::copy(file("carrier.png"), file("gone.png")));
        {
            ReaderWindow w(m_reader);
            QVERIFY(!w.commandMenu("A8")->menuAction()->isEnabled());
            QVERIFY(!w.command("Clear1")->isEnabled());
            w.openImageFile(file("gone.png"));
            w.openImageFile(file("carrier.png"));
            // Newest first: opening gone.png and then carrier.png lists carrier.png first.
            QCOMPARE(w.recentOpenedList()->files(), (QStringList{file("carrier.png"), file("gone.png")}));
            QCOMPARE(w.recentOpenedButtonList()->files(), w.recentOpenedList()->files());
            QVERIFY(w.commandMenu("A8")->menuAction()->isEnabled());
            QVERIFY(w.command("A9")->isEnabled() && w.command("Clear1")->isEnabled());

            // A deleted file is reported and leaves both lists; the window keeps what it shows.
            QVERIFY(QFile::remove(file("gone.png")));
            d->expectInformation();
            // The last inserted button item is the oldest entry, gone.png.
            w.recentOpenedButtonList()->insertedItems().back()->trigger();
            QCOMPARE(d->lastText(), programCatalogue().text(1, 159));
            QCOMPARE(w.recentOpenedList()->files(), QStringList{file("carrier.png")});
            QCOMPARE(w.recentOpenedButtonList()->files(), QStringList{file("carrier.png")});
            // The failed reopen leaves the carrier opened before still shown and authorized.
            QVERIFY(w.authorized());

            // Closing writes the first list of each pair; Cancel on the question writes nothing.
            d->answerQuestion(false);
            // Declining the close question keeps the window open and leaves 0001.mru empty.
            QVERIFY(!w.close());
            QCOMPARE(readAll(config("0001.mru")), QByteArray());
            d->answerQuestion(true);
            QVERIFY(w.close());
        }
        // Written once the window is destroyed: one path per line, each ending in CRLF.
        QCOMPARE(readAll(config("0001.mru")), (file("carrier.png") + QStringLiteral("\r\n")).toUtf8());

        ReaderWindow again(m_reader);
        QCOMPARE(again.recentOpenedButtonList()->files(), QStringList{file("carrier.png")});
        d->answerQuestion(false);
        // Clear1 answered No leaves the list as it was. A9 answered Yes empties both lists and the
        // file.
        again.command("Clear1")->trigger();
        QCOMPARE(again.recentOpenedList()->count(), 1);
        d->answerQuestion(true);
        again.command("A9")->trigger();
        QVERIFY(again.recentOpenedList()->isEmpty() && again.recentOpenedButtonList()->isEmpty());
        QCOMPARE(readAll(config("0001.mru")), QByteArray());
        QVERIFY(!again.commandMenu("A8")->menuAction()->isEnabled());
    }

    // The settings file turns on MRUROI.Checked, and 0002.mru holds one link. After close,
    // 0001.mru is empty although a file was opened, while 0002.mru keeps its link unchanged.
    void autoClearOptionsEmptyTheirListsAtClose()
    {
        QVERIFY(writeAll(config("OrvelleR.ini"), "[SETUP]\r\nMRUROI.Checked=TRUE\r\n"));
        QVERIFY(writeAll(config("0002.mru"), "https://example.test/a.png\r\n"));
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        QCOMPARE(w.recentOpenedList()->count(), 1);
        d->answerQuestion(true);
        QVERIFY(w.close());
        QCOMPARE(readAll(config("0001.mru")), QByteArray());
        QCOMPARE(readAll(config("0002.mru")), QByteArray("https://example.test/a.png\r\n"));
    }

    // The visible image saved without its hidden data reveals nothing; saved with it, it does.
    void saveVisibleImage()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        QVERIFY(w.command("A20")->isEnabled());
        d->answerSaveFile(file("with.png"));
        // Queues OK for the options dialog that a PNG save opens. The BMP save below queues none.
        answerFormatOptions();
        w.command("A20")->trigger();
        // The save dialog proposes Visible-Image.png as the file name.
        QCOMPARE(d->shown().back().options.fileName, QStringLiteral("Visible-Image.png"));
        QVERIFY(imaging::decodeFileAndUnpack(file("with.png"))->payload.ok());

        d->answerSaveFile(file("without.png"));
        answerFormatOptions();
        w.command("A10")->trigger();
        Result<imaging::RevealedCarrier> cleared = imaging::decodeFileAndUnpack(file("without.png"));
        QVERIFY(cleared.ok());
        QCOMPARE(cleared->payload.status, payload::UnpackStatus::NoHiddenData);
        // The saved image keeps the 360-pixel width of the visible picture made in initTestCase.
        QCOMPARE(cleared->picture.width(), 360);
        // The picture on screen is the cleared one: saving it again keeps it clear.
        d->answerSaveFile(file("again.png"));
        answerFormatOptions();
        // SVI saves what is on screen, which after the A10 save is the cleared picture.
        w.SVI->click();
        QCOMPARE(imaging::decodeFileAndUnpack(file("again.png"))->payload.status, payload::UnpackStatus::NoHiddenData);
        // And the reader says so.
        d->expectInformation();
        w.openImageFile(file("without.png"));
        // Opening an image without hidden data shows an information message.
        QCOMPARE(d->lastText(), programCatalogue().text(1, 163));

        // Formats follow the extension.
        w.openImageFile(file("carrier.png"));
        d->answerSaveFile(file("visible.bmp"));
        w.command("A20")->trigger();
        // sniffFormat checks the bytes, not the name, so this proves a BMP was written.
        QCOMPARE(imaging::sniffFormat(readAll(file("visible.bmp"))), imaging::ImageFormat::Bmp);
    }

    void saveHiddenTextAndImage()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        d->answerSaveFile(file("text.txt"));
        w.command("H4")->trigger();
        // The save dialog proposes Hidden-Text.txt.
        QCOMPARE(d->shown().back().options.fileName, QStringLiteral("Hidden-Text.txt"));
        // The saved text must match note.txt byte for byte in UTF-8, the accented letter and the
        // euro sign included.
        QCOMPARE(readAll(file("text.txt")), QString::fromUtf8("Voilà 5 €\nline two\n").toUtf8());
        // The hidden image of a text-only picture is its placeholder.
        d->answerSaveFile(file("hidden.png"));
        answerFormatOptions();
        w.SHI->click();
        // The carrier holds text only. The saved image must therefore be as wide as the picture
        // the hidden pane shows.
        QCOMPARE(imaging::decodeFile(file("hidden.png"))->width(), w.hiddenView->imageWidth());
        d->answerSaveFile(QString()); // Cancel writes nothing
        w.command("A6")->trigger();
    }

    // A no-break space is a Windows-1252 character of the hidden text: the saved text keeps it.
    void savedHiddenTextKeepsNoBreakSpaces()
    {
        const QString key = reservedKey();
        // Only the last two lines are hidden text; the first four are taken as they stand. The
        // saved file holds each of those two lines ending in "\n", with U+00A0 written as the
        // UTF-8 bytes C2 A0.
        QVERIFY(craftCarrier(file("nbsp.png"), {"0", "8", key, key, QStringLiteral("12\u00A0%"), "two\u00A0words"},
                             pngBytes(220, 220)));
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("nbsp.png"));
        QVERIFY(w.authorized());
        d->answerSaveFile(file("nbsp.txt"));
        w.command("H4")->trigger();
        QCOMPARE(readAll(file("nbsp.txt")), QString::fromUtf8("12\u00A0%\ntwo\u00A0words\n").toUtf8());
    }

    void fullScreenAndAbout()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        // Runs inside the full-screen preview that FullScr2 opens. Its close action returns
        // control to the click.
        QTimer::singleShot(0, &w, [&w] {
            QVERIFY(w.preview()->isVisible());
            QCOMPARE(w.preview()->ImgFS->imageWidth(), w.hiddenView->imageWidth());
            w.preview()->m_closeAction->trigger();
        });
        w.FullScr2->click();
        // After closing, the window records that the hidden pane was the one previewed.
        QCOMPARE(w.previewedPane(), ReaderWindow::Pane::Hidden);
        // The About window has the installation's fixed size: the key store's password depends on it.
        QTimer::singleShot(0, &w, [&w] { w.aboutWindow()->reject(); });
        w.command("H1")->trigger();
        QCOMPARE(w.aboutWindow()->size(), QSize(480, 330));
    }

    void fontSizeIsKept()
    {
        ScopedTestDialogs d;
        {
            ReaderWindow w(m_reader);
            w.openImageFile(file("carrier.png"));
            // Two clicks must reach size 12.
            w.FontInc->click();
            w.FontInc->click();
            QCOMPARE(w.Fsize->text(), QStringLiteral("12"));
            QCOMPARE(w.hiddenText->font().pointSize(), 12);
            d->answerQuestion(true);
            QVERIFY(w.close());
        }
        // A new window on the same installation reads the size saved at the accepted close.
        ReaderWindow w(m_reader);
        QCOMPARE(w.hiddenText->font().pointSize(), 12);
    }

    void workspacesAndPanels()
    {
        ScopedTestDialogs d;
        {
            ReaderWindow w(m_reader);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Cancel leaves no custom layout; OK writes one.
            d->answerQuestion(false);
            w.command("L3")->trigger();
            QVERIFY(!QFile::exists(config("OrvelleRCustom.xml")));
            // Closing the dock unchecks S3, so the check mark follows the dock's visibility.
            w.DockTxtH->close();
            QVERIFY(!w.command("S3")->isChecked());
            d->answerQuestion(true);
            w.command("L3")->trigger();
            QVERIFY(QFile::exists(config("OrvelleRCustom.xml")));
            // L1 shows the dock again, and L2 hides it.
            w.command("L1")->trigger();
            QVERIFY(w.DockTxtH->isVisible() && w.command("S3")->isChecked());
            w.command("L2")->trigger();
            QVERIFY(w.command("L2")->isChecked());
            QVERIFY(w.DockTxtH->isHidden() && !w.command("S3")->isChecked());

            // With all three panels off at close, the next start shows none of them.
            w.command("C20")->trigger();
            w.command("H10")->trigger();
            QVERIFY(w.DockImgV->isHidden() && w.DockImgH->isHidden());
            d->answerQuestion(true);
            QVERIFY(w.close());
        }
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The next start restores all three panels hidden with their commands unchecked, and S3
        // still shows its dock.
        QVERIFY(!w.command("C20")->isChecked() && !w.command("H10")->isChecked() && !w.command("S3")->isChecked());
        QVERIFY(w.DockImgV->isHidden() && w.DockImgH->isHidden() && w.DockTxtH->isHidden());
        w.command("S3")->trigger();
        QVERIFY(w.DockTxtH->isVisible());
    }

    void stayOnTopEndsWhenMaximised()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        // T24 sets the stay-on-top flag and checks the command.
        w.command("T24")->trigger();
        QVERIFY(w.command("T24")->isChecked());
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        w.showMaximized();
        // QTRY waits, because maximising is only seen once the window's state-change events
        // arrive. Both the check mark and the flag must clear.
        QTRY_VERIFY(!w.command("T24")->isChecked());
        QTRY_VERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
    }

    void rulerUnitsApplyToBothViews()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // T1 shows the rulers of both views. T5 sets both to millimetres.
        w.command("T1")->trigger();
        QVERIFY(w.VisibleImg->rulersVisible() && w.hiddenView->rulersVisible());
        w.command("T5")->trigger();
        QCOMPARE(w.VisibleImg->rulerUnit(), imaging::RulerUnit::Millimetres);
        QCOMPARE(w.hiddenView->rulerUnit(), imaging::RulerUnit::Millimetres);
    }

    void compactToolBars()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // At 600 wide the visible toolbar must reach 416 pixels or less. The window then turns
        // compact: the groups hide and the two menu buttons appear, the visible one opening
        // PopupV.
        w.resize(600, 460); // the visible pane gets about half of it
        QTRY_VERIFY(w.ToolBarV->width() <= 416);
        QTRY_VERIFY(w.isCompact());
        QVERIFY(w.GroupV->isHidden() && w.GroupH->isHidden());
        QVERIFY(!w.visibleMenuButton->isHidden() && !w.hiddenMenuButton->isHidden());
        QCOMPARE(w.visibleMenuButton->menu()->objectName(), QStringLiteral("PopupV"));
        // Widening to 1400 must reverse every part of that change. QTRY waits for the layout to
        // settle.
        w.resize(1400, 700);
        QTRY_VERIFY(w.ToolBarV->width() > 416);
        QTRY_VERIFY(!w.isCompact());
        QVERIFY(w.visibleMenuButton->isHidden() && !w.GroupV->isHidden());
    }

    // Only links ending in a lower-case .png are taken. The local file row holds only a marker
    // here, since the temporary directory's path is known only when the slot runs.
    void droppedLinksNeedLowerCasePng_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no extension") << "https://example.test/picture" << false;
        QTest::newRow("upper case") << "https://example.test/picture.PNG" << false;
        QTest::newRow("local file") << "file://" << true;
    }

    void droppedLinksNeedLowerCasePng()
    {
        QFETCH(QString, link);
        QFETCH(bool, taken);
        if (link == QLatin1String("file://"))
            link = QUrl::fromLocalFile(file("carrier.png")).toString();
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // A taken link also opens the carrier, so authorized must match taken.
        QCOMPARE(w.dropLink(link), taken);
        QCOMPARE(w.authorized(), taken);
    }
};

// QTEST_MAIN creates the QApplication that qApp in answerFormatOptions and every modal dialog of
// these tests need.
QTEST_MAIN(TestCommands)
#include "test_commands.moc"
