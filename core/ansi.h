#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

// Texts and payloads are stored in the ANSI code page of the original platform. Both programs
// must agree on it, so it is fixed here to Windows-1252 rather than taken from the locale.
namespace orvelle::ansi {

// Windows-1252 encoding. Characters the code page cannot represent become '?'.
QByteArray fromUnicode(const QString& text);
// Windows-1252 decoding. The five bytes that code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control of the same value, so every byte round-trips.
QString toUnicode(const QByteArray& bytes);
// True when every character of text has a Windows-1252 byte.
bool canEncode(const QString& text);
// How many characters fromUnicode turns into '?' (a surrogate pair is one character).
int countUnmappable(QStringView text);
// Where those characters are: the start and length (2 for a surrogate pair) of each, in order.
QList<QPair<qsizetype, qsizetype>> unmappableRanges(QStringView text);
// The first few distinct ones, as typed, for a message that names them.
QStringList firstUnmappable(QStringView text, int most);

// Decodes a stored text: a leading UTF-8, UTF-16LE or UTF-16BE byte-order mark selects that
// encoding and is skipped; otherwise the bytes are Windows-1252.
QString decodeStored(const QByteArray& bytes);

// Decodes a text file a user hands us: UTF-8 unless a byte-order mark says otherwise, and
// Windows-1252 when the bytes are not valid UTF-8.
QString decodeUserText(const QByteArray& bytes);
// Whether bytes are a text at all: no NUL character, and readable in one of the encodings
// decodeUserText accepts (after a byte-order mark, in the encoding it names; otherwise UTF-8, or
// Windows-1252 without the five bytes it leaves undefined).
bool isUserText(const QByteArray& bytes);

// Splits at CR LF, lone CR and lone LF; a break at the very end does not start another line;
// an empty text gives no lines.
QStringList splitLines(const QString& text);

// Every line followed by CR LF, encoded in Windows-1252 (the plain list text).
QByteArray joinLinesCrLf(const QStringList& lines);

} // namespace orvelle::ansi
