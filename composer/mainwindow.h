#pragma once

#include <optional>

#include "composer/accesslock.h"
#include "composer/commands.h"
#include "composer/composerdocument.h"
#include "core/installation.h"
#include "core/payload.h"
#include "core/result.h"
#include "imaging/picture.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <span>

class QAction;
class QActionGroup;
class QDockWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;

namespace orvelle {

namespace imaging {
class ImageView;
}

class AccessModeWindow;
class ChangePasswordWindow;
class ComposerAboutWindow;
class ConfigWindow;
class ContactWindow;
class ExplorerView;
class FormStorage;
class LanguageTexts;
class MRUMenu;
class MRUPair;
class PasswordWindow;
class ProgressOverlay;
class ProgressStrip;
class PrvFullScreen;
class SaveAsWindow;
class ThumbLinkWindow;
class ImageProcessingWindow;
class ContainerWindow;

// The composer's main window (Form1). It holds the document as a value (m_document: the visible
// picture, the image-to-hide file's bytes, name, time and format, the text, the access mode) and shows
// it: the visible picture in VisibleImg, the image to hide decoded in HideImg, the text in RichEdit1.
// Every load, import, new document and key-sending switch changes the value first, then the views.
// The secondary windows read and replace the document through ComposerDocument, which this window
// implements.
//
// Life: construct with the installation root (the folder of the program), then startUp(); a false
// result means the program must end (the record of the access lock is missing or broken, or the lock
// password was not given).
class ComposerMainWindow : public QMainWindow, public ComposerDocument
{
    Q_OBJECT

public:
    explicit ComposerMainWindow(const QString& installationRoot, QWidget* parent = nullptr);
    ~ComposerMainWindow() override;

    // Restores the stored settings, then the start-up steps that follow the restored placement:
    // language, the access-lock check (with the Password window), the layout, the timer that lifts the loading overlay.
    bool startUp();

    // --- Operations other windows call ---
    void clearDocument() override;
    void updateSpaceReport() override;
    void setSaveSeals(bool sealed) override
    {
        m_saveSeals = sealed;
        updateSpaceReport();
    }
    bool saveStealth() const override { return m_saveStealth; }
    void setSaveStealth(bool stealth) override
    {
        m_saveStealth = stealth;
        updateSpaceReport();
    }
    // Says whether what is to be hidden fits (the free figure's colour, the sentence under the report)
    // and enables "Save As..." when the ordinary room holds it.
    void showWhetherItFits();
    // The report's sentence: how much does not fit (and what can make it fit), how much is left, or
    // that nothing is to be hidden yet.
    QString fitSentence() const;
    // "Available" or, when stealth is chosen, "Stealth budget" with a hint that says what it is.
    void showAvailableCaption();
    // Whether the report measures against the stealth budget: stealth is chosen and the document is
    // not a key-sending picture (those are never stealth carriers).
    bool stealthReport() const { return m_saveStealth && m_document.access == payload::AccessMode::Ordinary; }
    Result<Document> document() const override;
    // A file produced by the image-processing window (visible image: size rule applies; image to hide:
    // none) or by the PNG container window (no size rule). Each returns whether the file was loaded.
    bool importProcessedVisible(const QString& resultFile) override;
    bool importProcessedImageToHide(const QString& resultCopy) override;
    bool importContainer(const QString& containerFile) override;
    // A picture named on the command line (a file manager's "Open with"): loaded as the visible image
    // the way a dropped file is, size rule included.
    bool openVisibleImage(const QString& path);
    void setLanguage(int id);

    // The command table (composer/commands.cpp) and the items it made, by object name ("B20").
    static std::span<const ComposerCommand> commandTable();
    QAction* command(const QString& name) const { return m_commands.action(name); }
    QMenu* commandMenu(const QString& name) const { return m_commands.menu(name); }

    // --- Commands ---
    // Asks, then clears the document.
    void confirmNewDocument();
    void importVisibleImage();
    void importImageToHide();
    void importTextToHide();
    void clearImageToHide();
    void clearTextToHide();
    void saveAs();
    void closeProgram();
    void openContactManager();
    void openChangePassword();
    void openConfiguration();
    // "ThumbLink file..." in the Tools menu.
    void openThumbLinkWindow();
    void showAbout();
    // Workspaces 1 to 3: the docking layouts "Config/Workspace<n>.xml" (the first one is the window's
    // own arrangement until the user saves another over it). Only 2 and 3 can be saved.
    void loadWorkspace(int number);
    void saveWorkspace(int number);
    // "Adjust to workspace height": the text pane takes the workspace, or its default height again.
    void toggleTextPaneHeight();
    // Starts the reader installed beside the composer.
    void startReader();
    // The explorer: a folder chosen in the folder dialog or the recent folders, closing it, its layouts.
    void openFolder();
    void openRecentFolder(const QString& folder);
    void closeFolder();
    void setExplorerLayout(int layout);
    // The maker's page in the interface language (English path, French path).
    void openHelpPage(const QString& english, const QString& french);

    // --- The document as the secondary windows see it ---
    QString installationRoot() const override { return m_installation.root(); }
    int languageIndex() const override;
    const Picture& visiblePicture() const override { return m_document.visible; }
    void replaceVisiblePicture(Picture picture) override;
    bool hasImageToHide() const override { return !m_hidePath.isEmpty(); }
    void replaceHiddenPicture(Picture picture) override;
    QString hiddenImagePath() const override { return m_hidePath; }
    void setHiddenImagePath(const QString& path) override;
    void setVisibleImagePath(const QString& path) override { m_visiblePath = path; }
    QString textToHide() const override;
    void setTextEditorEnabled(bool enabled) override;
    void enterKeySendingMode() override;
    QColor viewBackgroundColour() const override;
    void showStatus(const QString& text, int milliseconds) override;
    QString personalPart() const override;
    void showInFullScreen(const imaging::ImageView& view) override;

    // --- Document state other windows read or write ---
    const Installation& installation() const { return m_installation; }
    const InstallationConstants& constants() const { return m_constants; }
    FormStorage& storage() const { return *m_storage; }
    QString hidePath() const { return m_hidePath; }
    QString visibleImagePath() const { return m_visiblePath; }
    int imageFormatCode() const override { return m_document.hidden.formatCode; }
    void setImageFormatCode(int code) override { m_document.hidden.formatCode = code; }
    payload::AccessMode accessMode() const override { return m_document.access; }
    void setAccessMode(payload::AccessMode mode) { m_document.access = mode; }
    int previewSource() const { return m_previewSource; }
    const Picture& aboutPicture() const { return m_aboutPicture; }
    qint32 available() const { return m_available; }
    double occupied() const { return m_occupied; }
    double freeSpace() const { return m_free; }
    bool isTerminated() const { return m_terminated; }

    // The secondary windows, created with this one and living as long as it does.
    ComposerAboutWindow* aboutWindow() const { return m_about; }
    ConfigWindow* configWindow() const { return m_config; }
    ContactWindow* contactWindow() const { return m_contacts; }
    AccessModeWindow* accessModeWindow() const { return m_accessMode; }
    PasswordWindow* passwordWindow() const { return m_passwordWindow; }
    ChangePasswordWindow* changePasswordWindow() const { return m_changePassword; }
    SaveAsWindow* saveAsWindow() const { return m_saveAs; }
    ImageProcessingWindow* imageProcessingWindow() const { return m_imageProcessing; }
    ContainerWindow* containerWindow() const { return m_container; }
    // "Image processing..." (C5) and "PNG Container..." (A50): the tool windows, shown modally.
    void openImageProcessing();
    void openContainer();
    // The texts of a pane's status bar: pane 0 visible image, 1 image to hide, 2 text (one panel).
    QString statusText(int pane, int panel) const;
    // The recent lists by file: 1 visible images, 2 folders, 3 images to hide, 4 texts.
    MRUPair* recentPair(int listFile) const;
    // The text pane's height, as "Adjust to workspace height" and the splitter set it.
    int textPaneHeight() const;

    // Controls named as the window's design names them.
    imaging::ImageView* VisibleImg = nullptr;
    imaging::ImageView* HideImg = nullptr;
    // Controls the C++ code uses, named by role; their object names (in brackets) stay as the
    // window's design gives them.
    QPlainTextEdit* m_textEditor = nullptr;        // the text to hide (RichEdit1)
    QPlainTextEdit* m_unusedTextControl = nullptr; // invisible (RichEdit3): carries nothing the program reads
    QLineEdit* m_focusSink = nullptr;              // invisible, takes the focus at start (Edit1)
    QLineEdit* Filter = nullptr;                   // invisible: the explorer's file-type mask
    QWidget* m_topStrip = nullptr;                 // top strip with the progress strip (Panel6)
    QWidget* m_textPane = nullptr;                 // the text pane (Panel16)
    QDockWidget* DockHide = nullptr;
    QDockWidget* DockHideThumb = nullptr;
    QGroupBox* OSR = nullptr;
    QLabel* m_occupiedValue = nullptr;  // bytes occupied (Label9)
    QLabel* m_freeValue = nullptr;      // bytes free (Label10)
    QLabel* m_availableValue = nullptr; // bytes available (Label11)
    QTimer* m_overlayEndTimer = nullptr;
    QTimer* m_reopenPreviewCheckedTimer = nullptr;
    QTimer* m_reopenPreviewUncheckedTimer = nullptr;

    QToolButton *SaveAs = nullptr, *Newdoc = nullptr, *Contact = nullptr, *OrvelleR = nullptr;
    QToolButton *ImportVI = nullptr, *ImportHI = nullptr, *CloseHI = nullptr, *LoadText = nullptr,
                *ClearText = nullptr, *AdjText = nullptr;
    // Each pane's view tools (object names AdjustW1, AdjustH1, FullSize1, Center1, FullScreen1 on the
    // visible pane, the same ending in 2 on the image to hide's).
    QToolButton *m_visibleFitWidth = nullptr, *m_visibleFitHeight = nullptr, *m_visibleFullSize = nullptr,
                *m_visibleCentre = nullptr, *m_visibleFullScreen = nullptr;
    QToolButton *m_hiddenFitWidth = nullptr, *m_hiddenFitHeight = nullptr, *m_hiddenFullSize = nullptr,
                *m_hiddenCentre = nullptr, *m_hiddenFullScreen = nullptr;
    ExplorerView* Folder = nullptr; // the explorer's thumbnail view
    QToolButton *OpFolder = nullptr, *CloseFolder = nullptr, *FastSettings = nullptr;

    // The size the window opens at while no size is stored: four fifths of the screen's free area
    // across and seventeen twentieths down, never below the 900 x 620 it has always had.
    static QSize firstOpeningSize(const QSize& available);
    // The workspace's share of the width that the workspace and the explorer share side by side.
    double workspaceShare() const { return m_workspaceShare; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Pane { Visible, Hide };
    // The text pane's height on a fresh start and after the workspace changes size.
    static constexpr int TextPaneDefaultHeight = 194;

    void buildUi();
    void buildMenus();
    QWidget* buildImagePane(Pane pane);
    QWidget* buildTextPane();
    QWidget* buildExplorer();
    void buildRecentLists();
    void buildStorage();
    void registerTexts();
    QString text(int n) const;

    void textToHideChanged();
    void showFullScreen(int source);
    void reopenPreview();
    void createWindows();
    // The configuration window's targets and the choices it hands to this window.
    void connectConfiguration();
    void connectExplorer();
    void showFolder(const QString& folder);
    // The status bar's count and "Close folder" for the number of cells the explorer lists.
    void showFolderCount(int count);

    // The import roads and their common tails.
    enum class Road { Dialog, Recent, Drop, Convert };
    // Probe (size rule from the header alone), then decode; every refusal is said to the user.
    std::optional<Picture> readImport(const QString& path, bool sizeRule, int tooSmallMessage);
    bool importVisible(const QString& path, Road road, bool sizeRule);
    bool importHide(const QString& path, Road road, bool sizeRule);
    bool importText(const QString& path, Road road);
    void importRecentVisible(const QString& path);
    void importRecentHide(const QString& path);
    void importRecentText(const QString& path);
    bool recentEntryExists(MRUPair* pair, const QString& path);
    bool handleDrop(QObject* watched, QEvent* event);
    void loadVisible(Picture picture);
    void loadHide(Picture picture, const QString& path, int fileType);
    void refreshZoomText(Pane pane);
    void setViewToolsEnabled(Pane pane, bool enabled);
    void setFreeColour(const QColor& colour);
    void loadLayout(int number);
    void applyDefaultArrangement();
    void saveLayout(int number, int question);
    QString layoutFile(int number) const;
    void deleteTempFiles();
    void fitViews();
    void setTextPaneHeight(int height);

    Installation m_installation;
    InstallationConstants m_constants;
    std::unique_ptr<LanguageTexts> m_texts;
    FormStorage* m_storage = nullptr;
    PasswordWindow* m_passwordWindow = nullptr;
    ComposerAboutWindow* m_about = nullptr;
    ConfigWindow* m_config = nullptr;
    ThumbLinkWindow* m_thumbLinkWindow = nullptr;
    ContactWindow* m_contacts = nullptr;
    AccessModeWindow* m_accessMode = nullptr;
    ChangePasswordWindow* m_changePassword = nullptr;
    SaveAsWindow* m_saveAs = nullptr;
    QString m_lastSaved; // the last picture Save As wrote: "Test with Orvelle Reader" opens it
    bool m_saveSeals = false;
    bool m_saveStealth = false;
    QLabel* m_fitSentence = nullptr; // FitSentence, under the report
    void markUnmappable(const QList<QPair<qsizetype, qsizetype>>& ranges); // the open Save As will seal: the report counts the seal's framing
    ImageProcessingWindow* m_imageProcessing = nullptr;
    ContainerWindow* m_container = nullptr;
    PrvFullScreen* m_preview = nullptr;
    ProgressOverlay* m_loading = nullptr;
    ProgressStrip* m_progressStrip = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QSplitter* m_workspaceSplitter = nullptr;
    QWidget* m_workspace = nullptr;
    QLabel* m_visibleStatus[2] = {nullptr, nullptr};
    QLabel* m_hideStatus[2] = {nullptr, nullptr};
    QLabel* m_textStatus = nullptr;
    QLabel* m_folderStatus = nullptr;
    CommandActions m_commands;
    // The items the enabling rules and the recent lists work with (the table fills them in).
    QAction* m_newDocumentAction = nullptr;
    QAction* m_importVisibleAction = nullptr;
    QAction* m_importImageToHideAction = nullptr;
    QAction* m_importTextAction = nullptr;
    QAction* m_clearImageToHideAction = nullptr;
    QAction* m_clearTextAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_workspace1Action = nullptr;
    QAction* m_workspace2Action = nullptr;
    QAction* m_workspace3Action = nullptr;
    QAction* m_newsAction = nullptr;
    QMenu* m_recentVisibleMenu = nullptr;
    QMenu* m_recentHideMenu = nullptr;
    QMenu* m_recentTextsMenu = nullptr;
    QAction* m_clearRecentVisibleItem = nullptr;
    QAction* m_clearRecentHideItem = nullptr;
    QAction* m_clearRecentTextsItem = nullptr;
    QAction* m_clearRecentVisibleButtonItem = nullptr;
    QAction* m_clearRecentHideButtonItem = nullptr;
    QAction* m_clearRecentTextsButtonItem = nullptr;
    QAction* m_clearRecentFoldersItem = nullptr;
    bool m_builtInLayout = false; // the window's own arrangement, no layout file

    // Each recent list shows in the File menu and on its toolbar button's drop-down (folders on the
    // button only); the two of a kind share one file through their MRUPair.
    MRUMenu* m_recentVisibleInMenu = nullptr;
    MRUMenu* m_recentVisibleOnButton = nullptr;
    MRUMenu* m_recentFoldersOnButton = nullptr;
    MRUMenu* m_recentHideInMenu = nullptr;
    MRUMenu* m_recentHideOnButton = nullptr;
    MRUMenu* m_recentTextsInMenu = nullptr;
    MRUMenu* m_recentTextsOnButton = nullptr;
    MRUPair* m_recentVisible = nullptr;
    MRUPair* m_recentFolders = nullptr;
    MRUPair* m_recentHide = nullptr;
    MRUPair* m_recentTexts = nullptr;

    // The document being composed. An empty document's visible picture is the 1 x 1 blank its view
    // shows, so that the report measures what the user sees.
    Document m_document = emptyDocument();
    static Document emptyDocument()
    {
        Document empty;
        empty.visible = Picture(1, 1);
        return empty;
    }
    void clearHiddenFile();
    // Why the image to hide's file could not be read when it was loaded: a save says it.
    QString m_hiddenUnreadable;
    qint64 m_hiddenFileSize = 0; // as the report counts it
    QString m_hidePath;
    QString m_visiblePath; // the file the visible image came from (a key-sending document: Temp/Temp2.png)
    int m_previewSource = 1;
    QPointer<const imaging::ImageView> m_toolView; // what the preview shows for source 3
    qint32 m_available = 0;
    // The ordinary capacity even while the report shows the stealth budget: Save As opens as long as
    // the hidden data fit it, so that the stealth choice can be changed there.
    qint32 m_ordinaryAvailable = 0;
    double m_occupied = 0;
    double m_free = 0;
    int m_clipping = 0;
    QString m_storedFolder; // the folder the explorer showed at the last close
    Picture m_aboutPicture;
    bool m_terminated = false;
    bool m_startedUp = false;
    int m_textPaneHeight = TextPaneDefaultHeight; // the height the text pane takes when the window is first laid out
    bool m_layoutSettled = false;
    // Whether the workspace and the explorer stand side by side, docked, both shown.
    bool docksSideBySide() const;
    // The workspace keeps its share of the width when the window changes size; the user changes the
    // share by moving the separator (or loading a layout) while the window keeps its size.
    double m_workspaceShare = 0.8;
    QSize m_laidOutSize;
};

} // namespace orvelle
