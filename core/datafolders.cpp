/*
 * Works out where a program keeps its data and makes that place ready. locate chooses portable
 * mode when the program folder and its Config folder (and Contacts, for the composer) exist and
 * are writable, so the data stays beside the program; otherwise the root goes under the XDG data
 * home and the temp folder under the XDG cache home. prepare seeds an installed root once, by
 * copying the delivered tree into a hidden staging folder and renaming it into place. It then
 * records the result as the process-wide current folders, which tempDirFor and readerProgram read
 * under a mutex.
 */
#include "core/datafolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

#include <unistd.h>

#ifndef ORVELLE_DELIVERED_FROM_BIN
// Taken relative to the program folder: deliveredDir turns "/opt/x/bin" into
// "/opt/x/share/orvelle/Orvelle Free" for the composer once the path is cleaned.
#define ORVELLE_DELIVERED_FROM_BIN "../share/orvelle"
#endif

namespace orvelle::datafolders {

namespace {

// The user's data holds ID keys and the lock record: folders we make for it are the user's alone,
// as the XDG rules ask of folders made under the data home.
constexpr QFile::Permissions PrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Guards g_current; current returns a copy, so no caller keeps a reference into the guarded value.
QMutex g_currentLock;
std::optional<Folders> g_current;

// Resolves relative paths against the working directory and removes "." and ".." parts, so two
// spellings of one folder compare equal in sameRoot.
QString clean(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// An XDG base folder: the variable when it names an absolute path, else the fallback under home.
QString baseFolder(const QProcessEnvironment& env, const char* variable, const char* fallback)
{
    // A relative value such as "data" is ignored, as if the variable were unset.
    const QString value = env.value(QLatin1String(variable));
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // HOME comes from the given environment rather than the process, so a caller can supply its
    // own; Qt's home path is used when it is unset or relative.
    QString home = env.value(QStringLiteral("HOME"));
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath();
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallback));
}

// Makes every missing folder of path, the new ones private.
bool makePrivatePath(const QString& path)
{
    const QString target = QDir::cleanPath(path);
    if (QFileInfo(target).isDir())
        return true;
    const QString parent = QFileInfo(target).absolutePath();
    // The parent != target test ends the recursion at the filesystem root, whose parent is itself.
    if (parent != target && !makePrivatePath(parent))
        return false;
    // mkdir fails when another process made the folder a moment earlier; the isDir check accepts
    // that case.
    return QDir().mkdir(target, PrivateFolder) || QFileInfo(target).isDir();
}

Status copyTree(const QString& from, const QString& to)
{
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Each entry keeps its path relative to the source, so the tree's shape is copied one to
        // one.
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        if (info.isDir()) {
            if (!makePrivatePath(target))
                return Status::failure(QStringLiteral("Cannot create the folder %1").arg(target));
            continue;
        }
        if (!info.isFile())
            continue; // nothing but folders and plain files is delivered
        // The parent is made here too, so a file never depends on its folder having been listed
        // first.
        if (!makePrivatePath(QFileInfo(target).absolutePath()))
            return Status::failure(QStringLiteral("Cannot create the folder %1").arg(QFileInfo(target).absolutePath()));
        if (!QFile::copy(path, target))
            return Status::failure(QStringLiteral("Cannot copy %1 to %2").arg(path, target));
        // The delivered files are read-only; the user's copies are theirs to change.
        if (!QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner))
            return Status::failure(QStringLiteral("Cannot make %1 writable").arg(target));
    }
    return {};
}

bool sameRoot(const Folders& folders, const QString& root)
{
    return clean(folders.root) == clean(root);
}

} // namespace

QString folderName(Program program)
{
    return program == Program::Composer ? QStringLiteral("Orvelle Free") : QStringLiteral("Orvelle Reader");
}

QString executableName(Program program)
{
    return program == Program::Composer ? QStringLiteral("OrvelleFree") : QStringLiteral("OrvelleR");
}

bool canWrite(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    // Creating entries in a folder needs both write and search permission, hence W_OK | X_OK.
    return QFileInfo(folder).isDir() && ::access(native.constData(), W_OK | X_OK) == 0;
}

Mode chooseMode(Program program, const QString& programDir, const WritableCheck& writable)
{
    QStringList needed{programDir, programDir + QStringLiteral("/Config")};
    if (program == Program::Composer)
        needed << programDir + QStringLiteral("/Contacts");
    for (const QString& folder : needed)
        if (!QFileInfo(folder).isDir() || !writable(folder))
            return Mode::Installed;
    return Mode::Portable;
}

Folders locate(Program program, const QString& programDir, const QProcessEnvironment& environment,
               const WritableCheck& writable)
{
    Folders f;
    f.program = program;
    f.programDir = clean(programDir);
    f.mode = chooseMode(program, f.programDir, writable);
    if (f.mode == Mode::Portable) {
        // delivered stays empty in portable mode, and prepare seeds nothing.
        f.root = f.programDir;
        f.temp = f.root + QStringLiteral("/Temp");
        return f;
    }
    const QString name = folderName(program);
    f.root = baseFolder(environment, "XDG_DATA_HOME", ".local/share") + QStringLiteral("/orvelle/") + name;
    f.temp = baseFolder(environment, "XDG_CACHE_HOME", ".cache") + QStringLiteral("/orvelle/") + name +
             QStringLiteral("/Temp");
    f.delivered = deliveredDir(program, f.programDir);
    return f;
}

QString deliveredDir(Program program, const QString& programDir)
{
    return QDir::cleanPath(programDir + QLatin1Char('/') + QLatin1String(ORVELLE_DELIVERED_FROM_BIN) +
                           QLatin1Char('/') + folderName(program));
}

Status seed(const QString& deliveredDir, const QString& userDir)
{
    const QFileInfo user(userDir);
    // A dangling symlink does not exist but is still in the way; it fails the isDir test and is
    // refused rather than written through.
    if (user.exists() || user.isSymLink()) {
        if (!user.isDir())
            return Status::failure(QStringLiteral("%1 is in the way of the data folder: it is not a folder.").arg(userDir));
        return {};
    }
    if (!QFileInfo(deliveredDir).isDir())
        return Status::failure(
            QStringLiteral("The data delivered with the program is missing (%1 is not a folder). Reinstall the package.")
                .arg(deliveredDir));
    const QString target = QDir::cleanPath(user.absoluteFilePath());
    const QString parent = QFileInfo(target).absolutePath();
    if (!makePrivatePath(parent))
        return Status::failure(QStringLiteral("Cannot create the folder %1").arg(parent));

    // The staging folder sits beside the target, so the final rename stays on one filesystem. Its
    // leading dot hides it, and QTemporaryDir deletes it on every early return, so no half-copied
    // data folder is ever seen.
    QTemporaryDir staging(parent + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral(".seed-XXXXXX"));
    if (!staging.isValid())
        return Status::failure(QStringLiteral("Cannot create a folder in %1: %2").arg(parent, staging.errorString()));
    if (Status copied = copyTree(deliveredDir, staging.path()); !copied)
        return copied;
    if (!QFile::setPermissions(staging.path(), PrivateFolder))
        return Status::failure(QStringLiteral("Cannot set the permissions of %1").arg(staging.path()));
    if (!QDir().rename(staging.path(), target)) {
        // Another copy of the program may have made the folder in the meantime: theirs stands.
        if (QFileInfo(target).isDir())
            return {};
        return Status::failure(QStringLiteral("Cannot create the data folder %1").arg(target));
    }
    // The staged folder has become the data folder, so the destructor must not remove anything.
    staging.setAutoRemove(false);
    return {};
}

Result<Folders> prepare(Program program, const QString& programDir, const QProcessEnvironment& environment)
{
    Folders f = locate(program, programDir, environment);
    if (f.mode == Mode::Installed) {
        if (Status s = seed(f.delivered, f.root); !s)
            return s;
        if (!makePrivatePath(f.temp))
            return Result<Folders>::failure(QStringLiteral("Cannot create the folder %1").arg(f.temp));
    }
    // Only reached on success; a failure leaves the previous current folders in place.
    setCurrent(f);
    return f;
}

std::optional<Folders> current()
{
    QMutexLocker lock(&g_currentLock);
    return g_current;
}

void setCurrent(std::optional<Folders> folders)
{
    QMutexLocker lock(&g_currentLock);
    g_current = std::move(folders);
}

QString tempDirFor(const QString& root)
{
    // For the current root, its recorded temp (under the cache home when installed); for any other
    // root, the portable layout's Temp subfolder.
    if (const std::optional<Folders> f = current(); f && sameRoot(*f, root))
        return f->temp;
    return root + QStringLiteral("/Temp");
}

QString readerProgram(const QString& composerRoot)
{
    // An installed composer finds the reader executable in its own program folder.
    if (const std::optional<Folders> f = current();
        f && f->program == Program::Composer && f->mode == Mode::Installed && sameRoot(*f, composerRoot))
        return f->programDir + QLatin1Char('/') + executableName(Program::Reader);
    // Otherwise the reader's folder is a sibling of the composer root: "/d/Orvelle Free" gives
    // "/d/Orvelle Reader/OrvelleR".
    return QDir::cleanPath(QDir(composerRoot).absoluteFilePath(QStringLiteral("../Orvelle Reader/") +
                                                                executableName(Program::Reader)));
}

} // namespace orvelle::datafolders
