#pragma once

#include "common/language.h"
#include "core/keystore.h"
#include "core/thumblink.h"
#include "imaging/picture.h"

#include <QByteArray>
#include <QListWidget>
#include <QObject>
#include <QStyledItemDelegate>

class QAction;
class QLabel;
namespace orvelle::imaging {
class UrlLoader;
}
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

// The thumbnail view of the ThumbLink panel: one column of thumbnails, each under its "Link N"
// caption, scaled to the thumbnail size with the Lanczos-3 filter. A link dropped on it and a
// double-click are handed to the panel.
class ThumbnailView : public QListWidget
{
    Q_OBJECT

public:
    explicit ThumbnailView(QWidget* parent = nullptr);

    // Replaces the thumbnails (page order) and their captions' prefix ("Link ", "Lien ").
    void setThumbnails(const QList<thumblink::Thumbnail>& thumbnails);
    void setCaptionPrefix(const QString& prefix);
    QString captionPrefix() const { return m_prefix; }
    // The heading an empty view shows where the first caption would be ("File Number").
    void setEmptyHeading(const QString& heading);
    QString emptyHeading() const { return m_emptyHeading; }
    QSize thumbnailSize() const { return m_thumbSize; }
    void setThumbnailSize(QSize size);
    // The thumbnail as drawn at the current size (Lanczos-3), for item `row`.
    QImage scaledThumbnail(int row) const;
    QString url(int row) const;
    QString note(int row) const;
    void empty();

    static constexpr QColor SelectionColour{125, 162, 206};

signals:
    void linkDropped(const QString& text);
    // The wheel with Ctrl held: larger (true) or smaller thumbnails.
    void zoomRequested(bool larger);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateCursor();

    QList<thumblink::Thumbnail> m_thumbnails;
    mutable QList<QImage> m_scaled; // per row, at m_thumbSize; null until drawn
    QString m_prefix = QStringLiteral("Link ");
    QString m_emptyHeading = QStringLiteral("File Number");
    QSize m_thumbSize{120, 120};
};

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
    // Thumbload when a source is remembered and "ThumbLink panel" is checked.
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
    void Thumbload();
    // Reads the thumbnail set of the carrier in ThumbLimg and has it admitted (admitThumbLink);
    // testthumb shows the thumbnails or says why not.
    void Decodethumb();
    void testthumb(const ThumbLinkAdmission& admitted);

    void saveFile();
    void closeFile();
    void increaseSize();
    void decreaseSize();
    void openSelected();
    void showPanel(bool visible);
    void SetLangue(int id);

    // Moves the panel to the left or the right edge of the window at once.
    static void moveToSide(QWidget* panel, bool left);

    QString rememberedSource() const;
    QString rememberedKind() const;
    QSize thumbnailSize() const;

    // Controls, named as their object names.
    QLabel* Caption = nullptr;
    QToolButton *LoadThumF = nullptr, *SaveThumbF = nullptr, *CloseTLF = nullptr, *ThumMoins = nullptr,
                *ThumPlus = nullptr;
    QMenu* LoadThumFMenu = nullptr;
    QAction* Clear3 = nullptr;
    MRUMenu* MRUFiles6 = nullptr;
    ThumbnailView* Preview = nullptr;
    QSplitter* Splitter = nullptr;
    QPlainTextEdit* InfoText = nullptr;
    QLabel* StatBarTL = nullptr;
    QLabel* ThumbSizeValue = nullptr; // the thumbnail size in pixels, between ThumMoins and ThumPlus
    imaging::ImageView* ThumbLimg = nullptr;
    QLabel* Dir = nullptr;
    QLabel* ModeDownload = nullptr;
    ProgressOverlay* ProgressionPanel = nullptr;
    ProgressOverlay* ProgressionPanel3 = nullptr;

    static constexpr int MinThumbSize = 120;
    static constexpr int MaxThumbSize = 180;
    static constexpr int SizeStep = 5;
    static constexpr int PanelWidthAtMinimum = 148;

private:
    enum class Source { File, Url };
    // Loads the carrier into ThumbLimg; false with the reader's error text when it cannot.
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
    // Why a ThumbLink file could not be downloaded, in the user's language.
    QString downloadFailureText(const imaging::UrlLoader& loader) const;

    ReaderWindow& m_window;
    LanguageTexts m_texts;
    QByteArray m_carrierBytes; // the file as read, written back unchanged by "Save ThumbLink file..."
    bool m_sealed = false;     // the open file's set was sealed
    bool m_sizeControlOn = false; // a ThumbLink file is loaded: the size can be changed
    int m_noteHeight = 0;         // the note field's height as last restored or set; 0 when unknown
};

} // namespace orvelle
