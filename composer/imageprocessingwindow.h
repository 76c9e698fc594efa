#pragma once

#include "composer/encoderpage.h"
#include "core/installation.h"
#include "core/payload.h"
#include "core/result.h"
#include "imaging/processing/reencode.h"
#include "imaging/widgets/imageview.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFutureWatcher>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace orvelle {

namespace imaging {
class ImageView;
}

class BusyCursor;
class ColourButton;
class ComposerDocument;
class FormStorage;
class ProgressStrip;

// "Image processing" (Form3): re-encodes a picture as JPEG or PNG with the settings of the chosen
// page, optionally cropped or resized, writes the result into Temp and hands it to the main window as
// the visible image or the image to hide. "Fit to free space" searches the best encoding of the page
// whose payload fits the visible image's free space. Apply and Fit encode on a worker thread; the
// window's inputs are disabled meanwhile and the busy cursor is shown.
class ImageProcessingWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MinimumTarget = EncoderPage::MinimumTarget;
    static constexpr int MaximumTarget = EncoderPage::MaximumTarget;
    // Keeps room for the keys of a group other than a fresh one (the group is chosen at save time).
    static constexpr qint64 KeyReserve = 64;

    explicit ImageProcessingWindow(ComposerDocument& document, QWidget* parent = nullptr);
    ~ImageProcessingWindow() override;

    void setPageOpener(std::function<Status(const QString& page)> opener) { m_openPage = std::move(opener); }
    // Gives a view the configured background (the configuration's "Full screen" column); called for
    // both views each time the window is shown and after each result. Without one, the views take the
    // main window's background colour.
    void setViewBackgroundHook(std::function<void(imaging::ImageView&)> hook) { m_viewBackground = std::move(hook); }
    // Gives a view the configured zoom filter and "Delaying" (the configuration's "Full screen"
    // column); called for both views each time the window is shown, after which the pop-up items
    // change them until the window closes. Without one, the views follow the pop-up items alone.
    void setViewZoomHook(std::function<void(imaging::ImageView&)> hook) { m_viewZoom = std::move(hook); }

    // Loads the source picture from a file (what "Open image..." does after its dialog). A picture
    // that cannot be read is reported and leaves the window empty.
    bool openImage(const QString& path);
    void openImageDialog();
    // Starts Apply; isBusy() stays true until the result is in place.
    void apply();
    // Starts the search, or cancels it while it runs.
    void fitToFreeSpace();
    void cancelWork();
    bool isBusy() const { return m_working; }
    // Waits for the running work to end (closing the window does).
    void waitForWork();
    void saveResultAs();
    void sendToVisible();
    void sendToHide();
    void restoreOriginalSettings();
    // Empties both views and the current file, disables the commands that need a result.
    void resetWindow();

    QString resultPath() const { return m_resultPath; }
    QString sourcePath() const { return m_sourcePath; }
    // The settings of each page as the controls show them now.
    imaging::JpegPage jpegPage() const;
    imaging::PngPage pngPage() const;
    bool onJpegPage() const;
    // The room the payload leaves for an image file, as "Fit to free space" counts it; an error when
    // no visible image is loaded.
    Result<payload::SaveBudget> saveBudget() const;
    FormStorage* storage() const { return m_storage; }

    QProgressBar* m_progressBar; // ProgressBar1
    QTabWidget* PC;
    EncoderPage* TabJPG;
    EncoderPage* TabPNG;
    imaging::ImageView* OriginalView; // object name "Original"
    imaging::ImageView* ResultView;   // object name "Result"
    QLabel* m_originalCaption;        // "Original image" (Label2)
    QLabel* m_resultCaption;          // "Result" (Label1)
    QLabel* m_originalSize;           // Label6
    QLabel* m_originalName;           // Label17
    QLabel* m_resultSize;             // Label7
    QLabel* m_processingTime;             // Label18
    // JPG page
    QSlider* TBQ;
    QSpinBox* VQuality;
    QComboBox* CBDCT;
    QComboBox* CBPhotoM;
    QComboBox* CBSub;
    QSpinBox* SmoothV;
    QCheckBox* Huffman;
    QCheckBox* Progressive;
    ColourButton* ColorBackground;
    QCheckBox* m_jpegCropBox;     // CHKCrop2
    QCheckBox* m_jpegResizeBox;   // CHKResize2
    QSpinBox* m_jpegWidth;        // cyEditInteger1
    QSpinBox* m_jpegHeight;       // cyEditInteger2
    QToolButton* m_jpegWidthDown; // WidthDown1
    QToolButton* m_jpegWidthUp;   // WidthUp1
    // PNG page
    QComboBox* CBColor;
    QComboBox* CBFilter;
    QSpinBox* CompressV;
    ColourButton* m_pngBackgroundColour; // ColorBackground2
    QCheckBox* CHKColor;
    QCheckBox* CHKCrop;
    QCheckBox* CHKResize;
    QSpinBox* m_pngWidth;        // cyEditInteger3
    QSpinBox* m_pngHeight;       // cyEditInteger4
    QToolButton* m_pngWidthDown; // WidthDown2
    QToolButton* m_pngWidthUp;   // WidthUp2
    // Commands
    QPushButton* ImportImg;
    QPushButton* RUN;
    QPushButton* FitFree;
    QPushButton* SaveImg;
    QPushButton* SendVI;
    QPushButton* SendHI;
    QToolButton* m_restoreButton; // restore original settings (RzToolButton1)
    QToolButton* m_closeButton;   // close (RzToolButton2)
    QToolButton* m_helpButton;    // help page (RzToolButton3)
    QToolButton* m_fitWidthButton;   // AdjustW2
    QToolButton* m_fitHeightButton;  // AdjustH2
    QToolButton* m_fullSizeButton;   // FullSize2
    QToolButton* m_centreButton;     // Center2
    QToolButton* m_fullScreenButton; // FullScreen2
    QCheckBox* CHKOriginal;
    QMenu* m_zoomMenu;                // PopupMenu1
    QAction* m_zoomFilterAction;      // zoom filter (Z1)
    QAction* m_delayZoomFilterAction; // delay zoom filtering (Delayzoomfiltering1)
    ProgressStrip* WorkStrip;

signals:
    // Apply or Fit has ended and the window shows its outcome.
    void workFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    struct Work
    {
        bool fit = false;
        bool stealth = false; // the fit aimed at the stealth budget
        bool jpeg = true;
        imaging::JpegPage jpegPage;
        imaging::PngPage pngPage;
        imaging::FitOutcome outcome;
        QByteArray bytes; // the result file's content (empty: nothing encoded)
        QString error;
        Picture decoded; // the result file read back
        QSize size;
    };

    void buildWindow();
    void buildStorage();
    EncoderPage& currentPage() const;
    void applyTexts();
    // A text of the tool windows' catalogue entries (processingtexts.h) in the document's language.
    QString text(int id) const;
    void setTargetControlsEnabled(bool enabled);
    void setResultCommandsEnabled(bool enabled);
    void setViewCommandsEnabled(bool enabled);
    void setInputsEnabled(bool enabled);
    void updateCommands();
    void startWork(Work work);
    void workDone();
    bool installResult(const Work& work);
    QString resultFileFor(bool jpeg) const;
    void viewCommand(void (imaging::ImageView::*fit)());
    void followOriginal();
    void applyZoomFilters();
    void takeConfiguredZoom();
    void applyViewBackgrounds();
    void help();
    // Opens the main window's image to hide when the window has no picture of its own.
    void preloadImageToHide();
    // Where the open and save dialogs start: the folder last chosen in either, else the user's
    // Pictures folder (the home folder when there is none).
    QString dialogFolder() const;

    ComposerDocument& m_document;
    Installation m_installation;
    InstallationConstants m_constants;
    FormStorage* m_storage = nullptr;
    std::function<Status(const QString&)> m_openPage;
    std::function<void(imaging::ImageView&)> m_viewBackground;
    std::function<void(imaging::ImageView&)> m_viewZoom;
    // The smoothing "Zoom filter" switches on: the configured one, or Lanczos-3 when that is none.
    imaging::ZoomFilter m_smoothing = imaging::ZoomFilter::Best;

    std::shared_ptr<const Picture> m_source;
    QString m_sourcePath;
    qint64 m_sourceBytes = 0;
    QString m_resultPath;
    QString m_lastFolder;
    // What the last Apply (or Fit) took from each page: Save As encodes the result again with it.
    imaging::JpegPage m_lastJpegPage;
    imaging::PngPage m_lastPngPage;

    QFutureWatcher<Work> m_watcher;
    std::shared_ptr<std::atomic_bool> m_cancel;
    std::unique_ptr<BusyCursor> m_busyCursor; // while Apply or Fit runs (Cancel still takes clicks)
    bool m_working = false;
    QElapsedTimer m_clock;
};

} // namespace orvelle
