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

bool TMRUFiles::sameEntry(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

void TMRUFiles::Add(QString path)
{
    if (path.isEmpty())
        return;
    Remove(path);
    // A limit below one would leave no room even for the new path; keep at least that one.
    const qsizetype limit = std::max(1, MaxEntries);
    while (Files.size() >= limit)
        Files.removeAt(limit - 1);
    Files.prepend(path);
}

void TMRUFiles::Remove(QString path)
{
    if (path.isEmpty())
        return;
    for (qsizetype i = 0; i < Files.size(); ++i) {
        if (sameEntry(Files[i], path)) {
            Files.removeAt(i);
            return;
        }
    }
}

void TMRUFiles::Rename(const QString& oldPath, const QString& newPath)
{
    if (oldPath == newPath)
        return;
    if (oldPath.isEmpty()) {
        Add(newPath);
        return;
    }
    if (newPath.isEmpty()) {
        Remove(oldPath);
        return;
    }
    for (QString& entry : Files) {
        if (sameEntry(entry, oldPath)) {
            entry = newPath;
            return;
        }
    }
}

Status TMRUFiles::LoadFromFile(const QString& fileName)
{
    Files.clear();
    Result<QByteArray> bytes = listfile::readFile(fileName, listfile::MaxListFileSize);
    if (!bytes)
        return bytes.status();
    Files = ansi::splitLines(ansi::decodeStored(*bytes));
    return {};
}

Status TMRUFiles::SaveToFile(const QString& fileName) const
{
    QByteArray bytes;
    if (std::all_of(Files.cbegin(), Files.cend(), [](const QString& f) { return ansi::canEncode(f); })) {
        bytes = ansi::joinLinesCrLf(Files);
    } else {
        // A path outside the code page would come back as '?' and no longer name its file. Such
        // a list goes out as UTF-8 behind a byte-order mark, which every reader of these files
        // recognises.
        QString text;
        for (const QString& f : Files)
            text += f + QStringLiteral("\r\n");
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    }
    return listfile::writeFileAtomic(fileName, bytes);
}

QString TMRUFiles::caption(int index) const
{
    if (index < 0 || index >= Files.size())
        return {};
    const QString& path = Files[index];
    QString text = FullPath ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Doubling keeps an ampersand literal instead of turning the next letter into an accelerator.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (!Numbered)
        return text;
    if (index < 10)
        return QLatin1Char('&') + QString::number(index + 1) + QLatin1Char(' ') + text;
    return QStringLiteral("  ") + text;
}

QString TMRUFiles::hint(int index) const
{
    if (index < 0 || index >= Files.size())
        return {};
    // A small format: "%s" takes the full path, "%%" is a percent sign, anything else stays.
    QString out;
    for (qsizetype i = 0; i < Hint.size(); ++i) {
        if (Hint[i] == QLatin1Char('%') && i + 1 < Hint.size()) {
            if (Hint[i + 1] == QLatin1Char('s')) {
                out += Files[index];
                ++i;
                continue;
            }
            if (Hint[i + 1] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += Hint[i];
    }
    return out;
}

} // namespace orvelle
