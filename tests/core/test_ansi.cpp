/*
 * Pins down how the ansi helpers convert between Windows-1252 bytes and QString. It covers single
 * bytes in both directions, '?' for characters with no byte, byte-order-mark handling for stored
 * lists and user text, line splitting on CR, LF or CRLF, and CRLF joining. Each _data slot fills a
 * table of rows, and the body of the same name fetches one row and compares one ansi call against
 * it. The round-trip checks in everyByteRoundTrips and joinLinesCrLf tie the encoder and decoder
 * together, so a change to one side fails on the other.
 */
#include "core/ansi.h"

#include <QTest>

using namespace orvelle;

namespace {
// fromUtf16 takes a leading U+FEFF as a byte-order mark, so text that must begin with that
// character is built by hand instead.
QString U(const char16_t* s)
{
    return QString::fromUtf16(s);
}
} // namespace

// QtTest runs each body once per row of the _data slot with the same name.
class TestAnsi : public QObject
{
    Q_OBJECT

private slots:
    void highRange_data();
    void highRange();
    void everyByteRoundTrips();
    void unmappable_data();
    void unmappable();
    void canEncode_data();
    void canEncode();
    void decodeStored_data();
    void decodeStored();
    void decodeUserText_data();
    void decodeUserText();
    void splitLines_data();
    void splitLines();
    void joinLinesCrLf();
    void isUserText_data();
    void isUserText();
};

void TestAnsi::highRange_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("codePoint");
    // One expected code point for each byte from 0x80 to 0x9F, in byte order. Row i checks byte
    // 0x80 + i, so the table must keep all 32 entries in this order.
    const int table[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                           0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                           0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        QTest::addRow("0x%02X", 0x80 + i) << 0x80 + i << table[i];
    // Bytes next to that block must decode to the same number as a code point.
    QTest::newRow("0x7F") << 0x7F << 0x7F;
    QTest::newRow("0xA0") << 0xA0 << 0xA0;
    QTest::newRow("0xE9") << 0xE9 << 0xE9;
    QTest::newRow("0xFF") << 0xFF << 0xFF;
}

void TestAnsi::highRange()
{
    QFETCH(int, byte);
    QFETCH(int, codePoint);
    // Each row is checked both ways: one byte must decode to exactly one UTF-16 unit holding the
    // table's value, and that character must encode back to the same single byte.
    const QString decoded = ansi::toUnicode(QByteArray(1, char(byte)));
    QCOMPARE(decoded.size(), 1);
    QCOMPARE(int(decoded.at(0).unicode()), codePoint);
    QCOMPARE(ansi::fromUnicode(QString(QChar(char16_t(codePoint)))), QByteArray(1, char(byte)));
}

void TestAnsi::everyByteRoundTrips()
{
    // All 256 byte values in order, so index b holds byte b.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = ansi::toUnicode(all);
    // 256 characters for 256 bytes: decoding neither drops nor expands a byte, and canEncode must
    // accept the whole result.
    QCOMPARE(text.size(), 256);
    QVERIFY(ansi::canEncode(text));
    QCOMPARE(ansi::fromUnicode(text), all);
    QCOMPARE(ansi::decodeStored(all.mid(4)), text.mid(4)); // no byte-order mark: plain Windows-1252
}

void TestAnsi::unmappable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // The unmappable body also derives the expected number of '?' from these expected bytes.
    QTest::newRow("CJK") << U(u"a\u4E2Db") << QByteArray("a?b");
    // One character outside the BMP is one '?', not one per code unit.
    QTest::newRow("surrogate pair") << U(u"a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("two pairs") << U(u"\U0001F600\U0001F601") << QByteArray("??");
    // A surrogate without its partner still yields exactly one '?', the same as a full pair.
    QTest::newRow("lone high surrogate") << U(u"a") + QChar(char16_t(0xD83D)) + U(u"b") << QByteArray("a?b");
    QTest::newRow("lone low surrogate") << QString(QChar(char16_t(0xDE00))) << QByteArray("?");
    // C1 controls whose byte carries a printable character in this code page have no byte.
    QTest::newRow("U+0080") << QString(QChar(char16_t(0x80))) << QByteArray("?");
    QTest::newRow("U+009F") << QString(QChar(char16_t(0x9F))) << QByteArray("?");
    // In the highRange table 0x81 maps to its own value, so U+0081 keeps its byte; U+0080 and
    // U+009F do not.
    QTest::newRow("U+0081 kept") << QString(QChar(char16_t(0x81))) << QByteArray("\x81");
    QTest::newRow("Latin-1 and euro") << U(u"é€ß") << QByteArray("\xE9\x80\xDF");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("question marks of its own") << U(u"?a?Ж?") << QByteArray("?a???");
    QTest::newRow("Cyrillic word") << U(u"Привет.") << QByteArray("??????.");
}

// countUnmappable says how many '?' the conversion makes: those of the result that were not '?'
// in the text already.
void TestAnsi::unmappable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(ansi::fromUnicode(text), expected);
    QCOMPARE(ansi::countUnmappable(text), int(expected.count('?') - text.count(QLatin1Char('?'))));
}

void TestAnsi::canEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ascii") << QString("plain") << true;
    QTest::newRow("french") << U(u"Cette donnée cachée — « œuvre »") << true;
    QTest::newRow("CJK") << U(u"\u4E2D") << false;
    QTest::newRow("emoji") << U(u"\U0001F600") << false;
    // U+0080 is unencodable here too, matching its '?' in the unmappable rows. canEncode fails as
    // soon as any character would become '?'.
    QTest::newRow("U+0080") << QString(QChar(char16_t(0x80))) << false;
    QTest::newRow("empty") << QString() << true;
}

void TestAnsi::canEncode()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(ansi::canEncode(text), expected);
}

void TestAnsi::decodeStored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // Stored bytes are read as Windows-1252 unless they begin with a UTF-8 or UTF-16 byte-order
    // mark. That mark selects the encoding and is removed.
    QTest::newRow("no BOM is Windows-1252") << QByteArray("a\x80\xE9") << U(u"a€é");
    // Without a byte-order mark, bytes that happen to be valid UTF-8 are still Windows-1252.
    QTest::newRow("no BOM, UTF-8 lookalike") << QByteArray("\xC3\xA9") << U(u"Ã©");
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC") << U(u"é€");
    QTest::newRow("UTF-16LE BOM") << QByteArray::fromHex("fffe6100ac20") << U(u"a€");
    QTest::newRow("UTF-16BE BOM") << QByteArray("\xFE\xFF\0a\x20\xAC", 6) << U(u"a€");
    // UTF-16 bodies are read as units in the mark's byte order. Here two little-endian units form
    // one surrogate pair and decode to a single character outside the BMP.
    QTest::newRow("UTF-16LE pair") << QByteArray("\xFF\xFE\x3D\xD8\x00\xDE", 6) << U(u"\U0001F600");
    // An odd trailing byte cannot form a unit, so it is expected as U+FFFD rather than dropped.
    QTest::newRow("UTF-16LE odd tail") << QByteArray::fromHex("fffe610062") << U(u"a\uFFFD");
    // Only the mark is taken off: a U+FEFF that follows it belongs to the text.
    const QString zwnbspA = QString(QChar(0xFEFF)) + QLatin1Char('a'); // U() would drop the U+FEFF itself
    QTest::newRow("UTF-8 BOM, text starting with U+FEFF") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a") << zwnbspA;
    QTest::newRow("UTF-16LE BOM, text starting with U+FEFF") << QByteArray::fromHex("fffefffe6100") << zwnbspA;
    // A mark with nothing after it gives an empty string, the same as empty input.
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestAnsi::decodeStored()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ansi::decodeStored(bytes), expected);
}

void TestAnsi::decodeUserText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // Unlike decodeStored, user text without a mark is tried as UTF-8 first.
    QTest::newRow("UTF-8 without BOM") << QByteArray("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC") << U(u"été €");
    QTest::newRow("UTF-8 4-byte") << QByteArray("\xF0\x9F\x98\x80") << U(u"\U0001F600");
    QTest::newRow("not UTF-8: Windows-1252") << QByteArray("\xE9t\xE9 \x80") << U(u"été €");
    // Invalid UTF-8 (a cut sequence, an overlong form, an encoded surrogate or a value above
    // U+10FFFF) never yields U+FFFD. The whole input is read as Windows-1252 instead, so "ab\xC3"
    // gives "abÃ".
    QTest::newRow("truncated sequence") << QByteArray("ab\xC3") << U(u"abÃ");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << U(u"À¯");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << U(u"í\u00A0€");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << U(u"ô\u0090€€");
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF\xC3\xA9") << U(u"é");
    QTest::newRow("UTF-16LE BOM") << QByteArray("\xFF\xFE\xE9\0", 4) << U(u"é");
    QTest::newRow("ascii") << QByteArray("plain\r\n") << QString("plain\r\n");
}

void TestAnsi::decodeUserText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ansi::decodeUserText(bytes), expected);
}

void TestAnsi::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("one line") << QString("a") << QStringList{"a"};
    // A single final break ends the last line without adding an empty one. Each further break adds
    // a line, so "a\r\n\r\n" gives "a" and "".
    QTest::newRow("final CRLF") << QString("a\r\n") << QStringList{"a"};
    QTest::newRow("final LF") << QString("a\n") << QStringList{"a"};
    QTest::newRow("final CR") << QString("a\r") << QStringList{"a"};
    QTest::newRow("CRLF") << QString("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lone CR") << QString("a\rb") << QStringList{"a", "b"};
    QTest::newRow("lone LF") << QString("a\nb") << QStringList{"a", "b"};
    QTest::newRow("empty middle line") << QString("a\n\nb") << QStringList{"a", "", "b"};
    QTest::newRow("last line empty") << QString("a\r\n\r\n") << QStringList{"a", ""};
    QTest::newRow("break only") << QString("\r\n") << QStringList{""};
    // CR right after LF is a break of its own, while CR followed by LF is one break. So "a\r\r\nb"
    // splits at the lone CR and then at the CRLF, leaving an empty middle line.
    QTest::newRow("LF then CR") << QString("\n\r") << QStringList{"", ""};
    QTest::newRow("CR CR LF") << QString("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("mixed") << QString("1\r\n2\n3\r4") << QStringList{"1", "2", "3", "4"};
}

void TestAnsi::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(ansi::splitLines(text), lines);
}

void TestAnsi::joinLinesCrLf()
{
    // Every line, the last included, gets CRLF, and an empty list gives no bytes. Characters with
    // no byte become '?', as in fromUnicode.
    QCOMPARE(ansi::joinLinesCrLf({}), QByteArray());
    QCOMPARE(ansi::joinLinesCrLf({"abc"}), QByteArray("abc\r\n"));
    QCOMPARE(ansi::joinLinesCrLf({"", U(u"é€"), U(u"\u4E2D")}), QByteArray("\r\n\xE9\x80\r\n?\r\n"));

    // The plain list text round trip, a trailing empty line included.
    const QStringList lines{"first", "", U(u"dernière ligne — fin"), ""};
    // The trailing empty line survives because joining writes a CRLF after it too, and splitLines
    // drops only the single final break.
    const QByteArray stored = ansi::joinLinesCrLf(lines);
    QCOMPARE(ansi::splitLines(ansi::decodeStored(stored)), lines);

    // A first line whose Windows-1252 bytes look like a byte-order mark ("ÿþ", "þÿ", "ï»¿") must read
    // back as itself, not as UTF-16 or UTF-8 garbage (an imported ID key starting so was stored
    // damaged). Such a text goes to UTF-8 behind a real mark; "ÿ" alone stays Windows-1252.
    for (const QStringList& lookAlike : {QStringList{U(u"\u00FF\u00FEkey"), "second"}, QStringList{U(u"\u00FE\u00FF")},
                                         QStringList{U(u"\u00EF\u00BB\u00BFx"), U(u"€")}, QStringList{U(u"\u00FEkey")}}) {
        // Each look-alike list must come back unchanged through join, decode and split, whatever
        // encoding joinLinesCrLf chooses for it.
        const QByteArray bytes = ansi::joinLinesCrLf(lookAlike);
        QCOMPARE(ansi::splitLines(ansi::decodeStored(bytes)), lookAlike);
    }
    QCOMPARE(ansi::joinLinesCrLf({U(u"\u00FFa")}), QByteArray("\xFF" "a\r\n"));
    // Here the whole text goes to UTF-8 behind an EF BB BF mark, so decodeStored strips the mark
    // and reads both characters back.
    QCOMPARE(ansi::joinLinesCrLf({U(u"\u00FF\u00FE")}), QByteArray("\xEF\xBB\xBF\xC3\xBF\xC3\xBE\r\n"));
}

void TestAnsi::isUserText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("text");
    // Bytes count as text unless they contain a NUL, are valid neither as UTF-8 nor as
    // Windows-1252, or have a malformed UTF-16 body after a mark.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("UTF-8") << QByteArray("\xC3\xA9t\xC3\xA9\r\n") << true;
    QTest::newRow("Windows-1252") << QByteArray("\xE9t\xE9 \x80") << true;
    QTest::newRow("NUL byte") << QByteArray("text\0more", 9) << false;
    QTest::newRow("undefined Windows-1252 byte, not UTF-8") << QByteArray("ab\x81\xE9") << false;
    QTest::newRow("PNG signature") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << false;
    // There is no Windows-1252 fallback after a UTF-8 mark, so invalid UTF-8 behind it makes the
    // bytes non-text.
    QTest::newRow("UTF-8 BOM, then invalid") << QByteArray("\xEF\xBB\xBF\xE9t\xE9") << false;
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFEh\0i\0", 6) << true;
    QTest::newRow("UTF-16BE surrogate pair") << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6) << true;
    // In UTF-16 the NUL check applies to whole units: the zero byte in the unit "h\0" passes, but
    // a 0000 unit fails.
    QTest::newRow("UTF-16LE NUL") << QByteArray("\xFF\xFEh\0\0\0", 6) << false;
    QTest::newRow("UTF-16LE lone surrogate") << QByteArray("\xFF\xFE\x3D\xD8h\0", 6) << false;
    QTest::newRow("UTF-16LE odd length") << QByteArray("\xFF\xFEh\0i", 5) << false;
}

void TestAnsi::isUserText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, text);
    QCOMPARE(ansi::isUserText(bytes), text);
}

// Runs the slots under a core application without a GUI, since only strings and byte arrays are
// tested.
QTEST_GUILESS_MAIN(TestAnsi)
#include "test_ansi.moc"
