#pragma once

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

// A button that shows and keeps one colour (ColorValue: the platform's colour number, red in the
// low byte) and the colour dialog's custom colours as the settings file stores them.
class ReaderColourButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int ColorValue READ colorValue WRITE setColorValue NOTIFY colourChanged)
    Q_PROPERTY(QString CustomColors READ customColors WRITE setCustomColors)

public:
    explicit ReaderColourButton(QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    int colorValue() const;
    void setColorValue(int value);
    QString customColors() const { return m_customColors; }
    void setCustomColors(const QString& text) { m_customColors = text; }

signals:
    void colourChanged();

private:
    QColor m_colour{24, 24, 24};
    QString m_customColors;
};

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

    void SetLangue(int id);
    // The command each shortcut field serves, in field order (HotKey1 first).
    std::array<QAction*, ShortcutCount> shortcutCommands() const;
    // The defaults of the sixteen fields. Ctrl+T stays with "Open a ThumbLink file..."; "Save hidden
    // text..." has Ctrl+Shift+T.
    static std::array<QKeySequence, ShortcutCount> defaultShortcuts();

    void restoreOriginalSettings();
    void applyShortcuts();
    FormStorage& storage() const { return *m_storage; }

    QTabWidget* PC1 = nullptr;
    QWidget* TSWorkspace = nullptr;
    QWidget* TSShortcuts = nullptr;
    QGroupBox *GB1 = nullptr, *GB2 = nullptr, *GB3 = nullptr, *GB4 = nullptr, *GB5 = nullptr, *GB6 = nullptr,
              *GB7 = nullptr, *GB8 = nullptr;
    std::array<QComboBox*, 3> BG{};
    std::array<QComboBox*, 3> ZF{};
    std::array<QCheckBox*, 3> Delay{};
    ReaderColourButton* BackgroundColor = nullptr;
    QCheckBox *MRUROI = nullptr, *MRUROTF = nullptr, *MRURDI = nullptr;
    QRadioButton *RBLeft = nullptr, *RBRight = nullptr;
    QComboBox* Translation = nullptr;
    std::array<ShortcutField*, ShortcutCount> HotKey{};
    QToolButton* OK = nullptr;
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
