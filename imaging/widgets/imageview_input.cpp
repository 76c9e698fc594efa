// The image view's mouse and wheel handling and its rectangular selection.
#include "imaging/widgets/imageview.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvelle::imaging {

void ImageView::wheelEvent(QWheelEvent* event)
{
    // The vertical wheel delta is used when there is one; a purely sideways wheel or swipe zooms
    // the same way.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0) {
        // With no movement on either axis the event is ignored and passes on to the parent.
        event->ignore();
        return;
    }
    // Fractions of a notch (high-resolution wheels, touchpads) zoom by the matching fraction.
    const double factor = std::pow(1.0 + m_zoomStep / 100.0, delta / 120.0);
    // With the default step of 20, one notch (120) multiplies the zoom by 1.2, a half notch (60)
    // by about 1.095, and a notch back (−120) divides it by 1.2; zoomAt keeps the picture point
    // under the pointer in place.
    zoomAt(event->position(), zoom() * factor);
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button drags; other buttons go to the base class.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_dragStart = event->position();
    m_dragStartScroll = m_scroll;
    // The start is kept in image coordinates as well, so the selection's anchor stays on the same
    // picture point while the view moves.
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
        // The scroll moves against the pointer: dragging 30 pixels right from scroll (100, 0) asks
        // for (70, 0), so the picture follows the hand.
        setScrollPosition(m_dragStartScroll - (event->position() - m_dragStart));
    } else {
        const QRect selection = selectionFromDrag(m_dragStartImage, imagePos);
        // Moves inside the same pixel boundaries give the same rectangle, so repaint and signal
        // happen only when it changes.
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
    // A left release without a drag begun here, for example after setMouseMode reset it, goes to
    // the base class.
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    if (m_mouseMode == MouseMode::Scroll) {
        viewport()->setCursor(Qt::OpenHandCursor);
    } else {
        // The final rectangle is taken from the release point and goes through setSelection, which
        // clips it and signals only on change.
        setSelection(selectionFromDrag(m_dragStartImage, viewportToImage(event->position())));
        if (m_mouseMode == MouseMode::ZoomToSelection && !m_selection.isEmpty()) {
            // The rectangle is copied first because clearSelection empties m_selection.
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
        // Example: a drag from (2.4, 3.6) to (7.5, 1.2) rounds to corners (2, 4) and (8, 1),
        // giving QRect(2, 1, 6, 3); the clamp allows the width and height themselves, which are
        // boundaries.
        return QPoint(std::clamp(int(std::lround(point.x())), 0, picture().width()),
                      std::clamp(int(std::lround(point.y())), 0, picture().height()));
    };
    const QPoint a = corner(from);
    const QPoint b = corner(to);
    // Built from a width and height, since QRect's two-corner constructor would include the
    // bottom-right pixel.
    const QRect rect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
    return rect.isEmpty() ? QRect() : rect;
}

QPoint ImageView::clampedPixel(const QPointF& imagePos) const
{
    // On the blank 1 x 1 picture every position reports pixel (0, 0).
    return QPoint(std::clamp(int(std::floor(imagePos.x())), 0, picture().width() - 1),
                  std::clamp(int(std::floor(imagePos.y())), 0, picture().height() - 1));
}

void ImageView::setMouseMode(MouseMode mode)
{
    m_mouseMode = mode;
    // A drag in progress is dropped, so its release cannot finish it under the new mode.
    m_dragging = false;
    viewport()->setCursor(mode == MouseMode::Scroll ? Qt::OpenHandCursor : Qt::CrossCursor);
}

void ImageView::setSelection(const QRect& imageRect)
{
    // Example: QRect(-5, -5, 10, 10) on a 100 x 100 picture becomes (0, 0, 5, 5).
    QRect selection = imageRect.normalized() & QRect(0, 0, picture().width(), picture().height());
    // Any empty result becomes the null rectangle, so it compares equal to "no selection".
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

} // namespace orvelle::imaging
