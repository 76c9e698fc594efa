#pragma once

#include <QString>

class QTextDocument;

namespace orvelle {

// The text of an editor's document as the user typed it, one '\n' between paragraphs. Qt's
// toPlainText() turns every no-break space into a space; a no-break space is a Windows-1252
// character that keys and personal parts may hold, so it is kept here.
QString documentText(const QTextDocument& document);

} // namespace orvelle
