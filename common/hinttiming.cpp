/*
 * Delays tool tips across the application until the mouse has rested for WakeUpMs, and gives each
 * widget without a duration of its own ShowMs of display. A mouse move or leave restarts the rest
 * clock and cancels a held hint. A ToolTip event that comes too early is swallowed, with its
 * widget and positions kept. The single-shot timer later resends that event with m_resending set,
 * so the filter lets it through.
 */
#include "common/hinttiming.h"

#include <QApplication>
#include <QHelpEvent>
#include <QWidget>

namespace orvelle {

HintTiming::HintTiming(QObject* parent) : QObject(parent)
{
    m_wakeUp.setSingleShot(true);
    connect(&m_wakeUp, &QTimer::timeout, this, &HintTiming::wakeUp);
}

HintTiming& HintTiming::install(QApplication& app)
{
    // The filter is found by type among the application's direct children, so a second call
    // returns the first one instead of installing another.
    if (auto* existing = app.findChild<HintTiming*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    auto* timing = new HintTiming(&app);
    app.installEventFilter(timing);
    return *timing;
}

bool HintTiming::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Leave:
        // The rest starts again; a hint held for the place the mouse left is dropped.
        m_sinceMove.restart();
        m_wakeUp.stop();
        break;
    case QEvent::ToolTip: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            break;
        if (widget->toolTipDuration() < 0)
            widget->setToolTipDuration(ShowMs);
        if (m_resending)
            break;
        // With no move seen yet the clock is invalid, which counts as a full rest, so the hint
        // shows at once.
        const qint64 rested = m_sinceMove.isValid() ? m_sinceMove.elapsed() : WakeUpMs;
        if (rested >= WakeUpMs)
            break;
        const auto* help = static_cast<QHelpEvent*>(event);
        m_held = widget;
        m_pos = help->pos();
        m_globalPos = help->globalPos();
        // Waits only for the rest still missing: after 300 ms of rest the timer runs 700 ms.
        m_wakeUp.start(int(WakeUpMs - rested));
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void HintTiming::wakeUp()
{
    if (!m_held)
        return;
    QHelpEvent help(QEvent::ToolTip, m_pos, m_globalPos);
    m_resending = true;
    QApplication::sendEvent(m_held, &help);
    m_resending = false;
    // Clearing the pointer ends the hold, so a later stray timeout returns at the check above.
    m_held.clear();
}

} // namespace orvelle
