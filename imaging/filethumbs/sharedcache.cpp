/*
 * Reads and writes the desktop's shared thumbnail cache. Each file's thumbnail is a PNG whose name
 * is the hex MD5 of the file's percent-encoded URI, under normal or large depending on the
 * flavour. find() accepts an entry only if its stored pixel size is modest and its URI and
 * modification-time text chunks match the file, so stale or colliding entries count as absent.
 * store() writes those same keys into a copy of the image, creates private folders on first use,
 * and writes through a temporary file that is then renamed over the entry. Both paths build the
 * name and the stored URI through fileUri(), so the two always agree.
 */
#include "imaging/filethumbs/sharedcache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>

#include <cstdio>

namespace orvelle::imaging::sharedthumbnails {

namespace {

// An entry larger than this is not one of ours nor a file manager's: it is ignored rather than decoded.
constexpr int kLargestEntrySide = 1024;

bool isUriSafe(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    static constexpr char kKept[] = "!$&'()*+,-./:=@_~";
    // The literal's terminating NUL is part of the array this loop walks, hence the k != '\0'
    // test, which keeps a zero byte from ever counting as safe.
    for (const char k : kKept)
        if (k != '\0' && c == static_cast<unsigned char>(k))
            return true;
    return false;
}

// Private folders, as the shared cache asks of those who make them.
bool makePrivateFolder(const QString& path)
{
    // An existing folder keeps whatever permissions it already has; only a folder created here is
    // made owner-only.
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    // mkpath also creates missing parents, but only the last folder of the path gets the 0700
    // permissions here.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

} // namespace

int maxSide(Flavour flavour)
{
    return flavour == Flavour::Large ? 256 : 128;
}

Flavour flavourFor(QSize cell)
{
    // Goes by the cell's longer side. A 128×96 cell gets Normal; a 160×120 cell gets Large.
    return std::max(cell.width(), cell.height()) <= 128 ? Flavour::Normal : Flavour::Large;
}

QByteArray fileUri(const QString& absolutePath)
{
    const QByteArray path = absolutePath.toUtf8();
    QByteArray uri("file://");
    // Three output bytes per input byte covers the worst case, where every byte becomes %XX.
    uri.reserve(uri.size() + path.size() * 3);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : path) {
        // Working on 0..255 keeps the nibble shifts below correct for UTF-8 bytes. For example,
        // 0xC3 encodes as %C3.
        const auto c = static_cast<unsigned char>(ch);
        if (isUriSafe(c)) {
            uri.append(ch);
        } else {
            uri.append('%');
            uri.append(kHex[c >> 4]);
            uri.append(kHex[c & 15]);
        }
    }
    return uri;
}

QString defaultRoot()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative value is treated the same as an unset one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails");
}

QString Cache::entryPath(const QString& absolutePath, Flavour flavour) const
{
    // The hash is taken over the same URI that the entry carries in Thumb::URI, so find() can
    // confirm the match after the hash has picked the file.
    const QByteArray hash = QCryptographicHash::hash(fileUri(absolutePath), QCryptographicHash::Md5).toHex();
    return m_root + (flavour == Flavour::Large ? QStringLiteral("/large/") : QStringLiteral("/normal/")) +
           QString::fromLatin1(hash) + QStringLiteral(".png");
}

std::optional<Entry> Cache::find(const QString& absolutePath, const QDateTime& modified, Flavour flavour) const
{
    QImageReader reader(entryPath(absolutePath, flavour), "png");
    if (!reader.canRead())
        return std::nullopt;
    // The size comes from the PNG header, so an oversized or corrupt entry is refused before its
    // pixels are allocated.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.width() > kLargestEntrySide || stored.height() > kLargestEntrySide)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Both keys must be there and match: a thumbnail of another file that hashed alike, or of an
    // older version of this one, is not used.
    if (image.text(QStringLiteral("Thumb::URI")).toUtf8() != fileUri(absolutePath))
        return std::nullopt;
    bool ok = false;
    // Both sides are whole seconds, so a modification time with milliseconds still matches.
    // Whitespace around the stored number is tolerated.
    const qint64 mtime = image.text(QStringLiteral("Thumb::MTime")).trimmed().toLongLong(&ok);
    if (!ok || mtime != modified.toSecsSinceEpoch())
        return std::nullopt;
    Entry entry;
    // When either key is absent or not a positive number, original stays invalid.
    const int w = image.text(QStringLiteral("Thumb::Image::Width")).toInt();
    const int h = image.text(QStringLiteral("Thumb::Image::Height")).toInt();
    if (w > 0 && h > 0)
        entry.original = QSize(w, h);
    entry.image = std::move(image);
    return entry;
}

Status Cache::store(const QString& absolutePath, const QDateTime& modified, Flavour flavour, const Entry& entry) const
{
    if (entry.image.isNull())
        return Status::failure(QStringLiteral("There is no thumbnail to store."));
    const QString root = QDir::cleanPath(m_root);
    // Comparing cleaned paths with a trailing slash stops a sibling folder such as thumbnails-old
    // from matching the root prefix, and stops the cache from storing thumbnails of its own
    // entries.
    if (QDir::cleanPath(absolutePath).startsWith(root + QLatin1Char('/')))
        return Status::failure(QStringLiteral("Thumbnails of the thumbnail cache itself are not stored."));
    const QString target = entryPath(absolutePath, flavour);
    const QString folder = QFileInfo(target).absolutePath();
    // The root is made first, so it too is private when it did not exist before.
    if (!makePrivateFolder(root) || !makePrivateFolder(folder))
        return Status::failure(QStringLiteral("Cannot create the thumbnail folder %1.").arg(folder));

    // The text keys are set on this local image, leaving the const entry as it was.
    QImage image = entry.image;
    image.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(fileUri(absolutePath)));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(modified.toSecsSinceEpoch()));
    const QFileInfo info(absolutePath);
    // Thumb::Size is the file's current size in bytes; find() does not check it.
    image.setText(QStringLiteral("Thumb::Size"), QString::number(info.size()));
    if (entry.original.isValid()) {
        image.setText(QStringLiteral("Thumb::Image::Width"), QString::number(entry.original.width()));
        image.setText(QStringLiteral("Thumb::Image::Height"), QString::number(entry.original.height()));
    }
    image.setText(QStringLiteral("Software"), QStringLiteral("Orvelle"));

    // A temporary file is created readable by its owner only; renaming it over the entry replaces the
    // entry in one step, so another program never reads half a thumbnail.
    QTemporaryFile temp(folder + QStringLiteral("/.orvelle-XXXXXX.png"));
    if (!temp.open())
        return Status::failure(QStringLiteral("Cannot write in the thumbnail folder %1.").arg(folder));
    QImageWriter writer(&temp, "png");
    if (!writer.write(image) || !temp.flush())
        return Status::failure(QStringLiteral("Cannot write the thumbnail %1.").arg(target));
    // Permissions are set before the rename, so the entry appears already at 0600.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    temp.close();
    // Both names go through QFile::encodeName so that non-ASCII paths reach the filesystem in its
    // encoding. The temporary sits in the target's own folder.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return Status::failure(QStringLiteral("Cannot replace the thumbnail %1.").arg(target));
    // Auto-removal is switched off only after a successful rename. On every earlier failure,
    // QTemporaryFile deletes the temporary when it goes out of scope.
    temp.setAutoRemove(false);
    return {};
}

} // namespace orvelle::imaging::sharedthumbnails
