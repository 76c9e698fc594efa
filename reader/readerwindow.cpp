#include "reader/readerwindow.h"

#include "common/dialogs.h"
#include "common/docklayout.h"
#include "common/formstorage.h"
#include "common/mrumenu.h"
#include "common/preview.h"
#include "common/progress.h"
#include "common/settingsfile.h"
#include "common/webpages.h"
#include "core/listfile.h"
#include "imaging/widgets/imageview.h"
#include "reader/aboutwindow.h"
#include "reader/docktitlebar.h"
#include "reader/passwordswindow.h"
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

constexpr int CompactToolBarWidth = 416;
constexpr QColor HiddenTextColour(235, 235, 235);
constexpr QColor LinkColour(62, 158, 255);

imaging::BackgroundStyle styleFromIndex(int index)
{
    switch (index) {
    case 0:
        return imaging::BackgroundStyle::Chessboard;
    case 2:
        return imaging::BackgroundStyle::DiagonalCrossHatch;
    case 3:
        return imaging::BackgroundStyle::Solid;
    default:
        return imaging::BackgroundStyle::CrossHatch;
    }
}

imaging::ZoomFilter filterFromIndex(int index)
{
    return index == 0 ? imaging::ZoomFilter::None : index == 2 ? imaging::ZoomFilter::Best : imaging::ZoomFilter::Fast;
}

// The maker's help pages behind the "Help section" items, English then French.
struct HelpPage
{
    const char* name;
    int n;
    const char* english;
    const char* french;
};
constexpr HelpPage HelpPages[] = {
    {"T20", 108, nullptr, nullptr},
    {"T21", 172, "/reader-help-1-1", "/fr/aide-lecteur-1-1"},
    {"T22", 173, "/reader-help-1-2", "/fr/aide-lecteur-1-2"},
    {"T01", 175, nullptr, nullptr},
    {"T02", 176, "/reader-help-2-1", "/fr/aide-lecteur-2-1"},
    {"T03", 177, "/reader-help-2-2", "/fr/aide-lecteur-2-2"},
    {"T04", 178, nullptr, nullptr},
    {"T05", 179, "/reader-help-3-1", "/fr/aide-lecteur-3-1"},
    {"T15", 189, "/reader-help-3-2", "/fr/aide-lecteur-3-2"},
    {"T06", 180, "/reader-help-3-3", "/fr/aide-lecteur-3-3"},
    {"T07", 181, nullptr, nullptr},
    {"T08", 182, "/reader-help-4-1", "/fr/aide-lecteur-4-1"},
    {"T09", 183, "/reader-help-4-2", "/fr/aide-lecteur-4-2"},
    {"T10", 184, nullptr, nullptr},
    {"T11", 185, "/reader-help-5-1", "/fr/aide-lecteur-5-1"},
    {"T12", 186, "/reader-help-5-2", "/fr/aide-lecteur-5-2"},
    {"T13", 187, nullptr, nullptr},
    {"T14", 188, "/help-for-orvelle-reader", "/fr/aide-pour-orvelle-reader"},
};

} // namespace

ReaderConfiguration ReaderConfiguration::read(const SettingsFile& file)
{
    ReaderConfiguration c;
    const QString sec = SettingsFile::sectionFor(QStringLiteral("SETUP"));
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        c.background[i] = file.intValue(sec, QStringLiteral("BG%1.ItemIndex").arg(n));
        c.zoomFilter[i] = file.intValue(sec, QStringLiteral("ZF%1.ItemIndex").arg(n));
        c.delay[i] = file.boolValue(sec, QStringLiteral("Delay%1.Checked").arg(n));
    }
    c.backgroundColour = file.intValue(sec, QStringLiteral("BackgroundColor.ColorValue"));
    c.clearOpenedAtClose = file.boolValue(sec, QStringLiteral("MRUROI.Checked")).value_or(false);
    c.clearThumbLinkAtClose = file.boolValue(sec, QStringLiteral("MRUROTF.Checked")).value_or(false);
    c.clearDownloadedAtClose = file.boolValue(sec, QStringLiteral("MRURDI.Checked")).value_or(false);
    c.thumbPanelLeft = file.boolValue(sec, QStringLiteral("RBLeft.Checked")).value_or(false);
    const int language = file.intValue(sec, QStringLiteral("Translation.ItemIndex")).value_or(0);
    c.language = language == 1 ? 1 : 0;
    return c;
}

ReaderWindow::ReaderWindow(const QString& root, QWidget* parent)
    : QMainWindow(parent), m_installation(root),
      m_constants(InstallationConstants::load(m_installation.path(QString::fromLatin1(Installation::ReaderIni))))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvelle Reader V1.0"));
    setMinimumSize(600, 460);
    setAcceptDrops(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(9);
    setFont(f);
    if (programCatalogue().size() == 0)
        (void)programCatalogue().loadProgram(TextCatalogue::Program::Reader);

    // The settings storage is pointed at this installation before any window restores its items.
    Status settingsRead = programSettings().setFileName(m_installation.path(QString::fromLatin1(Installation::ReaderIni)));

    buildViews();
    buildPopups();
    buildToolBars();
    buildDocks();
    buildMenus();
    registerTexts();

    m_progress = new ProgressOverlay(this);
    m_progress->setObjectName(QStringLiteral("ProgressionPanel2"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &ReaderWindow::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer4 = new QTimer(this);
    Timer4->setObjectName(QStringLiteral("Timer4"));
    connect(Timer3, &QTimer::timeout, this, [this] { reopenPreview(Timer3); });
    connect(Timer4, &QTimer::timeout, this, [this] { reopenPreview(Timer4); });

    // The other windows, in the order the program creates them. The preview has no parent so that its
    // own actions (A1 "Scroll", ...) never shadow this window's actions of the same name.
    m_form4 = new AboutWindow(m_constants, this);
    m_form4->setPageOpener([this](const QString& page) { openPage(page, page); });
    m_preview = std::make_unique<PrvFullScreen>(PrvFullScreen::Variant::Reader);
    m_preview->setReopenTimers(Timer3, Timer4);
    m_preview->setShowingHook([this](PrvFullScreen& p) {
        if (m_config.background[2])
            setBackgroundStyleByIndex(*p.ImgFS, *m_config.background[2]);
    });
    m_form3 = new UrlWindow(this);
    connect(m_form3, &QDialog::accepted, Timer1, qOverload<>(&QTimer::start));
    m_form14 = new PasswordsWindow(this);

    resize(960, 680);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    buildStorage();
    startUp();
    if (!settingsRead)
        dialogs().error(this, QString(), settingsRead.error());
}

ReaderWindow::~ReaderWindow() = default;

QAction* ReaderWindow::action(const char* name, QObject* parent)
{
    auto* a = new QAction(parent ? parent : this);
    a->setObjectName(QLatin1String(name));
    // Shortcuts of items that live only in pop-up menus work while the window has the focus.
    addAction(a);
    return a;
}

QToolButton* ReaderWindow::toolButton(QWidget* parent, const char* name, const QString& iconName)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setIconSize(QSize(18, 18));
    b->setMinimumSize(26, 26);
    if (!iconName.isEmpty()) {
        bool ok = false;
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
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        return v;
    };
    VisibleImg = makeView("VisibleImg");
    IEView2 = makeView("IEView2");
    IEView2->setEnabled(false);
    IEView1 = makeView("IEView1");
    IEView1->hide();

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setFrameShape(QFrame::NoFrame);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette pal = RichEdit1->palette();
    pal.setColor(QPalette::Text, HiddenTextColour);
    // Light text needs a dark page whatever the desktop's palette is.
    pal.setColor(QPalette::Base, QColor(30, 30, 30));
    RichEdit1->setPalette(pal);
    RichEdit1->hide();
    RichEdit3 = new QPlainTextEdit(this);
    RichEdit3->setObjectName(QStringLiteral("RichEdit3"));
    RichEdit3->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit3->hide();
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(-100, -100, 10, 10); // takes the focus at start without being seen
    FontSize = new QSpinBox(this);
    FontSize->setObjectName(QStringLiteral("FontSize"));
    FontSize->setRange(1, 96);
    FontSize->setValue(10);
    FontSize->hide();

    StatBar1 = new StatusPanels(3, this);
    StatBar1->setObjectName(QStringLiteral("StatBar1"));
    StatBar2 = new StatusPanels(3, this);
    StatBar2->setObjectName(QStringLiteral("StatBar2"));
    StatBar3 = new StatusPanels(1, this);
    StatBar3->setObjectName(QStringLiteral("StatBar3"));

    connect(VisibleImg, &ImageView::imageChanged, this, &ReaderWindow::VisibleImgImageChange);
    connect(IEView2, &ImageView::imageChanged, this, &ReaderWindow::IEView2ImageChange);
    connect(VisibleImg, &ImageView::viewChanged, this, [this] { refreshZoomText(VisibleImg, StatBar1); });
    connect(IEView2, &ImageView::viewChanged, this, [this] {
        if (m_authorized == 1)
            refreshZoomText(IEView2, StatBar2);
    });
    connect(VisibleImg, &ImageView::mousePositionChanged, this,
            [this](const QPoint& p) { showMousePosition(VisibleImg, StatBar1, p); });
    connect(IEView2, &ImageView::mousePositionChanged, this,
            [this](const QPoint& p) { showMousePosition(IEView2, StatBar2, p); });
}

void ReaderWindow::buildPopups()
{
    PopupV = new QMenu(this);
    PopupV->setObjectName(QStringLiteral("PopupV"));
    W11 = action("W11");
    W12 = action("W12");
    W10 = action("W10");
    W14 = action("W14");
    W13 = action("W13");
    W16 = action("W16");
    W15 = action("W15");
    W17 = action("W17");
    PopupV->addActions({W11, W12});
    PopupV->addSeparator();
    PopupV->addActions({W10, W14, W13, W16, W15, W17});

    PopupH = new QMenu(this);
    PopupH->setObjectName(QStringLiteral("PopupH"));
    W20 = action("W20");
    W21 = action("W21");
    W19 = action("W19");
    W23 = action("W23");
    W22 = action("W22");
    W25 = action("W25");
    W24 = action("W24");
    W26 = action("W26");
    PopupH->addActions({W20, W21});
    PopupH->addSeparator();
    PopupH->addActions({W19, W23, W22, W25, W24, W26});

    // Ctrl+U and Ctrl+R are also the defaults of "Download image from URL..." and "Show rulers"; two
    // active shortcuts on one key would make Qt drop the key altogether, so the menu commands take
    // those keys and the visible image's "Undo" and "Redo" only show them.
    W11->setText(QString());
    W20->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+U")));
    W21->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    const char* const keysV[] = {"Ctrl+F1", "Ctrl+F2", "Ctrl+F3", "Ctrl+F4", "Ctrl+F5", "Ctrl+F6"};
    const char* const keysH[] = {"Ctrl+F7", "Ctrl+F8", "Ctrl+F9", "Ctrl+F10", "Ctrl+F11", "Ctrl+F12"};
    QAction* const itemsV[] = {W10, W14, W13, W16, W15, W17};
    QAction* const itemsH[] = {W19, W23, W22, W25, W24, W26};
    for (int i = 0; i < 6; ++i) {
        itemsV[i]->setShortcut(QKeySequence(QLatin1String(keysV[i])));
        itemsH[i]->setShortcut(QKeySequence(QLatin1String(keysH[i])));
    }
    for (QAction* a : {W10, W11, W12, W13, W14, W15, W16, W17, W19, W20, W21, W22, W23, W24, W25, W26})
        a->setEnabled(false);

    PopupT = new QMenu(this);
    PopupT->setObjectName(QStringLiteral("PopupT"));
    S2 = action("S2");
    S2->setShortcut(QKeySequence::SelectAll);
    S2->setShortcutContext(Qt::WidgetShortcut);
    C2 = action("C2");
    C2->setShortcut(QKeySequence::Copy);
    C2->setShortcutContext(Qt::WidgetShortcut);
    P1 = action("P1");
    P1->setEnabled(false);
    PopupT->addActions({S2, C2});
    PopupT->addSeparator();
    PopupT->addAction(P1);
    RichEdit1->addActions({S2, C2});

    connect(VisibleImg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupV->popup(VisibleImg->mapToGlobal(p)); });
    connect(IEView2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupH->popup(IEView2->mapToGlobal(p)); });
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupT->popup(RichEdit1->mapToGlobal(p)); });

    connect(W11, &QAction::triggered, this, [this] { undoRedo(VisibleImg, true); });
    connect(W12, &QAction::triggered, this, [this] { undoRedo(VisibleImg, false); });
    connect(W10, &QAction::triggered, this, [this] { imageSettings(VisibleImg); });
    connect(W14, &QAction::triggered, VisibleImg, &ImageView::fitToWidth);
    connect(W13, &QAction::triggered, VisibleImg, &ImageView::fitToHeight);
    connect(W16, &QAction::triggered, VisibleImg, &ImageView::fullSize);
    connect(W15, &QAction::triggered, VisibleImg, &ImageView::centre);
    connect(W17, &QAction::triggered, this, [this] { showFullScreen(1); });
    connect(W20, &QAction::triggered, this, [this] { undoRedo(IEView2, true); });
    connect(W21, &QAction::triggered, this, [this] { undoRedo(IEView2, false); });
    connect(W19, &QAction::triggered, this, [this] { imageSettings(IEView2); });
    connect(W23, &QAction::triggered, IEView2, &ImageView::fitToWidth);
    connect(W22, &QAction::triggered, IEView2, &ImageView::fitToHeight);
    connect(W25, &QAction::triggered, IEView2, &ImageView::fullSize);
    connect(W24, &QAction::triggered, IEView2, &ImageView::centre);
    connect(W26, &QAction::triggered, this, [this] { showFullScreen(0); });
    connect(S2, &QAction::triggered, RichEdit1, &QTextEdit::selectAll);
    connect(C2, &QAction::triggered, RichEdit1, &QTextEdit::copy);
    connect(P1, &QAction::triggered, this, &ReaderWindow::printHiddenText);
}

void ReaderWindow::buildToolBars()
{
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
    const QString sp = QStringLiteral("%1");
    ToolBarV = makeBar("ToolBarV");
    OpenImg = toolButton(ToolBarV, "OpenImg", sp.arg(int(QStyle::SP_DialogOpenButton)));
    DownUrl = toolButton(ToolBarV, "DownUrl", sp.arg(int(QStyle::SP_ArrowDown)));
    SVI = toolButton(ToolBarV, "SVI", sp.arg(int(QStyle::SP_DialogSaveButton)));
    GroupV = new QWidget(ToolBarV);
    GroupV->setObjectName(QStringLiteral("GroupV"));
    auto* gv = new QHBoxLayout(GroupV);
    gv->setContentsMargins(0, 0, 0, 0);
    gv->setSpacing(1);
    Undo1 = toolButton(GroupV, "Undo1", sp.arg(int(QStyle::SP_ArrowBack)));
    Redo1 = toolButton(GroupV, "Redo1", sp.arg(int(QStyle::SP_ArrowForward)));
    IMGSetting1 = toolButton(GroupV, "IMGSetting1", sp.arg(int(QStyle::SP_FileDialogDetailedView)));
    AdjW1 = toolButton(GroupV, "AdjW1", QStringLiteral("↔"));
    AdjH1 = toolButton(GroupV, "AdjH1", QStringLiteral("↕"));
    RealS1 = toolButton(GroupV, "RealS1", QStringLiteral("1:1"));
    Center1 = toolButton(GroupV, "Center1", QStringLiteral("⊕"));
    FullScr1 = toolButton(GroupV, "FullScr1", sp.arg(int(QStyle::SP_TitleBarMaxButton)));
    for (QToolButton* b : {Undo1, Redo1, IMGSetting1, AdjW1, AdjH1, RealS1, Center1, FullScr1}) {
        gv->addWidget(b);
        b->setEnabled(false);
    }
    RzToolButton11 = toolButton(ToolBarV, "RzToolButton11", QStringLiteral("☰"));
    RzToolButton11->setPopupMode(QToolButton::InstantPopup);
    RzToolButton11->setMenu(PopupV);
    RzToolButton11->hide();
    auto* lv = static_cast<QHBoxLayout*>(ToolBarV->layout());
    lv->addWidget(OpenImg);
    lv->addWidget(DownUrl);
    lv->addWidget(SVI);
    lv->addStretch(1);
    lv->addWidget(GroupV);
    lv->addWidget(RzToolButton11);
    SVI->setEnabled(false);

    OpenImgMenu = new QMenu(this);
    OpenImgMenu->setObjectName(QStringLiteral("OpenImgMenu"));
    Clear1 = action("Clear1");
    OpenImgMenu->addAction(Clear1);
    OpenImg->setMenu(OpenImgMenu);
    OpenImg->setPopupMode(QToolButton::MenuButtonPopup);
    DownUrlMenu = new QMenu(this);
    DownUrlMenu->setObjectName(QStringLiteral("DownUrlMenu"));
    Clear2 = action("Clear2");
    DownUrlMenu->addAction(Clear2);
    DownUrl->setMenu(DownUrlMenu);
    DownUrl->setPopupMode(QToolButton::MenuButtonPopup);
    SVIMenu = new QMenu(this);
    SVIMenu->setObjectName(QStringLiteral("SVIMenu"));
    P01 = action("P01");
    P02 = action("P02");
    SVIMenu->addActions({P01, P02});
    SVI->setMenu(SVIMenu);
    SVI->setPopupMode(QToolButton::MenuButtonPopup);

    ToolBarH = makeBar("ToolBarH");
    SHI = toolButton(ToolBarH, "SHI", sp.arg(int(QStyle::SP_DialogSaveButton)));
    GroupH = new QWidget(ToolBarH);
    GroupH->setObjectName(QStringLiteral("GroupH"));
    auto* gh = new QHBoxLayout(GroupH);
    gh->setContentsMargins(0, 0, 0, 0);
    gh->setSpacing(1);
    Undo2 = toolButton(GroupH, "Undo2", sp.arg(int(QStyle::SP_ArrowBack)));
    Redo2 = toolButton(GroupH, "Redo2", sp.arg(int(QStyle::SP_ArrowForward)));
    IMGSetting2 = toolButton(GroupH, "IMGSetting2", sp.arg(int(QStyle::SP_FileDialogDetailedView)));
    AdjW2 = toolButton(GroupH, "AdjW2", QStringLiteral("↔"));
    AdjH2 = toolButton(GroupH, "AdjH2", QStringLiteral("↕"));
    RealS2 = toolButton(GroupH, "RealS2", QStringLiteral("1:1"));
    Center2 = toolButton(GroupH, "Center2", QStringLiteral("⊕"));
    FullScr2 = toolButton(GroupH, "FullScr2", sp.arg(int(QStyle::SP_TitleBarMaxButton)));
    for (QToolButton* b : {Undo2, Redo2, IMGSetting2, AdjW2, AdjH2, RealS2, Center2, FullScr2}) {
        gh->addWidget(b);
        b->setEnabled(false);
    }
    RzToolButton12 = toolButton(ToolBarH, "RzToolButton12", QStringLiteral("☰"));
    RzToolButton12->setPopupMode(QToolButton::InstantPopup);
    RzToolButton12->setMenu(PopupH);
    RzToolButton12->hide();
    auto* lh = static_cast<QHBoxLayout*>(ToolBarH->layout());
    lh->addWidget(SHI);
    lh->addStretch(1);
    lh->addWidget(GroupH);
    lh->addWidget(RzToolButton12);
    SHI->setEnabled(false);

    ToolBarT = makeBar("ToolBarT");
    SaveText = toolButton(ToolBarT, "SaveText", sp.arg(int(QStyle::SP_DialogSaveButton)));
    SaveText->setEnabled(false);
    FontDec = toolButton(ToolBarT, "FontDec", QStringLiteral("A−"));
    FontInc = toolButton(ToolBarT, "FontInc", QStringLiteral("A+"));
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

    ToolBarV->installEventFilter(this);

    connect(OpenImg, &QToolButton::clicked, this, &ReaderWindow::OpenImgClick);
    connect(DownUrl, &QToolButton::clicked, this, &ReaderWindow::DownUrlClick);
    connect(SVI, &QToolButton::clicked, this, &ReaderWindow::saveVisibleImage);
    connect(P01, &QAction::triggered, this, &ReaderWindow::saveVisibleImage);
    connect(P02, &QAction::triggered, this, &ReaderWindow::saveVisibleWithoutHiddenData);
    connect(Undo1, &QToolButton::clicked, W11, &QAction::trigger);
    connect(Redo1, &QToolButton::clicked, W12, &QAction::trigger);
    connect(IMGSetting1, &QToolButton::clicked, this, [this] { imageSettings(VisibleImg); });
    connect(AdjW1, &QToolButton::clicked, VisibleImg, &ImageView::fitToWidth);
    connect(AdjH1, &QToolButton::clicked, VisibleImg, &ImageView::fitToHeight);
    connect(RealS1, &QToolButton::clicked, VisibleImg, &ImageView::fullSize);
    connect(Center1, &QToolButton::clicked, VisibleImg, &ImageView::centre);
    connect(FullScr1, &QToolButton::clicked, this, [this] { showFullScreen(1); });
    connect(SHI, &QToolButton::clicked, this, &ReaderWindow::saveHiddenImage);
    connect(Undo2, &QToolButton::clicked, this, [this] { undoRedo(IEView2, true); });
    connect(Redo2, &QToolButton::clicked, this, [this] { undoRedo(IEView2, false); });
    connect(IMGSetting2, &QToolButton::clicked, this, [this] { imageSettings(IEView2); });
    connect(AdjW2, &QToolButton::clicked, IEView2, &ImageView::fitToWidth);
    connect(AdjH2, &QToolButton::clicked, IEView2, &ImageView::fitToHeight);
    connect(RealS2, &QToolButton::clicked, IEView2, &ImageView::fullSize);
    connect(Center2, &QToolButton::clicked, IEView2, &ImageView::centre);
    connect(FullScr2, &QToolButton::clicked, this, [this] { showFullScreen(0); });
    connect(SaveText, &QToolButton::clicked, this, &ReaderWindow::saveHiddenText);
    connect(FontDec, &QToolButton::clicked, this, [this] { changeFontSize(-1); });
    connect(FontInc, &QToolButton::clicked, this, [this] { changeFontSize(1); });
}

void ReaderWindow::buildDocks()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Workspace"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Label2 = new QLabel(central);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->setContentsMargins(0, 4, 0, 4);
    Label2->setStyleSheet(QStringLiteral("color: %1;").arg(LinkColour.name()));
    Label2->setToolTip(m_constants.webSite);
    Label2->installEventFilter(this);
    column->addWidget(Label2);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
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
    row->addWidget(HITReader, 1);
    row->addWidget(ThumbPanel);
    column->addLayout(row, 1);
    setCentralWidget(central);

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
    DockImgV = makeDock("DockImgV", ToolBarV, VisibleImg, StatBar1);
    DockImgH = makeDock("DockImgH", ToolBarH, IEView2, StatBar2);
    auto* textBody = new QWidget(this);
    auto* tl = new QVBoxLayout(textBody);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(RichEdit1);
    DockTxtH = makeDock("DockTxtH", ToolBarT, textBody, StatBar3);
    HITReader->addDockWidget(Qt::TopDockWidgetArea, DockImgV);
    HITReader->splitDockWidget(DockImgV, DockImgH, Qt::Horizontal);
    HITReader->addDockWidget(Qt::BottomDockWidgetArea, DockTxtH);
    HITReader->resizeDocks({DockImgV, DockTxtH}, {440, 160}, Qt::Vertical);
    m_designedLayout = HITReader->saveState();
}

void ReaderWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    A0 = bar->addMenu(QString());
    A0->setObjectName(QStringLiteral("A0"));
    A1 = action("A1");
    A1->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    A0->addAction(A1);
    A8 = A0->addMenu(QString());
    A8->setObjectName(QStringLiteral("A8"));
    A9 = action("A9");
    A8->addAction(A9);
    A0->addSeparator();
    A40 = action("A40");
    A40->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    A0->addAction(A40);
    A41 = A0->addMenu(QString());
    A41->setObjectName(QStringLiteral("A41"));
    A42 = action("A42");
    A41->addAction(A42);
    A0->addSeparator();
    A12 = action("A12");
    A12->setShortcut(QKeySequence(QStringLiteral("Ctrl+U")));
    A0->addAction(A12);
    A13 = A0->addMenu(QString());
    A13->setObjectName(QStringLiteral("A13"));
    A14 = action("A14");
    A13->addAction(A14);
    A0->addSeparator();
    A2 = A0->addMenu(QString());
    A2->setObjectName(QStringLiteral("A2"));
    A20 = action("A20");
    A20->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    A10 = action("A10");
    A10->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    A6 = action("A6");
    A6->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    H4 = action("H4");
    // "Open a ThumbLink file..." has Ctrl+T too; it stays disabled until the ThumbLink panel exists, so
    // the key reaches this command.
    H4->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    A2->addActions({A20, A10, A6, H4});
    A4 = A0->addMenu(QString());
    A4->setObjectName(QStringLiteral("A4"));
    A11 = action("A11");
    A5 = action("A5");
    A7 = action("A7");
    A4->addActions({A11, A5, A7});
    A0->addSeparator();
    A3 = action("A3");
    A3->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    A0->addAction(A3);
    for (QAction* a : {A20, A10, A6, H4, A11, A5, A7})
        a->setEnabled(false);
    A2->menuAction()->setEnabled(false);
    A4->menuAction()->setEnabled(false);
    // The ThumbLink panel is not part of this program yet; its commands are shown but unavailable.
    A40->setEnabled(false);
    A41->menuAction()->setEnabled(false);

    T0 = bar->addMenu(QString());
    T0->setObjectName(QStringLiteral("T0"));
    T1 = action("T1");
    T1->setCheckable(true);
    T1->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    T0->addAction(T1);
    T2 = T0->addMenu(QString());
    T2->setObjectName(QStringLiteral("T2"));
    m_unitGroup = new QActionGroup(this);
    T7 = action("T7");
    T4 = action("T4");
    T5 = action("T5");
    T6 = action("T6");
    int unit = 0;
    for (QAction* a : {T7, T4, T5, T6}) {
        a->setCheckable(true);
        m_unitGroup->addAction(a);
        T2->addAction(a);
        connect(a, &QAction::triggered, this, [this, unit] { setRulerUnit(unit); });
        ++unit;
    }
    T7->setChecked(true);
    T0->addSeparator();
    T39 = action("T39");
    T39->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    T0->addAction(T39);
    Configuration1 = action("Configuration1");
    // The configuration window comes with its own change; its stored choices already apply.
    Configuration1->setEnabled(false);
    T0->addAction(Configuration1);

    W1 = bar->addMenu(QString());
    W1->setObjectName(QStringLiteral("W1"));
    C20 = action("C20");
    C20->setShortcut(QKeySequence(Qt::Key_F6));
    H10 = action("H10");
    H10->setShortcut(QKeySequence(Qt::Key_F7));
    S3 = action("S3");
    S3->setShortcut(QKeySequence(Qt::Key_F8));
    S1 = action("S1");
    S1->setShortcut(QKeySequence(Qt::Key_F9));
    S1->setEnabled(false);
    for (QAction* a : {C20, H10, S3, S1}) {
        a->setCheckable(true);
        a->setChecked(a != S1);
        W1->addAction(a);
    }
    W1->addSeparator();
    T24 = action("T24");
    T24->setCheckable(true);
    W1->addAction(T24);
    W1->addSeparator();
    m_workspaceGroup = new QActionGroup(this);
    L1 = action("L1");
    L1->setShortcut(QKeySequence(Qt::Key_F1));
    L2 = action("L2");
    L2->setShortcut(QKeySequence(Qt::Key_F2));
    for (QAction* a : {L1, L2}) {
        a->setCheckable(true);
        m_workspaceGroup->addAction(a);
        W1->addAction(a);
    }
    L1->setChecked(true);
    L3 = action("L3");
    W1->addAction(L3);

    H0 = bar->addMenu(QString());
    H0->setObjectName(QStringLiteral("H0"));
    H2 = action("H2");
    H0->addAction(H2);
    H3 = H0->addMenu(QString());
    H3->setObjectName(QStringLiteral("H3"));
    for (const HelpPage& page : HelpPages) {
        QAction* a = action(page.name);
        H3->addAction(a);
        if (!page.english) {
            QFont bold = a->font();
            bold.setBold(true);
            a->setFont(bold);
            continue;
        }
        const QString en = QLatin1String(page.english), fr = QLatin1String(page.french);
        connect(a, &QAction::triggered, this, [this, en, fr] { openPage(en, fr); });
    }
    T3 = action("T3");
    News1 = action("News1");
    U1 = action("U1");
    H0->addActions({T3, News1, U1});
    H0->addSeparator();
    H1 = action("H1");
    H0->addAction(H1);

    // The recent lists: each pair shares one file; the File sub-menu's list is the one written back.
    MRUFiles1 = new MRUMenu(A8, A9, this);
    MRUFiles2 = new MRUMenu(OpenImgMenu, Clear1, this);
    MRUFiles3 = new MRUMenu(A13, A14, this);
    MRUFiles4 = new MRUMenu(DownUrlMenu, Clear2, this);
    MRUFiles5 = new MRUMenu(A41, A42, this);
    for (MRUMenu* m : {MRUFiles1, MRUFiles2, MRUFiles3, MRUFiles4, MRUFiles5})
        m->setMaxEntries(MRUMenu::DefaultMaxEntries);
    MRUFiles1->setObjectName(QStringLiteral("MRUFiles1"));
    MRUFiles2->setObjectName(QStringLiteral("MRUFiles2"));
    MRUFiles3->setObjectName(QStringLiteral("MRUFiles3"));
    MRUFiles4->setObjectName(QStringLiteral("MRUFiles4"));
    MRUFiles5->setObjectName(QStringLiteral("MRUFiles5"));
    m_openedPair = new MRUPair(MRUFiles1, MRUFiles2, m_installation.path(QStringLiteral("Config/0001.mru")), this);
    m_openedPair->addClearItem(A9);
    m_openedPair->addClearItem(Clear1);
    m_openedPair->setSubMenu(A8);
    m_downloadedPair = new MRUPair(MRUFiles3, MRUFiles4, m_installation.path(QStringLiteral("Config/0002.mru")), this);
    m_downloadedPair->addClearItem(A14);
    m_downloadedPair->addClearItem(Clear2);
    m_downloadedPair->setSubMenu(A13);
    m_thumbPair = new MRUPair(MRUFiles5, nullptr, m_installation.path(QStringLiteral("Config/0003.mru")), this);
    m_thumbPair->addClearItem(A42);
    for (MRUPair* p : {m_openedPair, m_downloadedPair, m_thumbPair})
        p->setDialogParent(this);
    connect(m_openedPair, &MRUPair::OnClick, this, &ReaderWindow::openRecentImage);
    connect(m_downloadedPair, &MRUPair::OnClick, this, [this](const QString& url) { openUrl(url, false); });

    connect(A1, &QAction::triggered, this, &ReaderWindow::OpenImgClick);
    connect(A12, &QAction::triggered, this, &ReaderWindow::DownUrlClick);
    connect(A20, &QAction::triggered, this, &ReaderWindow::saveVisibleImage);
    connect(A10, &QAction::triggered, this, &ReaderWindow::saveVisibleWithoutHiddenData);
    connect(A6, &QAction::triggered, this, &ReaderWindow::saveHiddenImage);
    connect(H4, &QAction::triggered, this, &ReaderWindow::saveHiddenText);
    connect(A11, &QAction::triggered, this, [this] { printImage(VisibleImg); });
    connect(A5, &QAction::triggered, this, [this] { printImage(IEView2); });
    connect(A7, &QAction::triggered, this, &ReaderWindow::printHiddenText);
    connect(A3, &QAction::triggered, this, &QWidget::close);
    connect(T1, &QAction::toggled, this, &ReaderWindow::showRulers);
    connect(T39, &QAction::triggered, this, &ReaderWindow::T39Click);
    connect(C20, &QAction::triggered, this, [this](bool on) { showDock(DockImgV, on); });
    connect(H10, &QAction::triggered, this, [this](bool on) { showDock(DockImgH, on); });
    connect(S3, &QAction::triggered, this, [this](bool on) { showDock(DockTxtH, on); });
    connect(T24, &QAction::triggered, this, &ReaderWindow::setStayOnTop);
    connect(L1, &QAction::triggered, this, [this] { loadWorkspace(false, true); });
    connect(L2, &QAction::triggered, this, [this] { loadWorkspace(true, true); });
    connect(L3, &QAction::triggered, this, &ReaderWindow::saveCustomWorkspace);
    connect(H2, &QAction::triggered, this, [this] { openPage(QString(), QStringLiteral("/fr/accueil")); });
    connect(T3, &QAction::triggered, this, [this] {
        openPage(QStringLiteral("/tutorials-for-orvelle-reader"), QStringLiteral("/fr/tutoriels-pour-orvelle-reader"));
    });
    connect(News1, &QAction::triggered, this,
            [this] { openPage(QStringLiteral("/category/news"), QStringLiteral("/fr")); });
    connect(U1, &QAction::triggered, this,
            [this] { openPage(QStringLiteral("/updates"), QStringLiteral("/fr/mises-a-jour")); });
    connect(H1, &QAction::triggered, this, [this] { m_form4->exec(); });
}

void ReaderWindow::registerTexts()
{
    const std::pair<QObject*, int> captions[] = {
        {A0, 1},       {A1, 2},       {A2, 3},       {A3, 4},       {A4, 5},       {A5, 6},       {A6, 7},
        {A7, 8},       {A8, 9},       {A9, 10},      {A10, 11},     {A11, 12},     {A12, 13},     {A13, 14},
        {A14, 15},     {A40, 16},     {A41, 17},     {H0, 18},      {H1, 19},      {H2, 20},      {H3, 21},
        {H4, 22},      {L1, 28},      {L2, 29},      {L3, 30},      {P01, 31},     {P02, 32},     {T0, 34},
        {T1, 35},      {T2, 36},      {T4, 37},      {T5, 38},      {T6, 39},      {T7, 40},      {T24, 42},
        {T39, 43},     {U1, 44},      {W10, 45},     {W12, 47},     {W13, 48},     {W14, 49},     {W15, 50},
        {W16, 51},     {W17, 52},     {W19, 53},     {W20, 54},     {W21, 55},     {W22, 56},     {W23, 57},
        {W24, 58},     {W25, 59},     {W26, 60},     {H10, 62},     {DockImgH, 62}, {DockImgV, 63}, {C20, 63},
        {S3, 64},      {DockTxtH, 64}, {Clear1, 66}, {Clear2, 67},  {A42, 68},     {A20, 69},     {W1, 129},
        {S1, 137},     {S2, 170},     {C2, 171},     {P1, 174},     {Label2, 154}, {T3, 190},
    };
    for (const auto& [control, n] : captions)
        m_texts.caption(control, n);
    // The visible image's Undo shows Ctrl+U without owning it (see buildPopups).
    m_texts.text(46, [this](const QString& t) { W11->setText(t + QStringLiteral("\tCtrl+U")); });
    m_texts.text(47, [this](const QString& t) { W12->setText(t + QStringLiteral("\tCtrl+R")); });
    for (const HelpPage& page : HelpPages)
        m_texts.caption(findChild<QAction*>(QLatin1String(page.name)), page.n);
    const std::pair<QObject*, int> hints[] = {
        {AdjH1, 74},  {AdjH2, 75},   {AdjW1, 76},    {AdjW2, 77},   {Center1, 78}, {Center2, 79},  {DownUrl, 81},
        {FontDec, 82}, {FontInc, 83}, {IMGSetting1, 84}, {FullScr1, 85}, {FullScr2, 86}, {IMGSetting2, 53},
        {OpenImg, 89}, {Redo1, 90},  {Redo2, 91},    {RealS1, 92},  {RealS2, 93},  {SaveText, 94}, {SVI, 95},
        {SHI, 96},    {Undo1, 100},  {Undo2, 101},   {RzToolButton11, 63}, {RzToolButton12, 62},
    };
    for (const auto& [control, n] : hints)
        m_texts.hint(control, n);
    m_texts.text(157, [this](const QString& t) {
        for (MRUPair* p : {m_openedPair, m_downloadedPair, m_thumbPair})
            p->setClearQuestion(t);
    });
}

void ReaderWindow::buildStorage()
{
    m_storage = new FormStorage(this, QStringLiteral("Gen"), FormStorage::Placement::PositionSizeState);
    struct ViewItems
    {
        ImageView* view;
        bool filterDelay;
    };
    for (const ViewItems& v : {ViewItems{VisibleImg, true}, ViewItems{IEView2, true}, ViewItems{IEView1, false}}) {
        ImageView* view = v.view;
        const QString n = view->objectName();
        m_storage->addValue(
            n + QStringLiteral(".ZoomFilter"), [view] { return QString::number(int(view->zoomFilter())); },
            [view](const QString& s) {
                bool ok = false;
                const int i = s.toInt(&ok);
                if (ok && i >= 0 && i <= 2)
                    view->setZoomFilter(imaging::ZoomFilter(i));
            });
        if (v.filterDelay)
            m_storage->addValue(
                n + QStringLiteral(".DelayZoomFilter"),
                [view] { return view->delayedZoomFilter() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); },
                [view](const QString& s) {
                    if (const std::optional<bool> b = SettingsFile::parseBool(s))
                        view->setDelayedZoomFilter(*b);
                });
        m_storage->addValue(
            n + QStringLiteral(".BackgroundStyle"), [view] { return QString::number(int(view->backgroundStyle())); },
            [view](const QString& s) {
                bool ok = false;
                const int i = s.toInt(&ok);
                if (ok && i >= 0 && i <= 3)
                    view->setBackgroundStyle(imaging::BackgroundStyle(i));
            });
        m_storage->addValue(
            n + QStringLiteral(".Background"), [view] { return FormStorage::toStored(view->backgroundColour()); },
            [view](const QString& s) {
                bool ok = false;
                const QVariant c = FormStorage::fromStored(s, QMetaType::fromType<QColor>(), &ok);
                if (ok)
                    view->setBackgroundColour(c.value<QColor>());
            });
    }
    for (QAction* a : {T1, L1, L2, T24, S1, C20, H10, S3})
        m_storage->addItem(a, QStringLiteral("Checked"));
    m_storage->addItem(Fsize, QStringLiteral("Caption"));
    m_storage->addItem(FontSize, QStringLiteral("Value"));
    m_storage->addItem(ThumbPanel, QStringLiteral("Width"));
    for (QAction* a : {A1, A3, A6, A10, A12, A20, A40, C20, H4, H10, L1, L2, P01, P02, S1, S3, T1, T39})
        m_storage->addItem(a, QStringLiteral("ShortCut"));
}

void ReaderWindow::startUp()
{
    // When the window is created.
    (void)m_openedPair->load();
    (void)m_downloadedPair->load();
    (void)m_thumbPair->load();
    VisibleImg->clear();
    IEView2->clear();
    const QString layout = m_installation.path(QStringLiteral("Config/OrvelleR.xml"));
    if (QFileInfo::exists(layout))
        (void)loadDockLayout(*HITReader, layout);
    StatBar2->setPanelText(1, QString());

    // After the stored items are back.
    m_storage->restore();
    m_assetPassword = m_constants.assetPassword;
    applyFontSize();
    Edit1->setFocus();
    m_config = ReaderConfiguration::read(programSettings());
    applyConfiguration();
    refreshZoomText(VisibleImg, StatBar1);
    refreshZoomText(IEView2, StatBar2);
    m_listPassword = m_constants.listFilePassword();
    if (L1->isChecked())
        loadWorkspace(false, false);
    else if (L2->isChecked())
        loadWorkspace(true, false);
    if (T24->isChecked())
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    applyCompactRule();
    m_ready = true;
    LanguageSwitch::instance().addWindow(this, [this](int id) { SetLangue(id); });
    LanguageSwitch::instance().addWindow(m_preview.get(), [this](int id) { m_preview->SetLangue(id); });
    if (!LanguageSwitch::instance().apply(m_config.language))
        SetLangue(TextCatalogue::English);
    // apply() skips windows when the index does not change; make sure ours has its texts.
    SetLangue(m_config.language + 1);
    m_preview->SetLangue(m_config.language + 1);
    showDock(DockImgV, C20->isChecked());
    showDock(DockImgH, H10->isChecked());
    showDock(DockTxtH, S3->isChecked());
    showRulers(T1->isChecked());
    Reset();
}

void ReaderWindow::applyConfiguration()
{
    ImageView* views[2] = {VisibleImg, IEView2};
    for (int i = 0; i < 2; ++i) {
        if (m_config.background[i])
            views[i]->setBackgroundStyle(styleFromIndex(*m_config.background[i]));
        if (m_config.zoomFilter[i])
            views[i]->setZoomFilter(filterFromIndex(*m_config.zoomFilter[i]));
        if (m_config.delay[i])
            views[i]->setDelayedZoomFilter(*m_config.delay[i]);
        if (m_config.backgroundColour) {
            bool ok = false;
            const QVariant c = FormStorage::fromStored(QString::number(*m_config.backgroundColour),
                                                       QMetaType::fromType<QColor>(), &ok);
            if (ok)
                views[i]->setBackgroundColour(c.value<QColor>());
        }
    }
    if (m_preview) {
        if (m_config.zoomFilter[2])
            m_preview->ImgFS->setZoomFilter(filterFromIndex(*m_config.zoomFilter[2]));
        if (m_config.delay[2])
            m_preview->ImgFS->setDelayedZoomFilter(*m_config.delay[2]);
    }
    // The ThumbLink panel's side.
    if (auto* row = qobject_cast<QHBoxLayout*>(centralWidget()->layout()->itemAt(1)->layout())) {
        row->removeWidget(ThumbPanel);
        row->insertWidget(m_config.thumbPanelLeft ? 0 : 1, ThumbPanel);
    }
}

void ReaderWindow::SetLangue(int id)
{
    if (id != TextCatalogue::English && id != TextCatalogue::French)
        return;
    m_texts.SetLangue(id);
    const bool french = id == TextCatalogue::French;
    Configuration1->setText(QStringLiteral("Configuration..."));
    News1->setText(french ? QStringLiteral("Actualités") : QStringLiteral("News"));
    m_progress->setCaption(text(72));
    for (QDockWidget* dock : {DockImgV, DockImgH, DockTxtH})
        titleBar(dock)->setLanguage(id);
}

QString ReaderWindow::text(int n) const
{
    return programCatalogue().text(m_texts.language(), n);
}

KeyStore ReaderWindow::keyStore() const
{
    return KeyStore(m_installation.path(QStringLiteral("Config/IDKey.cc")), m_listPassword);
}

void ReaderWindow::applyCompactRule()
{
    const bool compact = ToolBarV->width() <= CompactToolBarWidth;
    m_compact = compact;
    GroupV->setVisible(!compact);
    GroupH->setVisible(!compact);
    RzToolButton11->setVisible(compact);
    RzToolButton12->setVisible(compact);
}

bool ReaderWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ToolBarV && event->type() == QEvent::Resize) {
        applyCompactRule();
    } else if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        openPage(QString(), QStringLiteral("/fr/accueil"));
        return true;
    } else if (event->type() == QEvent::Close) {
        // A panel closed with its own button unchecks its Workspace item.
        if (watched == DockImgV)
            C20->setChecked(false);
        else if (watched == DockImgH)
            H10->setChecked(false);
        else if (watched == DockTxtH)
            S3->setChecked(false);
    }
    return QMainWindow::eventFilter(watched, event);
}

void ReaderWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_ready) {
        VisibleImg->fit();
        IEView2->fit();
    }
}

void ReaderWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMaximized() && T24->isChecked()) {
        // A maximised window covers the screen anyway; keeping it above every other window would
        // hide the rest of the desktop behind it.
        T24->setChecked(false);
        QTimer::singleShot(0, this, [this] { setStayOnTop(false); });
    }
}

void ReaderWindow::setStayOnTop(bool on)
{
    if (on && isMaximized()) {
        T24->setChecked(false);
        on = false;
    }
    const bool wasVisible = isVisible();
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible)
        show();
}

void ReaderWindow::showDock(QDockWidget* dock, bool visible)
{
    // The user now decides panel by panel which ones show: a maximised panel becomes an ordinary one.
    endMaximise(false);
    dock->setVisible(visible);
}

DockTitleBar* ReaderWindow::titleBar(QDockWidget* dock) const
{
    return static_cast<DockTitleBar*>(dock->titleBarWidget());
}

void ReaderWindow::pinDock(QDockWidget* dock)
{
    // Floating one panel out of a maximised arrangement would leave the docking area empty.
    endMaximise(true);
    dock->setFloating(!dock->isFloating());
}

void ReaderWindow::toggleMaximise(QDockWidget* dock)
{
    const bool wasMaximised = m_maximisedDock == dock;
    endMaximise(true);
    if (wasMaximised)
        return;
    m_layoutBeforeMaximise = HITReader->saveState();
    m_maximisedDock = dock;
    if (dock->isFloating())
        dock->setFloating(false);
    for (QDockWidget* other : {DockImgV, DockImgH, DockTxtH})
        if (other != dock)
            other->hide();
    dock->show();
    dock->raise(); // the front tab when the panels share a tabbed area
    titleBar(dock)->setMaximised(true);
    syncWorkspaceItems();
}

void ReaderWindow::closeDock(QDockWidget* dock)
{
    // The other panels come back where they were, so closing the maximised panel leaves a workspace.
    endMaximise(true);
    dock->close();
}

void ReaderWindow::endMaximise(bool restore)
{
    if (!m_maximisedDock)
        return;
    m_maximisedDock = nullptr;
    const QByteArray before = std::exchange(m_layoutBeforeMaximise, QByteArray());
    for (QDockWidget* dock : {DockImgV, DockImgH, DockTxtH})
        titleBar(dock)->setMaximised(false);
    if (restore) {
        HITReader->restoreState(before);
        syncWorkspaceItems();
    }
}

void ReaderWindow::syncWorkspaceItems()
{
    C20->setChecked(!DockImgV->isHidden());
    H10->setChecked(!DockImgH->isHidden());
    S3->setChecked(!DockTxtH->isHidden());
}

void ReaderWindow::closeEvent(QCloseEvent* event)
{
    if (!dialogs().question(this, QString(), text(158))) {
        event->ignore();
        return;
    }
    QStringList failures;
    auto note = [&failures](const Status& s) {
        if (!s)
            failures.append(s.error());
    };
    note(m_openedPair->save());
    note(m_downloadedPair->save());
    note(m_thumbPair->save());
    // A maximised panel is a passing view: the next start gets the arrangement underneath it.
    endMaximise(true);
    note(saveDockLayout(*HITReader, m_installation.path(QStringLiteral("Config/OrvelleR.xml"))));
    const std::pair<bool, const char*> autoClear[] = {
        {m_config.clearOpenedAtClose, "Config/0001.mru"},
        {m_config.clearThumbLinkAtClose, "Config/0003.mru"},
        {m_config.clearDownloadedAtClose, "Config/0002.mru"},
    };
    for (const auto& [on, file] : autoClear) {
        if (on)
            note(listfile::writeFileAtomic(m_installation.path(QLatin1String(file)), QByteArray()));
    }
    note(m_storage->save());
    if (!failures.isEmpty())
        dialogs().error(this, QString(), failures.join(QLatin1Char('\n')));
    m_closing = true;
    event->accept();
}

void ReaderWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void ReaderWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const QString link = data->hasUrls() && !data->urls().isEmpty() ? data->urls().first().toString() : data->text();
    event->acceptProposedAction();
    // The reveal runs after the drop has finished, so that the source application is not kept waiting.
    QTimer::singleShot(0, this, [this, link] { dropLink(link.trimmed()); });
}

bool ReaderWindow::dropLink(const QString& text)
{
    if (!text.contains(QLatin1String(".png")))
        return false;
    const QUrl url(text);
    if (url.isLocalFile()) {
        openImageFile(url.toLocalFile());
        return true;
    }
    openUrl(text, true);
    return true;
}

void ReaderWindow::openPage(const QString& englishPath, const QString& frenchPath)
{
    const QString page = m_texts.language() == TextCatalogue::French ? frenchPath : englishPath;
    Result<QUrl> url = makerPageUrl(m_constants, page);
    if (!url) {
        dialogs().error(this, QString(), url.error());
        return;
    }
    if (m_pageOpener) {
        m_pageOpener(*url);
        return;
    }
    Status opened = openWebPage(*url);
    if (!opened)
        dialogs().error(this, QString(), opened.error());
}

} // namespace orvelle
