#include "common/shortcutfield.h"

#include <QEvent>
#include <QKeyEvent>

#include <utility>

namespace orvelle {

namespace {

// Keys whose virtual-key code is not simply their character.
struct KeyPair
{
    Qt::Key key;
    int vk;
};

constexpr KeyPair NamedKeys[] = {
    {Qt::Key_Backspace, 0x08},
    {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09},
    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Pause, 0x13},
    {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},
    {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
    // Punctuation: the US-layout keys. A shifted character names the same key (Shift is already
    // among the modifiers), so ':' is the key of ';'.
    {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},
    {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},
    {Qt::Key_Slash, 0xBF},
    {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},
    {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
};

// The numeric pad: Qt reports the character with the keypad modifier.
constexpr KeyPair KeypadKeys[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},   {Qt::Key_Comma, 0x6C},
    {Qt::Key_Minus, 0x6D},    {Qt::Key_Period, 0x6E}, {Qt::Key_Slash, 0x6F},
};

// For the way back, the key a code stands for: the unshifted one, listed first above.
Qt::Key qtKeyFromVirtual(int vk, bool* keypad)
{
    *keypad = false;
    if (vk >= 0x41 && vk <= 0x5A)
        return Qt::Key(Qt::Key_A + (vk - 0x41));
    if (vk >= 0x30 && vk <= 0x39)
        return Qt::Key(Qt::Key_0 + (vk - 0x30));
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    if (vk >= 0x60 && vk <= 0x69) {
        *keypad = true;
        return Qt::Key(Qt::Key_0 + (vk - 0x60));
    }
    for (const KeyPair& p : KeypadKeys) {
        if (p.vk == vk) {
            *keypad = true;
            return p.key;
        }
    }
    for (const KeyPair& p : NamedKeys) {
        if (p.vk == vk)
            return p.key;
    }
    return Qt::Key_unknown;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0;
}

} // namespace

int virtualKeyFromQt(Qt::Key key, bool keypad)
{
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return 0x60 + (key - Qt::Key_0);
        for (const KeyPair& p : KeypadKeys) {
            if (p.key == key)
                return p.vk;
        }
        // Keypad arrows, Home, Enter...: the same codes as the main keys.
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 0x41 + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0x30 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    for (const KeyPair& p : NamedKeys) {
        if (p.key == key)
            return p.vk;
    }
    return 0;
}

int shortcutCode(QKeyCombination combination)
{
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    const int vk = virtualKeyFromQt(combination.key(), mods.testFlag(Qt::KeypadModifier));
    if (vk == 0)
        return 0;
    int code = vk;
    if (mods.testFlag(Qt::ShiftModifier))
        code += ShortcutShift;
    if (mods.testFlag(Qt::ControlModifier))
        code += ShortcutCtrl;
    if (mods.testFlag(Qt::AltModifier))
        code += ShortcutAlt;
    return code;
}

int shortcutCode(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return 0;
    return shortcutCode(sequence[0]);
}

QKeySequence keySequenceFromCode(int code)
{
    // Bits above Alt, or a negative number, are no code we write: treat as no shortcut.
    if (code <= 0 || code > 0xFFFF || (code & 0x1F00) != 0)
        return {};
    bool keypad = false;
    const Qt::Key key = qtKeyFromVirtual(code & 0xFF, &keypad);
    if (key == Qt::Key_unknown)
        return {};
    Qt::KeyboardModifiers mods;
    if (code & ShortcutShift)
        mods |= Qt::ShiftModifier;
    if (code & ShortcutCtrl)
        mods |= Qt::ControlModifier;
    if (code & ShortcutAlt)
        mods |= Qt::AltModifier;
    if (keypad)
        mods |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(mods, key));
}

ShortcutField::ShortcutField(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true); // the text only shows the combination; typing goes to keyPressEvent
    setContextMenuPolicy(Qt::NoContextMenu);
    showCode();
}

void ShortcutField::setHotKey(int code)
{
    assign(code);
    m_codeBeforeEdit = m_code;
}

void ShortcutField::focusInEvent(QFocusEvent* event)
{
    m_codeBeforeEdit = m_code;
    QLineEdit::focusInEvent(event);
}

void ShortcutField::assign(int code)
{
    if (keySequenceFromCode(code).isEmpty())
        code = 0;
    if (code == m_code)
        return;
    m_code = code;
    showCode();
    emit hotKeyChanged(m_code);
}

void ShortcutField::showCode()
{
    const QKeySequence seq = keySequenceFromCode(m_code);
    setText(seq.isEmpty() ? tr("None") : seq.toString(QKeySequence::NativeText));
}

bool ShortcutField::event(QEvent* e)
{
    // Tab and Backtab would move the focus away; in this field they are keys like any other.
    if (e->type() == QEvent::ShortcutOverride || (e->type() == QEvent::KeyPress && hasFocus())) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            if (e->type() == QEvent::KeyPress)
                keyPressEvent(k);
            e->accept();
            return true;
        }
        if (e->type() == QEvent::ShortcutOverride) {
            // Keep the window's own shortcuts from firing while the user is choosing a key.
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void ShortcutField::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    if (isModifierKey(key)) {
        e->accept();
        return;
    }
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier);
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !(mods & ~Qt::KeypadModifier)) {
        assign(0);
        e->accept();
        return;
    }
    // Escape is how a user backs out, never a shortcut chosen by accident.
    if (key == Qt::Key_Escape && !(mods & ~Qt::KeypadModifier)) {
        if (m_code == m_codeBeforeEdit) {
            e->ignore();
            return;
        }
        assign(m_codeBeforeEdit);
        e->accept();
        return;
    }
    const int code = shortcutCode(QKeyCombination(mods, Qt::Key(key)));
    if (code != 0)
        assign(code);
    e->accept();
}

} // namespace orvelle
