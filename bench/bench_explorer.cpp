// The explorer on a folder of photos: 300 photo-like 12 MP JPEGs and 20 PNGs of 24 MP, generated at
// run time. Figures, from one run:
//   - cold shared cache: time until every JPEG cell is done, against the floor (the summed time of
//     plain libjpeg-turbo decodes of the same files at the same scale, divided by the two cores);
//     aim <= 1.25x the floor;
//   - time until the cells visible in a 1280 x 800 view are done; aim < a quarter of the floor;
//   - the same folder opened again by a fresh view (shared cache warm, memory cache empty);
//     aim <= 0.1x the cold time;
//   - the longest stall of the interface thread while thumbnails are made; aim <= 50 ms;
//   - resident memory above the empty view once every thumbnail is shown; aim <= 64 MB.
// ORVELLE_BENCH_JPEGS and ORVELLE_BENCH_PNGS scale the folder down for a quick run.
#include "bench/benchsupport.h"
#include "composer/explorerview.h"
#include "imaging/codecs.h"
#include "imaging/filethumbs/filethumbnail.h"
#include "imaging/filethumbs/sharedcache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <vector>

using namespace orvelle;

namespace {

int envCount(const char* name, int fallback)
{
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n >= 0 ? n : fallback;
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The plain library: one decode at 1/denominator into a reused row buffer.
bool plainScaledDecode(const QByteArray& bytes, int denominator)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denominator);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> out(size_t(cinfo.output_width) * 3 * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The calling thread's time on a core and time waiting for one, in milliseconds, and its page faults:
// what tells a stall of the interface thread spent working from one spent waiting for a core or
// asleep (a lock, a page fault served slowly).
struct ThreadTimes
{
    double running = 0;
    double waiting = 0;
    double faults = 0;
};

ThreadTimes threadTimes()
{
    ThreadTimes t;
    QFile sched(QStringLiteral("/proc/thread-self/schedstat"));
    if (sched.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = sched.readAll().simplified().split(' ');
        if (f.size() >= 2) {
            t.running = f[0].toDouble() / 1e6;
            t.waiting = f[1].toDouble() / 1e6;
        }
    }
    QFile stat(QStringLiteral("/proc/thread-self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray all = stat.readAll();
        // Fields after the command name (which may hold spaces): state is field 3, minflt field 10.
        const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).simplified().split(' ');
        if (f.size() > 7)
            t.faults = f[7].toDouble();
    }
    return t;
}

struct Run
{
    double allJpegs = 0;   // seconds until every JPEG cell is done
    double visible = 0;    // seconds until the cells on screen at opening are done
    double all = 0;        // seconds until every cell is done
    double worstStall = 0; // longest gap of the interface thread, in milliseconds
    double worstStallAt = 0; // when it ended, in seconds from the opening
    ThreadTimes worstStallTimes; // what the interface thread did during it
    int stallsOver50 = 0;
    QStringList longStalls; // the first few over 50 ms: when, how long, what the thread did
    double listing = 0;     // milliseconds the interface thread spent in setFolder
};

// The event-loop latency: a 2 ms timer on the interface thread, the longest gap between two of its
// ticks kept with what the thread did meanwhile.
struct StallProbe
{
    StallProbe(Run& run, const QElapsedTimer& clock) : run(run), clock(clock)
    {
        timer.setInterval(2);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { ticked(); });
    }
    void start()
    {
        tick.start();
        last = threadTimes();
        timer.start();
    }
    void stop() { timer.stop(); }
    void ticked()
    {
        const double gap = tick.nsecsElapsed() / 1e6;
        const ThreadTimes now = threadTimes();
        const ThreadTimes spent{now.running - last.running, now.waiting - last.waiting, now.faults - last.faults};
        if (gap > 50 && ++run.stallsOver50 <= 12)
            run.longStalls.append(QStringLiteral("%1 ms at %2 s (ran %3, waited %4, asleep %5)")
                                      .arg(gap, 0, 'f', 0)
                                      .arg(clock.nsecsElapsed() / 1e9, 0, 'f', 2)
                                      .arg(spent.running, 0, 'f', 0)
                                      .arg(spent.waiting, 0, 'f', 0)
                                      .arg(std::max(0.0, gap - spent.running - spent.waiting), 0, 'f', 0));
        if (gap > run.worstStall) {
            run.worstStall = gap;
            run.worstStallAt = clock.nsecsElapsed() / 1e9;
            run.worstStallTimes = spent;
        }
        last = now;
        tick.restart();
    }

    Run& run;
    const QElapsedTimer& clock;
    QElapsedTimer tick;
    QTimer timer;
    ThreadTimes last;
};

// Opens the folder in a fresh view and runs the event loop until every cell is done.
Run openFolder(ExplorerView& view, const QString& folder, const QSet<int>& jpegRows)
{
    Run run;
    QElapsedTimer clock;
    StallProbe probe(run, clock);
    clock.start();
    // Listing the folder is the interface thread's work too: the probe's first gap includes it.
    probe.start();
    QElapsedTimer listing;
    listing.start();
    view.setFolder(folder);
    run.listing = listing.nsecsElapsed() / 1e6;
    const QList<int> visibleRows = view.visibleRows();
    // The loop sleeps between events, as the program's does: a busy wait would take a core from the
    // workers.
    QEventLoop loop;
    const auto check = [&] {
        if (run.visible == 0 && std::all_of(visibleRows.begin(), visibleRows.end(),
                                            [&](int r) { return view.isCellDone(r); }))
            run.visible = clock.nsecsElapsed() / 1e9;
        if (run.allJpegs == 0 && std::all_of(jpegRows.begin(), jpegRows.end(),
                                             [&](int r) { return view.isCellDone(r); }))
            run.allJpegs = clock.nsecsElapsed() / 1e9;
        if (view.thumbnailsDone())
            loop.quit();
    };
    const QMetaObject::Connection placed = QObject::connect(&view, &ExplorerView::thumbnailCreated, &loop, check);
    check();
    if (!view.thumbnailsDone())
        loop.exec();
    QObject::disconnect(placed);
    run.all = clock.nsecsElapsed() / 1e9;
    if (run.visible == 0)
        run.visible = run.all;
    if (run.allJpegs == 0)
        run.allJpegs = run.all;
    probe.stop();
    return run;
}

// The event loop with nothing to do for a while, under the same probe.
Run idleLoop(double seconds)
{
    Run run;
    QElapsedTimer clock;
    StallProbe probe(run, clock);
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    clock.start();
    probe.start();
    loop.exec();
    probe.stop();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QApplication app(argc, argv);
    const int jpegs = envCount("ORVELLE_BENCH_JPEGS", 300);
    const int pngs = envCount("ORVELLE_BENCH_PNGS", 20);

    // A few distinct pictures written under many names: every file is still read and decoded on its
    // own, and the folder is made in seconds rather than minutes.
    QTemporaryDir folder;
    std::printf("load average at the start: %s\n", loadAverage().constData());
    std::printf("generating %d JPEGs of 12 MP and %d PNGs of 24 MP in %s\n", jpegs, pngs, qPrintable(folder.path()));
    std::vector<QByteArray> jpegVariants;
    {
        const Picture photo = bench::photoLikePicture(4000, 3000);
        for (int q : {86, 89, 92}) {
            imaging::JpegOptions options;
            options.quality = q;
            jpegVariants.push_back(*imaging::encodeJpeg(photo, options));
        }
    }
    QByteArray png;
    if (pngs > 0) {
        imaging::PngOptions options;
        options.level = 3;
        png = *imaging::encodePng(bench::photoLikePicture(6000, 4000), options);
    }
    QStringList jpegPaths;
    for (int i = 0; i < jpegs; ++i) {
        const QString path = folder.filePath(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(jpegVariants[size_t(i) % jpegVariants.size()]) < 0)
            return 1;
        jpegPaths.append(path);
    }
    for (int i = 0; i < pngs; ++i) {
        QFile f(folder.filePath(QStringLiteral("big%1.png").arg(i, 2, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(png) < 0)
            return 1;
    }

    // The floor: the plain library's scaled decodes of the same files at the scale the explorer uses
    // for its 96-pixel cells (the 128-pixel shared thumbnails), summed, over two cores.
    const int side = imaging::sharedthumbnails::maxSide(imaging::sharedthumbnails::flavourFor(QSize(96, 96)));
    const int denominator = imaging::jpegScaleDenominator(QSize(4000, 3000), QSize(4000, 3000).scaled(side, side, Qt::KeepAspectRatio));
    double decodes = 0;
    for (const QString& path : jpegPaths) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = f.readAll();
        QElapsedTimer t;
        t.start();
        plainScaledDecode(bytes, denominator);
        decodes += t.nsecsElapsed() / 1e9;
    }
    const double floor = decodes / 2;
    // The same decodes on two threads, timed from outside: on a machine that other work keeps busy the
    // two cores are not free, and this floor meets the same competition as the explorer's workers.
    double parallelFloor = 0;
    {
        std::vector<QByteArray> files;
        for (const QString& path : jpegPaths) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            files.push_back(f.readAll());
        }
        std::atomic<size_t> next{0};
        QElapsedTimer t;
        t.start();
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&] {
                for (size_t k = next++; k < files.size(); k = next++)
                    plainScaledDecode(files[k], denominator);
            });
        for (std::thread& th : threads)
            th.join();
        parallelFloor = t.nsecsElapsed() / 1e9;
    }
    // Where the time goes: the explorer's own thumbnail of each file, one after the other (no caches).
    double ours = 0;
    for (const QString& path : jpegPaths) {
        QElapsedTimer t;
        t.start();
        (void)imaging::decodeFileThumbnail(path, side);
        ours += t.nsecsElapsed() / 1e9;
    }

    ExplorerView* view = new ExplorerView;
    view->resize(1280, 800);
    view->setSorting(ExplorerView::BySize); // the explorer's default order
    view->show();
    QApplication::processEvents();
    const double emptyMb = residentMb();
    // The machine's own share of the stalls: the same probe with nothing to do, for as long as the
    // folder took to make.
    const Run idle = idleLoop(3.0);

    // The JPEG rows: sorted by size, the PNGs come last.
    QSet<int> jpegRows;
    for (int r = 0; r < jpegs; ++r)
        jpegRows.insert(r);
    const Run cold = openFolder(*view, folder.path(), jpegRows);
    QApplication::processEvents();
    const double shownMb = residentMb();
    delete view;

    auto* warmView = new ExplorerView;
    warmView->resize(1280, 800);
    warmView->show();
    QApplication::processEvents();
    const Run warm = openFolder(*warmView, folder.path(), jpegRows);
    delete warmView;

    std::printf("load average at the end: %s\n", loadAverage().constData());
    std::printf("scale 1/%d; floor (plain scaled decodes %.2f s / 2 cores) %.2f s; the explorer's thumbnails one "
                "after the other %.2f s (%.2fx the plain decodes)\n",
                denominator, decodes, floor, ours, decodes > 0 ? ours / decodes : 0);
    std::printf("cold: JPEGs done %.2f s = %.2fx floor (aim <= 1.25); visible cells %.3f s = %.2fx floor (aim < 0.25); "
                "all %.2f s; worst stall %.1f ms (aim <= 50) ending at %.2f s\n",
                cold.allJpegs, floor > 0 ? cold.allJpegs / floor : 0, cold.visible, floor > 0 ? cold.visible / floor : 0,
                cold.all, cold.worstStall, cold.worstStallAt);
    std::printf("cold: JPEGs done = %.2fx the plain decodes run on two threads in this process (%.2f s)\n",
                parallelFloor > 0 ? cold.allJpegs / parallelFloor : 0, parallelFloor);
    std::printf("cold: during the worst stall the interface thread ran %.1f ms, waited for a core %.1f ms, was "
                "asleep or blocked %.1f ms, took %.0f page faults; %d stalls over 50 ms\n",
                cold.worstStallTimes.running, cold.worstStallTimes.waiting,
                std::max(0.0, cold.worstStall - cold.worstStallTimes.running - cold.worstStallTimes.waiting),
                cold.worstStallTimes.faults, cold.stallsOver50);
    std::printf("cold: listing the folder took the interface thread %.1f ms; stalls over 50 ms: %s\n", cold.listing,
                qPrintable(cold.longStalls.join(QStringLiteral("; "))));
    std::printf("idle event loop before the run (the machine's own share): worst stall %.1f ms, of which %.1f ms "
                "waiting for a core; %d stalls over 50 ms in 3 s\n",
                idle.worstStall, idle.worstStallTimes.waiting, idle.stallsOver50);
    std::printf("warm: all %.3f s = %.3fx cold (aim <= 0.1); worst stall %.1f ms\n", warm.all,
                cold.all > 0 ? warm.all / cold.all : 0, warm.worstStall);
    std::printf("memory: %.1f MB above the empty view with %d thumbnails shown (aim <= 64)\n", shownMb - emptyMb,
                jpegs + pngs);
    return 0;
}
