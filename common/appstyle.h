#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace orvelle {

// The text colour of the dark style, used wherever a window draws text itself.
inline const QColor DarkTextColour(235, 235, 235);

// Fusion with a dark palette: what both programs show at start.
QPalette darkPalette();
void applyDarkStyle(QApplication& app);

} // namespace orvelle
