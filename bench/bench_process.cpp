// Whole processes, as users run them: the real `orvelle` binary against the plain libpng program
// (plainpng, built beside it) doing the least any program must do for the same job, run in turn
// (interleaved, so that a change in the machine's load hits both alike). Prints medians, their
// ratio and the peak resident memory of each process (from wait4), set against the raster.
//   ORVELLE_BENCH_SIZE=WxH (default 6000x4000), ORVELLE_BENCH_PAIRS=N (default 5, at least 5),
//   ORVELLE_BENCH_ONLY=reveal|hide|capacity
#include "benchsetup.h"

#include "bench/benchsupport.h"
#include "core/carrier.h"
#include "imaging/codecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

using namespace orvelle;

namespace {

struct Run
{
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

Run runProcess(const QStringList& command, bool quiet = true)
{
    std::vector<std::string> words;
    for (const QString& w : command)
        words.push_back(w.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// Runs ours and the plain program in turn, pairs times, alternating which goes first.
// ORVELLE_BENCH_ONLY=reveal|hide|capacity runs one comparison alone.
void compare(const char* label, const QStringList& ours, const QStringList& plain, int pairs, double rasterMb)
{
    const QString only = qEnvironmentVariable("ORVELLE_BENCH_ONLY");
    if (!only.isEmpty() && !QString::fromLatin1(label).startsWith(only))
        return;
    std::vector<double> ourTimes, plainTimes, ourPeaks, plainPeaks;
    for (int i = 0; i < pairs; ++i) {
        Run a, b;
        if (i % 2 == 0) {
            a = runProcess(ours);
            b = runProcess(plain);
        } else {
            b = runProcess(plain);
            a = runProcess(ours);
        }
        if (a.status != 0 || b.status != 0) {
            std::printf("  %s: a process failed (ours %d, plain %d)\n", label, a.status, b.status);
            return;
        }
        ourTimes.push_back(a.seconds);
        plainTimes.push_back(b.seconds);
        ourPeaks.push_back(double(a.peakKb) / 1024);
        plainPeaks.push_back(double(b.peakKb) / 1024);
    }
    const double ot = median(ourTimes), pt = median(plainTimes);
    const double om = median(ourPeaks), pm = median(plainPeaks);
    std::printf("  %-28s ours %6.3f s %6.1f MB | plain %6.3f s %6.1f MB | time x%.2f | peak %.2f x raster\n", label, ot,
                om, pt, pm, ot / pt, om / rasterMb);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The measuring half: a fresh process of this program that holds none of the fixtures. A process
// started with vfork shares its parent's memory until exec, and Linux counts the parent's peak into
// the child's, so the processes measured must be started from a small parent.
//   bench_process --measure W H PAIRS TOOL PLAIN READERDIR VISIBLE HIDDEN CARRIER WORKDIR COMPOSERDIR
int measure(char** a)
{
    const int width = std::atoi(a[0]), height = std::atoi(a[1]), pairs = std::atoi(a[2]);
    const QString tool = QString::fromLocal8Bit(a[3]), plain = QString::fromLocal8Bit(a[4]);
    const QString readerDir = QString::fromLocal8Bit(a[5]), visible = QString::fromLocal8Bit(a[6]);
    const QString carrier = QString::fromLocal8Bit(a[8]);
    const QString workDir = QString::fromLocal8Bit(a[9]), composerDir = QString::fromLocal8Bit(a[10]);
    const QString hidden = QString::fromLocal8Bit(a[7]);
    const double rasterMb = 3.0 * width * height / (1024 * 1024);
    std::printf("whole processes, %d x %d carrier (raster %.1f MB, hidden image %lld bytes), %d pairs, "
                "load average %.1f at the start\n",
                width, height, rasterMb, QFileInfo(hidden).size(), pairs, loadAverage());
    std::fflush(stdout);
    compare("reveal --image-out / read",
            {tool, QStringLiteral("reveal"), QStringLiteral("--reader-dir"), readerDir, QStringLiteral("--image-out"),
             workDir + QStringLiteral("/out.png"), carrier},
            {plain, QStringLiteral("read"), carrier}, pairs, rasterMb);
    compare("hide / read + write",
            {tool, QStringLiteral("hide"), QStringLiteral("--composer-dir"), composerDir, QStringLiteral("--visible"),
             visible, QStringLiteral("--image"), hidden, QStringLiteral("--group"),
             QStringLiteral("VISIBLE BY ALL READER"), QStringLiteral("--level"), QStringLiteral("5"),
             QStringLiteral("--filter"), QStringLiteral("none"), QStringLiteral("--out"),
             workDir + QStringLiteral("/again.png")},
            {plain, QStringLiteral("copy"), visible, workDir + QStringLiteral("/plain.png"), QStringLiteral("5"),
             QStringLiteral("none")},
            pairs, rasterMb);
    compare("capacity / read", {tool, QStringLiteral("capacity"), carrier}, {plain, QStringLiteral("read"), carrier},
            pairs, rasterMb);
    std::printf("load average %.1f at the end\n", loadAverage());
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 13 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argv + 2);
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    BenchSetup setup;
    if (!setup.prepare(work))
        return 1;
    const int width = setup.width, height = setup.height, pairs = setup.pairs;
    const QString &tool = setup.tool, &plain = setup.plain;
    const QString &composerDir = setup.composerDir, &readerDir = setup.readerDir;

    // The visible picture, and an image to hide that barely compresses (as a JPEG or PNG photo
    // does) filling about 82 % of the capacity.
    const QString visible = work.filePath(QStringLiteral("visible.png"));
    const QString hidden = work.filePath(QStringLiteral("hidden.png"));
    const QString carrier = work.filePath(QStringLiteral("carrier.png"));
    {
        const Picture picture = bench::photoLikePicture(width, height);
        writeBytes(visible, *imaging::encodePng(picture, imaging::PngOptions{5, imaging::PngFilter::None, false, 0}));
        const double target = 0.82 * (3.0 * width * height / 8);
        const int side = std::max(200, int(std::sqrt(target / 3)));
        Picture noise(side, side);
        QRandomGenerator rng(7);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side * 3; ++x)
                noise.row(y)[x] = uint8_t(rng.generate());
        writeBytes(hidden, *imaging::encodePng(noise, imaging::PngOptions{1, imaging::PngFilter::None, false, 1}));
    }
    const QString group = QStringLiteral("VISIBLE BY ALL READER");
    const QStringList hide{tool, QStringLiteral("hide"), QStringLiteral("--composer-dir"), composerDir,
                           QStringLiteral("--visible"), visible, QStringLiteral("--image"), hidden,
                           QStringLiteral("--group"), group, QStringLiteral("--level"), QStringLiteral("5"),
                           QStringLiteral("--filter"), QStringLiteral("none"), QStringLiteral("--out"), carrier};
    if (runProcess(hide).status != 0) {
        std::printf("the first hide failed\n");
        return 1;
    }
    // The fixtures are released before the measuring process starts.
    const QStringList measuring{QCoreApplication::applicationFilePath(), QStringLiteral("--measure"),
                                QString::number(width), QString::number(height), QString::number(pairs), tool, plain,
                                readerDir, visible, hidden, carrier, work.path(), composerDir};
    std::fflush(stdout);
    return runProcess(measuring, false).status == 0 ? 0 : 1;
}
