/*
 * Takes the document's raw text, which keeps no-break spaces, and maps frame markers and paragraph
 * and line separators to '\n'; other characters pass through unchanged.
 */
#include "common/documenttext.h"

#include <QTextDocument>

namespace orvelle {

QString documentText(const QTextDocument& document)
{
    QString text = document.toRawText();
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0xFDD0: // the beginning and end of a frame
        case 0xFDD1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace orvelle
