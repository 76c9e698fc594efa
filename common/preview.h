#pragma once

#include "core/result.h"
#include "imaging/picture.h"
#include "imaging/widgets/imageview.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace orvelle {

class FormStorage;
class LanguageTexts;
class SettingsFile;
class TextCatalogue;

// Index of a configuration window's background-style drop-down: 0 chessboard, 1 cross-hatch, 2 diagonal
// cross-hatch, 3 solid. Any other index leaves the view's style as it is and returns false, so that a
// damaged stored index cannot blank the pattern.
bool setBackgroundStyleByIndex(imaging::ImageView& view, int index);

// The full-screen preview, one per program, created at start-up and reused. It is always shown modally
// (exec), maximised, framed with its tool bar or, in "Real Full Screen", borderless over the whole
// screen without it.
//
// Object names: the window "PrvFullScreen"; the view "ImgFS"; the tool bar "ToolBar" with the buttons
// "RzToolButton1" (close), "RzToolButton14" (adjust to width), "RzToolButton10" (adjust to height),
// "RzToolButton11" (full size, "1:1") and "RzToolButton12" (centre); the view's pop-up menu "PopupMenu1"
// with the actions "A1" to "A7" and "C1" (also reachable by their shortcuts while the window is open);
// the status bar "StatusBar" with the panels "StatusPanel0" (a file path) and "StatusPanel1" (the zoom).
//
// How an owner uses it:
//   - at start-up: create it with its variant, attach its two reopening timers (setReopenTimers), set
//     the showing hook that applies its configuration (setShowingHook), and register setLanguage with the
//     language switch right after its own setLanguage;
//   - "Show full screen": remember the preview source, then showView(thatView);
//   - the explorer's double-click (composer): showFile(path);
//   - each reopening timer's handler: stop the timer, then reopen(view named by the preview source).
class PrvFullScreen : public QDialog
{
    Q_OBJECT

public:
    // The composer's and the reader's previews differ in their zoom limits, the alignment of the path
    // panel, what is applied at showing, what is stored, and the reopening timers' interval.
    enum class Variant { Composer, Reader };

    // settings defaults to programSettings(), catalogue to programCatalogue() (which must be the
    // variant's program catalogue for setLanguage to find its numbers).
    explicit PrvFullScreen(Variant variant, QWidget* parent = nullptr, SettingsFile* settings = nullptr,
                           const TextCatalogue* catalogue = nullptr);
    ~PrvFullScreen() override;

    Variant variant() const { return m_variant; }

    // Composer 2000 % and 1 %; reader 3000 % and no lower limit of its own (0).
    static double maxZoomFor(Variant variant);
    static double minZoomFor(Variant variant);
    // The reopening timers' interval in milliseconds: composer 10, reader 1.
    static int reopenIntervalFor(Variant variant);
    // The storage path of the variant's stored settings: "FS" (composer, with placement) or "Prev"
    // (reader, without).
    static QString storagePathFor(Variant variant);

    // The owner's two one-shot timers (object names Timer3 and Timer4). They are made single-shot with the
    // variant's interval. When "Real Full Screen" is switched the window closes itself and starts the
    // first timer when the item is now checked, the second otherwise; the owner's handler stops the
    // timer and calls reopen(). Without timers the window only closes.
    void setReopenTimers(QTimer* whenChecked, QTimer* whenUnchecked);

    // Runs every time the window is about to be shown, before anything is drawn: the composer applies
    // its configured background colour and style to ImgFS here, the reader its background style.
    void setShowingHook(std::function<void(PrvFullScreen&)> hook) { m_showingHook = std::move(hook); }

    // "Show a view's image": copies the view's picture and its zoom into ImgFS (the preview keeps its own
    // filters and background), clears the path panel and shows the window modally. Returns exec()'s
    // result once the window closes.
    int showView(const imaging::ImageView& source);
    // "Show a file": reads the file into ImgFS, writes its path into status panel 0 and shows the window
    // modally. A file that cannot be read is reported through the dialogs seam and the window is not
    // shown; the return value says whether the file was shown.
    bool showFile(const QString& path);
    // For the reopening timers' handlers: shows again what the window showed when "Real Full Screen" was
    // switched. After a view that is the given view's current picture; after a file, the same file's
    // picture and path, since the owner's preview source never names a file.
    int reopen(const imaging::ImageView& source);

    // The same without showing, for owners that prepare the window first and for tests.
    void loadView(const imaging::ImageView& source);
    Status loadFile(const QString& path);
    // Applies the showing hook and the border, then exec().
    int showModal();

    // Whether the window is framed with its tool bar (false) or borderless over the screen (true).
    bool isRealFullScreen() const;
    // The texts of status panels 0 (path) and 1 (zoom).
    QString statusText(int panel) const;
    // The storage of the variant's items; restored at the first showing, written at every close.
    FormStorage& storage() const { return *m_storage; }

    // Sets the title, the five tool-button hints and the menu captions from catalogue entries
    // id * 1000 + n (1 English, 2 French); other ids change nothing.
    void setLanguage(int id);

    // Controls, with their object names; ImgFS, ToolBar and StatusBar are named as their objects.
    // Configuration windows set ImgFS's zoom filter, delayed zoom filter, background colour and style
    // directly.
    imaging::ImageView* ImgFS = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* m_closeButton = nullptr;     // "RzToolButton1": "Close preview"
    QToolButton* m_fitWidthButton = nullptr;  // "RzToolButton14": "Adjust to width"
    QToolButton* m_fitHeightButton = nullptr; // "RzToolButton10": "Adjust to height"
    QToolButton* m_fullSizeButton = nullptr;  // "RzToolButton11": "Full size", caption "1:1"
    QToolButton* m_centreButton = nullptr;    // "RzToolButton12": "Center View"
    QMenu* m_viewMenu = nullptr;              // "PopupMenu1": the view's pop-up menu
    QAction* m_scrollAction = nullptr; // "A1": "Scroll", Ctrl+S, radio with zoom to selection, checked by default
    QAction* m_zoomToSelectionAction = nullptr; // "A2": "Zoom to selection", Ctrl+Z
    QAction* m_realFullScreenAction = nullptr;  // "A3": "Real Full Screen", Ctrl+F, check item
    QAction* m_fitWidthAction = nullptr;        // "A4": "Adjust to width", F9
    QAction* m_fitHeightAction = nullptr;       // "A5": "Adjust to height", F10
    QAction* m_fullSizeAction = nullptr;        // "A6": "Full size", F11
    QAction* m_centreAction = nullptr;          // "A7": "Center View", F12
    QAction* m_closeAction = nullptr;           // "C1": "Close Preview", Ctrl+Q
    QStatusBar* StatusBar = nullptr;

signals:
    // The window closed itself to switch "Real Full Screen" (checked: now borderless), just before it
    // started the owner's timer.
    void realFullScreenSwitched(bool checked);

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void buildStorage(SettingsFile* settings);
    // The mouse modes of the view: scrolling, or zooming to a selection.
    void useScrollMode(bool checked);
    void useZoomToSelection(bool checked);
    // "Real Full Screen": the window without its tool bar and border, or back.
    void switchRealFullScreen(bool checked);
    void refreshZoomText();
    void applyBorder();
    void blank();
    void setPlacement(std::function<void()> place);
    void placeFile();

    Variant m_variant;
    const TextCatalogue* m_catalogue;
    std::unique_ptr<LanguageTexts> m_texts;
    FormStorage* m_storage = nullptr;
    QActionGroup* m_mouseGroup = nullptr;
    QLabel* m_panel0 = nullptr;
    QLabel* m_panel1 = nullptr;
    QString m_zoomPrefix = QStringLiteral("Zoom: ");
    QPointer<QTimer> m_timerChecked;
    QPointer<QTimer> m_timerUnchecked;
    std::function<void(PrvFullScreen&)> m_showingHook;
    // How the picture just loaded is to be zoomed and scrolled. It depends on the view's final size, which
    // a window being maximised learns late, so it is applied again on every resize until the user moves
    // the picture.
    std::function<void()> m_placement;
    // The file shown now (empty for a view), and what "Real Full Screen" keeps of it for reopen().
    QString m_filePath;
    struct ShownFile
    {
        QString path;
        Picture picture;
    };
    std::optional<ShownFile> m_reopenFile;
    bool m_switching = false;
};

} // namespace orvelle
