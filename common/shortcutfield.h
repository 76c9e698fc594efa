#pragma once

#include <QKeySequence>
#include <QLineEdit>

namespace orvelle {

// Stored shortcut codes: the Windows virtual-key code in the low byte, plus 8192 for Shift, 16384
// for Ctrl and 32768 for Alt. 0 is "no shortcut". Keys the table does not know give 0, so an
// unknown key is never stored as some other key.
constexpr int ShortcutShift = 8192;
constexpr int ShortcutCtrl = 16384;
constexpr int ShortcutAlt = 32768;

// The first key combination of the sequence (the stored form holds one combination).
int shortcutCode(const QKeySequence& sequence);
int shortcutCode(QKeyCombination combination);
QKeySequence keySequenceFromCode(int code);
// Virtual-key code of a Qt key (with Qt::KeypadModifier for the numeric pad), 0 if none.
int virtualKeyFromQt(Qt::Key key, bool keypad);

// A field that takes one key combination as the user presses it and shows it as text. Backspace
// or Delete alone clears it; Escape alone cancels the edit (the value the field had when it took the
// focus, or was last given, comes back), and when there is nothing to cancel it is left to the window
// (a dialog's Escape closes it, as Cancel does). Its value is kept as a stored shortcut code (property HotKey), so that
// a window can keep it under "ElHotKey1.HotKey" and hand it to a menu command.
class ShortcutField : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int HotKey READ hotKey WRITE setHotKey NOTIFY hotKeyChanged USER true)
    Q_PROPERTY(QKeySequence keySequence READ keySequence WRITE setKeySequence NOTIFY hotKeyChanged)

public:
    explicit ShortcutField(QWidget* parent = nullptr);

    int hotKey() const { return m_code; }
    void setHotKey(int code);
    QKeySequence keySequence() const { return keySequenceFromCode(m_code); }
    void setKeySequence(const QKeySequence& sequence) { setHotKey(shortcutCode(sequence)); }

signals:
    void hotKeyChanged(int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void showCode();
    // The value a key press gives; unlike setHotKey, it is part of the edit Escape cancels.
    void assign(int code);

    int m_code = 0;
    int m_codeBeforeEdit = 0;
};

} // namespace orvelle
