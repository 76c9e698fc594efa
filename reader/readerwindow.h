#pragma once

#include "common/language.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "core/payload.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/urlloader.h"
#include "reader/commands.h"
#include "reader/revealcontroller.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QTextEdit;
class QTimer;
class QToolButton;

namespace orvelle {

namespace imaging {
class ImageView;
}
class ReaderAboutWindow;
class DockTitleBar;
class FormStorage;
class MRUMenu;
class MRUPair;
class PasswordsDialog;
class ProgressOverlay;
class PrvFullScreen;
class ReaderConfigWindow;
class StatusPanels;
class ThumbLinkPanel;
class UrlWindow;

// The reader's display choices that the configuration window keeps under its own storage path
// ("SETUP"). The main window reads them at start-up, so they take effect before that window is ever
// opened.
struct ReaderConfiguration
{
    // Unset when the file holds no value: the view keeps what the main window's own storage gave it.
    std::optional<int> background[3]; // BG1-BG3: 0 chessboard, 1 cross-hatch, 2 diagonal, 3 solid
    std::optional<int> zoomFilter[3]; // ZF1-ZF3: 0 none, 1 fast, 2 best
    std::optional<bool> delay[3];     // Delay1-Delay3
    std::optional<int> backgroundColour; // BackgroundColor.ColorValue (red in the low byte)
    bool clearOpenedAtClose = false;     // MRUROI
    bool clearThumbLinkAtClose = false;  // MRUROTF
    bool clearDownloadedAtClose = false; // MRURDI
    bool thumbPanelLeft = false;         // RBLeft
    int language = 0;                    // Translation: 0 English, 1 French

    static ReaderConfiguration read(const class SettingsFile& file);
};

// The reader main window (Form1): takes a carrier from a file, a recent list, a URL or a dropped
// link, reveals its hidden picture and text when the picture's ID key is in the key store, and offers
// the commands that save, print, adjust and preview what was revealed.
class ReaderWindow : public QMainWindow
{
    Q_OBJECT

public:
    // root: the installation folder (the program's own folder; a temporary folder in tests).
    explicit ReaderWindow(const QString& root, QWidget* parent = nullptr);
    ~ReaderWindow() override;

    const Installation& installation() const { return m_installation; }
    const InstallationConstants& constants() const { return m_constants; }

    // The open commands' sequences.
    void openImageFile(const QString& path);
    void openRecentImage(const QString& path);
    void openUrl(const QString& url, bool feedRecent);
    // A ThumbLink thumbnail's link: the URL reveal without a recent list or the key question; a
    // download that fails is told with the URL.
    void openThumbnailUrl(const QString& url);
    // The picture a file manager handed the program: opened once the window has been drawn, so that
    // the user sees the window and the progress panel rather than a black frame while it decodes.
    void openWhenShown(const QString& path);
    // Runs job once the window is on screen and its first paint has gone out (soon, when it already
    // is), so that what it starts shows its progress on a window the user can see.
    void runWhenShown(std::function<void()> job);
    // "Open a ThumbLink file...", "ThumbLink panel" and "Configuration...".
    void openThumbLinkDialog();
    void toggleThumbPanel();
    void openConfiguration();
    // A dropped link: ignored unless the text contains ".png" (case-sensitive). A local file is opened
    // as a file, anything else through the URL loader.
    bool dropLink(const QString& text);

    // Enables the commands that apply to what was revealed: the hidden image's (unless it is a
    // placeholder, under 200 pixels wide) and the text's.
    void enableRevealedCommands();
    // Empties the panes and status bars and disables every command on revealed data.
    void clearRevealed();
    // Language id 1 English, 2 French; other ids change nothing.
    void setLanguage(int id);

    // State the reveal leaves behind.
    payload::Access access() const { return m_access; }
    QString formatCode() const { return m_formatCode; }
    QString checkedIdentifier() const { return m_checkedId; }
    QString newIdKey() const { return m_newIdKey; }
    bool authorized() const { return m_authorized; }
    // The last reveal opened a sealed picture.
    bool sealed() const { return m_sealed; }
    // The pane whose picture the full-screen preview shows, and shows again when it reopens.
    enum class Pane { Visible, Hidden };
    Pane previewedPane() const { return m_previewedPane; }
    bool ready() const { return m_ready; }
    int languageId() const { return m_texts.language(); }
    bool isCompact() const { return m_compact; }
    // The panel that its maximise button made fill the docking area, or none.
    QDockWidget* maximisedDock() const { return m_maximisedDock; }
    // The format options last chosen in this session; each format keeps its own.
    const imaging::WriteOptions& writeOptions() const { return m_writeOptions; }

    // Texts chosen by the width of a status bar (language id 1 or 2).
    static QString loadTimeText(int barWidth, double seconds, int languageId, const TextCatalogue& catalogue);
    static QString hiddenSizeText(int hiddenBarWidth, int visibleBarWidth, int width, int height,
                                  const TextCatalogue& catalogue, int languageId);

    // For tests and for owners: the URL loader's limits and how web pages are opened.
    void setUrlLoadOptions(const imaging::UrlLoadOptions& options) { m_urlOptions = options; }
    const imaging::UrlLoadOptions& urlLoadOptions() const { return m_urlOptions; }
    // A known ThumbLink identifier authorizes like a known picture.
    void setAuthorized(bool on) { m_authorized = on; }
    ThumbLinkPanel* thumbLinkPanel() const { return m_thumbLink; }
    ReaderConfigWindow* configWindow() const { return m_configWindow; }
    // The configuration window's choices as the window uses them (auto-clear at close, the preview's
    // pattern); that window changes them as the user does.
    ReaderConfiguration& configuration() { return m_config; }
    void setPageOpener(std::function<void(const QUrl&)> opener) { m_pageOpener = std::move(opener); }
    void applyCompactRule();

    UrlWindow* urlWindow() const { return m_urlWindow; }
    PasswordsDialog* passwordsDialog() const { return m_passwordsDialog; }
    ReaderAboutWindow* aboutWindow() const { return m_aboutWindow; }
    PrvFullScreen* preview() const { return m_preview.get(); }
    MRUPair* openedImages() const { return m_openedPair; }
    MRUPair* downloadedImages() const { return m_downloadedPair; }
    MRUPair* thumbLinkFiles() const { return m_thumbPair; }
    // The recent lists as menus (object names MRUFiles1 to MRUFiles5): the File sub-menus' and the
    // tool buttons' drop-downs.
    MRUMenu* recentOpenedList() const { return m_recentOpenedList; }
    MRUMenu* recentOpenedButtonList() const { return m_recentOpenedButtonList; }
    MRUMenu* recentDownloadedList() const { return m_recentDownloadedList; }
    MRUMenu* recentDownloadedButtonList() const { return m_recentDownloadedButtonList; }
    MRUMenu* recentThumbLinkList() const { return m_recentThumbLinkList; }
    // Runs the URL window's address once that window has gone (object name Timer1).
    QTimer* urlOpenTimer() const { return m_urlOpenTimer; }
    FormStorage& storage() const { return *m_storage; }

    // The command table (reader/commands.cpp) and the items it made, by object name ("A20").
    static std::span<const ReaderCommand> commandTable();
    QAction* command(const QString& name) const { return m_commands.action(name); }
    QMenu* commandMenu(const QString& name) const { return m_commands.menu(name); }

    // Controls named by their role; the object name the settings and the tests know is beside each.
    QLabel* siteLink = nullptr;                // Label2: the maker's site, opened by a click
    imaging::ImageView* hiddenView = nullptr;  // IEView2: the hidden-image pane
    imaging::ImageView* stagingView = nullptr; // IEView1: invisible, kept blank; the reveal stages in a value
    QTextEdit* hiddenText = nullptr;           // RichEdit1: the hidden-text pane
    QLineEdit* focusField = nullptr;           // Edit1: invisible, takes the focus at start-up
    StatusPanels* visibleStatus = nullptr;     // StatBar1
    StatusPanels* hiddenStatus = nullptr;      // StatBar2
    StatusPanels* textStatus = nullptr;        // StatBar3
    QToolButton* visibleMenuButton = nullptr;  // RzToolButton11: the visible pane's pop-up menu, compact bar
    QToolButton* hiddenMenuButton = nullptr;   // RzToolButton12: the hidden pane's, compact bar

    // Controls, named as their object names.
    QLabel* EmptyHint = nullptr;           // over the blank visible pane: how to open a picture
    QToolButton* CancelDownload = nullptr; // on the progress panel while a picture downloads
    QMainWindow* HITReader = nullptr;
    QDockWidget* DockImgV = nullptr;
    QDockWidget* DockImgH = nullptr;
    QDockWidget* DockTxtH = nullptr;
    QWidget* ThumbPanel = nullptr;
    imaging::ImageView* VisibleImg = nullptr;
    QSpinBox* FontSize = nullptr;
    QLabel* Fsize = nullptr;
    QWidget* ToolBarV = nullptr;
    QWidget* ToolBarH = nullptr;
    QWidget* ToolBarT = nullptr;
    QWidget* GroupV = nullptr;
    QWidget* GroupH = nullptr;

    QToolButton *OpenImg = nullptr, *DownUrl = nullptr, *SVI = nullptr, *Undo1 = nullptr, *Redo1 = nullptr,
                *IMGSetting1 = nullptr, *AdjW1 = nullptr, *AdjH1 = nullptr, *RealS1 = nullptr, *Center1 = nullptr,
                *FullScr1 = nullptr;
    QToolButton *SHI = nullptr, *Undo2 = nullptr, *Redo2 = nullptr, *IMGSetting2 = nullptr, *AdjW2 = nullptr,
                *AdjH2 = nullptr, *RealS2 = nullptr, *Center2 = nullptr, *FullScr2 = nullptr;
    QToolButton *SaveText = nullptr, *FontDec = nullptr, *FontInc = nullptr;

    // Drop-downs of the tool buttons and pop-up menus of the panes (their items are in the table).
    QMenu *OpenImgMenu = nullptr, *DownUrlMenu = nullptr, *SVIMenu = nullptr;
    QMenu *PopupV = nullptr, *PopupH = nullptr, *PopupT = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Origin { File, Url };
    struct OpenRequest
    {
        Origin origin = Origin::File;
        QString location;
        MRUPair* feed = nullptr; // the recent list an authorized reveal feeds
        bool fromThumbnail = false;
    };

    void buildViews();
    void buildMenus();
    void buildPopups();
    void buildToolBars();
    void buildDocks();
    void buildStorage();
    void startUp();
    void registerTexts();
    QToolButton* toolButton(QWidget* parent, const char* name, const QString& iconName = {});

    void reveal(const OpenRequest& request);
    // Shows what a reveal decided: the panes, the message, and for a reveal that went on, the recent
    // list, the title, the load time and the key question.
    void showOutcome(const OpenRequest& request, RevealOutcome outcome, double seconds);
    void showRevealedPictures(RevealOutcome& outcome);
    void say(const RevealMessage& message);
    // Adds the key a key-sending picture offers to the key store, saying whether it was new.
    void addOfferedKey();
    void writeLoadTime(double seconds);
    void stopProgress();
    QString text(int n) const;
    KeyStore keyStore() const;

    // The undo and redo states of each view follow its picture.
    void visibleImageChanged();
    void hiddenImageChanged();
    void loadPlaceholder(const QString& relative);
    // Marks a sealed picture in the text pane's status bar.
    void showSealed();
    // The visible picture's size in the first pane's bar.
    void showVisibleSize();
    void refreshZoomText(imaging::ImageView* view, StatusPanels* bar);
    // The hint of the blank visible pane, with the open command's shortcut as it is now.
    void refreshEmptyHint();
    void placeEmptyHint();
    // The window's title names what is shown (nothing: the program's name alone).
    void showTitle(const QString& shown);
    void showMousePosition(imaging::ImageView* view, StatusPanels* bar, const QPoint& pixel);
    void setVisibleResultsEnabled(bool enabled, bool reduced);
    void setHiddenResultsEnabled(bool enabled);

    // Commands.
    void openImageDialog();
    void openUrlWindow();
    // The URL window has closed with an address: opens it (m_urlOpenTimer runs this once the window
    // is gone).
    void openUrlFromWindow();
    void showAbout();
    void saveVisibleImage();
    void saveVisibleWithoutHiddenData();
    void saveHiddenImage();
    void saveHiddenText();
    void savePicture(imaging::ImageView* view, const QString& defaultName);
    void printImage(imaging::ImageView* view);
    void printHiddenText();
    void imageSettings(imaging::ImageView* view);
    void undoRedo(imaging::ImageView* view, bool undo);
    void previewFullScreen(Pane pane);
    void reopenPreview(QTimer* timer);
    void changeFontSize(int delta);
    void applyFontSize();
    void showRulers(bool on);
    void setRulerUnit(int unit);
    // "New ID key...": imports an exported key file into the key store once its four parts are given.
    void importIdKey();
    void loadWorkspace(bool custom, bool report);
    void saveCustomWorkspace();
    void setStayOnTop(bool on);
    void openPage(const QString& englishPath, const QString& frenchPath);
    void applyConfiguration();
    void showDock(QDockWidget* dock, bool visible);
    DockTitleBar* titleBar(QDockWidget* dock) const;
    void pinDock(QDockWidget* dock);
    void toggleMaximise(QDockWidget* dock);
    void closeDock(QDockWidget* dock);
    // Ends a maximised panel: puts the arrangement from before back, or (restore false) only forgets
    // it, when something else has just decided which panels show.
    void endMaximise(bool restore);
    void syncWorkspaceItems();

    Installation m_installation;
    InstallationConstants m_constants;
    QString m_listPassword;
    LanguageTexts m_texts;
    FormStorage* m_storage = nullptr;
    ReaderConfiguration m_config;
    RevealController m_revealer; // the reveal without widgets: the window hands it each picture
    ProgressOverlay* m_progress = nullptr;
    MRUPair* m_openedPair = nullptr;
    MRUPair* m_downloadedPair = nullptr;
    MRUPair* m_thumbPair = nullptr;
    MRUMenu* m_recentOpenedList = nullptr;
    MRUMenu* m_recentOpenedButtonList = nullptr;
    MRUMenu* m_recentDownloadedList = nullptr;
    MRUMenu* m_recentDownloadedButtonList = nullptr;
    MRUMenu* m_recentThumbLinkList = nullptr;
    QTimer* m_urlOpenTimer = nullptr;
    // Reopen the full-screen preview after "Real Full Screen" was switched on (Timer3) and off (Timer4).
    QTimer* m_realFullScreenOnTimer = nullptr;
    QTimer* m_realFullScreenOffTimer = nullptr;
    UrlWindow* m_urlWindow = nullptr;
    ThumbLinkPanel* m_thumbLink = nullptr;
    ReaderConfigWindow* m_configWindow = nullptr;
    PasswordsDialog* m_passwordsDialog = nullptr;
    ReaderAboutWindow* m_aboutWindow = nullptr;
    std::unique_ptr<PrvFullScreen> m_preview;
    CommandActions m_commands;
    // The items the enabling rules, the recent lists and the workspaces work with (the table fills them
    // in).
    QAction* m_openImageAction = nullptr;
    QMenu* m_recentOpenedMenu = nullptr;
    QMenu* m_recentThumbLinkMenu = nullptr;
    QMenu* m_recentDownloadedMenu = nullptr;
    QAction* m_clearRecentOpenedItem = nullptr;
    QAction* m_clearRecentThumbLinkItem = nullptr;
    QAction* m_clearRecentDownloadedItem = nullptr;
    QAction* m_clearRecentOpenedButtonItem = nullptr;
    QAction* m_clearRecentDownloadedButtonItem = nullptr;
    QMenu* m_saveMenu = nullptr;
    QMenu* m_printMenu = nullptr;
    QAction* m_saveVisibleAction = nullptr;
    QAction* m_saveVisibleClearedAction = nullptr;
    QAction* m_saveHiddenImageAction = nullptr;
    QAction* m_saveHiddenTextAction = nullptr;
    QAction* m_printVisibleAction = nullptr;
    QAction* m_printHiddenImageAction = nullptr;
    QAction* m_printHiddenTextAction = nullptr;
    QAction* m_rulersAction = nullptr;
    QAction* m_configurationAction = nullptr;
    QAction* m_visiblePaneAction = nullptr;
    QAction* m_hiddenPaneAction = nullptr;
    QAction* m_textPaneAction = nullptr;
    QAction* m_stayOnTopAction = nullptr;
    QAction* m_defaultWorkspaceAction = nullptr;
    QAction* m_customWorkspaceAction = nullptr;
    QAction* m_newsAction = nullptr;
    QAction* m_undoVisibleAction = nullptr;
    QAction* m_redoVisibleAction = nullptr;
    QAction* m_visibleSettingsAction = nullptr;
    QAction* m_visibleFitWidthAction = nullptr;
    QAction* m_visibleFitHeightAction = nullptr;
    QAction* m_visibleFullSizeAction = nullptr;
    QAction* m_visibleCentreAction = nullptr;
    QAction* m_visibleFullScreenAction = nullptr;
    QAction* m_undoHiddenAction = nullptr;
    QAction* m_redoHiddenAction = nullptr;
    QAction* m_hiddenSettingsAction = nullptr;
    QAction* m_hiddenFitWidthAction = nullptr;
    QAction* m_hiddenFitHeightAction = nullptr;
    QAction* m_hiddenFullSizeAction = nullptr;
    QAction* m_hiddenCentreAction = nullptr;
    QAction* m_hiddenFullScreenAction = nullptr;
    QAction* m_selectAllTextAction = nullptr;
    QAction* m_copyTextAction = nullptr;
    QAction* m_printTextAction = nullptr;
    QByteArray m_designedLayout;
    QPointer<QDockWidget> m_maximisedDock;
    QByteArray m_layoutBeforeMaximise;
    imaging::WriteOptions m_writeOptions;
    imaging::UrlLoadOptions m_urlOptions;
    std::function<void(const QUrl&)> m_pageOpener;

    payload::Access m_access = payload::Access::Other; // header line 0 of the last payload read
    QString m_formatCode;
    QString m_checkedId;
    QString m_newIdKey;
    bool m_authorized = false;
    bool m_sealed = false;
    Pane m_previewedPane = Pane::Visible;
    bool m_ready = false;
    bool m_busy = false;
    bool m_compact = false;
    bool m_placingRevealed = false; // the reveal puts its own placeholder in: the pane looks for none
    bool m_closing = false;
    std::vector<std::function<void()>> m_whenShown; // what waits for the window to be drawn
};

} // namespace orvelle
