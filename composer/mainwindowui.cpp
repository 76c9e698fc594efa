// Building the composer main window's controls: the menu bar from the command table, the progress
// strip, the two image panes, the text pane with the occupied space report, the explorer, the recent
// lists and the settings the window stores.
#include "composer/mainwindow.h"

#include "common/mnemonics.h"
#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/docklayout.h"
#include "common/formstorage.h"
#include "common/language.h"
#include "common/mrumenu.h"
#include "common/objectname.h"
#include "common/preview.h"
#include "common/progress.h"
#include "common/settingsfile.h"
#include "common/textcatalogue.h"
#include "common/webpages.h"
#include "composer/aboutwindow.h"
#include "composer/accessmodewindow.h"
#include "composer/changepasswordwindow.h"
#include "composer/configwindow.h"
#include "composer/contactwindow.h"
#include "composer/explorerview.h"
#include "composer/passwordwindow.h"
#include "composer/saveaswindow.h"
#include "core/accesslock.h"
#include "core/ansi.h"
#include "core/listfile.h"
#include "imaging/widgets/imageview.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <functional>

namespace orvelle {

namespace {

// Creates an auto-raised tool button with a 16 x 16 icon taken from the parent's style, so the
// parent must not be null. Callers that draw their own glyph still pass a standard pixmap, and
// replace that icon right after.
QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon)
{
    auto* b = named(new QToolButton(parent), name);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    return b;
}

// Small line icons for the view tools, drawn in the style's text colour so that they read on the dark
// style as well as on a light one.
enum class Glyph { FitWidth, FitHeight, Centre, FullScreen, PaneHeight };

// Draws on a 32 x 32 transparent pixmap with a 2.6-pixel round pen; the tool bars show it at 16 x
// 16, so the strokes come out about half as thick. The colour is read once when the icon is made.
QIcon glyphIcon(Glyph glyph, const QColor& colour)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Draws the shaft, then two head strokes from the tip: 6 back along the unit direction d and 5
    // to each side along its normal n. For the arrow from (16,16) to (8,16), d is (-1,0) and n is
    // (0,-1), so the heads end at (14,11) and (14,21). Every call passes two distinct points,
    // since d divides by the distance between them.
    auto arrow = [&p](QPointF from, QPointF to) {
        p.drawLine(from, to);
        const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
        const QPointF n(-d.y(), d.x());
        p.drawLine(to, to - d * 6 + n * 5);
        p.drawLine(to, to - d * 6 - n * 5);
    };
    switch (glyph) {
    case Glyph::FitWidth:
        p.drawLine(QPointF(4, 6), QPointF(4, 26));
        p.drawLine(QPointF(28, 6), QPointF(28, 26));
        arrow(QPointF(16, 16), QPointF(8, 16));
        arrow(QPointF(16, 16), QPointF(24, 16));
        break;
    case Glyph::FitHeight:
        p.drawLine(QPointF(6, 4), QPointF(26, 4));
        p.drawLine(QPointF(6, 28), QPointF(26, 28));
        arrow(QPointF(16, 16), QPointF(16, 8));
        arrow(QPointF(16, 16), QPointF(16, 24));
        break;
    case Glyph::Centre:
        p.drawEllipse(QPointF(16, 16), 8, 8);
        p.drawLine(QPointF(16, 3), QPointF(16, 10));
        p.drawLine(QPointF(16, 22), QPointF(16, 29));
        p.drawLine(QPointF(3, 16), QPointF(10, 16));
        p.drawLine(QPointF(22, 16), QPointF(29, 16));
        break;
    case Glyph::FullScreen:
        // One bracket per corner, with both strokes pointing inwards. For the corner (27,5), sx is
        // -1 and sy is 1, so the strokes end at (20,5) and (27,12).
        for (const QPointF& c : {QPointF(5, 5), QPointF(27, 5), QPointF(5, 27), QPointF(27, 27)}) {
            const double sx = c.x() < 16 ? 1 : -1, sy = c.y() < 16 ? 1 : -1;
            p.drawLine(c, c + QPointF(7 * sx, 0));
            p.drawLine(c, c + QPointF(0, 7 * sy));
        }
        break;
    case Glyph::PaneHeight:
        p.drawRect(QRectF(5, 5, 22, 22));
        arrow(QPointF(16, 22), QPointF(16, 10));
        break;
    }
    return QIcon(pm);
}

// A sunken, framed, centred label, at least 20 pixels high, used for every status panel: the two
// under each image pane, the text pane's and the explorer's.
QLabel* statusPanel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumHeight(20);
    return l;
}

// A tool bar placed inside a pane's own layout rather than in the main window's tool bar areas. It
// has a fixed height of 26 and cannot be moved or floated.
QToolBar* paneBar(QWidget* parent, const char* name)
{
    auto* bar = named(new QToolBar(parent), name);
    bar->setIconSize(QSize(16, 16));
    bar->setFixedHeight(26);
    bar->setMovable(false);
    bar->setFloatable(false);
    return bar;
}

// A tool button whose arrow opens a menu of its own; the button itself runs the first choice.
QToolButton* menuButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const char* menuName)
{
    // The menu is owned by the button and carries the object name given. buildRecentLists later
    // finds these menus through the button's menu() and fills them with the recent lists.
    QToolButton* b = toolButton(parent, name, icon);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    b->setMenu(named(new MnemonicMenu(b), menuName));
    return b;
}

// The bold caption centred in a pane's tool bar, taking the room the buttons leave.
QLabel* paneTitle(QWidget* parent, const char* name)
{
    auto* title = named(new QLabel(parent), name);
    QFont font = title->font();
    font.setPixelSize(13);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return title;
}

// An expanding blank widget: in a tool bar it pushes the widgets added after it to the far end.
QWidget* spacer(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return w;
}

} // namespace

// Builds every control and timer, then connects the buttons. The panes must be built before the
// final connects, because buildImagePane and buildTextPane are what set ImportVI, ImportHI,
// CloseHI, LoadText, ClearText, AdjText and m_textEditor. buildMenus reads *m_texts, so the
// language texts must exist before this runs.
void ComposerMainWindow::buildUi()
{
    // The menu bar and the 10-pixel progress strip share the top of the window; the docking site
    // fills the rest.
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    m_menuBar = named(new MnemonicMenuBar(top), "MainMenu");
    topLayout->addWidget(m_menuBar);
    m_topStrip = named(new QWidget(top), "Panel6");
    m_topStrip->setFixedHeight(10);
    auto* stripLayout = new QHBoxLayout(m_topStrip);
    stripLayout->setContentsMargins(2, 2, 2, 2);
    m_progressStrip = named(new ProgressStrip(m_topStrip), "ProgressStrip");
    stripLayout->addWidget(m_progressStrip);
    topLayout->addWidget(m_topStrip);
    // The widget holding both the menu bar and the strip takes the menu bar's place, so the strip
    // stays directly under the menus.
    setMenuWidget(top);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    // There is no central widget: the two dock widgets share the whole window, and
    // AllowTabbedDocks lets the user stack them as tabs.
    setCentralWidget(nullptr);

    DockHide = named(new QDockWidget(this), "DockHide");
    // The features leave out DockWidgetClosable, so the user can move or float the workspace but
    // has no close button for it.
    DockHide->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_workspace = named(new QWidget(DockHide), "Workspace");
    auto* ws = new QVBoxLayout(m_workspace);
    ws->setContentsMargins(4, 2, 4, 4);
    ws->setSpacing(2);

    auto* wsBar = paneBar(m_workspace, "ToolBarWorkspace");
    SaveAs = toolButton(m_workspace, "SaveAs", QStyle::SP_DialogSaveButton);
    SaveAs->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Newdoc = toolButton(m_workspace, "Newdoc", QStyle::SP_FileIcon);
    Contact = toolButton(m_workspace, "Contact", QStyle::SP_DirHomeIcon);
    OrvelleR = toolButton(m_workspace, "OrvelleR", QStyle::SP_MediaPlay);
    OrvelleR->setText(QStringLiteral("Orvelle Reader"));
    OrvelleR->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    wsBar->addWidget(SaveAs);
    wsBar->addSeparator();
    wsBar->addWidget(Newdoc);
    wsBar->addWidget(Contact);
    wsBar->addWidget(spacer(wsBar));
    wsBar->addWidget(OrvelleR);
    ws->addWidget(wsBar);

    m_workspaceSplitter = named(new QSplitter(Qt::Vertical, m_workspace), "Splitter1");
    // Neither part of the splitter can be dragged down to nothing. The text pane also keeps its
    // minimum height of TextPaneDefaultHeight.
    m_workspaceSplitter->setChildrenCollapsible(false);
    auto* panes = named(new QWidget(m_workspaceSplitter), "Panes");
    auto* panesLayout = new QHBoxLayout(panes);
    panesLayout->setContentsMargins(0, 0, 0, 0);
    panesLayout->setSpacing(6);
    // Equal stretch keeps both panes at half the panel's width, whatever the panel's size.
    panesLayout->addWidget(buildImagePane(Pane::Visible), 1);
    panesLayout->addWidget(buildImagePane(Pane::Hide), 1);
    m_workspaceSplitter->addWidget(panes);
    m_workspaceSplitter->addWidget(buildTextPane());
    // With these stretch factors, extra height goes to the image panes when the workspace grows,
    // and the text pane keeps its height.
    m_workspaceSplitter->setStretchFactor(0, 1);
    m_workspaceSplitter->setStretchFactor(1, 0);
    // Repaints the text pane each time the user moves the separator between the panes and the
    // text.
    connect(m_workspaceSplitter, &QSplitter::splitterMoved, this, [this] { m_textPane->update(); });
    ws->addWidget(m_workspaceSplitter, 1);
    DockHide->setWidget(m_workspace);
    // The window's eventFilter receives the splitter's events as well as the events of the two
    // docks installed below.
    m_workspaceSplitter->installEventFilter(this);
    addDockWidget(Qt::LeftDockWidgetArea, DockHide);

    DockHideThumb = named(new QDockWidget(this), "DockHideThumb");
    DockHideThumb->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    DockHideThumb->setWidget(buildExplorer());
    addDockWidget(Qt::RightDockWidgetArea, DockHideThumb);
    // Their widths tell the share of the width the user gives the workspace (see resizeEvent).
    DockHide->installEventFilter(this);
    DockHideThumb->installEventFilter(this);

    buildMenus();

    // Invisible controls the window's design has; they keep their object names and carry nothing the
    // program reads (the document is m_document).
    named(new imaging::ImageView(this), "ImageEnView1")->hide();
    m_unusedTextControl = named(new QPlainTextEdit(this), "RichEdit3");
    m_unusedTextControl->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_unusedTextControl->hide();
    m_focusSink = named(new QLineEdit(this), "Edit1");
    // The field is moved out of sight instead of hidden, because a hidden widget cannot take the
    // keyboard focus.
    m_focusSink->setGeometry(-100, -100, 1, 1); // focusable but out of sight
    Filter = named(new QLineEdit(this), "Filter");
    Filter->hide();

    // A single-shot timer of 500 ms. When it fires, it stops the loading overlay and lowers it
    // beneath the other widgets. m_loading must exist before the timer is started.
    m_overlayEndTimer = named(new QTimer(this), "Timer2");
    m_overlayEndTimer->setSingleShot(true);
    m_overlayEndTimer->setInterval(500);
    connect(m_overlayEndTimer, &QTimer::timeout, this, [this] {
        m_overlayEndTimer->stop();
        m_loading->stop();
        m_loading->lower();
    });
    m_reopenPreviewCheckedTimer = named(new QTimer(this), "Timer3");
    m_reopenPreviewUncheckedTimer = named(new QTimer(this), "Timer4");
    // Both timers are single-shot with a 10 ms delay, and both end in reopenPreview. Each lambda
    // captures its own timer by value, so each stops only itself.
    for (QTimer* t : {m_reopenPreviewCheckedTimer, m_reopenPreviewUncheckedTimer}) {
        t->setSingleShot(true);
        t->setInterval(10);
        connect(t, &QTimer::timeout, this, [this, t] {
            t->stop();
            reopenPreview();
        });
    }

    // The tool buttons that share a command run its handler; saveAs() keeps to the item's enabled state.
    connect(SaveAs, &QToolButton::clicked, this, &ComposerMainWindow::saveAs);
    connect(Newdoc, &QToolButton::clicked, this, &ComposerMainWindow::confirmNewDocument);
    connect(ImportVI, &QToolButton::clicked, this, &ComposerMainWindow::importVisibleImage);
    connect(ImportHI, &QToolButton::clicked, this, &ComposerMainWindow::importImageToHide);
    connect(LoadText, &QToolButton::clicked, this, &ComposerMainWindow::importTextToHide);
    connect(CloseHI, &QToolButton::clicked, this, &ComposerMainWindow::clearImageToHide);
    connect(ClearText, &QToolButton::clicked, this, &ComposerMainWindow::clearTextToHide);
    connect(AdjText, &QToolButton::clicked, this, &ComposerMainWindow::toggleTextPaneHeight);
    connect(OrvelleR, &QToolButton::clicked, this, &ComposerMainWindow::startReader);
    // Every edit of the text to hide, typed or loaded, goes through textToHideChanged.
    connect(m_textEditor, &QPlainTextEdit::textChanged, this, &ComposerMainWindow::textToHideChanged);
    connect(Contact, &QToolButton::clicked, this, &ComposerMainWindow::openContactManager);
}

// Builds one image pane: the tool bar, the view and two status panels. The widget is created
// without a parent; the caller's layout reparents it. Each object name ends in 1 or VI for the
// visible pane and in 2 or HI for the image to hide.
QWidget* ComposerMainWindow::buildImagePane(Pane pane)
{
    const bool visible = pane == Pane::Visible;
    auto* w = named(new QWidget, visible ? "PaneVI" : "PaneHI");
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = paneBar(w, visible ? "ToolBarVI" : "ToolBarHI");
    auto* import =
        menuButton(w, visible ? "ImportVI" : "ImportHI", QStyle::SP_DialogOpenButton, visible ? "PopupVI" : "PopupHI");
    bar->addWidget(import);
    QToolButton* clear = nullptr;
    // Only the image to hide has a close button; for the visible pane, clear stays null and is not
    // stored.
    if (!visible) {
        clear = toolButton(w, "CloseHI", QStyle::SP_DialogDiscardButton);
        bar->addWidget(clear);
    }
    bar->addWidget(paneTitle(w, visible ? "LabelVI" : "LabelHI"));
    const QColor ink = palette().color(QPalette::ButtonText);
    auto* adjustW = toolButton(w, visible ? "AdjustW1" : "AdjustW2", QStyle::SP_ToolBarHorizontalExtensionButton);
    adjustW->setIcon(glyphIcon(Glyph::FitWidth, ink));
    auto* adjustH = toolButton(w, visible ? "AdjustH1" : "AdjustH2", QStyle::SP_ToolBarVerticalExtensionButton);
    adjustH->setIcon(glyphIcon(Glyph::FitHeight, ink));
    // The 1:1 button shows text instead of an icon. buildStorage stores its caption.
    auto* fullSize = named(new QToolButton(w), visible ? "FullSize1" : "FullSize2");
    fullSize->setAutoRaise(true);
    fullSize->setText(QStringLiteral("1:1"));
    auto* centre = toolButton(w, visible ? "Center1" : "Center2", QStyle::SP_DialogResetButton);
    centre->setIcon(glyphIcon(Glyph::Centre, ink));
    auto* full = toolButton(w, visible ? "FullScreen1" : "FullScreen2", QStyle::SP_TitleBarMaxButton);
    full->setIcon(glyphIcon(Glyph::FullScreen, ink));
    for (QToolButton* b : {adjustW, adjustH, fullSize, centre, full})
        bar->addWidget(b);
    layout->addWidget(bar);

    auto* view = named(new imaging::ImageView(w), visible ? "VisibleImg" : "HideImg");
    view->setFrameShape(QFrame::NoFrame);
    view->setMinimumSize(1, 1);
    // The view settings are defaults: a dark cross-hatched background, zoom up to 2000, and the
    // best zoom filter applied after a delay. buildStorage can later replace the background, its
    // style, the filter and the delay with the stored values.
    view->setBackgroundColour(QColor(24, 24, 24));
    view->setBackgroundStyle(imaging::BackgroundStyle::CrossHatch);
    view->setMaxZoom(2000);
    view->setZoomFilter(imaging::ZoomFilter::Best);
    view->setDelayedZoomFilter(true);
    view->setMouseMode(imaging::MouseMode::Scroll);
    // The viewport accepts drops and reports its events to the window's eventFilter, which is how
    // a file dropped on either pane reaches the window.
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    layout->addWidget(view, 1);

    auto* status = new QWidget(w);
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(0, 1, 0, 0);
    sl->setSpacing(2);
    QLabel* panel0 = statusPanel(status);
    QLabel* panel1 = statusPanel(status);
    panel0->setObjectName(visible ? QStringLiteral("StatusVI0") : QStringLiteral("StatusHI0"));
    panel1->setObjectName(visible ? QStringLiteral("StatusVI1") : QStringLiteral("StatusHI1"));
    // The right panel keeps a fixed width of 90; the left one takes whatever width remains.
    panel1->setFixedWidth(90);
    sl->addWidget(panel0, 1);
    sl->addWidget(panel1);
    layout->addWidget(status);

    connect(adjustW, &QToolButton::clicked, view, &imaging::ImageView::fitToWidth);
    connect(adjustH, &QToolButton::clicked, view, &imaging::ImageView::fitToHeight);
    connect(fullSize, &QToolButton::clicked, view, &imaging::ImageView::fullSize);
    connect(centre, &QToolButton::clicked, view, &imaging::ImageView::centre);
    // Full-screen source 1 is the visible image and 2 is the image to hide. These are the numbers
    // showFullScreen receives.
    connect(full, &QToolButton::clicked, this, [this, visible] { showFullScreen(visible ? 1 : 2); });
    // Every change of zoom or scroll in the view refreshes that pane's zoom text.
    connect(view, &imaging::ImageView::viewChanged, this, [this, pane] { refreshZoomText(pane); });

    // The same code builds both panes, so only at this point are the controls it made stored in
    // the members of the matching pane.
    if (visible) {
        VisibleImg = view;
        ImportVI = import;
        m_visibleFitWidth = adjustW;
        m_visibleFitHeight = adjustH;
        m_visibleFullSize = fullSize;
        m_visibleCentre = centre;
        m_visibleFullScreen = full;
        m_visibleStatus[0] = panel0;
        m_visibleStatus[1] = panel1;
    } else {
        HideImg = view;
        ImportHI = import;
        CloseHI = clear;
        m_hiddenFitWidth = adjustW;
        m_hiddenFitHeight = adjustH;
        m_hiddenFullSize = fullSize;
        m_hiddenCentre = centre;
        m_hiddenFullScreen = full;
        m_hideStatus[0] = panel0;
        m_hideStatus[1] = panel1;
    }
    return w;
}

// Builds the text pane: its tool bar, the editor with its status panel, and the occupied space
// report. Its minimum height of TextPaneDefaultHeight, 194, is also the lowest stored height that
// buildStorage accepts.
QWidget* ComposerMainWindow::buildTextPane()
{
    m_textPane = named(new QWidget, "Panel16");
    m_textPane->setMinimumHeight(TextPaneDefaultHeight);
    auto* layout = new QVBoxLayout(m_textPane);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(0);

    auto* bar = paneBar(m_textPane, "ToolBarText");
    LoadText = menuButton(m_textPane, "LoadText", QStyle::SP_FileDialogContentsView, "PopupText");
    ClearText = toolButton(m_textPane, "ClearText", QStyle::SP_DialogDiscardButton);
    QLabel* title = paneTitle(m_textPane, "LabelTH");
    AdjText = toolButton(m_textPane, "AdjText", QStyle::SP_TitleBarUnshadeButton);
    AdjText->setIcon(glyphIcon(Glyph::PaneHeight, palette().color(QPalette::ButtonText)));
    bar->addWidget(LoadText);
    bar->addWidget(ClearText);
    bar->addWidget(title);
    bar->addWidget(AdjText);
    layout->addWidget(bar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    auto* editorColumn = new QVBoxLayout;
    editorColumn->setSpacing(1);
    m_textEditor = named(new QPlainTextEdit(m_textPane), "RichEdit1");
    m_textEditor->setFrameShape(QFrame::NoFrame);
    m_textEditor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = m_textEditor->palette();
    // The editor's background takes the colour of the button face instead of the usual base
    // colour.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    m_textEditor->setPalette(pal);
    // The window's eventFilter also receives the editor viewport's events.
    m_textEditor->viewport()->installEventFilter(this);
    // PopupEditor replaces Qt's standard edit menu. For a scroll area the requested point is given
    // in viewport coordinates, so it is mapped from the viewport, not from the editor.
    m_textEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* editorMenu = named(new MnemonicMenu(m_textEditor), "PopupEditor");
    connect(m_textEditor, &QWidget::customContextMenuRequested, this,
            [this, editorMenu](const QPoint& at) { editorMenu->popup(m_textEditor->viewport()->mapToGlobal(at)); });
    editorColumn->addWidget(m_textEditor, 1);
    m_textStatus = statusPanel(m_textPane);
    m_textStatus->setObjectName(QStringLiteral("StatusText"));
    editorColumn->addWidget(m_textStatus);
    body->addLayout(editorColumn, 1);

    OSR = named(new QGroupBox(m_textPane), "OSR");
    OSR->setFixedWidth(230);
    auto* report = new QVBoxLayout(OSR);
    report->setSpacing(6);
    // Adds one framed row to the report: a caption that takes the spare width and a bold value,
    // right-aligned, 100 pixels wide. It returns the value label, which the window updates. The
    // rows are made in the order available, occupied, free.
    auto row = [this, report](const char* captionName, const char* valueName, const char* frameName) {
        auto* frame = named(new QFrame(OSR), frameName);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* h = new QHBoxLayout(frame);
        h->setContentsMargins(8, 4, 8, 4);
        auto* caption = named(new QLabel(frame), captionName);
        auto* value = named(new QLabel(frame), valueName);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(100);
        QFont vf = value->font();
        vf.setBold(true);
        value->setFont(vf);
        h->addWidget(caption, 1);
        h->addWidget(value);
        report->addWidget(frame);
        return value;
    };
    m_availableValue = row("LabelAvailable", "Label11", "FrameAvailable");
    m_occupiedValue = row("LabelOccupied", "Label9", "FrameOccupied");
    m_freeValue = row("LabelRemaining", "Label10", "FrameRemaining");
    // Wraps within the report's fixed width of 230.
    m_fitSentence = named(new QLabel(OSR), "FitSentence");
    m_fitSentence->setWordWrap(true);
    m_fitSentence->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    report->addWidget(m_fitSentence);
    // The stretch keeps the rows and the sentence at the top of the group box when the pane is
    // taller than they are.
    report->addStretch(1);
    body->addWidget(OSR);
    layout->addLayout(body, 1);
    return m_textPane;
}

// Builds the explorer: a tool bar, the thumbnail view and a status panel. "Close folder" starts
// disabled, since no folder is shown yet.
QWidget* ComposerMainWindow::buildExplorer()
{
    auto* w = named(new QWidget, "Explorer");
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(2);
    auto* bar = paneBar(w, "ToolBarExplorer");
    OpFolder = toolButton(w, "OpFolder", QStyle::SP_DirOpenIcon);
    // Clicking the button itself runs its own command, and the arrow opens the recent folders.
    // FastSettings below uses InstantPopup instead, so any click on it opens the layout menu.
    OpFolder->setPopupMode(QToolButton::MenuButtonPopup);
    OpFolder->setMenu(named(new MnemonicMenu(OpFolder), "PopupFolders"));
    CloseFolder = toolButton(w, "CloseFolder", QStyle::SP_DirClosedIcon);
    CloseFolder->setEnabled(false);
    FastSettings = toolButton(w, "FastSettings", QStyle::SP_FileDialogDetailedView);
    FastSettings->setPopupMode(QToolButton::InstantPopup);
    auto* layoutMenu = named(new MnemonicMenu(FastSettings), "PopupLayout");
    FastSettings->setMenu(layoutMenu);
    bar->addWidget(OpFolder);
    bar->addWidget(CloseFolder);
    bar->addWidget(spacer(bar));
    bar->addWidget(FastSettings);
    layout->addWidget(bar);
    Folder = new ExplorerView(w);
    layout->addWidget(Folder, 1);
    m_folderStatus = statusPanel(w);
    m_folderStatus->setObjectName(QStringLiteral("StatusFolder"));
    layout->addWidget(m_folderStatus);
    return w;
}

void ComposerMainWindow::buildMenus()
{
    // The composer names the item that opens a sub-menu after the sub-menu, as its settings expect.
    CommandBuildOptions options;
    options.nameSubmenuItems = true;
    // Builds the menus and their items from the command table, with the interface texts. The item
    // members that the enabling rules use are filled in by this table.
    buildCommands<ComposerMainWindow>(*this, m_menuBar, commandTable(), *m_texts, options, m_commands);
}

// Must run after buildUi and buildMenus. It uses the File menu's recent sub-menus and clear items
// made from the command table, and the drop-down menus of the import and folder buttons made by
// buildUi.
void ComposerMainWindow::buildRecentLists()
{

    // Each MRUMenu puts its entries in the given menu at the place of its clear item. It has the
    // object names MRUFiles1 to MRUFiles7.
    auto list = [this](QMenu* menu, QAction* anchor, const char* name) {
        auto* m = named(new MRUMenu(menu, anchor, this), name);
        m->setMaxEntries(MRUMenu::DefaultMaxEntries);
        return m;
    };
    m_recentVisibleInMenu = list(m_recentVisibleMenu, m_clearRecentVisibleItem, "MRUFiles1");
    m_recentVisibleOnButton = list(ImportVI->menu(), m_clearRecentVisibleButtonItem, "MRUFiles2");
    m_recentFoldersOnButton = list(OpFolder->menu(), m_clearRecentFoldersItem, "MRUFiles3");
    m_recentHideInMenu = list(m_recentHideMenu, m_clearRecentHideItem, "MRUFiles4");
    m_recentHideOnButton = list(ImportHI->menu(), m_clearRecentHideButtonItem, "MRUFiles5");
    m_recentTextsInMenu = list(m_recentTextsMenu, m_clearRecentTextsItem, "MRUFiles6");
    m_recentTextsOnButton = list(LoadText->menu(), m_clearRecentTextsButtonItem, "MRUFiles7");

    auto pair = [this](MRUMenu* first, MRUMenu* second, const char* file, QMenu* sub,
                       std::initializer_list<QAction*> clears) {
        // The list file lies under the installation root. Both menus of a pair show the entries of
        // this one file, and load's result is discarded.
        auto* p = new MRUPair(first, second, m_installation.path(QLatin1String(file)), this);
        p->setDialogParent(this);
        for (QAction* c : clears)
            p->addClearItem(c);
        // Folders have no File-menu sub-menu and no second menu, so their pair passes null for
        // both.
        if (sub)
            p->setSubMenu(sub);
        (void)p->load();
        return p;
    };
    m_recentVisible = pair(m_recentVisibleInMenu, m_recentVisibleOnButton, "Config/01.mru", m_recentVisibleMenu,
                           {m_clearRecentVisibleItem, m_clearRecentVisibleButtonItem});
    m_recentFolders = pair(m_recentFoldersOnButton, nullptr, "Config/02.mru", nullptr, {m_clearRecentFoldersItem});
    m_recentHide = pair(m_recentHideInMenu, m_recentHideOnButton, "Config/03.mru", m_recentHideMenu,
                        {m_clearRecentHideItem, m_clearRecentHideButtonItem});
    m_recentTexts = pair(m_recentTextsInMenu, m_recentTextsOnButton, "Config/04.mru", m_recentTextsMenu,
                         {m_clearRecentTextsItem, m_clearRecentTextsButtonItem});
    // Choosing an entry from either menu of a pair imports that file through the road for recent
    // files of its kind.
    connect(m_recentVisible, &MRUPair::chosen, this, &ComposerMainWindow::importRecentVisible);
    connect(m_recentHide, &MRUPair::chosen, this, &ComposerMainWindow::importRecentHide);
    connect(m_recentTexts, &MRUPair::chosen, this, &ComposerMainWindow::importRecentText);
}

// The window's settings are stored under the key "01", together with its position, size and state.
// Each stored value is given as a getter used on save and a setter used on restore. Every control
// used here must already exist, so this runs after buildUi.
void ComposerMainWindow::buildStorage()
{
    m_storage = new FormStorage(this, QStringLiteral("01"), FormStorage::Placement::PositionSizeState);
    storeCommands<ComposerMainWindow>(commandTable(), m_commands, *m_storage);
    // Stores the captions of both 1:1 buttons and of Save As.
    for (QToolButton* b : {m_visibleFullSize, m_hiddenFullSize, SaveAs})
        m_storage->addItem(b, QStringLiteral("Caption"));
    // On restore, the folder is only remembered in m_storedFolder and is not opened at this point.
    m_storage->addValue(
        QStringLiteral("Folder.Folder"), [this] { return Folder->folder(); },
        [this](const QString& v) { m_storedFolder = v; });
    // The explorer's own settings, as it had them at the last close.
    const auto storeInt = [this](const char* name, std::function<int()> get, std::function<void(int)> set) {
        m_storage->addValue(
            QLatin1String(name), [get] { return QString::number(get()); },
            [set](const QString& v) {
                bool ok = false;
                const int n = v.trimmed().toInt(&ok);
                if (ok)
                    set(n);
            });
    };
    storeInt(
        "Folder.HorizBorder", [this] { return Folder->horizontalSpacing(); },
        [this](int n) { Folder->setHorizontalSpacing(n); });
    storeInt(
        "Folder.VertBorder", [this] { return Folder->verticalSpacing(); },
        [this](int n) { Folder->setVerticalSpacing(n); });
    storeInt(
        "Folder.ThumbWidth", [this] { return Folder->thumbnailSize().width(); },
        [this](int n) { Folder->setThumbnailWidth(n); });
    storeInt(
        "Folder.ThumbHeight", [this] { return Folder->thumbnailSize().height(); },
        [this](int n) { Folder->setThumbnailHeight(n); });
    // As many columns as fit (-1), one row (0) or one column (1).
    storeInt(
        "Folder.GridWidth",
        [this] {
            // Columns is written as -1, OneRow as 0, and any other mode as 1. On restore, any
            // negative number gives Columns and any positive one gives OneColumn, so 5 is read as
            // OneColumn.
            return Folder->layoutMode() == ExplorerView::Columns  ? -1
                   : Folder->layoutMode() == ExplorerView::OneRow ? 0
                                                                  : 1;
        },
        [this](int n) {
            Folder->setLayoutMode(n < 0    ? ExplorerView::Columns
                                  : n == 0 ? ExplorerView::OneRow
                                           : ExplorerView::OneColumn);
        });
    storeInt(
        "Folder.SortOrder", [this] { return Folder->sorting(); }, [this](int n) { Folder->setSorting(n); });
    // The explorer sorts upwards only; the value is kept for the files that name it.
    m_storage->addValue(
        QStringLiteral("Folder.SortAscending"), [] { return QStringLiteral("TRUE"); }, [](const QString&) {});
    // Both filter keys read and write the same quality setting, so after a save their values are
    // equal.
    storeInt(
        "Folder.ThumbnailDisplayFilter", [this] { return Folder->quality(); },
        [this](int n) { Folder->setQuality(n); });
    storeInt(
        "Folder.ThumbnailResampleFilter", [this] { return Folder->quality(); },
        [this](int n) { Folder->setQuality(n); });
    storeInt(
        "Folder.DefaultTopText", [this] { return Folder->topText(); }, [this](int n) { Folder->setTopText(n); });
    storeInt(
        "Folder.DefaultBottomText", [this] { return Folder->bottomText(); },
        [this](int n) { Folder->setBottomText(n); });
    // The stored height counts only from TextPaneDefaultHeight up to 32767. A stored 150, for
    // example, is ignored and the pane keeps 194. An accepted height becomes the starting height
    // and is also applied at once.
    m_storage->addValue(
        QStringLiteral("Panel16.Height"), [this] { return QString::number(textPaneHeight()); },
        [this](const QString& v) {
            bool ok = false;
            const int h = v.toInt(&ok);
            if (ok && h >= TextPaneDefaultHeight && h < 32768) {
                m_textPaneHeight = h;
                setTextPaneHeight(h);
            }
        });
    // Runs after both views exist. The keys are the view's object name followed by the setting, as
    // in "VisibleImg.Background".
    for (imaging::ImageView* view : {VisibleImg, HideImg}) {
        const QString name = view->objectName();
        m_storage->addValue(
            name + QStringLiteral(".Background"),
            [view] {
                const QColor c = view->backgroundColour();
                // Packs the colour with red in the low byte, green next and blue above. The
                // default background (24, 24, 24) is stored as 24 + 6144 + 1572864 = 1579032.
                return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
            },
            [view](const QString& v) {
                bool ok = false;
                const int n = v.toInt(&ok);
                // Only numbers from 0 to 0xFFFFFF are accepted; they are unpacked in the reverse
                // order of the packing above. Anything else leaves the background as it is.
                if (ok && n >= 0 && n <= 0xFFFFFF)
                    view->setBackgroundColour(QColor(n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF));
            });
        m_storage->addValue(
            name + QStringLiteral(".BackgroundStyle"), [view] { return QString::number(int(view->backgroundStyle())); },
            [view](const QString& v) {
                bool ok = false;
                const int n = v.toInt(&ok);
                if (ok)
                    (void)setBackgroundStyleByIndex(*view, n);
            });
        m_storage->addValue(
            name + QStringLiteral(".ZoomFilter"), [view] { return QString::number(int(view->zoomFilter())); },
            [view](const QString& v) {
                bool ok = false;
                const int n = v.toInt(&ok);
                // Only numbers between the values of None and Best are cast to a filter; any other
                // number leaves the current filter.
                if (ok && n >= int(imaging::ZoomFilter::None) && n <= int(imaging::ZoomFilter::Best))
                    view->setZoomFilter(imaging::ZoomFilter(n));
            });
        m_storage->addValue(
            name + QStringLiteral(".DelayZoomFilter"),
            [view] { return FormStorage::toStored(view->delayedZoomFilter()); },
            [view](const QString& v) {
                // Only text that parseBool reads as a boolean changes the delay setting.
                if (const std::optional<bool> b = SettingsFile::parseBool(v))
                    view->setDelayedZoomFilter(*b);
            });
    }
}

} // namespace orvelle
