/*
 * Loads numbered texts from UTF-8 catalogue files into one hash and serves them through a single
 * process-wide catalogue. loadProgram reads a program's English file and then its French file
 * through loadFile, which hands the bytes to loadText. All entries share the hash, keyed by their
 * full entry number. The free functions fill the shared catalogue on first use and map a window's
 * language index onto it.
 */
#include "common/textcatalogue.h"

#include "common/language.h"

#include "core/ansi.h"
#include "core/listfile.h"

#include <QFile>

namespace orvelle {

namespace {

// An oversized file is refused before readAll, so its contents are never read into memory.
constexpr qint64 MaxCatalogueSize = 4LL * 1024 * 1024;

} // namespace

Status TextCatalogue::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(
            QStringLiteral("Cannot read the text catalogue \"%1\": %2").arg(path, file.errorString()));
    if (file.size() > MaxCatalogueSize)
        return Status::failure(QStringLiteral("The text catalogue \"%1\" is too large.").arg(path));
    return loadText(file.readAll(), path);
}

Status TextCatalogue::loadText(const QByteArray& utf8, const QString& origin)
{
    const QStringList lines = ansi::splitLines(QString::fromUtf8(utf8));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        bool ok = false;
        // eq > 0 needs at least one character before "=", so "=text" and a line without "=" both
        // leave ok false. Only the first "=" splits the line: "12=a=b" becomes entry 12 with text
        // "a=b".
        const int number = eq > 0 ? line.left(eq).toInt(&ok) : 0;
        if (!ok || number <= 0) {
            // A broken line in a file we ship is a build mistake worth naming, not one to skip.
            return Status::failure(
                QStringLiteral("Text catalogue \"%1\", line %2: expected <number>=<text>.").arg(origin).arg(i + 1));
        }
        // Entries read before a broken line stay in the hash when the failure is returned.
        m_entries.insert(number, line.mid(eq + 1));
    }
    return {};
}

Status TextCatalogue::loadProgram(Program program)
{
    const QString stem =
        program == Program::Composer ? QStringLiteral(":/i18n/composer") : QStringLiteral(":/i18n/reader");
    // Returns at the first file that fails, so a broken English file leaves the French one unread.
    for (const char* lang : {".en", ".fr"}) {
        Status s = loadFile(stem + QLatin1String(lang));
        if (!s)
            return s;
    }
    return {};
}

TextCatalogue TextCatalogue::forProgram(Program program)
{
    TextCatalogue c;
    (void)c.loadProgram(program);
    return c;
}

TextCatalogue& programCatalogue()
{
    static TextCatalogue catalogue;
    return catalogue;
}

const TextCatalogue& programCatalogue(TextCatalogue::Program program)
{
    TextCatalogue& catalogue = programCatalogue();
    // The program argument counts only while the catalogue is empty. Once any entry is in it, it
    // is returned as it is. A load that fails before adding any entry leaves it empty, so the next
    // call tries again.
    if (catalogue.size() == 0)
        (void)catalogue.loadProgram(program);
    return catalogue;
}

QString catalogueText(TextCatalogue::Program program, int languageIndex, int n)
{
    // Index 1 selects French; 0 and every other value select English.
    return programCatalogue(program).text(languageIndex == 1 ? TextCatalogue::French : TextCatalogue::English, n);
}

QString currentLanguageText(TextCatalogue::Program program, int n)
{
    return catalogueText(program, currentLanguageIndex(), n);
}

} // namespace orvelle
