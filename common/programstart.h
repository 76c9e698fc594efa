#pragma once

#include "common/programarguments.h"
#include "core/datafolders.h"

#include <QString>

class QApplication;

namespace orvelle {

// What tells the two desktop programs apart at start.
struct ProgramIdentity
{
    datafolders::Program program = datafolders::Program::Composer;
    QString name;        // application and display name
    QString desktopFile; // the desktop entry's id, so the window manager matches the window to it
    QString description; // the first line of --help
};

struct ProgramStart
{
    bool stop = false; // the program ends now with exitCode (--help, --version, a bad argument, no data folder)
    int exitCode = 0;
    ProgramArguments arguments;
    QString root; // the installation root the main window takes
};

// The start both programs share, before their main window exists: names, arguments (printing --help
// and --version), style, hint timing, the program's text catalogue and its data folders (the
// first-start copy included; a failure is shown to the user).
ProgramStart startProgram(QApplication& app, const ProgramIdentity& identity);

} // namespace orvelle
