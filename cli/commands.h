#pragma once

#include <QStringList>

namespace orvelle::imaging {
struct HideEntropy;
}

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

// The commands, one a file; each takes the words after its name. Each parses its words with
// parse() (cli/options.h) and writes through cli/output.h.
int cmdCapacity(const QStringList& words);
// entropy: tests only, to compare the carrier with Save As's byte for byte.
int cmdHide(const QStringList& words, const imaging::HideEntropy* entropy = nullptr);
int cmdReveal(const QStringList& words);
int cmdGroup(const QStringList& words);
int cmdContact(const QStringList& words);
int cmdKey(const QStringList& words);
// `orvelle thumblink make|show ...` (args start with the verb). Only orvelle-full has it; the lean
// build's version hands the whole command line over to orvelle-full.
int runThumbLink(const QStringList& args);

} // namespace orvelle::cli
