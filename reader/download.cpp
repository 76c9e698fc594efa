#include "reader/download.h"

#include "common/progress.h"
#include "imaging/formats/urlloader.h"
#include "reader/downloadfailure.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>

#include <functional>

namespace orvelle {

namespace {

// While a picture downloads the window takes no input but its Cancel button (and Escape, which
// presses it): the rest waits, so that no second open, command or close starts in the middle of
// this one. Events on their way to a native window pass: the window hands them on to its widgets,
// which are filtered here.
class DownloadGate : public QObject
{
public:
    DownloadGate(QWidget* window, QWidget* cancel, std::function<void()> onCancel)
        : m_window(window), m_cancel(cancel), m_onCancel(std::move(onCancel))
    {
        qApp->installEventFilter(this);
    }
    ~DownloadGate() override { qApp->removeEventFilter(this); }
    DownloadGate(const DownloadGate&) = delete;
    DownloadGate& operator=(const DownloadGate&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (watched->isWidgetType() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                m_onCancel();
                return true;
            }
            return watched->isWidgetType();
        case QEvent::Shortcut:
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return watched->isWidgetType() && watched != m_cancel;
        case QEvent::Close:
            // The window's close waits too: ignored, so that it is not taken as done without the
            // window's own closing (which saves the lists and settings).
            if (watched != m_window)
                return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    QWidget* m_window;
    QWidget* m_cancel;
    std::function<void()> m_onCancel;
};

} // namespace

DownloadCancelButton::DownloadCancelButton(ProgressOverlay* panel, const QString& objectName)
    : QToolButton(panel), m_panel(panel)
{
    setObjectName(objectName);
    // The window's font, not the panel's large caption font.
    if (panel->parentWidget())
        setFont(panel->parentWidget()->font());
    hide();
    panel->installEventFilter(this);
}

bool DownloadCancelButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::Resize)
        place();
    return QToolButton::eventFilter(watched, event);
}

void DownloadCancelButton::showEvent(QShowEvent* event)
{
    place();
    QToolButton::showEvent(event);
}

void DownloadCancelButton::place()
{
    adjustSize();
    const QSize size = this->size().expandedTo(QSize(110, 30));
    setGeometry(QRect(QPoint((m_panel->width() - size.width()) / 2, m_panel->height() / 2 + 70), size));
}

Result<QByteArray> downloadPicture(QWidget* window, QToolButton* cancel, const imaging::UrlLoadOptions& options,
                                   const QUrl& url, int leadText, int languageId, bool* cancelled)
{
    *cancelled = false;
    imaging::UrlLoader loader;
    loader.setOptions(options);
    QEventLoop loop;
    QObject::connect(&loader, &imaging::UrlLoader::finished, &loop, &QEventLoop::quit);
    QObject::connect(cancel, &QToolButton::clicked, &loader, &imaging::UrlLoader::abort);
    loader.start(url);
    {
        DownloadGate gate(window, cancel, [&loader] { loader.abort(); });
        cancel->show();
        cancel->raise();
        loop.exec();
        cancel->hide();
    }
    if (loader.failure() == imaging::UrlLoader::Failure::Cancelled) {
        *cancelled = true;
        return Result<QByteArray>::failure(loader.errorString());
    }
    if (!loader.succeeded())
        return Result<QByteArray>::failure(downloadFailureText(loader, leadText, languageId));
    return loader.data();
}

} // namespace orvelle
