/*
 * Tests the sealing layer that wraps a built archive under an ID key before it is hidden. Judging
 * by the offsets checked, a seal is the magic "ORVSEAL1" (8 bytes), a 16-byte salt, a 12-byte
 * nonce, the enciphered archive and a 16-byte tag, which is 52 bytes of framing in all. seal::open
 * tries a list of keys in order, and seal::openPayload applies that search to what unpack returns.
 * The carrier tests go through the whole chain: pack seals, unpack hands back only the seal, and
 * openPayload recovers the image and text.
 */
#include "core/carrier.h"
#include "core/codec.h"
#include "core/contacts.h"
#include "core/payload.h"
#include "core/seal.h"

#include "support/randomraster.h"
#include <QRandomGenerator>

#include <QtTest>

#include <vector>

using namespace orvelle;
using namespace orvelle::payload;

namespace {

using Raster = test::RandomRaster;

using test::randomBytes;

// An empty sealKey makes pack write an unsealed payload, which unsealedPayloadPassesThrough relies
// on; the fixed times keep every built archive reproducible.
PackInput input(const QByteArray& image, const QStringList& lines, const QString& sealKey)
{
    PackInput in;
    in.imageName = QStringLiteral("secret.png");
    in.imageBytes = image;
    in.imageTime = QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30));
    in.encodeTime = QDateTime(QDate(2026, 3, 2), QTime(11, 0, 0));
    in.textEntry = textEntry(lines);
    in.sealKey = sealKey;
    return in;
}

// Any bytes past those decoded stay zero from value-initialization; 24 hex digits fill all 12
// bytes of a Nonce.
template <typename A> A arrayFromHex(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    A out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// Two ID keys as the composer makes them: 200 generated characters and a personal part.
const QString KeyA = QStringLiteral("Aq7#") + QString(196, QLatin1Char('a')) + QString::fromUtf8("Jérôme");
// KeyB differs from KeyA in its first character, filler and personal part, so a wrong key in the
// store never opens KeyA's seal by accident.
const QString KeyB = QStringLiteral("Bq7#") + QString(196, QLatin1Char('b')) + QString::fromUtf8("Chloé");

} // namespace

// QTest runs each *_data slot first and repeats the matching test once per row.
class TestSeal : public QObject
{
    Q_OBJECT

private slots:
    // Vectors computed with a second implementation (Python's cryptography package: HKDF-SHA-256
    // and AESGCM) over the key's Windows-1252 bytes.
    void knownAnswer_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("sealed");

        // é and € each take one byte in Windows-1252, so this row checks that the key is encoded
        // that way rather than as UTF-8.
        QTest::newRow("key with Windows-1252 letters")
            << QString::fromUtf8("Kx9#pé€Zq!mW2$rT") << QByteArray("000102030405060708090a0b0c0d0e0f")
            << QByteArray("a0a1a2a3a4a5a6a7a8a9aaab")
            << QByteArray::fromHex("504b03042061207365616c65642061726368697665207374616e6473206865726500ff")
            << QByteArray::fromHex("4f52565345414c31000102030405060708090a0b0c0d0e0fa0a1a2a3a4a5a6a7a8a9aaabe513fcd37f"
                                   "a70631c6b41d16d448355b4fe30a92d8c2942c5a9136b918b66be2dec88075f9158af2ebe30bde9673"
                                   "cf73b8c676");
        // One plaintext byte gives a 53-byte seal: 1 plus the 52 bytes of framing.
        QTest::newRow("200-character key with a personal part, one byte")
            << (QStringLiteral("ABCDEFGHIJ").repeated(20) + QStringLiteral("Dupont & Fille"))
            << QByteArray("ffffffffffffffffffffffffffffffff") << QByteArray("000000000000000000000000")
            << QByteArray::fromHex("42")
            << QByteArray::fromHex("4f52565345414c31ffffffffffffffffffffffffffffffff000000000000000000000000993beab7d9"
                                   "b31a955b966557ffa23d8b5d");
    }

    void knownAnswer()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, sealed);

        // Passing the salt and nonce explicitly makes the output deterministic; seal::seal picks
        // fresh ones on every call.
        Result<QByteArray> out = seal::sealWith(plain, key, arrayFromHex<seal::Salt>(salt.constData()),
                                                arrayFromHex<seal::Nonce>(nonce.constData()));
        QVERIFY(out.ok());
        // Comparing hex strings makes a failing byte readable in the test log.
        QCOMPARE(out->toHex(), sealed.toHex());
        QCOMPARE(out->size(), plain.size() + seal::Framing);

        // The first key whose tag verifies opens it; the keys before it are skipped.
        seal::Opened opened = seal::open(sealed, {KeyB, QString(), key, KeyA});
        // KeyB and the empty key fail their tag checks without stopping the search, so the
        // matching key is found at index 2.
        QCOMPARE(opened.keyIndex, 2);
        QCOMPARE(opened.archive, plain);
    }

    void freshSaltAndNonceEverySeal()
    {
        const QByteArray archive = randomBytes(5000, 1);
        Result<QByteArray> one = seal::seal(archive, KeyA);
        Result<QByteArray> two = seal::seal(archive, KeyA);
        QVERIFY(one.ok() && two.ok());
        // 5000 archive bytes plus 52 of framing give 5052.
        QCOMPARE(one->size(), archive.size() + 52);
        QVERIFY(one->startsWith("ORVSEAL1"));
        QVERIFY(one->mid(8, 16) != two->mid(8, 16));   // salt
        QVERIFY(one->mid(24, 12) != two->mid(24, 12)); // nonce
        // A 32-byte run of plaintext missing from the output shows the body is enciphered, not
        // just framed.
        QVERIFY(!one->contains(archive.mid(100, 32)));
        QCOMPARE(seal::open(*one, {KeyA}).archive, archive);
        QCOMPARE(seal::open(*two, {KeyA}).archive, archive);
        QVERIFY(!seal::seal(archive, QString()).ok()); // no key, no seal
    }

    // One bit anywhere, or bytes missing, and the right key opens nothing.
    void alteredSealOpensNothing_data()
    {
        // With bit -1 no byte is flipped, and truncate counts bytes chopped off the end.
        QTest::addColumn<int>("offset"); // negative: counted from the end
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("truncate");
        QTest::newRow("magic") << 3 << 0 << 0;
        // Byte 13 is the sixth byte of the salt, which runs from 8 to 23.
        QTest::newRow("salt") << 8 + 5 << 7 << 0;
        QTest::newRow("nonce") << 24 + 11 << 2 << 0;
        QTest::newRow("cipher text, first byte") << 36 << 0 << 0;
        QTest::newRow("cipher text, middle") << 36 + 1500 << 4 << 0;
        QTest::newRow("tag, last byte") << -1 << 7 << 0;
        QTest::newRow("tag, first byte") << -16 << 1 << 0;
        QTest::newRow("last byte cut off") << 0 << -1 << 1;
        // 3000 + 52 = 3052 bytes less 3001 leaves 51, one byte short of the framing.
        QTest::newRow("shorter than the framing") << 0 << -1 << 3000 + 1;
    }

    void alteredSealOpensNothing()
    {
        QFETCH(int, offset);
        QFETCH(int, bit);
        QFETCH(int, truncate);
        const QByteArray archive = randomBytes(3000, 2);
        Result<QByteArray> sealed = seal::seal(archive, KeyA);
        QVERIFY(sealed.ok());
        QByteArray bytes = *sealed;
        if (bit >= 0) {
            // Offset -1 reaches the last tag byte and -16 the first one.
            const qsizetype at = offset >= 0 ? offset : bytes.size() + offset;
            bytes[at] = char(bytes[at] ^ (1 << bit));
        }
        bytes.chop(truncate);
        // keyIndex -1 means that no key in the list opened the seal.
        const seal::Opened opened = seal::open(bytes, {KeyB, KeyA});
        QCOMPARE(opened.keyIndex, -1);
        QVERIFY(opened.archive.isEmpty());
        QVERIFY(seal::open(*sealed, {KeyB, KeyA}).ok()); // the unaltered one still opens
    }

    void whichKeySeals_data()
    {
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("key");
        // The ordinary mode seals with the fourth header line, the newest key; key-sending mode
        // uses the third line, the first key.
        QTest::newRow("ordinary: the newest key") << QStringList{"0", "8", "first", "newest"} << "newest";
        QTest::newRow("key-sending: the first key") << QStringList{"1", "8", "first", "newest"} << "first";
        QTest::newRow("one key") << QStringList{"0", "3", "only", "only"} << "only";
    }

    void whichKeySeals()
    {
        QFETCH(QStringList, header);
        QFETCH(QString, key);
        QCOMPARE(seal::sealingKey(header), key);
        // The reserved group is never allowed to seal.
        QVERIFY(!seal::groupMaySeal(ReservedGroup));
        QVERIFY(seal::groupMaySeal(QStringLiteral("Family")));
    }

    // pack seals, unpack hands the seal over, openPayload opens it with the store and insists that the
    // header names the key that opened it.
    void carrierRoundTrip_data()
    {
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("sealKey");
        QTest::addColumn<QStringList>("store");
        QTest::addColumn<bool>("opens");
        // headerLines takes the first key and then the newest, so both headers name KeyA as the
        // sealing key.
        const QStringList ordinary = headerLines(AccessMode::Ordinary, FormatPng, KeyB, KeyA);
        const QStringList keySending = headerLines(AccessMode::KeySending, FormatPng, KeyA, KeyB);
        QTest::newRow("ordinary, key in the store") << ordinary << KeyA << QStringList{KeyB, KeyA} << true;
        QTest::newRow("ordinary, store without the key") << ordinary << KeyA << QStringList{KeyB} << false;
        QTest::newRow("empty store") << ordinary << KeyA << QStringList{} << false;
        QTest::newRow("key-sending, first key in the store") << keySending << KeyA << QStringList{KeyA} << true;
        QTest::newRow("key-sending, only the new key in the store") << keySending << KeyA << QStringList{KeyB} << false;
        // The store holds both keys, yet opening still fails because the header names KeyA while
        // KeyB sealed the payload.
        QTest::newRow("header names another key than the sealing one")
            << ordinary << KeyB << QStringList{KeyA, KeyB} << false;
    }

    void carrierRoundTrip()
    {
        QFETCH(QStringList, header);
        QFETCH(QString, sealKey);
        QFETCH(QStringList, store);
        QFETCH(bool, opens);
        Raster r(300, 200);
        const QByteArray image = randomBytes(4000, 3);
        const QStringList lines = header + QStringList{"a line", "une ligne"};
        PackReport sizes;
        Result<PackReport> packed = pack(r.view, input(image, lines, sealKey), &sizes);
        QVERIFY(packed.ok());
        QVERIFY(packed->sealed);
        // The 8 bytes beyond archiveSize are the cipher's nonce, and archiveSize already includes
        // the seal framing.
        QCOMPARE(packed->hiddenSize, packed->archiveSize + 8);

        Unpacked u = unpack(r.view);
        // unpack does not open the seal, so header, text and image stay empty until openPayload.
        QCOMPARE(u.status, UnpackStatus::Sealed);
        QVERIFY(u.header.isEmpty() && u.text.isEmpty() && u.imageBytes.isEmpty());

        Unpacked opened = seal::openPayload(u, store);
        QCOMPARE(opened.ok(), opens);
        if (opens) {
            QVERIFY(opened.sealed);
            QCOMPARE(opened.imageBytes, image);
            // The extra empty string is the text entry's final empty line.
            QCOMPARE(opened.lines(), lines + QStringList{QString()});
        } else {
            // A seal that cannot be opened reports the same status as a carrier with nothing
            // hidden.
            QCOMPARE(opened.status, UnpackStatus::NoHiddenData);
            QVERIFY(opened.header.isEmpty() && opened.text.isEmpty() && opened.imageBytes.isEmpty());
        }
    }

    void unsealedPayloadPassesThrough()
    {
        Raster r(300, 200);
        QVERIFY(pack(r.view, input(randomBytes(500, 4), headerLines(AccessMode::Ordinary, 8, "k", "k"), {})).ok());
        // A payload that was never sealed comes back from openPayload still readable and marked
        // unsealed.
        Unpacked u = seal::openPayload(unpack(r.view), {KeyA});
        QVERIFY(u.ok());
        QVERIFY(!u.sealed);
    }

    // A 100 x 100 carrier holds 3742 hidden bytes: nonce 8 + seal framing 52 + an archive of 3682.
    void exactFitCountsTheFraming()
    {
        Raster r(100, 100);
        QCOMPARE(GetHiddenDataSpace(r.view), 3742);
        const QStringList lines = headerLines(AccessMode::Ordinary, 8, KeyA, KeyA);
        int n = 3000;
        qint64 size = 0;
        // This searches for the image size whose unsealed archive reaches exactly 3682 bytes; seed
        // 5 makes the pack below rebuild the same archive.
        for (; n < 3682; ++n) {
            Result<QByteArray> a = buildArchive(input(randomBytes(n, 5), lines, {}));
            QVERIFY(a.ok());
            size = a->size();
            if (size >= 3682)
                break;
        }
        QCOMPARE(size, qint64(3682));
        // 3682 + 52 + 8 = 3742, which fills the carrier exactly.
        QVERIFY(pack(r.view, input(randomBytes(n, 5), lines, KeyA)).ok());
        QVERIFY(seal::openPayload(unpack(r.view), {KeyA}).ok());

        Raster r2(100, 100);
        const std::vector<uint8_t> before = r2.bytes;
        PackReport sizes;
        // One more image byte brings the hidden size to 3743, one past the capacity, so pack
        // refuses it.
        QVERIFY(!pack(r2.view, input(randomBytes(n + 1, 5), lines, KeyA), &sizes).ok());
        QCOMPARE(sizes.hiddenSize, qint64(3743));
        // The refusal happens before anything is written, including the clearing.
        QVERIFY(r2.bytes == before);
    }
};

QTEST_GUILESS_MAIN(TestSeal)
#include "test_seal.moc"
