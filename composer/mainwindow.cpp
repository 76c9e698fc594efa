// The composer's main window: construction, the secondary windows and the commands that open them,
// texts and language, start-up with the access-lock check, closing, the reader and the help pages.
// Its controls are built in mainwindowui.cpp, its workspaces in workspaces.cpp, the document in
// document.cpp, the import roads in imports.cpp and the command table in commands.cpp.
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
#include "composer/containerwindow.h"
#include "composer/explorerview.h"
#include "composer/imageprocessingwindow.h"
#include "composer/maintexts.h"
#include "composer/passwordwindow.h"
#include "composer/saveaswindow.h"
#include "composer/thumblinkwindow.h"
#include "core/accesslock.h"
#include "core/ansi.h"
#include "core/datafolders.h"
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

#include <cerrno>
#include <cmath>

namespace orvelle {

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
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1280, 800);
    // A stored size replaces this one when the settings are restored.
    resize(firstOpeningSize(screen.size()));
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    buildUi();
    buildRecentLists();
    buildStorage();
    registerTexts();
    LanguageSwitch::instance().addWindow(this, [this](int id) { setLanguage(id); });
    setLanguage(TextCatalogue::English);

    createWindows();

    clearDocument();
    m_recentVisible->updateEnabled();
    m_recentHide->updateEnabled();
    m_recentTexts->updateEnabled();
    m_recentFolders->updateEnabled();

    move(screen.center() - rect().center());

    m_loading = new ProgressOverlay(this, QStringLiteral("Loading in progress..."));
    m_loading->start();
}

ComposerMainWindow::~ComposerMainWindow()
{
    // Stored items read this window's members (the explorer, the text pane).
    if (m_storage)
        m_storage->saveAndStopWatching();
}

void ComposerMainWindow::createWindows()
{
    // The secondary windows come into being in a fixed order, each able to rely on those before it:
    // the About window holds the picture of the access-lock record, the configuration window the
    // personal part the contacts manager puts into new keys. The personal-part generator comes with
    // the configuration window and the Passwords window with the contacts manager, their owners.
    m_preview = new PrvFullScreen(PrvFullScreen::Variant::Composer, this);
    m_preview->setReopenTimers(m_reopenPreviewCheckedTimer, m_reopenPreviewUncheckedTimer);
    LanguageSwitch::instance().addWindow(m_preview, [p = m_preview](int id) { p->setLanguage(id); });
    m_about = new ComposerAboutWindow(m_constants, this);
    m_config = new ConfigWindow(m_installation.root(), this);
    connectConfiguration();
    connectExplorer();
    m_contacts = new ContactWindow(*this, this);
    m_contacts->setPersonalPartSource([config = m_config] { return config->personalPart(); });
    m_accessMode = new AccessModeWindow(m_constants, this);
    m_passwordWindow = new PasswordWindow(this);
    m_changePassword = new ChangePasswordWindow(m_installation.root(), this);
    m_imageProcessing = new ImageProcessingWindow(*this, this);
    m_imageProcessing->setViewBackgroundHook(
        [this](imaging::ImageView& view) { m_config->applyFullScreenBackground(view); });
    m_imageProcessing->setViewZoomHook([this](imaging::ImageView& view) { m_config->applyFullScreenZoom(view); });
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

void ComposerMainWindow::connectConfiguration()
{
    ConfigWindow::Targets targets;
    targets.command = [this](const QString& name) { return command(name); };
    targets.visibleView = VisibleImg;
    targets.hideView = HideImg;
    targets.previewView = m_preview->ImgFS;
    // The image-processing window is made after this one: it is looked up each time a choice changes.
    targets.processingViews = [this] {
        return m_imageProcessing ? QList<imaging::ImageView*>{m_imageProcessing->OriginalView,
                                                               m_imageProcessing->ResultView}
                                 : QList<imaging::ImageView*>{};
    };
    m_config->setTargets(std::move(targets));
    // The preview keeps no background of its own: it takes the "Full screen" column's each time it opens.
    m_preview->setShowingHook([this](PrvFullScreen& preview) { m_config->applyFullScreenBackground(*preview.ImgFS); });
    connect(m_config, &ConfigWindow::layoutChanged, this, [this](int layout) {
        const char* items[] = {"HorOR", "VertiOC", "VertiMC"};
        if (layout >= 0 && layout < 3)
            command(QLatin1String(items[layout]))->trigger();
    });
    connect(m_config, &ConfigWindow::maskChanged, this, [this](const QString& mask) {
        Filter->setText(mask);
        Folder->setMask(mask);
    });
    connect(m_config, &ConfigWindow::clippingStored, this, [this](int percent) {
        m_clipping = percent;
        m_storage->writeValue(QStringLiteral("SettingHide"), QStringLiteral("Clipping"), QString::number(percent));
    });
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

void ComposerMainWindow::openContactManager()
{
    // Every panel and both name fields are shown, whatever another caller left hidden.
    m_contacts->newGroupField->show();
    m_contacts->newContactField->show();
    setOuterSize(m_contacts, QSize(ContactWindow::OuterWidth, ContactWindow::OuterHeight));
    m_contacts->exec();
}

void ComposerMainWindow::openChangePassword()
{
    m_changePassword->exec();
}

void ComposerMainWindow::openThumbLinkWindow()
{
    if (!m_thumbLinkWindow)
        m_thumbLinkWindow = new ThumbLinkWindow(m_installation.root(), this);
    m_thumbLinkWindow->exec();
}

void ComposerMainWindow::openConfiguration()
{
    m_config->exec();
}

void ComposerMainWindow::showAbout()
{
    m_about->exec();
}

void ComposerMainWindow::saveAs()
{
    // A shortcut stored with another meaning must not reach a save the report does not allow.
    if (!m_saveAsAction->isEnabled())
        return;
    if (m_saveAs->exec() == QDialog::Accepted)
        m_lastSaved = m_saveAs->savedPath();
}

void ComposerMainWindow::registerTexts()
{
    LanguageTexts& t = *m_texts;
    t.hint(AdjText, 1);
    t.hint(m_visibleFitHeight, 2);
    t.hint(m_hiddenFitHeight, 3);
    t.hint(m_visibleFitWidth, 4);
    t.hint(m_hiddenFitWidth, 5);
    t.hint(m_visibleCentre, 26);
    t.hint(m_hiddenCentre, 27);
    t.hint(ClearText, 28);
    t.hint(CloseHI, 33);
    t.hint(CloseFolder, 34);
    t.hint(OrvelleR, 35);
    t.hint(Contact, 36);
    t.caption(DockHide, 43);
    t.caption(DockHideThumb, 44);
    t.hint(FastSettings, 48);
    t.hint(m_visibleFullScreen, 51);
    t.hint(m_hiddenFullScreen, 52);
    t.hint(m_visibleFullSize, 53);
    t.hint(m_hiddenFullSize, 54);
    t.hint(ImportHI, 56);
    t.hint(ImportVI, 57);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelVI")), 77);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelHI")), 78);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelTH")), 79);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelRemaining")), 81);
    t.caption(findChild<QLabel*>(QStringLiteral("LabelOccupied")), 82);
    t.hint(LoadText, 83);
    t.hint(Newdoc, 87);
    t.hint(OpFolder, 88);
    t.caption(OSR, 89);
    t.caption(SaveAs, 91);
    t.hint(SaveAs, 92);
}

QString ComposerMainWindow::text(int n) const
{
    return programCatalogue().text(m_texts->language(), n);
}

void ComposerMainWindow::setLanguage(int id)
{
    if (id != TextCatalogue::English && id != TextCatalogue::French)
        return;
    m_texts->setLanguage(id);
    const bool french = id == TextCatalogue::French;
    m_newsAction->setText(text(maintext::News));
    command(QStringLiteral("ThumbLink1"))->setText(ThumbLinkWindow::commandText(french ? 1 : 0));
    const QString freeHint = text(maintext::FreeSpaceHint);
    for (QWidget* w : {static_cast<QWidget*>(m_freeValue), findChild<QWidget*>(QStringLiteral("FrameRemaining"))})
        w->setToolTip(freeHint);
    for (MRUPair* p : {m_recentVisible, m_recentFolders, m_recentHide, m_recentTexts})
        p->setClearQuestion(text(maintext::ClearRecentListQuestion));
    showAvailableCaption();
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
    // The configuration's choices (language, views, explorer) are in force before that window is shown.
    m_config->storage().restore();
    // The report measures against the stealth budget from the start when stealth was chosen last.
    m_saveAs->restoreStealthChoice();
    m_focusSink->setFocus();

    // The configuration window keeps the language choice; its stored index is applied before any
    // text is shown.
    const int language = programSettings().intValue(QStringLiteral("Gen2"), QStringLiteral("Translation.ItemIndex")).value_or(0);
    if (!LanguageSwitch::instance().apply(language))
        LanguageSwitch::instance().apply(0);

    Newdoc->setEnabled(m_document.visible.width() >= 2);

    // A recent list that could not be read is kept for the user to mend; say so once, at start.
    QStringList unreadable;
    for (MRUPair* p : {m_recentVisible, m_recentFolders, m_recentHide, m_recentTexts}) {
        if (!p->loadError().isEmpty())
            unreadable.append(p->loadError());
    }
    if (!unreadable.isEmpty())
        dialogs().error(this, QString(), unreadable.join(QLatin1Char('\n')));

    AccessLock lock = readAccessLock(m_installation, m_constants);
    if (!lock.recordFound) {
        dialogs().error(this, QString(), text(maintext::FileGone));
        m_terminated = true;
        return false;
    }

    m_clipping = m_storage->readInt(QStringLiteral("SettingHide"), QStringLiteral("Clipping"), 0);
    const Result<QByteArray> filter =
        listfile::readFile(m_installation.path(QStringLiteral("Config/Filter1.flt")), listfile::MaxListFileSize);
    if (filter)
        Filter->setText(ansi::decodeStored(*filter).trimmed());
    Folder->setMask(Filter->text());
    setExplorerLayout(command(QStringLiteral("HorOR"))->isChecked()     ? ExplorerView::OneRow
                      : command(QStringLiteral("VertiOC"))->isChecked() ? ExplorerView::OneColumn
                                                                        : ExplorerView::Columns);
    Folder->setClipping(m_clipping);
    if (!m_storedFolder.isEmpty() && QFileInfo(m_storedFolder).isDir())
        showFolder(m_storedFolder);

    if (m_workspace1Action->isChecked())
        loadLayout(1);
    else if (m_workspace2Action->isChecked())
        loadLayout(2);
    else if (m_workspace3Action->isChecked())
        loadLayout(3);

    const accesslock::LockState state = accesslock::stateOf(lock.hiddenText, m_accessMode->noLockMarker());
    if (state == accesslock::LockState::Missing) {
        dialogs().error(this, QString(),
                        text(maintext::FilesMissing) + QLatin1Char('\n') + text(maintext::ReinstallAdvice));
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
    m_overlayEndTimer->start();
    return true;
}

void ComposerMainWindow::closeEvent(QCloseEvent* event)
{
    if (m_terminated) {
        event->accept();
        return;
    }
    if (!dialogs().question(this, QString(), text(maintext::CloseQuestion))) {
        event->ignore();
        return;
    }
    QStringList failures;
    for (MRUPair* p : {m_recentVisible, m_recentFolders, m_recentHide, m_recentTexts}) {
        const Status saved = p->save();
        if (!saved)
            failures.append(saved.error());
    }
    // "Auto clear MRU": the lists chosen in the configuration start empty next time.
    const std::pair<bool, const char*> autoClear[] = {
        {m_config->clearVisibleAtClose(), "Config/01.mru"},
        {m_config->clearFoldersAtClose(), "Config/02.mru"},
        {m_config->clearHideAtClose(), "Config/03.mru"},
        {m_config->clearTextsAtClose(), "Config/04.mru"},
    };
    for (const auto& [on, file] : autoClear) {
        if (!on)
            continue;
        const Status cleared = listfile::writeFileAtomic(m_installation.path(QLatin1String(file)), QByteArray());
        if (!cleared)
            failures.append(cleared.error());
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

void ComposerMainWindow::closeProgram()
{
    close();
}

void ComposerMainWindow::startReader()
{
    // The reader is in the folder beside the composer's (portable) or in the same bin folder (installed).
    // Its path is built from the program's folders, never from the current directory, which a shortcut
    // or a shell can point anywhere.
    const QString reader = datafolders::readerProgram(m_installation.root());
    const QFileInfo info(reader);
    QString reason;
    if (!info.exists())
        reason = qt_error_string(ENOENT);
    else if (!info.isFile() || !info.isExecutable())
        reason = qt_error_string(EACCES);
    else {
        QProcess process;
        process.setProgram(info.absoluteFilePath());
        // The picture just saved is what there is to test; an absolute path, so that the reader can
        // never take it for an option.
        if (!m_lastSaved.isEmpty() && QFileInfo(m_lastSaved).isFile())
            process.setArguments({QFileInfo(m_lastSaved).absoluteFilePath()});
        if (process.startDetached())
            return;
        reason = process.errorString();
    }
    dialogs().error(this, QString(),
                    text(maintext::ReaderNotStarted).arg(QDir::toNativeSeparators(reader)) + QLatin1Char('\n') +
                        reason);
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
