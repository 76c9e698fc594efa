#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvelle {

// One program's INI settings file, held in memory and written back whole.
//
// Every window keeps its items in the section named after its storage path ("01", "Save As"); a
// named value under a sub-path goes to the section "<path>\<sub-path>"; items that belong to no
// path go to "General". Sections and keys we do not know (the [Installation] constants, items of
// windows not created in this run) are carried through a rewrite untouched, byte for byte.
//
// Each flush() replaces the file atomically, so a crash while writing leaves the previous file whole
// and everything flushed before the program ends is on disk.
class SettingsFile
{
public:
    SettingsFile() = default;
    explicit SettingsFile(QString fileName);

    // Chooses the file and reads it. A missing file is not an error: every item then keeps the
    // default of its control. A file that exists but cannot be read is reported; nothing is lost,
    // since we then refuse to overwrite it on flush.
    Status setFileName(const QString& fileName);
    const QString& fileName() const { return m_fileName; }

    static QString generalSection() { return QStringLiteral("General"); }
    static QString sectionFor(const QString& path, const QString& subPath = {});

    bool contains(const QString& section, const QString& key) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Typed reads: a missing item or one that does not parse gives std::nullopt, so the caller
    // keeps its own default.
    std::optional<bool> boolValue(const QString& section, const QString& key) const;
    std::optional<int> intValue(const QString& section, const QString& key) const;
    void setBool(const QString& section, const QString& key, bool value);
    void setInt(const QString& section, const QString& key, int value);

    // TRUE/YES/Y and FALSE/NO/N, in any letter case; anything else is not a boolean.
    static std::optional<bool> parseBool(const QString& text);

    // Writes the whole file atomically when something changed since the last read or write.
    Status flush();
    bool isDirty() const { return m_dirty; }

    // The text the file would hold now.
    QByteArray serialize() const;
    // Replaces the content with the parsed text (lines that are neither a section, a key nor a
    // comment are kept as they are, inside their section).
    void parse(const QByteArray& bytes);

private:
    struct Line
    {
        QString key;  // empty for a comment or an unparsed line
        QString text; // the value, or the whole raw line
    };
    struct Section
    {
        QString name;
        std::vector<Line> lines;
    };

    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;

    QString m_fileName;
    std::vector<Section> m_sections; // the first one, unnamed, holds lines before any header
    bool m_dirty = false;
    bool m_readFailed = false;
};

// The settings file of the running program. The main window sets it before any window restores.
SettingsFile& programSettings();

} // namespace orvelle
