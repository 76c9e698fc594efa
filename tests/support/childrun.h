#pragma once

// Runs a program as a child process the way the limit and crash tests need it, which QProcess
// cannot: the child's peak memory (wait4's ru_maxrss), a file-size limit set in the child only, and
// a SIGKILL after an exact delay.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvelle::test {

struct ChildOptions
{
    QByteArray input;                  // standard input
    QStringList environment;           // NAME=VALUE added to (or replacing in) ours
    qint64 fileSizeLimit = -1;         // RLIMIT_FSIZE in bytes, -1 for none (SIGXFSZ is ignored: writes fail)
    qint64 killAfterMicroseconds = -1; // SIGKILL after this delay, -1 to let it finish
    // The child gives up the superuser's power to write where permissions forbid it, so that a
    // read-only folder is read-only for it even when the tests run as root.
    bool dropFileOverride = false;
};

struct ChildResult
{
    bool started = false;
    int exitCode = -1; // when it exited
    int signal = 0;    // when a signal ended it
    qint64 peakRssKb = 0;
    QByteArray out;
    QByteArray err;
};

inline QByteArray readBack(QTemporaryFile& f)
{
    f.seek(0);
    return f.readAll();
}

inline ChildResult runChild(const QString& program, const QStringList& args, const ChildOptions& options = {})
{
    ChildResult result;
    QTemporaryFile in, out, err;
    if (!in.open() || !out.open() || !err.open())
        return result;
    in.write(options.input);
    in.flush();
    in.seek(0);

    // Everything the child needs is built before fork: after it, only async-signal-safe calls.
    std::vector<QByteArray> argBytes;
    argBytes.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envBytes;
    QStringList names;
    for (const QString& e : options.environment)
        names << e.section(QLatin1Char('='), 0, 0);
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!names.contains(QString::fromLocal8Bit(entry.left(entry.indexOf('=')))))
            envBytes.push_back(entry);
    }
    for (const QString& e : options.environment)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outFd = out.handle(), errFd = err.handle();
    // Under a file-size limit the output files would be cut too: the output then goes through pipes,
    // read once the child has ended (its few lines fit in a pipe's buffer).
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (options.fileSizeLimit >= 0) {
        if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
            return result;
        outFd = outPipe[1];
        errFd = errPipe[1];
    }
    const int inFd = in.handle();
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        ::lseek(inFd, 0, SEEK_SET);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (options.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.dropFileOverride)
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    result.started = true;
    if (options.killAfterMicroseconds >= 0) {
        timespec delay{time_t(options.killAfterMicroseconds / 1000000),
                       long(options.killAfterMicroseconds % 1000000) * 1000};
        while (nanosleep(&delay, &delay) != 0) {
        }
        ::kill(pid, SIGKILL); // harmless when it has already ended: it stays ours until wait4
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.peakRssKb = usage.ru_maxrss;
    if (options.fileSizeLimit >= 0) {
        const auto drain = [](int pipe[2]) {
            ::close(pipe[1]);
            QByteArray bytes;
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, n);
            ::close(pipe[0]);
            return bytes;
        };
        result.out = drain(outPipe);
        result.err = drain(errPipe);
    } else {
        result.out = readBack(out);
        result.err = readBack(err);
    }
    return result;
}

} // namespace orvelle::test
