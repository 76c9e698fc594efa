// The image view's zoom, fit and scroll position, and the mapping between picture and viewport
// coordinates that follows from them.
#include "imaging/widgets/imageview_internal.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace orvelle::imaging {

QSize ImageView::viewportSize() const
{
    // A hidden view has not laid out its viewport yet, but panes fit pictures before showing.
    if (isVisible())
        return viewport()->size();
    return contentsRect().marginsRemoved(viewportMargins()).size().expandedTo(QSize(0, 0));
}

QSizeF ImageView::scaledSize(double zoom) const
{
    return QSizeF(picture().width() * zoom, picture().height() * zoom);
}

double ImageView::clampZoom(double zoom) const
{
    // Below one screen pixel for the whole picture there is nothing left to show, whatever the
    // configured minimum.
    const double floor = 1.0 / std::max({picture().width(), picture().height(), 1});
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
        clampZoom(std::min(double(view.width()) / picture().width(), double(view.height()) / picture().height()));
    const QSizeF scaled = scaledSize(zoom);
    applyView(zoom, QPointF((scaled.width() - view.width()) / 2.0, (scaled.height() - view.height()) / 2.0));
}

void ImageView::fitToWidth()
{
    const QSize view = viewportSize();
    zoomAt(QPointF(view.width() / 2.0, view.height() / 2.0), 100.0 * view.width() / picture().width());
}

void ImageView::fitToHeight()
{
    const QSize view = viewportSize();
    zoomAt(QPointF(view.width() / 2.0, view.height() / 2.0), 100.0 * view.height() / picture().height());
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
    const QRectF rect = imageRect.normalized() & QRectF(0, 0, picture().width(), picture().height());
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

} // namespace orvelle::imaging
