#pragma once

#include "common/colourbutton.h"
#include "common/language.h"

#include <QDialog>
#include <QToolButton>

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTabWidget;

namespace orvelle {

class FormStorage;
class ReaderWindow;
class ShortcutField;

// The reader's configuration window (Form9): display choices that take effect on the views at
// once, the auto-clear of the recent lists at close, the ThumbLink panel's side, the language, and
// the shortcuts of sixteen commands, which reach the commands only through OK.
class ReaderConfigWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ShortcutCount = 16;

    // Restores the stored choices at once (without applying them: the main window does that from the
    // same items), so that they are known before the window is ever shown.
    explicit ReaderConfigWindow(ReaderWindow& window);

    void setLanguage(int id);
    // Widens the window from its designed size until every caption and choice shows whole.
    void fitToTexts();
    // The command each shortcut field serves, in field order (HotKey1 first).
    std::array<QAction*, ShortcutCount> shortcutCommands() const;
    // The defaults of the sixteen fields. Ctrl+T stays with "Open a ThumbLink file..."; "Save hidden
    // text..." has Ctrl+Shift+T.
    static std::array<QKeySequence, ShortcutCount> defaultShortcuts();

    // "Restore original settings": asks first, naming what the tab on view restores and what it keeps.
    void askRestoreOriginalSettings();
    // The defaults of the tab on view, without asking.
    void restoreOriginalSettings();
    void applyShortcuts();
    FormStorage& storage() const { return *m_storage; }

    QTabWidget* pages = nullptr; // PC1
    QWidget* TSWorkspace = nullptr;
    QWidget* TSShortcuts = nullptr;
    // The groups of the two tabs, by their object names GB1 to GB8.
    QGroupBox* backgroundGroup = nullptr;         // GB1
    QGroupBox* languageGroup = nullptr;           // GB2
    QGroupBox* zoomFilterGroup = nullptr;         // GB3
    QGroupBox* autoClearGroup = nullptr;          // GB4
    QGroupBox* fileShortcutsGroup = nullptr;      // GB5
    QGroupBox* workspaceShortcutsGroup = nullptr; // GB6
    QGroupBox* toolsShortcutsGroup = nullptr;     // GB7
    QGroupBox* thumbPanelSideGroup = nullptr;     // GB8
    std::array<QComboBox*, 3> BG{};
    std::array<QComboBox*, 3> ZF{};
    std::array<QCheckBox*, 3> Delay{};
    ColourButton* BackgroundColor = nullptr;
    QCheckBox *MRUROI = nullptr, *MRUROTF = nullptr, *MRURDI = nullptr;
    QRadioButton *RBLeft = nullptr, *RBRight = nullptr;
    QComboBox* Translation = nullptr;
    std::array<ShortcutField*, ShortcutCount> HotKey{};
    QToolButton* OK = nullptr;
    // Closes the window as its close box does: the display choices already made stay (they showed at
    // once), changed shortcuts are dropped.
    QToolButton* Cancel = nullptr;
    QToolButton* OSettings = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildWorkspaceTab();
    QWidget* buildShortcutsTab();
    void connectEffects();
    void applyBackground(int view, int index);
    void applyFilter(int view, int index);
    void applyDelay(int view, bool on);
    void applyColour();
    void applyPanelSide();
    void applyLanguage(int index);
    void applyAutoClear();

    ReaderWindow& m_window;
    FormStorage* m_storage = nullptr;
    LanguageTexts m_texts;
    bool m_restoring = false;
};

} // namespace orvelle
