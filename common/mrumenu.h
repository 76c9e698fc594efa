#pragma once

#include "core/mru.h"
#include "core/result.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace orvelle {

// A recent-file list shown as menu items directly after an anchor item of a menu: the anchor, a
// separator, then one item per entry ("&1 path", ..., "&10 path", "  path" from the eleventh on).
// Every change of the list rebuilds the items; an empty list inserts nothing, not even the
// separator. Each entry item carries its index as data and "Opens <path>" as status tip; a click
// raises chosen() with the entry's path.
class MRUMenu : public QObject
{
    Q_OBJECT

public:
    // Both programs keep this many entries in every list.
    static constexpr int DefaultMaxEntries = 19;

    MRUMenu(QMenu* menu, QAction* anchor, QObject* parent = nullptr);

    const RecentFileList& list() const { return m_list; }
    const QStringList& files() const { return m_list.files; }
    int count() const { return int(m_list.files.size()); }
    bool isEmpty() const { return m_list.files.isEmpty(); }

    // By value, as the list's own: the path may be an entry of this list (a clicked item's).
    void add(QString path);
    void remove(QString path);
    void setFiles(const QStringList& files);
    // Clears the list and reads the file. A missing file gives an empty list and an error.
    Status loadFromFile(const QString& fileName);
    Status saveToFile(const QString& fileName) const;

    int maxEntries() const { return m_list.maxEntries; }
    void setMaxEntries(int max) { m_list.maxEntries = max; }
    void setNumbered(bool on);
    void setFullPath(bool on);
    void setHint(const QString& format);

    QMenu* menu() const { return m_menu; }
    QAction* anchor() const { return m_anchor; }
    // The items this list has inserted after the anchor (the separator first).
    const std::vector<QAction*>& insertedItems() const { return m_items; }

signals:
    // An entry's item was clicked.
    void chosen(const QString& path);
    // After every rebuild of the items.
    void changed();

private:
    void rebuild();

    RecentFileList m_list;
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_anchor;
    std::vector<QAction*> m_items;
};

// The pair pattern: one list file shown by two lists (the File sub-menu and a tool button's
// drop-down), or by one list alone. Additions go to both lists and reach the file when the owner
// saves at close; clearing asks first and then empties the file at once and reloads both lists.
// The clear items and the File sub-menu are enabled exactly when the list holds entries.
class MRUPair : public QObject
{
    Q_OBJECT

public:
    // second may be nullptr for a list shown once.
    MRUPair(MRUMenu* first, MRUMenu* second, QString fileName, QObject* parent = nullptr);

    MRUMenu* first() const { return m_first; }
    MRUMenu* second() const { return m_second; }
    const QString& fileName() const { return m_fileName; }

    // The items that clear the list (the anchors, as a rule) and the File sub-menu to enable.
    void addClearItem(QAction* clearItem);
    void setSubMenu(QMenu* subMenu);
    // The confirmation text, set by the owner's language switch (213 in the composer, 157 in the reader).
    void setClearQuestion(const QString& text) { m_clearQuestion = text; }
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

    // By value: the path may be an entry of one of the two lists, which the first call erases.
    void add(QString path);
    void remove(QString path);
    // Loads both lists from the file. A missing file leaves both lists empty; a file that exists but
    // cannot be read is an error, and is then kept: save() refuses to write over it.
    Status load();
    // Writes the first list to the file (the second is never written itself).
    Status save() const;
    bool fileUnreadable() const { return m_unreadable; }
    // What the last load() could not read, and that the file is kept; empty after a good load.
    QString loadError() const { return m_loadError; }
    // Asks; on OK writes an empty list over the file and reloads both lists. Returns true when the
    // lists were cleared. A failed write is shown as an error and leaves the lists as they were.
    bool clear();

    void updateEnabled();

signals:
    // An entry of either list was clicked.
    void chosen(const QString& path);

private:
    QString keptMessage() const;

    QPointer<MRUMenu> m_first;
    QPointer<MRUMenu> m_second;
    QString m_fileName;
    std::vector<QPointer<QAction>> m_clearItems;
    QPointer<QMenu> m_subMenu;
    QPointer<QWidget> m_dialogParent;
    QString m_clearQuestion = QStringLiteral("Are you sure you want to clear the list ?");
    bool m_unreadable = false;
    QString m_loadError;
};

} // namespace orvelle
