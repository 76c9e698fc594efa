#pragma once

// Commands as data. Each program lists its commands once, in a table of rows (composer/commands.cpp,
// reader/commands.cpp); the menus, the pop-up menus, the stored shortcuts, the configuration windows'
// shortcut pages and the tests read that table. A row gives the command's object name (which settings
// files store, as in "B20.ShortCut"), the catalogue number of its caption, its default shortcut, its
// kind, the menu it belongs to and the window's member function it runs.

#include "common/language.h"
#include "common/mnemonics.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <functional>
#include <span>

namespace orvelle {

enum class CommandKind {
    Plain,     // an item that runs its handler
    Checkable, // an item with a check mark; the handler reads the new state from the item
    Radio,     // one of the exclusive items of its menu (a menu holds at most one such group)
    Submenu,   // a menu: on the menu bar when the row has no parent, else inside its parent menu
    Heading,   // an inert caption in bold between the items of a list (the help topics)
    Separator, // a line between groups of items; it has no name
};

// What a row asks beyond its kind.
enum CommandFlag : unsigned {
    NoFlags = 0,
    StartsChecked = 1u << 0,  // checked on a fresh start, before the stored settings are restored
    StartsDisabled = 1u << 1, // unavailable on a fresh start (the enabling rules change it later)
    StoreShortcut = 1u << 2,  // the settings file keeps the user's shortcut ("<name>.ShortCut")
    StoreChecked = 1u << 3,   // the settings file keeps the check mark ("<name>.Checked")
    StoreCaption = 1u << 4,   // the settings file keeps the caption ("<name>.Caption")
    RunOnToggle = 1u << 5,    // the handler runs on every change of the check mark, restores included
};

template <typename Window> struct Command
{
    const char* name = nullptr;     // object name: settings files and tests find the command by it
    int text = 0;                   // catalogue number of the caption; 0: the window sets the text itself
    const char* shortcut = nullptr; // default shortcut in portable text ("Ctrl+S"); nullptr: none
    CommandKind kind = CommandKind::Plain;
    const char* parent = nullptr;       // object name of the menu the item goes in; nullptr: the menu bar
    std::function<void(Window&)> run{}; // a member function (&Window::saveAs) or a lambda; empty: none
    unsigned flags = NoFlags;
    // Where the window keeps the item or the menu when its own code works with it (enabling rules).
    QAction* Window::*action = nullptr;
    QMenu* Window::*menu = nullptr;

    bool has(CommandFlag f) const { return (flags & f) != 0; }
    QKeySequence defaultShortcut() const
    {
        return shortcut ? QKeySequence::fromString(QLatin1String(shortcut), QKeySequence::PortableText)
                        : QKeySequence();
    }
};

// How a program's items are made, where its two programs differ.
struct CommandBuildOptions
{
    // The item that opens a sub-menu carries the sub-menu's object name as well.
    bool nameSubmenuItems = false;
    // Every item is also an action of the window itself, so that its shortcut works while the item
    // sits in a pop-up menu that is not open.
    bool actionsOnWindow = false;
};

// The items and menus the table made, by object name.
class CommandActions
{
public:
    QAction* action(const QString& name) const { return m_actions.value(name); }
    // The exclusive group of the Radio rows of a menu.
    QActionGroup* radioGroup(const QString& menuName) const { return m_groups.value(menuName); }
    void addRadioGroup(const QString& menuName, QActionGroup* g) { m_groups.insert(menuName, g); }
    QMenu* menu(const QString& name) const { return m_menus.value(name); }
    void addAction(const QString& name, QAction* a) { m_actions.insert(name, a); }
    void addMenu(const QString& name, QMenu* m) { m_menus.insert(name, m); }

private:
    QHash<QString, QAction*> m_actions;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, QActionGroup*> m_groups;
};

// Makes the items of the table in its order, registers their captions with texts and connects their
// handlers to window. A row's parent is a menu made by an earlier row or, for the pop-up menus and
// tool-button drop-downs the window makes itself, a QMenu child of the window with that object name.
template <typename Window>
void buildCommands(Window& window, QMenuBar* bar, std::span<const Command<Window>> table, LanguageTexts& texts,
                   const CommandBuildOptions& options, CommandActions& made)
{
    auto parentMenu = [&](const char* name) -> QMenu* {
        if (!name)
            return nullptr;
        const QString n = QLatin1String(name);
        if (QMenu* m = made.menu(n))
            return m;
        QMenu* m = window.template findChild<QMenu*>(n);
        if (!m)
            qFatal("command table: no menu named %s", name);
        made.addMenu(n, m);
        return m;
    };
    for (const Command<Window>& row : table) {
        QMenu* parent = parentMenu(row.parent);
        if (row.kind == CommandKind::Separator) {
            parent->addSeparator();
            continue;
        }
        const QString name = QLatin1String(row.name);
        if (row.kind == CommandKind::Submenu) {
            // Menus underline their items' letters and open by them.
            QMenu* m = new MnemonicMenu(parent ? static_cast<QWidget*>(parent) : static_cast<QWidget*>(bar));
            if (parent)
                parent->addMenu(m);
            else
                bar->addMenu(m);
            m->setObjectName(name);
            if (options.nameSubmenuItems && parent)
                m->menuAction()->setObjectName(name);
            if (row.has(StartsDisabled))
                m->menuAction()->setEnabled(false);
            if (row.text)
                texts.caption(m, row.text);
            made.addMenu(name, m);
            if (row.menu)
                window.*row.menu = m;
            continue;
        }
        auto* a = new QAction(&window);
        a->setObjectName(name);
        a->setShortcut(row.defaultShortcut());
        parent->addAction(a);
        if (options.actionsOnWindow)
            window.addAction(a);
        if (row.kind == CommandKind::Checkable || row.kind == CommandKind::Radio)
            a->setCheckable(true);
        if (row.kind == CommandKind::Radio) {
            QActionGroup* group = made.radioGroup(QLatin1String(row.parent));
            if (!group) {
                group = new QActionGroup(&window);
                made.addRadioGroup(QLatin1String(row.parent), group);
            }
            group->addAction(a);
        }
        if (row.has(StartsChecked))
            a->setChecked(true);
        if (row.has(StartsDisabled))
            a->setEnabled(false);
        if (row.kind == CommandKind::Heading) {
            QFont bold = a->font();
            bold.setBold(true);
            a->setFont(bold);
            a->setProperty(NoMnemonicProperty, true);
        }
        if (row.text)
            texts.caption(a, row.text);
        if (row.run) {
            Window* w = &window;
            auto run = row.run;
            if (row.has(RunOnToggle))
                QObject::connect(a, &QAction::toggled, &window, [w, run] { run(*w); });
            else
                QObject::connect(a, &QAction::triggered, &window, [w, run] { run(*w); });
        }
        made.addAction(name, a);
        if (row.action)
            window.*row.action = a;
    }
}

// The settings items the rows ask for, in table order: check marks, then captions, then shortcuts.
// Storage is any type with addItem(QObject*, QString) and addValue(QString, getter, setter).
template <typename Window, typename Storage>
void storeCommands(std::span<const Command<Window>> table, const CommandActions& made, Storage& storage)
{
    for (const Command<Window>& row : table)
        if (row.has(StoreChecked))
            storage.addItem(made.action(QLatin1String(row.name)), QStringLiteral("Checked"));
    for (const Command<Window>& row : table) {
        if (!row.has(StoreCaption))
            continue;
        if (QMenu* m = made.menu(QLatin1String(row.name)))
            storage.addValue(
                m->objectName() + QStringLiteral(".Caption"), [m] { return m->title(); },
                [m](const QString& v) { m->setTitle(v); });
        else
            storage.addItem(made.action(QLatin1String(row.name)), QStringLiteral("Caption"));
    }
    for (const Command<Window>& row : table)
        if (row.has(StoreShortcut))
            storage.addItem(made.action(QLatin1String(row.name)), QStringLiteral("ShortCut"));
}

} // namespace orvelle
