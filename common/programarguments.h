#pragma once

#include <QString>
#include <QStringList>

namespace orvelle {

// What a desktop program was started with: --help, --version, or one picture to open (as the desktop
// entries pass it with %f, or as typed in a shell).
struct ProgramArguments
{
    QString file;     // absolute local path; empty when none was given
    bool quit = false; // the program prints output and ends with exitCode without opening a window
    int exitCode = 0;
    QString output;   // --help and --version text (standard output), or the error (standard error)
};

// arguments: QCoreApplication::arguments() (Qt's own options already taken out). A relative path is
// made absolute against the current folder now, before anything can change it; a file: URL becomes
// its local path; other URLs and a second picture are refused with a usage message.
ProgramArguments parseProgramArguments(const QStringList& arguments, const QString& description,
                                       const QString& version);

} // namespace orvelle
