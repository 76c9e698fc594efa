#include "core/ansi.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvelle::ansi {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F. The five bytes the code page leaves
// undefined keep their C1 control so that any byte sequence survives a decode/encode round trip.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// The byte for a code unit, or -1 when the code page has none.
int byteFor(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < int(kHighTable.size()); ++i) {
        if (kHighTable[i] == c)
            return 0x80 + i;
    }
    return -1;
}

enum class Bom { None, Utf8, Utf16Le, Utf16Be };

Bom detectBom(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Bom::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return Bom::Utf16Le;
    if (bytes.startsWith("\xFE\xFF"))
        return Bom::Utf16Be;
    return Bom::None;
}

QString decodeUtf16(const char* p, qsizetype n, bool littleEndian)
{
    QString out;
    out.reserve(n / 2 + 1);
    qsizetype i = 0;
    for (; i + 1 < n; i += 2) {
        const auto a = uint8_t(p[i]), b = uint8_t(p[i + 1]);
        out.append(QChar(char16_t(littleEndian ? (a | b << 8) : (a << 8 | b))));
    }
    // A dangling half code unit cannot be a character: show that something was there.
    if (i < n)
        out.append(QChar(QChar::ReplacementCharacter));
    return out;
}

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF. Qt's decoder is
// lenient in places, and a false "valid" would turn a Windows-1252 file into mojibake.
bool isValidUtf8(const uint8_t* p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t t = p[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (t & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

QByteArray fromUnicode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        // A surrogate pair is one character, so it becomes one '?', not two.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        const int b = byteFor(c);
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

QString toUnicode(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uint8_t(bytes[i]);
        d[i] = QChar(b >= 0x80 && b < 0xA0 ? kHighTable[b - 0x80] : char16_t(b));
    }
    return out;
}

bool canEncode(const QString& text)
{
    for (QChar c : text) {
        if (byteFor(c.unicode()) < 0)
            return false;
    }
    return true;
}

int countUnmappable(QStringView text)
{
    int count = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        if (byteFor(c) < 0)
            ++count;
    }
    return count;
}

QList<QPair<qsizetype, qsizetype>> unmappableRanges(QStringView text)
{
    QList<QPair<qsizetype, qsizetype>> ranges;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        const qsizetype length =
            QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode()) ? 2 : 1;
        if (byteFor(c) < 0)
            ranges.append({i, length});
        i += length - 1;
    }
    return ranges;
}

QStringList firstUnmappable(QStringView text, int most)
{
    QStringList found;
    for (const auto& [start, length] : unmappableRanges(text)) {
        if (found.size() >= most)
            break;
        const QString character = text.mid(start, length).toString();
        if (!found.contains(character))
            found.append(character);
    }
    return found;
}

QString decodeStored(const QByteArray& bytes)
{
    switch (detectBom(bytes)) {
    case Bom::Utf8:
        // Only the one mark is taken off: QString::fromUtf8 would drop a second U+FEFF that belongs
        // to the text.
        return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)
            .decode(QByteArrayView(bytes).sliced(3));
    case Bom::Utf16Le:
        return decodeUtf16(bytes.constData() + 2, bytes.size() - 2, true);
    case Bom::Utf16Be:
        return decodeUtf16(bytes.constData() + 2, bytes.size() - 2, false);
    case Bom::None:
        break;
    }
    return toUnicode(bytes);
}

QString decodeUserText(const QByteArray& bytes)
{
    if (detectBom(bytes) != Bom::None)
        return decodeStored(bytes);
    if (isValidUtf8(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()))
        return QString::fromUtf8(bytes);
    return toUnicode(bytes);
}

bool isUserText(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    switch (detectBom(bytes)) {
    case Bom::Utf8:
        return !bytes.contains('\0') && isValidUtf8(p + 3, n - 3);
    case Bom::Utf16Le:
    case Bom::Utf16Be: {
        if (n % 2 != 0)
            return false;
        const bool little = detectBom(bytes) == Bom::Utf16Le;
        bool pendingHigh = false;
        for (qsizetype i = 2; i + 1 < n; i += 2) {
            const auto unit = char16_t(little ? (p[i] | p[i + 1] << 8) : (p[i] << 8 | p[i + 1]));
            if (unit == 0)
                return false;
            if (pendingHigh != QChar::isLowSurrogate(unit))
                return false;
            pendingHigh = QChar::isHighSurrogate(unit);
        }
        return !pendingHigh;
    }
    case Bom::None:
        break;
    }
    if (bytes.contains('\0'))
        return false;
    if (isValidUtf8(p, n))
        return true;
    static constexpr uint8_t undefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    return std::none_of(p, p + n, [](uint8_t b) { return std::find(std::begin(undefined), std::end(undefined), b) !=
                                                          std::end(undefined); });
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QByteArray joinLinesCrLf(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out.append(fromUnicode(line));
        out.append("\r\n", 2);
    }
    // A text whose first characters encode to a byte-order mark ("ÿþ" is "ÿþ", "ï»¿"
    // is "ï»¿") would be read back as UTF-16 or UTF-8 and come out as garbage. Such a text is stored
    // as UTF-8 behind a real mark instead, which decodeStored reads back exactly.
    if (detectBom(out) != Bom::None) {
        QString text;
        for (const QString& line : lines)
            text += line + QStringLiteral("\r\n");
        return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    }
    return out;
}

} // namespace orvelle::ansi
