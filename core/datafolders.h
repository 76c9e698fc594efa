#pragma once

#include "core/result.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

// Where the two programs and the command-line tool keep their data.
//
// Portable: the folder of the executable holds the data folders and can be written (a copy unpacked
// by hand, build/dist, the tests). Installed: the executable lives in a system folder such as
// /usr/bin; each user gets a data folder of their own under $XDG_DATA_HOME/orvelle (Config/,
// Contacts/), a Temp/ folder under $XDG_CACHE_HOME/orvelle, and the data delivered with the package
// (share/orvelle/) is copied there on the first start.
namespace orvelle::datafolders {

enum class Program { Composer, Reader };
enum class Mode { Portable, Installed };

struct Folders
{
    Program program = Program::Composer;
    Mode mode = Mode::Portable;
    QString programDir; // the folder of the executable
    QString root;       // Config/ and Contacts/ live here: what the windows take as their installation root
    QString temp;       // the Temp/ folder
    QString delivered;  // the read-only data of the package (installed mode only)
};

// "Orvelle Free" or "Orvelle Reader": the name of each program's data folder in every mode.
QString folderName(Program program);
// The executable's file name (OrvelleFree, OrvelleR).
QString executableName(Program program);

// Tells whether the running user may create files in a folder.
using WritableCheck = std::function<bool(const QString& folder)>;
bool canWrite(const QString& folder);

// Portable when every data folder the program needs (Config/, and Contacts/ for the composer) is
// present beside the executable and writable; installed otherwise.
Mode chooseMode(Program program, const QString& programDir, const WritableCheck& writable = canWrite);

// The folders for a program started from programDir. Installed mode honours XDG_DATA_HOME and
// XDG_CACHE_HOME when they hold absolute paths (relative ones are ignored, as the XDG rules say)
// and falls back to ~/.local/share and ~/.cache.
Folders locate(Program program, const QString& programDir,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               const WritableCheck& writable = canWrite);

// The package's delivered data for one program, found relative to the executable so that an
// installation under any prefix (or a copy of one) finds its own.
QString deliveredDir(Program program, const QString& programDir);

// First start: when userDir does not exist yet, it is made as a copy of deliveredDir. The copy is
// assembled in a hidden sibling folder and renamed into place, so an interrupted first start leaves
// nothing half made. An existing userDir is never touched: the user's groups, keys, settings and
// lock record stay as they are, and a file the user removed does not come back.
Status seed(const QString& deliveredDir, const QString& userDir);

// locate(), then what the mode needs before a window opens: the first-start copy, the Temp folder.
// The result is also remembered as the process's choice (see current()).
Result<Folders> prepare(Program program, const QString& programDir,
                        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The choice prepare() made in this process, if any.
std::optional<Folders> current();
// Makes a choice the process's own (prepare() does this); a null option forgets it.
void setCurrent(std::optional<Folders> folders);

// The Temp folder for an installation root: the one chosen at start for that root, else root/Temp.
QString tempDirFor(const QString& root);

// The reader the composer starts for a test. A composer running installed finds it on its own
// install prefix (the same bin folder); a portable one in the "Orvelle Reader" folder beside its own.
QString readerProgram(const QString& composerRoot);

} // namespace orvelle::datafolders
