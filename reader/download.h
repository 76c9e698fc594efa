#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QToolButton>

class QUrl;

namespace orvelle {

namespace imaging {
struct UrlLoadOptions;
}
class ProgressOverlay;

// The Cancel button of a progress panel that covers the window while a picture downloads: under the
// panel's caption, in the middle, and kept there as the panel follows the window's size. Hidden
// until a download shows it.
class DownloadCancelButton : public QToolButton
{
    Q_OBJECT

public:
    DownloadCancelButton(ProgressOverlay* panel, const QString& objectName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();

    ProgressOverlay* m_panel;
};

// Downloads a picture while the window takes no input but the Cancel button (and Escape, which
// presses it): no second open, command or close can start in the middle of this one. A failure says
// why in the reader's words, led by the catalogue text leadText (downloadfailure.h), in the given
// language. When the user cancels, cancelled is set and the result fails with nothing to say.
Result<QByteArray> downloadPicture(QWidget* window, QToolButton* cancel, const imaging::UrlLoadOptions& options,
                                   const QUrl& url, int leadText, int languageId, bool* cancelled);

} // namespace orvelle
