/*
 * Tests of the composer window's import paths: the open dialogs for the visible image, the image
 * to hide and the text, the recent-file lists, shell drops onto the views and the editor, and the
 * loading progress. Each test builds a ScopedTestDialogs before starting a StartedComposer, so
 * every dialog the window opens is scripted: answers and expected error or information dialogs are
 * queued before the click or command that opens them, and afterwards the shown dialogs and their
 * text can be inspected. The helpers below send drops, click recent-list entries and check that an
 * import left no busy state behind.
 */
#include "composerfixture.h"

#include "common/mrumenu.h"
#include "common/progress.h"
#include "core/payload.h"
#include "imaging/formats/formats.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Sends a drag-enter and then a drop at the same point, both carrying local-file URLs for every
// path in `files`. sendEvent delivers them synchronously, so the target has handled the drop when
// this returns. If the drag-enter is refused, the running test fails and the drop is never sent.
void dropFiles(QWidget* target, const QStringList& files)
{
    QList<QUrl> urls;
    for (const QString& f : files)
        urls.append(QUrl::fromLocalFile(f));
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The MIME data is deleted only after both sends return, because both events point at it.
    delete mime;
}

// Clicks entry `index` of a recent list's menu items (the first inserted item is the separator).
void clickRecent(MRUMenu* list, int index)
{
    // The +1 skips the separator: index 0 triggers item 1, the first file. Triggering the action
    // runs the same handler as choosing it from the menu.
    list->insertedItems().at(size_t(index) + 1)->trigger();
}

// True once no override cursor is set and the strip is not running, so a finished or refused
// import left no busy cursor or progress behind. It assumes the window owns a ProgressStrip with
// that object name.
bool idle(ComposerMainWindow& w)
{
    return QApplication::overrideCursor() == nullptr &&
           !w.findChild<ProgressStrip*>(QStringLiteral("ProgressStrip"))->isRunning();
}

} // namespace

// Each private slot is one QtTest test; a slot ending in _data supplies the rows that its
// same-named test fetches with QFETCH.
class TestComposerImports : public QObject
{
    Q_OBJECT

private slots:
    void visibleImageDialog_data();
    void visibleImageDialog();
    void imageToHideDialog();
    void textDialog_data();
    void textDialog();
    void recentEntryGone();
    void recentImageToHideWithoutVisibleImage();
    void sameFileTwiceKeepsOneEntry();
    void clearingAList();
    void shellDrops();
    void droppedBitmapBecomesPngCopy();
    void keySendingKeepsImportsDisabled();
    void textThatIsNoTextIsRefused_data();
    void textThatIsNoTextIsRefused();
    void importShowsTheShareDecoded();
    void pictureDialogsStartWhereThePicturesAre_data();
    void pictureDialogsStartWhereThePicturesAre();
};

void TestComposerImports::pictureDialogsStartWhereThePicturesAre_data()
{
    QTest::addColumn<bool>("hide"); // the image to hide's dialog, else the visible image's
    QTest::addColumn<bool>("picturesFolder");
    // The two values checked are the dialog and whether the temporary home gets a Pictures folder;
    // the image to hide is checked only with one.
    QTest::newRow("visible image") << false << true;
    QTest::newRow("visible image, no Pictures folder") << false << false;
    QTest::newRow("image to hide") << true << true;
}

// Each picture import's dialog starts in the folder its last picture came from, else the user's
// Pictures folder (the home folder without one): never where the program was started.
void TestComposerImports::pictureDialogsStartWhereThePicturesAre()
{
    QFETCH(bool, hide);
    QFETCH(bool, picturesFolder);
    // A fresh temporary home, together with a config folder inside it, means no earlier settings
    // or folders affect where the dialogs start.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    // The guard restores the environment on every exit, including a failed QVERIFY. isNull tells
    // an unset XDG_CONFIG_HOME apart from an empty one, so an unset variable is unset again.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    // Both variables are set before the composer is created below.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    if (picturesFolder)
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Pictures")));
    // The expected first folder: home/Pictures when it was created, otherwise home itself.
    const QString start = picturesFolder ? home.filePath(QStringLiteral("Pictures")) : home.path();

    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 400, 400)));
    QToolButton* button = hide ? w.ImportHI : w.ImportVI;
    // Queues `answer`, opens the dialog through the button and returns the directory that dialog
    // was given. An empty answer picks no file, so the remembered folder does not change.
    const auto startsIn = [&](const QString& answer) {
        dialogs->answerOpenFile(answer);
        button->click();
        return dialogs->shown().back().options.directory;
    };
    QCOMPARE(startsIn(QString()), start);
    const QString holiday = c.file(QStringLiteral("holiday"));
    QVERIFY(QDir().mkpath(holiday));
    // The directory returned is where this dialog opened, before sea.png was chosen, so it is
    // still `start`.
    QCOMPARE(startsIn(writePng(holiday + QStringLiteral("/sea.png"), 300, 300)), start);
    QVERIFY(idle(w));
    // The chosen file is recorded as the hide path, or as the first entry of the first list in
    // recent pair 1.
    QCOMPARE(hide ? w.hidePath() : w.recentPair(1)->first()->files().first(), holiday + QStringLiteral("/sea.png"));
    QCOMPARE(startsIn(QString()), holiday);
    // Once the remembered folder is deleted, the next dialog falls back to `start` instead of
    // opening a missing folder.
    QVERIFY(QDir(holiday).removeRecursively());
    QCOMPARE(startsIn(QString()), start);
}

void TestComposerImports::visibleImageDialog_data()
{
    QTest::addColumn<QString>("kind"); // png, jpeg, bmp, garbage
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    // The limit is inclusive and each side is checked on its own: 199 x 300 and 300 x 199 are both
    // refused.
    QTest::newRow("200 x 200 accepted") << "png" << QSize(200, 200) << true << "";
    QTest::newRow("199 x 300 refused") << "png" << QSize(199, 300) << false
                                       << "The visible image must measure at least 200 x 200 pixels.";
    QTest::newRow("300 x 199 refused") << "jpeg" << QSize(300, 199) << false
                                       << "The visible image must measure at least 200 x 200 pixels.";
    QTest::newRow("bitmap accepted") << "bmp" << QSize(240, 210) << true << "";
    // Only a prefix of the message is given, because the refused file's path follows it.
    QTest::newRow("not a picture") << "garbage" << QSize(0, 0) << false << "This file cannot be opened as an image:";
}

void TestComposerImports::visibleImageDialog()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QString file;
    if (kind == QLatin1String("png"))
        file = writePng(c.file(QStringLiteral("v.png")), size.width(), size.height());
    else if (kind == QLatin1String("jpeg"))
        file = writeJpeg(c.file(QStringLiteral("v.jpg")), size.width(), size.height());
    else if (kind == QLatin1String("bmp"))
        file = writeBmp(c.file(QStringLiteral("v.bmp")), size.width(), size.height());
    else {
        // The file is named .png but holds 500 'q' bytes, so the refusal must come from decoding,
        // not from the extension.
        file = c.file(QStringLiteral("v.png"));
        QVERIFY(writeAll(file, QByteArray(500, 'q')));
    }

    dialogs->answerOpenFile(file);
    // Refused rows announce the error dialog before the click that causes it.
    if (!accepted)
        dialogs->expectError();
    w.ImportVI->click();
    const auto& shown = dialogs->shown();
    QCOMPARE(shown.front().kind, TestDialogs::Kind::OpenFile);
    // The first filter is the combined one; the comparison below pins the whole list.
    QVERIFY(shown.front().options.filters.first().startsWith(QStringLiteral("All supported formats (*.jpg")));
    QVERIFY(shown.front().options.filters.contains(QStringLiteral("GIF Image (*.gif)")));
    // The imaging library's list, the one every open dialog shows.
    QCOMPARE(shown.front().options.filters, imaging::openFileFilters());
    QVERIFY(idle(w));
    // A refused row expects width 1, not the file's size, so nothing of the refused file reached
    // the view.
    QCOMPARE(w.VisibleImg->imageWidth(), accepted ? size.width() : 1);
    QCOMPARE(w.command("N2")->isEnabled(), accepted);
    QCOMPARE(w.command("B4")->isEnabled(), accepted);
    // The recent list gains an entry only for an accepted file.
    QCOMPARE(w.recentPair(1)->first()->count(), accepted ? 1 : 0);
    if (!accepted) {
        // QVERIFY2 prints the actual dialog text if the prefix does not match.
        QVERIFY2(dialogs->lastText().startsWith(message), qPrintable(dialogs->lastText()));
        QVERIFY(dialogs->lastText().contains(QDir::toNativeSeparators(file)));
        // A refusal leaves status cell (0, 0) empty; an accepted image writes the rounded zoom
        // into cell (0, 1).
        QVERIFY(w.statusText(0, 0).isEmpty());
    } else {
        QCOMPARE(w.statusText(0, 1), QStringLiteral("Zoom : %1 %").arg(qRound(w.VisibleImg->zoom())));
    }
}

void TestComposerImports::imageToHideDialog()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 400, 400)));

    // Refused by size: the document, the format code included, stays as it was.
    QVERIFY(w.importProcessedImageToHide(writeJpeg(c.file(QStringLiteral("first.jpg")), 210, 210)));
    // The JPEG import sets the format code. The refused PNG below must leave it unchanged.
    QCOMPARE(w.imageFormatCode(), payload::FormatJpeg);
    // 150 x 300 is refused because its width is under 200, even though its height passes.
    dialogs->answerOpenFile(writePng(c.file(QStringLiteral("small.png")), 150, 300));
    dialogs->expectError();
    w.ImportHI->click();
    QVERIFY(dialogs->lastText().startsWith(QStringLiteral("The image to hide must measure at least 200 x 200 pixels.")));
    QCOMPARE(w.hidePath(), c.file(QStringLiteral("first.jpg")));
    QCOMPARE(w.HideImg->imageWidth(), 210);
    QCOMPARE(w.imageFormatCode(), payload::FormatJpeg);
    QVERIFY(idle(w));

    // This PNG is opened through command B4 instead of the button, and 200 x 260 passes the size
    // check.
    const QString png = writePng(c.file(QStringLiteral("hide.png")), 200, 260);
    dialogs->answerOpenFile(png);
    w.command("B4")->trigger();
    // This dialog's first filter lists only JPEG and PNG extensions, unlike the visible image's
    // list.
    QCOMPARE(dialogs->shown().back().options.filters.first(),
             QStringLiteral("All supported image formats (*.jpg *.jpeg *.jpe *.jif *.png)"));
    QCOMPARE(w.hidePath(), png);
    QCOMPARE(w.HideImg->imageWidth(), 200);
    // The format code now follows the new file: PNG.
    QCOMPARE(w.imageFormatCode(), payload::FormatPng);
    QVERIFY(w.command("B11")->isEnabled());
    // Both lists of recent pair 3 receive the path.
    QCOMPARE(w.recentPair(3)->first()->files(), QStringList{png});
    QCOMPARE(w.recentPair(3)->second()->files(), QStringList{png});
    QVERIFY(w.commandMenu("B5")->menuAction()->isEnabled());
}

void TestComposerImports::textDialog_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9\r\nna\xC3\xAF" "ve") << QStringLiteral("café\nnaïve");
    QTest::newRow("Windows-1252") << QByteArray("caf\xE9 \x80") << QStringLiteral("café €");
    // The length 6 is given explicitly because the literal holds zero bytes, which would otherwise
    // end the QByteArray at the first zero.
    QTest::newRow("UTF-16 with mark") << QByteArray("\xFF\xFE" "a\0\xE9\0", 6) << QStringLiteral("aé");
}

void TestComposerImports::textDialog()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
    const QString file = c.file(QStringLiteral("t.txt"));
    QVERIFY(writeAll(file, bytes));
    dialogs->answerOpenFile(file);
    w.LoadText->click();
    // The text dialog offers only .txt files.
    QCOMPARE(dialogs->shown().back().options.filters, QStringList{QStringLiteral("Text file (*.txt)")});
    QCOMPARE(w.m_textEditor->toPlainText(), expected);
    // Line feeds are not counted: "café\nnaïve" has 10 characters minus 1 line feed, so 9.
    QCOMPARE(w.statusText(2, 0), QStringLiteral("Number of characters in the text : %1")
                                      .arg(expected.size() - expected.count(QLatin1Char('\n'))));
    QCOMPARE(w.recentPair(4)->first()->files(), QStringList{file});
    QVERIFY(w.command("B12")->isEnabled());
}

void TestComposerImports::recentEntryGone()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    const QString kept = writePng(c.file(QStringLiteral("kept.png")), 220, 220);
    const QString gone = c.file(QStringLiteral("gone.png"));
    // The list file is written before start, with CRLF-separated paths; gone.png is never created.
    QVERIFY(writeAll(c.inst.path(QStringLiteral("Config/01.mru")), (gone + "\r\n" + kept + "\r\n").toUtf8()));
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    MRUPair* pair = w.recentPair(1);
    // Both entries load at startup, the missing one too, so existence is checked only when an
    // entry is used.
    QCOMPARE(pair->first()->count(), 2);

    // A present entry loads without moving in the list.
    clickRecent(pair->second(), 1);
    QCOMPARE(w.VisibleImg->imageWidth(), 220);
    QCOMPARE(pair->first()->files(), (QStringList{gone, kept}));

    dialogs->expectInformation();
    // Choosing the missing file shows the information dialog and removes the path from both lists
    // of the pair.
    clickRecent(pair->first(), 0);
    QCOMPARE(dialogs->lastText(), QStringLiteral("The file no longer exists or has been moved. Removing the path."));
    QCOMPARE(pair->first()->files(), QStringList{kept});
    QCOMPARE(pair->second()->files(), QStringList{kept});

    // Answers yes to the question that closing asks. The list file is then rewritten with kept.png
    // alone.
    dialogs->answerQuestion(true);
    QVERIFY(w.close());
    QCOMPARE(readAll(c.inst.path(QStringLiteral("Config/01.mru"))), (kept + "\r\n").toUtf8());
}

void TestComposerImports::recentImageToHideWithoutVisibleImage()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    const QString hide = writeJpeg(c.file(QStringLiteral("h.jpg")), 200, 200);
    // Only list 03 has an entry; no visible image is loaded before it is used.
    QVERIFY(writeAll(c.inst.path(QStringLiteral("Config/03.mru")), (hide + "\r\n").toUtf8()));
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // The B5 menu is enabled from the list alone, before any image is in place.
    QVERIFY(w.commandMenu("B5")->menuAction()->isEnabled());
    clickRecent(w.recentPair(3)->first(), 0);
    QCOMPARE(w.hidePath(), hide);
    // Without a visible image the available value shows as negative, and B20 stays disabled.
    QCOMPARE(w.m_availableValue->text(), QStringLiteral("-8 Bytes"));
    QVERIFY(!w.command("B20")->isEnabled());
    QVERIFY(idle(w));
}

void TestComposerImports::sameFileTwiceKeepsOneEntry()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    const QString a = writePng(c.file(QStringLiteral("a.png")), 200, 200);
    const QString b = writePng(c.file(QStringLiteral("b.png")), 200, 200);
    // Imports a, then b, then a again through command B1.
    for (const QString& f : {a, b, a}) {
        dialogs->answerOpenFile(f);
        w.command("B1")->trigger();
    }
    // The repeated file keeps one entry and does not move, so the order stays {a, b} in both
    // lists.
    QCOMPARE(w.recentPair(1)->first()->files(), (QStringList{a, b}));
    QCOMPARE(w.recentPair(1)->second()->files(), (QStringList{a, b}));
    QVERIFY(w.commandMenu("B2")->menuAction()->isEnabled());
}

void TestComposerImports::clearingAList()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    const QString list = c.inst.path(QStringLiteral("Config/04.mru"));
    // List 04 starts with two entries on disk.
    QVERIFY(writeAll(list, "/a.txt\r\n/b.txt\r\n"));
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    MRUPair* pair = w.recentPair(4);

    // Declining the question clears nothing: the second list still holds both entries.
    dialogs->answerQuestion(false);
    w.command("Clear3")->trigger();
    QCOMPARE(dialogs->lastText(), QStringLiteral("Are you sure you want to clear the list ?"));
    QCOMPARE(pair->second()->count(), 2);

    dialogs->answerQuestion(true);
    // After a yes, both lists are emptied and the file on disk is emptied as well, before the
    // window closes.
    w.command("B9")->trigger();
    QCOMPARE(pair->first()->count(), 0);
    QCOMPARE(pair->second()->count(), 0);
    QCOMPARE(readAll(list), QByteArray());
    // With the list empty, the B8 menu and Clear3 are disabled.
    QVERIFY(!w.commandMenu("B8")->menuAction()->isEnabled());
    QVERIFY(!w.command("Clear3")->isEnabled());
}

void TestComposerImports::shellDrops()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    const QString first = writePng(c.file(QStringLiteral("first.png")), 200, 210);
    const QString second = writePng(c.file(QStringLiteral("second.png")), 300, 300);
    // Two files are dropped, but only the first, 200 x 210, is loaded.
    dropFiles(w.VisibleImg->viewport(), {first, second});
    QCOMPARE(w.VisibleImg->imageWidth(), 200);
    // Drops are not recorded in the recent lists.
    QCOMPARE(w.recentPair(1)->first()->count(), 0);
    QVERIFY(w.command("B4")->isEnabled());

    dialogs->expectError();
    // A 50 x 50 drop is refused and the 200-wide image stays.
    dropFiles(w.VisibleImg->viewport(), {writePng(c.file(QStringLiteral("tiny.png")), 50, 50)});
    QCOMPARE(w.VisibleImg->imageWidth(), 200);
    QVERIFY(idle(w));

    dialogs->expectError();
    // 199 x 199 misses the 200 limit on both sides, so no hide path is set.
    dropFiles(w.HideImg->viewport(), {writePng(c.file(QStringLiteral("tiny2.png")), 199, 199)});
    QVERIFY(w.hidePath().isEmpty());

    const QString text = c.file(QStringLiteral("dropped.txt"));
    QVERIFY(writeAll(text, "one\r\ntwo"));
    // A text drop normalises CRLF to a line feed and is not added to list 4.
    dropFiles(w.m_textEditor->viewport(), {text});
    QCOMPARE(w.m_textEditor->toPlainText(), QStringLiteral("one\ntwo"));
    QCOMPARE(w.recentPair(4)->first()->count(), 0);
    QCOMPARE(w.m_occupiedValue->text(), QStringLiteral("4 Bytes")); // 8 / 2.2
}

void TestComposerImports::droppedBitmapBecomesPngCopy()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 600, 600)));
    const QString bmp = writeBmp(c.file(QStringLiteral("picture.bmp")), 200, 200);
    // A BMP dropped as the image to hide is stored as a PNG copy in the instance's Temp folder
    // under the same base name, and the format code becomes PNG.
    dropFiles(w.HideImg->viewport(), {bmp});
    QCOMPARE(w.HideImg->imageWidth(), 200);
    QCOMPARE(w.imageFormatCode(), payload::FormatPng);
    const QFileInfo copy(w.hidePath());
    QCOMPARE(copy.absolutePath(), QFileInfo(c.inst.path(QStringLiteral("Temp"))).absoluteFilePath());
    QCOMPARE(copy.fileName(), QStringLiteral("picture.png"));
    Result<Picture> back = imaging::decodeFile(copy.absoluteFilePath());
    QVERIFY(back.ok());
    // The decoded copy must equal gradient(200, 200) marked as PNG, pixel for pixel.
    QVERIFY(*back == [&] {
        Picture p = gradient(200, 200);
        p.setSourceType(FileType::Png);
        return p;
    }());
    // KB is bytes divided by 1000 with the remainder dropped: 45,678 bytes show as 45.
    QCOMPARE(w.statusText(1, 0), QStringLiteral("Space occupied : %1 KB").arg(copy.size() / 1000));

    // A second bitmap of the same name gets a name of its own.
    QVERIFY(QDir().mkpath(c.file(QStringLiteral("other"))));
    dropFiles(w.HideImg->viewport(), {writeBmp(c.file(QStringLiteral("other/picture.bmp")), 200, 200)});
    // The first copy keeps its name, so the second gets the suffix -2.
    QCOMPARE(QFileInfo(w.hidePath()).fileName(), QStringLiteral("picture-2.png"));

    dialogs->expectError();
    const QString broken = c.file(QStringLiteral("broken.bmp"));
    // "BM" followed by 60 bytes of 0xFF: a file that starts like a bitmap but cannot be decoded.
    QVERIFY(writeAll(broken, QByteArray("BM") + QByteArray(60, '\xFF')));
    dropFiles(w.HideImg->viewport(), {broken});
    QVERIFY(dialogs->lastText().startsWith(QStringLiteral("This file cannot be opened as an image:")));
    // The refused drop leaves the earlier copy as the image to hide.
    QCOMPARE(QFileInfo(w.hidePath()).fileName(), QStringLiteral("picture-2.png"));
}

void TestComposerImports::keySendingKeepsImportsDisabled()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    // The mode is set before any import, so it governs every check that follows.
    w.setAccessMode(payload::AccessMode::KeySending);
    dialogs->answerOpenFile(writePng(c.file(QStringLiteral("v.png")), 200, 200));
    w.command("B1")->trigger();
    // The visible image still loads in this mode, while every route to hide an image or text stays
    // disabled.
    QCOMPARE(w.VisibleImg->imageWidth(), 200);
    QVERIFY(!w.command("B4")->isEnabled());
    QVERIFY(!w.ImportHI->isEnabled());
    QVERIFY(!w.command("B7")->isEnabled());
    QVERIFY(!w.LoadText->isEnabled());
    QVERIFY(w.m_textEditor->isHidden());
    // Even text set directly into the hidden editor does not enable B12.
    w.m_textEditor->setPlainText(QStringLiteral("typed anyway"));
    QVERIFY(!w.command("B12")->isEnabled());
}

void TestComposerImports::textThatIsNoTextIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // empty: accepted
    // The encoded bytes of a 40 x 40 PNG, which is binary data and not text.
    QTest::newRow("a picture") << [] {
        Result<QByteArray> png = imaging::encodePng(gradient(40, 40));
        return *png;
    }() << "This file is not a text file and cannot be used as the text to hide:";
    QTest::newRow("undefined Windows-1252 bytes")
        << QByteArray("abc\x81\x8D\x8F") << "This file is not a text file and cannot be used as the text to hide:";
    // Lines of 63 letters and a line feed: 4 MiB of them exactly, then one byte more.
    const QByteArray lines = QByteArray(63, 'a').append('\n').repeated(64 * 1024);
    // Each line is 64 bytes, and 64 × 65,536 = 4,194,304 bytes. The extra 'b' makes 4,194,305, one
    // byte over the limit.
    QTest::newRow("over 4 MiB") << QByteArray(lines).append('b')
                                << "This text file is too large: the text to hide can hold at most 4 MiB.";
    // The limit is inclusive, so exactly 4 MiB is accepted.
    QTest::newRow("4 MiB exactly") << lines << "";
}

// A file dropped by mistake must not fill the editor with noise or freeze the window; what was
// typed stays.
void TestComposerImports::textThatIsNoTextIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
    // Text typed before the drop must survive any refusal.
    w.m_textEditor->setPlainText(QStringLiteral("typed before"));
    const QString file = c.file(QStringLiteral("dropped.bin"));
    QVERIFY(writeAll(file, bytes));
    if (!message.isEmpty())
        dialogs->expectError();
    dropFiles(w.m_textEditor->viewport(), {file});
    if (message.isEmpty()) {
        // Every byte is ASCII and each line feed is one character, so an accepted file has exactly
        // as many characters as bytes.
        QCOMPARE(w.m_textEditor->toPlainText().size(), bytes.size());
        return;
    }
    // The dialog shows the message, a line feed, then the file's native path.
    QCOMPARE(dialogs->lastText(), message + QLatin1Char('\n') + QDir::toNativeSeparators(file));
    QCOMPARE(w.m_textEditor->toPlainText(), QStringLiteral("typed before"));
    QVERIFY(idle(w));
}

// The strip and the status bar follow the decoder: the share rises to 100, then both are cleared.
void TestComposerImports::importShowsTheShareDecoded()
{
    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    auto* strip = w.findChild<ProgressStrip*>(QStringLiteral("ProgressStrip"));
    QList<int> shares;
    QStringList messages;
    // Records every percentage the strip reports.
    connect(strip, &ProgressStrip::percentChanged, strip, [&shares](int p) { shares.append(p); });
    // Records only non-empty messages, so the final clearing of the status bar is not counted.
    connect(w.statusBar(), &QStatusBar::messageChanged, strip, [&messages](const QString& m) {
        if (!m.isEmpty())
            messages.append(m);
    });
    // A tall image; the checks below require at least three progress reports from its decoding.
    dialogs->answerOpenFile(writePng(c.file(QStringLiteral("tall.png")), 300, 1500));
    w.command("B1")->trigger();
    QCOMPARE(w.VisibleImg->imageWidth(), 300);
    QVERIFY2(shares.size() >= 3, qPrintable(QString::number(shares.size())));
    // The share must rise strictly at every step and end at 100.
    for (qsizetype i = 1; i < shares.size(); ++i)
        QVERIFY(shares[i] > shares[i - 1]);
    QCOMPARE(shares.last(), 100);
    // There must be one status message per percentage.
    QCOMPARE(messages.size(), shares.size());
    QCOMPARE(messages.last(), QStringLiteral("Loading image in progress... 100 %"));
    // Once loading ends, the status bar is cleared and the strip is no longer running.
    QVERIFY(w.statusBar()->currentMessage().isEmpty());
    QVERIFY(idle(w));
}

// QTEST_MAIN supplies main() and runs every slot. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestComposerImports)
#include "test_imports.moc"
