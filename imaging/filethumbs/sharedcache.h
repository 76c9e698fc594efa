#pragma once

#include "core/result.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// The desktop's shared thumbnail cache, as file managers keep it: one PNG a file under
// <cache>/thumbnails/normal (128 pixels) or large (256 pixels), named after the MD5 of the file's URI,
// carrying the URI and the file's modification time in its text chunks. A thumbnail made by a file
// manager is used as it stands, and one made here serves the file managers too.
namespace orvelle::imaging::sharedthumbnails {

enum class Flavour { Normal, Large };

// The longest side of the thumbnails of a flavour: 128 or 256.
int maxSide(Flavour flavour);
// The flavour whose thumbnails cover a cell of this size without enlarging.
Flavour flavourFor(QSize cell);

// "file://" + the absolute path with every byte outside A-Z a-z 0-9 and !$&'()*+,-./:=@_~ written as
// %XX (upper-case hex, UTF-8), the form the desktop's file managers hash.
QByteArray fileUri(const QString& absolutePath);
// The cache folder: $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails when the variable is unset or
// not an absolute path.
QString defaultRoot();

struct Entry
{
    QImage image;
    QSize original; // the picture's own size when the entry states it, else invalid
};

class Cache
{
public:
    explicit Cache(QString root = defaultRoot()) : m_root(std::move(root)) {}

    QString root() const { return m_root; }
    // Where the thumbnail of this file lives.
    QString entryPath(const QString& absolutePath, Flavour flavour) const;

    // The stored thumbnail when it belongs to this file as it is now: its URI is the file's and its
    // modification time the file's, to the second. Otherwise (none, stale, unreadable) nothing.
    std::optional<Entry> find(const QString& absolutePath, const QDateTime& modified, Flavour flavour) const;

    // Stores a thumbnail (its longest side at most the flavour's) for the file as it is now. The
    // file appears whole or not at all: written beside it under another name, then renamed. The
    // entry is readable by its owner only (0600), the folders are created private (0700). Files
    // inside the cache itself are never stored.
    Status store(const QString& absolutePath, const QDateTime& modified, Flavour flavour, const Entry& entry) const;

private:
    QString m_root;
};

} // namespace orvelle::imaging::sharedthumbnails
