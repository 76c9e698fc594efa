#include "composer/mainwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/docklayout.h"
#include "common/formstorage.h"
#include "common/language.h"
#include "common/mrumenu.h"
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
#include "composer/passwordwindow.h"
#include "composer/containerwindow.h"
#include "composer/imageprocessingwindow.h"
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

namespace orvelle {

namespace {

constexpr int TextPaneDefaultHeight = 194;
// "Adjust to workspace height" leaves this much of the workspace to the image panes.
constexpr int ImagePanesReserve = 60;

template <typename T> T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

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

QIcon glyphIcon(Glyph glyph, const QColor& colour)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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

QLabel* statusPanel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumHeight(20);
    return l;
}

QToolBar* paneBar(QWidget* parent, const char* name)
{
    auto* bar = named(new QToolBar(parent), name);
    bar->setIconSize(QSize(16, 16));
    bar->setFixedHeight(26);
    bar->setMovable(false);
    bar->setFloatable(false);
    return bar;
}

QWidget* spacer(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return w;
}

} // namespace

ComposerMainWindow::ComposerMainWindow(const QString& installationRoot, QWidget* parent)
    : QMainWindow(parent), m_installation(installationRoot),
      m_constants(InstallationConstants::load(m_installation.path(QLatin1String(Installation::ComposerIni))))
{
    setObjectName(QStringLiteral("Form1"));
    if (programCatalogue().size() == 0)
        (void)programCatalogue().loadProgram(TextCatalogue::Program::Composer);
    m_texts = std::make_unique<LanguageTexts>(&programCatalogue());

    // Every window of the composer stores its settings in this one file; it is chosen before any of
    // them restores.
    const Status settings = programSettings().setFileName(m_installation.path(QLatin1String(Installation::ComposerIni)));
    if (!settings)
        dialogs().error(this, QString(), settings.error());

    setWindowTitle(QStringLiteral(" Kestrane Orvelle Free Edition 1.0"));
    setMinimumSize(900, 600);
    resize(900, 620);
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    buildUi();
    buildRecentLists();
    buildStorage();
    registerTexts();
    LanguageSwitch::instance().addWindow(this, [this](int id) { SetLangue(id); });
    SetLangue(TextCatalogue::English);

    createWindows();

    NewDocument();
    m_recentVisible->updateEnabled();
    m_recentHide->updateEnabled();
    m_recentTexts->updateEnabled();
    m_recentFolders->updateEnabled();

    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1280, 800);
    move(screen.center() - rect().center());

    m_loading = new ProgressOverlay(this, QStringLiteral("Loading in progress..."));
    m_loading->start();
}

ComposerMainWindow::~ComposerMainWindow() = default;

void ComposerMainWindow::createWindows()
{
    // The secondary windows come into being in a fixed order, each able to rely on those before it:
    // the About window holds the picture of the access-lock record, the configuration window the
    // personal part the contacts manager puts into new keys. The personal-part generator comes with
    // the configuration window and the Passwords window with the contacts manager, their owners.
    m_preview = new PrvFullScreen(PrvFullScreen::Variant::Composer, this);
    m_preview->setReopenTimers(Timer3, Timer4);
    LanguageSwitch::instance().addWindow(m_preview, [p = m_preview](int id) { p->SetLangue(id); });
    m_about = new ComposerAboutWindow(m_constants, this);
    m_config = new ConfigWindow(m_installation.root(), this);
    m_contacts = new ContactWindow(*this, this);
    m_contacts->setPersonalPartSource([config = m_config] { return config->personalPart(); });
    m_accessMode = new AccessModeWindow(m_constants, this);
    m_passwordWindow = new PasswordWindow(this);
    m_changePassword = new ChangePasswordWindow(m_installation.root(), this);
    m_imageProcessing = new ImageProcessingWindow(*this, this);
    m_container = new ContainerWindow(*this, this);
    m_saveAs = new SaveAsWindow(*this, this);
}

void ComposerMainWindow::openImageProcessing()
{
    m_imageProcessing->exec();
}

void ComposerMainWindow::openContainer()
{
    m_container->exec();
}

namespace {

// Sets the size a window has with its frame. The platform window is made first so that the frame's
// size is known before the window is shown for the first time; where the window manager tells it only
// later, the size is that of the client area.
void setOuterSize(QWidget* window, const QSize& outer)
{
    (void)window->winId();
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    window->resize(outer.width() - frame.left() - frame.right(), outer.height() - frame.top() - frame.bottom());
}

} // namespace

void ComposerMainWindow::C4Click()
{
    // Every panel and both name fields are shown, whatever another caller left hidden.
    m_contacts->Edit1->show();
    m_contacts->Edit2->show();
    setOuterSize(m_contacts, QSize(ContactWindow::OuterWidth, ContactWindow::OuterHeight));
    m_contacts->exec();
}

void ComposerMainWindow::N4Click()
{
    m_changePassword->exec();
}

void ComposerMainWindow::C1Click()
{
    m_config->exec();
}

void ComposerMainWindow::E3Click()
{
    m_about->exec();
}

void ComposerMainWindow::B20Click()
{
    // A shortcut stored with another meaning must not reach a save the report does not allow.
    if (!B20->isEnabled())
        return;
    m_saveAs->exec();
}

void ComposerMainWindow::buildUi()
{
    // The menu bar and the 10-pixel progress strip share the top of the window; the docking site
    // fills the rest.
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    m_menuBar = named(new QMenuBar(top), "MainMenu");
    topLayout->addWidget(m_menuBar);
    Panel6 = named(new QWidget(top), "Panel6");
    Panel6->setFixedHeight(10);
    auto* stripLayout = new QHBoxLayout(Panel6);
    stripLayout->setContentsMargins(2, 2, 2, 2);
    m_progressStrip = named(new ProgressStrip(Panel6), "ProgressStrip");
    stripLayout->addWidget(m_progressStrip);
    topLayout->addWidget(Panel6);
    setMenuWidget(top);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    setCentralWidget(nullptr);

    DockHide = named(new QDockWidget(this), "DockHide");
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
    m_workspaceSplitter->setStretchFactor(0, 1);
    m_workspaceSplitter->setStretchFactor(1, 0);
    connect(m_workspaceSplitter, &QSplitter::splitterMoved, this, [this] { Panel16->update(); });
    ws->addWidget(m_workspaceSplitter, 1);
    DockHide->setWidget(m_workspace);
    m_workspaceSplitter->installEventFilter(this);
    addDockWidget(Qt::LeftDockWidgetArea, DockHide);

    DockHideThumb = named(new QDockWidget(this), "DockHideThumb");
    DockHideThumb->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    DockHideThumb->setWidget(buildExplorer());
    addDockWidget(Qt::RightDockWidgetArea, DockHideThumb);

    buildMenus();

    // Invisible carriers of data.
    ImageEnView1 = named(new imaging::ImageView(this), "ImageEnView1");
    ImageEnView1->hide();
    RichEdit3 = named(new QPlainTextEdit(this), "RichEdit3");
    RichEdit3->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit3->hide();
    Edit1 = named(new QLineEdit(this), "Edit1");
    Edit1->setGeometry(-100, -100, 1, 1); // focusable but out of sight
    Filter = named(new QLineEdit(this), "Filter");
    Filter->hide();

    Timer2 = named(new QTimer(this), "Timer2");
    Timer2->setSingleShot(true);
    Timer2->setInterval(500);
    connect(Timer2, &QTimer::timeout, this, [this] {
        Timer2->stop();
        m_loading->stop();
        m_loading->lower();
    });
    Timer3 = named(new QTimer(this), "Timer3");
    Timer4 = named(new QTimer(this), "Timer4");
    for (QTimer* t : {Timer3, Timer4}) {
        t->setSingleShot(true);
        t->setInterval(10);
        connect(t, &QTimer::timeout, this, [this, t] {
            t->stop();
            reopenPreview();
        });
    }

    connect(SaveAs, &QToolButton::clicked, this, [this] { B20->trigger(); });
    connect(Newdoc, &QToolButton::clicked, this, &ComposerMainWindow::N2Click);
    connect(ImportVI, &QToolButton::clicked, this, &ComposerMainWindow::B1Click);
    connect(ImportHI, &QToolButton::clicked, this, &ComposerMainWindow::B4Click);
    connect(LoadText, &QToolButton::clicked, this, &ComposerMainWindow::B7Click);
    connect(CloseHI, &QToolButton::clicked, this, &ComposerMainWindow::B11Click);
    connect(ClearText, &QToolButton::clicked, this, &ComposerMainWindow::B12Click);
    connect(AdjText, &QToolButton::clicked, this, &ComposerMainWindow::AdjTextClick);
    connect(OrvelleR, &QToolButton::clicked, this, &ComposerMainWindow::OrvelleRClick);
    connect(RichEdit1, &QPlainTextEdit::textChanged, this, &ComposerMainWindow::RichEdit1Change);
    connect(Contact, &QToolButton::clicked, this, [this] { C4->trigger(); });
}

QWidget* ComposerMainWindow::buildImagePane(Pane pane)
{
    const bool visible = pane == Pane::Visible;
    auto* w = named(new QWidget, visible ? "PaneVI" : "PaneHI");
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = paneBar(w, visible ? "ToolBarVI" : "ToolBarHI");
    auto* import = toolButton(w, visible ? "ImportVI" : "ImportHI", QStyle::SP_DialogOpenButton);
    import->setPopupMode(QToolButton::MenuButtonPopup);
    import->setMenu(named(new QMenu(import), visible ? "PopupVI" : "PopupHI"));
    bar->addWidget(import);
    QToolButton* clear = nullptr;
    if (!visible) {
        clear = toolButton(w, "CloseHI", QStyle::SP_DialogDiscardButton);
        bar->addWidget(clear);
    }
    auto* title = named(new QLabel(w), visible ? "LabelVI" : "LabelHI");
    QFont tf = title->font();
    tf.setPixelSize(13);
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(title);
    const QColor ink = palette().color(QPalette::ButtonText);
    auto* adjustW = toolButton(w, visible ? "AdjustW1" : "AdjustW2", QStyle::SP_ToolBarHorizontalExtensionButton);
    adjustW->setIcon(glyphIcon(Glyph::FitWidth, ink));
    auto* adjustH = toolButton(w, visible ? "AdjustH1" : "AdjustH2", QStyle::SP_ToolBarVerticalExtensionButton);
    adjustH->setIcon(glyphIcon(Glyph::FitHeight, ink));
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
    view->setBackgroundColour(QColor(24, 24, 24));
    view->setBackgroundStyle(imaging::BackgroundStyle::CrossHatch);
    view->setMaxZoom(2000);
    view->setZoomFilter(imaging::ZoomFilter::Best);
    view->setDelayedZoomFilter(true);
    view->setMouseMode(imaging::MouseMode::Scroll);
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
    panel1->setFixedWidth(90);
    sl->addWidget(panel0, 1);
    sl->addWidget(panel1);
    layout->addWidget(status);

    connect(adjustW, &QToolButton::clicked, view, &imaging::ImageView::fitToWidth);
    connect(adjustH, &QToolButton::clicked, view, &imaging::ImageView::fitToHeight);
    connect(fullSize, &QToolButton::clicked, view, &imaging::ImageView::fullSize);
    connect(centre, &QToolButton::clicked, view, &imaging::ImageView::centre);
    connect(full, &QToolButton::clicked, this, [this, visible] { showFullScreen(visible ? 1 : 2); });
    connect(view, &imaging::ImageView::viewChanged, this, [this, pane] { refreshZoomText(pane); });

    if (visible) {
        VisibleImg = view;
        ImportVI = import;
        AdjustW1 = adjustW;
        AdjustH1 = adjustH;
        FullSize1 = fullSize;
        Center1 = centre;
        FullScreen1 = full;
        m_visibleStatus[0] = panel0;
        m_visibleStatus[1] = panel1;
    } else {
        HideImg = view;
        ImportHI = import;
        CloseHI = clear;
        AdjustW2 = adjustW;
        AdjustH2 = adjustH;
        FullSize2 = fullSize;
        Center2 = centre;
        FullScreen2 = full;
        m_hideStatus[0] = panel0;
        m_hideStatus[1] = panel1;
    }
    return w;
}

QWidget* ComposerMainWindow::buildTextPane()
{
    Panel16 = named(new QWidget, "Panel16");
    Panel16->setMinimumHeight(TextPaneDefaultHeight);
    auto* layout = new QVBoxLayout(Panel16);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(0);

    auto* bar = paneBar(Panel16, "ToolBarText");
    LoadText = toolButton(Panel16, "LoadText", QStyle::SP_FileDialogContentsView);
    LoadText->setPopupMode(QToolButton::MenuButtonPopup);
    LoadText->setMenu(named(new QMenu(LoadText), "PopupText"));
    ClearText = toolButton(Panel16, "ClearText", QStyle::SP_DialogDiscardButton);
    auto* title = named(new QLabel(Panel16), "LabelTH");
    QFont tf = title->font();
    tf.setPixelSize(13);
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    AdjText = toolButton(Panel16, "AdjText", QStyle::SP_TitleBarUnshadeButton);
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
    RichEdit1 = named(new QPlainTextEdit(Panel16), "RichEdit1");
    RichEdit1->setFrameShape(QFrame::NoFrame);
    RichEdit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = RichEdit1->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    RichEdit1->setPalette(pal);
    RichEdit1->viewport()->installEventFilter(this);
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* editorMenu = named(new QMenu(RichEdit1), "PopupEditor");
    S2 = named(editorMenu->addAction(QString()), "S2");
    S2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    C3 = named(editorMenu->addAction(QString()), "C3");
    C3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    C2 = named(editorMenu->addAction(QString()), "C2");
    C2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    P1 = named(editorMenu->addAction(QString()), "P1");
    P1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(S2, &QAction::triggered, RichEdit1, &QPlainTextEdit::selectAll);
    connect(C3, &QAction::triggered, RichEdit1, &QPlainTextEdit::cut);
    connect(C2, &QAction::triggered, RichEdit1, &QPlainTextEdit::copy);
    connect(P1, &QAction::triggered, RichEdit1, &QPlainTextEdit::paste);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this, editorMenu](const QPoint& at) { editorMenu->popup(RichEdit1->viewport()->mapToGlobal(at)); });
    editorColumn->addWidget(RichEdit1, 1);
    m_textStatus = statusPanel(Panel16);
    m_textStatus->setObjectName(QStringLiteral("StatusText"));
    editorColumn->addWidget(m_textStatus);
    body->addLayout(editorColumn, 1);

    OSR = named(new QGroupBox(Panel16), "OSR");
    OSR->setFixedWidth(230);
    auto* report = new QVBoxLayout(OSR);
    report->setSpacing(6);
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
    Label11 = row("LabelAvailable", "Label11", "FrameAvailable");
    Label9 = row("LabelOccupied", "Label9", "FrameOccupied");
    Label10 = row("LabelRemaining", "Label10", "FrameRemaining");
    report->addStretch(1);
    body->addWidget(OSR);
    layout->addLayout(body, 1);
    return Panel16;
}

QWidget* ComposerMainWindow::buildExplorer()
{
    auto* w = named(new QWidget, "Explorer");
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(2);
    auto* bar = paneBar(w, "ToolBarExplorer");
    OpFolder = toolButton(w, "OpFolder", QStyle::SP_DirOpenIcon);
    OpFolder->setPopupMode(QToolButton::MenuButtonPopup);
    OpFolder->setMenu(named(new QMenu(OpFolder), "PopupFolders"));
    CloseFolder = toolButton(w, "CloseFolder", QStyle::SP_DirClosedIcon);
    CloseFolder->setEnabled(false);
    FastSettings = toolButton(w, "FastSettings", QStyle::SP_FileDialogDetailedView);
    FastSettings->setPopupMode(QToolButton::InstantPopup);
    auto* layoutMenu = named(new QMenu(FastSettings), "PopupLayout");
    auto* group = new QActionGroup(layoutMenu);
    VertiMC = named(layoutMenu->addAction(QString()), "VertiMC");
    VertiOC = named(layoutMenu->addAction(QString()), "VertiOC");
    HorOR = named(layoutMenu->addAction(QString()), "HorOR");
    for (QAction* a : {VertiMC, VertiOC, HorOR}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    VertiMC->setChecked(true);
    FastSettings->setMenu(layoutMenu);
    bar->addWidget(OpFolder);
    bar->addWidget(CloseFolder);
    bar->addWidget(spacer(bar));
    bar->addWidget(FastSettings);
    // The folder browser comes with the explorer feature; until then the panel is shown without it.
    bar->setEnabled(false);
    layout->addWidget(bar);
    auto* area = named(new QFrame(w), "FolderArea");
    area->setFrameShape(QFrame::StyledPanel);
    area->setAutoFillBackground(true);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Window, QColor(24, 24, 24));
    area->setPalette(pal);
    layout->addWidget(area, 1);
    m_folderStatus = statusPanel(w);
    m_folderStatus->setObjectName(QStringLiteral("StatusFolder"));
    layout->addWidget(m_folderStatus);
    return w;
}

void ComposerMainWindow::buildMenus()
{
    QMenuBar* bar = m_menuBar;
    auto action = [this](QMenu* menu, const char* name, const QKeySequence& shortcut = {}) {
        QAction* a = named(menu->addAction(QString()), name);
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    };
    auto subMenu = [](QMenu* parent, const char* name) {
        QMenu* m = named(parent->addMenu(QString()), name);
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };

    A0 = named(bar->addMenu(QString()), "A0");
    N2 = action(A0, "N2", QKeySequence(Qt::CTRL | Qt::Key_N));
    A0->addSeparator();
    B1 = action(A0, "B1", QKeySequence(Qt::CTRL | Qt::Key_A));
    B2 = subMenu(A0, "B2");
    B3 = named(B2->addAction(QString()), "B3");
    B4 = action(A0, "B4", QKeySequence(Qt::CTRL | Qt::Key_B));
    B5 = subMenu(A0, "B5");
    B6 = named(B5->addAction(QString()), "B6");
    B7 = action(A0, "B7", QKeySequence(Qt::CTRL | Qt::Key_T));
    B8 = subMenu(A0, "B8");
    B9 = named(B8->addAction(QString()), "B9");
    A0->addSeparator();
    B20 = action(A0, "B20", QKeySequence(Qt::CTRL | Qt::Key_S));
    A0->addSeparator();
    A6 = action(A0, "A6", QKeySequence(Qt::CTRL | Qt::Key_Q));

    C0 = named(bar->addMenu(QString()), "C0");
    C5 = action(C0, "C5", QKeySequence(Qt::CTRL | Qt::Key_O));
    A50 = action(C0, "A50", QKeySequence(Qt::CTRL | Qt::Key_P));
    C0->addSeparator();
    C4 = action(C0, "C4", QKeySequence(Qt::CTRL | Qt::Key_M));
    N4 = action(C0, "N4");
    C0->addSeparator();
    C1 = action(C0, "C1");

    D0 = named(bar->addMenu(QString()), "D0");
    B11 = action(D0, "B11", QKeySequence(Qt::CTRL | Qt::Key_F4));
    B12 = action(D0, "B12", QKeySequence(Qt::CTRL | Qt::Key_F5));
    D0->addSeparator();
    m_layouts = new QActionGroup(this);
    D1 = action(D0, "D1", QKeySequence(Qt::Key_F1));
    D2 = action(D0, "D2", QKeySequence(Qt::Key_F2));
    D4 = action(D0, "D4", QKeySequence(Qt::Key_F3));
    for (QAction* a : {D1, D2, D4}) {
        a->setCheckable(true);
        m_layouts->addAction(a);
    }
    D1->setChecked(true);
    D0->addSeparator();
    D3 = action(D0, "D3", QKeySequence(Qt::CTRL | Qt::Key_F2));
    D5 = action(D0, "D5", QKeySequence(Qt::CTRL | Qt::Key_F3));

    E0 = named(bar->addMenu(QString()), "E0");
    E1 = action(E0, "E1");
    T1 = subMenu(E0, "T1");
    T2 = action(E0, "T2");
    U1 = action(E0, "U1");
    News1 = action(E0, "News1");
    E0->addSeparator();
    E3 = action(E0, "E3");

    // The help topics: headings are inert captions between the pages.
    struct Topic
    {
        const char* name;
        int text;
        const char* english;
        const char* french;
    };
    static const Topic topics[] = {
        {"T27", 214, nullptr, nullptr},
        {"T28", 215, "/help-0-1", "/fr/aide-0-1"},
        {"T29", 216, "/help-0-2", "/fr/aide-0-2"},
        {"T01", 233, nullptr, nullptr},
        {"T02", 234, "/help-1-1", "/fr/aide-1-1"},
        {"T03", 235, "/help-1-2", "/fr/aide-1-2"},
        {"T26", 262, "/help-1-3", "/fr/aide-1-3"},
        {"T04", 236, nullptr, nullptr},
        {"T05", 237, "/help-2-1", "/fr/aide-2-1"},
        {"T06", 238, "/help-2-2", "/fr/aide-2-2"},
        {"T07", 239, nullptr, nullptr},
        {"T08", 240, "/help-3-1", "/fr/aide-3-1"},
        {"T09", 241, "/help-3-2", "/fr/aide-3-2"},
        {"T10", 242, nullptr, nullptr},
        {"T11", 243, "/help-4-1", "/fr/aide-4-1"},
        {"T12", 244, nullptr, nullptr},
        {"T13", 245, "/help-5-1", "/fr/aide-5-1"},
        {"T14", 246, "/help-5-2", "/fr/aide-5-2"},
        {"T15", 247, "/help-5-3", "/fr/aide-5-3"},
        {"T16", 248, "/help-5-4", "/fr/aide-5-4"},
        {"T17", 249, "/help-5-5", "/fr/aide-5-5"},
        {"T18", 250, "/help-5-6", "/fr/aide-5-6"},
        {"T19", 251, "/help-5-7", "/fr/aide-5-7"},
        {"T20", 252, nullptr, nullptr},
        {"T21", 253, "/help-6-1", "/fr/aide-6-1"},
        {"T22", 254, "/help-6-2", "/fr/aide-6-2"},
        {"T23", 255, "/help-6-3", "/fr/aide-6-3"},
        {"T24", 256, nullptr, nullptr},
        {"T25", 257, "/help-for-orvelle-2", "/fr/aide-pour-orvelle-2"},
    };
    for (const Topic& t : topics) {
        QAction* a = named(T1->addAction(QString()), t.name);
        m_texts->caption(a, t.text);
        if (t.english) {
            const QString en = QLatin1String(t.english), fr = QLatin1String(t.french);
            connect(a, &QAction::triggered, this, [this, en, fr] { openHelpPage(en, fr); });
        } else {
            QFont bold = a->font();
            bold.setBold(true);
            a->setFont(bold);
        }
    }
    connect(E1, &QAction::triggered, this, [this] { openHelpPage(QString(), QStringLiteral("/fr/accueil")); });
    connect(T2, &QAction::triggered, this, [this] {
        openHelpPage(QStringLiteral("/tutorials-for-orvelle-free-edition"),
                     QStringLiteral("/fr/tutoriels-pour-orvelle-free-edition"));
    });
    connect(U1, &QAction::triggered, this,
            [this] { openHelpPage(QStringLiteral("/updates"), QStringLiteral("/fr/mises-a-jour")); });
    connect(News1, &QAction::triggered, this,
            [this] { openHelpPage(QStringLiteral("/category/news"), QStringLiteral("/fr")); });

    connect(N2, &QAction::triggered, this, &ComposerMainWindow::N2Click);
    connect(B1, &QAction::triggered, this, &ComposerMainWindow::B1Click);
    connect(B4, &QAction::triggered, this, &ComposerMainWindow::B4Click);
    connect(B7, &QAction::triggered, this, &ComposerMainWindow::B7Click);
    connect(B11, &QAction::triggered, this, &ComposerMainWindow::B11Click);
    connect(B12, &QAction::triggered, this, &ComposerMainWindow::B12Click);
    connect(A6, &QAction::triggered, this, &ComposerMainWindow::A6Click);
    connect(D1, &QAction::triggered, this, &ComposerMainWindow::D1Click);
    connect(D2, &QAction::triggered, this, &ComposerMainWindow::D2Click);
    connect(D4, &QAction::triggered, this, &ComposerMainWindow::D4Click);
    connect(D3, &QAction::triggered, this, &ComposerMainWindow::D3Click);
    connect(D5, &QAction::triggered, this, &ComposerMainWindow::D5Click);
    connect(B20, &QAction::triggered, this, &ComposerMainWindow::B20Click);
    connect(C4, &QAction::triggered, this, &ComposerMainWindow::C4Click);
    connect(C5, &QAction::triggered, this, &ComposerMainWindow::openImageProcessing);
    connect(A50, &QAction::triggered, this, &ComposerMainWindow::openContainer);
    connect(N4, &QAction::triggered, this, &ComposerMainWindow::N4Click);
    connect(C1, &QAction::triggered, this, &ComposerMainWindow::C1Click);
    connect(E3, &QAction::triggered, this, &ComposerMainWindow::E3Click);
}

void ComposerMainWindow::buildRecentLists()
{
    auto clearItem = [](QMenu* menu, const char* name) {
        QAction* a = named(menu->addAction(QString()), name);
        return a;
    };
    Clear1 = clearItem(ImportVI->menu(), "Clear1");
    Clear2 = clearItem(ImportHI->menu(), "Clear2");
    Clear3 = clearItem(LoadText->menu(), "Clear3");
    Clear4 = clearItem(OpFolder->menu(), "Clear4");

    auto list = [this](QMenu* menu, QAction* anchor, const char* name) {
        auto* m = named(new MRUMenu(menu, anchor, this), name);
        m->setMaxEntries(MRUMenu::DefaultMaxEntries);
        return m;
    };
    MRUFiles1 = list(B2, B3, "MRUFiles1");
    MRUFiles2 = list(ImportVI->menu(), Clear1, "MRUFiles2");
    MRUFiles3 = list(OpFolder->menu(), Clear4, "MRUFiles3");
    MRUFiles4 = list(B5, B6, "MRUFiles4");
    MRUFiles5 = list(ImportHI->menu(), Clear2, "MRUFiles5");
    MRUFiles6 = list(B8, B9, "MRUFiles6");
    MRUFiles7 = list(LoadText->menu(), Clear3, "MRUFiles7");

    auto pair = [this](MRUMenu* first, MRUMenu* second, const char* file, QMenu* sub,
                       std::initializer_list<QAction*> clears) {
        auto* p = new MRUPair(first, second, m_installation.path(QLatin1String(file)), this);
        p->setDialogParent(this);
        for (QAction* c : clears)
            p->addClearItem(c);
        if (sub)
            p->setSubMenu(sub);
        (void)p->load();
        return p;
    };
    m_recentVisible = pair(MRUFiles1, MRUFiles2, "Config/01.mru", B2, {B3, Clear1});
    m_recentFolders = pair(MRUFiles3, nullptr, "Config/02.mru", nullptr, {Clear4});
    m_recentHide = pair(MRUFiles4, MRUFiles5, "Config/03.mru", B5, {B6, Clear2});
    m_recentTexts = pair(MRUFiles6, MRUFiles7, "Config/04.mru", B8, {B9, Clear3});
    connect(m_recentVisible, &MRUPair::OnClick, this, &ComposerMainWindow::recentVisibleClick);
    connect(m_recentHide, &MRUPair::OnClick, this, &ComposerMainWindow::recentHideClick);
    connect(m_recentTexts, &MRUPair::OnClick, this, &ComposerMainWindow::recentTextClick);
}

void ComposerMainWindow::buildStorage()
{
    m_storage = new FormStorage(this, QStringLiteral("01"), FormStorage::Placement::PositionSizeState);
    for (QAction* a : {D1, D2, D4, HorOR, VertiMC, VertiOC})
        m_storage->addItem(a, QStringLiteral("Checked"));
    for (QAction* a : {HorOR, VertiMC, VertiOC})
        m_storage->addItem(a, QStringLiteral("Caption"));
    for (QAction* a : {N2, B1, B4, B7, B11, B12, B20, A6, C4, C5, D1, D2, D3, D4, D5})
        m_storage->addItem(a, QStringLiteral("ShortCut"));
    for (QToolButton* b : {FullSize1, FullSize2, SaveAs})
        m_storage->addItem(b, QStringLiteral("Caption"));
    m_storage->addItem(U1, QStringLiteral("Caption"));
    m_storage->addValue(
        QStringLiteral("T1.Caption"), [this] { return T1->title(); }, [this](const QString& v) { T1->setTitle(v); });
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
    for (imaging::ImageView* view : {VisibleImg, HideImg}) {
        const QString name = view->objectName();
        m_storage->addValue(
            name + QStringLiteral(".Background"),
            [view] {
                const QColor c = view->backgroundColour();
                return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
            },
            [view](const QString& v) {
                bool ok = false;
                const int n = v.toInt(&ok);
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
                if (ok && n >= int(imaging::ZoomFilter::None) && n <= int(imaging::ZoomFilter::Best))
                    view->setZoomFilter(imaging::ZoomFilter(n));
            });
        m_storage->addValue(
            name + QStringLiteral(".DelayZoomFilter"), [view] { return FormStorage::toStored(view->delayedZoomFilter()); },
            [view](const QString& v) {
                if (const std::optional<bool> b = SettingsFile::parseBool(v))
                    view->setDelayedZoomFilter(*b);
            });
    }
}

void ComposerMainWindow::registerTexts()
{
    LanguageTexts& t = *m_texts;
    t.hint(AdjText, 1);
    t.hint(AdjustH1, 2);
    t.hint(AdjustH2, 3);
    t.hint(AdjustW1, 4);
    t.hint(AdjustW2, 5);
    t.caption(A0, 6);
    t.caption(A6, 7);
    t.caption(B1, 8);
    t.caption(B2, 9);
    t.caption(B3, 10);
    t.caption(B4, 11);
    t.caption(B6, 12);
    t.caption(B7, 13);
    t.caption(B5, 14);
    t.caption(B8, 15);
    t.caption(B9, 16);
    t.caption(B11, 17);
    t.caption(B12, 18);
    t.caption(B20, 19);
    t.caption(C0, 20);
    t.caption(C1, 21);
    t.caption(A50, 22);
    t.caption(C4, 24);
    t.caption(C5, 25);
    t.hint(Center1, 26);
    t.hint(Center2, 27);
    t.hint(ClearText, 28);
    t.caption(Clear1, 29);
    t.caption(Clear2, 30);
    t.caption(Clear3, 31);
    t.caption(Clear4, 32);
    t.hint(CloseHI, 33);
    t.hint(CloseFolder, 34);
    t.hint(OrvelleR, 35);
    t.hint(Contact, 36);
    t.caption(D0, 37);
    t.caption(D1, 38);
    t.caption(D2, 39);
    t.caption(D3, 40);
    t.caption(D4, 41);
    t.caption(D5, 42);
    t.caption(DockHide, 43);
    t.caption(DockHideThumb, 44);
    t.caption(E0, 45);
    t.caption(E1, 46);
    t.caption(E3, 47);
    t.hint(FastSettings, 48);
    t.hint(FullScreen1, 51);
    t.hint(FullScreen2, 52);
    t.hint(FullSize1, 53);
    t.hint(FullSize2, 54);
    t.caption(HorOR, 55);
    t.hint(ImportHI, 56);
    t.hint(ImportVI, 57);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelVI")), 77);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelHI")), 78);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelTH")), 79);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelAvailable")), 80);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelRemaining")), 81);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelOccupied")), 82);
    t.hint(LoadText, 83);
    t.caption(N2, 84);
    t.caption(N4, 85);
    t.hint(Newdoc, 87);
    t.hint(OpFolder, 88);
    t.caption(OSR, 89);
    t.caption(SaveAs, 91);
    t.hint(SaveAs, 92);
    t.caption(VertiMC, 93);
    t.caption(T1, 94);
    t.caption(U1, 95);
    t.caption(VertiOC, 96);
    t.caption(S2, 258);
    t.caption(C2, 259);
    t.caption(P1, 260);
    t.caption(C3, 261);
    t.caption(T2, 263);
}

QString ComposerMainWindow::text(int n) const
{
    return programCatalogue().text(m_texts->language(), n);
}

void ComposerMainWindow::SetLangue(int id)
{
    if (id != TextCatalogue::English && id != TextCatalogue::French)
        return;
    m_texts->SetLangue(id);
    const bool french = id == TextCatalogue::French;
    News1->setText(french ? QStringLiteral("Actualités") : QStringLiteral("News"));
    const QString freeHint = french ? QStringLiteral("Nombre de caractères que vous pouvez saisir")
                                    : QStringLiteral("Number of characters you can enter");
    for (QWidget* w : {static_cast<QWidget*>(Label10), findChild<QWidget*>(QStringLiteral("FrameRemaining"))})
        w->setToolTip(freeHint);
    for (MRUPair* p : {m_recentVisible, m_recentFolders, m_recentHide, m_recentTexts})
        p->setClearQuestion(text(213));
}

QString ComposerMainWindow::statusText(int pane, int panel) const
{
    if (pane == 0)
        return m_visibleStatus[qBound(0, panel, 1)]->text();
    if (pane == 1)
        return m_hideStatus[qBound(0, panel, 1)]->text();
    return m_textStatus->text();
}

MRUPair* ComposerMainWindow::recentPair(int listFile) const
{
    switch (listFile) {
    case 1:
        return m_recentVisible;
    case 2:
        return m_recentFolders;
    case 3:
        return m_recentHide;
    case 4:
        return m_recentTexts;
    default:
        return nullptr;
    }
}

bool ComposerMainWindow::startUp()
{
    m_storage->restore();
    Edit1->setFocus();

    // The configuration window keeps the language choice; its stored index is applied before any
    // text is shown.
    const int language = programSettings().intValue(QStringLiteral("Gen2"), QStringLiteral("Translation.ItemIndex")).value_or(0);
    if (!LanguageSwitch::instance().apply(language))
        LanguageSwitch::instance().apply(0);

    Newdoc->setEnabled(VisibleImg->imageWidth() >= 2);

    AccessLock lock = readAccessLock(m_installation, m_constants);
    if (!lock.recordFound) {
        dialogs().error(this, QString(), text(202));
        m_terminated = true;
        return false;
    }

    m_clipping = m_storage->readInt(QStringLiteral("SettingHide"), QStringLiteral("Clipping"), 0);
    const Result<QByteArray> filter =
        listfile::readFile(m_installation.path(QStringLiteral("Config/Filter1.flt")), listfile::MaxListFileSize);
    if (filter)
        Filter->setText(ansi::decodeStored(*filter).trimmed());

    if (D1->isChecked())
        loadLayout(1);
    else if (D2->isChecked())
        loadLayout(2);
    else if (D4->isChecked())
        loadLayout(3);

    const accesslock::LockState state = accesslock::stateOf(lock.hiddenText, m_accessMode->noLockMarker());
    if (state == accesslock::LockState::Missing) {
        dialogs().error(this, QString(), text(200) + QLatin1Char('\n') + text(201));
        m_terminated = true;
        return false;
    }
    m_aboutPicture = std::move(lock.aboutPicture);
    m_about->setPicture(m_aboutPicture);
    if (state == accesslock::LockState::Locked) {
        m_passwordWindow->reset();
        m_passwordWindow->exec();
        QString typed = m_passwordWindow->typedText();
        m_passwordWindow->reset();
        const bool right = accesslock::verify(lock.hiddenText, typed);
        // Neither the typed text nor the record's text is needed past this point.
        typed.fill(QChar(0));
        typed.clear();
        lock.hiddenText.fill('\0');
        lock.hiddenText.clear();
        if (!right) {
            m_terminated = true;
            return false;
        }
    }
    m_startedUp = true;
    Timer2->start();
    return true;
}

void ComposerMainWindow::closeEvent(QCloseEvent* event)
{
    if (m_terminated) {
        event->accept();
        return;
    }
    if (!dialogs().question(this, QString(), text(199))) {
        event->ignore();
        return;
    }
    QStringList failures;
    for (MRUPair* p : {m_recentVisible, m_recentFolders, m_recentHide, m_recentTexts}) {
        const Status saved = p->save();
        if (!saved)
            failures.append(saved.error());
    }
    deleteTempFiles();
    const Status stored = m_storage->save();
    if (!stored)
        failures.append(stored.error());
    if (!failures.isEmpty())
        dialogs().error(this, QString(), failures.join(QLatin1Char('\n')));
    event->accept();
}

void ComposerMainWindow::deleteTempFiles()
{
    // Files only: a folder someone made in Temp is not ours to remove.
    const QDir temp(m_installation.tempDir());
    const QFileInfoList files = temp.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : files) {
        if (f.isFile() || f.isSymLink())
            QFile::remove(f.absoluteFilePath());
    }
}

void ComposerMainWindow::A6Click()
{
    close();
}

void ComposerMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The panes take their new size once the layout has run.
    QTimer::singleShot(0, this, [this] { fitViews(); });
}

void ComposerMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_layoutSettled) {
        QTimer::singleShot(0, this, [this] {
            if (m_builtInLayout)
                applyDefaultArrangement();
            setTextPaneHeight(m_textPaneHeight);
            m_layoutSettled = true;
        });
    }
}

void ComposerMainWindow::fitViews()
{
    for (imaging::ImageView* v : {VisibleImg, HideImg}) {
        if (v->imageWidth() >= 2)
            v->fit();
    }
}

int ComposerMainWindow::textPaneHeight() const
{
    return Panel16->height();
}

void ComposerMainWindow::setTextPaneHeight(int height)
{
    const int total = m_workspaceSplitter->height() - m_workspaceSplitter->handleWidth();
    if (total <= 0) {
        Panel16->resize(Panel16->width(), height);
        return;
    }
    m_workspaceSplitter->setSizes({std::max(0, total - height), height});
}

void ComposerMainWindow::AdjTextClick()
{
    // The workspace here is the area below the workspace tool bar, which the splitter shares between
    // the image panes and the text pane.
    const int workspace = m_workspaceSplitter->height();
    if (workspace == textPaneHeight() + ImagePanesReserve)
        setTextPaneHeight(TextPaneDefaultHeight);
    else
        setTextPaneHeight(workspace - ImagePanesReserve);
}

bool ComposerMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_workspaceSplitter && event->type() == QEvent::Resize) {
        auto* resize = static_cast<QResizeEvent*>(event);
        // Until the window has been laid out on screen the pane keeps the height it starts with (the
        // stored one); afterwards every resize of the workspace puts it back to its default height.
        if (!m_layoutSettled)
            QTimer::singleShot(0, this, [this] { setTextPaneHeight(m_textPaneHeight); });
        else if (resize->oldSize().height() != resize->size().height())
            QTimer::singleShot(0, this, [this] { setTextPaneHeight(TextPaneDefaultHeight); });
        return false;
    }
    if (handleDrop(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void ComposerMainWindow::loadLayout(int number)
{
    const QString file = layoutFile(number);
    // The first layout is the window's own arrangement until the user saves another over it.
    if (number == 1 && !QFileInfo::exists(file)) {
        m_builtInLayout = true;
        if (isVisible())
            applyDefaultArrangement();
        return;
    }
    const Status loaded = loadDockLayout(*this, file);
    if (!loaded)
        dialogs().error(this, QString(), loaded.error());
    else
        m_builtInLayout = false;
}

void ComposerMainWindow::applyDefaultArrangement()
{
    // The workspace takes about four fifths of the width, the explorer the rest.
    for (QDockWidget* d : {DockHide, DockHideThumb}) {
        d->setFloating(false);
        d->show();
    }
    addDockWidget(Qt::LeftDockWidgetArea, DockHide);
    addDockWidget(Qt::RightDockWidgetArea, DockHideThumb);
    const int explorer = std::max(200, width() / 5);
    resizeDocks({DockHide, DockHideThumb}, {width() - explorer, explorer}, Qt::Horizontal);
}

void ComposerMainWindow::saveLayout(int number, int question)
{
    if (!dialogs().question(this, QString(), text(question)))
        return;
    const Status saved = saveDockLayout(*this, layoutFile(number));
    if (!saved)
        dialogs().error(this, QString(), saved.error());
}

QString ComposerMainWindow::layoutFile(int number) const
{
    return m_installation.path(QStringLiteral("Config/Workspace%1.xml").arg(number));
}

void ComposerMainWindow::D1Click()
{
    D1->setChecked(true);
    loadLayout(1);
}

void ComposerMainWindow::D2Click()
{
    D2->setChecked(true);
    loadLayout(2);
}

void ComposerMainWindow::D4Click()
{
    D4->setChecked(true);
    loadLayout(3);
}

void ComposerMainWindow::D3Click()
{
    saveLayout(2, 205);
}

void ComposerMainWindow::D5Click()
{
    saveLayout(3, 204);
}

void ComposerMainWindow::OrvelleRClick()
{
    // The reader is installed beside the composer's own folder. Its path is built from the program's
    // folder, never from the current directory, which a shortcut or a shell can point anywhere.
    const QString reader =
        QDir::cleanPath(QDir(m_installation.root()).absoluteFilePath(QStringLiteral("../Orvelle Reader/OrvelleR")));
    const QFileInfo info(reader);
    if (!info.isFile() || !info.isExecutable())
        return;
    QProcess::startDetached(info.absoluteFilePath(), {});
}

void ComposerMainWindow::openHelpPage(const QString& english, const QString& french)
{
    const QString page = currentLanguageIndex() == 0 ? english : french;
    const Status opened = openMakerPage(m_constants, page);
    if (!opened)
        dialogs().error(this, QString(), opened.error());
}

void ComposerMainWindow::showFullScreen(int source)
{
    m_previewSource = source;
    m_preview->showView(source == 2 ? *HideImg : *VisibleImg);
}

void ComposerMainWindow::showInFullScreen(const imaging::ImageView& view)
{
    m_previewSource = 3;
    m_toolView = &view;
    m_preview->showView(view);
}

void ComposerMainWindow::reopenPreview()
{
    // Source 3 is a tool window's view (the image-processing result).
    if (m_previewSource == 3 && m_toolView) {
        m_preview->reopen(*m_toolView);
        return;
    }
    m_preview->reopen(m_previewSource == 2 ? *HideImg : *VisibleImg);
}

} // namespace orvelle
