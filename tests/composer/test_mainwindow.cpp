/*
 * Drives the composer's main window from start-up to close, using a started-window fixture,
 * scripted dialogs and small pictures written to a scratch folder. Most slots start the window and
 * load a visible picture, an image to hide and a text. They then read back command enablement, the
 * space report, the status lines and the document the window hands to a save. Each dialog answer
 * or expected error is armed before the action that raises it, and its text is checked afterwards.
 * Data-driven slots replay one-letter event strings in order, so each row is a short scripted
 * session on a fresh installation.
 */
#include "composerfixture.h"

#include "common/language.h"
#include "common/mrumenu.h"
#include "composer/passwordwindow.h"
#include "common/settingsfile.h"
#include "common/sizetext.h"
#include "core/payload.h"
#include "core/stealth.h"
#include "imaging/hide.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cerrno>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// The enabled state of every command the enabling rules name, as "name=0/1" words.
QString commandStates(ComposerMainWindow& w)
{
    QStringList out;
    auto add = [&](const char* name, bool on) { out.append(QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(on)); };
    // Each entry joins a command's action with its toolbar button by &&, so a button that no
    // longer follows its action shows as 0 and breaks the expected string.
    add("N2", w.command("N2")->isEnabled() && w.Newdoc->isEnabled());
    add("B4", w.command("B4")->isEnabled() && w.ImportHI->isEnabled());
    add("B7", w.command("B7")->isEnabled() && w.LoadText->isEnabled());
    // B11 also needs the hidden image's full-screen action, so all three must agree.
    add("B11", w.command("B11")->isEnabled() && w.CloseHI->isEnabled() && w.m_hiddenFullScreen->isEnabled());
    add("B12", w.command("B12")->isEnabled() && w.ClearText->isEnabled());
    add("B20", w.command("B20")->isEnabled() && w.SaveAs->isEnabled());
    // VI has no command name; it stands for the visible view's fit-width and full-screen actions
    // together.
    add("VI", w.m_visibleFitWidth->isEnabled() && w.m_visibleFullScreen->isEnabled());
    // Editor reports whether the text editor is shown, not an enabled state.
    add("Editor", !w.m_textEditor->isHidden());
    add("HideImg", w.HideImg->isEnabled());
    return out.join(QLatin1Char(' '));
}

} // namespace

// Slots written in the class body are defined inline; the rest are declared here and defined below
// it, and each _data slot feeds rows to the slot of the same name.
class TestComposerMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // With no size stored the window opens at a share of the screen's free area, never below the
    // size it always had.
    void firstOpeningSize_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("expected");
        // The rows give 80 % of the width and 85 % of the height, with floors of 900 and 620: 1280
        // x 720 gives 1024 x 612, raised to 620, and 800 x 600 gives 640 x 510, raised to 900 x
        // 620.
        QTest::newRow("1600 x 1000") << QSize(1600, 1000) << QSize(1280, 850);
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QSize(1536, 918);
        QTest::newRow("1280 x 720") << QSize(1280, 720) << QSize(1024, 620);
        QTest::newRow("800 x 600") << QSize(800, 600) << QSize(900, 620);
    }

    void firstOpeningSize()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, expected);
        // firstOpeningSize is static, so the rule is checked without building a window.
        QCOMPARE(ComposerMainWindow::firstOpeningSize(screen), expected);
    }

    void opensAtTheScreensShareCentred()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        // The available geometry is the screen minus areas the system reserves, and the started
        // window must be sized from it and centred in it.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(c.window->size(), ComposerMainWindow::firstOpeningSize(screen.size()));
        QCOMPARE(c.window->geometry().center(), screen.center());
    }

    // Enlarging or narrowing the window shares the change between the workspace with its two
    // pictures and the explorer as they shared the width before, not to the explorer alone; a moved
    // separator sets the share that is kept.
    void widthSharedWithTheExplorer_data()
    {
        QTest::addColumn<int>("separatorMove"); // pixels the separator moves first (0: none)
        QTest::addColumn<int>("newWidth");
        QTest::newRow("wider") << 0 << 1600;
        QTest::newRow("much wider") << 0 << 2400;
        QTest::newRow("narrower") << 0 << 920;
        // The separator first moves 150 pixels to the left, which sets a new share that the later
        // resize must keep.
        QTest::newRow("separator moved, then wider") << -150 << 1800;
    }

    void widthSharedWithTheExplorer()
    {
        QFETCH(int, separatorMove);
        QFETCH(int, newWidth);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        w.resize(1100, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The docks are looked up by object name on every call, so the lambdas always read their
        // current widths.
        const auto workspace = [&w] { return w.findChild<QDockWidget*>(QStringLiteral("DockHide")); };
        const auto explorer = [&w] { return w.findChild<QDockWidget*>(QStringLiteral("DockHideThumb")); };
        // The share is the workspace's fraction of both docks' width; for example, 700 and 300
        // pixels give 0.7.
        const auto share = [&] { return double(workspace()->width()) / (workspace()->width() + explorer()->width()); };
        // The explorer can have no width until the layout settles, so nothing is measured before
        // it has one.
        QTRY_VERIFY(explorer()->width() > 0);
        // The short waits let the dock layout run after each change before any width is read.
        QTest::qWait(20);
        if (separatorMove != 0) {
            // resizeDocks sets the workspace width as a drag of the separator would.
            w.resizeDocks({workspace()}, {workspace()->width() + separatorMove}, Qt::Horizontal);
            QTest::qWait(20);
        }
        const double before = share();
        // A share near 0 or 1 would hide a change that went to one dock alone, so the starting
        // share must lie well inside.
        QVERIFY(before > 0.3 && before < 0.95);
        w.resize(newWidth, w.height());
        QTest::qWait(20);
        // After the resize the share must stay within 0.02 of its earlier value; QTRY retries
        // while the layout catches up, and the message gives both shares and the pixel widths.
        QTRY_VERIFY2(std::abs(share() - before) < 0.02,
                     qPrintable(QStringLiteral("the workspace had %1 of the width, now %2 (%3 of %4 px)")
                                    .arg(before)
                                    .arg(share())
                                    .arg(workspace()->width())
                                    .arg(workspace()->width() + explorer()->width())));
    }

    void startUp_data();
    void startUp();
    void initialStateFollowsRecentLists();
    void enablingRules_data();
    void enablingRules();
    void report_data();
    void report();
    void reportSaysWhetherItFits_data();
    void reportSaysWhetherItFits();
    void stealthReport_data();
    void stealthReport();
    void clearingImageToHideFollowsTextAlone();
    void adjustToWorkspaceHeightToggles();
    void closing();
    void workspaceLayouts();
    void readerTest();
    void documentIsWhatTheViewsShow_data();
    void documentIsWhatTheViewsShow();
    void visibleViewDrawsTheDocumentsPicture();
    void encodePacksTheDocument();
    void encodeRefusesWhatDoesNotFit();
    void frenchTexts();
    void readerThatCannotStartInFrench();
    void textStatusCountsWhatCannotBeStored_data();
    void textStatusCountsWhatCannotBeStored();
    void pasteShowsCtrlV();
    void unreadableRecentListIsKept();
};

void TestComposerMainWindow::startUp_data()
{
    QTest::addColumn<QString>("record"); // none, marker, lock, empty, garbage
    QTest::addColumn<QString>("typed");  // the text typed into the Password window, or "<none>"
    QTest::addColumn<bool>("closeBox");  // the Password window is closed by its close box
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("message");

    // Each row sets what the record holds before start and whether text is typed into the password
    // window; the window is expected to appear only for a lock.
    QTest::newRow("no lock") << "marker" << "<none>" << false << true << "";
    QTest::newRow("lock, right password") << "lock" << "Secret-Pass-42" << false << true << "";
    // Verification is case sensitive, so the lower-case form of the password refuses start.
    QTest::newRow("lock, wrong case") << "lock" << "secret-pass-42" << false << false << "";
    QTest::newRow("lock, empty text") << "lock" << "" << false << false << "";
    // Closing the password window by its close box refuses start just as a wrong password does.
    QTest::newRow("lock, close box") << "lock" << "" << true << false << "";
    // Without a record, start ends with the file-missing message; a record with no hidden text and
    // a damaged record share the reinstallation message.
    QTest::newRow("record missing") << "none" << "<none>" << false << false
                                    << "The file no longer exists or has been moved. Removing the path.";
    QTest::newRow("record without hidden text")
        << "empty" << "<none>" << false << false
        << "Some files are not present in the instalation directory. \nTo remedy this problem, you must perform a "
           "reinstallation.";
    QTest::newRow("record damaged")
        << "garbage" << "<none>" << false << false
        << "Some files are not present in the instalation directory. \nTo remedy this problem, you must perform a "
           "reinstallation.";
}

void TestComposerMainWindow::startUp()
{
    QFETCH(QString, record);
    QFETCH(QString, typed);
    QFETCH(bool, closeBox);
    QFETCH(bool, starts);
    QFETCH(QString, message);

    ScopedTestDialogs dialogs;
    StartedComposer c;
    // The record path is taken inside the fixture's installation and changed before start, while
    // no window has read it yet.
    const QString dll = c.inst.path(QStringLiteral("Contacts/Contact.dll"));
    // "none" deletes the record, "lock" and "empty" write one through the fixture with a password
    // or with no text, and "marker" leaves the installation as made.
    if (record == QLatin1String("none"))
        QVERIFY(QFile::remove(dll));
    else if (record == QLatin1String("lock"))
        c.inst.writeLockRecord("Secret-Pass-42");
    else if (record == QLatin1String("empty"))
        c.inst.writeLockRecord({});
    else if (record == QLatin1String("garbage"))
        QVERIFY(writeAll(dll, QByteArray(4000, '\x5A')));
    // The error is armed before start, because start is what raises it.
    if (!message.isEmpty())
        dialogs->expectError();

    bool passwordAsked = false;
    if (typed != QLatin1String("<none>")) {
        // start runs the password window modally, so the typing is queued on a zero-delay timer.
        // The timer fires inside that modal loop, finds the window as the active modal widget and
        // answers it.
        QTimer::singleShot(0, [&] {
            auto* pw = qobject_cast<PasswordWindow*>(QApplication::activeModalWidget());
            QVERIFY(pw);
            // If no password window is open when the timer fires, the lambda stops at QVERIFY and
            // passwordAsked stays false, which the comparison after start then reports.
            passwordAsked = true;
            QCOMPARE(pw->objectName(), QStringLiteral("Form10"));
            QCOMPARE(pw->passwordField->echoMode(), QLineEdit::Password);
            QCOMPARE(pw->passwordField->maxLength(), 40);
            // keyClicks types the text one key at a time, so the field's limit of 40 applies as it
            // would to a user.
            QTest::keyClicks(pw->passwordField, typed);
            if (closeBox)
                pw->reject();
            else
                pw->BOK->click();
        });
    }
    QCOMPARE(c.start(), starts);
    // After a refused start the window object still exists and reports itself terminated.
    QCOMPARE(c.window->isTerminated(), !starts);
    QCOMPARE(passwordAsked, typed != QLatin1String("<none>"));
    if (!message.isEmpty())
        QCOMPARE(dialogs->lastText(), message);
    // A successful start leaves the overlay end timer running.
    if (starts)
        QVERIFY(c.window->m_overlayEndTimer->isActive());
}

void TestComposerMainWindow::initialStateFollowsRecentLists()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    // Only 03.mru gets an entry, one path ending in CRLF, before start; the other recent lists
    // stay empty.
    QVERIFY(writeAll(c.inst.path(QStringLiteral("Config/03.mru")), "/somewhere/a.png\r\n"));
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // With no picture loaded, every command the rules name is off and the editor is hidden.
    QCOMPARE(commandStates(w), QStringLiteral("N2=0 B4=0 B7=0 B11=0 B12=0 B20=0 VI=0 Editor=0 HideImg=0"));
    QVERIFY(w.command("B1")->isEnabled());
    QVERIFY(w.ImportVI->isEnabled());
    QVERIFY(!w.commandMenu("B2")->menuAction()->isEnabled()); // empty list
    QVERIFY(w.commandMenu("B5")->menuAction()->isEnabled());  // one entry
    QVERIFY(w.command("B6")->isEnabled());
    QVERIFY(!w.commandMenu("B8")->menuAction()->isEnabled());
    // The three space figures stay blank until there is something to measure.
    QVERIFY(w.m_occupiedValue->text().isEmpty());
    QVERIFY(w.m_freeValue->text().isEmpty());
    QVERIFY(w.m_availableValue->text().isEmpty());
    QCOMPARE(w.windowTitle(), QStringLiteral(" Kestrane Orvelle Free Edition 1.0"));
    // The minimum height of 600 lies below the 620 floor that firstOpeningSize applies.
    QCOMPARE(w.minimumSize(), QSize(900, 600));
    QCOMPARE(w.command("B20")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(w.command("D4")->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(w.command("B11")->text(), QStringLiteral("Clear the window Image to hide"));
}

void TestComposerMainWindow::enablingRules_data()
{
    // Events: V load a 200x200 visible image, H load a small image to hide, T type 11 characters,
    // X clear the image to hide, C clear the text, N new document, K switch key-sending mode on.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("expected");

    // Each row replays its events in order on a fresh window, then compares the whole
    // command-state string.
    QTest::newRow("visible image") << "V" << "N2=1 B4=1 B7=1 B11=0 B12=0 B20=0 VI=1 Editor=1 HideImg=1";
    QTest::newRow("visible + text") << "VT" << "N2=1 B4=1 B7=1 B11=0 B12=1 B20=1 VI=1 Editor=1 HideImg=1";
    QTest::newRow("visible + image to hide") << "VH" << "N2=1 B4=1 B7=1 B11=1 B12=0 B20=1 VI=1 Editor=1 HideImg=1";
    // Clearing the image to hide when no text is left turns off B11 and B20, since nothing remains
    // to save.
    QTest::newRow("image to hide cleared") << "VHX" << "N2=1 B4=1 B7=1 B11=0 B12=0 B20=0 VI=1 Editor=1 HideImg=1";
    QTest::newRow("cleared, text remains") << "VHTX" << "N2=1 B4=1 B7=1 B11=0 B12=1 B20=1 VI=1 Editor=1 HideImg=1";
    QTest::newRow("text cleared") << "VTC" << "N2=1 B4=1 B7=1 B11=0 B12=0 B20=0 VI=1 Editor=1 HideImg=1";
    QTest::newRow("new document") << "VHTN" << "N2=0 B4=0 B7=0 B11=0 B12=0 B20=0 VI=0 Editor=0 HideImg=0";
    // An image to hide without a visible picture enables B11 and shows the editor, but nothing
    // that needs the visible picture.
    QTest::newRow("image to hide alone") << "H" << "N2=0 B4=0 B7=0 B11=1 B12=0 B20=0 VI=0 Editor=1 HideImg=1";
    // In key-sending mode a loaded visible picture enables only N2 and the visible views; the
    // editor, the image to hide and the text commands stay off.
    QTest::newRow("key-sending, visible loaded") << "KV" << "N2=1 B4=0 B7=0 B11=0 B12=0 B20=0 VI=1 Editor=0 HideImg=0";
    // A new document leaves key-sending mode, so a picture loaded after it gives the ordinary
    // state.
    QTest::newRow("key-sending left by new document")
        << "KVNV" << "N2=1 B4=1 B7=1 B11=0 B12=0 B20=0 VI=1 Editor=1 HideImg=1";
}

void TestComposerMainWindow::enablingRules()
{
    QFETCH(QString, events);
    QFETCH(QString, expected);

    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // The visible picture is a 200 x 200 PNG and the image to hide a 16 x 16 JPEG, both written
    // into the fixture's scratch folder.
    const QString visible = writePng(c.file(QStringLiteral("v.png")), 200, 200);
    const QString hide = writeJpeg(c.file(QStringLiteral("h.jpg")), 16, 16);
    for (QChar e : events) {
        switch (e.toLatin1()) {
        case 'V':
            QVERIFY(w.importContainer(visible));
            break;
        case 'H':
            QVERIFY(w.importProcessedImageToHide(hide));
            break;
        case 'T':
            w.m_textEditor->setPlainText(QStringLiteral("eleven char"));
            break;
        case 'X':
            // Each clearing command asks first; the answer is armed before the trigger and the
            // question's text is checked after it.
            dialogs->answerQuestion(true);
            w.CloseHI->click();
            QCOMPARE(dialogs->lastText(), QStringLiteral("Clear the window Image to hide ?"));
            break;
        case 'C':
            dialogs->answerQuestion(true);
            w.command("B12")->trigger();
            QCOMPARE(dialogs->lastText(), QStringLiteral("Clear the window Text to hide ?"));
            // Clearing the text also sets the text pane's status back to zero characters.
            QCOMPARE(w.statusText(2, 0), QStringLiteral("Number of characters in the text : 0"));
            break;
        case 'N':
            dialogs->answerQuestion(true);
            w.command("N2")->trigger();
            QCOMPARE(dialogs->lastText(), QStringLiteral("Clear all windows ?"));
            break;
        case 'K':
            // setAccessMode switches the mode directly, with no dialog.
            w.setAccessMode(payload::AccessMode::KeySending);
            break;
        }
    }
    QCOMPARE(commandStates(w), expected);
}

void TestComposerMainWindow::report_data()
{
    QTest::addColumn<QSize>("visible");     // loaded as a container (no size rule); empty: none
    QTest::addColumn<int>("hideBytes");     // size of the image-to-hide file; 0: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("available");
    QTest::addColumn<QString>("occupied");
    QTest::addColumn<QString>("freeText");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QString>("visibleStatus");
    QTest::addColumn<QString>("hideStatus");

    // A 200 x 200 picture holds 14992 bytes, and the status gives it in thousands rounded: 15 KB.
    const QString size200 = QStringLiteral("Image size : 200x200  Space available : 15 KB");
    // Nothing to hide is not a fit even though all the room is free, so the free figure is red and
    // Save As is off.
    QTest::newRow("nothing to hide") << QSize(200, 200) << 0 << "" << "14992 Bytes" << "0 Bytes" << "14992 Bytes"
                                     << false << size200 << "Space occupied : 0 KB";
    // The text costs its length divided by 2.2, rounded: 11 characters give 5 bytes. One character
    // gives 0.45, which rounds to 0 and counts again as nothing to hide.
    QTest::newRow("11 characters") << QSize(200, 200) << 0 << "eleven char" << "14992 Bytes" << "5 Bytes"
                                   << "14987 Bytes" << true << size200 << "Space occupied : 0 KB";
    QTest::newRow("1 character rounds to 0") << QSize(200, 200) << 0 << "x" << "14992 Bytes" << "0 Bytes"
                                             << "14992 Bytes" << false << size200 << "Space occupied : 0 KB";
    // The line break counts as two characters, so 6 / 2.2 = 2.73 rounds to 3 bytes, while the
    // status line still reports 4 characters.
    QTest::newRow("line break counts 2") << QSize(200, 200) << 0 << "ab\ncd" << "14992 Bytes" << "3 Bytes"
                                         << "14989 Bytes" << true << size200 << "Space occupied : 0 KB";
    // An image to hide costs its file size: 20000 against 14992 leaves -5008, shown negative.
    QTest::newRow("image to hide too large") << QSize(200, 200) << 20000 << "" << "14992 Bytes" << "20000 Bytes"
                                             << "-5008 Bytes" << false << size200 << "Space occupied : 20 KB";
    // Filling the room exactly fits, and one byte more does not. The occupied status keeps whole
    // thousands, so 14992 and 14993 both show 14 KB, while the available figure rounds.
    QTest::newRow("exact fit") << QSize(200, 200) << 14992 << "" << "14992 Bytes" << "14992 Bytes" << "0 Bytes" << true
                               << size200 << "Space occupied : 14 KB";
    QTest::newRow("one byte over") << QSize(200, 200) << 14993 << "" << "14992 Bytes" << "14993 Bytes" << "-1 Bytes"
                                   << false << size200 << "Space occupied : 14 KB";
    // 88 x 76 carries 2500 bytes: the half rounds to the even 2.
    QTest::newRow("half rounds to even") << QSize(88, 76) << 0 << "eleven char" << "2500 Bytes" << "5 Bytes"
                                         << "2495 Bytes" << true << "Image size : 88x76  Space available : 2 KB"
                                         << "Space occupied : 0 KB";
    // With no visible picture the view holds a 1 x 1 picture whose room is -8 bytes, so anything
    // to hide is over.
    QTest::newRow("image to hide, no visible image") << QSize() << 1500 << "" << "-8 Bytes" << "1500 Bytes"
                                                     << "-1508 Bytes" << false
                                                     << "Image size : 1x1  Space available : 0 KB"
                                                     << "Space occupied : 1 KB";
}

void TestComposerMainWindow::report()
{
    QFETCH(QSize, visible);
    QFETCH(int, hideBytes);
    QFETCH(QString, text);
    QFETCH(QString, available);
    QFETCH(QString, occupied);
    QFETCH(QString, freeText);
    QFETCH(bool, fits);
    QFETCH(QString, visibleStatus);
    QFETCH(QString, hideStatus);

    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // An invalid QSize in the row means no visible picture is loaded.
    if (visible.isValid())
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), visible.width(), visible.height())));
    if (hideBytes > 0)
        QVERIFY(w.importProcessedImageToHide(writeJpegOfSize(c.file(QStringLiteral("h.jpg")), 16, 16, hideBytes)));
    w.m_textEditor->setPlainText(text);
    // The report is refreshed directly, so the figures reflect the picture, the image and the text
    // before they are read.
    w.updateSpaceReport();

    QCOMPARE(w.m_availableValue->text(), available);
    QCOMPARE(w.m_occupiedValue->text(), occupied);
    QCOMPARE(w.m_freeValue->text(), freeText);
    // The free figure is pure green when it fits and pure red otherwise.
    QCOMPARE(w.m_freeValue->palette().color(QPalette::WindowText), fits ? QColor(0, 255, 0) : QColor(255, 0, 0));
    // B20 and SaveAs follow the fit exactly, in both directions.
    QCOMPARE(w.command("B20")->isEnabled(), fits);
    QCOMPARE(w.SaveAs->isEnabled(), fits);
    QCOMPARE(w.statusText(0, 0), visibleStatus);
    QCOMPARE(w.statusText(1, 0), hideStatus);
    QVERIFY(!w.m_textEditor->isHidden());
    if (text == QLatin1String("ab\ncd"))
        QCOMPARE(w.statusText(2, 0), QStringLiteral("Number of characters in the text : 4"));
}

void TestComposerMainWindow::reportSaysWhetherItFits_data()
{
    QTest::addColumn<QSize>("visible");
    QTest::addColumn<int>("hideBytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("red");
    // Sentences are compared verbatim; amounts in KB have one decimal, with a decimal comma in
    // French.
    QTest::newRow("nothing hidden yet") << QSize(200, 200) << 0 << "" << 0
                                        << "Nothing to hide yet: import an image to hide or type a text." << false;
    QTest::newRow("fits") << QSize(88, 76) << 0 << "eleven char" << 0 << "The hidden data fit: 2.4 KB still free."
                          << false;
    // 20000 bytes against 14992 is 5008 over, shown as 5.0 KB, and the sentence points to the tool
    // that can shrink the image.
    QTest::newRow("image too large")
        << QSize(200, 200) << 20000 << "" << 0
        << QString::fromUtf8("The image to hide is 5.0 KB too large for this visible image. Tools \u2192 Image "
                             "processing \u2192 Fit to free space can make it fit.")
        << true;
    QTest::newRow("image too large, French")
        << QSize(200, 200) << 20000 << "" << 1
        << QString::fromUtf8("L'image \u00E0 cacher d\u00E9passe de 5,0 Ko la place qu'offre cette image visible. "
                             "Outils \u2192 Traitement d'image \u2192 Ajuster \u00E0 l'espace libre peut la faire "
                             "tenir.")
        << true;
    // 2000 characters cost 2000 / 2.2, about 909 bytes, and this sentence gives the excess in
    // bytes rather than KB.
    QTest::newRow("text too large") << QSize(30, 30) << 0 << QString(2000, QLatin1Char('x')) << 0
                                    << "The text to hide is 580 bytes too large for this visible image." << true;
    // With no visible picture the sentence is empty and not red.
    QTest::newRow("no visible image") << QSize() << 1500 << "" << 0 << "" << false;
}

// Under the figures, the report says in words whether what is to be hidden fits, and red only when
// it does not.
void TestComposerMainWindow::reportSaysWhetherItFits()
{
    QFETCH(QSize, visible);
    QFETCH(int, hideBytes);
    QFETCH(QString, text);
    QFETCH(int, language);
    QFETCH(QString, sentence);
    QFETCH(bool, red);
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // The language is switched after start and set back to English at the end, so later slots see
    // English texts.
    LanguageSwitch::instance().apply(language);
    if (visible.isValid())
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), visible.width(), visible.height())));
    if (hideBytes > 0)
        QVERIFY(w.importProcessedImageToHide(writeJpegOfSize(c.file(QStringLiteral("h.jpg")), 16, 16, hideBytes)));
    w.m_textEditor->setPlainText(text);
    w.updateSpaceReport();
    auto* label = w.findChild<QLabel*>(QStringLiteral("FitSentence"));
    QVERIFY(label);
    QCOMPARE(label->text(), sentence);
    // This sentence's red is 220, 0, 0, not the pure red of the free figure.
    QCOMPARE(label->palette().color(QPalette::WindowText) == QColor(220, 0, 0), red);
    LanguageSwitch::instance().apply(0);
}

void TestComposerMainWindow::stealthReport_data()
{
    QTest::addColumn<QString>("storedSeal"); // Save As's remembered choices, read at start
    QTest::addColumn<QString>("storedStealth");
    QTest::addColumn<int>("hideBytes");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("stealth");  // the report measures against the stealth budget
    QTest::addColumn<QString>("sentence"); // %1: the size over or still free
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("saveAs");
    const QString fitEn = QStringLiteral("The hidden data fit the stealth budget: %1 still free.");
    const QString imageEn = QString::fromUtf8(
        "The image to hide is %1 too large for the stealth budget of this visible image. Tools \u2192 Image "
        "processing \u2192 Fit to free space can make it fit; without Stealth, Save As has more room.");
    // An empty storedSeal leaves the seal setting unwritten, and these rows still expect the
    // stealth budget.
    QTest::newRow("text within the budget") << "" << "TRUE" << 0 << 11 << 0 << true << fitEn << true << true;
    // Over the stealth budget but within the ordinary room, the data does not fit, yet Save As
    // stays on.
    QTest::newRow("image over the budget, within the room")
        << "" << "TRUE" << 5000 << 0 << 0 << true << imageEn << false << true;
    QTest::newRow("image over the budget, French")
        << "" << "TRUE" << 5000 << 0 << 1 << true
        << QString::fromUtf8("L'image \u00E0 cacher d\u00E9passe de %1 le budget furtif de cette image visible. Outils "
                             "\u2192 Traitement d'image \u2192 Ajuster \u00E0 l'espace libre peut la faire tenir ; sans "
                             "Furtif, Enregistrer sous offre plus de place.")
        << false << true;
    QTest::newRow("text over the budget")
        << "" << "TRUE" << 0 << 4000 << 0 << true
        << "The text to hide is %1 too large for the stealth budget of this visible image; without Stealth, Save As "
           "has more room."
        << false << true;
    // Over even the ordinary room, Save As turns off as well.
    QTest::newRow("over the whole room") << "" << "TRUE" << 20000 << 0 << 0 << true << imageEn << false << false;
    // With the seal stored unchecked, the stored stealth choice is not applied and the report
    // measures the whole room.
    QTest::newRow("stealth without the seal")
        << "FALSE" << "TRUE" << 5000 << 0 << 0 << false << "The hidden data fit: %1 still free." << true << true;
}

// Stealth chosen in Save As (remembered from an earlier run): the report's capacity is the stealth
// budget, and its sentence speaks of it; Save As stays open while the ordinary room holds the data,
// since that is where stealth is undone.
void TestComposerMainWindow::stealthReport()
{
    QFETCH(QString, storedSeal);
    QFETCH(QString, storedStealth);
    QFETCH(int, hideBytes);
    QFETCH(int, textLength);
    QFETCH(int, language);
    QFETCH(bool, stealth);
    QFETCH(QString, sentence);
    QFETCH(bool, fits);
    QFETCH(bool, saveAs);
    ScopedTestDialogs dialogs;
    StartedComposer c;
    // The window is built by hand and the settings are written before startUp, because the stored
    // Save As choices are read at start; calling start first would read them too early.
    c.window = std::make_unique<ComposerMainWindow>(c.inst.root);
    if (!storedSeal.isEmpty())
        programSettings().setValue(QStringLiteral("Save As"), QStringLiteral("SealBox.Checked"), storedSeal);
    programSettings().setValue(QStringLiteral("Save As"), QStringLiteral("StealthBox.Checked"), storedStealth);
    QVERIFY(c.window->startUp());
    ComposerMainWindow& w = *c.window;
    LanguageSwitch::instance().apply(language);
    const QString visible = writePng(c.file(QStringLiteral("v.png")), 200, 200);
    QVERIFY(w.importContainer(visible));
    if (hideBytes > 0)
        QVERIFY(w.importProcessedImageToHide(writeJpegOfSize(c.file(QStringLiteral("h.jpg")), 16, 16, hideBytes)));
    w.m_textEditor->setPlainText(QString(textLength, QLatin1Char('x')));
    w.updateSpaceReport();

    Result<Picture> picture = imaging::decodeFile(visible);
    QVERIFY(picture.ok());
    // The expected figures come from the same picture: the room from GetHiddenDataSpace and the
    // budget from stealth::capacity with the alpha channel. The budget must be below the room, or
    // the rows could not tell the two apart.
    const qint64 room = GetHiddenDataSpace(picture->rasterView());
    const qint64 budget = stealth::capacity(picture->rasterView(), picture->alpha());
    QVERIFY(budget > 0 && budget < room);
    const qint64 capacity = stealth ? budget : room;
    // The occupied figure is the image file's size plus the text length over 2.2, rounded; 11
    // characters give 5 and 4000 give 1818.
    const qint64 occupied = hideBytes + qRound64(textLength / 2.2);
    QCOMPARE(w.m_availableValue->text(), QString::number(capacity) + QStringLiteral(" Bytes"));
    QCOMPARE(w.m_occupiedValue->text(), QString::number(occupied) + QStringLiteral(" Bytes"));
    QCOMPARE(w.m_freeValue->text(), QString::number(capacity - occupied) + QStringLiteral(" Bytes"));
    // The caption over the available figure names the stealth budget, in the current language,
    // only when stealth applies, and only then does the figure carry a tool tip.
    const QString caption = w.findChild<QLabel*>(QStringLiteral("LabelAvailable"))->text();
    QCOMPARE(caption, stealth ? (language == 1 ? QStringLiteral("Budget furtif") : QStringLiteral("Stealth budget"))
                              : QStringLiteral("Available"));
    QCOMPARE(w.m_availableValue->toolTip().isEmpty(), !stealth);
    auto* label = w.findChild<QLabel*>(QStringLiteral("FitSentence"));
    QVERIFY(label);
    // The sentence's %1 is the absolute difference, written by sizeText in the window's language.
    QCOMPARE(label->text(), sentence.arg(sizeText(std::abs(capacity - occupied), language)));
    QCOMPARE(w.m_freeValue->palette().color(QPalette::WindowText), fits ? QColor(0, 255, 0) : QColor(255, 0, 0));
    QCOMPARE(w.SaveAs->isEnabled(), saveAs);
    QCOMPARE(w.command("B20")->isEnabled(), saveAs);

    // A key-sending picture is never a stealth carrier: its report keeps the whole room.
    w.setAccessMode(payload::AccessMode::KeySending);
    w.updateSpaceReport();
    // After switching to key-sending, the available figure is the room computed above.
    QCOMPARE(w.m_availableValue->text(), QString::number(room) + QStringLiteral(" Bytes"));
    LanguageSwitch::instance().apply(0);
}

void TestComposerMainWindow::clearingImageToHideFollowsTextAlone()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
    // A 20000-byte image to hide is over the 14992-byte room, so B20 starts off even with the text
    // present.
    QVERIFY(w.importProcessedImageToHide(writeJpegOfSize(c.file(QStringLiteral("h.jpg")), 200, 200, 20000)));
    w.m_textEditor->setPlainText(QStringLiteral("eleven char"));
    QVERIFY(!w.command("B20")->isEnabled());
    // The format code follows the JPEG file that was loaded.
    QCOMPARE(w.imageFormatCode(), payload::FormatJpeg);

    dialogs->answerQuestion(false); // Cancel changes nothing
    w.command("B11")->trigger();
    // After Cancel the image path is unchanged and B11 is still on.
    QCOMPARE(w.hidePath(), c.file(QStringLiteral("h.jpg")));
    QVERIFY(w.command("B11")->isEnabled());

    dialogs->answerQuestion(true);
    w.command("B11")->trigger();
    // Confirming empties the path, and the view falls back to a picture one pixel wide.
    QVERIFY(w.hidePath().isEmpty());
    QCOMPARE(w.HideImg->imageWidth(), 1);
    // Only the text is left, 11 characters costing 5 bytes, which fits, so B20 comes back and the
    // free figure turns green.
    QCOMPARE(w.m_occupiedValue->text(), QStringLiteral("5 Bytes"));
    QVERIFY(w.command("B20")->isEnabled());
    QCOMPARE(w.m_freeValue->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QVERIFY(w.statusText(1, 1).isEmpty());
}

void TestComposerMainWindow::adjustToWorkspaceHeightToggles()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // At 1000 x 760 the text pane is 194 pixels high once laid out; AdjText enlarges it, and a
    // second click restores exactly 194.
    w.resize(1000, 760);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50);
    QCOMPARE(w.textPaneHeight(), 194);
    w.AdjText->click();
    QVERIFY(w.textPaneHeight() > 194);
    w.AdjText->click();
    QCOMPARE(w.textPaneHeight(), 194);
}

void TestComposerMainWindow::closing()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    w.show();
    const QString visible = writePng(c.file(QStringLiteral("v.png")), 200, 200);
    // B1 opens the visible picture through the scripted file dialog, and its path reaches 01.mru
    // only when the window closes.
    dialogs->answerOpenFile(visible);
    w.command("B1")->trigger();
    const QString temp = c.inst.path(QStringLiteral("Temp"));
    // Temp gets a plain file, a dot file and a subfolder holding a file, to show what closing
    // removes.
    QVERIFY(writeAll(temp + QStringLiteral("/scratch.png"), "x"));
    QVERIFY(writeAll(temp + QStringLiteral("/.hidden"), "x"));
    QVERIFY(QDir(temp).mkdir(QStringLiteral("keep")));
    QVERIFY(writeAll(temp + QStringLiteral("/keep/inner.txt"), "x"));

    dialogs->answerQuestion(false);
    // Answering No keeps the window open with its picture, leaves the temporary files in place and
    // writes nothing to 01.mru.
    QVERIFY(!w.close());
    QCOMPARE(dialogs->lastText(), QStringLiteral("Close Orvelle ?"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.VisibleImg->imageWidth(), 200);
    QVERIFY(QFile::exists(temp + QStringLiteral("/scratch.png")));
    QCOMPARE(readAll(c.inst.path(QStringLiteral("Config/01.mru"))), QByteArray());

    dialogs->answerQuestion(true);
    QVERIFY(w.close());
    // A confirmed close writes the opened path with a CRLF ending to 01.mru, and all four lists
    // exist afterwards.
    QCOMPARE(readAll(c.inst.path(QStringLiteral("Config/01.mru"))), visible.toUtf8() + "\r\n");
    for (const char* mru : {"Config/02.mru", "Config/03.mru", "Config/04.mru"})
        QVERIFY(QFile::exists(c.inst.path(QLatin1String(mru))));
    // Files directly in Temp are deleted, hidden ones included, but subfolders and their content
    // stay.
    QCOMPARE(QDir(temp).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(QFile::exists(temp + QStringLiteral("/keep/inner.txt")));
    // The settings were written with the window's items.
    const QByteArray ini = readAll(c.inst.path(QStringLiteral("Config/Orvelle Free.ini")));
    // The settings file has a [01] section that records D1 as checked.
    QVERIFY(ini.contains("[01]"));
    QVERIFY(ini.contains("D1.Checked=TRUE"));
}

void TestComposerMainWindow::workspaceLayouts()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    const QString two = c.inst.path(QStringLiteral("Config/Workspace2.xml"));

    dialogs->answerQuestion(false);
    // D3 saves the layout as Workspace 2 only after its overwrite question; No leaves no file.
    w.command("D3")->trigger();
    QCOMPARE(dialogs->lastText(), QStringLiteral("Overwrite Workspace 2 ?"));
    QVERIFY(!QFile::exists(two));
    dialogs->answerQuestion(true);
    w.command("D3")->trigger();
    QVERIFY(QFile::exists(two));

    // Choosing D2 checks it and unchecks D1.
    w.command("D2")->trigger();
    QVERIFY(w.command("D2")->isChecked());
    QVERIFY(!w.command("D1")->isChecked());
    // A layout never saved is reported, naming its file.
    dialogs->expectError();
    // D4 loads Workspace 3, which has no file yet, so the error names Workspace3.xml.
    w.command("D4")->trigger();
    QVERIFY(dialogs->lastText().contains(QStringLiteral("Workspace3.xml")));
    dialogs->answerQuestion(true);
    // D5 saves Workspace 3 after its own overwrite question, creating the file.
    w.command("D5")->trigger();
    QCOMPARE(dialogs->lastText(), QStringLiteral("Overwrite Workspace 3 ?"));
    QVERIFY(QFile::exists(c.inst.path(QStringLiteral("Config/Workspace3.xml"))));
    w.command("D1")->trigger(); // the built-in arrangement, no file needed
    QVERIFY(w.command("D1")->isChecked());
}

void TestComposerMainWindow::readerTest()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // No reader installed: the user is told where it was looked for, and why it did not start.
    const QString missing = QDir::toNativeSeparators(
        QDir::cleanPath(c.inst.dist.path() + QStringLiteral("/Orvelle Reader/OrvelleR")));
    // The reader is removed if present, so that starting it fails with the system's ENOENT text
    // next to its cleaned native path.
    if (QFile::exists(missing))
        QVERIFY(QFile::remove(missing));
    dialogs->expectError();
    w.OrvelleR->click();
    QCOMPARE(dialogs->lastText(), QStringLiteral("Orvelle Reader could not be started: %1\n%2")
                                      .arg(missing, qt_error_string(ENOENT)));

    const QString readerDir = c.inst.dist.path() + QStringLiteral("/Orvelle Reader");
    QVERIFY(QDir().mkpath(readerDir));
    const QString marker = c.file(QStringLiteral("started"));
    const QString script = readerDir + QStringLiteral("/OrvelleR");
    // A shell script takes the reader's place and writes its argument count to a marker file, so
    // the test sees both that it ran and that it got no arguments.
    QVERIFY(writeAll(script, "#!/bin/sh\necho \"$#\" > '" + marker.toUtf8() + "'\n"));
    // Owner read, write and execute permissions are enough for the script to run.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Started from the program's folder, whatever the current directory is.
    const QString before = QDir::currentPath();
    // The current directory is moved to the scratch folder for the click and restored at once, so
    // a reader path taken from the current directory would fail.
    QDir::setCurrent(c.files.path());
    w.OrvelleR->click();
    QDir::setCurrent(before);
    // The process runs on its own, so the marker is polled for up to 10 seconds until it holds 0
    // and a newline.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && readAll(marker) == "0\n", 10000);
}

void TestComposerMainWindow::documentIsWhatTheViewsShow_data()
{
    // Events: V load a 200 x 200 visible image, S a 150 x 150 visible image the size rule refuses,
    // H load an image to hide, W write another picture over the image to hide's file, T type a text,
    // X clear the image to hide, N new document.
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("visibleWidth");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("text");

    // A visibleWidth of 1 in the last row is the blank picture that a new document leaves.
    QTest::newRow("visible image") << "V" << 200 << false << "";
    QTest::newRow("refused replace keeps the visible picture") << "VS" << 200 << false << "";
    QTest::newRow("image to hide") << "VH" << 200 << true << "";
    QTest::newRow("file changed after loading") << "VHW" << 200 << true << "";
    // The typed text is one\ntwo, and the window returns it with a trailing newline.
    QTest::newRow("text") << "VHT" << 200 << true << "one\ntwo\n";
    QTest::newRow("image to hide cleared") << "VHTX" << 200 << false << "one\ntwo\n";
    QTest::newRow("new document") << "VHTN" << 1 << false << "";
}

// The document the window owns is what its views show, after every road that changes it; a save
// archives the image to hide as it was loaded and shown, whatever happens to its file afterwards.
void TestComposerMainWindow::documentIsWhatTheViewsShow()
{
    QFETCH(QString, events);
    QFETCH(int, visibleWidth);
    QFETCH(bool, hidden);
    QFETCH(QString, text);

    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    const QString visible = writePng(c.file(QStringLiteral("v.png")), 200, 200);
    const QString hide = writeJpeg(c.file(QStringLiteral("h.jpg")), 16, 16);
    // These are the image to hide's bytes as loaded, captured before W can overwrite the file.
    const QByteArray loaded = readAll(hide);
    Picture beforeRefusal;
    for (QChar e : events) {
        switch (e.toLatin1()) {
        case 'V':
            QVERIFY(w.importContainer(visible));
            break;
        case 'S':
            // A refused replacement must leave the visible picture equal to the one held before
            // the attempt.
            beforeRefusal = w.visiblePicture();
            dialogs->expectError();
            // 150 x 150 is refused by the size rule, with an error.
            QVERIFY(!w.importProcessedVisible(writePng(c.file(QStringLiteral("small.png")), 150, 150)));
            QVERIFY(w.visiblePicture() == beforeRefusal);
            break;
        case 'H':
            QVERIFY(w.importProcessedImageToHide(hide));
            break;
        case 'W':
            // A 24 x 24 JPEG written over the same path changes the file, yet the document must
            // keep the bytes it loaded.
            writeJpeg(hide, 24, 24);
            QVERIFY(readAll(hide) != loaded);
            break;
        case 'T':
            w.m_textEditor->setPlainText(QStringLiteral("one\ntwo"));
            break;
        case 'X':
            dialogs->answerQuestion(true);
            w.command("B11")->trigger();
            break;
        case 'N':
            dialogs->answerQuestion(true);
            w.command("N2")->trigger();
            break;
        }
    }

    QCOMPARE(w.visiblePicture().width(), visibleWidth);
    QVERIFY(w.visiblePicture() == w.VisibleImg->picture());
    QCOMPARE(w.hasImageToHide(), hidden);
    QCOMPARE(w.HideImg->imageWidth() > 1, hidden);
    QCOMPARE(w.textToHide(), text);
    // document() builds what a save receives, and it must succeed in every row, even one with
    // nothing to hide.
    const Result<Document> document = w.document();
    QVERIFY2(document.ok(), qPrintable(document.error()));
    QVERIFY(document->visible == w.VisibleImg->picture());
    // The hidden part holds the bytes as loaded and the bare file name, or nothing when no image
    // is held.
    QCOMPARE(document->hidden.bytes, hidden ? loaded : QByteArray());
    QCOMPARE(document->hidden.name, hidden ? QStringLiteral("h.jpg") : QString());
    QCOMPARE(document->text, text);
    // No row changes the access mode, so it stays Ordinary.
    QCOMPARE(document->access, payload::AccessMode::Ordinary);
}

// The visible picture is held once: the view draws the document's raster. Whatever shows it too
// (the full-screen preview) takes a copy, and every replacement and clearing moves the view along.
void TestComposerMainWindow::visibleViewDrawsTheDocumentsPicture()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // Over a million pixels: the view draws from the raster itself until its display copy is made.
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("large.png")), 1200, 1000)));
    // The view and the document give the same bgr() while they share one raster. The copy below
    // shows an equal picture with a different bgr(), so bgr() equality is what tells sharing from
    // copying.
    QCOMPARE(w.VisibleImg->picture().bgr(), w.visiblePicture().bgr());
    w.VisibleImg->setZoom(100.0);
    w.VisibleImg->grab(); // a paint at full size starts the display copy from the document's raster
    const Picture large = w.visiblePicture();

    imaging::ImageView copy;
    // setPictureFrom gives the second view its own copy, which later replacements do not reach.
    copy.setPictureFrom(*w.VisibleImg);
    QVERIFY(copy.picture().bgr() != w.visiblePicture().bgr());
    QVERIFY(copy.picture() == large);

    // Replacing the visible picture moves the view to the new raster, while the earlier copy still
    // equals the large picture.
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("small.png")), 240, 200)));
    QCOMPARE(w.VisibleImg->picture().bgr(), w.visiblePicture().bgr());
    QCOMPARE(w.VisibleImg->imageWidth(), 240);
    QVERIFY(copy.picture() == large);

    dialogs->answerQuestion(true);
    w.command("N2")->trigger();
    // A new document leaves a picture one pixel wide and a blank view.
    QCOMPARE(w.visiblePicture().width(), 1);
    QVERIFY(w.VisibleImg->isBlank());
}

void TestComposerMainWindow::encodePacksTheDocument()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
    // The image to hide is a 20 x 20 JPEG.
    const QString hide = writeJpeg(c.file(QStringLiteral("h.jpg")), 20, 20);
    QVERIFY(w.importProcessedImageToHide(hide));
    w.m_textEditor->setPlainText(QStringLiteral("Hello\nworld"));

    // The document the window hands to a save: the visible picture, the file to hide, the text.
    Result<Document> document = w.document();
    QVERIFY2(document.ok(), qPrintable(document.error()));
    QVERIFY(document->visible == w.VisibleImg->picture());
    QCOMPARE(document->hidden.name, QStringLiteral("h.jpg"));
    QCOMPARE(document->hidden.bytes, readAll(hide));
    QCOMPARE(document->hidden.formatCode, int(payload::FormatJpeg));
    QCOMPARE(document->access, payload::AccessMode::Ordinary);

    GroupData group;
    // The group's name and its two keys are packed into the carrier along with the document.
    group.name = QStringLiteral("VISIBLE BY ALL READER");
    group.keys = {QStringLiteral("first"), QStringLiteral("newest")};
    const QString out = c.file(QStringLiteral("out.png"));
    // hide writes the carrier to out, with an empty braced third argument.
    Result<imaging::SaveReport> saved = imaging::hide(*document, group, {}, out);
    QVERIFY2(saved.ok(), qPrintable(saved.error()));
    Result<Picture> carrier = imaging::decodeFile(out);
    QVERIFY(carrier.ok());
    // Decoding the saved file and unpacking its raster must give back the file name, the exact
    // bytes, the keys and the text.
    const payload::Unpacked unpacked = payload::unpack(carrier->rasterView());
    QVERIFY(unpacked.ok());
    QCOMPARE(unpacked.imageName, QStringLiteral("h.jpg"));
    QCOMPARE(unpacked.imageBytes, readAll(hide));
    // unpack gives the format code as text.
    QCOMPARE(unpacked.formatCode(), QStringLiteral("3"));
    // The keys are the third and fourth unpacked lines, in the order given.
    QCOMPARE(unpacked.lines().mid(2, 2), (QStringList{QStringLiteral("first"), QStringLiteral("newest")}));
    // The text comes back split at its line break.
    QCOMPARE(unpacked.textLines(), (QStringList{QStringLiteral("Hello"), QStringLiteral("world")}));
    // The window's own picture is never written into.
    QVERIFY(w.VisibleImg->picture() == document->visible);
}

void TestComposerMainWindow::encodeRefusesWhatDoesNotFit()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
    // A 30000-byte image to hide is beyond the 14992 bytes a 200 x 200 picture holds.
    QVERIFY(w.importProcessedImageToHide(writeJpegOfSize(c.file(QStringLiteral("h.jpg")), 200, 200, 30000)));
    const Picture before = w.VisibleImg->picture();
    GroupData group;
    group.name = QStringLiteral("Team");
    group.keys = {QStringLiteral("only")};
    const QString out = c.file(QStringLiteral("out.png"));
    // hide fails, writes no output and leaves the window's picture as it was.
    QVERIFY(!imaging::hide(w.document().value(), group, {}, out).ok());
    QVERIFY(!QFile::exists(out));
    QVERIFY(w.VisibleImg->picture() == before);

    dialogs->answerQuestion(true);
    w.command("B11")->trigger();
    // Once the image is cleared there is no text either, so hide fails again, this time for having
    // nothing to hide.
    QVERIFY(!imaging::hide(w.document().value(), group, {}, out).ok()); // nothing to hide
}

void TestComposerMainWindow::frenchTexts()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // apply(1) switches to French at once; command texts, status lines, errors and questions
    // follow without a restart.
    QVERIFY(LanguageSwitch::instance().apply(1));
    QCOMPARE(w.command("N2")->text(), QStringLiteral("Nouveau document"));
    QCOMPARE(w.command("A6")->text(), QStringLiteral("Fermer Orvelle"));
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
    QCOMPARE(w.statusText(0, 0), QStringLiteral("Taille de l'image : 200x200  Espace disponible : 15 KB"));
    dialogs->expectError();
    // 199 x 300 is refused because its width is below 200, even though its height is above.
    QVERIFY(!w.importProcessedVisible(writePng(c.file(QStringLiteral("small.png")), 199, 300)));
    QVERIFY(dialogs->lastText().startsWith(QStringLiteral("L'image visible doit mesurer au moins 200 x 200 pixels.")));
    dialogs->answerQuestion(false);
    // Answering No keeps the window open; only the question's French text is checked.
    w.close();
    QCOMPARE(dialogs->lastText(), QStringLiteral("Fermer Orvelle ?"));
    // Switching back to English relabels the commands.
    QVERIFY(LanguageSwitch::instance().apply(0));
    QCOMPARE(w.command("N2")->text(), QStringLiteral("New document"));
}

void TestComposerMainWindow::readerThatCannotStartInFrench()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    // French is chosen before start through the settings file, with Translation.ItemIndex=1 in the
    // [Gen2] section.
    QVERIFY(writeAll(c.inst.path(QStringLiteral("Config/Orvelle Free.ini")), "[Gen2]\r\nTranslation.ItemIndex=1\r\n"));
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    const QString reader = c.inst.dist.path() + QStringLiteral("/Orvelle Reader/OrvelleR");
    QVERIFY(QDir().mkpath(QFileInfo(reader).path()));
    QVERIFY(writeAll(reader, "not a program"));
    // Without the execute permission, starting the reader fails with the system's EACCES text.
    QVERIFY(QFile::setPermissions(reader, QFile::ReadOwner | QFile::WriteOwner));
    dialogs->expectError();
    w.OrvelleR->click();
    // The French message names the cleaned native path and the system error, in the same layout as
    // the English one.
    QCOMPARE(dialogs->lastText(), QStringLiteral("Orvelle Reader n'a pas pu \u00EAtre d\u00E9marr\u00E9 : %1\n%2")
                                      .arg(QDir::toNativeSeparators(QDir::cleanPath(reader)), qt_error_string(EACCES)));
    LanguageSwitch::instance().apply(0);
}

void TestComposerMainWindow::textStatusCountsWhatCannotBeStored_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marked"); // what the editor underlines, in order
    // Both é and € exist in Windows-1252, so nothing is flagged.
    QTest::newRow("Windows-1252") << QStringLiteral("caf\u00E9 \u20AC") << "Number of characters in the text : 6" << "";
    // Six Cyrillic letters cannot be stored; the status names the first five, then an ellipsis.
    QTest::newRow("Cyrillic") << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442!")
                              << QStringLiteral("Number of characters in the text : 7 \u2013 6 of them cannot be stored: "
                                                "\u041F \u0440 \u0438 \u0432 \u0435 \u2026")
                              << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442");
    // α appears twice: the list names each character once, giving the first five distinct ones,
    // while the count and the underlines include both.
    QTest::newRow("more than five named, each once")
        << QStringLiteral("\u03B1\u03B2\u03B3\u03B4 \u03B5\u03B6\u03B1")
        << QStringLiteral("Number of characters in the text : 8 \u2013 7 of them cannot be stored: \u03B1 \u03B2 "
                          "\u03B3 \u03B4 \u03B5 \u2026")
        << QStringLiteral("\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B1");
    // The total of 6 is the string's UTF-16 length, with the emoji as two units, while the
    // unstorable count takes it as one character.
    QTest::newRow("emoji, one character") << QStringLiteral("key \U0001F511")
                                          << QStringLiteral("Number of characters in the text : 6 \u2013 1 of them "
                                                            "cannot be stored: \U0001F511")
                                          << QStringLiteral("\U0001F511");
}

// The text goes into the picture in Windows-1252: the pane's status says how much of it cannot and
// which characters, and the editor underlines each where it stands, as it is typed.
void TestComposerMainWindow::textStatusCountsWhatCannotBeStored()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QString, marked);
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
    w.m_textEditor->setPlainText(text);
    QCOMPARE(w.statusText(2, 0), status);
    QString underlined;
    // Each extra selection is one underline; joining their selected texts in order gives the
    // unstorable characters where they stand.
    for (const QTextEdit::ExtraSelection& mark : w.m_textEditor->extraSelections())
        underlined += mark.cursor.selectedText();
    QCOMPARE(underlined, marked);
}

// Ctrl+P is "PNG Container..."; the editor's own Ctrl+V is what its pop-up shows for Paste.
void TestComposerMainWindow::pasteShowsCtrlV()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QAction* paste = w.command(QStringLiteral("P1"));
    QVERIFY(paste);
    // P1 carries Ctrl+V, and A50's shortcut must differ from it.
    QCOMPARE(paste->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    QVERIFY(paste->shortcut() != w.command(QStringLiteral("A50"))->shortcut());
}

// A recent list that cannot be read is reported at start and left as it is at close.
void TestComposerMainWindow::unreadableRecentListIsKept()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    const QString list = c.inst.path(QStringLiteral("Config/03.mru"));
    {
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("/pictures/kept.png\r\n") > 0);
        // Growing the file one byte past MaxListFileSize keeps its first line but makes it too
        // large to read.
        QVERIFY(f.resize(listfile::MaxListFileSize + 1));
    }
    // Start raises an error naming the list and saying it is kept, yet start still succeeds.
    dialogs->expectError();
    QVERIFY(c.start());
    QVERIFY2(dialogs->lastText().contains(QStringLiteral("03.mru")), qPrintable(dialogs->lastText()));
    QVERIFY(dialogs->lastText().contains(QStringLiteral("kept as it is")));
    ComposerMainWindow& w = *c.window;
    dialogs->answerQuestion(true);
    // Closing reports the list again; afterwards the file keeps its oversized length and its first
    // line, so it was not rewritten.
    dialogs->expectError();
    QVERIFY(w.close());
    QCOMPARE(QFileInfo(list).size(), listfile::MaxListFileSize + 1);
    QVERIFY(readAll(list).startsWith("/pictures/kept.png\r\n"));
}

QTEST_MAIN(TestComposerMainWindow)
#include "test_mainwindow.moc"
