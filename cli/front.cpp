// The command-line tool as users start it. Much of a short job's time is the start-up of the
// process itself, and the complete tool loads some seventy shared libraries (the other picture
// formats and the GUI library their codecs need). This build of the same commands reads PNG and JPEG
// alone and loads little beyond Qt's core library; a job that needs another format, or ThumbLink
// files, goes to the complete tool installed beside it (orvelle-full), which takes over this very
// process: same process id, arguments, streams and exit code.
#include "cli/commands.h"
#include "cli/pictures.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (orvelle::cli::needsEveryFormat(args))
        return orvelle::cli::handOverToCompleteTool(argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvelle"));
    return orvelle::cli::run(QCoreApplication::arguments().mid(1));
}
