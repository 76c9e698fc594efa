/*
 * Checks the thumbnail-link layer: pages turn into a TIFF set and back, a password comes from
 * installation constants, EXIF user comments are read as text, a set is hidden in a carrier raster
 * and read back, and a set can be sealed under a key. The helper page() builds premultiplied RGBA
 * pages from a seed, encodeSet yields the TIFF bytes, and hide and read or readHidden carry them
 * through a carrier's view. compareSets is the single test of equality, field by field and byte by
 * byte. Refusal tests feed encodeSet, decodeSet, read and openSet input they must reject and
 * expect a failed Result, not a crash.
 */
#include "core/carrier.h"
#include "core/codec.h"
#include "core/installation.h"
#include "core/seal.h"
#include "core/thumblink.h"

#include "support/randomraster.h"
#include <QRandomGenerator>

#include <QtTest>

#include <vector>

using namespace orvelle;
using namespace orvelle::thumblink;

// Lets ThumbSet be a column type in the data tables below, for addColumn<ThumbSet> and
// QFETCH(ThumbSet, ...).
Q_DECLARE_METATYPE(orvelle::thumblink::ThumbSet)

namespace {

using Raster = test::RandomRaster;

// A page of w x h pixels; with alpha, a transparent column on the left and a half-covered one beside it.
Thumbnail page(int w, int h, quint32 seed, bool alpha, const QString& url = {}, const QString& note = {})
{
    Thumbnail t;
    t.width = w;
    t.height = h;
    // The size is computed in qsizetype so a large w*h*4 cannot overflow int; a 256 x 100 page
    // takes 102400 bytes.
    t.rgba.resize(qsizetype(w) * h * 4);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are tightly packed, w pixels of 4 bytes each, with no padding, so pixel (x, y)
            // starts at (y*w + x)*4.
            uint8_t* p = reinterpret_cast<uint8_t*>(t.rgba.data()) + (size_t(y) * w + x) * 4;
            // With alpha, column 0 is fully transparent, column 1 has alpha 128 and the rest are
            // opaque; without alpha every pixel is opaque.
            const uint8_t a = !alpha ? 255 : x == 0 ? 0 : x == 1 ? 128 : 255;
            // Scaling each colour by a/255 keeps every channel at or below its alpha: 0 in column
            // 0 and at most 255*128/255 = 128 in column 1.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t((rng.generate() & 0xff) * a / 255); // premultiplied
            p[3] = a;
        }
    t.url = url;
    t.note = note;
    return t;
}

// Pixels are compared as whole byte arrays, so any change in premultiplied values, alpha included,
// fails; the message gives the page number counted from 1.
void compareSets(const ThumbSet& got, const ThumbSet& want)
{
    QCOMPARE(got.identifier, want.identifier);
    QCOMPARE(got.thumbnails.size(), want.thumbnails.size());
    for (int i = 0; i < want.thumbnails.size(); ++i) {
        const Thumbnail& g = got.thumbnails[i];
        const Thumbnail& w = want.thumbnails[i];
        QCOMPARE(g.width, w.width);
        QCOMPARE(g.height, w.height);
        QCOMPARE(g.url, w.url);
        QCOMPARE(g.note, w.note);
        QVERIFY2(g.rgba == w.rgba, qPrintable(QStringLiteral("pixels of page %1 differ").arg(i + 1)));
    }
}

} // namespace

class TestThumbLink : public QObject
{
    Q_OBJECT

private slots:
    // Each expected password is the five text pieces in order with one decimal number between each
    // pair; the rows test small sizes and sizes whose int products wrap.
    void password_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("expected");
        const QString p1 = QString::fromUtf8("TLk#Ç9v!"), p2 = QString::fromUtf8("mQ2@ñr8&Zx"),
                      p3 = QString::fromUtf8("Pw7$ö3Lk+Yd"), p4 = QString::fromUtf8("ü5%hBe"),
                      p5 = QString::fromUtf8("N0r~ä4Gs=Jm6*Qe");
        QTest::newRow("small") << 3 << 2 << p1 + "7925" + p2 + "314187" + p3 + "1299714" + p4 + "30971726" + p5;
        // H*D passes 2^31 and wraps negative.
        QTest::newRow("wrapping product")
            << 1000 << 1000 << p1 + "1007919" + p2 + "104729000" + p3 + "1301709" + p4 + "-1694006184" + p5;
        // W*H wraps first, then A is added; W*B wraps negative.
        QTest::newRow("largest picture") << 65535 << 65535
                                         << p1 + "-123152" + p2 + "-1726519577" + p3 + "1430779" + p4 + "1253749849" +
                                                p5;
    }

    void password()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, expected);
        QCOMPARE(thumblink::password(width, height, InstallationConstants()), expected);
    }

    void passwordFollowsTheInstallationConstants()
    {
        InstallationConstants c;
        c.thumbLinkPieces = {"a", "b", "c", "d", "e"};
        c.thumbLinkIntegers = {1, 2, 3, 4};
        // With pieces a to e and integers 1 to 4, a 10 x 20 picture puts the numbers 201, 20, 33
        // and 80 between the pieces, so the result depends only on the constants passed in.
        QCOMPARE(thumblink::password(10, 20, c), QStringLiteral("a201b20c33d80e"));
    }

    // The first row tests a long identifier with a non-ASCII tail. The second mixes alpha and
    // opaque pages, the largest side of 256 in each direction, a 1 x 1 page, non-ASCII links, a
    // note with CRLF and an emoji, and pages with no link or no note.
    void setRoundTrip_data()
    {
        QTest::addColumn<ThumbSet>("set");
        ThumbSet one;
        one.identifier = QString(200, QLatin1Char('K')) + QString::fromUtf8("é personal");
        one.thumbnails << page(7, 5, 1, false, "https://example.test/a.png", "plain note");
        QTest::newRow("one opaque page") << one;

        ThumbSet many;
        many.identifier = QStringLiteral("key-2");
        many.thumbnails << page(256, 100, 2, true, QString::fromUtf8("https://exämple.test/ünï/日本.png"),
                                QString::fromUtf8("Œuvre — prix 12 €\r\nligne ✓ 🔑"))
                        << page(1, 1, 3, false) // neither link nor note
                        << page(40, 256, 4, true, {}, QStringLiteral("no link"))
                        << page(9, 9, 5, false, QStringLiteral("http://127.0.0.1/x.png"), {});
        QTest::newRow("pages with alpha, empty links and notes") << many;
    }

    void setRoundTrip()
    {
        QFETCH(ThumbSet, set);
        Result<QByteArray> tiff = encodeSet(set);
        QVERIFY2(tiff.ok(), qPrintable(tiff.error()));
        // "II*" is the little-endian TIFF signature, so the set is written as an Intel-order TIFF.
        QVERIFY(tiff->startsWith("II*"));
        Result<ThumbSet> back = decodeSet(*tiff);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        compareSets(*back, set);
    }

    // The rows are each limit encodeSet enforces: at least one page, sides of 256 or less,
    // non-empty pages, a full rgba buffer, and total pixels no more than 256 full pages.
    void encodeRefusesWhatReadersRefuse_data()
    {
        QTest::addColumn<ThumbSet>("set");
        ThumbSet empty;
        QTest::newRow("no page") << empty;
        ThumbSet wide;
        wide.thumbnails << page(257, 10, 1, false);
        QTest::newRow("wider than 256") << wide;
        ThumbSet nullPage;
        nullPage.thumbnails << Thumbnail{};
        QTest::newRow("empty page") << nullPage;
        ThumbSet shortPixels;
        shortPixels.thumbnails << page(4, 4, 1, false);
        // Dropping 4 bytes removes exactly one pixel from a 4 x 4 page.
        shortPixels.thumbnails[0].rgba.chop(4);
        QTest::newRow("pixels missing") << shortPixels;
        ThumbSet tooMuch;
        Thumbnail full;
        full.width = full.height = MaxSide;
        full.rgba = QByteArray(MaxSide * MaxSide * 4, '\xff');
        // Running to i <= 256 adds 257 pages of MaxSide x MaxSide, one page past the limit.
        for (int i = 0; i <= 256; ++i)
            tooMuch.thumbnails << full;
        QTest::newRow("more pixels than 256 full pages") << tooMuch;
    }

    void encodeRefusesWhatReadersRefuse()
    {
        QFETCH(ThumbSet, set);
        QVERIFY(!encodeSet(set).ok());
    }

    void decodeRefusesOtherData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zip") << QByteArray("PK\x03\x04 not a tiff at all");
        // Eight bytes: the signature, then a first-directory offset of 8 that points just past the
        // header, where nothing follows.
        QTest::newRow("tiff header only") << QByteArray("II*\0\x08\0\0\0", 8);
        QTest::newRow("random") << QByteArray(3000, '\x5a');
        ThumbSet set;
        set.thumbnails << page(30, 30, 1, false, "u", "n");
        // This set encodes without error, so value() is safe here; cutting it in half leaves a
        // valid header with its directory or pixels missing.
        QByteArray cut = encodeSet(set).value();
        cut.truncate(cut.size() / 2);
        QTest::newRow("truncated set") << cut;
    }

    void decodeRefusesOtherData()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!decodeSet(bytes).ok());
    }

    // Each input starts with an 8-byte character-code field, as in the EXIF user comment. UNICODE
    // text is UTF-16 in the given byte order. ASCII text stops at the first NUL, with single bytes
    // read as Windows-1252. An all-zero code is read the same way, and input shorter than the code
    // gives an empty string.
    void userComment_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QString>("text");
        QTest::newRow("unicode little-endian")
            << QByteArray("UNICODE\0h\0\xe9\0", 12) << false << QString::fromUtf8("hé");
        QTest::newRow("unicode big-endian") << QByteArray("UNICODE\0\0h\0\xe9", 12) << true << QString::fromUtf8("hé");
        QTest::newRow("ascii, accented byte read as 1252")
            << QByteArray("ASCII\0\0\0caf\xe9\0pad", 16) << false << QString::fromUtf8("café");
        QTest::newRow("undefined code") << QByteArray("\0\0\0\0\0\0\0\0\x80 5", 11) << false
                                        << QString::fromUtf8("€ 5");
        QTest::newRow("shorter than its code") << QByteArray("UNICO", 5) << false << QString();
    }

    void userComment()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, bigEndian);
        QFETCH(QString, text);
        QCOMPARE(userCommentText(bytes, bigEndian), text);
    }

    void hideAndReadBack()
    {
        const InstallationConstants constants;
        ThumbSet set;
        set.identifier = QStringLiteral("group key");
        set.thumbnails << page(64, 48, 8, true, "https://a.test/1.png", "first")
                       << page(20, 30, 9, false, {}, "second");
        const QByteArray tiff = encodeSet(set).value();

        Raster carrier(300, 200);
        HideReport sizes;
        // The report is also written through the pointer, so the sizes can be read even when hide
        // fails, as the next test relies on.
        Result<HideReport> hidden = hide(carrier.view, tiff, constants, &sizes);
        QVERIFY2(hidden.ok(), qPrintable(hidden.error()));
        // The hidden payload is the TIFF plus an 8-byte header.
        QCOMPARE(hidden->hiddenSize, tiff.size() + 8);
        QCOMPARE(hidden->capacity, qint64(GetHiddenDataSpace(carrier.view)));
        Result<ThumbSet> back = read(carrier.view, constants);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        compareSets(*back, set);

        // Another installation's constants give another password: nothing readable comes out.
        InstallationConstants other;
        // Changing one integer is enough to change the password, so the carrier no longer
        // deciphers into a set.
        other.thumbLinkIntegers[2] += 1;
        QVERIFY(!read(carrier.view, other).ok());
        // What the right password deciphers is the TIFF itself, byte for byte.
        QCOMPARE(readHidden(carrier.view, constants), tiff);
    }

    void tooLargeLeavesTheCarrierAlone()
    {
        ThumbSet set;
        // Random pixels give a TIFF far larger than a 120 x 100 carrier can hold.
        set.thumbnails << page(200, 200, 11, false); // noise hardly compresses
        const QByteArray tiff = encodeSet(set).value();
        Raster carrier(120, 100);
        const std::vector<uint8_t> before = carrier.bytes;
        HideReport sizes;
        Result<HideReport> hidden = hide(carrier.view, tiff, InstallationConstants(), &sizes);
        QVERIFY(!hidden.ok());
        QVERIFY(sizes.hiddenSize > sizes.capacity);
        // 120*100*3/8 - 8 = 4492 bytes: three bits per pixel less the 8-byte header.
        QCOMPARE(sizes.capacity, qint64(120 * 100 * 3 / 8 - 8));
        QVERIFY(hidden.error().contains(QString::number(sizes.hiddenSize)));
        // A refused hide must not have written a single bit into the carrier's pixels.
        QVERIFY(carrier.bytes == before);
    }

    // A sealed set opens only with the key it names, from among the store's keys; what a store
    // lacking it gets is the same as for any data that is no set.
    void sealedRoundTrip()
    {
        const InstallationConstants constants;
        const QString key = QString::fromUtf8("newest key of the group — é€");
        ThumbSet set;
        set.identifier = key;
        set.thumbnails << page(40, 30, 21, false, "https://a.test/1.png", "note") << page(16, 16, 22, true);
        const QByteArray tiff = encodeSet(set).value();
        const QByteArray sealed = setToHide(tiff, key).value();
        // Sealing adds exactly seal::Framing bytes, starting with the "ORVSEAL1" marker.
        QCOMPARE(sealed.size(), tiff.size() + seal::Framing);
        QVERIFY(sealed.startsWith("ORVSEAL1"));
        QCOMPARE(setToHide(tiff, QString()).value(), tiff); // no key: the ordinary bytes

        Raster carrier(300, 200);
        Result<HideReport> hidden = hide(carrier.view, sealed, constants);
        QVERIFY2(hidden.ok(), qPrintable(hidden.error()));
        QVERIFY(hidden->sealed);
        // The header's 8 bytes are added on top of the sealed size.
        QCOMPARE(hidden->hiddenSize, tiff.size() + seal::Framing + 8);
        const QByteArray deciphered = readHidden(carrier.view, constants);
        QCOMPARE(deciphered, sealed);
        QVERIFY(isSealed(deciphered));

        bool wasSealed = false;
        // The wrong key comes first, so read must try each key in the list until one opens the
        // seal.
        Result<ThumbSet> back = read(carrier.view, constants, {QStringLiteral("another key"), key}, &wasSealed);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QVERIFY(wasSealed);
        compareSets(*back, set);

        // No keys, a wrong key and the right key missing its last character all fail, yet
        // wasSealed is still set, so the caller can tell a sealed set from no set.
        for (const QStringList& keys :
             {QStringList{}, QStringList{QStringLiteral("another key")}, QStringList{key.left(key.size() - 1)}}) {
            Result<ThumbSet> refused = read(carrier.view, constants, keys, &wasSealed);
            QVERIFY(!refused.ok());
            QVERIFY(wasSealed);
        }

        // An ordinary set reads as before, with or without keys, and says it was not sealed.
        Raster plain(300, 200);
        QVERIFY(hide(plain.view, tiff, constants).ok());
        QVERIFY(!isSealed(readHidden(plain.view, constants)));
        back = read(plain.view, constants, {key}, &wasSealed);
        QVERIFY(back.ok());
        QVERIFY(!wasSealed);
    }

    // A key holder could seal a set that names another group's key: it must not pass that group's
    // look-up on the strength of the key that opened it.
    void sealedSetMustNameTheKeyThatOpensIt()
    {
        ThumbSet set;
        set.identifier = QStringLiteral("other group's key");
        set.thumbnails << page(8, 8, 31, false);
        // The set names "other group's key" but is sealed with "my key".
        const QByteArray sealed = setToHide(encodeSet(set).value(), QStringLiteral("my key")).value();
        // Both keys are offered, so the refusal comes from the mismatch between the opening key
        // and the identifier, not from a missing key.
        Result<ThumbSet> opened = openSet(sealed, {QStringLiteral("my key"), QStringLiteral("other group's key")});
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().contains("another ID key"), qPrintable(opened.error()));
        // A seal around something that is no set (a picture's archive, say) is refused too.
        const QByteArray notASet = seal::seal(QByteArray("PK\x03\x04 an archive"), QStringLiteral("my key")).value();
        QVERIFY(!openSet(notASet, {QStringLiteral("my key")}).ok());
    }

    // The header may claim any length below 3 * W * H, eight times the capacity: the reader takes
    // no more than the carrier holds, and what it takes reads as no set.
    void claimedLengthBeyondTheCarrier()
    {
        Raster carrier(300, 200);
        // Clearing first keeps earlier carrier bits from mixing with the noise below.
        ClearHiddenText(carrier.view);
        const QByteArray noise = test::randomBytes(GetHiddenDataSpace(carrier.view) + 64, 41);
        // 3 * 300 * 200 - 1 = 179999 is claimed while only capacity + 64 noise bytes back it, so
        // the claimed length is far larger than the carrier can hold.
        WriteHiddenData(carrier.view, reinterpret_cast<const uint8_t*>(noise.constData()), 3 * 300 * 200 - 1);
        // A null buffer of size 0 returns just the length the header claims.
        QCOMPARE(ReadHiddenData(carrier.view, nullptr, 0), 3 * 300 * 200 - 1);
        const QByteArray deciphered = readHidden(carrier.view, InstallationConstants());
        // readHidden takes no more than the capacity less the 8-byte header, whatever the header
        // claims.
        QCOMPARE(deciphered.size(), qsizetype(GetHiddenDataSpace(carrier.view) - 8));
        QVERIFY(!read(carrier.view, InstallationConstants()).ok());
    }

    void carrierWithoutHiddenData()
    {
        Raster carrier(100, 100);
        ClearHiddenText(carrier.view);
        // An empty result from readHidden means no hidden data; read then fails rather than
        // returning an empty set.
        QVERIFY(readHidden(carrier.view, InstallationConstants()).isEmpty());
        QVERIFY(!read(carrier.view, InstallationConstants()).ok());
    }
};

// Runs the tests under a QCoreApplication with no GUI; the .moc include is required because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestThumbLink)
#include "test_thumblink.moc"
