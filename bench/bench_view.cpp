// The image view on a photo-sized picture: opening a 24 MP PNG into the view until its first paint
// must cost at most 1.2x the decode alone, and a repaint at a new zoom level at most 30 ms.
// Paints go to an offscreen image through QWidget::render, the same work a screen paint does.
#include "bench/benchsupport.h"
#include "imaging/codecs.h"
#include "imaging/widgets/imageview.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 3;
const QSize kViewSize(1280, 800);

using bench::photoLikePicture;

double seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bestSeconds(const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i)
        best = std::min(best, seconds(run));
    return best;
}

Picture decodeOrDie(const QString& path)
{
    Result<Picture> decoded = decodeFile(path);
    if (!decoded) {
        std::fprintf(stderr, "decode failed: %s\n", qPrintable(decoded.error()));
        std::exit(1);
    }
    return std::move(decoded.value());
}

void paint(ImageView& view, QImage& target)
{
    QPainter painter(&target);
    view.viewport()->render(&painter);
}

// Lets the view finish its background work (the 32-bit copy of a large picture), as the event
// loop of a window would between the load and the user's first zoom.
void settle(ImageView& view)
{
    QEventLoop loop;
    QObject::connect(&view, &ImageView::progress, &loop, [&loop](int percent) {
        if (percent == 100)
            loop.quit();
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Repaints
{
    double median = 0;
    double worst = 0;
};

// Wheel-like zoom steps from the fitted view up to 400 % and back, one paint after each.
Repaints repaintAtNewZoomLevels(ImageView& view, QImage& target)
{
    view.fit();
    paint(view, target);
    std::vector<double> times;
    const QPointF cursor(kViewSize.width() * 0.3, kViewSize.height() * 0.6);
    for (int step = 0; step < 30; ++step) {
        const double factor = step < 15 ? 1.2 : 1.0 / 1.2;
        view.zoomAt(cursor, view.zoom() * factor);
        times.push_back(seconds([&] { paint(view, target); }));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

Repaints repaintWhileScrolling(ImageView& view, QImage& target)
{
    view.fullSize();
    paint(view, target);
    std::vector<double> times;
    for (int step = 0; step < 40; ++step) {
        view.setScrollPosition(view.scrollPosition() + QPointF(37, 23));
        times.push_back(seconds([&] { paint(view, target); }));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath("photo.png");
    {
        Result<QByteArray> png = encodePng(photoLikePicture());
        if (!png || !writeFile(path, *png).ok()) {
            std::fprintf(stderr, "could not write the test picture\n");
            return 1;
        }
    }

    const double decodeAlone = bestSeconds([&] { decodeOrDie(path); });

    ImageView view;
    view.resize(kViewSize);
    view.show();
    QImage target(kViewSize, QImage::Format_RGB32);
    double openAndPaint = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        view.clear();
        openAndPaint = std::min(openAndPaint, seconds([&] {
                                    view.setPicture(decodeOrDie(path));
                                    view.fit();
                                    paint(view, target);
                                }));
        settle(view);
    }
    const double ratio = openAndPaint / decodeAlone;
    std::printf("view: decode of a %d x %d PNG alone          %8.1f ms\n", kWidth, kHeight, decodeAlone * 1e3);
    std::printf("view: decode, show in the view, first paint %8.1f ms  = %.2fx  (goal <= 1.20x) %s\n",
                openAndPaint * 1e3, ratio, ratio <= 1.2 ? "ok" : "MISSED");

    struct FilterCase
    {
        const char* name;
        ZoomFilter filter;
        bool delayed;
    };
    bool zoomGoalMet = true;
    for (const FilterCase& c :
         {FilterCase{"none", ZoomFilter::None, false}, FilterCase{"fast", ZoomFilter::Fast, false},
          FilterCase{"best, delayed", ZoomFilter::Best, true}, FilterCase{"best, at once", ZoomFilter::Best, false}}) {
        view.setZoomFilter(c.filter);
        view.setDelayedZoomFilter(c.delayed);
        view.setZoomFilterDelay(60'000); // the bench measures the repaints while the view moves
        const Repaints zoom = repaintAtNewZoomLevels(view, target);
        const Repaints scroll = repaintWhileScrolling(view, target);
        // Filters that a pane can leave on while the user zooms are held to the goal; the best
        // filter at once is the opt-out from smooth zooming and is shown for information.
        const bool judged = !(c.filter == ZoomFilter::Best && !c.delayed);
        if (judged && zoom.median > 0.030)
            zoomGoalMet = false;
        std::printf("view: %-14s repaint at a new zoom: median %6.1f ms, worst %6.1f ms%s; "
                    "scroll repaint: median %5.1f ms, worst %5.1f ms\n",
                    c.name, zoom.median * 1e3, zoom.worst * 1e3,
                    judged ? (zoom.median <= 0.030 ? " (goal <= 30 ms) ok" : " (goal <= 30 ms) MISSED") : "",
                    scroll.median * 1e3, scroll.worst * 1e3);
    }
    return ratio <= 1.2 && zoomGoalMet ? 0 : 2;
}
