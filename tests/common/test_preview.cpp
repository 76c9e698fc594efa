/*
 * Checks PrvFullScreen, the preview window, in its Composer and Reader variants. Owner stands in
 * for a main window: a settings file, a text catalogue, two ImageView panes and two single-shot
 * timers through which the preview gets reopened. The checks have to run while the preview is
 * open, so each test queues them in a WhileOpen, which runs one step per Show event and closes the
 * window when the steps run out or one fails; the test waits on open.done(). init installs a
 * TestDialogs that tests answer and inspect, and cleanup passes nullptr in its place.
 */
#include "common/formstorage.h"
#include "common/preview.h"
#include "common/settingsfile.h"
#include "common/testdialogs.h"
#include "common/textcatalogue.h"
#include "imaging/picture.h"
#include "support/testsupport.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <deque>
#include <functional>
#include <map>
#include <memory>

using namespace orvelle;
using imaging::BackgroundStyle;
using imaging::ImageView;
using imaging::MouseMode;
using imaging::ZoomFilter;
using Variant = PrvFullScreen::Variant;

// Declaring the metatype lets Variant be a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(orvelle::PrvFullScreen::Variant)

namespace {

// A picture whose pixels tell it apart from any other made with another seed.
Picture pattern(int width, int height, int seed)
{
    // Each channel mixes x, y and the seed and is masked to 0..255; seed 1 at (0, 0) gives
    // qRgb(31, 17, 1).
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed * 31) & 0xFF, (y * 5 + seed * 17) & 0xFF, (x ^ y ^ seed) & 0xFF));
    }
    return Picture::fromQImage(image);
}

// Runs the queued steps one by one, each time the window is shown, while it is open. A showing with no
// step left fails the test and is closed, so that nothing blocks.
class WhileOpen : public QObject
{
public:
    // The filter goes on the watched window itself, so every Show it receives passes through
    // eventFilter.
    explicit WhileOpen(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    void add(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    // Done only once every step has run and the window is hidden again; adding a step makes the
    // same object usable for another showing.
    bool done() const { return m_steps.empty() && !m_window->isVisible(); }
    int showings() const { return m_showings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            ++m_showings;
            // The step runs from a zero-delay timer, after the Show event has been handled, not
            // from inside the filter.
            QTimer::singleShot(0, this, [this] {
                if (m_steps.empty()) {
                    QTest::qFail("the preview was shown once more than expected", __FILE__, __LINE__);
                } else {
                    // The step is taken off the queue before it runs, so a step that fails partway
                    // is not run again at the next showing.
                    const std::function<void()> step = std::move(m_steps.front());
                    m_steps.pop_front();
                    step();
                }
                // A step that failed before closing the window must not leave the test waiting on it.
                if (m_window->isVisible() && (m_steps.empty() || QTest::currentTestFailed()))
                    QMetaObject::invokeMethod(m_window, "reject", Qt::QueuedConnection);
            });
        }
        // The event is passed on, not swallowed, so the window still handles its own Show.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    std::deque<std::function<void()>> m_steps;
    int m_showings = 0;
};

// The owner's side: two panes, the preview source and the two reopening timers, as a main window has.
struct Owner
{
    SettingsFile settings;
    TextCatalogue catalogue;
    std::unique_ptr<PrvFullScreen> preview;
    std::unique_ptr<ImageView> visible = std::make_unique<ImageView>();
    std::unique_ptr<ImageView> hidden = std::make_unique<ImageView>();
    QTimer Timer3;
    QTimer Timer4;
    // 1 picks the visible pane and any other value the hidden one, as source() shows.
    int previewSource = 1;
    int fired3 = 0;
    int fired4 = 0;

    Owner(Variant variant, const QString& iniPath) : settings(iniPath)
    {
        // The catalogue follows the variant. A failed load only records a test failure:
        // construction goes on.
        const Status loaded = catalogue.loadProgram(variant == Variant::Composer ? TextCatalogue::Program::Composer
                                                                                 : TextCatalogue::Program::Reader);
        if (!loaded)
            QTest::qFail(qPrintable(loaded.error()), __FILE__, __LINE__);
        preview = std::make_unique<PrvFullScreen>(variant, nullptr, &settings, &catalogue);
        // The preview is handed the owner's timers. Each timeout stops its timer, counts itself
        // and reopens the preview on the pane currently chosen, so a test can check that each
        // timer fired once.
        preview->setReopenTimers(&Timer3, &Timer4);
        QObject::connect(&Timer3, &QTimer::timeout, [this] {
            Timer3.stop();
            ++fired3;
            preview->reopen(source());
        });
        QObject::connect(&Timer4, &QTimer::timeout, [this] {
            Timer4.stop();
            ++fired4;
            preview->reopen(source());
        });
        // The panes get different sizes and seeds, so a comparison of pictures tells which pane
        // the preview took.
        visible->setPicture(pattern(640, 480, 1));
        hidden->setPicture(pattern(200, 150, 2));
        for (ImageView* v : {visible.get(), hidden.get()}) {
            // The panes are sized and shown so that they have real viewports;
            // showViewKeepsZoomAndMiddle reads the visible one's.
            v->resize(320, 240);
            v->show();
        }
    }
    ImageView& source() { return previewSource == 1 ? *visible : *hidden; }
    int showFullScreen(int which)
    {
        // The source is recorded before showView, so later reopenings through the timers use the
        // same pane.
        previewSource = which;
        return preview->showView(source());
    }
};

bool framed(const PrvFullScreen& p)
{
    // Framed means tool bar shown, a window frame, maximised and not full screen; borderless below
    // is the opposite state.
    return !p.ToolBar->isHidden() && !(p.windowFlags() & Qt::FramelessWindowHint) && p.isMaximized() &&
           !p.isFullScreen();
}

bool borderless(const PrvFullScreen& p)
{
    return p.ToolBar->isHidden() && (p.windowFlags() & Qt::FramelessWindowHint) && p.isFullScreen();
}

void sendWheel(ImageView* view, int notches)
{
    const QPointF pos(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
    for (int i = 0; i < notches; ++i) {
        // Each notch is sent at the viewport's centre with an angle delta of 120, the size of one
        // wheel step, and delivered at once by sendEvent.
        QWheelEvent wheel(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &wheel);
    }
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestDialogs* m_dialogs = nullptr;

    QString ini(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".ini")); }
    QString writePng(const QString& name, const Picture& picture) const
    {
        const QString path = m_dir.filePath(name);
        // QVERIFY returns from its function with no value, so it sits in a lambda inside this
        // QString-returning helper.
        [&] { QVERIFY(picture.toQImage().save(path, "PNG")); }();
        return path;
    }

private slots:
    void init()
    {
        auto dialogs = std::make_unique<TestDialogs>();
        m_dialogs = dialogs.get();
        setDialogs(std::move(dialogs));
    }
    void cleanup()
    {
        setDialogs(nullptr);
        m_dialogs = nullptr;
    }

    void variants_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<double>("maxZoom");
        QTest::addColumn<double>("minZoom");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("path");
        // Composer stores under "FS", zooms from 1 to 2000, reopens after 10 ms and centres panel
        // 0. Reader stores under "Prev", allows up to 3000 with no lower bound, reopens after 1 ms
        // and aligns left.
        QTest::newRow("composer") << Variant::Composer << 2000.0 << 1.0 << 10 << int(Qt::AlignCenter) << "FS";
        QTest::newRow("reader") << Variant::Reader << 3000.0 << 0.0 << 1 << int(Qt::AlignLeft | Qt::AlignVCenter)
                                << "Prev";
    }
    // The differences between the two programs' previews, and the wheel stopping at the zoom limits.
    void variants()
    {
        QFETCH(Variant, variant);
        QFETCH(double, maxZoom);
        QFETCH(double, minZoom);
        QFETCH(int, interval);
        QFETCH(int, alignment);
        QFETCH(QString, path);
        Owner owner(variant, ini(QStringLiteral("variants")));
        PrvFullScreen& p = *owner.preview;
        QCOMPARE(p.objectName(), QStringLiteral("PrvFullScreen"));
        QCOMPARE(p.windowTitle(), QStringLiteral("Preview"));
        QCOMPARE(p.storage().storagePath(), path);
        QCOMPARE(owner.Timer3.interval(), interval);
        QCOMPARE(owner.Timer4.interval(), interval);
        QVERIFY(owner.Timer3.isSingleShot() && owner.Timer4.isSingleShot());
        QCOMPARE(int(p.findChild<QLabel*>(QStringLiteral("StatusPanel0"))->alignment()), alignment);
        QCOMPARE(p.findChild<QLabel*>(QStringLiteral("StatusPanel1"))->width(), 100);
        QCOMPARE(p.ImgFS->backgroundColour(), QColor(24, 24, 24));
        QCOMPARE(p.ImgFS->backgroundStyle(), BackgroundStyle::CrossHatch);
        QCOMPARE(p.ImgFS->zoomStep(), 20.0);

        WhileOpen open(&p);
        open.add([&] {
            QVERIFY(framed(p));
            // Panel 1 is 100 wide, and panel 0 takes the window's width less 120.
            QCOMPARE(p.findChild<QLabel*>(QStringLiteral("StatusPanel0"))->width(), p.width() - 120);
            // Three notches from 90% of the maximum would pass it; the zoom must stop exactly at
            // the maximum, and the status panel shows it.
            p.ImgFS->setZoom(maxZoom * 0.9);
            sendWheel(p.ImgFS, 3);
            QCOMPARE(p.ImgFS->zoom(), maxZoom);
            QCOMPARE(p.statusText(1), QStringLiteral("Zoom: %1%").arg(int(maxZoom)));
            // Composer raises 0.2 to its minimum of 1; Reader has no minimum to check against, so
            // it is only required to go below 1.
            p.ImgFS->setZoom(0.2);
            if (minZoom > 0)
                QCOMPARE(p.ImgFS->zoom(), minZoom);
            else
                QVERIFY(p.ImgFS->zoom() < 1.0);
            // Closing ends the step, and with no step left WhileOpen's done() becomes true.
            p.m_closeAction->trigger();
        });
        owner.showFullScreen(1);
        QTRY_VERIFY(open.done());
    }

    void menuAndShortcuts()
    {
        Owner owner(Variant::Reader, ini(QStringLiteral("menu")));
        PrvFullScreen& p = *owner.preview;
        const QList<QAction*> items = p.m_viewMenu->actions();
        QStringList names;
        for (QAction* a : items)
            names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
        // Separators appear as "-", including the one after C1 at the end.
        QCOMPARE(names, QStringList({"A1", "A2", "A3", "-", "A4", "A5", "A6", "A7", "-", "C1", "-"}));
        const std::pair<const char*, QKeySequence> keys[] = {
            {"A1", QKeySequence(Qt::CTRL | Qt::Key_S)}, {"A2", QKeySequence(Qt::CTRL | Qt::Key_Z)},
            {"A3", QKeySequence(Qt::CTRL | Qt::Key_F)}, {"A4", QKeySequence(Qt::Key_F9)},
            {"A5", QKeySequence(Qt::Key_F10)},          {"A6", QKeySequence(Qt::Key_F11)},
            {"A7", QKeySequence(Qt::Key_F12)},          {"C1", QKeySequence(Qt::CTRL | Qt::Key_Q)}};
        for (const auto& [name, key] : keys) {
            QAction* a = p.findChild<QAction*>(QLatin1String(name));
            QVERIFY2(a, name);
            QCOMPARE(a->shortcut(), key);
            // Reachable by shortcut while the menu is closed.
            QVERIFY2(p.actions().contains(a), name);
        }
        // Scroll is the default mode, and real full screen starts unchecked.
        QVERIFY(p.m_scrollAction->isChecked() && !p.m_zoomToSelectionAction->isChecked() &&
                !p.m_realFullScreenAction->isChecked());
        QCOMPARE(p.m_fullSizeButton->text(), QStringLiteral("1:1"));
    }

    void viewActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("toolButton");
        for (const char* n : {"A4", "A5", "A6", "A7"})
            QTest::newRow(n) << QString::fromLatin1(n) << false;
        QTest::newRow("RzToolButton14") << QStringLiteral("RzToolButton14") << true;
        QTest::newRow("RzToolButton10") << QStringLiteral("RzToolButton10") << true;
        QTest::newRow("RzToolButton11") << QStringLiteral("RzToolButton11") << true;
        QTest::newRow("RzToolButton12") << QStringLiteral("RzToolButton12") << true;
    }
    // Each item and each tool button does to ImgFS what the view's own command does to a twin view.
    void viewActions()
    {
        QFETCH(QString, name);
        QFETCH(bool, toolButton);
        Owner owner(Variant::Composer, ini(QStringLiteral("actions")));
        PrvFullScreen& p = *owner.preview;
        owner.visible->setPicture(pattern(1500, 400, 3));
        // Member function pointers convert to std::function<void(ImageView&)>, which calls them on
        // the view passed in.
        const std::map<QString, std::function<void(ImageView&)>> expected = {
            {"A4", &ImageView::fitToWidth},  {"RzToolButton14", &ImageView::fitToWidth},
            {"A5", &ImageView::fitToHeight}, {"RzToolButton10", &ImageView::fitToHeight},
            {"A6", &ImageView::fullSize},    {"RzToolButton11", &ImageView::fullSize},
            {"A7", &ImageView::centre},      {"RzToolButton12", &ImageView::centre}};
        WhileOpen open(&p);
        open.add([&] {
            // The twin is set up like ImgFS, with no frame, no scroll bars, the same zoom limits
            // and the same picture, so the same command gives the same zoom and scroll once their
            // viewports match.
            ImageView twin;
            twin.setFrameShape(QFrame::NoFrame);
            twin.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            twin.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            twin.setMaxZoom(p.ImgFS->maxZoom());
            twin.setMinZoom(p.ImgFS->minZoom());
            twin.setPictureFrom(*p.ImgFS);
            twin.show();
            QVERIFY(QTest::qWaitForWindowExposed(&twin));
            // The preview takes its maximised size after it is first shown.
            QTRY_VERIFY([&] {
                twin.resize(p.ImgFS->size());
                // The twin is resized on every poll until its viewport matches ImgFS, and ImgFS is
                // wider than 700, which shows the maximised size has taken effect.
                return twin.viewportSize() == p.ImgFS->viewportSize() && p.ImgFS->width() > 700;
            }());
            // Both start at zoom 37 and scroll (5, 3), so every command has something to change.
            p.ImgFS->setZoom(37);
            p.ImgFS->setScrollPosition(QPointF(5, 3));
            twin.setZoom(37);
            twin.setScrollPosition(QPointF(5, 3));
            expected.at(name)(twin);
            if (toolButton)
                p.findChild<QToolButton*>(name)->click();
            else
                p.findChild<QAction*>(name)->trigger();
            QCOMPARE(p.ImgFS->zoom(), twin.zoom());
            QCOMPARE(p.ImgFS->scrollPosition(), twin.scrollPosition());
            // The status panel shows the zoom rounded to a whole percent.
            QCOMPARE(p.statusText(1), QStringLiteral("Zoom: %1%").arg(std::lround(twin.zoom())));
            p.m_closeAction->trigger();
        });
        owner.showFullScreen(1);
        QTRY_VERIFY(open.done());
    }

    void mouseModes()
    {
        Owner owner(Variant::Composer, ini(QStringLiteral("modes")));
        PrvFullScreen& p = *owner.preview;
        QCOMPARE(p.ImgFS->mouseMode(), MouseMode::Scroll);
        p.m_zoomToSelectionAction->trigger();
        // The two mode actions are exclusive, and the checked one sets ImgFS's mouse mode.
        QVERIFY(p.m_zoomToSelectionAction->isChecked() && !p.m_scrollAction->isChecked());
        QCOMPARE(p.ImgFS->mouseMode(), MouseMode::ZoomToSelection);
        p.m_scrollAction->trigger();
        QVERIFY(p.m_scrollAction->isChecked() && !p.m_zoomToSelectionAction->isChecked());
        QCOMPARE(p.ImgFS->mouseMode(), MouseMode::Scroll);
    }

    void realFullScreenTwice_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<int>("source");
        // The Composer row previews the hidden pane and the Reader row the visible one.
        QTest::newRow("composer, image to hide") << Variant::Composer << 2;
        QTest::newRow("reader, visible image") << Variant::Reader << 1;
    }
    // Checked: closes, the first timer reopens it borderless without its tool bar; unchecked: the second
    // timer reopens it framed with its tool bar. The same image every time.
    void realFullScreenTwice()
    {
        QFETCH(Variant, variant);
        QFETCH(int, source);
        Owner owner(variant, ini(QStringLiteral("realfs")));
        PrvFullScreen& p = *owner.preview;
        owner.previewSource = source;
        const Picture shown = owner.source().picture();
        QSignalSpy switched(&p, &PrvFullScreen::realFullScreenSwitched);
        WhileOpen open(&p);
        open.add([&] {
            QVERIFY(framed(p));
            QCOMPARE(p.ImgFS->picture(), shown);
            // Checking hides the preview at once, blanks ImgFS and starts only the first timer.
            p.m_realFullScreenAction->trigger();
            QVERIFY(!p.isVisible());
            QVERIFY(p.ImgFS->isBlank());
            QVERIFY(owner.Timer3.isActive());
            QVERIFY(!owner.Timer4.isActive());
        });
        open.add([&] {
            // Polled because the borderless state may settle only after the Show that started the
            // step.
            QTRY_VERIFY(borderless(p));
            QVERIFY(p.m_realFullScreenAction->isChecked());
            QCOMPARE(owner.fired3, 1);
            QCOMPARE(p.ImgFS->picture(), shown);
            // Unchecking starts only the second timer, which brings the window back framed.
            p.m_realFullScreenAction->trigger();
            QVERIFY(owner.Timer4.isActive());
            QVERIFY(!owner.Timer3.isActive());
        });
        open.add([&] {
            QTRY_VERIFY(framed(p));
            QVERIFY(!p.m_realFullScreenAction->isChecked());
            QCOMPARE(owner.fired4, 1);
            QCOMPARE(p.ImgFS->picture(), shown);
            p.m_closeButton->click();
        });
        owner.showFullScreen(source);
        QTRY_VERIFY(open.done());
        // Three showings: the first and one per reopening. The signal reports true, then false,
        // and after the final close ImgFS is blank and neither timer is running.
        QCOMPARE(open.showings(), 3);
        QCOMPARE(switched.count(), 2);
        QCOMPARE(switched.at(0).at(0).toBool(), true);
        QCOMPARE(switched.at(1).at(0).toBool(), false);
        QVERIFY(p.ImgFS->isBlank());
        QVERIFY(!owner.Timer3.isActive() && !owner.Timer4.isActive());
    }

    void closingBlanks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("C1") << QStringLiteral("C1");
        QTest::newRow("tool button") << QStringLiteral("button");
        QTest::newRow("window close") << QStringLiteral("close");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    // However it closes, the next showing of the other view never shows the previous picture.
    void closingBlanks()
    {
        QFETCH(QString, how);
        Owner owner(Variant::Composer, ini(QStringLiteral("blank")));
        PrvFullScreen& p = *owner.preview;
        WhileOpen open(&p);
        open.add([&] {
            QCOMPARE(p.ImgFS->picture(), owner.visible->picture());
            if (how == QLatin1String("C1"))
                p.m_closeAction->trigger();
            else if (how == QLatin1String("button"))
                p.m_closeButton->click();
            else if (how == QLatin1String("close"))
                p.close();
            else
                QTest::keyClick(&p, Qt::Key_Escape);
            // Whichever way it closes, the window is hidden and ImgFS blanked before the step
            // returns.
            QVERIFY(!p.isVisible());
            QVERIFY(p.ImgFS->isBlank());
        });
        owner.showFullScreen(1);
        QTRY_VERIFY(open.done());

        // The image to hide, then an empty pane: never the visible image again.
        open.add([&] {
            QCOMPARE(p.ImgFS->picture(), owner.hidden->picture());
            p.m_closeAction->trigger();
        });
        owner.showFullScreen(2);
        QTRY_VERIFY(open.done());
        // With the hidden pane emptied, the preview must show nothing rather than the picture it
        // showed earlier.
        owner.hidden->clear();
        open.add([&] {
            QVERIFY(p.ImgFS->isBlank());
            p.m_closeAction->trigger();
        });
        owner.showFullScreen(2);
        QTRY_VERIFY(open.done());
    }

    // The preview takes the view's zoom and keeps the picture point in the middle of the pane in its middle.
    void showViewKeepsZoomAndMiddle()
    {
        Owner owner(Variant::Reader, ini(QStringLiteral("zoom")));
        PrvFullScreen& p = *owner.preview;
        owner.visible->setZoom(250);
        owner.visible->setScrollPosition(QPointF(400, 300));
        const QSize vs = owner.visible->viewportSize();
        // The pane's centre is taken in picture coordinates before the preview opens.
        const QPointF middle = owner.visible->viewportToImage(QPointF(vs.width() / 2.0, vs.height() / 2.0));
        WhileOpen open(&p);
        open.add([&] {
            QTRY_COMPARE(p.ImgFS->zoom(), 250.0);
            const QSize size = p.ImgFS->viewportSize();
            // The preview's centre must map back to that point within one pixel of Manhattan
            // distance.
            QTRY_VERIFY((p.ImgFS->viewportToImage(QPointF(size.width() / 2.0, size.height() / 2.0)) - middle)
                            .manhattanLength() < 1.0);
            QCOMPARE(p.statusText(1), QStringLiteral("Zoom: 250%"));
            // Panel 0 shows a path only for a file; a pane leaves it empty.
            QVERIFY(p.statusText(0).isEmpty());
            p.m_closeAction->trigger();
        });
        owner.showFullScreen(1);
        QTRY_VERIFY(open.done());
    }

    void showFile()
    {
        Owner owner(Variant::Composer, ini(QStringLiteral("file")));
        PrvFullScreen& p = *owner.preview;
        const Picture picture = pattern(120, 90, 9);
        const QString path = writePng(QStringLiteral("explorer file.png"), picture);
        WhileOpen open(&p);
        open.add([&] {
            // The path appears with the platform's separators.
            QCOMPARE(p.statusText(0), QDir::toNativeSeparators(path));
            QCOMPARE(p.ImgFS->picture().width(), 120);
            QCOMPARE(p.ImgFS->picture().toQImage(), picture.toQImage());
            // Small enough to be shown at full size.
            QCOMPARE(p.ImgFS->zoom(), 100.0);
            // Switching mode while a file is shown brings the same file back, not the owner's pane.
            p.m_realFullScreenAction->trigger();
        });
        open.add([&] {
            QTRY_VERIFY(borderless(p));
            QCOMPARE(p.statusText(0), QDir::toNativeSeparators(path));
            QCOMPARE(p.ImgFS->picture().toQImage(), picture.toQImage());
            p.m_realFullScreenAction->trigger();
        });
        open.add([&] {
            QTRY_VERIFY(framed(p));
            QCOMPARE(p.ImgFS->picture().toQImage(), picture.toQImage());
            p.m_closeAction->trigger();
            // Closing clears the path panel at once, not at the next showing.
            QVERIFY(p.statusText(0).isEmpty());
        });
        QVERIFY(p.showFile(path));
        QTRY_VERIFY(open.done());

        // The path panel does not carry over to a view shown next.
        open.add([&] {
            QVERIFY(p.statusText(0).isEmpty());
            QCOMPARE(p.ImgFS->picture(), owner.visible->picture());
            p.m_closeAction->trigger();
        });
        owner.showFullScreen(1);
        QTRY_VERIFY(open.done());
        // None of this may show a dialog.
        QVERIFY(m_dialogs->shown().empty());
    }

    void badFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing") << QStringLiteral("missing.png") << QByteArray();
        QTest::newRow("not a picture") << QStringLiteral("notes.png") << QByteArray("just some text\r\n");
        QTest::newRow("truncated PNG") << QStringLiteral("cut.png")
                                       << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    }
    // A file that cannot be read is reported and the window stays closed.
    void badFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        Owner owner(Variant::Composer, ini(QStringLiteral("bad")));
        PrvFullScreen& p = *owner.preview;
        const QString path = m_dir.filePath(name);
        // The "missing" row writes no file at all.
        if (!bytes.isEmpty())
            QVERIFY(test::writeAll(path, bytes));
        WhileOpen open(&p); // any showing fails the test
        // The dialogs are told an error is coming, so the error shown is recorded rather than
        // failing the test.
        m_dialogs->expectError();
        QVERIFY(!p.showFile(path));
        // Exactly one message is shown.
        QCOMPARE(m_dialogs->shown().size(), size_t(1));
        QVERIFY(!m_dialogs->lastText().isEmpty());
        QVERIFY(!p.isVisible());
        QCOMPARE(open.showings(), 0);
        QVERIFY(p.ImgFS->isBlank());
        QVERIFY(p.statusText(0).isEmpty());
    }

    void storedSettings_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<QStringList>("items");
        // The stored items and their order differ by program: Composer keeps the zoom filter,
        // Reader keeps the background and the tool bar width.
        QTest::newRow("composer") << Variant::Composer
                                  << QStringList({"ImgFS.ZoomFilter", "ImgFS.DelayZoomFilter", "ImgFS.MouseInteract",
                                                  "A1.Checked", "A2.Checked"});
        QTest::newRow("reader") << Variant::Reader
                                << QStringList({"ImgFS.MouseInteract", "ImgFS.DelayZoomFilter", "ImgFS.Background",
                                                "ImgFS.BackgroundStyle", "A1.Checked", "A2.Checked", "ToolBar.Width"});
    }
    // Written at close, read back by the next run's preview at its first showing.
    void storedSettings()
    {
        QFETCH(Variant, variant);
        QFETCH(QStringList, items);
        // Each variant gets its own settings file, named by its enum value.
        const QString file = ini(QStringLiteral("stored-%1").arg(int(variant)));
        const bool composer = variant == Variant::Composer;
        {
            Owner owner(variant, file);
            PrvFullScreen& p = *owner.preview;
            QCOMPARE(p.storage().itemNames(), items);
            WhileOpen open(&p);
            open.add([&] {
                p.m_zoomToSelectionAction->trigger();
                p.ImgFS->setZoomFilter(ZoomFilter::None);
                p.ImgFS->setDelayedZoomFilter(false);
                p.ImgFS->setBackgroundColour(QColor(10, 200, 30));
                p.ImgFS->setBackgroundStyle(BackgroundStyle::DiagonalCrossHatch);
                p.m_closeAction->trigger();
            });
            owner.showFullScreen(1);
            QTRY_VERIFY(open.done());
        }
        SettingsFile written(file);
        const QString section = SettingsFile::sectionFor(PrvFullScreen::storagePathFor(variant));
        // Only Composer stores its window state.
        QCOMPARE(written.keys(section).contains(QStringLiteral("WindowState")), composer);
        // A1 and A2 store the mode actions' checked states: after zoom to selection was chosen, A2
        // is TRUE and A1 FALSE.
        QCOMPARE(written.value(section, QStringLiteral("A2.Checked")).value_or(QString()), QStringLiteral("TRUE"));
        QCOMPARE(written.value(section, QStringLiteral("A1.Checked")).value_or(QString()), QStringLiteral("FALSE"));

        Owner next(variant, file);
        PrvFullScreen& p = *next.preview;
        WhileOpen open(&p);
        open.add([&] {
            QVERIFY(p.m_zoomToSelectionAction->isChecked() && !p.m_scrollAction->isChecked());
            QCOMPARE(p.ImgFS->mouseMode(), MouseMode::ZoomToSelection);
            QCOMPARE(p.ImgFS->delayedZoomFilter(), false);
            // Each program keeps only its own items; the others come back at their defaults.
            QCOMPARE(p.ImgFS->zoomFilter(), composer ? ZoomFilter::None : ZoomFilter::Best);
            // The background set in the first run comes back only for Reader, which stores it;
            // Composer's returns to 24,24,24 with cross hatch.
            QCOMPARE(p.ImgFS->backgroundColour(), composer ? QColor(24, 24, 24) : QColor(10, 200, 30));
            QCOMPARE(p.ImgFS->backgroundStyle(),
                     composer ? BackgroundStyle::CrossHatch : BackgroundStyle::DiagonalCrossHatch);
            p.m_closeAction->trigger();
        });
        next.showFullScreen(1);
        QTRY_VERIFY(open.done());
    }

    // Values out of range or not numbers leave ImgFS at its defaults.
    void damagedStoredSettings()
    {
        const QString file = ini(QStringLiteral("damaged"));
        // Every ImgFS value here is out of range or not a number, while A1.Checked=TRUE is valid.
        QVERIFY(test::writeAll(file, "[Prev]\r\nImgFS.MouseInteract=7\r\nImgFS.DelayZoomFilter=maybe\r\n"
                                     "ImgFS.BackgroundStyle=9\r\nImgFS.Background=blue\r\nA1.Checked=TRUE\r\n"));
        Owner owner(Variant::Reader, file);
        PrvFullScreen& p = *owner.preview;
        // restore can be called directly, without showing the window.
        p.storage().restore();
        QCOMPARE(p.ImgFS->mouseMode(), MouseMode::Scroll);
        QCOMPARE(p.ImgFS->delayedZoomFilter(), true);
        QCOMPARE(p.ImgFS->backgroundStyle(), BackgroundStyle::CrossHatch);
        QCOMPARE(p.ImgFS->backgroundColour(), QColor(24, 24, 24));
        // The valid A1 value is applied, so scroll stays checked.
        QVERIFY(p.m_scrollAction->isChecked());
    }

    void setLangue_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("a3");
        QTest::addColumn<QString>("closeHint");
        QTest::addColumn<QString>("zoom");
        QTest::newRow("composer French") << Variant::Composer << 2 << "Aperçu"
                                         << "Vrai plein écran"
                                         << "Fermer l'aperçu"
                                         << "Zoom : ";
        QTest::newRow("reader French") << Variant::Reader << 2 << "Aperçu"
                                       << "Vrai plein écran"
                                       << "Fermer l'aperçu"
                                       << "Zoom : ";
        QTest::newRow("reader English") << Variant::Reader << 1 << "Preview"
                                        << "Real Full Screen"
                                        << "Close preview"
                                        << "Zoom: ";
    }
    void setLangue()
    {
        QFETCH(Variant, variant);
        QFETCH(int, id);
        QFETCH(QString, title);
        QFETCH(QString, a3);
        QFETCH(QString, closeHint);
        QFETCH(QString, zoom);
        Owner owner(variant, ini(QStringLiteral("langue")));
        PrvFullScreen& p = *owner.preview;
        // The rows use id 2 for French and id 1 for English.
        p.setLanguage(id);
        QCOMPARE(p.windowTitle(), title);
        QCOMPARE(p.m_realFullScreenAction->text(), a3);
        QCOMPARE(p.m_closeButton->toolTip(), closeHint);
        QVERIFY(p.statusText(1).startsWith(zoom));
        // The full-size button shows the action's text as its tooltip, while its own text stays
        // "1:1" in every language.
        QCOMPARE(p.m_fullSizeAction->text(), p.m_fullSizeButton->toolTip());
        QCOMPARE(p.m_fullSizeButton->text(), QStringLiteral("1:1"));
        // Another id changes nothing.
        p.setLanguage(3);
        QCOMPARE(p.windowTitle(), title);
    }

    void backgroundStyleIndex()
    {
        ImageView view;
        // Indexes 0 to 3 map to these styles in this order.
        const BackgroundStyle styles[] = {BackgroundStyle::Chessboard, BackgroundStyle::CrossHatch,
                                          BackgroundStyle::DiagonalCrossHatch, BackgroundStyle::Solid};
        for (int i = 0; i < 4; ++i) {
            QVERIFY(setBackgroundStyleByIndex(view, i));
            QCOMPARE(view.backgroundStyle(), styles[i]);
        }
        // An index outside 0..3 returns false and leaves the last style set, Solid.
        QVERIFY(!setBackgroundStyleByIndex(view, 4));
        QVERIFY(!setBackgroundStyleByIndex(view, -1));
        QCOMPARE(view.backgroundStyle(), BackgroundStyle::Solid);
    }

    // The owner's configuration reaches ImgFS at every showing.
    void showingHook()
    {
        Owner owner(Variant::Composer, ini(QStringLiteral("hook")));
        PrvFullScreen& p = *owner.preview;
        int configured = 0;
        // The hook runs once per showing, before the first step, and what it sets on ImgFS is what
        // the step sees.
        p.setShowingHook([&](PrvFullScreen& preview) {
            ++configured;
            preview.ImgFS->setBackgroundColour(QColor(1, 2, 3));
            setBackgroundStyleByIndex(*preview.ImgFS, 3);
        });
        WhileOpen open(&p);
        open.add([&] {
            QCOMPARE(configured, 1);
            QCOMPARE(p.ImgFS->backgroundColour(), QColor(1, 2, 3));
            QCOMPARE(p.ImgFS->backgroundStyle(), BackgroundStyle::Solid);
            p.m_closeAction->trigger();
        });
        owner.showFullScreen(1);
        QTRY_VERIFY(open.done());
    }
};

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
