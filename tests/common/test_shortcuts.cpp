/*
 * Tests the conversion between Qt key sequences and integer shortcut codes, the ShortcutField
 * editor, and how FormStorage writes a shortcut as text. Each data-driven slot reads rows that its
 * matching _data slot adds. A code adds modifier values to a key number below 256: Shift is 8192,
 * Ctrl 16384 and Alt 32768. Code 0 means no shortcut in both directions. The field tests send key
 * presses and check the stored code, the signal, and whether a key reached the parent window.
 */
#include "common/formstorage.h"
#include "common/shortcutfield.h"

#include <QAction>
#include <QKeyEvent>
#include <QtTest>

using namespace orvelle;

class TestShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void codes_data();
    void codes();
    void keysWithoutCode_data();
    void keysWithoutCode();
    void codesWithoutKey_data();
    void codesWithoutKey();
    void shiftedPunctuationIsTheSameKey();
    void fieldTakesTheCombinationPressed();
    void escapeAndBackspaceInTheField_data();
    void escapeAndBackspaceInTheField();
    void storedFormOfAnActionShortcut();
};

// Each row pairs a combination with its expected code, for example Ctrl+Alt+S = 16384 + 32768 +
// 0x53 = 49235.
void TestShortcuts::codes_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<int>("code");
    const auto row = [](const char* name, QKeyCombination k, int code) {
        QTest::newRow(name) << QKeySequence(k) << code;
    };
    // The composer's and the reader's default shortcuts.
    row("Ctrl+N", Qt::CTRL | Qt::Key_N, 16384 + 0x4E);
    row("Ctrl+Q", Qt::CTRL | Qt::Key_Q, 16384 + 0x51);
    row("Ctrl+F4", Qt::CTRL | Qt::Key_F4, 16384 + 0x73);
    // Function keys count up from 0x70, so F9 is 0x70 + 8 = 0x78 and F24 is 0x70 + 23 = 0x87.
    row("F1", QKeyCombination(Qt::Key_F1), 0x70);
    row("F9", QKeyCombination(Qt::Key_F9), 0x78);
    row("F24", QKeyCombination(Qt::Key_F24), 0x87);
    row("Ctrl+Alt+S", Qt::CTRL | Qt::ALT | Qt::Key_S, 16384 + 32768 + 0x53);
    row("Ctrl+Shift+Alt+Z", Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Z, 16384 + 8192 + 32768 + 0x5A);
    row("Shift+5", Qt::SHIFT | Qt::Key_5, 8192 + 0x35);
    row("Left", QKeyCombination(Qt::Key_Left), 0x25);
    row("Alt+Down", Qt::ALT | Qt::Key_Down, 32768 + 0x28);
    row("Home", QKeyCombination(Qt::Key_Home), 0x24);
    row("End", QKeyCombination(Qt::Key_End), 0x23);
    row("PgUp", QKeyCombination(Qt::Key_PageUp), 0x21);
    row("Ctrl+PgDown", Qt::CTRL | Qt::Key_PageDown, 16384 + 0x22);
    row("Insert", QKeyCombination(Qt::Key_Insert), 0x2D);
    row("Delete", QKeyCombination(Qt::Key_Delete), 0x2E);
    row("Escape", QKeyCombination(Qt::Key_Escape), 0x1B);
    row("Tab", QKeyCombination(Qt::Key_Tab), 0x09);
    row("Return", QKeyCombination(Qt::Key_Return), 0x0D);
    row("Space", QKeyCombination(Qt::Key_Space), 0x20);
    row("Backspace", QKeyCombination(Qt::Key_Backspace), 0x08);
    // The keypad flag adds no bit to the code; it selects separate key numbers instead, so Numpad
    // - is 0x6D while the main-row - is 0xBD.
    row("Numpad 0", Qt::KeypadModifier | Qt::Key_0, 0x60);
    row("Ctrl+Numpad 9", QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_9), 16384 + 0x69);
    row("Numpad *", Qt::KeypadModifier | Qt::Key_Asterisk, 0x6A);
    row("Numpad +", Qt::KeypadModifier | Qt::Key_Plus, 0x6B);
    row("Numpad -", Qt::KeypadModifier | Qt::Key_Minus, 0x6D);
    row("Numpad .", Qt::KeypadModifier | Qt::Key_Period, 0x6E);
    row("Numpad /", Qt::KeypadModifier | Qt::Key_Slash, 0x6F);
    // Punctuation keys get numbers from 0xBA upward that do not follow their characters' codes.
    row("Ctrl+;", Qt::CTRL | Qt::Key_Semicolon, 16384 + 0xBA);
    row("=", QKeyCombination(Qt::Key_Equal), 0xBB);
    row("Ctrl+,", Qt::CTRL | Qt::Key_Comma, 16384 + 0xBC);
    row("-", QKeyCombination(Qt::Key_Minus), 0xBD);
    row(".", QKeyCombination(Qt::Key_Period), 0xBE);
    row("/", QKeyCombination(Qt::Key_Slash), 0xBF);
    row("`", QKeyCombination(Qt::Key_QuoteLeft), 0xC0);
    row("[", QKeyCombination(Qt::Key_BracketLeft), 0xDB);
    row("backslash", QKeyCombination(Qt::Key_Backslash), 0xDC);
    row("]", QKeyCombination(Qt::Key_BracketRight), 0xDD);
    row("'", QKeyCombination(Qt::Key_Apostrophe), 0xDE);
}

void TestShortcuts::codes()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(int, code);
    // Both directions are checked, so every row must round-trip exactly: code to sequence must
    // give back the same QKeySequence, modifiers included.
    QCOMPARE(shortcutCode(sequence), code);
    QCOMPARE(keySequenceFromCode(code), sequence);
}

void TestShortcuts::keysWithoutCode_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    // An empty sequence and a key with no number both map to 0, so a 0 result cannot tell them
    // apart.
    QTest::newRow("none") << QKeySequence();
    QTest::newRow("media key") << QKeySequence(Qt::Key_MediaPlay);
    QTest::newRow("letter outside Latin") << QKeySequence(QKeyCombination(Qt::CTRL, Qt::Key(0x416))); // Cyrillic
}

void TestShortcuts::keysWithoutCode()
{
    QFETCH(QKeySequence, sequence);
    QCOMPARE(shortcutCode(sequence), 0);
}

void TestShortcuts::codesWithoutKey_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("zero") << 0;
    // -16462 is the negative of Ctrl+N (16384 + 0x4E), so a negative code must be rejected rather
    // than have its bits read.
    QTest::newRow("negative") << -16462;
    QTest::newRow("unassigned virtual key") << 0x07;
    // 0x100 sets a bit above the key byte but below Shift's 8192, and that stray bit must void the
    // whole code.
    QTest::newRow("bits between key and Shift") << (0x4E | 0x100);
    // 0x10000 lies above Alt's 32768, the highest modifier value.
    QTest::newRow("beyond 16 bits") << 0x10000 + 0x4E;
}

void TestShortcuts::codesWithoutKey()
{
    QFETCH(int, code);
    // An invalid code gives an empty sequence, never a partial one made of only its valid bits.
    QVERIFY(keySequenceFromCode(code).isEmpty());
}

void TestShortcuts::shiftedPunctuationIsTheSameKey()
{
    // Qt reports Shift+; as ':' with Shift; the stored code names the key, which is ';'.
    QCOMPARE(shortcutCode(QKeySequence(Qt::SHIFT | Qt::Key_Colon)), 8192 + 0xBA);
    // Shift+Backtab is stored as Shift plus Tab's 0x09.
    QCOMPARE(shortcutCode(QKeySequence(Qt::SHIFT | Qt::Key_Backtab)), 8192 + 0x09);
    // The reverse conversion yields Semicolon, not Colon, so Shift+Colon does not round-trip to
    // the same sequence.
    QCOMPARE(keySequenceFromCode(8192 + 0xBA), QKeySequence(Qt::SHIFT | Qt::Key_Semicolon));
}

void TestShortcuts::fieldTakesTheCombinationPressed()
{
    ShortcutField field;
    field.setObjectName(QStringLiteral("ElHotKey5"));
    field.show();
    QSignalSpy changed(&field, &ShortcutField::hotKeyChanged);
    // A single press of Ctrl+Alt+S must be taken as the whole combination.
    QTest::keyClick(&field, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(field.hotKey(), 16384 + 32768 + 0x53);
    QCOMPARE(field.keySequence(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    QCOMPARE(field.text(), field.keySequence().toString(QKeySequence::NativeText));
    // One accepted press emits exactly one hotKeyChanged.
    QCOMPARE(changed.count(), 1);

    QTest::keyClick(&field, Qt::Key_Control, Qt::ControlModifier); // a modifier alone is no key
    QCOMPARE(field.hotKey(), 16384 + 32768 + 0x53);
    // Tab is recorded as the shortcut rather than moving focus away from the field.
    QTest::keyClick(&field, Qt::Key_Tab);
    QCOMPARE(field.hotKey(), 0x09);
    QTest::keyClick(&field, Qt::Key_F2, Qt::ControlModifier);
    QCOMPARE(field.hotKey(), 16384 + 0x71);
    // Backspace on its own clears the field to code 0 instead of being stored as a shortcut.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QCOMPARE(field.hotKey(), 0);

    field.setHotKey(0x07); // no such key: no shortcut rather than a wrong one
    QCOMPARE(field.hotKey(), 0);
    // Setting through the property system must reach keySequence, so the field needs a declared
    // HotKey property.
    field.setProperty("HotKey", 16384 + 0x4E);
    QCOMPARE(field.keySequence(), QKeySequence(Qt::CTRL | Qt::Key_N));
}

void TestShortcuts::escapeAndBackspaceInTheField_data()
{
    QTest::addColumn<QList<int>>("keys"); // pressed in turn after the field has Ctrl+O; Qt key | modifiers
    QTest::addColumn<int>("code");        // the field's value afterwards
    QTest::addColumn<bool>("passedOn");   // the last key went on to the window
    // Ctrl+O is the value set before each row's key presses; Escape restores it.
    const int ctrlO = 16384 + 0x4F;
    const int ctrlJ = 16384 + 0x4A;
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("Escape with nothing to cancel goes to the window") << QList<int>{Qt::Key_Escape} << ctrlO << true;
    QTest::newRow("Escape cancels a new combination") << QList<int>{ctrl | Qt::Key_J, Qt::Key_Escape} << ctrlO << false;
    // One Escape undoes every change since Ctrl+O was set, not only the last key.
    QTest::newRow("Escape cancels several changes at once")
        << QList<int>{ctrl | Qt::Key_J, Qt::Key_F5, Qt::Key_Backspace, Qt::Key_Escape} << ctrlO << false;
    // After an Escape has restored the value, nothing is left to cancel, so the second Escape goes
    // to the window.
    QTest::newRow("Escape, then Escape again goes to the window")
        << QList<int>{ctrl | Qt::Key_J, Qt::Key_Escape, Qt::Key_Escape} << ctrlO << true;
    QTest::newRow("Escape cancels a clear") << QList<int>{Qt::Key_Backspace, Qt::Key_Escape} << ctrlO << false;
    QTest::newRow("Backspace clears") << QList<int>{Qt::Key_Backspace} << 0 << false;
    QTest::newRow("Delete clears") << QList<int>{Qt::Key_Delete} << 0 << false;
    // Escape with Ctrl is stored like any other key, as 16384 + 0x1B.
    QTest::newRow("a combination with Escape is still a combination")
        << QList<int>{ctrl | Qt::Key_Escape} << 16384 + 0x1B << false;
    QTest::newRow("Ctrl+J stays") << QList<int>{ctrl | Qt::Key_J} << ctrlJ << false;
}

void TestShortcuts::escapeAndBackspaceInTheField()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, code);
    QFETCH(bool, passedOn);
    // The field in a window that sees what the field leaves to it.
    struct Window : QWidget
    {
        int escapes = 0;
        // Only keys the field leaves unhandled reach this handler, so the counter shows which
        // Escapes went through.
        void keyPressEvent(QKeyEvent* e) override
        {
            if (e->key() == Qt::Key_Escape)
                ++escapes;
        }
    } window;
    // The window is the parent and deletes the field with itself.
    auto* field = new ShortcutField(&window);
    field->setKeySequence(QKeySequence(QStringLiteral("Ctrl+O")));
    window.show();
    field->setFocus();
    int escapesBefore = 0;
    for (int k : keys) {
        // The count is taken before each key, so after the loop only the last key decides
        // passedOn.
        escapesBefore = window.escapes;
        // Each list entry packs a Qt key with its modifier flags; the mask splits them apart
        // again.
        const Qt::KeyboardModifiers mods = Qt::KeyboardModifiers(k & int(Qt::KeyboardModifierMask));
        QTest::keyClick(field, Qt::Key(k & ~int(Qt::KeyboardModifierMask)), mods);
    }
    QCOMPARE(field->hotKey(), code);
    QCOMPARE(window.escapes > escapesBefore, passedOn);
}

void TestShortcuts::storedFormOfAnActionShortcut()
{
    QAction action;
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3));
    // 16498 = 16384 + 0x72, Ctrl plus F3 (0x70 + 2), written as a decimal string.
    QCOMPARE(FormStorage::toStored(action.shortcut()), QStringLiteral("16498"));
    bool ok = false;
    QCOMPARE(FormStorage::fromStored(QStringLiteral("16498"), QMetaType::fromType<QKeySequence>(), &ok)
                 .value<QKeySequence>(),
             QKeySequence(Qt::CTRL | Qt::Key_F3));
    QVERIFY(ok);
    // "0" reads back as an empty sequence, matching code 0 meaning no shortcut.
    QVERIFY(FormStorage::fromStored(QStringLiteral("0"), QMetaType::fromType<QKeySequence>(), &ok)
                .value<QKeySequence>()
                .isEmpty());
}

QTEST_MAIN(TestShortcuts)
#include "test_shortcuts.moc"
