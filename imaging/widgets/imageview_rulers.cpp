// The rulers along the top and the left of the image view: their units, their drawing and their
// place beside the viewport.
#include "imaging/widgets/imageview_internal.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvelle::imaging {

namespace {

constexpr double kMillimetresPerInch = 25.4;
// The rulers' width in widget pixels, also the viewport margin that makes room for them.
constexpr int kRulerThickness = 22;

} // namespace

// Example: 96 pixels at 96 dpi are 1 inch, 25.4 millimetres or 2.54 centimetres.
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

// The inverse of pixelsToRulerUnit; dpi is kept positive by setRulerDpi.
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

void ImageRuler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    const bool horizontal = m_orientation == Qt::Horizontal;
    // Length runs along the ruler, depth across it, so one body draws both orientations.
    const int length = horizontal ? width() : height();
    const int depth = horizontal ? height() : width();
    if (horizontal)
        painter.drawLine(0, depth - 1, length, depth - 1);
    else
        painter.drawLine(depth - 1, 0, depth - 1, length);
    // A blank view gets only the background and baseline.
    if (m_view->isBlank())
        return;

    const RulerUnit unit = m_view->m_rulerUnit;
    const double dpi = m_view->m_rulerDpi;
    const double zoom = m_view->m_zoom;
    const QPoint origin = m_view->drawOrigin();
    // The ruler begins where the viewport does, so the view's draw origin lines up with the
    // ruler's own coordinates.
    const double start = horizontal ? origin.x() : origin.y(); // where picture coordinate 0 is
    const int imageLength = horizontal ? m_view->imageWidth() : m_view->imageHeight();
    // Example: inches at 96 dpi and 200 % zoom give 192 screen pixels per inch.
    const double screenPerUnit = rulerUnitToPixels(1.0, unit, dpi) * zoom;
    if (!(screenPerUnit > 0))
        return;

    // Labels at least 50 screen pixels apart, on a 1-2-5 step; pixels are never split.
    double step = std::pow(10.0, std::floor(std::log10(50.0 / screenPerUnit)));
    // At 192 pixels per inch, 50 / 192 gives a starting step of 0.1; 0.1 and 0.2 are too close
    // (19.2, 38.4), so 0.5 inch (96) is taken. Factor 10 always suffices, since the starting step
    // is at least a tenth of 50 / screenPerUnit.
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (step * factor * screenPerUnit >= 50.0) {
            step *= factor;
            break;
        }
    }
    if (unit == RulerUnit::Pixels)
        step = std::max(1.0, std::round(step));
    int divisions = 1;
    // The most minor divisions whose ticks stay at least 5 screen pixels apart; on a pixel ruler a
    // minor step must be whole, so a step of 2 can only split in 2. If none fits, only major ticks
    // are drawn.
    for (int candidate : {10, 5, 2}) {
        const double minor = step / candidate;
        const bool whole = unit != RulerUnit::Pixels || std::abs(minor - std::round(minor)) < 1e-9;
        if (minor * screenPerUnit >= 5.0 && whole) {
            divisions = candidate;
            break;
        }
    }
    const double minorStep = step / divisions;

    // Only the part of the ruler over the picture gets ticks.
    const double firstPixel = std::max(0.0, -start / zoom);
    const double lastPixel = std::min(double(imageLength), (length - start) / zoom);
    if (lastPixel < firstPixel)
        return;
    const qint64 first = qint64(std::floor(pixelsToRulerUnit(firstPixel, unit, dpi) / minorStep));
    // Floor and ceil can reach one tick past the picture; such ticks are skipped below.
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
        // With ten divisions the fifth minor tick is drawn at half depth.
        const bool half = divisions == 10 && k % 5 == 0;
        const int tick = major ? depth - 2 : half ? depth / 2 : depth / 4;
        if (horizontal)
            painter.drawLine(at, depth - 1 - tick, at, depth - 1);
        else
            painter.drawLine(depth - 1 - tick, at, depth - 1, at);
        if (!major)
            continue;
        // Six significant digits keep labels such as 0.3 free of long floating-point tails.
        const QString label = QString::number(value, 'g', 6);
        if (horizontal) {
            painter.drawText(QPoint(at + 2, 10), label);
        } else {
            painter.save();
            // Vertical labels are turned to read upwards, just before their tick.
            painter.translate(10, at - 2);
            painter.rotate(-90);
            painter.drawText(QPoint(0, 0), label);
            painter.restore();
        }
    }
}

void ImageView::layoutRulers()
{
    const QRect area = contentsRect();
    if (!m_rulersVisible) {
        m_horizontalRuler->hide();
        m_verticalRuler->hide();
        return;
    }
    // The horizontal ruler starts after the vertical one's width, so the top-left corner stays
    // free; std::max keeps sizes from going negative in a tiny widget.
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
    // The margins shrink the viewport, so the view is applied again to hold the scroll in range
    // and the scroll bars follow.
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
    // Non-finite or non-positive values are refused, since the conversions divide by dpi.
    if (!std::isfinite(dpi) || dpi <= 0)
        return;
    m_rulerDpi = dpi;
    m_horizontalRuler->update();
    m_verticalRuler->update();
}

} // namespace orvelle::imaging
