#pragma once

// Keyboard letters of the menus. The captions stay the catalogue's texts (tests, settings files and
// dialog titles read them as they are); each menu chooses the letters of its items when it draws
// them, from the captions it shows now, so that both languages get letters of their own without a
// table to keep in step with the catalogues.

#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QStringList>

class QShortcut;

namespace orvelle {

// For each caption, the position of its letter in it, or -1 when it has none: no two captions share
// a letter (compared without case or accent). A caption prefers the first letter of its first word,
// then the first letters of its other words, then any other letter, then a figure of its own;
// earlier captions choose first.
// Empty captions (separators) get -1.
QList<int> chooseMnemonics(const QStringList& captions);

// The caption as a menu draws it: its own "&" doubled and "&" before the letter at position.
QString withMnemonic(const QString& caption, int position);

// The letter at position, upper case and without accent; a null QChar for -1.
QChar mnemonicLetter(const QString& caption, int position);

// An item with this property true takes no letter (an inert heading between the items of a list).
constexpr char NoMnemonicProperty[] = "orvelleNoMnemonic";

// The captions of the items of a menu or menu bar as the letters are chosen from them (separators and
// items without a letter give empty captions).
QStringList actionCaptions(const QList<QAction*>& actions);

// A menu that draws its items with their letters underlined and runs the item whose letter is
// typed while it is open.
class MnemonicMenu : public QMenu
{
    Q_OBJECT

public:
    explicit MnemonicMenu(QWidget* parent = nullptr) : QMenu(parent) {}
    // The letter of each of the menu's actions, in order (a null QChar for none).
    QList<QChar> letters() const;
    QAction* actionForLetter(QChar letter) const;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A menu bar whose menus open with Alt and their letter, and whose first menu opens with F10.
class MnemonicMenuBar : public QMenuBar
{
    Q_OBJECT

public:
    explicit MnemonicMenuBar(QWidget* parent = nullptr);
    QList<QChar> letters() const;
    QAction* actionForLetter(QChar letter) const;
    // Opens the menu of letter (as Alt+letter does); false when no menu has it.
    bool openMenu(QChar letter);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    void actionEvent(QActionEvent* event) override;

private:
    void updateShortcuts();

    QList<QShortcut*> m_shortcuts;
    bool m_updateQueued = false;
};

} // namespace orvelle
