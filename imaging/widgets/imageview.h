#pragma once

#include "imaging/picture.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFutureWatcher>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>

namespace orvelle::imaging {

enum class BackgroundStyle { Chessboard, CrossHatch, DiagonalCrossHatch, Solid };

// How the picture is resampled when it is not shown at 100 %.
enum class ZoomFilter {
    None, // nearest neighbour: hard pixel edges, cheapest
    Fast, // bilinear
    Best  // Lanczos-3 class quality, expensive on large pictures
};

enum class RulerUnit { Pixels, Inches, Millimetres, Centimetres };

// What a left-button drag does.
enum class MouseMode {
    Scroll,         // moves the picture
    Select,         // draws the rectangular selection
    ZoomToSelection // draws a rectangle and zooms to it when the button is released
};

// Ruler unit conversions; dpi is the resolution the rulers assume for the picture.
double pixelsToRulerUnit(double pixels, RulerUnit unit, double dpi);
double rulerUnitToPixels(double value, RulerUnit unit, double dpi);

class ImageRuler;

// The picture view of every pane, preview and result view. It holds one Picture, shows it zoomed
// and scrolled over a background, and keeps undo and redo lists of the picture changes made
// through it. Coordinates called "image" are picture pixels (x to the right, y down, the pixel
// (x, y) covers [x, x + 1) x [y, y + 1)); "viewport" coordinates are the widget's drawing area.
class ImageView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Whether setPicture makes the replaced picture an undo step or starts a fresh history.
    enum class History { Discard, Record };

    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // The picture. A view that holds nothing holds the blank 1 x 1 picture and draws only the
    // background; panes treat any picture less than 2 pixels wide as "nothing loaded".
    const Picture& picture() const { return m_kept ? *m_kept : m_picture; }
    void setPicture(Picture picture, History history = History::Discard);
    // Shows a picture its owner keeps, without a copy of it here (the composer's document owns its
    // visible picture; its view only draws it). The owner keeps the picture unchanged, and its
    // raster alive, until this view shows something else (any picture change or clear); it may
    // move the Picture away first, since the raster does not move with it. The history is
    // discarded; an undo step taken later copies the picture.
    void showKeptPicture(const Picture& picture);
    // Takes another view's picture without converting it for display again (the staging view
    // hands a revealed 24 MP picture to a pane this way).
    void setPictureFrom(const ImageView& other, History history = History::Discard);
    // Moves another view's picture here, and the copy it draws from once that is ready, leaving
    // the other view blank: nothing is copied (the reader's staging view hands the carrier it
    // revealed to its pane this way). This view's history is discarded, and so is the other's.
    void takePictureFrom(ImageView& other);
    void clear(); // the blank 1 x 1 state, history discarded
    bool isBlank() const { return m_blank; }
    int imageWidth() const { return picture().width(); }
    int imageHeight() const { return picture().height(); }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    void undo();
    void redo();
    void clearHistory();
    // How many undo steps are kept (each is a full copy of the picture); 0 keeps none.
    void setUndoLimit(int steps);
    int undoLimit() const { return m_undoLimit; }

    // Zoom, as a percentage (100 = one picture pixel per screen pixel).
    double zoom() const { return m_zoom * 100.0; }
    void setZoom(double percent); // keeps the picture point at the middle of the view in place
    void zoomAt(const QPointF& viewportPos, double percent); // keeps the point under viewportPos in place
    void zoomIn();
    void zoomOut();
    // One wheel notch or one zoomIn/zoomOut multiplies or divides the zoom by 1 + step / 100.
    void setZoomStep(double percent);
    double zoomStep() const { return m_zoomStep; }
    // A zoom request above the maximum is set to the maximum, below the minimum to the minimum;
    // a minimum of 0 means no limit of our own (the view still keeps the picture at least one
    // screen pixel large).
    void setMaxZoom(double percent);
    double maxZoom() const { return m_maxZoom * 100.0; }
    void setMinZoom(double percent);
    double minZoom() const { return m_minZoom * 100.0; }

    void fit(); // the whole picture, as large as the view allows
    void fitToWidth();
    void fitToHeight();
    void fullSize(); // 100 %, centred
    void centre();
    void zoomToRect(const QRectF& imageRect);

    // The top-left of the view inside the zoomed picture, in screen pixels; 0 along an axis where
    // the zoomed picture is narrower than the view (it is centred then).
    QPointF scrollPosition() const { return m_scroll; }
    void setScrollPosition(const QPointF& position);

    QPointF viewportToImage(const QPointF& viewportPos) const;
    QPointF imageToViewport(const QPointF& imagePos) const;
    QSize viewportSize() const;

    void setBackgroundStyle(BackgroundStyle style);
    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundColour(const QColor& colour);
    QColor backgroundColour() const { return m_backgroundColour; }

    void setZoomFilter(ZoomFilter filter);
    ZoomFilter zoomFilter() const { return m_zoomFilter; }
    // When delayed, the view shows a cheaper filter while it moves and applies its own filter
    // once it has been still for the delay.
    void setDelayedZoomFilter(bool delayed);
    bool delayedZoomFilter() const { return m_delayedFilter; }
    void setZoomFilterDelay(int milliseconds);
    int zoomFilterDelay() const { return m_smoothTimer.interval(); }
    // True while the view shows a cheaper filter than its own and waits to refine it.
    bool isRefinementPending() const;

    void setMouseMode(MouseMode mode);
    MouseMode mouseMode() const { return m_mouseMode; }

    // The rectangular selection in image pixels, inside the picture; empty when there is none.
    QRect selection() const { return m_selection; }
    void setSelection(const QRect& imageRect);
    void clearSelection();

    void setRulersVisible(bool visible);
    bool rulersVisible() const { return m_rulersVisible; }
    void setRulerUnit(RulerUnit unit);
    RulerUnit rulerUnit() const { return m_rulerUnit; }
    void setRulerDpi(double dpi);
    double rulerDpi() const { return m_rulerDpi; }

signals:
    void imageChanged();
    void viewChanged(); // zoom or scroll position
    void progress(int percent);
    void selectionChanged();
    // The picture pixel under the mouse, each coordinate held inside the picture.
    void mousePositionChanged(const QPoint& imagePixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Snapshot
    {
        Picture picture;
        bool blank = false;
    };
    // How the cached zoomed copy was made; a higher value is at least as good as a lower one.
    enum class Quality { None = 0, Fast = 1, Best = 2 };
    struct Cache
    {
        QImage image;
        QPointF origin; // top-left in zoomed-picture pixels (fractional for the best filter)
        QRect covered;  // whole zoomed-picture pixels the image fully covers
        double zoom = 0;
        quint64 generation = 0;
        Quality quality = Quality::None;
    };

    void install(Snapshot snapshot, QImage display, bool convertLater, const Picture* kept = nullptr);
    // The picture shown, moved out (or copied, when it is kept by its owner), for a history list.
    Picture takeShownPicture();
    void pushUndo();
    void trimUndo();
    QImage prepareDisplay(const Picture& picture, bool* convertLater);
    QImage convertForDisplay(const Picture& picture);
    void startConversion();
    void stopConversion();
    void applyView(double zoom, QPointF scroll);
    double clampZoom(double zoom) const;
    QSizeF scaledSize(double zoom) const;
    QPointF clampScroll(QPointF scroll, double zoom) const;
    QPointF offsetFor(double zoom, QPointF scroll) const;
    QPoint drawOrigin() const;
    Quality wantedQuality() const;
    void ensureCache(const QRect& visible);
    void paintBackground(QPainter& painter, const QRegion& region);
    void syncScrollBars();
    void layoutRulers();
    QRect selectionFromDrag(const QPointF& from, const QPointF& to) const;
    QPoint clampedPixel(const QPointF& imagePos) const;

    Picture m_picture;
    // The owner's picture shown in place of m_picture (showKeptPicture), or null.
    const Picture* m_kept = nullptr;
    // What paint draws from. A large opaque picture is first drawn straight from its own raster
    // and swapped for a 32-bit copy (the fastest to scale) once a worker has made it; the worker
    // starts when the picture is first drawn at half its size or more.
    QImage m_display;
    QFutureWatcher<QImage> m_conversion;
    std::shared_ptr<std::atomic_bool> m_cancelConversion;
    quint64 m_conversionGeneration = 0;
    // The 32-bit copy of a large picture is made only once it is shown at half its size or more:
    // shrunk further, drawing from the raster costs no more, and the copy would take a third more
    // memory than the picture itself.
    bool m_conversionDeferred = false;
    bool m_blank = true;
    quint64 m_generation = 0;
    std::deque<Snapshot> m_undo;
    std::deque<Snapshot> m_redo;
    int m_undoLimit = 10;

    double m_zoom = 1.0;
    QPointF m_scroll;
    double m_zoomStep = 20.0;
    double m_maxZoom = 30.0;
    double m_minZoom = 0.0;

    BackgroundStyle m_backgroundStyle = BackgroundStyle::CrossHatch;
    QColor m_backgroundColour = QColor(24, 24, 24);

    ZoomFilter m_zoomFilter = ZoomFilter::Fast;
    bool m_delayedFilter = false;
    QTimer m_smoothTimer;
    Cache m_cache;

    MouseMode m_mouseMode = MouseMode::Scroll;
    bool m_dragging = false;
    QPointF m_dragStart;
    QPointF m_dragStartScroll;
    QPointF m_dragStartImage;
    QRect m_selection;
    bool m_syncingBars = false;

    bool m_rulersVisible = false;
    RulerUnit m_rulerUnit = RulerUnit::Pixels;
    double m_rulerDpi = 96.0;
    ImageRuler* m_horizontalRuler = nullptr;
    ImageRuler* m_verticalRuler = nullptr;

    friend class ImageRuler;
};

} // namespace orvelle::imaging
