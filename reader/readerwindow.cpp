// The reader main window (Form1): construction, start-up and the configuration it applies, texts and
// language, the compact tool-bar rule, the panels (show, pin, maximise, close), stay on top, closing,
// dropped links and the maker's pages. Its controls are built in readerwindowui.cpp, the reveal is in
// readerreveal.cpp, the commands on what was revealed in readercommands.cpp and the command table in
// commands.cpp.
#include "reader/readerwindow.h"

#include "common/dialogs.h"
#include "common/docklayout.h"
#include "common/formstorage.h"
#include "common/mrumenu.h"
#include "common/passwordsdialog.h"
#include "common/preview.h"
#include "common/progress.h"
#include "common/settingsfile.h"
#include "common/webpages.h"
#include "core/listfile.h"
#include "imaging/widgets/imageview.h"
#include "reader/aboutwindow.h"
#include "reader/configwindow.h"
#include "reader/docktitlebar.h"
#include "reader/download.h"
#include "reader/readertexts.h"
#include "reader/statuspanels.h"
#include "reader/thumbpanel.h"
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
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <utility>

namespace orvelle {

using imaging::ImageView;

namespace {

constexpr int CompactToolBarWidth = 416;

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
      m_constants(InstallationConstants::load(m_installation.path(QString::fromLatin1(Installation::ReaderIni)))),
      m_revealer(m_installation, m_constants)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvelle Reader V1.0")); // showTitle names the picture once one shows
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
    CancelDownload = new DownloadCancelButton(m_progress, QStringLiteral("CancelDownload"));

    m_urlOpenTimer = new QTimer(this);
    m_urlOpenTimer->setObjectName(QStringLiteral("Timer1"));
    m_urlOpenTimer->setSingleShot(true);
    m_urlOpenTimer->setInterval(10);
    connect(m_urlOpenTimer, &QTimer::timeout, this, &ReaderWindow::openUrlFromWindow);
    m_realFullScreenOnTimer = new QTimer(this);
    m_realFullScreenOnTimer->setObjectName(QStringLiteral("Timer3"));
    m_realFullScreenOffTimer = new QTimer(this);
    m_realFullScreenOffTimer->setObjectName(QStringLiteral("Timer4"));
    connect(m_realFullScreenOnTimer, &QTimer::timeout, this, [this] { reopenPreview(m_realFullScreenOnTimer); });
    connect(m_realFullScreenOffTimer, &QTimer::timeout, this, [this] { reopenPreview(m_realFullScreenOffTimer); });

    // The other windows, in the order the program creates them. The preview has no parent so that its
    // own actions (A1 "Scroll", ...) never shadow this window's actions of the same name.
    m_aboutWindow = new ReaderAboutWindow(m_constants, this);
    // The window's own page opener says why a page did not open.
    m_aboutWindow->setPageOpener([this](const QString& page) {
        openPage(page, page);
        return Status();
    });
    m_preview = std::make_unique<PrvFullScreen>(PrvFullScreen::Variant::Reader);
    m_preview->setReopenTimers(m_realFullScreenOnTimer, m_realFullScreenOffTimer);
    m_preview->setShowingHook([this](PrvFullScreen& p) {
        if (m_config.background[2])
            setBackgroundStyleByIndex(*p.ImgFS, *m_config.background[2]);
    });
    m_urlWindow = new UrlWindow(this);
    connect(m_urlWindow, &QDialog::accepted, m_urlOpenTimer, qOverload<>(&QTimer::start));
    m_passwordsDialog = new PasswordsDialog(TextCatalogue::Program::Reader, this);

    resize(960, 680);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    buildStorage();
    m_thumbLink = new ThumbLinkPanel(*this);
    m_configWindow = new ReaderConfigWindow(*this);
    startUp();
    if (!settingsRead)
        dialogs().error(this, QString(), settingsRead.error());
}

ReaderWindow::~ReaderWindow()
{
    // Stored items read this window's members (the ThumbLink panel's side, the panes).
    if (m_storage)
        m_storage->saveAndStopWatching();
}

void ReaderWindow::openThumbLinkDialog()
{
    m_thumbLink->openWithDialog();
}

void ReaderWindow::toggleThumbPanel()
{
    m_thumbLink->showPanel(command(QStringLiteral("S1"))->isChecked());
}

void ReaderWindow::openConfiguration()
{
    m_configWindow->exec();
    // OK may have given "Open image..." another shortcut, which the hint names.
    refreshEmptyHint();
}

void ReaderWindow::startUp()
{
    // When the window is created.
    // A recent list that could not be read is kept for the user to mend; say so once, at start.
    QStringList unreadable;
    for (MRUPair* p : {m_openedPair, m_downloadedPair, m_thumbPair}) {
        if (!p->load().ok())
            unreadable.append(p->loadError());
    }
    if (!unreadable.isEmpty())
        dialogs().error(this, QString(), unreadable.join(QLatin1Char('\n')));
    VisibleImg->clear();
    hiddenView->clear();
    const QString layout = m_installation.path(QStringLiteral("Config/OrvelleR.xml"));
    if (QFileInfo::exists(layout))
        (void)loadDockLayout(*HITReader, layout);
    hiddenStatus->setPanelText(1, QString());

    // After the stored items are back.
    m_storage->restore();
    applyFontSize();
    focusField->setFocus();
    m_config = ReaderConfiguration::read(programSettings());
    applyConfiguration();
    refreshZoomText(VisibleImg, visibleStatus);
    refreshZoomText(hiddenView, hiddenStatus);
    m_listPassword = m_constants.listFilePassword();
    if (m_defaultWorkspaceAction->isChecked())
        loadWorkspace(false, false);
    else if (m_customWorkspaceAction->isChecked())
        loadWorkspace(true, false);
    if (m_stayOnTopAction->isChecked())
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    applyCompactRule();
    m_ready = true;
    LanguageSwitch::instance().addWindow(this, [this](int id) { setLanguage(id); });
    LanguageSwitch::instance().addWindow(m_preview.get(), [this](int id) { m_preview->setLanguage(id); });
    if (!LanguageSwitch::instance().apply(m_config.language))
        setLanguage(TextCatalogue::English);
    // apply() skips windows when the index does not change; make sure ours has its texts.
    setLanguage(m_config.language + 1);
    m_preview->setLanguage(m_config.language + 1);
    showDock(DockImgV, m_visiblePaneAction->isChecked());
    showDock(DockImgH, m_hiddenPaneAction->isChecked());
    showDock(DockTxtH, m_textPaneAction->isChecked());
    showRulers(m_rulersAction->isChecked());
    clearRevealed();
    m_thumbLink->startUp();
}

void ReaderWindow::applyConfiguration()
{
    ImageView* views[2] = {VisibleImg, hiddenView};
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

void ReaderWindow::setLanguage(int id)
{
    if (id != TextCatalogue::English && id != TextCatalogue::French)
        return;
    m_texts.setLanguage(id);
    m_revealer.setLanguage(id);
    m_configurationAction->setText(text(readertext::Configuration));
    m_newsAction->setText(text(readertext::News));
    m_progress->setCaption(text(readertext::LoadingImage));
    for (QDockWidget* dock : {DockImgV, DockImgH, DockTxtH})
        titleBar(dock)->setLanguage(id);
    for (StatusPanels* bar : {visibleStatus, hiddenStatus, textStatus})
        bar->retranslate();
    refreshEmptyHint();
}

void ReaderWindow::refreshEmptyHint()
{
    const QString shortcut = m_openImageAction->shortcut().toString(QKeySequence::NativeText);
    // Without a shortcut the hint names the command instead.
    EmptyHint->setText(text(readertext::EmptyPaneHint)
                           .arg(shortcut.isEmpty() ? m_openImageAction->text().remove(QLatin1Char('&')) : shortcut));
    CancelDownload->setText(text(readertext::Cancel));
    placeEmptyHint();
    EmptyHint->setVisible(VisibleImg->isBlank());
}

void ReaderWindow::placeEmptyHint()
{
    // A plate just large enough for the line, in the middle of the pane, so the pattern stays visible.
    EmptyHint->adjustSize();
    const QRect pane = VisibleImg->viewport()->rect();
    QRect plate(QPoint(0, 0), EmptyHint->sizeHint());
    plate.moveCenter(pane.center());
    EmptyHint->setGeometry(plate);
}

void ReaderWindow::showTitle(const QString& shown)
{
    const QString program = QStringLiteral("Orvelle Reader V1.0");
    setWindowTitle(shown.isEmpty() ? program : shown + QStringLiteral(" – ") + program);
}

void ReaderWindow::openWhenShown(const QString& path)
{
    winId(); // makes the native window whose exposure we wait for
    runWhenShown([this, path] { openImageFile(path); });
}

void ReaderWindow::runWhenShown(std::function<void()> job)
{
    if (windowHandle() && windowHandle()->isExposed()) {
        QTimer::singleShot(0, this, std::move(job));
        return;
    }
    m_whenShown.push_back(std::move(job));
    if (windowHandle())
        windowHandle()->installEventFilter(this);
}

void ReaderWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The native window exists from the first showing on: its exposure is what the jobs wait for.
    if (!m_whenShown.empty() && windowHandle())
        windowHandle()->installEventFilter(this);
}

QString ReaderWindow::text(int n) const
{
    return programCatalogue().text(m_texts.language(), n);
}

KeyStore ReaderWindow::keyStore() const
{
    return m_revealer.keyStore();
}

void ReaderWindow::applyCompactRule()
{
    const bool compact = ToolBarV->width() <= CompactToolBarWidth;
    m_compact = compact;
    GroupV->setVisible(!compact);
    GroupH->setVisible(!compact);
    visibleMenuButton->setVisible(compact);
    hiddenMenuButton->setVisible(compact);
}

bool ReaderWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == VisibleImg->viewport() && event->type() == QEvent::Resize) {
        placeEmptyHint();
    } else if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed() &&
               !m_whenShown.empty()) {
        // The window is on screen now; what waited for it waits for the first paint to have gone out.
        QTimer::singleShot(0, this, [this] {
            for (const std::function<void()>& job : std::exchange(m_whenShown, {}))
                job();
        });
    } else if (watched == ToolBarV && event->type() == QEvent::Resize) {
        applyCompactRule();
    } else if (watched == siteLink && event->type() == QEvent::MouseButtonRelease) {
        openPage(QString(), QStringLiteral("/fr/accueil"));
        return true;
    } else if (event->type() == QEvent::Close) {
        // A panel closed with its own button unchecks its Workspace item.
        if (watched == DockImgV)
            m_visiblePaneAction->setChecked(false);
        else if (watched == DockImgH)
            m_hiddenPaneAction->setChecked(false);
        else if (watched == DockTxtH)
            m_textPaneAction->setChecked(false);
    }
    return QMainWindow::eventFilter(watched, event);
}

void ReaderWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_ready) {
        VisibleImg->fit();
        hiddenView->fit();
    }
}

void ReaderWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMaximized() && m_stayOnTopAction->isChecked()) {
        // A maximised window covers the screen anyway; keeping it above every other window would
        // hide the rest of the desktop behind it.
        m_stayOnTopAction->setChecked(false);
        QTimer::singleShot(0, this, [this] { setStayOnTop(false); });
    }
}

void ReaderWindow::setStayOnTop(bool on)
{
    if (on && isMaximized()) {
        m_stayOnTopAction->setChecked(false);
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
    m_visiblePaneAction->setChecked(!DockImgV->isHidden());
    m_hiddenPaneAction->setChecked(!DockImgH->isHidden());
    m_textPaneAction->setChecked(!DockTxtH->isHidden());
}

void ReaderWindow::closeEvent(QCloseEvent* event)
{
    if (!dialogs().question(this, QString(), text(readertext::CloseReaderQuestion))) {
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

void ReaderWindow::showAbout()
{
    m_aboutWindow->exec();
}

} // namespace orvelle
