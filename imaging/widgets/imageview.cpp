#include "imaging/widgets/imageview.h"

#include "imaging/processing/processing.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace orvelle::imaging {

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr int kRulerThickness = 22;
// Extra zoomed-picture pixels rendered around the visible part, so that a short drag reuses the
// cached copy instead of resampling again.
constexpr int kCacheMargin = 128;

// Pictures of at least this many pixels are converted for display off the paint path: split
// across threads when they have alpha, in the background when they are opaque.
constexpr qint64 kLargePicturePixels = 1 << 20;

// The fixed 1 x 1 picture of the blank state.
Picture blankPicture()
{
    return Picture(1, 1);
}

void convertOpaqueRows(const Picture& picture, uchar* bits, qsizetype bytesPerLine, int top, int bottom)
{
    const int width = picture.width();
    for (int y = top; y < bottom; ++y) {
        const uint8_t* source = picture.row(y);
        auto* target = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
        for (int x = 0; x < width; ++x, source += 3)
            target[x] = 0xff000000u | (uint32_t(source[2]) << 16) | (uint32_t(source[1]) << 8) | source[0];
    }
}

QColor patternColour(const QColor& background)
{
    // The pattern has to stay visible on any background the configuration picks: lighter on dark
    // backgrounds, darker on light ones.
    const int shift = background.lightness() < 160 ? 40 : -40;
    auto channel = [shift](int value) { return std::clamp(value + shift, 0, 255); };
    return QColor(channel(background.red()), channel(background.green()), channel(background.blue()));
}

// Lanczos-3 of one region of the picture, for the best zoom filter, on all cores. Should the
// resampler refuse (a size past its limits, no memory), Qt's smooth scaling of the displayed
// image still gives a filtered picture rather than none.
QImage resampleBest(const Picture& picture, const QImage& display, const QRect& sourceRect, const QSize& target)
{
    const bool whole = sourceRect == QRect(0, 0, picture.width(), picture.height());
    const Picture scaled = resample(whole ? picture : crop(picture, sourceRect), target, ResampleFilter::Lanczos3);
    if (!scaled.isNull()) {
        const QImage image = scaled.toQImage();
        return scaled.hasAlpha() ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : image;
    }
    const QImage region = sourceRect == display.rect() ? display : display.copy(sourceRect);
    return region.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

double pixelsToRulerUnit(double pixels, RulerUnit unit, double dpi)
{
    switch (unit) {
    case RulerUnit::Pixels:
        return pixels;
    case RulerUnit::Inches:
        return pixels / dpi;
    case RulerUnit::Millimetres:
        return pixels / dpi * kMillimetresPerInch;
    case RulerUnit::Centimetres:
        return pixels / dpi * kMillimetresPerInch / 10.0;
    }
    return pixels;
}

double rulerUnitToPixels(double value, RulerUnit unit, double dpi)
{
    switch (unit) {
    case RulerUnit::Pixels:
        return value;
    case RulerUnit::Inches:
        return value * dpi;
    case RulerUnit::Millimetres:
        return value / kMillimetresPerInch * dpi;
    case RulerUnit::Centimetres:
        return value * 10.0 / kMillimetresPerInch * dpi;
    }
    return value;
}

// One ruler along the top or the left of the view, ticked in the view's ruler unit and scrolled
// with the picture.
class ImageRuler : public QWidget
{
public:
    ImageRuler(ImageView* view, Qt::Orientation orientation) : QWidget(view), m_view(view), m_orientation(orientation)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().windowText().color());
        const bool horizontal = m_orientation == Qt::Horizontal;
        const int length = horizontal ? width() : height();
        const int depth = horizontal ? height() : width();
        if (horizontal)
            painter.drawLine(0, depth - 1, length, depth - 1);
        else
            painter.drawLine(depth - 1, 0, depth - 1, length);
        if (m_view->isBlank())
            return;

        const RulerUnit unit = m_view->m_rulerUnit;
        const double dpi = m_view->m_rulerDpi;
        const double zoom = m_view->m_zoom;
        const QPoint origin = m_view->drawOrigin();
        const double start = horizontal ? origin.x() : origin.y(); // where picture coordinate 0 is
        const int imageLength = horizontal ? m_view->imageWidth() : m_view->imageHeight();
        const double screenPerUnit = rulerUnitToPixels(1.0, unit, dpi) * zoom;
        if (!(screenPerUnit > 0))
            return;

        // Labels at least 50 screen pixels apart, on a 1-2-5 step; pixels are never split.
        double step = std::pow(10.0, std::floor(std::log10(50.0 / screenPerUnit)));
        for (double factor : {1.0, 2.0, 5.0, 10.0}) {
            if (step * factor * screenPerUnit >= 50.0) {
                step *= factor;
                break;
            }
        }
        if (unit == RulerUnit::Pixels)
            step = std::max(1.0, std::round(step));
        int divisions = 1;
        for (int candidate : {10, 5, 2}) {
            const double minor = step / candidate;
            const bool whole = unit != RulerUnit::Pixels || std::abs(minor - std::round(minor)) < 1e-9;
            if (minor * screenPerUnit >= 5.0 && whole) {
                divisions = candidate;
                break;
            }
        }
        const double minorStep = step / divisions;

        const double firstPixel = std::max(0.0, -start / zoom);
        const double lastPixel = std::min(double(imageLength), (length - start) / zoom);
        if (lastPixel < firstPixel)
            return;
        const qint64 first = qint64(std::floor(pixelsToRulerUnit(firstPixel, unit, dpi) / minorStep));
        const qint64 last = qint64(std::ceil(pixelsToRulerUnit(lastPixel, unit, dpi) / minorStep));
        QFont font = painter.font();
        font.setPixelSize(9);
        painter.setFont(font);
        for (qint64 k = first; k <= last; ++k) {
            const double value = double(k) * minorStep;
            const double pixel = rulerUnitToPixels(value, unit, dpi);
            if (pixel < 0 || pixel > imageLength)
                continue;
            const int at = int(std::lround(start + pixel * zoom));
            const bool major = k % divisions == 0;
            const bool half = divisions == 10 && k % 5 == 0;
            const int tick = major ? depth - 2 : half ? depth / 2 : depth / 4;
            if (horizontal)
                painter.drawLine(at, depth - 1 - tick, at, depth - 1);
            else
                painter.drawLine(depth - 1 - tick, at, depth - 1, at);
            if (!major)
                continue;
            const QString label = QString::number(value, 'g', 6);
            if (horizontal) {
                painter.drawText(QPoint(at + 2, 10), label);
            } else {
                painter.save();
                painter.translate(10, at - 2);
                painter.rotate(-90);
                painter.drawText(QPoint(0, 0), label);
                painter.restore();
            }
        }
    }

private:
    ImageView* m_view;
    Qt::Orientation m_orientation;
};

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    m_picture = blankPicture();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::OpenHandCursor);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);

    m_smoothTimer.setSingleShot(true);
    m_smoothTimer.setInterval(200);
    connect(&m_smoothTimer, &QTimer::timeout, this, [this] {
        if (m_cache.quality < wantedQuality())
            viewport()->update();
    });

    connect(&m_conversion, &QFutureWatcher<QImage>::finished, this, [this] {
        if (m_conversionGeneration != m_generation || m_blank)
            return;
        const QImage converted = m_conversion.result();
        if (!converted.isNull())
            m_display = converted; // the cached zoomed copy is unchanged: same pixels
        m_cancelConversion.reset();
        emit progress(100);
    });

    m_horizontalRuler = new ImageRuler(this, Qt::Horizontal);
    m_verticalRuler = new ImageRuler(this, Qt::Vertical);
    m_horizontalRuler->hide();
    m_verticalRuler->hide();
}

ImageView::~ImageView()
{
    stopConversion();
}

QImage ImageView::convertForDisplay(const Picture& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    const bool alpha = picture.hasAlpha();
    // Premultiplied and 32-bit opaque are the formats the raster painter draws and scales fastest,
    // which is what keeps every later paint cheap.
    QImage image(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) {
        qWarning("ImageView: no memory to display a %d x %d picture", width, height);
        return {};
    }
    uchar* bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    auto convertRows = [&](int top, int bottom) {
        if (!alpha) {
            convertOpaqueRows(picture, bits, bytesPerLine, top, bottom);
            return;
        }
        for (int y = top; y < bottom; ++y) {
            const uint8_t* source = picture.row(y);
            const uint8_t* a = picture.alpha() + qsizetype(y) * width;
            auto* target = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
            for (int x = 0; x < width; ++x, source += 3)
                target[x] = qPremultiply(qRgba(source[2], source[1], source[0], a[x]));
        }
    };

    if (qint64(width) * height < kLargePicturePixels) {
        convertRows(0, height);
        return image;
    }
    // Large pictures: bands on the thread pool, a progress report after each group of bands.
    constexpr int groups = 10;
    const int bandsPerGroup = std::max(1, QThread::idealThreadCount()) * 2;
    const int bandCount = groups * bandsPerGroup;
    const int rowsPerBand = (height + bandCount - 1) / bandCount;
    emit progress(0);
    for (int group = 0; group < groups; ++group) {
        std::vector<int> bands(bandsPerGroup);
        std::iota(bands.begin(), bands.end(), group * bandsPerGroup);
        QtConcurrent::blockingMap(bands, [&](int band) {
            const int top = std::min(height, band * rowsPerBand);
            convertRows(top, std::min(height, top + rowsPerBand));
        });
        if (group + 1 < groups) // install reports the end, after the picture is in place
            emit progress((group + 1) * 100 / groups);
    }
    return image;
}

QImage ImageView::prepareDisplay(const Picture& picture, bool* convertLater)
{
    *convertLater = false;
    if (picture.hasAlpha() || qint64(picture.width()) * picture.height() < kLargePicturePixels)
        return convertForDisplay(picture);
    // Converting 24 MP takes about as long as a tenth of decoding it, which the first paint must
    // not wait for: the raster is drawn as it is (it is already blue-green-red, 3 bytes a pixel)
    // until the worker's copy is ready. The Picture's buffer does not move when the Picture is
    // moved into m_picture, so the image stays valid as long as that picture is current.
    *convertLater = true;
    return QImage(picture.bgr(), picture.width(), picture.height(), picture.stride(), QImage::Format_BGR888);
}

void ImageView::startConversion()
{
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancelConversion = cancel;
    m_conversionGeneration = m_generation;
    const Picture* picture = &m_picture;
    // Every picture change stops this worker (stopConversion) before m_picture is touched, so the
    // picture it reads stays put for as long as it runs.
    m_conversion.setFuture(QtConcurrent::run([this, picture, cancel]() -> QImage {
        const int height = picture->height();
        QImage image(picture->width(), height, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        uchar* bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        constexpr int steps = 10;
        for (int step = 0; step < steps; ++step) {
            if (cancel->load())
                return {};
            convertOpaqueRows(*picture, bits, bytesPerLine, height * step / steps, height * (step + 1) / steps);
            const int percent = (step + 1) * 100 / steps;
            if (percent < 100)
                QMetaObject::invokeMethod(
                    this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
        }
        return image;
    }));
}

void ImageView::stopConversion()
{
    if (m_cancelConversion)
        m_cancelConversion->store(true);
    m_conversion.waitForFinished();
    m_cancelConversion.reset();
}

void ImageView::install(Snapshot snapshot, QImage display, bool convertLater)
{
    m_picture = std::move(snapshot.picture);
    m_blank = snapshot.blank;
    m_display = m_blank ? QImage() : std::move(display);
    ++m_generation;
    // The picture can be drawn now; its copy is made when a paint needs it, and the progress of
    // that conversion is what reports 100.
    m_conversionDeferred = convertLater && !m_blank;
    m_cache = Cache();
    if (!m_selection.isEmpty()) {
        m_selection = QRect();
        emit selectionChanged();
    }
    if (m_delayedFilter && m_zoomFilter != ZoomFilter::None)
        m_smoothTimer.start();
    // The zoom and scroll position stay, held inside what the new picture allows.
    const double zoom = clampZoom(m_zoom);
    const QPointF scroll = clampScroll(m_scroll, zoom);
    if (zoom != m_zoom || scroll != m_scroll) {
        m_zoom = zoom;
        m_scroll = scroll;
        emit viewChanged();
    }
    syncScrollBars();
    viewport()->update();
    m_horizontalRuler->update();
    m_verticalRuler->update();
    emit imageChanged();
    if (!convertLater)
        emit progress(100);
}

void ImageView::setPicture(Picture picture, History history)
{
    stopConversion();
    Snapshot next{std::move(picture), false};
    if (next.picture.isNull())
        next = Snapshot{blankPicture(), true};
    bool convertLater = false;
    QImage display = next.blank ? QImage() : prepareDisplay(next.picture, &convertLater);
    if (history == History::Record)
        pushUndo();
    else
        clearHistory();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::setPictureFrom(const ImageView& other, History history)
{
    if (&other == this)
        return;
    stopConversion();
    Snapshot next{other.m_picture, other.m_blank};
    bool convertLater = false;
    QImage display;
    if (!next.blank) {
        // A finished 32-bit copy is shared as it is; one that still draws from the other view's
        // raster must not, since that raster goes when the other view changes picture.
        if (other.m_display.format() == QImage::Format_BGR888)
            display = prepareDisplay(next.picture, &convertLater);
        else
            display = other.m_display;
    }
    if (history == History::Record)
        pushUndo();
    else
        clearHistory();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::takePictureFrom(ImageView& other)
{
    if (&other == this)
        return;
    stopConversion();
    // The other view's conversion is let finish rather than stopped: it has been running since the
    // picture arrived, and its result is the copy this view would make again.
    other.m_conversion.waitForFinished();
    const bool converted = other.m_cancelConversion && other.m_conversionGeneration == other.m_generation &&
                           !other.m_conversion.result().isNull();
    QImage display = converted ? other.m_conversion.result() : other.m_display;
    other.m_cancelConversion.reset();
    Snapshot next{std::move(other.m_picture), other.m_blank};
    // The raster keeps its address when the Picture moves, so a display that still draws from it
    // stays valid; it is swapped for a 32-bit copy by this view's own worker.
    bool convertLater = !next.blank && display.format() == QImage::Format_BGR888;
    if (next.blank)
        display = QImage();
    other.m_display = QImage();
    other.clear();
    clearHistory();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::clear()
{
    stopConversion();
    clearHistory();
    install(Snapshot{blankPicture(), true}, QImage(), false);
}

void ImageView::pushUndo()
{
    m_redo.clear();
    if (m_undoLimit <= 0)
        return;
    // The replaced picture is not needed any more as the current one, so it moves into the list.
    m_undo.push_back(Snapshot{std::move(m_picture), m_blank});
    trimUndo();
}

void ImageView::trimUndo()
{
    while (int(m_undo.size()) > std::max(0, m_undoLimit))
        m_undo.pop_front();
}

void ImageView::undo()
{
    if (m_undo.empty())
        return;
    stopConversion();
    Snapshot previous = std::move(m_undo.back());
    m_undo.pop_back();
    bool convertLater = false;
    QImage display = previous.blank ? QImage() : prepareDisplay(previous.picture, &convertLater);
    m_redo.push_back(Snapshot{std::move(m_picture), m_blank});
    install(std::move(previous), std::move(display), convertLater);
}

void ImageView::redo()
{
    if (m_redo.empty())
        return;
    stopConversion();
    Snapshot next = std::move(m_redo.back());
    m_redo.pop_back();
    bool convertLater = false;
    QImage display = next.blank ? QImage() : prepareDisplay(next.picture, &convertLater);
    m_undo.push_back(Snapshot{std::move(m_picture), m_blank});
    trimUndo();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::clearHistory()
{
    m_undo.clear();
    m_redo.clear();
}

void ImageView::setUndoLimit(int steps)
{
    m_undoLimit = std::max(0, steps);
    trimUndo();
}

QSize ImageView::viewportSize() const
{
    // A hidden view has not laid out its viewport yet, but panes fit pictures before showing.
    if (isVisible())
        return viewport()->size();
    return contentsRect().marginsRemoved(viewportMargins()).size().expandedTo(QSize(0, 0));
}

QSizeF ImageView::scaledSize(double zoom) const
{
    return QSizeF(m_picture.width() * zoom, m_picture.height() * zoom);
}

double ImageView::clampZoom(double zoom) const
{
    // Below one screen pixel for the whole picture there is nothing left to show, whatever the
    // configured minimum.
    const double floor = 1.0 / std::max({m_picture.width(), m_picture.height(), 1});
    zoom = std::min(zoom, m_maxZoom);
    return std::max({zoom, m_minZoom, floor});
}

QPointF ImageView::clampScroll(QPointF scroll, double zoom) const
{
    const QSizeF scaled = scaledSize(zoom);
    const QSize view = viewportSize();
    auto axis = [](double value, double content, double visible) {
        if (content <= visible)
            return 0.0;
        return std::clamp(value, 0.0, content - visible);
    };
    return QPointF(axis(scroll.x(), scaled.width(), view.width()), axis(scroll.y(), scaled.height(), view.height()));
}

QPointF ImageView::offsetFor(double zoom, QPointF scroll) const
{
    const QSizeF scaled = scaledSize(zoom);
    const QSize view = viewportSize();
    auto axis = [](double value, double content, double visible) {
        return content <= visible ? (visible - content) / 2.0 : -value;
    };
    return QPointF(axis(scroll.x(), scaled.width(), view.width()), axis(scroll.y(), scaled.height(), view.height()));
}

QPoint ImageView::drawOrigin() const
{
    const QPointF offset = offsetFor(m_zoom, m_scroll);
    return QPoint(int(std::lround(offset.x())), int(std::lround(offset.y())));
}

QPointF ImageView::viewportToImage(const QPointF& viewportPos) const
{
    // Measured from where the picture is actually drawn, so that what the user points at is what
    // the selection and the mouse position report.
    return (viewportPos - QPointF(drawOrigin())) / m_zoom;
}

QPointF ImageView::imageToViewport(const QPointF& imagePos) const
{
    return QPointF(drawOrigin()) + imagePos * m_zoom;
}

void ImageView::applyView(double zoom, QPointF scroll)
{
    if (!std::isfinite(zoom) || !std::isfinite(scroll.x()) || !std::isfinite(scroll.y()))
        return;
    zoom = clampZoom(zoom);
    scroll = clampScroll(scroll, zoom);
    if (zoom == m_zoom && scroll == m_scroll)
        return;
    m_zoom = zoom;
    m_scroll = scroll;
    if (m_delayedFilter && m_zoomFilter != ZoomFilter::None)
        m_smoothTimer.start();
    syncScrollBars();
    viewport()->update();
    m_horizontalRuler->update();
    m_verticalRuler->update();
    emit viewChanged();
}

void ImageView::setZoom(double percent)
{
    const QSize view = viewportSize();
    zoomAt(QPointF(view.width() / 2.0, view.height() / 2.0), percent);
}

void ImageView::zoomAt(const QPointF& viewportPos, double percent)
{
    // The anchor is worked out from the exact (unrounded) offset and the new scroll position kept
    // unrounded too, so repeated wheel steps do not let the point under the mouse drift by the
    // rounding of each step.
    const double zoom = clampZoom(percent / 100.0);
    const QPointF anchor = (viewportPos - offsetFor(m_zoom, m_scroll)) / m_zoom;
    applyView(zoom, anchor * zoom - viewportPos);
}

void ImageView::zoomIn()
{
    setZoom(zoom() * (1.0 + m_zoomStep / 100.0));
}

void ImageView::zoomOut()
{
    setZoom(zoom() / (1.0 + m_zoomStep / 100.0));
}

void ImageView::setZoomStep(double percent)
{
    if (std::isfinite(percent) && percent > 0)
        m_zoomStep = percent;
}

void ImageView::setMaxZoom(double percent)
{
    if (!std::isfinite(percent) || percent <= 0)
        return;
    m_maxZoom = percent / 100.0;
    applyView(m_zoom, m_scroll);
}

void ImageView::setMinZoom(double percent)
{
    if (!std::isfinite(percent) || percent < 0)
        return;
    m_minZoom = percent / 100.0;
    applyView(m_zoom, m_scroll);
}

void ImageView::fit()
{
    const QSize view = viewportSize();
    const double zoom =
        clampZoom(std::min(double(view.width()) / m_picture.width(), double(view.height()) / m_picture.height()));
    const QSizeF scaled = scaledSize(zoom);
    applyView(zoom, QPointF((scaled.width() - view.width()) / 2.0, (scaled.height() - view.height()) / 2.0));
}

void ImageView::fitToWidth()
{
    const QSize view = viewportSize();
    zoomAt(QPointF(view.width() / 2.0, view.height() / 2.0), 100.0 * view.width() / m_picture.width());
}

void ImageView::fitToHeight()
{
    const QSize view = viewportSize();
    zoomAt(QPointF(view.width() / 2.0, view.height() / 2.0), 100.0 * view.height() / m_picture.height());
}

void ImageView::fullSize()
{
    applyView(clampZoom(1.0), m_scroll);
    centre();
}

void ImageView::centre()
{
    const QSizeF scaled = scaledSize(m_zoom);
    const QSize view = viewportSize();
    applyView(m_zoom, QPointF((scaled.width() - view.width()) / 2.0, (scaled.height() - view.height()) / 2.0));
}

void ImageView::zoomToRect(const QRectF& imageRect)
{
    const QRectF rect = imageRect.normalized() & QRectF(0, 0, m_picture.width(), m_picture.height());
    if (rect.isEmpty())
        return;
    const QSize view = viewportSize();
    const double zoom = clampZoom(std::min(view.width() / rect.width(), view.height() / rect.height()));
    applyView(zoom, rect.center() * zoom - QPointF(view.width() / 2.0, view.height() / 2.0));
}

void ImageView::setScrollPosition(const QPointF& position)
{
    applyView(m_zoom, position);
}

void ImageView::setBackgroundStyle(BackgroundStyle style)
{
    m_backgroundStyle = style;
    viewport()->update();
}

void ImageView::setBackgroundColour(const QColor& colour)
{
    if (!colour.isValid())
        return;
    m_backgroundColour = colour;
    viewport()->update();
}

void ImageView::setZoomFilter(ZoomFilter filter)
{
    m_zoomFilter = filter;
    m_cache = Cache();
    viewport()->update();
}

void ImageView::setDelayedZoomFilter(bool delayed)
{
    m_delayedFilter = delayed;
    if (!delayed)
        m_smoothTimer.stop();
    viewport()->update();
}

void ImageView::setZoomFilterDelay(int milliseconds)
{
    m_smoothTimer.setInterval(std::max(0, milliseconds));
}

bool ImageView::isRefinementPending() const
{
    return m_delayedFilter && m_zoomFilter != ZoomFilter::None && m_smoothTimer.isActive();
}

ImageView::Quality ImageView::wantedQuality() const
{
    const bool moving = isRefinementPending();
    switch (m_zoomFilter) {
    case ZoomFilter::None:
        return Quality::None;
    case ZoomFilter::Fast:
        return moving ? Quality::None : Quality::Fast;
    case ZoomFilter::Best:
        return moving ? Quality::Fast : Quality::Best;
    }
    return Quality::Fast;
}

void ImageView::ensureCache(const QRect& visible)
{
    if (m_conversionDeferred && m_zoom >= 0.5) {
        m_conversionDeferred = false;
        startConversion();
    }
    const Quality quality = wantedQuality();
    if (!m_cache.image.isNull() && m_cache.zoom == m_zoom && m_cache.generation == m_generation &&
        m_cache.quality >= quality && m_cache.covered.contains(visible))
        return;

    const QSizeF scaled = scaledSize(m_zoom);
    const QRect bounds(0, 0, std::max(1, int(scaled.width())), std::max(1, int(scaled.height())));
    const QRect region = visible.adjusted(-kCacheMargin, -kCacheMargin, kCacheMargin, kCacheMargin) & bounds;
    Cache cache;
    cache.zoom = m_zoom;
    cache.generation = m_generation;

    if (m_zoom == 1.0) {
        // Nothing to resample: the region itself, as good as any filter could make it.
        cache.image = m_display.copy(region);
        cache.origin = region.topLeft();
        cache.covered = region;
        cache.quality = Quality::Best;
    } else if (quality == Quality::Best) {
        // The source rectangle reaches a few pixels past the region so that the filter has its
        // neighbours at the region's edges; it is then placed at its own (fractional) position.
        const int pad = 3 + int(std::ceil(3.0 / m_zoom));
        QRect source(
            QPoint(int(std::floor(region.left() / m_zoom)) - pad, int(std::floor(region.top() / m_zoom)) - pad),
            QPoint(int(std::ceil((region.right() + 1) / m_zoom)) + pad,
                   int(std::ceil((region.bottom() + 1) / m_zoom)) + pad));
        source &= m_display.rect();
        const QSize target(std::max(1, int(std::lround(source.width() * m_zoom))),
                           std::max(1, int(std::lround(source.height() * m_zoom))));
        cache.image = resampleBest(m_picture, m_display, source, target);
        cache.origin = QPointF(source.topLeft()) * m_zoom;
        const int left = int(std::ceil(cache.origin.x()));
        const int top = int(std::ceil(cache.origin.y()));
        cache.covered = QRect(QPoint(left, top), QPoint(int(std::floor(cache.origin.x() + target.width())) - 1,
                                                        int(std::floor(cache.origin.y() + target.height())) - 1));
        // The picture's own edges count as covered even when rounding left a fraction out.
        if (source.right() == m_display.width() - 1)
            cache.covered.setRight(bounds.right());
        if (source.bottom() == m_display.height() - 1)
            cache.covered.setBottom(bounds.bottom());
        cache.quality = Quality::Best;
    } else {
        // Nearest or bilinear through the raster painter: its cost follows the pixels written, not
        // the size of the picture, so only the region is ever computed.
        cache.image = QImage(region.size(),
                             m_display.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        cache.image.fill(Qt::transparent);
        QPainter painter(&cache.image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, quality == Quality::Fast);
        painter.translate(-region.left(), -region.top());
        painter.scale(m_zoom, m_zoom);
        painter.drawImage(QPointF(0, 0), m_display);
        painter.end();
        cache.origin = region.topLeft();
        cache.covered = region;
        cache.quality = quality;
    }
    m_cache = std::move(cache);
}

void ImageView::paintBackground(QPainter& painter, const QRegion& region)
{
    painter.save();
    painter.setClipRegion(region);
    const QRect area = region.boundingRect();
    const QColor pattern = patternColour(m_backgroundColour);
    switch (m_backgroundStyle) {
    case BackgroundStyle::Solid:
        painter.fillRect(area, m_backgroundColour);
        break;
    case BackgroundStyle::Chessboard: {
        constexpr int square = 8;
        QImage tile(2 * square, 2 * square, QImage::Format_RGB32);
        tile.fill(m_backgroundColour);
        QPainter tilePainter(&tile);
        tilePainter.fillRect(square, 0, square, square, pattern);
        tilePainter.fillRect(0, square, square, square, pattern);
        tilePainter.end();
        painter.fillRect(area, QBrush(tile));
        break;
    }
    case BackgroundStyle::CrossHatch:
    case BackgroundStyle::DiagonalCrossHatch:
        painter.fillRect(area, m_backgroundColour);
        painter.fillRect(area,
                         QBrush(pattern, m_backgroundStyle == BackgroundStyle::CrossHatch ? Qt::CrossPattern
                                                                                          : Qt::DiagCrossPattern));
        break;
    }
    painter.restore();
}

void ImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QSize view = viewport()->size();
    if (m_blank || m_display.isNull()) {
        paintBackground(painter, event->region());
        return;
    }

    const QPoint origin = drawOrigin();
    const QSizeF scaled = scaledSize(m_zoom);
    const QRect bounds(0, 0, std::max(1, int(scaled.width())), std::max(1, int(scaled.height())));
    const QRect visible = QRect(-origin, view) & bounds;
    const QRect pictureOnScreen = bounds.translated(origin);

    // An opaque picture hides the background under it, so only the part around it is filled.
    if (m_display.hasAlphaChannel())
        paintBackground(painter, event->region());
    else
        paintBackground(painter, event->region().subtracted(pictureOnScreen));

    if (!visible.isEmpty()) {
        ensureCache(visible);
        const QPoint at = origin + QPoint(int(std::lround(m_cache.origin.x())), int(std::lround(m_cache.origin.y())));
        painter.setClipRect(pictureOnScreen);
        painter.drawImage(at, m_cache.image);
        painter.setClipping(false);
    }

    if (!m_selection.isEmpty()) {
        const QRectF band(imageToViewport(m_selection.topLeft()),
                          imageToViewport(QPointF(m_selection.left() + m_selection.width(),
                                                  m_selection.top() + m_selection.height())));
        const QRect outline = band.toAlignedRect().adjusted(0, 0, -1, -1);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(outline);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawRect(outline);
    }
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRulers();
    const QPointF scroll = clampScroll(m_scroll, m_zoom);
    if (scroll != m_scroll) {
        m_scroll = scroll;
        emit viewChanged();
    }
    syncScrollBars();
    m_horizontalRuler->update();
    m_verticalRuler->update();
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // Fractions of a notch (high-resolution wheels, touchpads) zoom by the matching fraction.
    const double factor = std::pow(1.0 + m_zoomStep / 100.0, delta / 120.0);
    zoomAt(event->position(), zoom() * factor);
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_dragStart = event->position();
    m_dragStartScroll = m_scroll;
    m_dragStartImage = viewportToImage(event->position());
    if (m_mouseMode == MouseMode::Scroll)
        viewport()->setCursor(Qt::ClosedHandCursor);
    else
        clearSelection();
    event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF imagePos = viewportToImage(event->position());
    emit mousePositionChanged(clampedPixel(imagePos));
    if (!m_dragging)
        return;
    if (m_mouseMode == MouseMode::Scroll) {
        setScrollPosition(m_dragStartScroll - (event->position() - m_dragStart));
    } else {
        const QRect selection = selectionFromDrag(m_dragStartImage, imagePos);
        if (selection != m_selection) {
            m_selection = selection;
            viewport()->update();
            emit selectionChanged();
        }
    }
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    if (m_mouseMode == MouseMode::Scroll) {
        viewport()->setCursor(Qt::OpenHandCursor);
    } else {
        setSelection(selectionFromDrag(m_dragStartImage, viewportToImage(event->position())));
        if (m_mouseMode == MouseMode::ZoomToSelection && !m_selection.isEmpty()) {
            const QRect target = m_selection;
            clearSelection();
            zoomToRect(target);
        }
    }
    event->accept();
}

QRect ImageView::selectionFromDrag(const QPointF& from, const QPointF& to) const
{
    // The rectangle runs between the pixel boundaries nearest to where the drag started and
    // ended, held inside the picture.
    auto corner = [this](const QPointF& point) {
        return QPoint(std::clamp(int(std::lround(point.x())), 0, m_picture.width()),
                      std::clamp(int(std::lround(point.y())), 0, m_picture.height()));
    };
    const QPoint a = corner(from);
    const QPoint b = corner(to);
    const QRect rect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
    return rect.isEmpty() ? QRect() : rect;
}

QPoint ImageView::clampedPixel(const QPointF& imagePos) const
{
    return QPoint(std::clamp(int(std::floor(imagePos.x())), 0, m_picture.width() - 1),
                  std::clamp(int(std::floor(imagePos.y())), 0, m_picture.height() - 1));
}

void ImageView::setMouseMode(MouseMode mode)
{
    m_mouseMode = mode;
    m_dragging = false;
    viewport()->setCursor(mode == MouseMode::Scroll ? Qt::OpenHandCursor : Qt::CrossCursor);
}

void ImageView::setSelection(const QRect& imageRect)
{
    QRect selection = imageRect.normalized() & QRect(0, 0, m_picture.width(), m_picture.height());
    if (selection.isEmpty())
        selection = QRect();
    if (selection == m_selection)
        return;
    m_selection = selection;
    viewport()->update();
    emit selectionChanged();
}

void ImageView::clearSelection()
{
    setSelection(QRect());
}

void ImageView::scrollContentsBy(int, int)
{
    // The scroll bars follow our own position; only a move the user made on them comes back here.
    if (m_syncingBars)
        return;
    applyView(m_zoom, QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void ImageView::syncScrollBars()
{
    m_syncingBars = true;
    const QSizeF scaled = scaledSize(m_zoom);
    const QSize view = viewportSize();
    horizontalScrollBar()->setRange(0, std::max(0, int(scaled.width()) - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    horizontalScrollBar()->setValue(int(std::lround(m_scroll.x())));
    verticalScrollBar()->setRange(0, std::max(0, int(scaled.height()) - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    verticalScrollBar()->setValue(int(std::lround(m_scroll.y())));
    m_syncingBars = false;
}

void ImageView::layoutRulers()
{
    const QRect area = contentsRect();
    if (!m_rulersVisible) {
        m_horizontalRuler->hide();
        m_verticalRuler->hide();
        return;
    }
    m_horizontalRuler->setGeometry(area.left() + kRulerThickness, area.top(),
                                   std::max(0, area.width() - kRulerThickness), kRulerThickness);
    m_verticalRuler->setGeometry(area.left(), area.top() + kRulerThickness, kRulerThickness,
                                 std::max(0, area.height() - kRulerThickness));
    m_horizontalRuler->show();
    m_verticalRuler->show();
}

void ImageView::setRulersVisible(bool visible)
{
    if (visible == m_rulersVisible)
        return;
    m_rulersVisible = visible;
    setViewportMargins(visible ? kRulerThickness : 0, visible ? kRulerThickness : 0, 0, 0);
    layoutRulers();
    applyView(m_zoom, m_scroll);
    syncScrollBars();
    viewport()->update();
}

void ImageView::setRulerUnit(RulerUnit unit)
{
    m_rulerUnit = unit;
    m_horizontalRuler->update();
    m_verticalRuler->update();
}

void ImageView::setRulerDpi(double dpi)
{
    if (!std::isfinite(dpi) || dpi <= 0)
        return;
    m_rulerDpi = dpi;
    m_horizontalRuler->update();
    m_verticalRuler->update();
}

} // namespace orvelle::imaging
