// The reader's configuration window (Form9), driven through the main window's "Configuration..." item.
#include "readerfixture.h"

#include "common/mrumenu.h"
#include "common/preview.h"
#include "common/settingsfile.h"
#include "common/shortcutfield.h"
#include "imaging/widgets/imageview.h"
#include "reader/configwindow.h"
#include "reader/readerwindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Runs act on the configuration window once "Configuration..." has opened it.
void withConfiguration(ReaderWindow& w, std::function<void(ReaderConfigWindow&)> act)
{
    // ran records whether the callback got as far as act; a failed QVERIFY inside the lambda only
    // returns from the lambda, so ran stays false and the check after trigger() reports the
    // failure in the test.
    bool ran = false;
    // The zero-delay timer is queued before the command is triggered, so the callback runs from
    // the event loop while the configuration window is open as the active modal widget; the
    // callback is expected to have run by the time trigger() returns.
    QTimer::singleShot(0, &w, [&] {
        // qobject_cast gives null when there is no modal widget or when it is some other window,
        // which the next check turns into a failure.
        auto* c = qobject_cast<ReaderConfigWindow*>(QApplication::activeModalWidget());
        QVERIFY2(c, "the configuration window is not open");
        act(*c);
        ran = true;
        // Skipped when act has already closed the window with OK or Cancel, so the window is never
        // rejected twice.
        if (c->isVisible())
            c->reject(); // the title bar's close box
    });
    w.command("Configuration1")->trigger();
    QVERIFY(ran);
}

// 0 when the ThumbLink panel is the first item of its row (the left edge), 1 when it is not.
int panelIndex(ReaderWindow& w)
{
    // Every box layout under the panel's parent is searched, because the row holding the panel is
    // not named; indexOf is -1 in layouts that do not hold it. For example, a row of [ThumbPanel,
    // view] gives 0 and [view, ThumbPanel] gives 1; if no layout holds the panel, the result is
    // -1.
    for (QBoxLayout* row : w.ThumbPanel->parentWidget()->findChildren<QBoxLayout*>())
        if (row->indexOf(w.ThumbPanel) >= 0)
            return row->indexOf(w.ThumbPanel) == 0 ? 0 : 1;
    return -1;
}

} // namespace

// Each test function, and each data row, runs against a fresh reader installation, so settings and
// recent lists written by one case never reach the next.
class TestConfigWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The reader folder of the installation made for the current case; ReaderWindow reads and
    // writes its settings there.
    QString m_reader;
    // Counts the cases so that each installation gets its own folder name.
    int m_case = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Runs before every test function and every data row; on the third run it makes r3, and
    // m_reader becomes r3/Orvelle Reader.
    void init()
    {
        QVERIFY(makeInstallation(file(QStringLiteral("r%1").arg(++m_case))));
        m_reader = file(QStringLiteral("r%1/Orvelle Reader").arg(m_case));
    }

    void windowShape()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        QVERIFY(w.command("Configuration1")->isEnabled());
        withConfiguration(w, [](ReaderConfigWindow& c) {
            QCOMPARE(c.objectName(), QStringLiteral("Form9"));
            // The designed size, or more where a language's texts need it (the geometry tables
            // check that every caption is whole).
            QCOMPARE(c.size(), c.size().expandedTo(QSize(627, 288)));
            // Equal minimum and maximum sizes make the window fixed in size.
            QCOMPARE(c.minimumSize(), c.maximumSize());
            QVERIFY(c.windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(c.pages->count(), 2);
            QCOMPARE(c.pages->tabText(0), QStringLiteral("Workspace"));
            QCOMPARE(c.pages->tabText(1), QStringLiteral("Shortcuts"));
            QCOMPARE(c.OSettings->text(), QStringLiteral("Restore original settings"));
            // The fields show the commands' shortcuts, the ThumbLink file's Ctrl+T among them.
            QCOMPARE(c.HotKey[1]->keySequence(), QKeySequence(QStringLiteral("Ctrl+T")));
            QCOMPARE(c.HotKey[6]->keySequence(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
            QCOMPARE(c.HotKey[8]->keySequence(), QKeySequence(Qt::Key_F9));
        });
    }

    // Shortcut fields are only copied to the main window's commands when OK is clicked; the close
    // box and Restore alone leave the commands as they were.
    void shortcutsReachTheCommandsOnlyThroughOk()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // Changed, then the close box: nothing changes.
        withConfiguration(w, [](ReaderConfigWindow& c) {
            // HotKey[0] is the field of command A1, as the comparison below shows; the edit is
            // dropped by the close box in withConfiguration.
            c.HotKey[0]->setKeySequence(QKeySequence(QStringLiteral("Ctrl+J")));
        });
        QCOMPARE(w.command("A1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        // Changed, then OK; two equal shortcuts are accepted as they are.
        withConfiguration(w, [](ReaderConfigWindow& c) {
            // The reopened window shows the command's current shortcut, not the edit dropped last
            // time.
            QCOMPARE(c.HotKey[0]->keySequence(), QKeySequence(QStringLiteral("Ctrl+O")));
            c.HotKey[0]->setKeySequence(QKeySequence(QStringLiteral("Ctrl+J")));
            // Ctrl+T is already A40's shortcut (HotKey[1]); after OK both H4 and A40 have it, so
            // no clash check rejects the duplicate.
            c.HotKey[6]->setKeySequence(QKeySequence(QStringLiteral("Ctrl+T")));
            c.OK->click();
        });
        QCOMPARE(w.command("A1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
        QCOMPARE(w.command("H4")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
        QCOMPARE(w.command("A40")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));

        // Restore on the Shortcuts tab fills the fields with the defaults; the close box drops them.
        withConfiguration(w, [&d](ReaderConfigWindow& c) {
            c.pages->setCurrentWidget(c.TSShortcuts);
            // Restore asks for confirmation first, so the answer is queued before the click that
            // shows the question.
            d->answerQuestion(true);
            c.OSettings->click();
            const auto defaults = ReaderConfigWindow::defaultShortcuts();
            for (int i = 0; i < ReaderConfigWindow::ShortcutCount; ++i)
                QCOMPARE(c.HotKey[i]->keySequence(), defaults[i]);
        });
        // The close box discarded the restored defaults, so the values saved by the earlier OK
        // remain.
        QCOMPARE(w.command("A1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
        QCOMPARE(w.command("H4")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));

        // Restore and OK: the sixteen commands get the defaults.
        withConfiguration(w, [&d](ReaderConfigWindow& c) {
            c.pages->setCurrentWidget(c.TSShortcuts);
            d->answerQuestion(true);
            c.OSettings->click();
            c.OK->click();
        });
        // shortcutCommands() is indexed like defaultShortcuts(), so entry i of each belongs to the
        // same field.
        const auto commands = w.configWindow()->shortcutCommands();
        const auto defaults = ReaderConfigWindow::defaultShortcuts();
        for (int i = 0; i < ReaderConfigWindow::ShortcutCount; ++i)
            QCOMPARE(commands[i]->shortcut(), defaults[i]);
    }

    // Cancel and Escape close the window as its close box does: changed shortcuts are dropped, the
    // display choices already shown stay.
    void cancelAndEscape_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "cancel";
        QTest::newRow("Escape") << "escape";
        // Checks that Escape inside a focused shortcut field first cancels the field's edit rather
        // than closing the window.
        QTest::newRow("Escape in a shortcut field, twice") << "field";
    }

    void cancelAndEscape()
    {
        QFETCH(QString, how);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        bool closed = false;
        withConfiguration(w, [&](ReaderConfigWindow& c) {
            QCOMPARE(c.Cancel->text(), QStringLiteral("Cancel"));
            // The side of the panel changes at once, before any button, which is why it survives
            // the cancel below.
            c.RBLeft->click();
            c.pages->setCurrentWidget(c.TSShortcuts);
            // The field needs focus so that the simulated Ctrl+J is recorded by it.
            c.HotKey[0]->setFocus();
            QTest::keyClick(c.HotKey[0], Qt::Key_J, Qt::ControlModifier);
            QCOMPARE(c.HotKey[0]->keySequence(), QKeySequence(QStringLiteral("Ctrl+J")));
            if (how == QLatin1String("cancel")) {
                c.Cancel->click();
            } else if (how == QLatin1String("escape")) {
                // Focus is moved off the shortcut field so that Escape reaches the window rather
                // than the field.
                c.OK->setFocus();
                QTest::keyClick(&c, Qt::Key_Escape);
            } else {
                // The first Escape cancels the field's edit only, the second closes the window.
                QTest::keyClick(c.HotKey[0], Qt::Key_Escape);
                // Cancelling the field's edit brings back A1's shortcut, Ctrl+O.
                QCOMPARE(c.HotKey[0]->keySequence(), QKeySequence(QStringLiteral("Ctrl+O")));
                QVERIFY(c.isVisible());
                QTest::keyClick(c.HotKey[0], Qt::Key_Escape);
            }
            // Read inside the callback, because withConfiguration rejects any window still visible
            // once act returns, which would hide a failed close.
            closed = !c.isVisible();
        });
        QVERIFY(closed);
        QCOMPARE(w.command("A1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        // The left side chosen before cancelling stays on screen.
        QCOMPARE(panelIndex(w), 0);
        // None of the three ways asks a question or shows any message.
        QCOMPARE(d->shown().size(), size_t(0));
    }

    // "Restore original settings" asks first, naming what the tab on view restores and what it keeps;
    // Cancel restores nothing.
    void restoreAsksAndSaysWhich_data()
    {
        QTest::addColumn<bool>("shortcutsTab");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("question");
        QTest::newRow("Workspace tab")
            << false << false
            << "Restore the original settings of the Workspace tab? The backgrounds, the background colour, the "
               "zoom filters, the auto-clear of the recent lists and the side of the ThumbLink panel go back to "
               "their defaults; the language and the shortcuts stay as they are.";
        QTest::newRow("Shortcuts tab") << true << false
                                       << "Restore the original shortcuts of the sixteen commands? They take effect "
                                          "with OK; the settings of the Workspace tab stay as they are.";
        QTest::newRow("Shortcuts tab, French")
            << true << true
            << QString::fromUtf8("Restaurer les raccourcis d'origine des seize commandes ? Ils prennent effet avec "
                                 "OK ; les réglages de l'onglet Espace de travail ne changent pas.");
    }

    void restoreAsksAndSaysWhich()
    {
        QFETCH(bool, shortcutsTab);
        QFETCH(bool, french);
        QFETCH(QString, question);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        withConfiguration(w, [&](ReaderConfigWindow& c) {
            if (french)
                c.Translation->setCurrentIndex(1);
            // The Cancel caption follows the language choice while the window is open.
            QCOMPARE(c.Cancel->text(), french ? QStringLiteral("Annuler") : QStringLiteral("Cancel"));
            c.RBLeft->click();
            c.HotKey[0]->setKeySequence(QKeySequence(QStringLiteral("Ctrl+J")));
            c.pages->setCurrentWidget(shortcutsTab ? c.TSShortcuts : c.TSWorkspace);
            // Cancel: nothing is restored.
            d->answerQuestion(false);
            c.OSettings->click();
            QCOMPARE(d->lastText(), question);
            QCOMPARE(panelIndex(w), 0);
            QCOMPARE(c.HotKey[0]->keySequence(), QKeySequence(QStringLiteral("Ctrl+J")));
            // OK: the tab on view, and only it.
            d->answerQuestion(true);
            c.OSettings->click();
            QCOMPARE(d->lastText(), question);
            // Restoring the Workspace tab puts the panel back on the right (1); restoring the
            // Shortcuts tab leaves the left choice alone.
            QCOMPARE(panelIndex(w), shortcutsTab ? 0 : 1);
            // Restoring the Shortcuts tab returns HotKey[0] to its default Ctrl+O; restoring the
            // Workspace tab keeps the Ctrl+J edit.
            QCOMPARE(c.HotKey[0]->keySequence(),
                     QKeySequence(shortcutsTab ? QStringLiteral("Ctrl+O") : QStringLiteral("Ctrl+J")));
            if (french)
                c.Translation->setCurrentIndex(0);
        });
    }

    void displayChoicesApplyAtOnceAndStay()
    {
        {
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            // A new installation shows the panel on the right.
            QCOMPARE(panelIndex(w), 1);
            withConfiguration(w, [&w](ReaderConfigWindow& c) {
                c.RBLeft->click();
                QCOMPARE(panelIndex(w), 0);
                // The full-screen filter leaves the two panes alone.
                c.ZF[2]->setCurrentIndex(2);
                QCOMPARE(w.preview()->ImgFS->zoomFilter(), imaging::ZoomFilter::Best);
                QCOMPARE(w.VisibleImg->zoomFilter(), imaging::ZoomFilter::Fast);
                QCOMPARE(w.hiddenView->zoomFilter(), imaging::ZoomFilter::Fast);
                // BG[0] is the visible pane's background, so index 3 changes only VisibleImg; the
                // hidden view keeps CrossHatch.
                c.BG[0]->setCurrentIndex(3);
                QCOMPARE(w.VisibleImg->backgroundStyle(), imaging::BackgroundStyle::Solid);
                QCOMPARE(w.hiddenView->backgroundStyle(), imaging::BackgroundStyle::CrossHatch);
                // Delay[1] is the hidden view's delayed filter, so unchecking it leaves the
                // visible pane delayed.
                c.Delay[1]->setChecked(false);
                QVERIFY(!w.hiddenView->delayedZoomFilter());
                QVERIFY(w.VisibleImg->delayedZoomFilter());
                // The Shortcuts tab is left on view so that the next start can show the current
                // tab was stored too.
                c.pages->setCurrentWidget(c.TSShortcuts);
            });
            // Closing the reader asks a question; answering yes lets close() return true, so the
            // settings are written.
            d->answerQuestion(true);
            QVERIFY(w.close());
        }
        {
            // Stored and restored at the next start, before the window is ever opened.
            ScopedTestDialogs d;
            // A second window on the same installation reads what the first stored at close.
            ReaderWindow w(m_reader);
            QCOMPARE(panelIndex(w), 0);
            QCOMPARE(w.VisibleImg->backgroundStyle(), imaging::BackgroundStyle::Solid);
            QVERIFY(!w.hiddenView->delayedZoomFilter());
            // configWindow() already exists and holds the stored choices without the window having
            // been shown.
            ReaderConfigWindow& c = *w.configWindow();
            QCOMPARE(c.pages->currentWidget(), c.TSShortcuts);
            QVERIFY(c.RBLeft->isChecked());
            withConfiguration(w, [&w, &d](ReaderConfigWindow& c) {
                // Restore on the Workspace tab: back to the designed look, at once.
                c.pages->setCurrentWidget(c.TSWorkspace);
                d->answerQuestion(true);
                c.OSettings->click();
                QCOMPARE(panelIndex(w), 1);
                QCOMPARE(w.VisibleImg->backgroundStyle(), imaging::BackgroundStyle::CrossHatch);
                QVERIFY(w.hiddenView->delayedZoomFilter());
                QCOMPARE(w.preview()->ImgFS->zoomFilter(), imaging::ZoomFilter::Fast);
                QCOMPARE(c.BackgroundColor->colorValue(), 1579032);
                // Restoring the Workspace tab keeps the language, so index 0 stays.
                QCOMPARE(c.Translation->currentIndex(), 0);
            });
            d->answerQuestion(true);
            QVERIFY(w.close());
        }
    }

    // The background button keeps the colour dialog's custom colours: the dialog opens with the stored
    // ones, and those the user defines come back into the button and are in the settings file
    // written at close.
    void customColoursOpenAndAreStored()
    {
        const QString ini = m_reader + QStringLiteral("/Config/OrvelleR.ini");
        {
            SettingsFile before(ini);
            // Two stored custom colours, written to the ini before the reader starts.
            before.setValue(QStringLiteral("SETUP"), QStringLiteral("BackgroundColor.CustomColors"),
                            QStringLiteral("#102030,#405060"));
            QVERIFY(before.flush().ok());
        }
        // The user's custom colours: the sixteen slots of the colour dialog, filled with white,
        // with a third colour added after the two stored ones.
        QList<QColor> defined(16, QColor(Qt::white));
        defined[0] = QColor(0x10, 0x20, 0x30);
        defined[1] = QColor(0x40, 0x50, 0x60);
        defined[2] = QColor(0xaa, 0xbb, 0xcc);
        QStringList names;
        for (const QColor& colour : defined)
            names << colour.name();
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        withConfiguration(w, [&](ReaderConfigWindow& c) {
            // The colour dialog will answer with aabbcc and return the defined list as its custom
            // colours.
            d->answerColour(QColor(0xaa, 0xbb, 0xcc), defined);
            c.BackgroundColor->click();
            const QList<QColor> opened = d->shown().back().customColours;
            QCOMPARE(opened.size(), 16); // the dialog's sixteen spare colours
            // The dialog opens with the two stored colours first and white in the slots with no
            // stored colour.
            QCOMPARE(opened.mid(0, 3),
                     QList<QColor>({QColor(0x10, 0x20, 0x30), QColor(0x40, 0x50, 0x60), QColor(Qt::white)}));
            QCOMPARE(c.BackgroundColor->property("CustomColors").toString(), names.join(QLatin1Char(',')));
            QCOMPARE(w.VisibleImg->backgroundColour(), QColor(0xaa, 0xbb, 0xcc));
        });
        // Read after the configuration window has closed but before the main window closes.
        SettingsFile written(ini);
        QCOMPARE(
            written.value(QStringLiteral("SETUP"), QStringLiteral("BackgroundColor.CustomColors")).value_or(QString()),
            names.join(QLatin1Char(',')));
        QCOMPARE(
            written.value(QStringLiteral("SETUP"), QStringLiteral("BackgroundColor.ColorValue")).value_or(QString()),
            QString::number(0xaa | 0xbb << 8 | 0xcc << 16));
        // Answers the question shown when the reader closes.
        d->answerQuestion(true);
        QVERIFY(w.close());
    }

    void autoClearEmptiesTheListsAtCloseOnly()
    {
        const QString opened = m_reader + "/Config/0001.mru";
        const QString thumbs = m_reader + "/Config/0003.mru";
        const QString downloaded = m_reader + "/Config/0002.mru";
        QVERIFY(writeAll(opened, "/tmp/a.png\r\n"));
        QVERIFY(writeAll(thumbs, "/tmp/t.png\r\n"));
        QVERIFY(writeAll(downloaded, "http://127.0.0.1/d.png\r\n"));
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        withConfiguration(w, [](ReaderConfigWindow& c) {
            // MRUROI and MRUROTF are the boxes whose lists are cleared at close in this test: the
            // opened list and the ThumbLink list.
            c.MRUROI->setChecked(true);
            c.MRUROTF->setChecked(true);
        });
        // Checking the boxes does not clear anything yet; the file and both lists keep their
        // entries.
        QCOMPARE(readAll(opened), QByteArray("/tmp/a.png\r\n"));
        QCOMPARE(w.recentOpenedList()->count(), 1);
        QCOMPARE(w.recentThumbLinkList()->count(), 1);
        d->answerQuestion(true);
        QVERIFY(w.close());
        QVERIFY(readAll(opened).isEmpty());
        QVERIFY(readAll(thumbs).isEmpty());
        // The downloaded list's box was not checked, so its file is kept.
        QCOMPARE(readAll(downloaded), QByteArray("http://127.0.0.1/d.png\r\n"));
    }

    void languageSwitchesEveryWindow()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        withConfiguration(w, [&w](ReaderConfigWindow& c) {
            c.Translation->setCurrentIndex(1);
            QCOMPARE(c.RBLeft->text(), QString::fromUtf8("À gauche"));
            // The main window switches language together with the configuration window.
            QCOMPARE(w.languageId(), int(TextCatalogue::French));
            QCOMPARE(w.command("S1")->text(), QStringLiteral("Panneau ThumbLink"));
            c.Translation->setCurrentIndex(0);
            QCOMPARE(c.RBLeft->text(), QStringLiteral("On the left"));
        });
    }
};

// QTEST_MAIN supplies main() and runs every private slot in declaration order.
QTEST_MAIN(TestConfigWindow)
#include "test_configwindow.moc"
