/*
 * Picks a distinct access letter for each caption in a menu or menu bar, and makes menus and menu
 * bars honour those letters without any '&' stored in the captions. chooseMnemonics assigns
 * letters greedily in item order. lettersOf and actionOf apply that choice to the visible actions.
 * markLetter inserts the '&' only into the style option used for drawing, and the key handlers map
 * a typed letter back to its action. The choice is computed again from the current captions on
 * every call, so when a caption changes the letters move without any stored state.
 */
#include "common/mnemonics.h"

#include <QActionEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QTimer>

namespace orvelle {

namespace {

// A key a keyboard types alone: A to Z once its accent is taken off, or a figure (long lists such
// as the help topics have more items than the alphabet has letters).
QChar plainLetter(QChar c)
{
    // Form D splits an accented letter into its base and combining marks: 'É' becomes 'E' plus an
    // acute accent, and the first character is 'E'.
    const QString decomposed = QString(c).normalized(QString::NormalizationForm_D);
    const QChar base = decomposed.isEmpty() ? c : decomposed.front();
    const QChar upper = base.toUpper();
    if (upper >= QLatin1Char('0') && upper <= QLatin1Char('9'))
        return upper;
    // Anything else, such as punctuation or a letter outside A–Z, gives a null QChar, meaning no
    // letter.
    return upper >= QLatin1Char('A') && upper <= QLatin1Char('Z') ? upper : QChar();
}

QList<QAction*> shownActions(const QList<QAction*>& actions)
{
    QList<QAction*> out;
    // Hidden actions are left out, so they take no letter away from the shown ones.
    for (QAction* a : actions)
        if (a->isVisible())
            out << a;
    return out;
}

} // namespace

QList<int> chooseMnemonics(const QStringList& captions)
{
    // -1 marks an item that got no letter: an empty caption, or one whose usable letters are all
    // taken.
    QList<int> positions(captions.size(), -1);
    QString used;
    // take succeeds only for a plain letter that no earlier item uses. used holds base letters, so
    // 'é' and 'E' collide.
    const auto take = [&](int item, int position) {
        const QChar l = plainLetter(captions[item].at(position));
        if (l.isNull() || used.contains(l))
            return false;
        used += l;
        positions[item] = position;
        return true;
    };
    // Example: for "Open" and "Options", "Open" takes O at 0. In "Options" the word start O is
    // already used, so the first other letter, p at 1, gives P.
    for (int i = 0; i < captions.size(); ++i) {
        const QString& c = captions[i];
        // Word starts first, in order; then every other letter; figures last.
        QList<int> candidates;
        for (int p = 0; p < c.size(); ++p)
            if (c[p].isLetter() && (p == 0 || !c[p - 1].isLetter()))
                candidates << p;
        for (int p = 0; p < c.size(); ++p)
            if (c[p].isLetter() && !candidates.contains(p))
                candidates << p;
        // Figures are tried after all letters: "Item 10" tries I, t, e, m before 1 and 0.
        for (int p = 0; p < c.size(); ++p)
            if (c[p].isDigit())
                candidates << p;
        for (int p : candidates)
            if (take(i, p))
                break;
    }
    return positions;
}

// Inserts '&' before the chosen position and doubles every '&' already in the caption so that it
// shows literally. With position -1 only the doubling happens: "R&D" at 0 gives "&R&&D".
QString withMnemonic(const QString& caption, int position)
{
    QString out;
    for (int i = 0; i < caption.size(); ++i) {
        if (i == position)
            out += QLatin1Char('&');
        out += caption[i];
        if (caption[i] == QLatin1Char('&'))
            out += QLatin1Char('&');
    }
    return out;
}

QChar mnemonicLetter(const QString& caption, int position)
{
    return position >= 0 && position < caption.size() ? plainLetter(caption[position]) : QChar();
}

QStringList actionCaptions(const QList<QAction*>& actions)
{
    QStringList captions;
    for (QAction* a : actions)
        captions << (a->isSeparator() || a->property(NoMnemonicProperty).toBool() ? QString() : a->text());
    return captions;
}

namespace {

QList<QChar> lettersOf(const QList<QAction*>& actions)
{
    const QStringList captions = actionCaptions(actions);
    const QList<int> positions = chooseMnemonics(captions);
    QList<QChar> letters;
    for (int i = 0; i < captions.size(); ++i)
        letters << mnemonicLetter(captions[i], positions[i]);
    return letters;
}

QAction* actionOf(const QList<QAction*>& actions, QChar letter)
{
    const QList<QChar> letters = lettersOf(actions);
    // The typed character is reduced the same way, so 'e' or 'é' finds the item whose letter is E.
    const QChar wanted = plainLetter(letter);
    for (int i = 0; i < actions.size(); ++i)
        if (!wanted.isNull() && letters[i] == wanted)
            return actions[i];
    return nullptr;
}

// The caption of action drawn with its letter, when the style option carries its text.
void markLetter(QStyleOptionMenuItem* option, const QList<QAction*>& actions, const QAction* action)
{
    // actions holds only the visible actions, so an action not among them gets index -1 and is
    // left as it is.
    const int index = int(actions.indexOf(const_cast<QAction*>(action)));
    if (index < 0 || action->isSeparator())
        return;
    const QStringList captions = actionCaptions(actions);
    const int position = chooseMnemonics(captions)[index];
    // The option's text may carry a shortcut after a tab: only the caption part is marked.
    QString text = option->text;
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    const QString tail = tab >= 0 ? text.mid(tab) : QString();
    const QString caption = tab >= 0 ? text.left(tab) : text;
    // The '&' is inserted only when the drawn text is exactly the action's caption, because the
    // position counts characters of that caption.
    if (caption != captions[index])
        return;
    option->text = withMnemonic(caption, position) + tail;
}

} // namespace

QList<QChar> MnemonicMenu::letters() const
{
    return lettersOf(shownActions(actions()));
}

QAction* MnemonicMenu::actionForLetter(QChar letter) const
{
    return actionOf(shownActions(actions()), letter);
}

void MnemonicMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    markLetter(option, shownActions(actions()), action);
}

void MnemonicMenu::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that keypad figures count as plain keys. Shift is accepted
    // because it types the capital letter, and Alt because Alt+letter is pressed inside an open
    // menu.
    const Qt::KeyboardModifiers m = event->modifiers() & ~Qt::KeypadModifier;
    if ((m == Qt::NoModifier || m == Qt::AltModifier || m == Qt::ShiftModifier) && event->text().size() == 1) {
        QAction* a = actionForLetter(event->text().front());
        if (a && a->isEnabled()) {
            // Through the menu's own keys, so that a sub-menu opens and an item closes the menus
            // before it runs, as a click does.
            setActiveAction(a);
            // Right arrow opens the sub-menu of the active item; Return triggers a plain item.
            QKeyEvent go(QEvent::KeyPress, a->menu() ? Qt::Key_Right : Qt::Key_Return, Qt::NoModifier);
            QMenu::keyPressEvent(&go);
            return;
        }
    }
    // Other keys, and letters that match no enabled item, get QMenu's own handling.
    QMenu::keyPressEvent(event);
}

MnemonicMenuBar::MnemonicMenuBar(QWidget* parent) : QMenuBar(parent)
{
    // F10, within the same window, makes active the first visible, enabled item that has a menu.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, this, [this] {
        for (QAction* a : shownActions(actions()))
            if (a->isEnabled() && a->menu()) {
                setActiveAction(a);
                return;
            }
    });
}

QList<QChar> MnemonicMenuBar::letters() const
{
    return lettersOf(shownActions(actions()));
}

QAction* MnemonicMenuBar::actionForLetter(QChar letter) const
{
    return actionOf(shownActions(actions()), letter);
}

bool MnemonicMenuBar::openMenu(QChar letter)
{
    QAction* a = actionForLetter(letter);
    // A letter that no visible item carries, or whose item is disabled, opens nothing and returns
    // false.
    if (!a || !a->isEnabled())
        return false;
    setActiveAction(a);
    return true;
}

void MnemonicMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenuBar::initStyleOption(option, action);
    markLetter(option, shownActions(actions()), action);
}

void MnemonicMenuBar::actionEvent(QActionEvent* event)
{
    QMenuBar::actionEvent(event);
    // A caption changes with the language: the Alt keys follow once the change is over.
    if (!m_updateQueued) {
        m_updateQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_updateQueued = false;
            updateShortcuts();
        });
    }
}

void MnemonicMenuBar::updateShortcuts()
{
    // The shortcuts are rebuilt from scratch, so none remains for a letter that has moved or gone.
    qDeleteAll(m_shortcuts);
    m_shortcuts.clear();
    for (QChar letter : letters()) {
        // An item without a letter gets no Alt shortcut.
        if (letter.isNull())
            continue;
        // The letter is always A–Z or a figure, and those Unicode values equal Qt's Key_A–Key_Z
        // and Key_0–Key_9 codes.
        auto* s = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(letter.unicode())), this);
        s->setContext(Qt::WindowShortcut);
        // The letter is captured, not the action: openMenu looks it up again when the key is
        // pressed.
        connect(s, &QShortcut::activated, this, [this, letter] { openMenu(letter); });
        m_shortcuts << s;
    }
}

} // namespace orvelle
