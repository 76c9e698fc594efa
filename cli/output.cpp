/*
 * Shared output helpers for every command. Two UTF-8 text streams on standard output and standard
 * error are created on first use. The helpers end a command by turning a message, a store Result
 * or a Status into an exit code. fail, printLines, storeFailure and reportChange give FileError or
 * Done, and usage gives Usage. Commands return these values straight away.
 */
#include "cli/output.h"

#include "cli/commands.h"

namespace orvelle::cli {

// Raw string printed as is by usage() when no other text is passed; its leading spaces are part of
// the layout.
const char* const UsageText = R"(usage:
orvelle capacity [--stealth] IMAGE
    prints the capacity of IMAGE in bytes (may be negative); with --stealth, the largest archive a
    stealth picture of IMAGE holds
orvelle hide [--composer-dir DIR] --visible IMAGE [--image FILE] [--text FILE] --group NAME --out FILE.png
             [--level 0-7] [--filter none|sub|paeth] [--corner tl|tr|bl|br] [--no-seal | --stealth]
    --stealth hides the data so that only the group's key holders can find it, in less room (no --corner)
orvelle hide [--composer-dir DIR] --key-sending --group NAME --out FILE.png [--no-seal]
orvelle reveal [--reader-dir DIR] [--image-out FILE] [--text-out FILE] [--add-key] CARRIER.png
orvelle group add|delete|list [--composer-dir DIR] [NAME]
orvelle contact add|delete|list [--composer-dir DIR] GROUP [NAME]
orvelle key add [--composer-dir DIR] GROUP
orvelle key labels [--composer-dir DIR] GROUP
orvelle key export [--composer-dir DIR] GROUP INDEX --out FILE.cc (four password parts on standard input)
orvelle key import [--reader-dir DIR] FILE.cc                      (four password parts on standard input)
orvelle thumblink make|show ...                                     (orvelle thumblink for its usage)
Without --composer-dir or --reader-dir, the data folder of the program installed beside orvelle is used:
its own folder for a portable copy, else $XDG_DATA_HOME/orvelle/Orvelle Free or .../Orvelle Reader.
)";

// Shared wording, so that the reveal command and others report these cases with identical text.
const QString NoHiddenDataText = QStringLiteral(
    "This image does not contain any hidden data or you do not have the necessary permission to view them.");
const QString EmptyKeyListText = QStringLiteral("Your list of identification keys is empty.");

QTextStream& out()
{
    // A function-local static is built on the first call only; the comma expression below makes
    // setEncoding run exactly once, as part of initialising the static bool, which the language
    // guards against concurrent first calls.
    static QTextStream s(stdout);
    static const bool utf8 = (s.setEncoding(QStringConverter::Utf8), true);
    Q_UNUSED(utf8);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    static const bool utf8 = (s.setEncoding(QStringConverter::Utf8), true);
    Q_UNUSED(utf8);
    return s;
}

// Standard output is flushed first, so that when both streams reach one terminal the error line
// comes after everything already printed; Qt::endl then flushes standard error too.
int fail(int code, const QString& message)
{
    out().flush();
    err() << "orvelle: " << message << Qt::endl;
    return code;
}

int usage(const QString& message, const char* text)
{
    // An empty message prints only the help text, as for a plain help request.
    if (!message.isEmpty())
        err() << "orvelle: " << message << '\n';
    err() << text;
    err().flush();
    return Usage;
}

// A failed Result becomes FileError with the store's message and nothing on standard output;
// otherwise each line is printed and flushed once at the end.
int printLines(const Result<QStringList>& lines)
{
    if (!lines)
        return fail(FileError, lines.error());
    for (const QString& line : *lines)
        out() << line << '\n';
    out().flush();
    return Done;
}

int storeFailure(const Status& s)
{
    return fail(FileError, s.error());
}

int reportChange(const Status& s, const QString& done)
{
    if (!s)
        return storeFailure(s);
    // Qt::endl flushes, so the confirmation is out before the process ends.
    out() << done << Qt::endl;
    return Done;
}

} // namespace orvelle::cli
