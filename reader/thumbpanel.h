#pragma once

#include "common/language.h"
#include "core/keystore.h"
#include "core/thumblink.h"
#include "imaging/picture.h"
#include "reader/thumbnailview.h"

#include <QByteArray>
#include <QObject>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolButton;

namespace orvelle {

namespace imaging {
class ImageView;
}
class MRUMenu;
class ProgressOverlay;
class ReaderWindow;
struct ThumbLinkAdmission;

// The ThumbLink panel of the reader main window (`ThumbPanel`): opens a ThumbLink file from the open
// dialog, the recent list, a dropped link or the remembered source, shows its thumbnails when the
// key store holds the file's identifier, and hands a double-clicked thumbnail's link to the
// window's reveal sequence.
class ThumbLinkPanel : public QObject
{
    Q_OBJECT

public:
    // Builds the panel's controls into window.ThumbPanel, wires the window's ThumbLink commands and
    // registers the stored items. Call before the window's storage restores its items.
    explicit ThumbLinkPanel(ReaderWindow& window);

    // Start-up, after the stored items are back: the panel's size and visibility, its texts, and
    // reopenRemembered when a source is remembered and "ThumbLink panel" is checked.
    void startUp();

    // The four ways to open.
    void openWithDialog();
    void openRecent(const QString& path);
    // A ThumbLink file from disk, as "Open a ThumbLink file..." opens it once its dialog has answered
    // (the file joins the recent list).
    void openFile(const QString& path);
    // A file (download false) or a link to download, remembered once it has opened.
    void openLocation(const QString& location, bool download);
    bool dropLink(const QString& text);
    // Opens the remembered source again (at start-up): a file or link that has gone says nothing.
    void reopenRemembered();
    // Reads the thumbnail set of the carrier in ThumbLimg and has it admitted (admitThumbLink);
    // showAdmitted shows the thumbnails or says why not.
    void revealThumbnails();
    void showAdmitted(const ThumbLinkAdmission& admitted);

    void saveFile();
    void closeFile();
    void increaseSize();
    void decreaseSize();
    void openSelected();
    void showPanel(bool visible);
    void setLanguage(int id);

    // Moves the panel to the left or the right edge of the window at once.
    static void moveToSide(QWidget* panel, bool left);

    QString rememberedSource() const;
    QString rememberedKind() const;
    QSize thumbnailSize() const;
    // The drop-down's recent list (MRUFiles6), a copy of the window's ThumbLink list.
    MRUMenu* recentList() const { return m_recentList; }

    // Controls, named as their object names.
    QLabel* Caption = nullptr;
    QToolButton *LoadThumF = nullptr, *SaveThumbF = nullptr, *CloseTLF = nullptr, *ThumMoins = nullptr,
                *ThumPlus = nullptr;
    QMenu* LoadThumFMenu = nullptr;
    QAction* clearRecentItem = nullptr; // Clear3
    ThumbnailView* Preview = nullptr;
    QSplitter* Splitter = nullptr;
    QPlainTextEdit* InfoText = nullptr;
    QLabel* StatBarTL = nullptr;
    QLabel* ThumbSizeValue = nullptr; // the thumbnail size in pixels, between ThumMoins and ThumPlus
    imaging::ImageView* ThumbLimg = nullptr;
    QLabel* Dir = nullptr;
    QLabel* ModeDownload = nullptr;
    ProgressOverlay* ProgressionPanel = nullptr;
    ProgressOverlay* savingPanel = nullptr; // ProgressionPanel3: while the file is saved
    // On ProgressionPanel while a ThumbLink file downloads; Escape presses it.
    QToolButton* CancelThumbLinkDownload = nullptr;

    static constexpr int MinThumbSize = 120;
    static constexpr int MaxThumbSize = 180;
    static constexpr int SizeStep = 5;
    static constexpr int PanelWidthAtMinimum = 148;

private:
    enum class Source { File, Url };
    // Loads the carrier into ThumbLimg; false with the reader's error text when it cannot, or with no
    // text when the user cancelled its download.
    bool loadCarrier(Source source, const QString& location, QString* error);
    void beginOpen();
    void setSizeButtonsEnabled(bool on);
    void emptyView();
    void setThumbSize(int side);
    // The size's figure, its hints, and each size button enabled unless at its limit.
    void showThumbSize();
    void writeStatus();
    QString text(int n) const;
    KeyStore keyStore() const;

    ReaderWindow& m_window;
    LanguageTexts m_texts;
    MRUMenu* m_recentList = nullptr;
    QByteArray m_carrierBytes; // the file as read, written back unchanged by "Save ThumbLink file..."
    bool m_sealed = false;     // the open file's set was sealed
    bool m_sizeControlOn = false; // a ThumbLink file is loaded: the size can be changed
    int m_noteHeight = 0;         // the note field's height as last restored or set; 0 when unknown
};

} // namespace orvelle
