// The composer's configuration window driven by its object names: shortcuts handed over at close, the
// original settings of both pages, the filter files, the equal-value switches and the views each
// column reaches.
#include "common/colourbutton.h"
#include "common/formstorage.h"
#include "common/settingsfile.h"
#include "common/shortcutfield.h"
#include "composer/configwindow.h"
#include "composer/explorerview.h"
#include "composer/imageprocessingwindow.h"
#include "composerfixture.h"
#include "imaging/widgets/imageview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <QtTest>

using namespace orvelle;
using namespace orvelle::test;

namespace {

ShortcutField* field(ConfigWindow* w, const QString& name)
{
    auto* f = w->findChild<ShortcutField*>(name);
    if (!f)
        qFatal("no field %s", qPrintable(name));
    return f;
}

void setAllFilters(ConfigWindow* w, Qt::CheckState state)
{
    for (int i = 0; i < w->fileKinds->count(); ++i)
        w->fileKinds->item(i)->setCheckState(state);
}

} // namespace

class TestConfigWindow : public QObject
{
    Q_OBJECT

private slots:
    void shortcutsReachCommandsOnClose_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("commandName");
        QTest::addColumn<QString>("original");
        QTest::newRow("new document") << "ElHotKey1" << "N2" << "Ctrl+N";
        QTest::newRow("save as") << "ElHotKey6" << "B20" << "Ctrl+S";
        QTest::newRow("contacts") << "ElHotKey17" << "C4" << "Ctrl+M";
        QTest::newRow("png container") << "ElHotKey9" << "A50" << "Ctrl+P";
        QTest::newRow("workspace 3") << "ElHotKey12" << "D4" << "F3";
        QTest::newRow("save workspace 3") << "ElHotKey14" << "D5" << "Ctrl+F3";
    }
    void shortcutsReachCommandsOnClose()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, commandName);
        QFETCH(QString, original);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        QAction* command = c.window->command(commandName);
        w->show();
        QCOMPARE(field(w, fieldName)->keySequence(), QKeySequence(original));
        field(w, fieldName)->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
        // Editing the field does not reach the command yet; the shortcut is handed over only when
        // the window closes.
        QCOMPARE(command->shortcut(), QKeySequence(original)); // not before the window closes
        w->close();
        QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));

        // The field shows the command's shortcut again; "Original settings" then close restores it.
        w->show();
        QCOMPARE(field(w, fieldName)->keySequence(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
        // "Original settings" acts on the current page, so the Workspace page, which holds the
        // shortcut fields, is selected first.
        w->pages->setCurrentWidget(w->workspacePage);
        dialogs->answerQuestion(true);
        w->restoreButton->click();
        // The confirmation names the page being reset, which shows that the right page was chosen.
        QVERIFY(dialogs->texts().last().contains(QStringLiteral("\"Workspace\" part")));
        // The restored default is again held back until close, just like an edit.
        QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
        w->close();
        QCOMPARE(command->shortcut(), QKeySequence(original));
    }

    void originalSettingsCancelledChangesNothing()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        w->show();
        field(w, QStringLiteral("ElHotKey1"))->setKeySequence(QKeySequence(QStringLiteral("Ctrl+J")));
        w->backgroundStyle[0]->setCurrentIndex(3);
        // Answering no to the confirmation must leave every pending change, both the combo index
        // and the edited shortcut, which still reaches N2 at close.
        dialogs->answerQuestion(false);
        w->restoreButton->click();
        QCOMPARE(w->backgroundStyle[0]->currentIndex(), 3);
        w->close();
        QCOMPARE(c.window->command(QStringLiteral("N2"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    }

    void filterFiles_data()
    {
        QTest::addColumn<QList<int>>("onKinds");
        QTest::newRow("every kind off") << QList<int>{};
        // Indices into the file-kind list; the kinds named in each row are checked and all others
        // are unchecked.
        QTest::newRow("jpeg and png") << QList<int>{0, 3};
        QTest::newRow("last kind") << QList<int>{22};
    }
    void filterFiles()
    {
        QFETCH(QList<int>, onKinds);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        w->show();
        setAllFilters(w, Qt::Unchecked);
        for (int k : onKinds)
            w->fileKinds->item(k)->setCheckState(Qt::Checked);
        // Both expected files have one CRLF line per kind: a checked kind gives its extensions in
        // the mask file and "1" in the state file, an unchecked one an empty line and "0". For {0,
        // 3} the state file reads "1\r\n0\r\n0\r\n1\r\n0\r\n…".
        QByteArray mask, states;
        for (int i = 0; i < explorerfilters::Count; ++i) {
            const bool on = onKinds.contains(i);
            mask += (on ? explorerfilters::extensions(i).toLatin1() : QByteArray()) + "\r\n";
            states += on ? "1\r\n" : "0\r\n";
        }
        // Compared before close: checking a box rewrites both files at once.
        QCOMPARE(readAll(c.inst.path(QStringLiteral("Config/Filter1.flt"))), mask);
        QCOMPARE(readAll(c.inst.path(QStringLiteral("Config/filter1B.flt"))), states);
        // The main window's mask follows the file.
        QCOMPARE(c.window->Filter->text().contains(QStringLiteral("png")), onKinds.contains(3));
        QCOMPARE(c.window->Filter->text().trimmed().isEmpty(), onKinds.isEmpty());
        w->close();

        // The next showing reads the states back.
        w->show();
        // The states come back from the files on the next show.
        for (int i = 0; i < explorerfilters::Count; ++i)
            QCOMPARE(w->fileKinds->item(i)->checkState() == Qt::Checked, onKinds.contains(i));
        w->close();
    }

    void missingFilterFileIsReported()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        w->show();
        w->fileKinds->item(5)->setCheckState(Qt::Unchecked);
        w->close();
        // The state file is removed only after the window closed, so the next show must fail to
        // read it.
        QVERIFY(QFile::remove(c.inst.path(QStringLiteral("Config/filter1B.flt"))));
        dialogs->expectError();
        w->show();
        // The list keeps its states.
        QCOMPARE(w->fileKinds->item(5)->checkState(), Qt::Unchecked);
        QCOMPARE(w->fileKinds->item(4)->checkState(), Qt::Checked);
        w->close();
    }

    // The language renames the file kinds; the filter files hold the user's choice and stay as they
    // were, whether the window was ever shown or not.
    void languageSwitchKeepsFilterFiles()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        // Both files are read before the composer starts, so the baseline is the installed
        // content.
        const QString maskFile = c.inst.path(QStringLiteral("Config/Filter1.flt"));
        const QString stateFile = c.inst.path(QStringLiteral("Config/filter1B.flt"));
        const QByteArray mask = readAll(maskFile), states = readAll(stateFile);
        // At least one kind must be on, so that a rewrite from the renamed list would show up as a
        // difference.
        QVERIFY(states.contains('1'));
        QVERIFY(c.start());
        QVERIFY(LanguageSwitch::instance().apply(1));
        QVERIFY(LanguageSwitch::instance().apply(0));
        QCOMPARE(readAll(maskFile), mask);
        QCOMPARE(readAll(stateFile), states);
    }

    // Each file kind reads whole in both languages, with no scrolling across the list.
    void fileKindsShowWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 0;
        QTest::newRow("French") << 1;
    }
    void fileKindsShowWhole()
    {
        QFETCH(int, language);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        QVERIFY(LanguageSwitch::instance().apply(language));
        ConfigWindow* w = c.window->configWindow();
        w->show();
        w->pages->setCurrentWidget(w->explorerPage);
        // Lets the page lay out before the widest item and the viewport width are measured.
        QApplication::processEvents();
        QListWidget* list = w->fileKinds;
        // sizeHintForColumn gives the room the longest item text needs; a viewport at least that
        // wide needs no horizontal scrolling.
        const int widest = list->sizeHintForColumn(0);
        w->close();
        // English is restored before the check, so a failure does not leave the shared
        // LanguageSwitch in French for later tests.
        QVERIFY(LanguageSwitch::instance().apply(0));
        QVERIFY2(widest <= list->viewport()->width(),
                 qPrintable(QStringLiteral("needs %1, has %2").arg(widest).arg(list->viewport()->width())));
    }

    void equalValueSwitches_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("partnerAfter");
        // Columns: the spin box set, its partner, the lock button joining them, the lock state,
        // the value set and the partner's value afterwards. "height free" leaves SpinW at its
        // start value 120, and "horizontal spacing free" leaves SpinSV at 4.
        QTest::newRow("height locked") << "SpinH" << "SpinW" << "Lock1" << true << 200 << 200;
        QTest::newRow("height free") << "SpinH" << "SpinW" << "Lock1" << false << 200 << 120;
        QTest::newRow("width locked") << "SpinW" << "SpinH" << "Lock1" << true << 64 << 64;
        QTest::newRow("vertical spacing locked") << "SpinSV" << "SpinSH" << "Lock2" << true << 9 << 9;
        QTest::newRow("horizontal spacing free") << "SpinSH" << "SpinSV" << "Lock2" << false << 9 << 4;
    }
    void equalValueSwitches()
    {
        QFETCH(QString, changed);
        QFETCH(QString, partner);
        QFETCH(QString, lock);
        QFETCH(bool, locked);
        QFETCH(int, value);
        QFETCH(int, partnerAfter);
        ScopedTestDialogs dialogs;
        FreshInstallation inst;
        // Built on its own over a fresh installation, without a main window, so only the window's
        // signals are observed.
        ConfigWindow w(inst.root);
        QList<int> heights, widths;
        connect(&w, &ConfigWindow::thumbnailHeightChanged, this, [&](int v) { heights.append(v); });
        connect(&w, &ConfigWindow::thumbnailWidthChanged, this, [&](int v) { widths.append(v); });
        w.findChild<QToolButton*>(lock)->setChecked(locked);
        w.findChild<QSpinBox*>(changed)->setValue(value);
        QCOMPARE(w.findChild<QSpinBox*>(partner)->value(), partnerAfter);
        // Only the height rows check the signals: the height is always reported, while a width
        // signal comes only when the lock pushes the new value into SpinW.
        if (changed == QLatin1String("SpinH")) {
            QCOMPARE(heights.last(), value);
            QCOMPARE(widths.isEmpty(), !locked);
        }
    }

    void explorerOriginalSettingsKeepFilters()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        w->show();
        w->fileKinds->item(0)->setCheckState(Qt::Unchecked);
        // The mask is taken after the unchecking, so it already holds that change and must survive
        // the reset unchanged.
        const QByteArray maskBefore = readAll(c.inst.path(QStringLiteral("Config/Filter1.flt")));
        w->sizeLock->setChecked(false);
        w->SpinH->setValue(50);
        w->SpinClipping->setValue(30);
        w->sortingChoice->setCurrentIndex(ConfigWindow::ByCreation);
        w->qualityChoice->setCurrentIndex(ConfigWindow::HighQuality);
        // The language changes as soon as the combo does, so the confirmation below appears in
        // French.
        w->Translation->setCurrentIndex(1);
        w->pages->setCurrentWidget(w->explorerPage);
        dialogs->answerQuestion(true);
        w->restoreButton->click();
        QVERIFY(dialogs->texts().last().contains(QStringLiteral("\"Explorateur\"")));
        // The Explorer reset restores sizes, spacing, clipping, lock, sorting, quality, layout and
        // caption, but keeps the file kinds, their filter file and the language.
        QCOMPARE(w->SpinH->value(), 120);
        QCOMPARE(w->SpinW->value(), 120);
        QCOMPARE(w->SpinSH->value(), 4);
        QCOMPARE(w->SpinClipping->value(), 0);
        QVERIFY(w->sizeLock->isChecked());
        QCOMPARE(w->sortingChoice->currentIndex(), int(ConfigWindow::ByName));
        QCOMPARE(w->qualityChoice->currentIndex(), int(ConfigWindow::MediumQuality));
        QCOMPARE(w->layoutChoice->currentIndex(), int(ConfigWindow::Columns));
        QCOMPARE(w->topCaption->currentIndex(), int(ConfigWindow::DimensionsAndSize));
        QCOMPARE(w->fileKinds->item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(readAll(c.inst.path(QStringLiteral("Config/Filter1.flt"))), maskBefore);
        QCOMPARE(w->Translation->currentIndex(), 1);
        QCOMPARE(LanguageSwitch::instance().currentIndex(), 1);
        // Back to English before close, so the change does not last past this test.
        w->Translation->setCurrentIndex(0);
        w->close();
    }

    // The three columns: what each reaches.
    void columnsReachTheirViews()
    {
        ScopedTestDialogs dialogs;
        FreshInstallation inst;
        ConfigWindow w(inst.root);
        imaging::ImageView visible, hide, preview, original, result;
        // Column 0 reaches the visible view, column 1 the hide view, and column 2 the preview plus
        // the views returned by processingViews.
        ConfigWindow::Targets t;
        t.visibleView = &visible;
        t.hideView = &hide;
        t.previewView = &preview;
        t.processingViews = [&] { return QList<imaging::ImageView*>{&original, &result}; };
        w.setTargets(t);
        // Taken before any change, so the check below shows that column 2's colour does not reach
        // the visible view.
        const QColor before = visible.backgroundColour();

        const QColor red(200, 10, 20);
        dialogs->answerColour(red);
        w.BackgroundColor[2]->click();
        for (imaging::ImageView* v : {&preview, &original, &result})
            QCOMPARE(v->backgroundColour(), red);
        QCOMPARE(visible.backgroundColour(), before);
        // A view shown later (the preview opening, the image-processing window) takes the column too.
        imaging::ImageView later;
        w.backgroundStyle[2]->setCurrentIndex(0);
        // A view outside the targets gets column 2's colour and style on demand; index 0 of the
        // style combo is the chessboard.
        w.applyFullScreenBackground(later);
        QCOMPARE(later.backgroundColour(), red);
        QCOMPARE(later.backgroundStyle(), imaging::BackgroundStyle::Chessboard);

        w.zoomFilter[2]->setCurrentIndex(int(imaging::ZoomFilter::Best));
        QCOMPARE(preview.zoomFilter(), imaging::ZoomFilter::Best);
        // Column 2's zoom filter reaches only the preview, while its "Delaying" box below reaches
        // all three views.
        QCOMPARE(original.zoomFilter(), imaging::ZoomFilter::Fast); // the zoom filter stays with the preview
        w.delayedZoom[2]->setChecked(false);
        for (imaging::ImageView* v : {&preview, &original, &result})
            QVERIFY(!v->delayedZoomFilter());

        w.backgroundStyle[1]->setCurrentIndex(3);
        // Column 1's style index 3 gives Solid on the hide view; the visible view keeps its
        // CrossHatch.
        QCOMPARE(hide.backgroundStyle(), imaging::BackgroundStyle::Solid);
        QCOMPARE(visible.backgroundStyle(), imaging::BackgroundStyle::CrossHatch);
        w.zoomFilter[0]->setCurrentIndex(int(imaging::ZoomFilter::None));
        QCOMPARE(visible.zoomFilter(), imaging::ZoomFilter::None);

        // "Original settings" on the Workspace page puts every column back at once.
        dialogs->answerQuestion(true);
        // No page is selected, so the window's first page, Workspace, is reset. Afterwards every
        // view is back at colour 24, 24, 24, CrossHatch, delayed zoom and the Fast filter.
        w.restoreButton->click();
        for (imaging::ImageView* v : {&visible, &hide, &preview, &original, &result}) {
            QCOMPARE(v->backgroundColour(), QColor(24, 24, 24));
            QCOMPARE(v->backgroundStyle(), imaging::BackgroundStyle::CrossHatch);
            QVERIFY(v->delayedZoomFilter());
        }
        QCOMPARE(visible.zoomFilter(), imaging::ZoomFilter::Fast);
        QCOMPARE(preview.zoomFilter(), imaging::ZoomFilter::Fast);
    }

    // The "Full screen" column reaches the real image-processing window: at once, and each time that
    // window opens (its own showing would otherwise put the main window's colour back).
    void fullScreenColumnReachesProcessingWindow()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        ImageProcessingWindow* processing = c.window->imageProcessingWindow();
        QVERIFY(processing);
        const QColor teal(10, 150, 140);
        w->show();
        dialogs->answerColour(teal);
        w->BackgroundColor[2]->click();
        w->backgroundStyle[2]->setCurrentIndex(0);
        w->close();
        // The colour reached the processing views without that window being opened.
        for (imaging::ImageView* v : {processing->OriginalView, processing->ResultView})
            QCOMPARE(v->backgroundColour(), teal);
        QVERIFY(c.window->VisibleImg->backgroundColour() != teal);

        // The views are given another colour meanwhile; opening the window applies the column again.
        processing->OriginalView->setBackgroundColour(Qt::yellow);
        processing->ResultView->setBackgroundColour(Qt::yellow);
        QColor seen[2];
        imaging::BackgroundStyle style{};
        // The zero-delay timer fires once the processing window runs its own event loop, so the
        // lambda reads the views while the window is open and then rejects it; the checks after
        // trigger() rely on this.
        QTimer::singleShot(0, processing, [&] {
            seen[0] = processing->OriginalView->backgroundColour();
            seen[1] = processing->ResultView->backgroundColour();
            style = processing->ResultView->backgroundStyle();
            processing->reject();
        });
        c.window->command(QStringLiteral("C5"))->trigger();
        QCOMPARE(seen[0], teal);
        QCOMPARE(seen[1], teal);
        QCOMPARE(style, imaging::BackgroundStyle::Chessboard);
        // Closing the main window asks a question; the answer is queued in advance so the close
        // goes through.
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());
    }

    void processingWindowTakesTheConfiguredZoom_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("delaying");
        QTest::newRow("none, not delayed") << int(imaging::ZoomFilter::None) << false;
        QTest::newRow("fast, delayed") << int(imaging::ZoomFilter::Fast) << true;
        QTest::newRow("best, not delayed") << int(imaging::ZoomFilter::Best) << false;
    }

    // The "Full screen" zoom filter and "Delaying" reach the image-processing window's views each time
    // it opens; its own pop-up items change them while it is open, and overwrite nothing.
    void processingWindowTakesTheConfiguredZoom()
    {
        QFETCH(int, filter);
        QFETCH(bool, delaying);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        ImageProcessingWindow* processing = c.window->imageProcessingWindow();
        w->show();
        w->zoomFilter[2]->setCurrentIndex(filter);
        w->delayedZoom[2]->setChecked(delaying);
        w->close();

        // A snapshot of both views' filter and delay, plus the checked state of the window's two
        // pop-up items.
        struct Seen
        {
            imaging::ZoomFilter filter[2];
            bool delayed[2];
            bool zoomItem, delayItem;
        };
        auto look = [processing] {
            Seen seen{};
            int i = 0;
            for (imaging::ImageView* v : {processing->OriginalView, processing->ResultView}) {
                seen.filter[i] = v->zoomFilter();
                seen.delayed[i++] = v->delayedZoomFilter();
            }
            seen.zoomItem = processing->m_zoomFilterAction->isChecked();
            seen.delayItem = processing->m_delayZoomFilterAction->isChecked();
            return seen;
        };
        // With flip, both pop-up items are triggered once while the window is open, and the views
        // are read before and after.
        auto open = [&](bool flip) {
            Seen opened{}, flipped{};
            QTimer::singleShot(0, processing, [&] {
                opened = look();
                if (flip) {
                    processing->m_zoomFilterAction->trigger();
                    processing->m_delayZoomFilterAction->trigger();
                }
                flipped = look();
                processing->reject();
            });
            c.window->command(QStringLiteral("C5"))->trigger();
            return std::pair{opened, flipped};
        };
        const imaging::ZoomFilter configured = imaging::ZoomFilter(filter);
        const auto [opened, flipped] = open(true);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(opened.filter[i], configured);
            QCOMPARE(opened.delayed[i], delaying);
            // The zoom item toggles between None and Best: a configured None flips to Best, and
            // Fast or Best flips to None. Delay just inverts.
            QCOMPARE(flipped.filter[i],
                     configured == imaging::ZoomFilter::None ? imaging::ZoomFilter::Best : imaging::ZoomFilter::None);
            QCOMPARE(flipped.delayed[i], !delaying);
        }
        // The pop-up items say what the views do.
        QCOMPARE(opened.zoomItem, configured != imaging::ZoomFilter::None);
        QCOMPARE(opened.delayItem, delaying);
        // The configuration keeps its choice, and the next opening starts from it again.
        QCOMPARE(w->zoomFilter[2]->currentIndex(), filter);
        QCOMPARE(w->delayedZoom[2]->isChecked(), delaying);
        // A second opening with no flip must start from the configured values, not from the
        // flipped ones.
        const auto [again, unchanged] = open(false);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(again.filter[i], configured);
            QCOMPARE(again.delayed[i], delaying);
        }
        Q_UNUSED(unchanged);
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());
    }

    // Each background button keeps the colour dialog's custom colours of its own: the dialog opens
    // with the stored ones, and those the user defines come back into the button and are in the
    // settings file written at close.
    void customColoursStoredPerButton()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        const QString ini = c.inst.path(QStringLiteral("Config/Orvelle Free.ini"));
        {
            // Seeds two custom colours for BackgroundColor3, the key behind button index 2, before
            // the composer starts and reads the file.
            SettingsFile before(ini);
            before.setValue(QStringLiteral("Gen2"), QStringLiteral("BackgroundColor3.CustomColors"),
                            QStringLiteral("#102030,#405060"));
            QVERIFY(before.flush().ok());
        }
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        w->show();
        // The colour dialog offers sixteen custom slots; the answer fills them with the two stored
        // colours, one new colour and white for the rest.
        QList<QColor> defined(16, QColor(Qt::white));
        defined[0] = QColor(0x10, 0x20, 0x30);
        defined[1] = QColor(0x40, 0x50, 0x60);
        defined[2] = QColor(0xaa, 0xbb, 0xcc);
        dialogs->answerColour(QColor(0xaa, 0xbb, 0xcc), defined);
        w->BackgroundColor[2]->click();
        const QList<QColor> opened = dialogs->shown().back().customColours;
        QCOMPARE(opened.size(), 16); // the dialog's sixteen spare colours
        // The dialog opens with the stored colours first and white in the empty slots.
        QCOMPARE(opened.mid(0, 3),
                 QList<QColor>({QColor(0x10, 0x20, 0x30), QColor(0x40, 0x50, 0x60), QColor(Qt::white)}));
        QCOMPARE(w->BackgroundColor[2]->colour(), QColor(0xaa, 0xbb, 0xcc));
        QStringList names;
        for (const QColor& colour : defined)
            names << colour.name();
        // The button keeps all sixteen colours as one comma-joined list of names, such as
        // "#102030,#405060,#aabbcc,#ffffff,…".
        QCOMPARE(w->BackgroundColor[2]->customColours(), names.join(QLatin1Char(',')));
        // A colour made in the dialog and then cancelled is kept too; another button has its own set.
        QList<QColor> first(16, QColor(Qt::white));
        first[0] = QColor(1, 2, 3);
        // An invalid colour answers as a cancel: button 0 keeps 24, 24, 24, yet the custom colours
        // defined in the dialog are still stored.
        dialogs->answerColour(QColor(), first);
        w->BackgroundColor[0]->click();
        // Button 0 had nothing stored, so its dialog opened with white in the first slot and not
        // with button 2's colours.
        QCOMPARE(dialogs->shown().back().customColours.value(0), QColor(Qt::white));
        QCOMPARE(w->BackgroundColor[0]->colour(), QColor(24, 24, 24));
        w->close();

        SettingsFile written(ini);
        QCOMPARE(
            written.value(QStringLiteral("Gen2"), QStringLiteral("BackgroundColor3.CustomColors")).value_or(QString()),
            names.join(QLatin1Char(',')));
        QVERIFY(written.value(QStringLiteral("Gen2"), QStringLiteral("BackgroundColor1.CustomColors"))
                    .value_or(QString())
                    .startsWith(QStringLiteral("#010203,#ffffff,")));
        // The colour is stored as a number with red in the low byte: 0xaa | 0xbb << 8 | 0xcc << 16
        // is 0xccbbaa, which is 13417386.
        QCOMPARE(
            written.value(QStringLiteral("Gen2"), QStringLiteral("BackgroundColor3.ColorValue")).value_or(QString()),
            QString::number(0xaa | 0xbb << 8 | 0xcc << 16));
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());
    }

    // The explorer's own settings come back at the next start as the explorer had them.
    void explorerSettingsRestoredAtStart()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        w->show();
        w->spacingLock->setChecked(false);
        w->SpinSH->setValue(9);
        w->SpinSV->setValue(2);
        w->topCaption->setCurrentIndex(ConfigWindow::FileName);
        w->bottomCaption->setCurrentIndex(ConfigWindow::Extension);
        w->sortingChoice->setCurrentIndex(ConfigWindow::ByExtension);
        w->qualityChoice->setCurrentIndex(ConfigWindow::HighQuality);
        w->close();
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());

        // Replacing the window destroys the closed one; the new one starts from the same
        // installation, so only stored settings can carry the values.
        c.window = std::make_unique<ComposerMainWindow>(c.inst.root);
        QVERIFY(c.window->startUp());
        ExplorerView* view = c.window->Folder;
        QCOMPARE(view->horizontalSpacing(), 9);
        QCOMPARE(view->verticalSpacing(), 2);
        // The explorer takes these values at start-up, without the configuration window being
        // shown.
        QCOMPARE(view->topText(), int(ExplorerView::FileName));
        QCOMPARE(view->bottomText(), int(ExplorerView::Extension));
        QCOMPARE(view->sorting(), int(ExplorerView::ByExtension));
        QCOMPARE(view->quality(), int(ExplorerView::HighQuality));
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());
    }

    // Stored at close, restored at the next start before the window is shown.
    void choicesRestoredAtStart()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ConfigWindow* w = c.window->configWindow();
        w->show();
        w->backgroundStyle[0]->setCurrentIndex(0);
        w->sizeLock->setChecked(false);
        w->SpinH->setValue(150);
        w->SpinW->setValue(90);
        w->SpinClipping->setValue(25);
        w->layoutChoice->setCurrentIndex(ConfigWindow::OneRow);
        w->MRUHT->setChecked(true);
        field(w, QStringLiteral("ElHotKey1"))->setKeySequence(QKeySequence(QStringLiteral("Ctrl+J")));
        w->close();
        // The OneRow layout shows on the main window as the checked HorOR command once the
        // configuration window closes.
        QVERIFY(c.window->command(QStringLiteral("HorOR"))->isChecked());
        // Gives the text list one entry, so emptying it at close can be seen.
        QVERIFY(writeAll(c.inst.path(QStringLiteral("Config/04.mru")), "/tmp/a.txt\r\n"));
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());
        // "Auto clear MRU": the text list is emptied at close, the others are kept.
        QCOMPARE(readAll(c.inst.path(QStringLiteral("Config/04.mru"))), QByteArray());

        c.window = std::make_unique<ComposerMainWindow>(c.inst.root);
        QVERIFY(c.window->startUp());
        w = c.window->configWindow();
        QCOMPARE(c.window->VisibleImg->backgroundStyle(), imaging::BackgroundStyle::Chessboard);
        QCOMPARE(w->SpinH->value(), 150);
        QCOMPARE(w->SpinW->value(), 90);
        QCOMPARE(w->SpinClipping->value(), 25);
        QVERIFY(w->MRUHT->isChecked());
        QCOMPARE(c.window->command(QStringLiteral("N2"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
        // The clipping value is also kept in the main window's storage, under
        // SettingHide/Clipping.
        QCOMPARE(c.window->storage().readInt(QStringLiteral("SettingHide"), QStringLiteral("Clipping"), 0), 25);
        QVERIFY(c.window->command(QStringLiteral("HorOR"))->isChecked());
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());
    }
};

QTEST_MAIN(TestConfigWindow)
#include "test_configwindow.moc"
