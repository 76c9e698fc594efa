#pragma once

#include "core/result.h"

#include <QHash>
#include <QString>

namespace orvelle {

// The numbered texts of one program: the text of number n in language L (1 English, 2 French) is
// entry L * 1000 + n. A number without an entry has an empty text.
//
// Catalogue files (resources/i18n/composer.en, composer.fr, reader.en, reader.fr) are UTF-8 text,
// one entry a line: the entry number, "=", then the text to the end of the line exactly as shown
// (leading and trailing blanks belong to the text). Empty lines and lines starting with "#" are
// comments. The four files are compiled into the programs under ":/i18n/".
class TextCatalogue
{
public:
    enum class Program { Composer, Reader };
    static constexpr int English = 1;
    static constexpr int French = 2;

    // Adds the entries of one file; a later entry of the same number replaces the earlier one.
    Status loadFile(const QString& path);
    Status loadText(const QByteArray& utf8, const QString& origin);
    // Both languages of a program, from the compiled-in files.
    Status loadProgram(Program program);
    static TextCatalogue forProgram(Program program);

    QString text(int language, int n) const { return entry(language * 1000 + n); }
    QString entry(int number) const { return m_entries.value(number); }
    bool contains(int number) const { return m_entries.contains(number); }
    int size() const { return int(m_entries.size()); }
    void clear() { m_entries.clear(); }

private:
    QHash<int, QString> m_entries;
};

// The catalogue of the running program, filled by its main().
TextCatalogue& programCatalogue();
// The same, filled with the given program's texts first when nothing has filled it yet: for the
// windows that can be opened without the program's main window (as tests open them).
const TextCatalogue& programCatalogue(TextCatalogue::Program program);
// Text n of that catalogue in the language of an index (0 English, 1 French, as windows hold it).
QString catalogueText(TextCatalogue::Program program, int languageIndex, int n);
// Text n of that catalogue in the interface's current language.
QString currentLanguageText(TextCatalogue::Program program, int n);

} // namespace orvelle
