#pragma once

#include <QString>
#include <QtGlobal>

namespace orvelle {

// Every file or data size the programs show uses one unit: 1 KB is 1 000 bytes and 1 MB is
// 1 000 000 bytes, so that the same file reads the same in every window. language is 0 for English,
// 1 for French ("Ko", "Mo", "octets").
inline constexpr qint64 BytesPerKilobyte = 1000;
inline constexpr qint64 BytesPerMegabyte = 1000 * BytesPerKilobyte;

// Whole kilobytes, rounded down: the number behind every "N KB".
qint64 wholeKilobytes(qint64 bytes);
// "714 KB" ("714 Ko").
QString kilobytesText(qint64 bytes, int language = 0);
// The unit that suits the size, one decimal from kilobytes on: "512 bytes", "697.3 KB", "4.2 MB"
// ("512 octets", "697,3 Ko", "4,2 Mo").
QString sizeText(qint64 bytes, int language = 0);

} // namespace orvelle
