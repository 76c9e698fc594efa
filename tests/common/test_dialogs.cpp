/*
 * Tests the dialog seam and the busy indicators. Code asks dialogs() for a Dialogs object, which
 * is QtDialogs by default; inside a ScopedTestDialogs scope it is a TestDialogs that answers from
 * a queue and records each dialog it is asked for. The queue tests check that answers are used in
 * order and recorded, that a dialog with no queued answer is counted and answered as Cancel, and
 * that the seam returns to QtDialogs when the scope ends. The production tests open real modal
 * QMessageBox and QColorDialog windows and drive them from a zero-delay timer. The last tests
 * check that BusyCursor, ProgressOverlay, ProgressScope and ProgressStrip undo themselves on every
 * exit path.
 */
#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/progress.h"
#include "common/testdialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace orvelle;

class TestDialogsSeam : public QObject
{
    Q_OBJECT

private slots:
    void answersFromTheQueueAndRecords();
    void unexpectedDialogIsCaughtWithoutBlocking_data();
    void unexpectedDialogIsCaughtWithoutBlocking();
    void seamIsRestoredAfterTheScope();
    void productionMessageBoxShowsItsTitleWhole_data();
    void productionMessageBoxShowsItsTitleWhole();
    void productionQuestionOkAndCancel_data();
    void productionQuestionOkAndCancel();
    void productionColourDialogCarriesCustomColours_data();
    void productionColourDialogCarriesCustomColours();
    void busyCursorRestoredOnEveryExit();
    void progressOverlayCoversTheWindow();
    void progressScopeStopsOnException();
    void progressStrip();
};

void TestDialogsSeam::answersFromTheQueueAndRecords()
{
    // ScopedTestDialogs installs its TestDialogs as dialogs() until it is destroyed; operator->
    // reaches the queue and the record.
    ScopedTestDialogs d;
    // Answers are queued in the same order as the dialog calls below, one for each call.
    d->answerQuestion(true);
    d->expectInformation();
    d->answerQuestion(false);
    d->answerOpenFile(QStringLiteral("/tmp/a.png"));
    d->answerSaveFile(QString()); // Cancel
    d->answerFolder(QStringLiteral("/tmp"));
    d->answerColour(QColor(Qt::red));
    d->expectError();

    // Going through dialogs() checks that the installed object is what callers reach, not just the
    // local one.
    Dialogs& seam = dialogs();
    QVERIFY(seam.question(nullptr, QStringLiteral("Orvelle"), QStringLiteral("Close Orvelle ?")));
    seam.information(nullptr, QString(), QStringLiteral("The ID key has been saved."));
    QVERIFY(!seam.question(nullptr, QString(), QStringLiteral("Clear all windows ?")));
    FileDialogOptions open;
    open.title = QStringLiteral("Import visible image...");
    open.filters = {QStringLiteral("PNG (*.png)"), QStringLiteral("All (*)")};
    QCOMPARE(seam.openFile(nullptr, open), QStringLiteral("/tmp/a.png"));
    QCOMPARE(seam.saveFile(nullptr, FileDialogOptions{}), QString());
    QCOMPARE(seam.folder(nullptr, QStringLiteral("Open folder..."), QStringLiteral("/home")), QStringLiteral("/tmp"));
    QCOMPARE(seam.colour(nullptr, QString(), Qt::white), QColor(Qt::red));
    seam.error(nullptr, QString(), QStringLiteral("boom"));

    // pending 0 means every queued answer was used; unexpectedCount 0 means each call found its
    // answer.
    QCOMPARE(d->pending(), 0);
    QCOMPARE(d->unexpectedCount(), 0);
    // One string is recorded per dialog: the message for boxes, the filters joined by ";;" for an
    // open file, "" for default save options, the start folder for a folder, and the start
    // colour's name, "#ffffff" for white.
    QCOMPARE(d->texts(), QStringList({"Close Orvelle ?", "The ID key has been saved.", "Clear all windows ?",
                                      "PNG (*.png);;All (*)", "", "/home", "#ffffff", "boom"}));
    // shown() keeps the full record of each call; index 3 is the fourth call, openFile, with its
    // options.
    QCOMPARE(d->shown()[0].title, QStringLiteral("Orvelle"));
    QCOMPARE(d->shown()[3].options.title, QStringLiteral("Import visible image..."));
    QCOMPARE(d->shown()[3].kind, TestDialogs::Kind::OpenFile);
}

void TestDialogsSeam::unexpectedDialogIsCaughtWithoutBlocking_data()
{
    QTest::addColumn<bool>("queueSomething");
    QTest::newRow("nothing queued") << false;
    QTest::newRow("another kind queued") << true;
}

void TestDialogsSeam::unexpectedDialogIsCaughtWithoutBlocking()
{
    QFETCH(bool, queueSomething);
    // A TestDialogs that is not installed, called directly, so its unexpected-dialog handling can
    // be checked in isolation.
    TestDialogs d;
    d.setFailOnUnexpected(false); // checked here instead of failing this test
    // Otherwise the answer queued for another kind, which is left unused, would count as a failure
    // when d is destroyed.
    d.setFailOnLeftover(false);
    if (queueSomething)
        d.answerOpenFile(QStringLiteral("/x"));
    // Answered as Cancel: a question does not proceed, nothing is chosen.
    QVERIFY(!d.question(nullptr, QString(), QStringLiteral("Overwrite Workspace 2 ?")));
    // lastText records the unexpected dialog's text too, so a report can name it.
    QCOMPARE(d.unexpectedCount(), 1);
    QCOMPARE(d.lastText(), QStringLiteral("Overwrite Workspace 2 ?"));
    // The queued answer is still there for the dialog it was meant for.
    QCOMPARE(d.pending(), queueSomething ? 1 : 0);
}

void TestDialogsSeam::seamIsRestoredAfterTheScope()
{
    Dialogs* production = &dialogs();
    // By default the seam is the production QtDialogs.
    QVERIFY(dynamic_cast<QtDialogs*>(production));
    {
        ScopedTestDialogs d;
        // &*d is the address of the installed TestDialogs, which dialogs() must return while the
        // scope lasts.
        QCOMPARE(&dialogs(), &*d);
    }
    // After the scope dialogs() is QtDialogs again, so later tests are not answered from a
    // leftover queue.
    QVERIFY(dynamic_cast<QtDialogs*>(&dialogs()));
}

void TestDialogsSeam::productionMessageBoxShowsItsTitleWhole_data()
{
    QTest::addColumn<int>("kind"); // 0 information, 1 error, 2 question
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("information, program name") << 0 << "Orvelle Reader" << "OK";
    QTest::newRow("error, program name") << 1 << "Orvelle Reader" << "?";
    QTest::newRow("question, program name") << 2 << "Orvelle Reader" << "Clear all windows ?";
    QTest::newRow("error, long French title")
        << 1 << QString::fromUtf8("Enregistrer l'image visible sans les données cachées") << "Erreur";
    QTest::newRow("question, long French title")
        << 2 << QString::fromUtf8("Restaurer les réglages d'origine") << "OK ?";
}

// However short the message, the box is wide enough for its title bar to show the title whole.
void TestDialogsSeam::productionMessageBoxShowsItsTitleWhole()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // Written by the timer lambda while the modal box is open, read after it has closed.
    int width = 0;
    QString seenTitle;
    // A zero-delay single shot fires only once an event loop runs, which here is the box's own
    // modal loop, so by then the box is the active modal widget; clicking Ok ends that loop and
    // lets the call below return.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seenTitle = box->windowTitle();
        width = box->width();
        // Ok closes all three kinds; for a question it also makes the call return true, checked
        // below.
        box->button(QMessageBox::Ok)->click();
    });
    QtDialogs real;
    if (kind == 0)
        real.information(nullptr, title, text);
    else if (kind == 1)
        real.error(nullptr, title, text);
    else
        QVERIFY(real.question(nullptr, title, text));
    QCOMPARE(seenTitle, title);
    // messageBoxLeastWidth(title) gives the width the title needs; both numbers are printed on
    // failure.
    QVERIFY2(width >= messageBoxLeastWidth(title),
             qPrintable(QStringLiteral("%1 wide, needs %2").arg(width).arg(messageBoxLeastWidth(title))));
}

void TestDialogsSeam::productionQuestionOkAndCancel_data()
{
    QTest::addColumn<bool>("clickOk");
    QTest::newRow("OK proceeds") << true;
    QTest::newRow("Cancel does not") << false;
}

void TestDialogsSeam::productionQuestionOkAndCancel()
{
    QFETCH(bool, clickOk);
    QString seenText;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seenText = box->text();
        // Both buttons must exist; which one is clicked decides the bool that question returns.
        QVERIFY(box->button(QMessageBox::Ok));
        QVERIFY(box->button(QMessageBox::Cancel));
        box->button(clickOk ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    });
    QtDialogs real;
    QCOMPARE(real.question(nullptr, QStringLiteral("Orvelle"), QStringLiteral("Clear all windows ?")), clickOk);
    QCOMPARE(seenText, QStringLiteral("Clear all windows ?"));
}

void TestDialogsSeam::productionColourDialogCarriesCustomColours_data()
{
    QTest::addColumn<bool>("clickOk");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

// The dialog opens with the caller's spare colours, whatever another caller left in Qt's one set,
// and the ones the user defines there come back to the caller, on Cancel too.
void TestDialogsSeam::productionColourDialogCarriesCustomColours()
{
    QFETCH(bool, clickOk);
    // Qt keeps one process-wide set of custom colours; filling it with another caller's colour
    // shows whether the call really replaces it with the caller's list.
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, QColor(1, 2, 3)); // another caller's
    // Only two colours are given; the dialog shows white in the third slot, so unfilled slots are
    // set to white instead of keeping another caller's colour.
    QList<QColor> custom{QColor(10, 20, 30), QColor(40, 50, 60)};
    QList<QColor> seen;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // Read while the dialog is open: these are the colours the user sees.
        for (int i = 0; i < 3; ++i)
            seen.append(QColorDialog::customColor(i));
        // Setting slot 2 from inside the dialog plays the user defining a colour.
        QColorDialog::setCustomColor(2, QColor(70, 80, 90)); // the user adds one
        dialog->setCurrentColor(QColor(200, 0, 0));
        clickOk ? dialog->accept() : dialog->reject();
    });
    QtDialogs real;
    // custom is passed by pointer: it seeds the dialog and receives the custom set afterwards.
    const QColor chosen = real.colour(nullptr, QString(), Qt::white, &custom);
    // On Cancel the call returns an invalid QColor rather than the start colour.
    QCOMPARE(chosen, clickOk ? QColor(200, 0, 0) : QColor());
    QCOMPARE(seen, QList<QColor>({QColor(10, 20, 30), QColor(40, 50, 60), QColor(Qt::white)}));
    // After the call custom holds every one of Qt's custom slots, including slot 2 set inside the
    // dialog, on Cancel as well as on OK.
    QCOMPARE(custom.size(), QColorDialog::customCount());
    QCOMPARE(custom.mid(0, 4),
             QList<QColor>({QColor(10, 20, 30), QColor(40, 50, 60), QColor(70, 80, 90), QColor(Qt::white)}));
}

void TestDialogsSeam::busyCursorRestoredOnEveryExit()
{
    // No override cursor may be set beforehand, or the checks for leftovers below would mean
    // nothing.
    QVERIFY(!QApplication::overrideCursor());
    // Returns from inside the BusyCursor's scope; its destructor must pop the override even on
    // this early return.
    const auto earlyReturn = [](bool leave) {
        BusyCursor busy;
        if (leave)
            return QApplication::overrideCursor()->shape();
        return Qt::ArrowCursor;
    };
    QCOMPARE(earlyReturn(true), Qt::WaitCursor);
    QVERIFY(!QApplication::overrideCursor());

    bool thrown = false;
    try {
        // Two nested BusyCursors push two overrides; both must be popped while the exception
        // unwinds, leaving none.
        BusyCursor busy;
        BusyCursor nested;
        throw std::runtime_error("the image library failed");
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QVERIFY(!QApplication::overrideCursor());
}

void TestDialogsSeam::progressOverlayCoversTheWindow()
{
    QWidget window;
    window.resize(300, 200);
    // A child covering the whole window, so the test can check that the overlay lies above it.
    auto* pane = new QWidget(&window);
    pane->setGeometry(0, 0, 300, 200);
    // Constructed hidden; start shows it and replaces the constructor's caption with its own.
    ProgressOverlay overlay(&window, QStringLiteral("Loading in progress..."));
    overlay.setObjectName(QStringLiteral("ProgressionPanel2"));
    window.show();
    QVERIFY(!overlay.isVisible());

    overlay.start(QStringLiteral("Loading image in progress..."));
    QVERIFY(overlay.isVisible());
    QVERIFY(overlay.isRunning());
    QCOMPARE(overlay.caption(), QStringLiteral("Loading image in progress..."));
    // The overlay fills the window's whole client area and follows resizes: 500 by 400 after the
    // resize below.
    QCOMPARE(overlay.geometry(), window.rect());
    // On top of the window's other children.
    QCOMPARE(window.childAt(150, 100), &overlay);
    window.resize(500, 400);
    QCOMPARE(overlay.geometry(), QRect(0, 0, 500, 400));
    const int frame = overlay.frame();
    // QTRY_VERIFY waits up to its default timeout for the frame counter to move, so something must
    // advance it while the test waits.
    QTRY_VERIFY(overlay.frame() != frame); // it is animated
    // findChild checks that the overlay is a child of the window under the name it was given.
    QCOMPARE(window.findChild<ProgressOverlay*>(QStringLiteral("ProgressionPanel2")), &overlay);

    overlay.stop();
    QVERIFY(!overlay.isVisible());
    QVERIFY(!overlay.isRunning());
}

void TestDialogsSeam::progressScopeStopsOnException()
{
    QWidget window;
    window.show();
    ProgressOverlay overlay(&window);
    try {
        // The scope starts the overlay when built, and its destructor, run while the exception
        // unwinds, must stop and hide it.
        ProgressScope scope(&overlay, QStringLiteral("ThumbLink file loading in progress..."));
        QVERIFY(overlay.isRunning());
        throw std::runtime_error("damaged file");
    } catch (const std::runtime_error&) {
    }
    QVERIFY(!overlay.isRunning());
    QVERIFY(!overlay.isVisible());
}

void TestDialogsSeam::progressStrip()
{
    QWidget window;
    ProgressStrip strip(&window);
    // The strip is placed by its caller; unlike the overlay it does not cover the window.
    strip.setGeometry(2, 2, 200, 6);
    window.show();
    QVERIFY(!strip.isVisible());
    strip.start();
    QVERIFY(strip.isVisible());
    // A frame above 1 needs at least two steps of the animation after start.
    QTRY_VERIFY(strip.frame() > 1);
    strip.stop();
    QVERIFY(!strip.isVisible());
    QVERIFY(!strip.isRunning());
}

QTEST_MAIN(TestDialogsSeam)
#include "test_dialogs.moc"
