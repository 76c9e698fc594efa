/*
 * The modal picture preview shared by both programs. The two variants differ in zoom limits,
 * reopening delay, stored settings and catalogue numbers. A picture comes either from another view
 * (same zoom and centre) or from a file. Each source installs a placement function that runs at
 * once and again after viewport resizes, until the user zooms, scrolls or clicks. Switching to
 * real full screen closes the window, and the owner's timer then calls reopen(), which restores a
 * file's picture kept across the close. Any hide other than minimising blanks the view, and
 * FormStorage restores and saves the view options.
 */
#include "common/preview.h"

#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/language.h"
#include "common/settingsfile.h"
#include "common/textcatalogue.h"
#include "imaging/formats/formats.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvelle {

using imaging::BackgroundStyle;
using imaging::ImageView;
using imaging::MouseMode;
using imaging::ZoomFilter;

namespace {

// Catalogue numbers of the preview's texts; the two programs number them differently.
struct TextNumbers
{
    int title;
    int closeHint, widthHint, heightHint, fullSizeHint, centreHint;
    int a1, a2, a3, a4, a5, a6, a7, c1;
};

constexpr TextNumbers composerNumbers{161, 162, 166, 163, 164, 165, 167, 168, 169, 170, 171, 172, 173, 174};
constexpr TextNumbers readerNumbers{140, 145, 141, 142, 143, 144, 146, 147, 148, 149, 150, 143, 151, 152};

// A framed preview has a caption and the usual window buttons but no resizing grip of its own: it is
// always maximised.
constexpr Qt::WindowFlags framedFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                        Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
constexpr Qt::WindowFlags borderlessFlags = Qt::Window | Qt::FramelessWindowHint;

// Trims the text, then accepts an integer only inside [low, high], both ends included. With 0..3,
// " 2 " gives 2, while "4" and "x" give nullopt.
std::optional<int> storedInt(const QString& text, int low, int high)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace

// Indexes 0 to 3 map to the four background styles. Any other index returns false and leaves the
// style as it was.
bool setBackgroundStyleByIndex(ImageView& view, int index)
{
    switch (index) {
    case 0:
        view.setBackgroundStyle(BackgroundStyle::Chessboard);
        return true;
    case 1:
        view.setBackgroundStyle(BackgroundStyle::CrossHatch);
        return true;
    case 2:
        view.setBackgroundStyle(BackgroundStyle::DiagonalCrossHatch);
        return true;
    case 3:
        view.setBackgroundStyle(BackgroundStyle::Solid);
        return true;
    default:
        return false;
    }
}

// With no catalogue given, the program's own catalogue is used. buildUi runs before buildStorage
// because the stored items read ImgFS, the mouse actions and ToolBar.
PrvFullScreen::PrvFullScreen(Variant variant, QWidget* parent, SettingsFile* settings, const TextCatalogue* catalogue)
    : QDialog(parent, framedFlags), m_variant(variant), m_catalogue(catalogue ? catalogue : &programCatalogue()),
      m_texts(std::make_unique<LanguageTexts>(m_catalogue))
{
    setObjectName(QStringLiteral("PrvFullScreen"));
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);
    resize(1065, 680);
    buildUi();
    buildStorage(settings);
}

PrvFullScreen::~PrvFullScreen()
{
    // Stored items read this window's view.
    if (m_storage)
        m_storage->saveAndStopWatching();
}

double PrvFullScreen::maxZoomFor(Variant variant)
{
    // Zoom is a percentage (refreshZoomText appends "%"): 1 to 2000 for the composer, 0 to 3000
    // for the reader.
    return variant == Variant::Composer ? 2000.0 : 3000.0;
}

double PrvFullScreen::minZoomFor(Variant variant)
{
    return variant == Variant::Composer ? 1.0 : 0.0;
}

int PrvFullScreen::reopenIntervalFor(Variant variant)
{
    // The delay in milliseconds that setReopenTimers gives to the owner's reopening timers.
    return variant == Variant::Composer ? 10 : 1;
}

QString PrvFullScreen::storagePathFor(Variant variant)
{
    // The section name under which FormStorage keeps this window's values.
    return variant == Variant::Composer ? QStringLiteral("FS") : QStringLiteral("Prev");
}

void PrvFullScreen::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setFixedHeight(26);
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    const auto toolButton = [this](const char* name, const QString& text) {
        auto* b = new QToolButton(ToolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(text);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    // These English texts are only defaults; the catalogue captions and hints set at the end
    // replace them.
    m_closeButton = toolButton("RzToolButton1", QStringLiteral("Close preview"));
    m_fitWidthButton = toolButton("RzToolButton14", QStringLiteral("Adjust to width"));
    m_fitHeightButton = toolButton("RzToolButton10", QStringLiteral("Adjust to height"));
    m_fullSizeButton = toolButton("RzToolButton11", QStringLiteral("1:1"));
    m_fullSizeButton->setToolTip(QStringLiteral("Full size"));
    m_centreButton = toolButton("RzToolButton12", QStringLiteral("Center View"));
    ToolBar->addWidget(m_closeButton);
    auto* spacer = new QWidget(ToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar->addWidget(spacer);
    ToolBar->addWidget(m_fitWidthButton);
    ToolBar->addWidget(m_fitHeightButton);
    ToolBar->addWidget(m_fullSizeButton);
    ToolBar->addWidget(m_centreButton);
    layout->addWidget(ToolBar);

    ImgFS = new ImageView(this);
    ImgFS->setObjectName(QStringLiteral("ImgFS"));
    ImgFS->setFrameShape(QFrame::NoFrame);
    ImgFS->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImgFS->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImgFS->setBackgroundColour(QColor(24, 24, 24));
    ImgFS->setBackgroundStyle(BackgroundStyle::CrossHatch);
    // The zoom step is 20 per step.
    ImgFS->setZoomStep(20.0);
    ImgFS->setMaxZoom(maxZoomFor(m_variant));
    ImgFS->setMinZoom(minZoomFor(m_variant));
    // The best filter is too slow to redraw while the user drags or zooms, so it comes once the view is
    // still.
    ImgFS->setZoomFilter(ZoomFilter::Best);
    ImgFS->setDelayedZoomFilter(true);
    ImgFS->setMouseMode(MouseMode::Scroll);
    layout->addWidget(ImgFS, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    m_panel0 = new QLabel(StatusBar);
    m_panel0->setObjectName(QStringLiteral("StatusPanel0"));
    m_panel0->setAlignment(m_variant == Variant::Composer ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    // A long path must not widen the window; the panel keeps the width the window gives it.
    m_panel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_panel1 = new QLabel(StatusBar);
    m_panel1->setObjectName(QStringLiteral("StatusPanel1"));
    m_panel1->setAlignment(Qt::AlignCenter);
    // Panel 1 has a fixed width of 100; resizeEvent gives panel 0 the window width minus 120.
    m_panel1->setFixedWidth(100);
    StatusBar->addWidget(m_panel0);
    StatusBar->addPermanentWidget(m_panel1);
    layout->addWidget(StatusBar);

    const auto action = [this](const char* name, const QString& text, const QKeySequence& key) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        // The shortcuts work whenever the preview is open, not only while its menu is.
        addAction(a);
        return a;
    };
    m_scrollAction = action("A1", QStringLiteral("Scroll"), QKeySequence(Qt::CTRL | Qt::Key_S));
    m_zoomToSelectionAction = action("A2", QStringLiteral("Zoom to selection"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_realFullScreenAction = action("A3", QStringLiteral("Real Full Screen"), QKeySequence(Qt::CTRL | Qt::Key_F));
    m_fitWidthAction = action("A4", QStringLiteral("Adjust to width"), QKeySequence(Qt::Key_F9));
    m_fitHeightAction = action("A5", QStringLiteral("Adjust to height"), QKeySequence(Qt::Key_F10));
    m_fullSizeAction = action("A6", QStringLiteral("Full size"), QKeySequence(Qt::Key_F11));
    m_centreAction = action("A7", QStringLiteral("Center View"), QKeySequence(Qt::Key_F12));
    m_closeAction = action("C1", QStringLiteral("Close Preview"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_scrollAction->setCheckable(true);
    m_zoomToSelectionAction->setCheckable(true);
    m_realFullScreenAction->setCheckable(true);
    // The group is exclusive, so checking one mouse mode unchecks the other.
    m_mouseGroup = new QActionGroup(this);
    m_mouseGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    m_mouseGroup->addAction(m_scrollAction);
    m_mouseGroup->addAction(m_zoomToSelectionAction);
    // This is set before the toggled connections below, so it only syncs the radio item with the
    // Scroll mode set above.
    m_scrollAction->setChecked(true);

    m_viewMenu = new QMenu(this);
    m_viewMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_viewMenu->addAction(m_scrollAction);
    m_viewMenu->addAction(m_zoomToSelectionAction);
    m_viewMenu->addAction(m_realFullScreenAction);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_fitWidthAction);
    m_viewMenu->addAction(m_fitHeightAction);
    m_viewMenu->addAction(m_fullSizeAction);
    m_viewMenu->addAction(m_centreAction);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_closeAction);
    m_viewMenu->addSeparator();
    ImgFS->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ImgFS, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_viewMenu->popup(ImgFS->viewport()->mapToGlobal(pos)); });

    connect(m_scrollAction, &QAction::toggled, this, &PrvFullScreen::useScrollMode);
    connect(m_zoomToSelectionAction, &QAction::toggled, this, &PrvFullScreen::useZoomToSelection);
    connect(m_realFullScreenAction, &QAction::toggled, this, &PrvFullScreen::switchRealFullScreen);
    // Once the user places the picture, a late resize must not undo it.
    ImgFS->viewport()->installEventFilter(this);
    // Connected before the fit slots, so an explicit fit or centre drops the pending placement and
    // later resizes keep the user's choice.
    for (QAction* a : {m_fitWidthAction, m_fitHeightAction, m_fullSizeAction, m_centreAction})
        connect(a, &QAction::triggered, this, [this] { m_placement = nullptr; });
    connect(m_fitWidthAction, &QAction::triggered, ImgFS, &ImageView::fitToWidth);
    connect(m_fitHeightAction, &QAction::triggered, ImgFS, &ImageView::fitToHeight);
    connect(m_fullSizeAction, &QAction::triggered, ImgFS, &ImageView::fullSize);
    connect(m_centreAction, &QAction::triggered, ImgFS, &ImageView::centre);
    connect(m_closeAction, &QAction::triggered, this, &QDialog::reject);
    // The tool buttons trigger the actions, so they also clear the placement.
    connect(m_fitWidthButton, &QToolButton::clicked, m_fitWidthAction, &QAction::trigger);
    connect(m_fitHeightButton, &QToolButton::clicked, m_fitHeightAction, &QAction::trigger);
    connect(m_fullSizeButton, &QToolButton::clicked, m_fullSizeAction, &QAction::trigger);
    connect(m_centreButton, &QToolButton::clicked, m_centreAction, &QAction::trigger);
    connect(m_closeButton, &QToolButton::clicked, m_closeAction, &QAction::trigger);

    connect(ImgFS, &ImageView::viewChanged, this, &PrvFullScreen::refreshZoomText);
    connect(ImgFS, &ImageView::imageChanged, this, &PrvFullScreen::refreshZoomText);
    refreshZoomText();

    const TextNumbers& n = m_variant == Variant::Composer ? composerNumbers : readerNumbers;
    m_texts->caption(this, n.title);
    m_texts->caption(m_closeButton, n.closeHint);
    m_texts->hint(m_closeButton, n.closeHint);
    m_texts->caption(m_fitWidthButton, n.widthHint);
    m_texts->hint(m_fitWidthButton, n.widthHint);
    m_texts->caption(m_fitHeightButton, n.heightHint);
    m_texts->hint(m_fitHeightButton, n.heightHint);
    // Only the hint is translated; the full-size button keeps its "1:1" caption.
    m_texts->hint(m_fullSizeButton, n.fullSizeHint);
    m_texts->caption(m_centreButton, n.centreHint);
    m_texts->hint(m_centreButton, n.centreHint);
    m_texts->caption(m_scrollAction, n.a1);
    m_texts->caption(m_zoomToSelectionAction, n.a2);
    m_texts->caption(m_realFullScreenAction, n.a3);
    m_texts->caption(m_fitWidthAction, n.a4);
    m_texts->caption(m_fitHeightAction, n.a5);
    m_texts->caption(m_fullSizeAction, n.a6);
    m_texts->caption(m_centreAction, n.a7);
    m_texts->caption(m_closeAction, n.c1);
}

void PrvFullScreen::buildStorage(SettingsFile* settings)
{
    const bool composer = m_variant == Variant::Composer;
    // The composer also stores the window's position, size and state; the reader stores no
    // placement.
    m_storage =
        new FormStorage(this, storagePathFor(m_variant),
                        composer ? FormStorage::Placement::PositionSizeState : FormStorage::Placement::None, settings);

    // The value lambdas are registered per variant below, in each variant's own order.
    const auto zoomFilter = [this] {
        m_storage->addValue(
            QStringLiteral("ImgFS.ZoomFilter"), [this] { return QString::number(int(ImgFS->zoomFilter())); },
            [this](const QString& text) {
                // A stored filter outside None..Best is ignored.
                if (const auto v = storedInt(text, int(ZoomFilter::None), int(ZoomFilter::Best)))
                    ImgFS->setZoomFilter(ZoomFilter(*v));
            });
    };
    const auto delayZoomFilter = [this] {
        m_storage->addValue(
            QStringLiteral("ImgFS.DelayZoomFilter"),
            [this] { return FormStorage::toStored(QVariant(ImgFS->delayedZoomFilter())); },
            [this](const QString& text) {
                if (const auto b = SettingsFile::parseBool(text))
                    ImgFS->setDelayedZoomFilter(*b);
            });
    };
    const auto mouseInteract = [this] {
        m_storage->addValue(
            QStringLiteral("ImgFS.MouseInteract"), [this] { return QString::number(int(ImgFS->mouseMode())); },
            [this](const QString& text) {
                const auto v = storedInt(text, int(MouseMode::Scroll), int(MouseMode::ZoomToSelection));
                if (!v)
                    return;
                ImgFS->setMouseMode(MouseMode(*v));
                // The radio items say what a drag does; keep them telling the truth.
                if (MouseMode(*v) == MouseMode::Scroll)
                    m_scrollAction->setChecked(true);
                else if (MouseMode(*v) == MouseMode::ZoomToSelection)
                    m_zoomToSelectionAction->setChecked(true);
            });
    };

    // Composer: zoom filter, delay and mouse mode, then the checked state of both mouse actions.
    if (composer) {
        zoomFilter();
        delayZoomFilter();
        mouseInteract();
        m_storage->addItem(m_scrollAction, QStringLiteral("Checked"));
        m_storage->addItem(m_zoomToSelectionAction, QStringLiteral("Checked"));
        return;
    }
    // Reader: mouse mode, delay, background colour and style, the mouse actions, and the toolbar
    // width.
    mouseInteract();
    delayZoomFilter();
    m_storage->addValue(
        QStringLiteral("ImgFS.Background"), [this] { return FormStorage::toStored(ImgFS->backgroundColour()); },
        [this](const QString& text) {
            bool ok = false;
            const QVariant c = FormStorage::fromStored(text, QMetaType::fromType<QColor>(), &ok);
            if (ok)
                ImgFS->setBackgroundColour(c.value<QColor>());
        });
    m_storage->addValue(
        QStringLiteral("ImgFS.BackgroundStyle"), [this] { return QString::number(int(ImgFS->backgroundStyle())); },
        [this](const QString& text) {
            // Background style accepts only 0 to 3, the range setBackgroundStyleByIndex
            // understands.
            if (const auto v = storedInt(text, 0, 3))
                setBackgroundStyleByIndex(*ImgFS, *v);
        });
    m_storage->addItem(m_scrollAction, QStringLiteral("Checked"));
    m_storage->addItem(m_zoomToSelectionAction, QStringLiteral("Checked"));
    m_storage->addItem(ToolBar, QStringLiteral("Width"));
}

void PrvFullScreen::setReopenTimers(QTimer* whenChecked, QTimer* whenUnchecked)
{
    m_timerChecked = whenChecked;
    m_timerUnchecked = whenUnchecked;
    for (QTimer* t : {whenChecked, whenUnchecked}) {
        if (!t)
            continue;
        // Single-shot timers, so each switch reopens the preview once.
        t->setSingleShot(true);
        t->setInterval(reopenIntervalFor(m_variant));
    }
}

void PrvFullScreen::loadView(const ImageView& source)
{
    // A view source replaces any file: the path, the pending reopen file and the path panel are
    // reset.
    m_filePath.clear();
    m_reopenFile.reset();
    m_panel0->clear();
    // A blank source leaves an empty view with no placement.
    if (source.isBlank()) {
        ImgFS->clear();
        setPlacement(nullptr);
        refreshZoomText();
        return;
    }
    // The same zoom, with the picture point in the middle of the source view in the middle of ours.
    const QSize sourceViewport = source.viewportSize();
    // A source viewport of 800x600 maps its point (400, 300) to picture coordinates.
    const QPointF middle = source.viewportToImage(QPointF(sourceViewport.width() / 2.0, sourceViewport.height() / 2.0));
    const double zoom = source.zoom();
    ImgFS->setPictureFrom(source);
    setPlacement([this, zoom, middle] {
        ImgFS->setZoom(zoom);
        const QSize viewport = ImgFS->viewportSize();
        const QPointF target(viewport.width() / 2.0, viewport.height() / 2.0);
        // After the zoom, if that point lands at (700, 420) in a 1000x600 viewport whose centre is
        // (500, 300), the scroll moves by (200, 120) to bring it to the centre.
        ImgFS->setScrollPosition(ImgFS->scrollPosition() + (ImgFS->imageToViewport(middle) - target));
    });
    refreshZoomText();
}

Status PrvFullScreen::loadFile(const QString& path)
{
    Result<Picture> read = imaging::readPictureFile(path);
    // A failed read returns its status and leaves the window as it was.
    if (!read)
        return read.status();
    m_reopenFile.reset();
    ImgFS->setPicture(std::move(read.value()));
    m_filePath = path;
    m_panel0->setText(QDir::toNativeSeparators(path));
    placeFile();
    refreshZoomText();
    return {};
}

void PrvFullScreen::placeFile()
{
    // A file has no view to take a zoom from: at full size when it fits, else the whole picture.
    setPlacement([this] {
        const QSize viewport = ImgFS->viewportSize();
        // A 1920x1080 picture in a 1600x900 viewport is fitted; an 800x600 one is shown at full
        // size.
        if (ImgFS->imageWidth() > viewport.width() || ImgFS->imageHeight() > viewport.height())
            ImgFS->fit();
        else
            ImgFS->fullSize();
    });
}

void PrvFullScreen::setPlacement(std::function<void()> place)
{
    // Runs at once and is kept so the viewport's resize events can run it again; null clears it.
    m_placement = std::move(place);
    if (m_placement)
        m_placement();
}

int PrvFullScreen::showModal()
{
    // A second call while the window is shown returns Rejected instead of nesting exec().
    if (isVisible())
        return QDialog::Rejected;
    if (m_showingHook)
        m_showingHook(*this);
    // The border must be set before exec() shows the window.
    applyBorder();
    refreshZoomText();
    return exec();
}

int PrvFullScreen::showView(const ImageView& source)
{
    loadView(source);
    return showModal();
}

bool PrvFullScreen::showFile(const QString& path)
{
    // On a read error, the error is shown over the parent and the preview does not open.
    const Status loaded = loadFile(path);
    if (!loaded) {
        dialogs().error(parentWidget(), QString(), loaded.error());
        return false;
    }
    // The dialog's result is ignored; true only means the file was read and shown.
    showModal();
    return true;
}

int PrvFullScreen::reopen(const ImageView& source)
{
    // Without a kept file, the owner's source view is shown again.
    if (!m_reopenFile)
        return showView(source);
    // Moved out and reset, so only this one reopening uses the file.
    ShownFile file = std::move(*m_reopenFile);
    m_reopenFile.reset();
    ImgFS->setPicture(std::move(file.picture));
    m_filePath = file.path;
    m_panel0->setText(QDir::toNativeSeparators(file.path));
    placeFile();
    return showModal();
}

bool PrvFullScreen::isRealFullScreen() const
{
    // Real full screen is known only from the toolbar being hidden.
    return ToolBar->isHidden();
}

QString PrvFullScreen::statusText(int panel) const
{
    if (panel == 0)
        return m_panel0->text();
    if (panel == 1)
        return m_panel1->text();
    return {};
}

void PrvFullScreen::setLanguage(int id)
{
    // Ids other than English and French are ignored.
    if (id != TextCatalogue::English && id != TextCatalogue::French)
        return;
    m_texts->setLanguage(id);
    m_zoomPrefix = id == TextCatalogue::French ? QStringLiteral("Zoom : ") : QStringLiteral("Zoom: ");
    refreshZoomText();
}

void PrvFullScreen::useScrollMode(bool checked)
{
    // An unchecked signal is ignored, because the group's other action arrives checked and sets
    // the mode.
    if (checked)
        ImgFS->setMouseMode(MouseMode::Scroll);
}

void PrvFullScreen::useZoomToSelection(bool checked)
{
    if (checked)
        ImgFS->setMouseMode(MouseMode::ZoomToSelection);
}

void PrvFullScreen::switchRealFullScreen(bool checked)
{
    // Hiding the toolbar at once lets applyBorder on the next showing pick the matching flags.
    ToolBar->setHidden(checked);
    // A border style cannot change on an open window, so the window closes and the owner's timer shows
    // it again once this modal showing has ended.
    if (!isVisible())
        return;
    // The owner reopens from its preview source, which never names a file: keep the file's picture.
    if (!m_filePath.isEmpty())
        m_reopenFile = ShownFile{m_filePath, ImgFS->picture()};
    // The flag is raised around reject() because the hide runs blank(), which would otherwise drop
    // the kept file.
    m_switching = true;
    reject();
    m_switching = false;
    // Checking picks one timer and unchecking picks the other.
    QTimer* timer = checked ? m_timerChecked.data() : m_timerUnchecked.data();
    if (timer)
        timer->start();
    else
        qWarning("PrvFullScreen: no reopening timer attached; the preview stays closed");
    emit realFullScreenSwitched(checked);
}

void PrvFullScreen::refreshZoomText()
{
    // For example, a zoom of 149.6 shows as "Zoom: 150%".
    m_panel1->setText(m_zoomPrefix + QString::number(std::lround(ImgFS->zoom())) + QLatin1Char('%'));
}

void PrvFullScreen::applyBorder()
{
    const bool borderless = ToolBar->isHidden();
    const Qt::WindowFlags flags = borderless ? borderlessFlags : framedFlags;
    // Flags are set only when they differ, since setWindowFlags hides the window.
    if (windowFlags() != flags)
        setWindowFlags(flags);
    // Maximised when framed; borderless it covers the whole screen, task bar included.
    setWindowState((windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) |
                   (borderless ? Qt::WindowFullScreen : Qt::WindowMaximized));
}

void PrvFullScreen::blank()
{
    // Drops the placement, the picture, the path and its panel, and refreshes the zoom text.
    m_placement = nullptr;
    ImgFS->clear();
    m_filePath.clear();
    m_panel0->clear();
    // During a switch the kept file must survive this close.
    if (!m_switching)
        m_reopenFile.reset();
    refreshZoomText();
}

void PrvFullScreen::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // A spontaneous hide is the window being minimised; every other hide is a close.
    if (!event->spontaneous())
        blank();
}

void PrvFullScreen::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A width of 1065 leaves panel 0 at 945; narrow windows clamp it at 0.
    m_panel0->setFixedWidth(std::max(0, width() - 120));
}

bool PrvFullScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ImgFS->viewport()) {
        switch (event->type()) {
        // Deferred, and rechecked when it runs, because a press or wheel event may clear the
        // placement first.
        case QEvent::Resize:
            // After the view has taken its new size into account.
            if (m_placement)
                QTimer::singleShot(0, this, [this] {
                    if (m_placement)
                        m_placement();
                });
            break;
        case QEvent::MouseButtonPress:
        // Any press or wheel in the view is the user taking over, so placement stops.
        case QEvent::Wheel:
            m_placement = nullptr;
            break;
        default:
            break;
        }
    }
    // The event is only observed, never consumed.
    return QDialog::eventFilter(watched, event);
}

} // namespace orvelle
