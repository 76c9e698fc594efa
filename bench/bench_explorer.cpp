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

struct Run
{
    double allJpegs = 0;   // seconds until every JPEG cell is done
    double visible = 0;    // seconds until the cells on screen at opening are done
    double all = 0;        // seconds until every cell is done
    double worstStall = 0; // longest gap of the interface thread, in milliseconds
    double worstStallAt = 0; // when it ended, in seconds from the opening
};

// Opens the folder in a fresh view and runs the event loop until every cell is done.
Run openFolder(ExplorerView& view, const QString& folder, const QSet<int>& jpegRows)
{
    Run run;
    QElapsedTimer clock, tick;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double gap = tick.nsecsElapsed() / 1e6;
        if (gap > run.worstStall) {
            run.worstStall = gap;
            run.worstStallAt = clock.nsecsElapsed() / 1e9;
        }
        tick.restart();
    });
    clock.start();
    view.setFolder(folder);
    const QList<int> visibleRows = view.visibleRows();
    tick.start();
    probe.start();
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

    std::printf("scale 1/%d; floor (plain scaled decodes %.2f s / 2 cores) %.2f s; the explorer's thumbnails one "
                "after the other %.2f s (%.2fx the plain decodes)\n",
                denominator, decodes, floor, ours, decodes > 0 ? ours / decodes : 0);
    std::printf("cold: JPEGs done %.2f s = %.2fx floor (aim <= 1.25); visible cells %.3f s = %.2fx floor (aim < 0.25); "
                "all %.2f s; worst stall %.1f ms (aim <= 50) ending at %.2f s\n",
                cold.allJpegs, floor > 0 ? cold.allJpegs / floor : 0, cold.visible, floor > 0 ? cold.visible / floor : 0,
                cold.all, cold.worstStall, cold.worstStallAt);
    std::printf("warm: all %.3f s = %.3fx cold (aim <= 0.1); worst stall %.1f ms\n", warm.all,
                cold.all > 0 ? warm.all / cold.all : 0, warm.worstStall);
    std::printf("memory: %.1f MB above the empty view with %d thumbnails shown (aim <= 64)\n", shownMb - emptyMb,
                jpegs + pngs);
    return 0;
}
