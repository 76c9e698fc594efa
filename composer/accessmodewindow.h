#pragma once

#include "core/installation.h"

#include <QDialog>

namespace orvelle {

// The access-mode window (Form5): an empty dialog that is never shown. Its client size is the
// constant behind the no-lock marker, so the marker and this window cannot drift apart.
class AccessModeWindow : public QDialog
{
    Q_OBJECT

public:
    explicit AccessModeWindow(const InstallationConstants& constants, QWidget* parent = nullptr);
    // "#" + client width x client height + "#".
    QString noLockMarker() const;

private:
    int m_clientWidth;
    int m_clientHeight;
};

} // namespace orvelle
