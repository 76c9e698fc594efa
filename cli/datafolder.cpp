/*
 * Resolves the data folder a command works on and builds each program's view of it. dataDir takes
 * the option's folder, or else the prepared default folder beside the application, and then checks
 * that it is a directory. Commands then construct ComposerEnv or ReaderEnv from that path.
 * installKillSeam hooks the contacts store's writes so that tests can end the process in the
 * middle of an update.
 */
#include "cli/datafolder.h"

#include "cli/commands.h"
#include "cli/output.h"
#include "core/listfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>

namespace orvelle::cli {

// Members are initialised in their declaration order in the header. constants reads a path from
// installation, and contacts uses constants' password, so those three fields must stay declared in
// this order.
ComposerEnv::ComposerEnv(const QString& dir)
    : installation(dir),
      constants(InstallationConstants::load(installation.path(QLatin1String(Installation::ComposerIni)))),
      contacts(installation.contactsDir(), constants.listFilePassword())
{
}

QString ComposerEnv::personalPart() const
{
    const QString path = installation.path(QStringLiteral("Contacts/PersonalPart.ppk"));
    if (!QFileInfo::exists(path))
        return {};
    Result<QString> text = listfile::readXorFile(path, constants.xorKeyBytes());
    if (!text) {
        // A read failure is only a warning. The caller gets an empty part and goes on.
        err() << "orvelle: " << text.error() << " (the personal part is left empty)" << Qt::endl;
        return {};
    }
    return *text;
}

ReaderEnv::ReaderEnv(const QString& dir)
    : installation(dir),
      constants(InstallationConstants::load(installation.path(QLatin1String(Installation::ReaderIni)))),
      keys(installation.path(QStringLiteral("Config/IDKey.cc")), constants.listFilePassword())
{
}

bool directoryExists(const QString& dir)
{
    // An empty path counts as no folder.
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

bool dataDir(const Args& a, const QString& option, datafolders::Program program, QString* dir, int* code)
{
    // An explicit option wins, and then the default folder is not prepared at all.
    if (a.has(option)) {
        *dir = a.opt(option);
    } else {
        const Result<datafolders::Folders> folders =
            datafolders::prepare(program, QCoreApplication::applicationDirPath());
        if (!folders) {
            *code = fail(FileError, folders.error() + QStringLiteral(" Give --%1.").arg(option));
            return false;
        }
        *dir = folders->root;
    }
    // Both the given folder and the prepared root are checked here.
    if (!directoryExists(*dir)) {
        *code = fail(FileError, QStringLiteral("%1 is not a folder").arg(*dir));
        return false;
    }
    return true;
}

bool composerDir(const Args& a, QString* dir, int* code)
{
    return dataDir(a, QStringLiteral("composer-dir"), datafolders::Program::Composer, dir, code);
}

void installKillSeam(ContactsStore& contacts)
{
    const QString suffix = qEnvironmentVariable("ORVELLE_KILL_AFTER_WRITE");
    if (suffix.isEmpty())
        return;
    // The suffix is captured by value. A suffix such as ".cc" matches every written path ending
    // that way.
    contacts.setAfterWriteHook([suffix](const QString& path) {
        if (path.endsWith(suffix)) {
            // Flushing first lets the lines already written reach the streams, because SIGKILL
            // ends the process without any cleanup.
            out().flush();
            err().flush();
            ::raise(SIGKILL);
        }
    });
}

} // namespace orvelle::cli
