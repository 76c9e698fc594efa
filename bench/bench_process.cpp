// Whole processes, as users run them: the real `orvelle` binary against the plain libpng program
// (plainpng, built beside it) doing the least any program must do for the same job, run in turn
// (interleaved, so that a change in the machine's load hits both alike). Prints medians, their
// ratio and the peak resident memory of each process (from wait4), set against the raster; after
// the hide, the size of the PNG it wrote against libpng's write of the same pixels at the same
// level. Run on the synthetic photo-like carrier, then on a real photograph.
//   ORVELLE_BENCH_SIZE=WxH (default 6000x4000), ORVELLE_BENCH_PAIRS=N (default 5, at least 5),
//   ORVELLE_BENCH_ONLY=reveal|hide|capacity, ORVELLE_BENCH_LEVEL=0-7 (default 5),
//   ORVELLE_BENCH_PHOTO=FILE (default: the 5312 x 2988 photograph "seeding" by Clemens Engelhardt,
//   CC0-1.0, that Debian's lomiri-wallpapers-16.04 package installs; skipped when missing)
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
using bench::loadAverage;
using bench::median;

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

QString benchLevel()
{
    const int level = qEnvironmentVariableIsSet("ORVELLE_BENCH_LEVEL") ? qEnvironmentVariableIntValue("ORVELLE_BENCH_LEVEL") : 5;
    return QString::number(std::clamp(level, 0, 7));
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
//   bench_process --measure W H PAIRS TOOL PLAIN READERDIR VISIBLE HIDDEN CARRIER WORKDIR COMPOSERDIR LABEL
int measure(char** a)
{
    const int width = std::atoi(a[0]), height = std::atoi(a[1]), pairs = std::atoi(a[2]);
    const QString tool = QString::fromLocal8Bit(a[3]), plain = QString::fromLocal8Bit(a[4]);
    const QString readerDir = QString::fromLocal8Bit(a[5]), visible = QString::fromLocal8Bit(a[6]);
    const QString carrier = QString::fromLocal8Bit(a[8]);
    const QString workDir = QString::fromLocal8Bit(a[9]), composerDir = QString::fromLocal8Bit(a[10]);
    const QString hidden = QString::fromLocal8Bit(a[7]);
    const QString level = benchLevel();
    const double rasterMb = 3.0 * width * height / (1024 * 1024);
    std::printf("whole processes, %s, %d x %d carrier (raster %.1f MB, hidden image %lld bytes), level %s, %d pairs, "
                "load average %.1f at the start\n",
                a[11], width, height, rasterMb, QFileInfo(hidden).size(), qPrintable(level), pairs, loadAverage());
    std::fflush(stdout);
    compare("reveal --image-out / read",
            {tool, QStringLiteral("reveal"), QStringLiteral("--reader-dir"), readerDir, QStringLiteral("--image-out"),
             workDir + QStringLiteral("/out.png"), carrier},
            {plain, QStringLiteral("read"), carrier}, pairs, rasterMb);
    const QString written = workDir + QStringLiteral("/again.png");
    compare("hide / read + write",
            {tool, QStringLiteral("hide"), QStringLiteral("--composer-dir"), composerDir, QStringLiteral("--visible"),
             visible, QStringLiteral("--image"), hidden, QStringLiteral("--group"),
             QStringLiteral("VISIBLE BY ALL READER"), QStringLiteral("--level"), level,
             QStringLiteral("--filter"), QStringLiteral("none"), QStringLiteral("--out"), written},
            {plain, QStringLiteral("copy"), visible, workDir + QStringLiteral("/plain.png"), level,
             QStringLiteral("none")},
            pairs, rasterMb);
    // The file the hide wrote against libpng's write of the very same pixels (the hidden bits
    // included) at the same level and filter: what the Deflate engine costs or saves in size.
    const QString plainWritten = workDir + QStringLiteral("/plain-again.png");
    if (QFileInfo::exists(written) &&
        runProcess({plain, QStringLiteral("copy"), written, plainWritten, level, QStringLiteral("none")}).status == 0) {
        const double ours = double(QFileInfo(written).size()), theirs = double(QFileInfo(plainWritten).size());
        std::printf("  %-28s ours %6.2f MB | plain write of the same pixels %6.2f MB | size x%.3f\n", "hide: written PNG",
                    ours / 1e6, theirs / 1e6, ours / theirs);
    }
    compare("capacity / read", {tool, QStringLiteral("capacity"), carrier}, {plain, QStringLiteral("read"), carrier},
            pairs, rasterMb);
    std::printf("load average %.1f at the end\n", loadAverage());
    return 0;
}

// The visible picture as a PNG, an image to hide that barely compresses (as a JPEG or PNG photo
// does) filling about 82 % of the capacity, and the carrier the hide makes of them.
bool makeFixtures(const Picture& picture, const QString& prefix, const BenchSetup& setup)
{
    const int width = picture.width(), height = picture.height();
    const QString visible = prefix + QStringLiteral("visible.png");
    const QString hidden = prefix + QStringLiteral("hidden.png");
    const QString carrier = prefix + QStringLiteral("carrier.png");
    writeBytes(visible, *imaging::encodePng(picture, imaging::PngOptions{.level = 5, .filter = imaging::PngFilter::None, .withAlpha = false, .threads = 0, .progress = {}}));
    const double target = 0.82 * (3.0 * width * height / 8);
    const int side = std::max(200, int(std::sqrt(target / 3)));
    Picture noise(side, side);
    QRandomGenerator rng(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side * 3; ++x)
            noise.row(y)[x] = uint8_t(rng.generate());
    writeBytes(hidden, *imaging::encodePng(noise, imaging::PngOptions{.level = 1, .filter = imaging::PngFilter::None, .withAlpha = false, .threads = 1, .progress = {}}));
    const QStringList hide{setup.tool, QStringLiteral("hide"), QStringLiteral("--composer-dir"), setup.composerDir,
                           QStringLiteral("--visible"), visible, QStringLiteral("--image"), hidden,
                           QStringLiteral("--group"), QStringLiteral("VISIBLE BY ALL READER"),
                           QStringLiteral("--level"), QStringLiteral("5"), QStringLiteral("--filter"),
                           QStringLiteral("none"), QStringLiteral("--out"), carrier};
    return runProcess(hide).status == 0;
}

// Measures in a fresh process (see measure) on the fixtures under prefix.
bool measureOn(const QString& label, const QString& prefix, int width, int height, const BenchSetup& setup,
               const QString& workDir)
{
    const QStringList measuring{QCoreApplication::applicationFilePath(),
                                QStringLiteral("--measure"),
                                QString::number(width),
                                QString::number(height),
                                QString::number(setup.pairs),
                                setup.tool,
                                setup.plain,
                                setup.readerDir,
                                prefix + QStringLiteral("visible.png"),
                                prefix + QStringLiteral("hidden.png"),
                                prefix + QStringLiteral("carrier.png"),
                                workDir,
                                setup.composerDir,
                                label};
    std::fflush(stdout);
    return runProcess(measuring, false).status == 0;
}

int main(int argc, char** argv)
{
    if (argc == 14 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argv + 2);
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    BenchSetup setup;
    if (!setup.prepare(work))
        return 1;

    const QString synthetic = work.filePath(QStringLiteral("synthetic-"));
    if (!makeFixtures(bench::photoLikePicture(setup.width, setup.height), synthetic, setup)) {
        std::printf("the first hide failed\n");
        return 1;
    }
    bool ok = measureOn(QStringLiteral("synthetic photo-like picture"), synthetic, setup.width, setup.height, setup,
                        work.path());

    const QString photoPath = qEnvironmentVariableIsSet("ORVELLE_BENCH_PHOTO")
                                  ? qEnvironmentVariable("ORVELLE_BENCH_PHOTO")
                                  : QStringLiteral("/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg");
    const Result<Picture> photo = imaging::decodeFile(photoPath);
    if (!photo) {
        std::printf("no photograph (%s): install Debian's lomiri-wallpapers-16.04, or name one with "
                    "ORVELLE_BENCH_PHOTO\n",
                    qPrintable(photo.error()));
        return ok ? 0 : 1;
    }
    const QString real = work.filePath(QStringLiteral("photo-"));
    if (!makeFixtures(*photo, real, setup)) {
        std::printf("the first hide into the photograph failed\n");
        return 1;
    }
    ok = measureOn(QStringLiteral("photograph ") + QFileInfo(photoPath).fileName(), real, photo->width(),
                   photo->height(), setup, work.path()) &&
         ok;
    return ok ? 0 : 1;
}
