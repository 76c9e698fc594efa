#pragma once

// What several fuzz targets share: the input as a QByteArray, a Qt application object for the
// parsers that need one, and a scratch folder in memory for the file-based readers.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

#if defined(ORVELLE_LIBFUZZER) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define ORVELLE_FUZZ_DEATH_CALLBACK 1
#endif

namespace orvelle::fuzz {

// The HD Photo decoder runs in a child process forked from the fuzz process, and the child inherits libFuzzer's
// death callback: a child the sanitizer ends (libjxr asking for 300 GB for a damaged header, say) wrote a "crash"
// input of its own, although the program had refused the file as it should (the child's end is the protection
// under test). Forked children forget that callback; what ends the fuzz process itself is reported as before.
inline void childrenWriteNoFindings()
{
#ifdef ORVELLE_FUZZ_DEATH_CALLBACK
    static const bool registered = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { __sanitizer_set_death_callback(nullptr); }) == 0;
    }();
    (void)registered;
#endif
}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(argc, argv);
}

// A folder of our own in memory (tmpfs), so that the readers of files can be fed each input without
// wearing a disk; one per process.
inline QString& scratchPath()
{
    static QString path;
    return path;
}

inline QString scratchFolder()
{
    QString& path = scratchPath();
    if (path.isEmpty()) {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        path = base + QStringLiteral("/orvelle-fuzz-%1").arg(::getpid());
        QDir().mkpath(path);
        std::atexit([] { QDir(scratchPath()).removeRecursively(); });
    }
    return path;
}

inline QString writeScratch(const QString& name, const QByteArray& bytes)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

} // namespace orvelle::fuzz
