#pragma once

#include "cli/options.h"
#include "core/contacts.h"
#include "core/datafolders.h"
#include "core/installation.h"
#include "core/keystore.h"

#include <QString>

// The data folders the commands work on, and what each program's folder holds for them.
namespace orvelle::cli {

// The composer's folder: its constants and its groups, contacts and keys.
struct ComposerEnv
{
    Installation installation;
    InstallationConstants constants;
    ContactsStore contacts;

    explicit ComposerEnv(const QString& dir);
    // The text the composer appends to every ID key it makes; empty (with a warning when the file
    // cannot be read) when there is none.
    QString personalPart() const;
};

// The reader's folder: its constants and its key store.
struct ReaderEnv
{
    Installation installation;
    InstallationConstants constants;
    KeyStore keys;

    explicit ReaderEnv(const QString& dir);
};

bool directoryExists(const QString& dir);

// The data folder a command works on: the option's folder, or the one the program installed beside
// this tool uses (made from the delivered data when the user has none yet). False with the exit code
// set when there is none.
bool dataDir(const Args& a, const QString& option, datafolders::Program program, QString* dir, int* code);
// Shared start of the group, contact and key commands of the composer side.
bool composerDir(const Args& a, QString* dir, int* code);

// A test seam: with ORVELLE_KILL_AFTER_WRITE naming the end of a file name, the process kills
// itself right after writing that file in the middle of an update that spans several files (a new
// key, a new group), as a power cut would. It lets tests check that such an update leaves the files
// consistent.
void installKillSeam(ContactsStore& contacts);

} // namespace orvelle::cli
