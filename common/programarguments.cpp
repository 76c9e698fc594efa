/*
 * Turns the program's command line into a ProgramArguments. A parse error, a request for help or
 * version, or an unusable picture sets quit and leaves text to print, while at most one positional
 * picture becomes an absolute, cleaned local path. Refusals use exit code 1 and append the help
 * text after the reason.
 */
#include "common/programarguments.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace orvelle {

ProgramArguments parseProgramArguments(const QStringList& arguments, const QString& description,
                                       const QString& version)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption showVersion = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("picture"), QStringLiteral("A picture to open."),
                                 QStringLiteral("[picture]"));

    ProgramArguments result;
    // The program's file name prefixes version and error output; an empty argument list leaves it
    // empty.
    const QString program = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    // Each refusal sets quit and exit code 1, builds "name: reason" followed by the help text, and
    // returns a copy of result.
    auto refuse = [&](const QString& why) {
        result.quit = true;
        result.exitCode = 1;
        result.output = program + QStringLiteral(": ") + why + QLatin1Char('\n') + parser.helpText();
        return result;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // Help is checked before version, so giving both prints only the help, with exit code 0.
    if (parser.isSet(help)) {
        result.quit = true;
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(showVersion)) {
        result.quit = true;
        result.output = program + QLatin1Char(' ') + version + QLatin1Char('\n');
        return result;
    }
    const QStringList pictures = parser.positionalArguments();
    if (pictures.size() > 1)
        return refuse(QStringLiteral("give one picture at most"));
    if (pictures.isEmpty())
        return result;

    QString path = pictures.first();
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        if (!url.isValid() || !url.isLocalFile() || (!url.host().isEmpty() && url.host() != QLatin1String("localhost")))
            return refuse(QStringLiteral("%1 is not a local file").arg(path));
        // Qt keeps a host in the local path ("//localhost/..."); localhost is this machine.
        path = url.host().isEmpty() ? url.toLocalFile() : url.path();
    } else if (path.contains(QLatin1String("://"))) {
        return refuse(QStringLiteral("%1 is not a local file").arg(path));
    }
    if (path.isEmpty())
        return refuse(QStringLiteral("the picture's name is empty"));
    // A relative "pics/../a.png" started in "/home/u" becomes "/home/u/a.png".
    result.file = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return result;
}

} // namespace orvelle
