// The command-line face of the same core the two programs use: every job here must produce and
// accept exactly the files the windows do.
#include "cli/commands.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvelle"));
    return orvelle::cli::run(QCoreApplication::arguments().mid(1));
}
