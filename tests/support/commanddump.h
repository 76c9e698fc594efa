#pragma once

// A text picture of every command a main window offers: the menu bar as a tree, then every named
// action wherever it lives (pop-up menus, tool-button drop-downs), each with its text, shortcut and
// check state, in English and in French. The window tests compare it with a committed file, so a
// command that loses its name, text or shortcut shows up as a one-line difference.

#include "common/language.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace orvelle::test {

inline QString describeAction(const QAction* a)
{
    QStringList flags;
    if (a->isCheckable())
        flags.append(a->isChecked() ? QStringLiteral("checked") : QStringLiteral("checkable"));
    if (!a->isEnabled())
        flags.append(QStringLiteral("disabled"));
    if (a->menu())
        flags.append(QStringLiteral("submenu"));
    if (a->font().bold())
        flags.append(QStringLiteral("bold"));
    return QStringLiteral("%1 | %2 | %3 | %4")
        .arg(a->objectName(), a->text(), a->shortcut().toString(QKeySequence::PortableText),
             flags.join(QLatin1Char(',')));
}

inline void dumpMenu(const QMenu* menu, int depth, QStringList& out)
{
    for (const QAction* a : menu->actions()) {
        const QString indent(depth * 2, QLatin1Char(' '));
        if (a->isSeparator()) {
            out.append(indent + QStringLiteral("----"));
            continue;
        }
        out.append(indent + describeAction(a));
        if (a->menu())
            dumpMenu(a->menu(), depth + 1, out);
    }
}

inline QStringList dumpCommands(const QWidget& window)
{
    QStringList out;
    out.append(QStringLiteral("[menu bar]"));
    if (const QMenuBar* bar = window.findChild<QMenuBar*>()) {
        for (const QAction* a : bar->actions()) {
            out.append(describeAction(a));
            if (a->menu())
                dumpMenu(a->menu(), 1, out);
        }
    }
    out.append(QStringLiteral("[named actions]"));
    QStringList named;
    for (const QAction* a : window.findChildren<QAction*>()) {
        if (!a->objectName().isEmpty())
            named.append(describeAction(a));
    }
    std::sort(named.begin(), named.end());
    named.removeDuplicates();
    out.append(named);
    return out;
}

// The dump in English, then in French; the program is left in English.
inline QString dumpCommandsInBothLanguages(const QWidget& window)
{
    QStringList out;
    LanguageSwitch::instance().apply(0);
    out.append(QStringLiteral("== English"));
    out.append(dumpCommands(window));
    LanguageSwitch::instance().apply(1);
    out.append(QStringLiteral("== French"));
    out.append(dumpCommands(window));
    LanguageSwitch::instance().apply(0);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A settings file as its sections' sorted lines, each behind its section's name: what a program
// reads back from it, whatever the order the keys were first written in.
inline QString canonicalSettings(const QString& ini)
{
    QStringList lines;
    QString section;
    for (QString line : ini.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            section = line;
            continue;
        }
        lines.append(section + QLatin1Char(' ') + line);
    }
    std::sort(lines.begin(), lines.end());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Compares with the expected file. With ORVELLE_UPDATE_EXPECTED=1 in the environment the file is
// rewritten instead (review the difference before committing it).
inline bool matchesExpectedFile(const QString& actual, const QString& path, QString* firstDifference)
{
    if (qEnvironmentVariableIntValue("ORVELLE_UPDATE_EXPECTED") == 1) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(actual.toUtf8());
        return true;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *firstDifference = QStringLiteral("cannot read ") + path;
        return false;
    }
    const QStringList expected = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    const QStringList got = actual.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::max(expected.size(), got.size()); ++i) {
        const QString e = expected.value(i), g = got.value(i);
        if (e != g || i >= expected.size() || i >= got.size()) {
            *firstDifference = QStringLiteral("line %1: expected \"%2\", got \"%3\"").arg(i + 1).arg(e, g);
            return false;
        }
    }
    return true;
}

} // namespace orvelle::test
