#pragma once

#include "core/result.h"

#include <QString>

class QMainWindow;

namespace orvelle {

// The arrangement of a main window's dock panels in a layout file ("Config/Workspace2.xml",
// "Config/OrvelleR.xml"): Qt's saved state, base64 inside a small XML document
//   <OrvelleLayout version="1"><State>...</State></OrvelleLayout>
// Dock panels are matched by object name, so every panel must have one.
//
// Saving replaces the file atomically. Loading a missing or damaged file leaves the current
// arrangement untouched and returns an error that names the file.
Status saveDockLayout(const QMainWindow& window, const QString& fileName);
Status loadDockLayout(QMainWindow& window, const QString& fileName);

QByteArray dockLayoutXml(const QByteArray& state);
// The state held by a layout document, or an error when it is not one.
Result<QByteArray> dockStateFromXml(const QByteArray& xml);

} // namespace orvelle
