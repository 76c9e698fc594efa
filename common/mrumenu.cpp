/*
 * Shows recent-file lists as menu items and joins two such lists over one list file. MRUMenu keeps
 * a RecentFileList; each change to it calls rebuild(), which takes out the items inserted last
 * time, inserts a separator and one item per entry right after the anchor, and emits changed().
 * MRUPair passes additions and removals to both menus, loads both from the same file and saves
 * only the first. Each menu's changed() drives the pair's updateEnabled(). A file that exists but
 * cannot be read marks the pair unreadable, and save() then refuses to write over it.
 */
#include "common/mrumenu.h"

#include "common/dialogs.h"
#include "common/language.h"
#include "core/listfile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace orvelle {

MRUMenu::MRUMenu(QMenu* menu, QAction* anchor, QObject* parent) : QObject(parent), m_menu(menu), m_anchor(anchor)
{
    // Every list starts with the shared cap; setMaxEntries changes it later without a rebuild.
    m_list.maxEntries = DefaultMaxEntries;
}

void MRUMenu::add(QString path)
{
    m_list.add(path);
    rebuild();
}

void MRUMenu::remove(QString path)
{
    m_list.remove(path);
    rebuild();
}

void MRUMenu::setFiles(const QStringList& files)
{
    m_list.files = files;
    rebuild();
}

Status MRUMenu::loadFromFile(const QString& fileName)
{
    // Rebuilt even when the read fails, so the items match whatever the list holds afterwards.
    Status s = m_list.loadFromFile(fileName);
    rebuild();
    return s;
}

Status MRUMenu::saveToFile(const QString& fileName) const
{
    return m_list.saveToFile(fileName);
}

void MRUMenu::setNumbered(bool on)
{
    m_list.numbered = on;
    rebuild();
}

void MRUMenu::setFullPath(bool on)
{
    m_list.fullPath = on;
    rebuild();
}

void MRUMenu::setHint(const QString& format)
{
    m_list.hintFormat = format;
    rebuild();
}

void MRUMenu::rebuild()
{
    for (QAction* a : m_items) {
        if (m_menu)
            m_menu->removeAction(a);
        // Later, not now: a click handler that removes its own entry runs inside that item's signal.
        a->deleteLater();
    }
    m_items.clear();
    // Menu and anchor are QPointers and may be gone. Then nothing is inserted, but changed() still
    // fires so the pair re-evaluates its clear items.
    if (!m_menu || !m_anchor) {
        emit changed();
        return;
    }
    const QList<QAction*> actions = m_menu->actions();
    const qsizetype at = actions.indexOf(m_anchor.data());
    // An anchor no longer in the menu also gets no items.
    if (at < 0) {
        emit changed();
        return;
    }
    // insertAction puts an item before another: "directly after the anchor" is before the item
    // that follows it (or at the end).
    QAction* before = at + 1 < actions.size() ? actions[at + 1] : nullptr;
    // With actions [Open, Save, Recent, Quit] and Recent as anchor, before is Quit, so every
    // insert lands before Quit: Recent, separator, entry 0, entry 1, ..., Quit.
    const auto insert = [&](QAction* a) {
        if (before)
            m_menu->insertAction(before, a);
        else
            m_menu->addAction(a);
    };
    // An empty list inserts no separator either.
    if (!m_list.files.isEmpty()) {
        auto* separator = new QAction(m_menu);
        separator->setSeparator(true);
        insert(separator);
        m_items.push_back(separator);
    }
    for (int i = 0; i < m_list.files.size(); ++i) {
        auto* item = new QAction(m_list.caption(i), m_menu);
        item->setStatusTip(m_list.hint(i));
        item->setToolTip(m_list.hint(i));
        // The index stored here is what the click handler reads back to find the path.
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, item] {
            // The bounds check stops an item from reading past the end of a list that has since
            // shrunk.
            const int index = item->data().toInt();
            // A copy: the slots may change the list (a vanished file's entry is removed).
            if (index >= 0 && index < m_list.files.size())
                emit chosen(QString(m_list.files[index]));
        });
        insert(item);
        m_items.push_back(item);
    }
    emit changed();
}

MRUPair::MRUPair(MRUMenu* first, MRUMenu* second, QString fileName, QObject* parent)
    : QObject(parent), m_first(first), m_second(second), m_fileName(std::move(fileName))
{
    // Null menus are skipped, so a single-list pair works. The pair re-emits chosen() from either
    // menu.
    for (MRUMenu* m : {first, second}) {
        if (!m)
            continue;
        connect(m, &MRUMenu::chosen, this, &MRUPair::chosen);
        connect(m, &MRUMenu::changed, this, &MRUPair::updateEnabled);
    }
}

void MRUPair::addClearItem(QAction* clearItem)
{
    m_clearItems.emplace_back(clearItem);
    connect(clearItem, &QAction::triggered, this, [this] { clear(); });
    updateEnabled();
}

void MRUPair::setSubMenu(QMenu* subMenu)
{
    m_subMenu = subMenu;
    updateEnabled();
}

void MRUPair::add(QString path)
{
    for (MRUMenu* m : {m_first.data(), m_second.data()}) {
        if (m)
            m->add(path);
    }
}

void MRUPair::remove(QString path)
{
    for (MRUMenu* m : {m_first.data(), m_second.data()}) {
        if (m)
            m->remove(path);
    }
}

Status MRUPair::load()
{
    Status result;
    // Reset first, so each load judges the file afresh.
    m_unreadable = false;
    m_loadError.clear();
    for (MRUMenu* m : {m_first.data(), m_second.data()}) {
        if (!m)
            continue;
        // Both menus read the same file.
        Status s = m->loadFromFile(m_fileName);
        // The installation delivers no list files: a list never used yet simply has no file.
        if (!s && QFileInfo::exists(m_fileName)) {
            result = s;
            m_unreadable = true;
        }
    }
    // The reader's error, a newline, then the note that the file is kept.
    if (m_unreadable)
        m_loadError = result.error() + QLatin1Char('\n') + keptMessage();
    return result;
}

QString MRUPair::keptMessage() const
{
    // Language index 1 gives the French text and any other gives the English one; %1 is the file
    // name with native separators.
    return (currentLanguageIndex() == 1
                ? QStringLiteral("%1 est conserv\u00E9 tel quel : les fichiers r\u00E9cents de cette session n'y seront "
                                 "pas enregistr\u00E9s.")
                : QStringLiteral("%1 is kept as it is: the recent files of this session will not be written to it."))
        .arg(QDir::toNativeSeparators(m_fileName));
}

Status MRUPair::save() const
{
    // With no first list there is nothing to write, and the result is a success.
    if (!m_first)
        return {};
    // The file may hold entries this run never saw: it is not written over with what little we have.
    if (m_unreadable)
        return Status::failure(keptMessage());
    return m_first->saveToFile(m_fileName);
}

bool MRUPair::clear()
{
    // A declined question leaves the file and both lists untouched.
    if (!dialogs().question(m_dialogParent, QString(), m_clearQuestion))
        return false;
    Status written = listfile::writeFileAtomic(m_fileName, QByteArray());
    if (!written) {
        dialogs().error(m_dialogParent, QString(), written.error());
        return false;
    }
    (void)load();
    return true;
}

void MRUPair::updateEnabled()
{
    // The first list decides when it exists, otherwise the second. With no lists at all, every
    // clear item is disabled.
    const bool any = m_first ? !m_first->isEmpty() : (m_second && !m_second->isEmpty());
    // Clear items destroyed in the meantime are null here and skipped.
    for (const QPointer<QAction>& a : m_clearItems) {
        if (a)
            a->setEnabled(any);
    }
    if (m_subMenu)
        m_subMenu->menuAction()->setEnabled(any);
}

} // namespace orvelle
