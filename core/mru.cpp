#include "core/mru.h"

#include "core/ansi.h"
#include "core/listfile.h"

#include <algorithm>

namespace orvelle {

namespace {

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

bool RecentFileList::sameEntry(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

void RecentFileList::add(QString path)
{
    if (path.isEmpty())
        return;
    remove(path);
    // A limit below one would leave no room even for the new path; keep at least that one.
    const qsizetype limit = std::max(1, maxEntries);
    while (files.size() >= limit)
        files.removeAt(limit - 1);
    files.prepend(path);
}

void RecentFileList::remove(QString path)
{
    if (path.isEmpty())
        return;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (sameEntry(files[i], path)) {
            files.removeAt(i);
            return;
        }
    }
}

void RecentFileList::rename(const QString& oldPath, const QString& newPath)
{
    if (oldPath == newPath)
        return;
    if (oldPath.isEmpty()) {
        add(newPath);
        return;
    }
    if (newPath.isEmpty()) {
        remove(oldPath);
        return;
    }
    for (QString& entry : files) {
        if (sameEntry(entry, oldPath)) {
            entry = newPath;
            return;
        }
    }
}

Status RecentFileList::loadFromFile(const QString& fileName)
{
    files.clear();
    Result<QByteArray> bytes = listfile::readFile(fileName, listfile::MaxListFileSize);
    if (!bytes)
        return bytes.status();
    files = ansi::splitLines(ansi::decodeStored(*bytes));
    return {};
}

Status RecentFileList::saveToFile(const QString& fileName) const
{
    QByteArray bytes;
    if (std::all_of(files.cbegin(), files.cend(), [](const QString& f) { return ansi::canEncode(f); })) {
        bytes = ansi::joinLinesCrLf(files);
    } else {
        // A path outside the code page would come back as '?' and no longer name its file. Such
        // a list goes out as UTF-8 behind a byte-order mark, which every reader of these files
        // recognises.
        QString text;
        for (const QString& f : files)
            text += f + QStringLiteral("\r\n");
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    }
    return listfile::writeFileAtomic(fileName, bytes);
}

QString RecentFileList::caption(int index) const
{
    if (index < 0 || index >= files.size())
        return {};
    const QString& path = files[index];
    QString text = fullPath ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Doubling keeps an ampersand literal instead of turning the next letter into an accelerator.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (!numbered)
        return text;
    if (index < 10)
        return QLatin1Char('&') + QString::number(index + 1) + QLatin1Char(' ') + text;
    return QStringLiteral("  ") + text;
}

QString RecentFileList::hint(int index) const
{
    if (index < 0 || index >= files.size())
        return {};
    // A small format: "%s" takes the full path, "%%" is a percent sign, anything else stays.
    QString out;
    for (qsizetype i = 0; i < hintFormat.size(); ++i) {
        if (hintFormat[i] == QLatin1Char('%') && i + 1 < hintFormat.size()) {
            if (hintFormat[i + 1] == QLatin1Char('s')) {
                out += files[index];
                ++i;
                continue;
            }
            if (hintFormat[i + 1] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += hintFormat[i];
    }
    return out;
}

} // namespace orvelle
