/*
 * Tests `ImageView`, a scrolling, zooming picture widget. It covers fit and zoom arithmetic and
 * its limits, and the mapping between viewport points and picture coordinates. It also covers
 * wheel and drag handling, painted output for each zoom filter, undo history, selection, rulers,
 * the blank state, backgrounds behind transparent pixels, and the background conversion of large
 * pictures. Each test builds a really shown view through `shownView`, so viewport sizes and grabs
 * are real. Mouse and wheel events are sent straight to the viewport, and results are checked
 * through the view's mapping functions, its signals (via `QSignalSpy`) and grabbed pixels.
 * `coordinatePicture` stores each pixel's position in its blue and green bytes, so a grabbed
 * colour names the picture pixel drawn there.
 */
#include "imaging/widgets/imageview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace orvelle;
using namespace orvelle::imaging;

// Registers these enums with the meta-type system so they can be `QTest` data columns read with
// `QFETCH`.
Q_DECLARE_METATYPE(orvelle::imaging::BackgroundStyle)
Q_DECLARE_METATYPE(orvelle::imaging::ZoomFilter)
Q_DECLARE_METATYPE(orvelle::imaging::RulerUnit)

namespace {

// A picture whose blue channel is x and green channel y (both below 256 for pictures that small),
// so that a grabbed screen pixel tells which picture pixel was drawn there.
Picture coordinatePicture(int width, int height)
{
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            // Bytes go in blue, green, red order, matching `solidPicture` below. The `& 0xff`
            // wraps positions past 255, so in 1201-pixel-wide pictures the values repeat every 256
            // pixels, and later checks mask the same way.
            row[3 * x] = uint8_t(x & 0xff);
            row[3 * x + 1] = uint8_t(y & 0xff);
            row[3 * x + 2] = 128;
        }
    }
    return picture;
}

Picture solidPicture(int width, int height, QColor colour)
{
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(colour.blue());
            row[3 * x + 1] = uint8_t(colour.green());
            row[3 * x + 2] = uint8_t(colour.red());
        }
    }
    return picture;
}

std::unique_ptr<ImageView> shownView(QSize size)
{
    // Returns the view already shown at the requested size. A view that never gets exposed only
    // logs a warning, and later grabs will then show it.
    auto view = std::make_unique<ImageView>();
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("the view was not exposed");
    return view;
}

void sendMouse(ImageView& view, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Events go to `viewport()`, the widget inside the scroll bars, which receives mouse input.
    // The global position is mapped from there too.
    QWidget* target = view.viewport();
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void drag(ImageView& view, QPointF from, QPointF to)
{
    // Press, two moves (halfway, then at the end) and a release. A press and release at one point
    // makes a click with zero movement.
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void wheel(ImageView& view, QPointF pos, int delta)
{
    QWidget* target = view.viewport();
    // The vertical angle delta carries the notch: by Qt's convention 120 is one full notch, so 60
    // is half a notch.
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

QImage grabViewport(ImageView& view)
{
    // Converting to RGB32 gives every grab the same format, so pixel reads and whole-image
    // comparisons don't depend on how the grab was made.
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestImageView : public QObject
{
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void fitLeavesRoomForRulers();
    void wheelZoomKeepsPointUnderCursor_data();
    void wheelZoomKeepsPointUnderCursor();
    void zoomLimits_data();
    void zoomLimits();
    void fullSizeThenCentre();
    void dragScrollsAndZoomToSelection();
    void paintedPixelsMatchMapping_data();
    void paintedPixelsMatchMapping();
    void delayedFilterRefinesToTheFullFilter();
    void undoRedo();
    void undoLimitAndFreshPictures();
    void selectionInImagePixelsAfterZoom();
    void rulerUnits_data();
    void rulerUnits();
    void blankState();
    void backgroundBehindTransparentPixels_data();
    void backgroundBehindTransparentPixels();
    void mousePosition();
    void setPictureFrom_data();
    void setPictureFrom();
    void takePictureFrom_data();
    void takePictureFrom();
    void largePictureIsCopiedOnlyWhenShownLarge_data();
    void largePictureIsCopiedOnlyWhenShownLarge();
    void largePictureDrawsBeforeAndAfterItsConversion();
};

void TestImageView::fit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QString>("mode");
    // `fit` takes the smaller of the two scale factors. For 1000 x 500 that is min(400/1000,
    // 300/500) = 0.4, so 40 %, while `fitToHeight` alone gives 60 %.
    QTest::addColumn<double>("expected");
    // The view is 400 x 300 in every row.
    QTest::newRow("wide, both") << QSize(1000, 500) << "both" << 40.0;
    QTest::newRow("wide, width") << QSize(1000, 500) << "width" << 40.0;
    QTest::newRow("wide, height") << QSize(1000, 500) << "height" << 60.0;
    // For 600 x 1200, min(0.667, 0.25) gives 25 %, and `fitToWidth` gives 400/600.
    QTest::newRow("tall, both") << QSize(600, 1200) << "both" << 25.0;
    QTest::newRow("tall, width") << QSize(600, 1200) << "width" << 400.0 / 6.0;
    // Fitting also enlarges: 100 x 50 gives min(4, 6) = 400 %.
    QTest::newRow("small picture is enlarged") << QSize(100, 50) << "both" << 400.0;
    // 4 x 3 would need 10000 %, and it is held at the 3000 % that `fit()` sets as the limit.
    QTest::newRow("tiny picture stops at the limit") << QSize(4, 3) << "both" << 3000.0;
}

void TestImageView::fit()
{
    QFETCH(QSize, picture);
    QFETCH(QString, mode);
    QFETCH(double, expected);
    auto view = shownView(QSize(400, 300));
    // Raised to 3000 so the tiny picture's row has a known limit to stop at.
    view->setMaxZoom(3000);
    view->setPicture(solidPicture(picture.width(), picture.height(), Qt::red));
    // The spy is created after `setPicture`, so it records only the signals from fitting.
    QSignalSpy changed(view.get(), &ImageView::viewChanged);
    if (mode == "both")
        view->fit();
    else if (mode == "width")
        view->fitToWidth();
    else
        view->fitToHeight();
    QCOMPARE(view->zoom(), expected);
    QVERIFY(!changed.isEmpty());
    if (mode == "both") {
        // The whole picture is inside the view and centred.
        const QPointF topLeft = view->imageToViewport(QPointF(0, 0));
        const QPointF bottomRight = view->imageToViewport(QPointF(picture.width(), picture.height()));
        // A half-pixel slack on each edge allows for rounding, and the centring check allows one
        // pixel between opposite margins.
        QVERIFY(topLeft.x() >= -0.5 && topLeft.y() >= -0.5);
        QVERIFY(bottomRight.x() <= 400.5 && bottomRight.y() <= 300.5);
        QVERIFY(std::abs(topLeft.x() - (400 - bottomRight.x())) <= 1.0);
        QVERIFY(std::abs(topLeft.y() - (300 - bottomRight.y())) <= 1.0);
    }
}

void TestImageView::fitLeavesRoomForRulers()
{
    auto view = shownView(QSize(422, 322));
    view->setPicture(solidPicture(800, 600, Qt::blue));
    view->setRulersVisible(true);
    // With rulers shown, 22 pixels of each dimension go to them, and fitting works on what
    // remains. 800 x 600 into 400 x 300 gives 50 %.
    QCOMPARE(view->viewportSize(), QSize(400, 300));
    view->fit();
    QCOMPARE(view->zoom(), 50.0);
    view->setRulersVisible(false);
    QCOMPARE(view->viewportSize(), QSize(422, 322));
}

void TestImageView::wheelZoomKeepsPointUnderCursor_data()
{
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<QList<int>>("notches");
    // The notches are wheel deltas; 120 is one notch and negative values zoom out.
    QTest::newRow("in at the top left") << QPointF(30, 40) << QList<int>{120, 120, 120};
    QTest::newRow("in and out at the bottom right") << QPointF(370, 260) << QList<int>{120, 120, -120, 240, -120};
    QTest::newRow("out at the middle") << QPointF(200, 150) << QList<int>{-120, -120};
    QTest::newRow("half notches") << QPointF(123, 77) << QList<int>{60, 60, 60, -60, 60};
}

void TestImageView::wheelZoomKeepsPointUnderCursor()
{
    QFETCH(QPointF, cursor);
    QFETCH(QList<int>, notches);
    auto view = shownView(QSize(400, 300));
    // At 100 % this picture is larger than the view in both directions, so it can scroll to keep
    // the anchor under the cursor.
    view->setPicture(solidPicture(2000, 1500, Qt::green));
    view->setZoom(100);
    view->centre();
    // The picture point under the cursor is taken once, before any zooming. After every notch it
    // must map back to within one pixel of the cursor.
    const QPointF anchor = view->viewportToImage(cursor);
    double previous = view->zoom();
    for (int delta : notches) {
        wheel(*view, cursor, delta);
        // Every notch must change the zoom in the direction of its sign, including the half
        // notches.
        QVERIFY(view->zoom() != previous);
        QVERIFY(delta > 0 ? view->zoom() > previous : view->zoom() < previous);
        previous = view->zoom();
        const QPointF now = view->imageToViewport(anchor);
        QVERIFY2(std::abs(now.x() - cursor.x()) <= 1.0 && std::abs(now.y() - cursor.y()) <= 1.0,
                 qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4) at %5 %")
                                .arg(cursor.x())
                                .arg(cursor.y())
                                .arg(now.x())
                                .arg(now.y())
                                .arg(view->zoom())));
    }
    // One notch is one step of 20 %.
    view->setZoom(100);
    wheel(*view, cursor, 120);
    // Going from 100 % by one notch up gives exactly 120 %.
    QCOMPARE(view->zoom(), 120.0);
}

void TestImageView::zoomLimits_data()
{
    QTest::addColumn<double>("maxZoom");
    QTest::addColumn<double>("minZoom");
    QTest::addColumn<double>("request");
    QTest::addColumn<double>("expected");
    QTest::newRow("composer limit") << 2000.0 << 0.0 << 5000.0 << 2000.0;
    QTest::newRow("reader limit") << 3000.0 << 0.0 << 3500.0 << 3000.0;
    QTest::newRow("under the limit") << 3000.0 << 0.0 << 2999.0 << 2999.0;
    // A minimum of 1 % raises a request of 0.2 % to 1 %. A minimum of 0 leaves only the floor that
    // depends on the picture's size.
    QTest::newRow("preview minimum") << 2000.0 << 1.0 << 0.2 << 1.0;
    QTest::newRow("no minimum") << 3000.0 << 0.0 << 0.2 << 0.2;
    // 2000 pixels wide: below 0.05 % the picture would be less than one screen pixel.
    QTest::newRow("never below one screen pixel") << 3000.0 << 0.0 << 0.001 << 0.05;
}

void TestImageView::zoomLimits()
{
    QFETCH(double, maxZoom);
    QFETCH(double, minZoom);
    QFETCH(double, request);
    QFETCH(double, expected);
    auto view = shownView(QSize(400, 300));
    // At 2000 pixels wide the floor is 0.05 %, since 2000 * 0.0005 = 1 screen pixel.
    view->setPicture(solidPicture(2000, 1000, Qt::gray));
    view->setMaxZoom(maxZoom);
    view->setMinZoom(minZoom);
    view->setZoom(request);
    QVERIFY(std::abs(view->zoom() - expected) < 1e-9);

    // The wheel and the steps stop at the same limits.
    view->setZoom(100);
    // Sixty 20 % notches from 100 % would exceed any limit here many times over, so ending exactly
    // at `maxZoom` shows the wheel is clamped.
    for (int i = 0; i < 60; ++i)
        wheel(*view, QPointF(200, 150), 120);
    QCOMPARE(view->zoom(), maxZoom);
    // Likewise, 80 `zoomOut` steps must end at the larger of the configured minimum and the 0.05 %
    // floor.
    for (int i = 0; i < 80; ++i)
        view->zoomOut();
    QCOMPARE(view->zoom(), std::max(minZoom, 0.05));

    // Nonsense requests change nothing.
    view->setZoom(100);
    // After a NaN and a negative request, the final zoom is compared with the same lower limit as
    // the `zoomOut` loop.
    view->setZoom(std::nan(""));
    view->setZoom(-50);
    QCOMPARE(view->zoom(), std::max(minZoom, 0.05));
}

void TestImageView::fullSizeThenCentre()
{
    auto view = shownView(QSize(400, 300));
    view->setPicture(solidPicture(1000, 800, Qt::yellow));
    view->fit();
    view->setScrollPosition(QPointF(0, 0));
    // `fullSize` shows the picture at 100 % and centres it. Here that scrolls to ((1000 − 400)/2,
    // (800 − 300)/2) = (300, 250), so the viewport centre (200, 150) maps to picture (500, 400).
    view->fullSize();
    QCOMPARE(view->zoom(), 100.0);
    QCOMPARE(view->scrollPosition(), QPointF(300, 250));
    QCOMPARE(view->viewportToImage(QPointF(200, 150)), QPointF(500, 400));

    view->setScrollPosition(QPointF(10, 20));
    QCOMPARE(view->scrollPosition(), QPointF(10, 20));
    view->centre();
    QCOMPARE(view->scrollPosition(), QPointF(300, 250));
    // Scrolling stops at the picture's edges.
    view->setScrollPosition(QPointF(5000, -40));
    QCOMPARE(view->scrollPosition(), QPointF(600, 0));
    QCOMPARE(view->horizontalScrollBar()->value(), 600);
}

void TestImageView::dragScrollsAndZoomToSelection()
{
    auto view = shownView(QSize(400, 300));
    view->setPicture(solidPicture(1000, 800, Qt::cyan));
    view->fullSize();
    const QPointF before = view->scrollPosition();
    QSignalSpy changed(view.get(), &ImageView::viewChanged);
    // Dragging the content 50 left and 30 up scrolls by (+50, +30). A scroll drag leaves no
    // selection.
    drag(*view, QPointF(200, 150), QPointF(150, 120));
    QCOMPARE(view->scrollPosition(), before + QPointF(50, 30));
    QVERIFY(!changed.isEmpty());
    QVERIFY(view->selection().isEmpty());

    view->setMouseMode(MouseMode::ZoomToSelection);
    // The selection covers 100 x 75 picture pixels, and fitting it into 400 x 300 gives 400 %. The
    // view then centres on the middle of the selection, (450, 337.5).
    drag(*view, view->imageToViewport(QPointF(400, 300)), view->imageToViewport(QPointF(500, 375)));
    QCOMPARE(view->zoom(), 400.0);
    QVERIFY(view->selection().isEmpty());
    const QPointF middle = view->viewportToImage(QPointF(200, 150));
    QVERIFY(std::abs(middle.x() - 450) <= 0.5 && std::abs(middle.y() - 337.5) <= 0.5);
}

void TestImageView::paintedPixelsMatchMapping_data()
{
    QTest::addColumn<ZoomFilter>("filter");
    // The zooms include enlargements and reductions for each filter. The odd values keep the
    // zoomed pixel edges off whole screen pixels.
    QTest::addColumn<double>("zoom");
    QTest::newRow("none 400 %") << ZoomFilter::None << 400.0;
    QTest::newRow("none 100 %") << ZoomFilter::None << 100.0;
    QTest::newRow("none 37 %") << ZoomFilter::None << 37.0;
    QTest::newRow("fast 250 %") << ZoomFilter::Fast << 250.0;
    QTest::newRow("fast 60 %") << ZoomFilter::Fast << 60.0;
    QTest::newRow("best 330 %") << ZoomFilter::Best << 330.0;
    QTest::newRow("best 45 %") << ZoomFilter::Best << 45.0;
}

void TestImageView::paintedPixelsMatchMapping()
{
    // What is drawn at a screen point must be the picture pixel the view reports there: the
    // cached zoomed copy, its origin and the mouse mapping have to agree, for every filter.
    QFETCH(ZoomFilter, filter);
    QFETCH(double, zoom);
    auto view = shownView(QSize(200, 150));
    view->setBackgroundStyle(BackgroundStyle::Solid);
    // A solid background keeps any area outside the picture from passing for a picture colour. 240
    // x 200 keeps both coordinates below 256, so they need no wrapping.
    view->setPicture(coordinatePicture(240, 200));
    view->setZoomFilter(filter);
    view->setZoom(zoom);
    view->setScrollPosition(QPointF(37, 23));
    const QImage shot = grabViewport(*view);
    // The tolerance grows when the view shrinks the picture, since one screen pixel then blends
    // several picture pixels. At 37 % it is 1.5/0.37 + 0.5 ≈ 4.55, and at 400 % it is 1.5.
    const double tolerance = std::max(1.0, 1.5 / (zoom / 100.0)) + 0.5;
    int checked = 0;
    // The view is sampled on a sparse grid (19 by 17 screen pixels). Points within three pixels of
    // the picture's edges are skipped, since filters blend those with what lies beyond.
    for (int y = 5; y < shot.height(); y += 17) {
        for (int x = 5; x < shot.width(); x += 19) {
            const QPointF image = view->viewportToImage(QPointF(x + 0.5, y + 0.5));
            if (image.x() < 3 || image.y() < 3 || image.x() > 237 || image.y() > 197)
                continue;
            const QRgb pixel = shot.pixel(x, y);
            QVERIFY2(std::abs(qBlue(pixel) - image.x()) <= tolerance &&
                         std::abs(qGreen(pixel) - image.y()) <= tolerance,
                     qPrintable(QStringLiteral("screen (%1, %2): picture (%3, %4) but drawn (%5, %6)")
                                    .arg(x)
                                    .arg(y)
                                    .arg(image.x())
                                    .arg(image.y())
                                    .arg(qBlue(pixel))
                                    .arg(qGreen(pixel))));
            ++checked;
        }
    }
    // Requiring more than 20 checked points stops the test from passing because everything was
    // skipped.
    QVERIFY(checked > 20);

    // Scrolling afterwards (within or beyond the cached copy) keeps the agreement.
    view->setScrollPosition(view->scrollPosition() + QPointF(150, 90));
    const QImage moved = grabViewport(*view);
    const QPointF image = view->viewportToImage(QPointF(100.5, 75.5));
    const QRgb pixel = moved.pixel(100, 75);
    if (image.x() > 3 && image.x() < 237 && image.y() > 3 && image.y() < 197) {
        QVERIFY(std::abs(qBlue(pixel) - image.x()) <= tolerance);
        QVERIFY(std::abs(qGreen(pixel) - image.y()) <= tolerance);
    }
}

void TestImageView::delayedFilterRefinesToTheFullFilter()
{
    // The reference: the best filter applied straight away.
    auto reference = shownView(QSize(200, 150));
    reference->setPicture(coordinatePicture(240, 200));
    reference->setZoomFilter(ZoomFilter::Best);
    reference->setZoom(43);
    // The reference view never delays its filter, so its grab is the final look the delayed view
    // must reach.
    const QImage wanted = grabViewport(*reference);

    auto view = shownView(QSize(200, 150));
    view->setPicture(coordinatePicture(240, 200));
    view->setZoomFilter(ZoomFilter::Best);
    view->setDelayedZoomFilter(true);
    // An 80 ms delay makes the refinement pending right after the zoom change, so the first grab
    // shows the interim filter.
    view->setZoomFilterDelay(80);
    view->setZoom(43);
    QVERIFY(view->isRefinementPending());
    const QImage moving = grabViewport(*view);
    QVERIFY(moving != wanted); // a cheaper filter while the view moves
    // `QTRY_` waits (within its timeout) for the delayed refinement to run, then for the grab to
    // equal the reference pixel for pixel.
    QTRY_VERIFY(!view->isRefinementPending());
    QTRY_COMPARE(grabViewport(*view), wanted);
}

void TestImageView::undoRedo()
{
    auto view = shownView(QSize(200, 150));
    const Picture a = solidPicture(10, 10, Qt::red);
    const Picture b = solidPicture(20, 10, Qt::green);
    const Picture c = solidPicture(30, 10, Qt::blue);
    // A `setPicture` without `Record` starts the history, so there is nothing to undo yet.
    view->setPicture(a);
    QVERIFY(!view->canUndo());
    QSignalSpy changed(view.get(), &ImageView::imageChanged);
    view->setPicture(b, ImageView::History::Record);
    view->setPicture(c, ImageView::History::Record);
    // Each recorded change emits `imageChanged` once: two records give 2, the two undos bring it
    // to 4, and the two redos to 6.
    QCOMPARE(changed.count(), 2);
    QVERIFY(view->canUndo());
    QVERIFY(!view->canRedo());

    view->undo();
    QVERIFY(view->picture() == b);
    view->undo();
    QVERIFY(view->picture() == a);
    QVERIFY(!view->canUndo());
    QVERIFY(view->canRedo());
    view->undo(); // nothing left: no change, no notification
    QVERIFY(view->picture() == a);
    QCOMPARE(changed.count(), 4);

    view->redo();
    QVERIFY(view->picture() == b);
    view->redo();
    QVERIFY(view->picture() == c);
    QVERIFY(!view->canRedo());
    QCOMPARE(changed.count(), 6);

    // A new change after an undo drops what could have been redone.
    view->undo();
    // Recording after an undo clears the redo list. The undo below then returns to `b`, the state
    // before `a` replaced it.
    view->setPicture(a, ImageView::History::Record);
    QVERIFY(!view->canRedo());
    view->undo();
    QVERIFY(view->picture() == b);
}

void TestImageView::undoLimitAndFreshPictures()
{
    auto view = shownView(QSize(200, 150));
    // With a limit of 2, only the last two recorded steps stay. After five pictures of widths 10
    // to 50, two undos reach width 30 and no further.
    view->setUndoLimit(2);
    for (int width = 1; width <= 5; ++width)
        view->setPicture(solidPicture(width * 10, 10, Qt::red), ImageView::History::Record);
    view->undo();
    view->undo();
    QCOMPARE(view->picture().width(), 30);
    QVERIFY(!view->canUndo());

    // A picture set without recording starts a new history.
    view->setPicture(solidPicture(8, 8, Qt::white));
    QVERIFY(!view->canUndo());
    QVERIFY(!view->canRedo());

    // A limit of 0 keeps no history, even for recorded changes.
    view->setUndoLimit(0);
    view->setPicture(solidPicture(9, 9, Qt::white), ImageView::History::Record);
    QVERIFY(!view->canUndo());
}

void TestImageView::selectionInImagePixelsAfterZoom()
{
    auto view = shownView(QSize(400, 300));
    view->setPicture(solidPicture(300, 200, Qt::darkGreen));
    view->setZoom(200);
    view->setScrollPosition(QPointF(10, 15));
    view->setMouseMode(MouseMode::Select);
    QSignalSpy changed(view.get(), &ImageView::selectionChanged);
    drag(*view, view->imageToViewport(QPointF(10, 20)), view->imageToViewport(QPointF(50, 60)));
    // At 200 % the drag between viewport points of (10, 20) and (50, 60) gives exactly that 40 x
    // 40 picture rectangle.
    QCOMPARE(view->selection(), QRect(10, 20, 40, 40));
    QVERIFY(!changed.isEmpty());

    // Dragged backwards and past the picture's edge: normalised and held inside the picture.
    view->setZoom(50);
    // At 50 % the 300 x 200 picture takes 150 x 100 in the middle of the view, so viewport (0, 0)
    // lies outside it and the corner is held at picture (0, 0).
    drag(*view, view->imageToViewport(QPointF(120, 150)), QPointF(0, 0));
    QCOMPARE(view->selection(), QRect(0, 0, 120, 150));

    // A click without a drag leaves no selection.
    drag(*view, QPointF(200, 150), QPointF(200, 150));
    QVERIFY(view->selection().isEmpty());

    // A rectangle set from code is clipped to the 300 x 200 picture: from (290, 190) only 10 x 10
    // remains.
    view->setSelection(QRect(290, 190, 50, 50));
    QCOMPARE(view->selection(), QRect(290, 190, 10, 10));
    view->clearSelection();
    QVERIFY(view->selection().isEmpty());
    view->setSelection(QRect(1, 1, 5, 5));
    // A new recorded picture drops the selection.
    view->setPicture(solidPicture(30, 30, Qt::black), ImageView::History::Record);
    QVERIFY(view->selection().isEmpty());
}

void TestImageView::rulerUnits_data()
{
    QTest::addColumn<double>("pixels");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<RulerUnit>("unit");
    QTest::addColumn<double>("expected");
    // Values convert through dpi: 300 px / 96 dpi = 3.125 in, times 25.4 = 79.375 mm, or 7.9375
    // cm.
    QTest::newRow("300 px at 96 dpi in pixels") << 300.0 << 96.0 << RulerUnit::Pixels << 300.0;
    QTest::newRow("300 px at 96 dpi in inches") << 300.0 << 96.0 << RulerUnit::Inches << 3.125;
    QTest::newRow("300 px at 96 dpi in mm") << 300.0 << 96.0 << RulerUnit::Millimetres << 79.375;
    QTest::newRow("300 px at 96 dpi in cm") << 300.0 << 96.0 << RulerUnit::Centimetres << 7.9375;
    // 150 px / 300 dpi = 0.5 in = 12.7 mm.
    QTest::newRow("150 px at 300 dpi in inches") << 150.0 << 300.0 << RulerUnit::Inches << 0.5;
    QTest::newRow("150 px at 300 dpi in mm") << 150.0 << 300.0 << RulerUnit::Millimetres << 12.7;
}

void TestImageView::rulerUnits()
{
    QFETCH(double, pixels);
    QFETCH(double, dpi);
    QFETCH(RulerUnit, unit);
    QFETCH(double, expected);
    QVERIFY(std::abs(pixelsToRulerUnit(pixels, unit, dpi) - expected) < 1e-9);
    // The reverse conversion must give back the pixels within 1e-9.
    QVERIFY(std::abs(rulerUnitToPixels(expected, unit, dpi) - pixels) < 1e-9);

    // Every unit paints without trouble at the extremes of the zoom.
    auto view = shownView(QSize(300, 200));
    view->setRulerUnit(unit);
    view->setRulerDpi(dpi);
    QCOMPARE(view->rulerUnit(), unit);
    QCOMPARE(view->rulerDpi(), dpi);
    view->setRulersVisible(true);
    view->setPicture(solidPicture(3000, 2000, Qt::red));
    // At 3000 %, 100 % and 0.5 % the rulers must still paint a non-null grab with each unit.
    for (double zoom : {3000.0, 100.0, 0.5}) {
        view->setZoom(zoom);
        QVERIFY(!view->grab().isNull());
    }
}

void TestImageView::blankState()
{
    auto view = shownView(QSize(200, 150));
    view->setBackgroundStyle(BackgroundStyle::Solid);
    // A blank view reports a 1 x 1 picture, so size-based arithmetic such as fitting still has a
    // nonzero size to use.
    QVERIFY(view->isBlank());
    QCOMPARE(view->imageWidth(), 1);
    QCOMPARE(view->imageHeight(), 1);
    view->fit();
    QVERIFY(view->zoom() <= view->maxZoom());

    // Nothing but the background is drawn.
    const QImage empty = grabViewport(*view);
    // The default solid background is (24, 24, 24), and that is all the blank view draws.
    QCOMPARE(empty.pixelColor(100, 75), QColor(24, 24, 24));
    QCOMPARE(empty.pixelColor(0, 0), QColor(24, 24, 24));

    view->setPicture(solidPicture(50, 40, Qt::red));
    QVERIFY(!view->isBlank());
    view->setPicture(solidPicture(60, 40, Qt::blue), ImageView::History::Record);
    // The spy starts after the two `setPicture` calls. `clear()` must then emit exactly once while
    // also dropping the undo history and the selection.
    QSignalSpy changed(view.get(), &ImageView::imageChanged);
    view->setSelection(QRect(0, 0, 5, 5));
    view->clear();
    QCOMPARE(changed.count(), 1);
    QVERIFY(view->isBlank());
    QCOMPARE(view->picture().width(), 1);
    QCOMPARE(view->picture().height(), 1);
    QVERIFY(!view->canUndo());
    QVERIFY(view->selection().isEmpty());
    view->fit();
    QCOMPARE(grabViewport(*view).pixelColor(100, 75), QColor(24, 24, 24));

    // An empty picture is taken as the blank state, not as an error.
    view->setPicture(solidPicture(50, 40, Qt::red));
    // A default-constructed `Picture` is taken as a request to blank the view.
    view->setPicture(Picture());
    QVERIFY(view->isBlank());
    QCOMPARE(view->picture().width(), 1);
}

void TestImageView::backgroundBehindTransparentPixels_data()
{
    QTest::addColumn<BackgroundStyle>("style");
    QTest::addColumn<QColor>("background");
    QTest::newRow("solid, default colour") << BackgroundStyle::Solid << QColor(24, 24, 24);
    QTest::newRow("solid, configured colour") << BackgroundStyle::Solid << QColor(200, 30, 60);
    QTest::newRow("chessboard") << BackgroundStyle::Chessboard << QColor(24, 24, 24);
    QTest::newRow("cross-hatch") << BackgroundStyle::CrossHatch << QColor(24, 24, 24);
    // Each row uses a different colour for the background and the pattern. The colour must appear
    // inside the transparent pixel, and for Solid it must be the only colour.
    QTest::newRow("diagonal cross-hatch") << BackgroundStyle::DiagonalCrossHatch << QColor(240, 240, 240);
}

void TestImageView::backgroundBehindTransparentPixels()
{
    QFETCH(BackgroundStyle, style);
    QFETCH(QColor, background);
    // Left half opaque orange, right half fully transparent, one half-transparent pixel.
    Picture picture = solidPicture(4, 2, QColor(250, 120, 10));
    // The alpha plane is row-major for 4 x 2. Pixels (2, 0), (3, 0) and (2, 1) are fully
    // transparent, and (3, 1) has alpha 128.
    std::vector<uint8_t> alpha = {255, 255, 0, 0, 255, 255, 0, 128};
    picture.setAlphaPlane(alpha);
    auto view = shownView(QSize(500, 300)); // the picture takes 400 x 200 in the middle
    view->setBackgroundStyle(style);
    view->setBackgroundColour(background);
    QCOMPARE(view->backgroundColour(), background);
    view->setZoomFilter(ZoomFilter::None);
    view->setPicture(std::move(picture));
    view->setMaxZoom(10000);
    // Fitting 4 x 2 into 500 x 300 would need min(125, 150) = 12500 %, held at the 10000 % limit.
    // That gives 100 screen pixels per picture pixel and a 400 x 200 picture centred in the view.
    view->fit(); // 100 screen pixels per picture pixel
    QCOMPARE(view->zoom(), 10000.0);
    const QImage shot = grabViewport(*view);

    QCOMPARE(shot.pixelColor(view->imageToViewport(QPointF(0.5, 0.5)).toPoint()), QColor(250, 120, 10));

    // Inside the transparent pixel (2, 0) only the background's colours appear.
    const QPoint corner = view->imageToViewport(QPointF(2, 0)).toPoint();
    QSet<QRgb> colours;
    // The 2-pixel inset inside the 100-pixel square keeps the samples away from the edges of
    // neighbouring pixels.
    for (int y = corner.y() + 2; y < corner.y() + 98; ++y)
        for (int x = corner.x() + 2; x < corner.x() + 98; ++x)
            colours.insert(shot.pixel(x, y));
    QVERIFY(colours.contains(background.rgb()));
    if (style == BackgroundStyle::Solid)
        QCOMPARE(colours.size(), 1);
    else
        QCOMPARE(colours.size(), 2); // the background colour and its pattern

    // The same background goes on around the picture.
    if (style == BackgroundStyle::Solid) {
        QCOMPARE(shot.pixelColor(1, 1), background);
        // Half transparent: half picture, half background.
        const QColor blended = shot.pixelColor(view->imageToViewport(QPointF(3.5, 1.5)).toPoint());
        // 128/255 is close to half, so each channel of the blend is expected near the mean of
        // orange and the background, within 2.
        QVERIFY(std::abs(blended.red() - (250 + background.red()) / 2) <= 2);
        QVERIFY(std::abs(blended.green() - (120 + background.green()) / 2) <= 2);
        QVERIFY(std::abs(blended.blue() - (10 + background.blue()) / 2) <= 2);
    }
}

void TestImageView::mousePosition()
{
    auto view = shownView(QSize(400, 300));
    view->setPicture(solidPicture(100, 60, Qt::white));
    view->setZoom(200); // 200 x 120, centred: the picture starts at (100, 90)
    QSignalSpy moved(view.get(), &ImageView::mousePositionChanged);
    // The point maps back to pixel (37, 12): the half-pixel offset keeps it away from pixel
    // borders, and the reported position drops the fraction.
    sendMouse(*view, QEvent::MouseMove, view->imageToViewport(QPointF(37.5, 12.5)), Qt::NoButton, Qt::NoButton);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.last().at(0).toPoint(), QPoint(37, 12));

    // Outside the picture each coordinate is held at its edge.
    sendMouse(*view, QEvent::MouseMove, QPointF(5, 295), Qt::NoButton, Qt::NoButton);
    QCOMPARE(moved.last().at(0).toPoint(), QPoint(0, 59));
    // At x = 399, (399 − 100)/2 = 149.5 is held at 99, and y gives (100 − 90)/2 = 5.
    sendMouse(*view, QEvent::MouseMove, QPointF(399, 100), Qt::NoButton, Qt::NoButton);
    QCOMPARE(moved.last().at(0).toPoint(), QPoint(99, 5));
}

void TestImageView::setPictureFrom_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("small") << QSize(64, 48);
    // At 1201 x 1000 the picture counts as large, and it is copied while still being converted for
    // drawing.
    QTest::newRow("large, still converting") << QSize(1201, 1000);
}

void TestImageView::setPictureFrom()
{
    QFETCH(QSize, size);
    auto staging = shownView(QSize(100, 100));
    staging->setPicture(coordinatePicture(size.width(), size.height()));
    auto pane = shownView(QSize(200, 150));
    pane->setBackgroundStyle(BackgroundStyle::Solid);
    pane->setZoomFilter(ZoomFilter::None);
    pane->setPicture(solidPicture(5, 5, Qt::red));
    // `setPictureFrom` gives the pane an equal picture as a recorded change, so undo returns to
    // the 5 x 5 red one.
    pane->setPictureFrom(*staging, ImageView::History::Record);
    QVERIFY(pane->picture() == staging->picture());
    pane->undo();
    QCOMPARE(pane->picture().width(), 5);
    // Blanking the staging view leaves the pane's copy whole, and the pane draws its own copy.
    staging->clear();
    pane->redo();
    QCOMPARE(pane->picture().width(), size.width());
    pane->setZoom(100);
    pane->setScrollPosition(QPointF(0, 0));
    // At 100 % and scroll (0, 0), the point (40.25, 30.25) lies inside picture pixel (40, 30), so
    // the grab must show blue 40 and green 30.
    const QRgb pixel = grabViewport(*pane).pixel(pane->imageToViewport(QPointF(40.25, 30.25)).toPoint());
    QCOMPARE(qBlue(pixel), 40);
    QCOMPARE(qGreen(pixel), 30);
}

void TestImageView::takePictureFrom_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("waitForConversion");
    QTest::newRow("small") << QSize(64, 48) << false;
    QTest::newRow("large, still converting") << QSize(1201, 1000) << false;
    QTest::newRow("large, converted") << QSize(1201, 1000) << true;
}

void TestImageView::takePictureFrom()
{
    QFETCH(QSize, size);
    QFETCH(bool, waitForConversion);
    auto staging = shownView(QSize(100, 100));
    QSignalSpy stagingProgress(staging.get(), &ImageView::progress);
    staging->setPicture(coordinatePicture(size.width(), size.height()));
    if (waitForConversion) {
        // A grab at full size triggers the conversion. A progress signal whose first argument is
        // 100 marks it finished.
        grabViewport(*staging); // drawn at full size: the 32-bit copy is made
        QTRY_VERIFY(!stagingProgress.isEmpty() && stagingProgress.last().at(0).toInt() == 100);
    }
    // The address of the staging raster, kept to show that the pane ends up holding the same
    // bytes.
    const uint8_t* raster = staging->picture().bgr();
    auto pane = shownView(QSize(200, 150));
    pane->setBackgroundStyle(BackgroundStyle::Solid);
    pane->setZoomFilter(ZoomFilter::None);
    pane->setPicture(solidPicture(5, 5, Qt::red), ImageView::History::Record);
    pane->setPicture(solidPicture(6, 6, Qt::red), ImageView::History::Record);
    QVERIFY(pane->canUndo());

    // `takePictureFrom` moves the raster rather than copying it. It leaves the staging view blank
    // and clears the undo history of both views.
    pane->takePictureFrom(*staging);
    // The very raster moved over: no copy was made, and the staging view holds nothing.
    QCOMPARE(pane->picture().bgr(), raster);
    QVERIFY(pane->picture() == coordinatePicture(size.width(), size.height()));
    QVERIFY(staging->isBlank());
    QVERIFY(!staging->canUndo() && !pane->canUndo());
    // The staging view takes a new picture; the pane still draws its own, before and after any
    // conversion it still has to make.
    staging->setPicture(solidPicture(size.width(), size.height(), Qt::green));
    pane->setZoom(100);
    pane->setScrollPosition(QPointF(0, 0));
    const QPoint at = pane->imageToViewport(QPointF(40.25, 30.25)).toPoint();
    QRgb pixel = grabViewport(*pane).pixel(at);
    QCOMPARE(qBlue(pixel), 40);
    QCOMPARE(qGreen(pixel), 30);
    // The short wait lets any conversion work still tied to the staging view run before that view
    // is destroyed.
    QTest::qWait(50);
    staging.reset();
    // Zooming away and back before grabbing again makes the pane repaint now that the staging view
    // is gone.
    pane->setZoom(101);
    pane->setZoom(100);
    pane->setScrollPosition(QPointF(0, 0));
    pixel = grabViewport(*pane).pixel(at);
    QCOMPARE(qBlue(pixel), 40);
    QCOMPARE(qGreen(pixel), 30);
}

void TestImageView::largePictureIsCopiedOnlyWhenShownLarge_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("copied");
    // The boundary lies between 49 % and 50 %. Below it no copy is made, so no progress is
    // reported; at 50 % and above, progress reaches 100.
    QTest::newRow("a fifth of its size") << 20.0 << false;
    QTest::newRow("just under half") << 49.0 << false;
    QTest::newRow("half") << 50.0 << true;
    QTest::newRow("full size") << 100.0 << true;
}

void TestImageView::largePictureIsCopiedOnlyWhenShownLarge()
{
    QFETCH(double, zoom);
    QFETCH(bool, copied);
    auto view = shownView(QSize(300, 200));
    view->setZoomFilter(ZoomFilter::None);
    // The zoom is set before the picture, so the decision to copy sees the zoom as soon as the
    // picture arrives. It is set again afterwards in case the new picture changed it.
    view->setZoom(zoom);
    QSignalSpy progress(view.get(), &ImageView::progress);
    view->setPicture(coordinatePicture(1201, 1000));
    view->setZoom(zoom);
    // Drawn either way, from the raster itself until a copy is made.
    const QImage drawn = grabViewport(*view);
    const QPoint at = view->imageToViewport(QPointF(40.5, 30.5)).toPoint();
    // Shrunk, one screen pixel covers several picture pixels: the nearest of them is drawn.
    QVERIFY2(std::abs(qGreen(drawn.pixel(at)) - 30) <= 3, qPrintable(QString::number(qGreen(drawn.pixel(at)))));
    QVERIFY2(std::abs(qBlue(drawn.pixel(at)) - 40) <= 3, qPrintable(QString::number(qBlue(drawn.pixel(at)))));
    if (copied) {
        QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toInt() == 100);
    } else {
        // After 300 ms without any progress signal, no conversion was started at a small zoom.
        QTest::qWait(300);
        QVERIFY(progress.isEmpty());
        // Shown larger later, it gets its copy then.
        view->setZoom(100);
        grabViewport(*view);
        QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toInt() == 100);
    }
}

void TestImageView::largePictureDrawsBeforeAndAfterItsConversion()
{
    // 1.2 MP and an odd width (rows not a multiple of four bytes): drawn from its own raster at
    // once, then from the converted copy; both must show the same pixels in the same places.
    auto view = shownView(QSize(300, 200));
    view->setBackgroundStyle(BackgroundStyle::Solid);
    view->setZoomFilter(ZoomFilter::None);
    QSignalSpy progress(view.get(), &ImageView::progress);
    view->setPicture(coordinatePicture(1201, 1000));
    view->setZoom(300);
    view->setScrollPosition(QPointF(90, 120));
    const QImage early = grabViewport(*view);
    const QPointF image = view->viewportToImage(QPointF(150.5, 100.5));
    // The coordinates wrap every 256 pixels in this wide picture, so the expected colour is masked
    // the same way.
    QCOMPARE(qBlue(early.pixel(150, 100)), int(image.x()) & 0xff);
    QCOMPARE(qGreen(early.pixel(150, 100)), int(image.y()) & 0xff);
    QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toInt() == 100);
    // Zooming away and back after the conversion makes the view draw again from the converted
    // copy. That drawing must equal the early grab exactly.
    view->setZoom(301);
    view->setZoom(300);
    QCOMPARE(grabViewport(*view), early);

    // Changing pictures while a conversion runs, and going away during one, is safe.
    for (int i = 0; i < 5; ++i) {
        view->setPicture(coordinatePicture(1100 + i, 1000), ImageView::History::Record);
        view->undo();
        view->redo();
    }
    view->clear();
    view->setPicture(coordinatePicture(1300, 1000));
    view.reset();
}

// Creates the application object the widgets need and runs the private slots in their declared
// order. The moc include is needed because `TestImageView` is declared in this .cpp file.
QTEST_MAIN(TestImageView)
#include "test_imageview.moc"
