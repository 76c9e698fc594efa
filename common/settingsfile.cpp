#include "common/settingsfile.h"

#include "core/ansi.h"
#include "core/listfile.h"

#include <QFileInfo>

#include <algorithm>

namespace orvelle {

namespace {

// A settings file is small; refuse one that is not rather than read gigabytes into memory.
constexpr qint64 MaxSettingsFileSize = 8LL * 1024 * 1024;

bool sameName(const QString& a, const QString& b)
{
    // INI sections and keys are case-insensitive on the platform the files come from.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

SettingsFile::SettingsFile(QString fileName)
{
    (void)setFileName(fileName);
}

Status SettingsFile::setFileName(const QString& fileName)
{
    m_fileName = fileName;
    m_sections.clear();
    m_dirty = false;
    m_readFailed = false;
    if (!QFileInfo::exists(fileName))
        return {};
    Result<QByteArray> bytes = listfile::readFile(fileName, MaxSettingsFileSize);
    if (!bytes) {
        m_readFailed = true;
        return bytes.status();
    }
    parse(*bytes);
    return {};
}

QString SettingsFile::sectionFor(const QString& path, const QString& subPath)
{
    const QString base = path.isEmpty() ? generalSection() : path;
    return subPath.isEmpty() ? base : base + QLatin1Char('\\') + subPath;
}

void SettingsFile::parse(const QByteArray& bytes)
{
    m_sections.clear();
    m_sections.push_back(Section{});
    for (const QString& raw : ansi::splitLines(ansi::decodeUserText(bytes))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (Section* existing = findSection(name)) {
                // A repeated header continues the section: keep it one section so that a key is
                // found in one place and written once.
                std::rotate(m_sections.begin() + (existing - m_sections.data()),
                            m_sections.begin() + (existing - m_sections.data()) + 1, m_sections.end());
            } else {
                m_sections.push_back(Section{name, {}});
            }
            continue;
        }
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        const bool comment = line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'));
        if (eq <= 0 || comment || raw.left(eq).trimmed().isEmpty()) {
            if (!line.isEmpty())
                m_sections.back().lines.push_back(Line{QString(), raw});
            continue;
        }
        const QString key = raw.left(eq).trimmed();
        const QString value = raw.mid(eq + 1);
        Section& s = m_sections.back();
        auto it = std::find_if(s.lines.begin(), s.lines.end(), [&](const Line& l) { return sameName(l.key, key); });
        if (it != s.lines.end())
            it->text = value; // the last of duplicate keys wins, as with the platform's own reader
        else
            s.lines.push_back(Line{key, value});
    }
    m_dirty = false;
}

QByteArray SettingsFile::serialize() const
{
    QString out;
    bool first = true;
    for (const Section& s : m_sections) {
        // Only the lines before any header go without one. A header "[]" makes a section without
        // a name too; written without its header, its keys would move into the section above.
        const bool headed = !s.name.isEmpty() || &s != &m_sections.front();
        if (!headed && s.lines.empty())
            continue;
        if (headed) {
            if (!first)
                out += QStringLiteral("\r\n");
            out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        }
        for (const Line& l : s.lines)
            out += (l.key.isEmpty() ? l.text : l.key + QLatin1Char('=') + l.text) + QStringLiteral("\r\n");
        first = false;
    }
    // UTF-8 without a byte-order mark: folder names and captions may hold any character, and the
    // reader of these files (ours and the platform's) takes UTF-8 when it is valid. A text that itself
    // begins with U+FEFF would read back as a mark and lose that character, so it gets a real mark in
    // front, which the reader strips.
    if (out.startsWith(QChar(0xFEFF)))
        return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
    return out.toUtf8();
}

SettingsFile::Section* SettingsFile::findSection(const QString& name)
{
    for (Section& s : m_sections) {
        if (!s.name.isEmpty() && sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

const SettingsFile::Section* SettingsFile::findSection(const QString& name) const
{
    return const_cast<SettingsFile*>(this)->findSection(name);
}

bool SettingsFile::contains(const QString& section, const QString& key) const
{
    return value(section, key).has_value();
}

std::optional<QString> SettingsFile::value(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const Line& l : s->lines) {
        if (!l.key.isEmpty() && sameName(l.key, key))
            return l.text;
    }
    return std::nullopt;
}

void SettingsFile::setValue(const QString& section, const QString& key, const QString& value)
{
    // A line break inside a value would split it into a second, bogus line of the file.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section* s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    for (Line& l : s->lines) {
        if (!l.key.isEmpty() && sameName(l.key, key)) {
            if (l.text != clean) {
                l.text = clean;
                m_dirty = true;
            }
            return;
        }
    }
    s->lines.push_back(Line{key, clean});
    m_dirty = true;
}

void SettingsFile::remove(const QString& section, const QString& key)
{
    Section* s = findSection(section);
    if (!s)
        return;
    auto it = std::find_if(s->lines.begin(), s->lines.end(),
                           [&](const Line& l) { return !l.key.isEmpty() && sameName(l.key, key); });
    if (it != s->lines.end()) {
        s->lines.erase(it);
        m_dirty = true;
    }
}

QStringList SettingsFile::sections() const
{
    QStringList out;
    for (const Section& s : m_sections) {
        if (!s.name.isEmpty())
            out.append(s.name);
    }
    return out;
}

QStringList SettingsFile::keys(const QString& section) const
{
    QStringList out;
    if (const Section* s = findSection(section)) {
        for (const Line& l : s->lines) {
            if (!l.key.isEmpty())
                out.append(l.key);
        }
    }
    return out;
}

std::optional<bool> SettingsFile::parseBool(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* yes : {"TRUE", "YES", "Y"}) {
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char* no : {"FALSE", "NO", "N"}) {
        if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

std::optional<bool> SettingsFile::boolValue(const QString& section, const QString& key) const
{
    const std::optional<QString> v = value(section, key);
    return v ? parseBool(*v) : std::nullopt;
}

std::optional<int> SettingsFile::intValue(const QString& section, const QString& key) const
{
    const std::optional<QString> v = value(section, key);
    if (!v)
        return std::nullopt;
    bool ok = false;
    const int n = v->trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

void SettingsFile::setBool(const QString& section, const QString& key, bool value)
{
    setValue(section, key, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void SettingsFile::setInt(const QString& section, const QString& key, int value)
{
    setValue(section, key, QString::number(value));
}

Status SettingsFile::flush()
{
    if (!m_dirty)
        return {};
    if (m_fileName.isEmpty())
        return Status::failure(QStringLiteral("No settings file has been chosen."));
    if (m_readFailed) {
        // We never saw what the file holds: writing our partial view would destroy the rest.
        return Status::failure(
            QStringLiteral("The settings file \"%1\" could not be read, so it is not overwritten.").arg(m_fileName));
    }
    Status written = listfile::writeFileAtomic(m_fileName, serialize());
    if (written)
        m_dirty = false;
    return written;
}

SettingsFile& programSettings()
{
    static SettingsFile settings;
    return settings;
}

} // namespace orvelle
