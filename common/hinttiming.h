#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QApplication;
class QWidget;

namespace orvelle {

// Both programs show a hint once the mouse has rested on a control for a second and leave it up for
// eight seconds. Qt's own timing comes from the style (0.7 s, then about ten seconds); this filter,
// installed on the application, holds a hint back until the mouse has rested long enough and gives
// every widget's hint its display time.
class HintTiming : public QObject
{
    Q_OBJECT

public:
    static constexpr int WakeUpMs = 1000;
    static constexpr int ShowMs = 8000;

    // Installs the filter on the application once; later calls return the same one.
    static HintTiming& install(QApplication& app);

    bool isHolding() const { return m_wakeUp.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HintTiming(QObject* parent);
    void wakeUp();

    QElapsedTimer m_sinceMove;
    QTimer m_wakeUp;
    QPointer<QWidget> m_held;
    QPoint m_pos;
    QPoint m_globalPos;
    bool m_resending = false;
};

} // namespace orvelle
