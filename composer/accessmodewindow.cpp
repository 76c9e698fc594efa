#include "composer/accessmodewindow.h"

#include "core/listfile.h"

namespace orvelle {

AccessModeWindow::AccessModeWindow(const InstallationConstants& constants, QWidget* parent)
    : QDialog(parent), m_clientWidth(constants.accessModeWidth), m_clientHeight(constants.accessModeHeight)
{
    setObjectName(QStringLiteral("Form5"));
    // A dialog's size is its client area in Qt; the frame is the window manager's.
    setFixedSize(m_clientWidth, m_clientHeight);
}

QString AccessModeWindow::noLockMarker() const
{
    return listfile::noLockMarker(m_clientWidth, m_clientHeight);
}

} // namespace orvelle
