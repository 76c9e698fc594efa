#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>

// The model behind a recent-file menu: paths most recent first. The menus that mirror it live
// with the desktop pieces.
namespace orvelle {

class RecentFileList
{
public:
    QStringList files;
    int maxEntries = 9; // both programs set 19
    bool numbered = true;
    bool fullPath = true;
    QString hintFormat = QStringLiteral("Opens %s");
    QString prefix = QStringLiteral("File");

    // Ignored when empty; removes an equal entry (ASCII case-insensitive), trims to
    // maxEntries - 1, inserts at the front.
    // The path is taken by value: a caller may pass one of the list's own entries, which is
    // erased on the way.
    void add(QString path);
    void remove(QString path);
    void rename(const QString& oldPath, const QString& newPath);
    // Clears the list and reads every line unchanged (no de-duplication, no trimming). A missing
    // file gives an empty list and an error.
    Status loadFromFile(const QString& fileName);
    // One path a line, CR LF, Windows-1252, written atomically.
    Status saveToFile(const QString& fileName) const;

    // Menu captions: "&" doubled; "&<i+1> text" for i < 10, two blanks + text after.
    QString caption(int index) const;
    QString hint(int index) const;

    static bool sameEntry(const QString& a, const QString& b); // ASCII case-insensitive
};

} // namespace orvelle
