#pragma once

// The keyboard letters of a window's menus: in each menu (the menu bar included) every item with a
// caption has a letter, and no two items share one.

#include "common/mnemonics.h"

#include <QStringList>
#include <QWidget>

namespace orvelle::test {

template <typename Menu> void checkLetters(const Menu* menu, QStringList& faults)
{
    QList<QAction*> shown;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            shown << a;
    const QList<QChar> letters = menu->letters();
    const QString where =
        menu->objectName().isEmpty() ? QLatin1String(menu->metaObject()->className()) : menu->objectName();
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i]->isSeparator() || shown[i]->text().isEmpty() || shown[i]->property(NoMnemonicProperty).toBool())
            continue;
        // An item goes without only when every letter and figure of its caption is another item's
        // (a list longer than the keyboard's keys).
        if (letters[i].isNull()) {
            bool keyLeft = false;
            for (qsizetype p = 0; p < shown[i]->text().size(); ++p) {
                const QChar key = mnemonicLetter(shown[i]->text(), int(p));
                keyLeft = keyLeft || (!key.isNull() && !letters.contains(key));
            }
            if (keyLeft)
                faults << QStringLiteral("%1: \"%2\" has no letter").arg(where, shown[i]->text());
        }
        for (int j = 0; j < i; ++j)
            if (!letters[i].isNull() && letters[j] == letters[i])
                faults << QStringLiteral("%1: \"%2\" and \"%3\" share %4")
                              .arg(where, shown[j]->text(), shown[i]->text(), letters[i]);
    }
}

// Every menu of the window, as "menu: fault"; empty when each has its own letters.
inline QStringList menuLetterFaults(QWidget* window)
{
    QStringList faults;
    const QList<MnemonicMenuBar*> bars = window->findChildren<MnemonicMenuBar*>();
    if (bars.isEmpty())
        faults << QStringLiteral("the window has no menu bar with letters");
    for (const MnemonicMenuBar* bar : bars)
        checkLetters(bar, faults);
    for (const MnemonicMenu* menu : window->findChildren<MnemonicMenu*>())
        checkLetters(menu, faults);
    return faults;
}

} // namespace orvelle::test
