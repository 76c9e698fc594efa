#pragma once

#include "common/colourbutton.h"
#include "common/language.h"
#include "core/installation.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace orvelle {

class FormStorage;
class SettingsFile;
class GeneratorWindow;
class ShortcutField;
namespace imaging {
class ImageView;
}

// The explorer's file kinds: the list of the Filters box and the extension text each adds to the mask.
namespace explorerfilters {
constexpr int Count = 23;
QString caption(int kind);
QString extensions(int kind);
// The two filter files' lines for these on/off states, in list order.
QStringList maskLines(const QList<bool>& on);
QStringList stateLines(const QList<bool>& on);
} // namespace explorerfilters

// The composer's configuration window (Form9). "Workspace" page: the shortcuts of the main commands
// (handed to the commands when the window closes), the background, zoom filter and "Delaying" of the
// three columns (applied at once), the recent lists cleared at close, the language and the personal
// part of the ID keys. "Explorer" page: the explorer's thumbnail settings, applied at once through the
// signals below, and the file kinds it lists, written to "Config/Filter1.flt" and "Config/filter1B.flt"
// at each change.
//
// The personal part: the field PPIDK, whose text ends every new ID key, and the button of the
// generator. The stored copy PPK is what goes to "Contacts/PersonalPart.ppk"; only the generator
// changes it, so text typed into the field lasts for this run only.
class ConfigWindow : public QDialog
{
    Q_OBJECT

public:
    // What the window's choices act on. Any member may be left empty.
    struct Targets
    {
        // The main window's command of an object name ("N2").
        std::function<QAction*(const QString&)> command;
        imaging::ImageView* visibleView = nullptr;
        imaging::ImageView* hideView = nullptr;
        // The full-screen preview's view: the "Full screen" column.
        imaging::ImageView* previewView = nullptr;
        // The image-processing window's two views, which take the "Full screen" background and
        // "Delaying" (asked each time, so that a window made later is reached too).
        std::function<QList<imaging::ImageView*>()> processingViews;
    };

    // The explorer's captions (TopTextGrp1, BottomTextGrp1), layouts, sort orders and qualities, in
    // the order of their lists.
    enum Caption { NoCaption, FileName, BaseName, FileSize, Dimensions, DimensionsAndSize, FilePath, Extension };
    enum Layout { OneRow, OneColumn, Columns };
    enum Sorting { Unsorted, ByCreation, ByExtension, ByName, BySize };
    enum Quality { HighQuality, MediumQuality, LowQuality };

    // Reads the personal part; a missing or unreadable file is reported and the part starts empty.
    explicit ConfigWindow(QString installationRoot, QWidget* parent = nullptr);
    ~ConfigWindow() override;

    void setTargets(Targets targets);
    // The stored choices ("Gen2"); the main window restores them at start, before the window is shown.
    FormStorage& storage() const { return *m_storage; }
    // The "Full screen" column's background style and colour, for a view about to be shown (the
    // preview, the image-processing window's views).
    void applyFullScreenBackground(imaging::ImageView& view) const;
    // The "Full screen" column's zoom filter and "Delaying", for a view shown later (the
    // image-processing window's, each time that window opens).
    void applyFullScreenZoom(imaging::ImageView& view) const;

    // The personal part of the keys made now: the field's text.
    QString personalPart() const;
    GeneratorWindow* generatorWindow() const { return m_generator; }
    void setLanguage(int id);

    // The recent lists to clear when the program closes.
    bool clearVisibleAtClose() const;
    bool clearHideAtClose() const;
    bool clearTextsAtClose() const;
    bool clearFoldersAtClose() const;

    // The filter files' states as the list shows them.
    QList<bool> filterStates() const;
    // "Original settings" for the page shown (asks first).
    void restoreOriginalSettings();

    QTabWidget* pages;
    QWidget* workspacePage;
    QWidget* explorerPage;
    QGroupBox* personalPartGroup;
    QLineEdit* PPIDK;
    QLineEdit* PPK; // the stored copy, never shown
    QToolButton* PPGenerator;
    QComboBox* Translation;
    // One per column (visible image, image to hide, full screen): ComboBox1-3, ComboBox4-6 and
    // CheckBox1-3 ("Delaying").
    QComboBox* backgroundStyle[3];
    QComboBox* zoomFilter[3];
    QCheckBox* delayedZoom[3];
    ColourButton* BackgroundColor[3];
    QCheckBox *MRUV, *MRUHP, *MRUHT, *MRUT;
    QSpinBox *SpinH, *SpinW, *SpinSH, *SpinSV, *SpinClipping;
    QToolButton *sizeLock, *spacingLock;
    QComboBox *topCaption, *bottomCaption, *layoutChoice, *sortingChoice, *qualityChoice;
    QListWidget* fileKinds;
    QPushButton *regenerateButton, *restoreButton;

signals:
    void thumbnailHeightChanged(int height);
    void thumbnailWidthChanged(int width);
    void horizontalSpacingChanged(int spacing);
    void verticalSpacingChanged(int spacing);
    void clippingChanged(int percent);
    void topTextChanged(int caption);
    void bottomTextChanged(int caption);
    void layoutChanged(int layout);
    void sortingChanged(int sorting);
    void qualityChanged(int quality);
    // The text of "Config/Filter1.flt" after a change of the filters: the explorer's new mask.
    void maskChanged(const QString& mask);
    void regenerateThumbnails();
    // The window closed: the clipping to store.
    void clippingStored(int percent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct ShortcutRow
    {
        const char* field;
        const char* label;
        int text;
        const char* command;
        ShortcutField* edit;
    };

    QWidget* buildWorkspacePage();
    QWidget* buildExplorerPage();
    void openGenerator();
    void applyColumn(int column);
    void applyAllColumns();
    void fillShortcutFields();
    void applyShortcuts();
    void readFilterFiles();
    void filterChanged();
    void restoreWorkspaceDefaults();
    void restoreExplorerDefaults();
    QKeySequence defaultShortcut(const char* command) const;
    QList<imaging::ImageView*> columnViews(int column, bool zoom) const;

    Installation m_installation;
    InstallationConstants m_constants;
    GeneratorWindow* m_generator;
    LanguageTexts m_texts;
    // The stored file exists but could not be read: it is not written over at close.
    bool m_keepStoredFile = false;
    FormStorage* m_storage = nullptr;
    std::unique_ptr<SettingsFile> m_ownSettings;
    Targets m_targets;
    QList<ShortcutRow> m_shortcuts;
    bool m_fillingFilters = false;
};

} // namespace orvelle
