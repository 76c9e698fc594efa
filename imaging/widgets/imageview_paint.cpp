// Drawing the image view: the background, the zoom filters and the cached zoomed copy of the
// visible part, and the selection's outline.
#include "imaging/widgets/imageview.h"

#include "imaging/processing/processing.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvelle::imaging {

namespace {

// Extra zoomed-picture pixels rendered around the visible part, so that a short drag reuses the
// cached copy instead of resampling again.
constexpr int kCacheMargin = 128;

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
        cache.image = resampleBest(picture(), m_display, source, target);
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

} // namespace orvelle::imaging
