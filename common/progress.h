#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;

namespace orvelle {

// An animated panel with a caption that covers a whole window while a long operation runs
// ("Loading in progress...", "Loading image in progress..."). It follows the window's size and
// stays on top of the window's other children.
class ProgressOverlay : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)

public:
    explicit ProgressOverlay(QWidget* window, const QString& caption = {});

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // Shows the panel over the window and starts the animation; stop() hides it.
    void start();
    void start(const QString& caption);
    void stop();
    bool isRunning() const;
    int frame() const { return m_frame; }
    // Puts the share done after the caption given to start() ("Loading image in progress... 43 %")
    // and paints it at once, since the work that reports it runs on this same thread; at most ten
    // times a second, though: the panel covers the window, and each paint repaints all beneath it.
    void showPercent(int percent);

signals:
    void captionChanged(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_caption;
    QString m_startCaption;
    QTimer* m_timer;
    int m_frame = 0;
    qint64 m_paintedAt = -1; // when showPercent last painted, on a monotonic clock (ms)
};

// Shows an overlay for the lifetime of the object, also when the scope is left by an error.
class ProgressScope
{
public:
    ProgressScope(ProgressOverlay* overlay, const QString& caption) : m_overlay(overlay)
    {
        if (m_overlay)
            m_overlay->start(caption);
    }
    ~ProgressScope()
    {
        if (m_overlay)
            m_overlay->stop();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    QPointer<ProgressOverlay> m_overlay;
};

// A thin strip with a moving block, shown while an import runs (the composer keeps it in a 10-pixel
// panel at the top of its window).
class ProgressStrip : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressStrip(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const;
    int frame() const { return m_frame; }
    QSize sizeHint() const override { return {100, 6}; }
    // From the first report on, the strip fills to the share done instead of sliding; -1 while no
    // share is known. Painted at once, as the overlay's.
    void setPercent(int percent);
    int percent() const { return m_percent; }

signals:
    void percentChanged(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_frame = 0;
    int m_percent = -1;
};

} // namespace orvelle
