// Building the reader main window's controls: the views, the panes' pop-up menus and tool bars, the
// docking site with its three panels, the menus and items from the command table, the recent lists,
// the texts and the settings the window stores.
#include "reader/readerwindow.h"

#include "common/dialogs.h"
#include "common/docklayout.h"
#include "common/formstorage.h"
#include "common/mnemonics.h"
#include "common/mrumenu.h"
#include "common/passwordsdialog.h"
#include "common/preview.h"
#include "common/progress.h"
#include "common/settingsfile.h"
#include "common/webpages.h"
#include "core/listfile.h"
#include "imaging/widgets/imageview.h"
#include "reader/aboutwindow.h"
#include "reader/docktitlebar.h"
#include "reader/statuspanels.h"
#include "reader/urlwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <utility>

namespace orvelle {

using imaging::ImageView;

namespace {

// Text colour of the hidden text pane, set as its palette's Text role in buildViews.
constexpr QColor HiddenTextColour(235, 235, 235);
// Colour of the site link label, written into its style sheet as a #rrggbb name.
constexpr QColor LinkColour(62, 158, 255);

} // namespace

// Makes an auto-raised 26-pixel tool button with an 18-pixel icon. The icon name is first read as
// a whole number. If it parses, it is taken as a QStyle standard pixmap, so callers pass an enum
// value formatted as text, as buildToolBars does with "%1" and SP_DialogOpenButton. If it does not
// parse, as with "1:1" or "A+", the string becomes the button's text. An empty name gives the
// button neither icon nor text.
QToolButton* ReaderWindow::toolButton(QWidget* parent, const char* name, const QString& iconName)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setIconSize(QSize(18, 18));
    b->setMinimumSize(26, 26);
    if (!iconName.isEmpty()) {
        bool ok = false;
        // A label made only of digits would be taken as a pixmap number and never shown as text.
        const int sp = iconName.toInt(&ok);
        if (ok)
            b->setIcon(style()->standardIcon(QStyle::StandardPixmap(sp)));
        else
            b->setText(iconName);
    }
    return b;
}

void ReaderWindow::buildViews()
{
    // All three image views get the same set-up: no frame, no scroll bars, a dark cross-hatched
    // background and delayed zoom filtering. buildStorage can later replace the filter, the
    // background style and the colour with stored settings.
    auto makeView = [this](const char* name) {
        auto* v = new ImageView(this);
        v->setObjectName(QLatin1String(name));
        v->setFrameShape(QFrame::NoFrame);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setMaxZoom(3000);
        v->setBackgroundColour(QColor(24, 24, 24));
        v->setBackgroundStyle(imaging::BackgroundStyle::CrossHatch);
        v->setDelayedZoomFilter(true);
        // The custom policy makes the view emit customContextMenuRequested, which buildPopups
        // turns into the pane's pop-up.
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        return v;
    };
    VisibleImg = makeView("VisibleImg");
    // The hidden pane's view starts disabled and the staging view stays hidden. Only VisibleImg
    // gets the empty-pane hint and the viewport event filter below.
    hiddenView = makeView("IEView2");
    hiddenView->setEnabled(false);
    stagingView = makeView("IEView1");
    stagingView->hide();
    // The hint is a child of the viewport, so it is drawn inside the picture area and moves with
    // it.
    EmptyHint = new QLabel(VisibleImg->viewport());
    EmptyHint->setObjectName(QStringLiteral("EmptyHint"));
    EmptyHint->setAlignment(Qt::AlignCenter);
    // Drops and clicks go to the pane under it.
    EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    EmptyHint->setStyleSheet(QStringLiteral(
        "color: rgb(210, 210, 210); background: rgba(24, 24, 24, 220); padding: 6px 12px; border-radius: 4px;"));
    // The window's eventFilter now sees the visible viewport's events. The hint already exists by
    // this point.
    VisibleImg->viewport()->installEventFilter(this);

    // The hidden text is read-only plain text, and its context menu comes from PopupT.
    hiddenText = new QTextEdit(this);
    hiddenText->setObjectName(QStringLiteral("RichEdit1"));
    hiddenText->setReadOnly(true);
    hiddenText->setAcceptRichText(false);
    hiddenText->setFrameShape(QFrame::NoFrame);
    hiddenText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hiddenText->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette pal = hiddenText->palette();
    pal.setColor(QPalette::Text, HiddenTextColour);
    // Light text needs a dark page whatever the desktop's palette is.
    pal.setColor(QPalette::Base, QColor(30, 30, 30));
    hiddenText->setPalette(pal);
    hiddenText->hide();
    // The window's design keeps an invisible line list of the text entry; the reveal hands its lines
    // over as a value, so the control stays only under its name.
    auto* textEntryLines = new QPlainTextEdit(this);
    textEntryLines->setObjectName(QStringLiteral("RichEdit3"));
    textEntryLines->setLineWrapMode(QPlainTextEdit::NoWrap);
    textEntryLines->hide();
    // Kept as a member so the window can give it the focus; its geometry lies outside the window.
    focusField = new QLineEdit(this);
    focusField->setObjectName(QStringLiteral("Edit1"));
    focusField->setGeometry(-100, -100, 10, 10); // takes the focus at start without being seen
    FontSize = new QSpinBox(this);
    FontSize->setObjectName(QStringLiteral("FontSize"));
    // The hidden spin box holds the text font size, from 1 to 96. Its start value of 10 matches
    // the Fsize label made in buildToolBars, and buildStorage saves both.
    FontSize->setRange(1, 96);
    FontSize->setValue(10);
    FontSize->hide();

    // The constructor's first argument is 3 for each image pane and 1 for the text pane.
    visibleStatus = new StatusPanels(3, this);
    visibleStatus->setObjectName(QStringLiteral("StatBar1"));
    hiddenStatus = new StatusPanels(3, this);
    hiddenStatus->setObjectName(QStringLiteral("StatBar2"));
    textStatus = new StatusPanels(1, this);
    textStatus->setObjectName(QStringLiteral("StatBar3"));

    // Each pane's image changes go to its own handler. View changes refresh that pane's zoom text,
    // and mouse moves refresh its position text.
    connect(VisibleImg, &ImageView::imageChanged, this, &ReaderWindow::visibleImageChanged);
    connect(hiddenView, &ImageView::imageChanged, this, &ReaderWindow::hiddenImageChanged);
    connect(VisibleImg, &ImageView::viewChanged, this, [this] { refreshZoomText(VisibleImg, visibleStatus); });
    connect(hiddenView, &ImageView::viewChanged, this, [this] {
        // The hidden pane's zoom text is refreshed only while m_authorized is true; otherwise its
        // status keeps its last text.
        if (m_authorized)
            refreshZoomText(hiddenView, hiddenStatus);
    });
    connect(VisibleImg, &ImageView::mousePositionChanged, this,
            [this](const QPoint& p) { showMousePosition(VisibleImg, visibleStatus, p); });
    connect(hiddenView, &ImageView::mousePositionChanged, this,
            [this](const QPoint& p) { showMousePosition(hiddenView, hiddenStatus, p); });
}

void ReaderWindow::buildPopups()
{
    // The pop-up menus of the panes; their items come from the command table (buildMenus).
    PopupV = new MnemonicMenu(this);
    PopupV->setObjectName(QStringLiteral("PopupV"));
    PopupH = new MnemonicMenu(this);
    PopupH->setObjectName(QStringLiteral("PopupH"));
    PopupT = new MnemonicMenu(this);
    PopupT->setObjectName(QStringLiteral("PopupT"));
    // This needs VisibleImg, hiddenView and hiddenText from buildViews, so buildViews must run
    // first. The request gives a position inside the widget, while popup wants screen coordinates,
    // hence mapToGlobal.
    connect(VisibleImg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupV->popup(VisibleImg->mapToGlobal(p)); });
    connect(hiddenView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupH->popup(hiddenView->mapToGlobal(p)); });
    connect(hiddenText, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupT->popup(hiddenText->mapToGlobal(p)); });
}

void ReaderWindow::buildToolBars()
{
    // Each bar is a row with a fixed height of 30 pixels. SetNoConstraint stops the layout from
    // forcing a minimum size on the bar. Together with the Ignored width, this lets the pane
    // shrink below the buttons' total width.
    auto makeBar = [this](const char* name) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QLatin1String(name));
        bar->setFixedHeight(30);
        // The bar must never hold its pane wide: below 416 pixels the compact rule makes room.
        bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* l = new QHBoxLayout(bar);
        l->setSizeConstraint(QLayout::SetNoConstraint);
        l->setContentsMargins(2, 1, 2, 1);
        l->setSpacing(1);
        return bar;
    };
    // Passes a QStyle::StandardPixmap as a decimal string, which toolButton parses back into an
    // icon.
    const QString sp = QStringLiteral("%1");
    ToolBarV = makeBar("ToolBarV");
    OpenImg = toolButton(ToolBarV, "OpenImg", sp.arg(int(QStyle::SP_DialogOpenButton)));
    DownUrl = toolButton(ToolBarV, "DownUrl", sp.arg(int(QStyle::SP_ArrowDown)));
    SVI = toolButton(ToolBarV, "SVI", sp.arg(int(QStyle::SP_DialogSaveButton)));
    // The tools over a pane's picture, the same in both panes: object names end with the pane's
    // number (1 the visible image, 2 the hidden one), and they start disabled.
    const auto pictureTools = [&](QWidget* bar, const char* groupName, int pane,
                                  std::initializer_list<QToolButton**> buttons) {
        // This table's order must match the order of the button pointers passed in: the n-th
        // pointer receives the n-th tool. The Q_ASSERT checks only that both hold eight entries. A
        // swapped pointer would therefore give a button the wrong name and icon without any
        // warning.
        const std::pair<const char*, QString> tools[] = {
            {"Undo", sp.arg(int(QStyle::SP_ArrowBack))},
            {"Redo", sp.arg(int(QStyle::SP_ArrowForward))},
            {"IMGSetting", sp.arg(int(QStyle::SP_FileDialogDetailedView))},
            {"AdjW", QStringLiteral("↔")},
            {"AdjH", QStringLiteral("↕")},
            {"RealS", QStringLiteral("1:1")},
            {"Center", QStringLiteral("⊕")},
            {"FullScr", sp.arg(int(QStyle::SP_TitleBarMaxButton))},
        };
        // The buttons sit in one container widget, so the bar's layout places the whole group as a
        // single item.
        auto* group = new QWidget(bar);
        group->setObjectName(QLatin1String(groupName));
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(1);
        Q_ASSERT(buttons.size() == std::size(tools));
        const auto* tool = std::begin(tools);
        for (QToolButton** button : buttons) {
            *button = toolButton(group, (QByteArray(tool->first) + QByteArray::number(pane)).constData(), tool->second);
            row->addWidget(*button);
            (*button)->setEnabled(false);
            ++tool;
        }
        return group;
    };
    GroupV = pictureTools(ToolBarV, "GroupV", 1,
                          {&Undo1, &Redo1, &IMGSetting1, &AdjW1, &AdjH1, &RealS1, &Center1, &FullScr1});
    // Hidden at start. Its instant pop-up opens PopupV, so buildPopups must have run before this
    // method.
    visibleMenuButton = toolButton(ToolBarV, "RzToolButton11", QStringLiteral("☰"));
    visibleMenuButton->setPopupMode(QToolButton::InstantPopup);
    visibleMenuButton->setMenu(PopupV);
    visibleMenuButton->hide();
    // The cast holds because makeBar gives every bar a QHBoxLayout.
    auto* lv = static_cast<QHBoxLayout*>(ToolBarV->layout());
    lv->addWidget(OpenImg);
    lv->addWidget(DownUrl);
    lv->addWidget(SVI);
    // The stretch pushes the picture tools and the menu button to the bar's right end, leaving
    // open, download and save on the left.
    lv->addStretch(1);
    lv->addWidget(GroupV);
    lv->addWidget(visibleMenuButton);
    SVI->setEnabled(false);

    // The drop-downs' items come from the command table (buildMenus).
    OpenImgMenu = new MnemonicMenu(this);
    OpenImgMenu->setObjectName(QStringLiteral("OpenImgMenu"));
    // With MenuButtonPopup, the button's main part emits clicked, which is connected below to the
    // open dialog, while its arrow opens the menu. buildMenus fills this menu with a recent list.
    OpenImg->setMenu(OpenImgMenu);
    OpenImg->setPopupMode(QToolButton::MenuButtonPopup);
    DownUrlMenu = new MnemonicMenu(this);
    DownUrlMenu->setObjectName(QStringLiteral("DownUrlMenu"));
    DownUrl->setMenu(DownUrlMenu);
    DownUrl->setPopupMode(QToolButton::MenuButtonPopup);
    SVIMenu = new MnemonicMenu(this);
    SVIMenu->setObjectName(QStringLiteral("SVIMenu"));
    SVI->setMenu(SVIMenu);
    SVI->setPopupMode(QToolButton::MenuButtonPopup);

    // Same layout as the visible bar but without open and download: only SHI sits left of the
    // stretch.
    ToolBarH = makeBar("ToolBarH");
    SHI = toolButton(ToolBarH, "SHI", sp.arg(int(QStyle::SP_DialogSaveButton)));
    GroupH = pictureTools(ToolBarH, "GroupH", 2,
                          {&Undo2, &Redo2, &IMGSetting2, &AdjW2, &AdjH2, &RealS2, &Center2, &FullScr2});
    hiddenMenuButton = toolButton(ToolBarH, "RzToolButton12", QStringLiteral("☰"));
    hiddenMenuButton->setPopupMode(QToolButton::InstantPopup);
    hiddenMenuButton->setMenu(PopupH);
    hiddenMenuButton->hide();
    auto* lh = static_cast<QHBoxLayout*>(ToolBarH->layout());
    lh->addWidget(SHI);
    lh->addStretch(1);
    lh->addWidget(GroupH);
    lh->addWidget(hiddenMenuButton);
    SHI->setEnabled(false);

    ToolBarT = makeBar("ToolBarT");
    SaveText = toolButton(ToolBarT, "SaveText", sp.arg(int(QStyle::SP_DialogSaveButton)));
    SaveText->setEnabled(false);
    FontDec = toolButton(ToolBarT, "FontDec", QStringLiteral("A−"));
    FontInc = toolButton(ToolBarT, "FontInc", QStringLiteral("A+"));
    // Shows the font size as text, starting at 10 like the FontSize spin box; buildStorage saves
    // its caption.
    Fsize = new QLabel(QStringLiteral("10"), ToolBarT);
    Fsize->setObjectName(QStringLiteral("Fsize"));
    Fsize->setMinimumWidth(24);
    Fsize->setAlignment(Qt::AlignCenter);
    auto* lt = static_cast<QHBoxLayout*>(ToolBarT->layout());
    lt->addWidget(SaveText);
    lt->addWidget(FontDec);
    lt->addWidget(FontInc);
    lt->addWidget(Fsize);
    lt->addStretch(1);

    // Of the three bars, only the visible pane's bar is watched by the window's event filter.
    ToolBarV->installEventFilter(this);

    connect(OpenImg, &QToolButton::clicked, this, &ReaderWindow::openImageDialog);
    connect(DownUrl, &QToolButton::clicked, this, &ReaderWindow::openUrlWindow);
    connect(SVI, &QToolButton::clicked, this, &ReaderWindow::saveVisibleImage);
    // Undo1 and Redo1 are not connected here. buildMenus links them to the visible image's Undo
    // and Redo actions.
    connect(IMGSetting1, &QToolButton::clicked, this, [this] { imageSettings(VisibleImg); });
    // Fit, full size and centre go straight to the pane's ImageView slot, with no window method in
    // between.
    connect(AdjW1, &QToolButton::clicked, VisibleImg, &ImageView::fitToWidth);
    connect(AdjH1, &QToolButton::clicked, VisibleImg, &ImageView::fitToHeight);
    connect(RealS1, &QToolButton::clicked, VisibleImg, &ImageView::fullSize);
    connect(Center1, &QToolButton::clicked, VisibleImg, &ImageView::centre);
    connect(FullScr1, &QToolButton::clicked, this, [this] { previewFullScreen(Pane::Visible); });
    connect(SHI, &QToolButton::clicked, this, &ReaderWindow::saveHiddenImage);
    // The hidden pane's buttons call undoRedo directly with the hidden view: true for Undo2, false
    // for Redo2.
    connect(Undo2, &QToolButton::clicked, this, [this] { undoRedo(hiddenView, true); });
    connect(Redo2, &QToolButton::clicked, this, [this] { undoRedo(hiddenView, false); });
    connect(IMGSetting2, &QToolButton::clicked, this, [this] { imageSettings(hiddenView); });
    connect(AdjW2, &QToolButton::clicked, hiddenView, &ImageView::fitToWidth);
    connect(AdjH2, &QToolButton::clicked, hiddenView, &ImageView::fitToHeight);
    connect(RealS2, &QToolButton::clicked, hiddenView, &ImageView::fullSize);
    connect(Center2, &QToolButton::clicked, hiddenView, &ImageView::centre);
    connect(FullScr2, &QToolButton::clicked, this, [this] { previewFullScreen(Pane::Hidden); });
    connect(SaveText, &QToolButton::clicked, this, &ReaderWindow::saveHiddenText);
    // changeFontSize receives only a step of minus or plus one.
    connect(FontDec, &QToolButton::clicked, this, [this] { changeFontSize(-1); });
    connect(FontInc, &QToolButton::clicked, this, [this] { changeFontSize(1); });
}

void ReaderWindow::buildDocks()
{
    // The central widget stacks the site link above a row that holds the docking site and the
    // thumbnail panel.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Workspace"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The link is a label with a pointing-hand cursor. Its events reach the window's event filter,
    // and its tooltip shows m_constants.webSite.
    siteLink = new QLabel(central);
    siteLink->setObjectName(QStringLiteral("Label2"));
    siteLink->setAlignment(Qt::AlignCenter);
    siteLink->setCursor(Qt::PointingHandCursor);
    siteLink->setContentsMargins(0, 4, 0, 4);
    siteLink->setStyleSheet(QStringLiteral("color: %1;").arg(LinkColour.name()));
    siteLink->setToolTip(m_constants.webSite);
    siteLink->installEventFilter(this);
    column->addWidget(siteLink);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A QMainWindow used inside the central widget only to host docks. The Qt::Widget flag keeps
    // it an ordinary child widget rather than a separate top-level window.
    HITReader = new QMainWindow(central);
    HITReader->setObjectName(QStringLiteral("HITReader"));
    HITReader->setWindowFlags(Qt::Widget);
    HITReader->setDockNestingEnabled(true);
    HITReader->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                              QMainWindow::AllowTabbedDocks);
    // The panel that the ThumbLink file fills later; it sits beside the docking site.
    ThumbPanel = new QWidget(central);
    ThumbPanel->setObjectName(QStringLiteral("ThumbPanel"));
    ThumbPanel->setFixedWidth(148);
    ThumbPanel->hide();
    // Stretch 1 gives the docking site all spare width, while the thumbnail panel keeps its fixed
    // 148 pixels when shown.
    row->addWidget(HITReader, 1);
    row->addWidget(ThumbPanel);
    column->addLayout(row, 1);
    setCentralWidget(central);

    // Each dock stacks its tool bar, body and status panels, with the body taking the spare
    // height. Its default title bar is replaced by a DockTitleBar, whose pin, maximise and close
    // signals call window methods with that dock. The dock's own events also reach the window's
    // event filter.
    auto makeDock = [this](const char* name, QWidget* toolbar, QWidget* body, QWidget* status) {
        auto* dock = new QDockWidget(HITReader);
        dock->setObjectName(QLatin1String(name));
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
        auto* content = new QWidget(dock);
        auto* l = new QVBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(toolbar);
        l->addWidget(body, 1);
        l->addWidget(status);
        dock->setWidget(content);
        dock->installEventFilter(this);
        auto* bar = new DockTitleBar(dock);
        dock->setTitleBarWidget(bar);
        connect(bar, &DockTitleBar::pinClicked, this, [this, dock] { pinDock(dock); });
        connect(bar, &DockTitleBar::maximiseClicked, this, [this, dock] { toggleMaximise(dock); });
        connect(bar, &DockTitleBar::closeClicked, this, [this, dock] { closeDock(dock); });
        return dock;
    };
    DockImgV = makeDock("DockImgV", ToolBarV, VisibleImg, visibleStatus);
    DockImgH = makeDock("DockImgH", ToolBarH, hiddenView, hiddenStatus);
    // The text edit is wrapped in a plain widget, so the dock's body stays in place while
    // hiddenText itself is hidden.
    auto* textBody = new QWidget(this);
    auto* tl = new QVBoxLayout(textBody);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(hiddenText);
    DockTxtH = makeDock("DockTxtH", ToolBarT, textBody, textStatus);
    // The designed arrangement puts the visible image top left, the hidden image split off to its
    // right, and the text across the bottom. resizeDocks sets the top row and the bottom dock to
    // heights in the ratio 440 to 160.
    HITReader->addDockWidget(Qt::TopDockWidgetArea, DockImgV);
    HITReader->splitDockWidget(DockImgV, DockImgH, Qt::Horizontal);
    HITReader->addDockWidget(Qt::BottomDockWidgetArea, DockTxtH);
    HITReader->resizeDocks({DockImgV, DockTxtH}, {440, 160}, Qt::Vertical);
    // The state is saved only after every dock has been placed and sized; if taken earlier, it
    // would not include them.
    m_designedLayout = HITReader->saveState();
}

void ReaderWindow::buildMenus()
{
    // Every item is also the window's action, so that the pop-up items' keys work while their menu is
    // closed.
    CommandBuildOptions options;
    options.actionsOnWindow = true;
    setMenuBar(new MnemonicMenuBar(this));
    // Runs after buildPopups and buildToolBars, because the command table's items go into the
    // pop-ups and drop-downs those methods made.
    buildCommands<ReaderWindow>(*this, menuBar(), commandTable(), m_texts, options, m_commands);
    // Select all and Copy act on the hidden text only, while it has the focus.
    for (QAction* a : {m_selectAllTextAction, m_copyTextAction}) {
        // A WidgetShortcut fires only for an action added to that widget, which is why each action
        // is also added to hiddenText.
        a->setShortcutContext(Qt::WidgetShortcut);
        hiddenText->addAction(a);
    }
    // The visible image's tool buttons share its pop-up items.
    connect(Undo1, &QToolButton::clicked, m_undoVisibleAction, &QAction::trigger);
    connect(Redo1, &QToolButton::clicked, m_redoVisibleAction, &QAction::trigger);

    // The recent lists: each pair shares one file; the File sub-menu's list is the one written back.
    m_recentOpenedList = new MRUMenu(m_recentOpenedMenu, m_clearRecentOpenedItem, this);
    m_recentOpenedButtonList = new MRUMenu(OpenImgMenu, m_clearRecentOpenedButtonItem, this);
    m_recentDownloadedList = new MRUMenu(m_recentDownloadedMenu, m_clearRecentDownloadedItem, this);
    m_recentDownloadedButtonList = new MRUMenu(DownUrlMenu, m_clearRecentDownloadedButtonItem, this);
    m_recentThumbLinkList = new MRUMenu(m_recentThumbLinkMenu, m_clearRecentThumbLinkItem, this);
    // All five lists get the same MRUMenu::DefaultMaxEntries limit, so the two lists of a pair can
    // hold the same number of entries.
    for (MRUMenu* m : {m_recentOpenedList, m_recentOpenedButtonList, m_recentDownloadedList,
                       m_recentDownloadedButtonList, m_recentThumbLinkList})
        m->setMaxEntries(MRUMenu::DefaultMaxEntries);
    m_recentOpenedList->setObjectName(QStringLiteral("MRUFiles1"));
    m_recentOpenedButtonList->setObjectName(QStringLiteral("MRUFiles2"));
    m_recentDownloadedList->setObjectName(QStringLiteral("MRUFiles3"));
    m_recentDownloadedButtonList->setObjectName(QStringLiteral("MRUFiles4"));
    m_recentThumbLinkList->setObjectName(QStringLiteral("MRUFiles5"));
    // The file sits under the installation's Config folder, and each pair has its own file. Both
    // clear items of the pair are registered with it below.
    m_openedPair = new MRUPair(m_recentOpenedList, m_recentOpenedButtonList,
                               m_installation.path(QStringLiteral("Config/0001.mru")), this);
    m_openedPair->addClearItem(m_clearRecentOpenedItem);
    m_openedPair->addClearItem(m_clearRecentOpenedButtonItem);
    m_openedPair->setSubMenu(m_recentOpenedMenu);
    m_downloadedPair = new MRUPair(m_recentDownloadedList, m_recentDownloadedButtonList,
                                   m_installation.path(QStringLiteral("Config/0002.mru")), this);
    m_downloadedPair->addClearItem(m_clearRecentDownloadedItem);
    m_downloadedPair->addClearItem(m_clearRecentDownloadedButtonItem);
    m_downloadedPair->setSubMenu(m_recentDownloadedMenu);
    // The ThumbLink pair passes nullptr as its second list, since it has only one.
    m_thumbPair =
        new MRUPair(m_recentThumbLinkList, nullptr, m_installation.path(QStringLiteral("Config/0003.mru")), this);
    m_thumbPair->addClearItem(m_clearRecentThumbLinkItem);
    for (MRUPair* p : {m_openedPair, m_downloadedPair, m_thumbPair})
        p->setDialogParent(this);
    // Picking a recent download opens that URL, with false as openUrl's second argument.
    connect(m_openedPair, &MRUPair::chosen, this, &ReaderWindow::openRecentImage);
    connect(m_downloadedPair, &MRUPair::chosen, this, [this](const QString& url) { openUrl(url, false); });
}

void ReaderWindow::registerTexts()
{
    // Each pair binds a control's caption to a text number in m_texts.
    const std::pair<QObject*, int> captions[] = {{DockImgH, 62}, {DockImgV, 63}, {DockTxtH, 64}, {siteLink, 154}};
    for (const auto& [control, n] : captions)
        m_texts.caption(control, n);
    // The visible image's Undo and Redo show Ctrl+U and Ctrl+R without owning them (see the table).
    m_texts.text(46, [this](const QString& t) { m_undoVisibleAction->setText(t + QStringLiteral("\tCtrl+U")); });
    m_texts.text(47, [this](const QString& t) { m_redoVisibleAction->setText(t + QStringLiteral("\tCtrl+R")); });
    // Each control's hint is bound to a text number. The two menu buttons use the same numbers as
    // their panes' dock captions: 63 for the visible pane and 62 for the hidden one.
    const std::pair<QObject*, int> hints[] = {
        {AdjH1, 74},
        {AdjH2, 75},
        {AdjW1, 76},
        {AdjW2, 77},
        {Center1, 78},
        {Center2, 79},
        {DownUrl, 81},
        {FontDec, 82},
        {FontInc, 83},
        {IMGSetting1, 84},
        {FullScr1, 85},
        {FullScr2, 86},
        {IMGSetting2, 53},
        {OpenImg, 89},
        {Redo1, 90},
        {Redo2, 91},
        {RealS1, 92},
        {RealS2, 93},
        {SaveText, 94},
        {SVI, 95},
        {SHI, 96},
        {Undo1, 100},
        {Undo2, 101},
        {visibleMenuButton, 63},
        {hiddenMenuButton, 62},
    };
    for (const auto& [control, n] : hints)
        m_texts.hint(control, n);
    // One text serves as the clear question for all three recent-list pairs.
    m_texts.text(157, [this](const QString& t) {
        for (MRUPair* p : {m_openedPair, m_downloadedPair, m_thumbPair})
            p->setClearQuestion(t);
    });
}

void ReaderWindow::buildStorage()
{
    // The storage is made for this window under the name Gen, with position, size and state
    // placement.
    m_storage = new FormStorage(this, QStringLiteral("Gen"), FormStorage::Placement::PositionSizeState);
    // Which views to store, and whether each view's delayed-filter flag is stored as well.
    struct ViewItems
    {
        ImageView* view;
        bool filterDelay;
    };
    // Keys start with the view's object name, for example IEView2.ZoomFilter for hiddenView.
    // Renaming a view in buildViews therefore changes its keys, and its saved values are no longer
    // found.
    for (const ViewItems& v :
         {ViewItems{VisibleImg, true}, ViewItems{hiddenView, true}, ViewItems{stagingView, false}}) {
        ImageView* view = v.view;
        const QString n = view->objectName();
        m_storage->addValue(
            n + QStringLiteral(".ZoomFilter"), [view] { return QString::number(int(view->zoomFilter())); },
            [view](const QString& s) {
                bool ok = false;
                const int i = s.toInt(&ok);
                // Only 0 to 2 are accepted. A value such as 5 or abc is ignored, and the view
                // keeps its current filter.
                if (ok && i >= 0 && i <= 2)
                    view->setZoomFilter(imaging::ZoomFilter(i));
            });
        // The staging view's delayed-filter flag is not stored, so it keeps the value that
        // makeView set.
        if (v.filterDelay)
            m_storage->addValue(
                n + QStringLiteral(".DelayZoomFilter"),
                [view] { return view->delayedZoomFilter() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); },
                [view](const QString& s) {
                    // Written as TRUE or FALSE. A value that parseBool rejects leaves the flag
                    // unchanged.
                    if (const std::optional<bool> b = SettingsFile::parseBool(s))
                        view->setDelayedZoomFilter(*b);
                });
        m_storage->addValue(
            n + QStringLiteral(".BackgroundStyle"), [view] { return QString::number(int(view->backgroundStyle())); },
            [view](const QString& s) {
                bool ok = false;
                const int i = s.toInt(&ok);
                // Styles 0 to 3 are accepted; any other value is ignored.
                if (ok && i >= 0 && i <= 3)
                    view->setBackgroundStyle(imaging::BackgroundStyle(i));
            });
        m_storage->addValue(
            n + QStringLiteral(".Background"), [view] { return FormStorage::toStored(view->backgroundColour()); },
            [view](const QString& s) {
                bool ok = false;
                // The colour goes through FormStorage's own text form. If it cannot be read back,
                // the view keeps its current colour.
                const QVariant c = FormStorage::fromStored(s, QMetaType::fromType<QColor>(), &ok);
                if (ok)
                    view->setBackgroundColour(c.value<QColor>());
            });
    }
    // The commands' stored states are added to the same storage.
    storeCommands<ReaderWindow>(commandTable(), m_commands, *m_storage);
    m_storage->addItem(Fsize, QStringLiteral("Caption"));
    // The font size is stored twice: as Fsize's caption and as FontSize's value.
    m_storage->addItem(FontSize, QStringLiteral("Value"));
    m_storage->addItem(ThumbPanel, QStringLiteral("Width"));
}

} // namespace orvelle
