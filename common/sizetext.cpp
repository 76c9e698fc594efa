#include "common/sizetext.h"

#include <algorithm>

namespace orvelle {

namespace {

QString unit(int language, const char* english, const char* french)
{
    return QLatin1String(language == 1 ? french : english);
}

// One decimal, rounded down like the whole kilobytes, so that "714 KB" and "714.9 KB" never
// disagree about the same file; French writes the decimal comma.
QString oneDecimal(qint64 bytes, qint64 per, int language)
{
    const qint64 tenths = bytes / (per / 10);
    return QString::number(tenths / 10) + QLatin1Char(language == 1 ? ',' : '.') + QString::number(tenths % 10);
}

} // namespace

qint64 wholeKilobytes(qint64 bytes)
{
    return bytes < 0 ? 0 : bytes / BytesPerKilobyte;
}

QString kilobytesText(qint64 bytes, int language)
{
    return QString::number(wholeKilobytes(bytes)) + QLatin1Char(' ') + unit(language, "KB", "Ko");
}

QString sizeText(qint64 bytes, int language)
{
    bytes = std::max<qint64>(bytes, 0);
    if (bytes < BytesPerKilobyte)
        return QString::number(bytes) + QLatin1Char(' ') + unit(language, "bytes", "octets");
    if (bytes < BytesPerMegabyte)
        return oneDecimal(bytes, BytesPerKilobyte, language) + QLatin1Char(' ') + unit(language, "KB", "Ko");
    return oneDecimal(bytes, BytesPerMegabyte, language) + QLatin1Char(' ') + unit(language, "MB", "Mo");
}

} // namespace orvelle
