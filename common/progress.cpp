/*
 * Two progress widgets, each driven by its own timer, that start hidden. start() shows a widget
 * and starts its animation; stop() stops the timer and hides it, and isRunning() reports whether
 * the timer is active. ProgressOverlay covers its parent window, follows its size through an event
 * filter, raises itself over children added while it shows, and paints a spinning ring of dots
 * above its caption. ProgressStrip paints a sliding block until setPercent is called, then a bar
 * filled to that share. Both repaint at once when given a share, because the reporting work holds
 * the event loop.
 */
#include "common/progress.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

// The overlay advances one dot every 60 ms, and the strip advances every 30 ms.
constexpr int FrameMs = 60;
constexpr int SpinnerDots = 12;
// The least time between two paints forced by showPercent: ten a second reads as continuous.
constexpr qint64 PercentPaintMs = 100;

} // namespace

ProgressOverlay::ProgressOverlay(QWidget* window, const QString& caption)
    : QWidget(window), m_caption(caption), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_NoSystemBackground, false);
    setAutoFillBackground(false);
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    f.setPixelSize(29);
    f.setStyleStrategy(QFont::PreferAntialias);
    setFont(f);
    // The frame cycles from 0 to 11, one step per spinner dot.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % SpinnerDots;
        update();
    });
    // The filter on the window lets eventFilter see its resizes and added children.
    if (window)
        window->installEventFilter(this);
    hide();
}

void ProgressOverlay::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
    emit captionChanged(m_caption);
}

void ProgressOverlay::showPercent(int percent)
{
    // The text is built from the start caption, so successive reports replace the share rather
    // than pile up, as in "Loading... 43 %".
    setCaption(QStringLiteral("%1 %2 %").arg(m_startCaption).arg(percent));
    if (!isVisible())
        return;
    // The caption set above is painted by the next paint in any case; only the forced ones are spaced.
    const qint64 now = QDeadlineTimer::current().deadline();
    // A forced paint is skipped if the last one was under 100 ms ago, except at 100 %. For
    // example, after a paint at 1000 ms, a report of 60 % at 1050 is skipped, but 100 % at 1060 is
    // painted.
    if (m_paintedAt >= 0 && now - m_paintedAt < PercentPaintMs && percent < 100)
        return;
    m_paintedAt = now;
    repaint();
}

void ProgressOverlay::start()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
    // Resetting to -1 makes the first report after a start paint at once.
    m_paintedAt = -1;
    m_timer->start(FrameMs);
}

void ProgressOverlay::start(const QString& caption)
{
    m_startCaption = caption;
    setCaption(caption);
    start();
}

void ProgressOverlay::stop()
{
    m_timer->stop();
    hide();
}

bool ProgressOverlay::isRunning() const
{
    return m_timer->isActive();
}

bool ProgressOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible())
        raise(); // a pane created while we run must not cover the caption
    return QWidget::eventFilter(watched, event);
}

void ProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Window));

    const QFontMetrics fm(font());
    const int spinner = 48;
    // The spinner, a 16-pixel gap and one text line are centred together vertically.
    const int totalHeight = spinner + 16 + fm.height();
    const QPoint centre(width() / 2, (height() - totalHeight) / 2 + spinner / 2);
    for (int i = 0; i < SpinnerDots; ++i) {
        const double angle = 2 * M_PI * i / SpinnerDots;
        // The dot of the current frame is the brightest; the others fade behind it.
        const int age = (m_frame - i + SpinnerDots) % SpinnerDots;
        QColor c = palette().color(QPalette::Highlight);
        c.setAlphaF(1.0 - 0.07 * age);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        // The dots lie on a circle of radius 48 / 2.5 = 19.2 pixels.
        const QPointF at(centre.x() + std::cos(angle) * spinner / 2.5, centre.y() + std::sin(angle) * spinner / 2.5);
        p.drawEllipse(at, 4, 4);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, centre.y() + spinner / 2 + 16, width(), fm.height() + 4), Qt::AlignHCenter | Qt::AlignTop,
               m_caption);
}

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setMinimumHeight(4);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % 100;
        update();
    });
    hide();
}

void ProgressStrip::start()
{
    // The share is reset to -1, so each start slides again until a share is reported.
    m_frame = 0;
    m_percent = -1;
    show();
    m_timer->start(FrameMs / 2);
}

void ProgressStrip::stop()
{
    m_timer->stop();
    hide();
}

bool ProgressStrip::isRunning() const
{
    return m_timer->isActive();
}

void ProgressStrip::setPercent(int percent)
{
    // Out-of-range values are clamped, so 150 fills the bar fully.
    m_percent = std::clamp(percent, 0, 100);
    emit percentChanged(m_percent);
    if (isVisible())
        repaint();
}

void ProgressStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (m_percent >= 0) {
        p.fillRect(QRect(0, 0, width() * m_percent / 100, height()), palette().color(QPalette::Highlight));
        return;
    }
    // A block a fifth of the width that slides across and wraps round.
    const int block = std::max(8, width() / 5);
    // The block travels from fully off the left edge at frame 0 toward the right edge. With width
    // 200 and block 40, frame 50 gives x = 240 * 50 / 100 - 40 = 80.
    const int x = (width() + block) * m_frame / 100 - block;
    p.fillRect(QRect(x, 0, block, height()), palette().color(QPalette::Highlight));
}

} // namespace orvelle
