// The reader's reveal as a user sees it: the real reader window, offscreen, from the open command
// (the "Open" action, its file dialog answering at once) to the hidden image painted, against the
// plain libpng reader process of the same carrier, run in turn (interleaved). Each reveal runs in a
// process of its own so that its peak resident memory (from wait4) is its own; the process waits
// for the views' background work to end before it leaves, so the peak is that of a whole session.
//   ORVELLE_BENCH_SIZE=WxH (default 6000x4000), ORVELLE_BENCH_PAIRS=N (default 5, at least 5)
#include "benchsetup.h"

#include "bench/benchsupport.h"
#include "common/appstyle.h"
#include "common/dialogs.h"
#include "common/textcatalogue.h"
#include "imaging/codecs.h"
#include "imaging/widgets/imageview.h"
#include "reader/readerwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    double seconds = 0; // the whole process
    double shown = -1;  // open command to hidden image painted, as the reveal process reports it
    double readyMb = 0; // the reveal process's peak before the open command: the window alone
    long peakKb = 0;
    int status = -1;
};

// Runs a process; what it prints on its standard output is read back (the reveal's own figure).
Run runProcess(const QStringList& command)
{
    std::vector<std::string> words;
    for (const QString& w : command)
        words.push_back(w.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        close(out[0]);
        close(out[1]);
        return r;
    }
    close(out[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (const char* at = std::strstr(said.c_str(), "shown "))
        r.shown = std::atof(at + 6);
    if (const char* at = std::strstr(said.c_str(), "ready "))
        r.readyMb = std::atof(at + 6) / 1024;
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file dialog answers with the carrier; any message is a failed reveal.
class AnsweringDialogs : public Dialogs
{
public:
    explicit AnsweringDialogs(QString file) : m_file(std::move(file)) {}
    void information(QWidget*, const QString&, const QString& text) override { said(text); }
    void error(QWidget*, const QString&, const QString& text) override { said(text); }
    bool question(QWidget*, const QString&, const QString& text) override
    {
        said(text);
        return false;
    }
    QString openFile(QWidget*, const FileDialogOptions&) override { return m_file; }
    QString saveFile(QWidget*, const FileDialogOptions&) override { return {}; }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }
    QColor colour(QWidget*, const QString&, const QColor&, QList<QColor>*) override { return {}; }
    bool failed = false;

private:
    void said(const QString& text)
    {
        std::fprintf(stderr, "the reader said: %s\n", qPrintable(text));
        failed = true;
    }
    QString m_file;
};

// Tells when a view's viewport has been painted showing a picture.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(imaging::ImageView* view) : m_view(view) { view->viewport()->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_view->imageWidth() >= 2)
            painted = true;
        return false;
    }

private:
    imaging::ImageView* m_view;
};

// The peak resident memory of this process so far, in kB.
long peakKb()
{
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld", &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb;
}

// One reveal in the real window: prints "shown SECONDS" once the hidden image has been painted.
int revealOnce(int argc, char** argv, const QString& root, const QString& carrier)
{
    QApplication app(argc, argv);
    // As the program starts: its style and its texts.
    applyDarkStyle(app);
    (void)programCatalogue().loadProgram(TextCatalogue::Program::Reader);
    auto answering = std::make_unique<AnsweringDialogs>(carrier);
    AnsweringDialogs* dialogs = answering.get();
    setDialogs(std::move(answering));
    ReaderWindow window(root);
    window.resize(1280, 860);
    window.show();
    QApplication::processEvents();
    auto* hiddenView = window.findChild<imaging::ImageView*>(QStringLiteral("IEView2"));
    auto* open = window.findChild<QAction*>(QStringLiteral("A1"));
    if (!hiddenView || !open) {
        std::fprintf(stderr, "the reader window has no IEView2 or A1\n");
        return 1;
    }
    PaintWatch watch(hiddenView);
    std::printf("ready %ld\n", peakKb());
    QElapsedTimer clock;
    clock.start();
    open->trigger();
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && !dialogs->failed && limit.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const double shown = double(clock.nsecsElapsed()) / 1e9;
    if (!watch.painted || dialogs->failed) {
        std::fprintf(stderr, "the hidden image was never painted\n");
        return 1;
    }
    std::printf("shown %.6f\n", shown);
    std::fflush(stdout);
    // What the views still prepare in the background belongs to the session's memory.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    return 0;
}

// The measuring half, started from a small parent (see bench_process: Linux counts a vfork parent's
// peak into its child's).
int measure(int width, int height, int pairs, const QString& self, const QString& plain, const QString& root,
            const QString& carrier)
{
    const double rasterMb = 3.0 * width * height / (1024 * 1024);
    std::printf("reader window, %d x %d carrier (raster %.1f MB), %d pairs, load average %.1f at the start\n", width,
                height, rasterMb, pairs, loadAverage());
    std::vector<double> shown, whole, plainTimes, ourPeaks, plainPeaks, ready;
    const QStringList ours{self, QStringLiteral("--reveal"), root, carrier};
    const QStringList reading{plain, QStringLiteral("read"), carrier};
    for (int i = 0; i < pairs; ++i) {
        Run a, b;
        if (i % 2 == 0) {
            a = runProcess(ours);
            b = runProcess(reading);
        } else {
            b = runProcess(reading);
            a = runProcess(ours);
        }
        if (a.status != 0 || b.status != 0 || a.shown < 0) {
            std::printf("  a process failed (reader %d, plain %d)\n", a.status, b.status);
            return 1;
        }
        shown.push_back(a.shown);
        whole.push_back(a.seconds);
        plainTimes.push_back(b.seconds);
        ourPeaks.push_back(double(a.peakKb) / 1024);
        ready.push_back(a.readyMb);
        plainPeaks.push_back(double(b.peakKb) / 1024);
    }
    const double st = median(shown), wt = median(whole), pt = median(plainTimes);
    const double om = median(ourPeaks), pm = median(plainPeaks);
    std::printf("  open -> hidden image painted %6.3f s (whole process %6.3f s) %6.1f MB | plain read %6.3f s %6.1f MB"
                " | time x%.2f | peak %.2f x raster\n",
                st, wt, om, pt, pm, st / pt, om / rasterMb);
    std::printf("  the window alone, before the open command: %.1f MB\n", median(ready));
    std::printf("load average %.1f at the end\n", loadAverage());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--reveal") == 0)
        return revealOnce(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 9 && std::strcmp(argv[1], "--measure") == 0)
        return measure(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), QString::fromLocal8Bit(argv[5]),
                       QString::fromLocal8Bit(argv[6]), QString::fromLocal8Bit(argv[7]),
                       QString::fromLocal8Bit(argv[8]));

    // Every window of every run is offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    BenchSetup setup;
    if (!setup.prepare(work))
        return 1;
    const int width = setup.width, height = setup.height, pairs = setup.pairs;
    const QString &tool = setup.tool, &plain = setup.plain;
    const QString &composerDir = setup.composerDir, &readerDir = setup.readerDir;
    // The reader's own program is not needed: the window comes from its library.
    QFile::remove(readerDir + QStringLiteral("/OrvelleR"));

    // The same carrier as the command-line figures: a photo-like picture holding an image that
    // barely compresses, filling about 82 % of the capacity, for the group every reader admits.
    const QString visible = work.filePath(QStringLiteral("visible.png"));
    const QString hidden = work.filePath(QStringLiteral("hidden.png"));
    const QString carrier = work.filePath(QStringLiteral("carrier.png"));
    {
        const Picture picture = bench::photoLikePicture(width, height);
        writeBytes(visible, *imaging::encodePng(picture, imaging::PngOptions{.level = 5, .filter = imaging::PngFilter::None, .withAlpha = false, .threads = 0, .progress = {}}));
        const double target = 0.82 * (3.0 * width * height / 8);
        const int side = std::max(200, int(std::sqrt(target / 3)));
        Picture noise(side, side);
        QRandomGenerator rng(7);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side * 3; ++x)
                noise.row(y)[x] = uint8_t(rng.generate());
        writeBytes(hidden, *imaging::encodePng(noise, imaging::PngOptions{.level = 1, .filter = imaging::PngFilter::None, .withAlpha = false, .threads = 1, .progress = {}}));
    }
    if (QProcess::execute(tool, {QStringLiteral("hide"), QStringLiteral("--composer-dir"), composerDir,
                                 QStringLiteral("--visible"), visible, QStringLiteral("--image"), hidden,
                                 QStringLiteral("--group"), QStringLiteral("VISIBLE BY ALL READER"),
                                 QStringLiteral("--level"), QStringLiteral("5"), QStringLiteral("--filter"),
                                 QStringLiteral("none"), QStringLiteral("--out"), carrier}) != 0) {
        std::printf("the hide that makes the carrier failed\n");
        return 1;
    }
    QFile::remove(visible);
    QFile::remove(hidden);
    const QStringList measuring{QCoreApplication::applicationFilePath(), QStringLiteral("--measure"),
                                QString::number(width), QString::number(height), QString::number(pairs),
                                QCoreApplication::applicationFilePath(), plain, readerDir, carrier};
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(measuring.first(), measuring.mid(1));
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 ? 0 : 1;
}
