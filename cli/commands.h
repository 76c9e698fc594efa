#pragma once

#include <QStringList>

namespace orvelle::cli {

enum ExitCode {
    Done = 0,
    Usage = 1,
    FileError = 2,   // a file that cannot be read or written, a picture that cannot be decoded
    NoHiddenData = 3, // also an unknown ID key: the user must not be able to tell them apart
    EmptyKeyList = 4,
    DoesNotFit = 5,
};

int run(const QStringList& args);
// Whether a command line (without the program's name) reads a picture of a format other than PNG
// and JPEG (or one that cannot be read) or makes or reads ThumbLink files: what only orvelle-full
// does.
bool needsEveryFormat(const QStringList& args);
// `orvelle thumblink make|show ...` (args start with the verb).
int runThumbLink(const QStringList& args);

} // namespace orvelle::cli
