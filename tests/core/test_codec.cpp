/*
 * Checks the codec layer against fixed hex vectors, OpenSSL and its own contract: CFB-8 encryption
 * and decryption, SHA-1 digests, password-to-key derivation, the seeded process generator, and
 * TCodec's message and stream forms. TCodec puts an 8-byte nonce in front of every non-empty
 * cipher text and takes that nonce from ProcessRandom. ProcessRandom is a single generator shared
 * by every test in the process, so the tests that need exact bytes seed it first. Data slots fill
 * rows that the matching test slot reads with QFETCH.
 */
#include "core/codec.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include <openssl/evp.h>

#include <cstring>
#include <vector>

using namespace orvelle;

namespace {

// Hex strings turned into bytes by test::fromHex; the key is 64 hex digits, 32 bytes for AES-256,
// and the IV is 16 bytes.
const char* const kNistKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* const kNistIv = "000102030405060708090a0b0c0d0e0f";
// Plaintext and expected cipher text are 18 bytes each, not a multiple of the 16-byte block; CFB-8
// pads nothing, so the output length always equals the input length.
const char* const kNistPlain = "6bc1bee22e409f96e93d7e117393172aae2d";
const char* const kNistCipher = "dc1f1a8520a64db55fcc8ac554844e889700";

// Copies exactly key.size() bytes from the front of the array, so the source must hold at least
// that many; both callers here pass 32.
AesKey keyFrom(const QByteArray& bytes)
{
    AesKey key{};
    std::memcpy(key.data(), bytes.constData(), key.size());
    return key;
}

// A fixed seed gives the same bytes on every run, so a failing row reproduces exactly;
// bounded(256) can yield every byte value from 0 to 255.
QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// Views a QByteArray as unsigned bytes for the codec's pointer-and-length interface.
const uint8_t* u8(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Goes through data(), which detaches an implicitly shared copy, so writing through it never
// changes the array it was copied from; the in-place checks depend on this after inPlace = plain.
uint8_t* u8(QByteArray& a)
{
    return reinterpret_cast<uint8_t*>(a.data());
}

// OpenSSL's own CFB-8, the reference the batched decryption must agree with.
QByteArray opensslCfb8(const AesKey& key, const QByteArray& iv, const QByteArray& in, bool encrypt)
{
    QByteArray out(in.size(), Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int outl = 0;
    // Init and a single Update are enough, because CFB-8 is a stream mode and Update emits one
    // output byte per input byte; the && skips Update when Init fails.
    const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cfb8(), nullptr, key.data(), u8(iv), encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx, u8(out), &outl, u8(in), int(in.size())) == 1;
    // The context is freed on both the success and the failure path, before the result is chosen.
    EVP_CIPHER_CTX_free(ctx);
    // Any failure or short output returns a fixed marker string, so the comparison that follows
    // fails instead of passing on an empty array.
    return ok && outl == in.size() ? out : QByteArray("openssl failed");
}

QByteArray keyHex(const AesKey& key)
{
    // Hex of the raw key bytes, so derived keys compare directly with the hex rows of
    // deriveKey_data.
    return QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())).toHex();
}

} // namespace

// Each private slot is one QTest case; a slot ending in _data fills the rows that the slot with
// the same name, minus the suffix, reads.
class TestCodec : public QObject
{
    Q_OBJECT

private slots:
    void nistKnownAnswers();
    void decryptMatchesOpenssl_data();
    void decryptMatchesOpenssl();
    void sha1Vectors_data();
    void sha1Vectors();
    void deriveKey_data();
    void deriveKey();
    void processRandomFromSeed();
    void nonceComesFromProcessRandom();
    void roundTrip_data();
    void roundTrip();
    void sizes();
    void freshNonceEachTime();
    void wrongPasswordGivesGarbage();
    void flippedByteGarblesSeventeen();
    void streamPositions();
    void refusesWithoutPasswordOrDevice();
};

void TestCodec::nistKnownAnswers()
{
    const AesKey key = keyFrom(test::fromHex(kNistKey));
    const QByteArray iv = test::fromHex(kNistIv);
    const QByteArray plain = test::fromHex(kNistPlain);
    const QByteArray cipher = test::fromHex(kNistCipher);

    QByteArray out(plain.size(), '\0');
    // Encrypting the fixed plaintext must give the fixed cipher text byte for byte, and decrypting
    // it must give the plaintext back.
    cfb8Encrypt(key, u8(iv), u8(plain), u8(out), std::size_t(plain.size()));
    QCOMPARE(out.toHex(), cipher.toHex());
    cfb8Decrypt(key, u8(iv), u8(cipher), u8(out), std::size_t(cipher.size()));
    QCOMPARE(out.toHex(), plain.toHex());

    // In place, both ways.
    QByteArray inPlace = plain;
    // Passes the same pointer as input and output, so each output byte may only be written after
    // the input byte it replaces has been used.
    cfb8Encrypt(key, u8(iv), u8(inPlace), u8(inPlace), std::size_t(inPlace.size()));
    QCOMPARE(inPlace.toHex(), cipher.toHex());
    cfb8Decrypt(key, u8(iv), u8(inPlace), u8(inPlace), std::size_t(inPlace.size()));
    QCOMPARE(inPlace.toHex(), plain.toHex());
}

void TestCodec::decryptMatchesOpenssl_data()
{
    QTest::addColumn<int>("length");
    // Lengths sit at the edges of the 16-byte AES block and of the decryption batch: empty, just
    // under, at and just over each, two batches with a partial tail, and one long input that spans
    // many batches.
    const int b = int(kCfb8DecryptBatch);
    const int lengths[] = {0, 1, 15, 16, 17, b - 1, b, b + 1, 2 * b + 17, 100000};
    for (int n : lengths)
        QTest::addRow("%d", n) << n;
}

void TestCodec::decryptMatchesOpenssl()
{
    QFETCH(int, length);
    // Key and IV use fixed seeds; the plaintext seed adds the length, so each row gets different
    // data.
    const AesKey key = keyFrom(randomBytes(32, 1));
    const QByteArray iv = randomBytes(16, 2);
    const QByteArray plain = randomBytes(length, 3 + quint32(length));

    // OpenSSL produces the reference cipher text, and the codec's own encryption must match it
    // exactly.
    const QByteArray cipher = opensslCfb8(key, iv, plain, true);
    QByteArray ours(length, '\0');
    cfb8Encrypt(key, u8(iv), u8(plain), u8(ours), std::size_t(length));
    QVERIFY(ours == cipher);

    QByteArray back(length, '\0');
    cfb8Decrypt(key, u8(iv), u8(cipher), u8(back), std::size_t(length));
    QVERIFY(back == plain);
    // Also decrypts with OpenSSL, confirming that the reference agrees with itself in both
    // directions.
    QVERIFY(opensslCfb8(key, iv, cipher, false) == plain);

    // In place: the batch's own cipher bytes are overwritten while the next batch still needs them.
    QByteArray inPlace = cipher;
    cfb8Decrypt(key, u8(iv), u8(inPlace), u8(inPlace), std::size_t(length));
    QVERIFY(inPlace == plain);
}

void TestCodec::sha1Vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("empty") << QByteArray() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // 56 bytes leave no room in the first 64-byte block for the 0x80 padding byte and the 8-byte
    // length, so the padding spills into a second block.
    QTest::newRow("448 bits") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

void TestCodec::sha1Vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    // Compares lower-case hex, the form that toHex produces and that the rows use.
    QCOMPARE(sha1(input).toHex(), digest);
}

void TestCodec::deriveKey_data()
{
    // Expected keys computed independently (Python hashlib / codecs).
    QTest::addColumn<QString>("password");
    // Rows at 15, 16 and 17 characters bracket the length taken raw; each hashed row expects a
    // 20-byte block followed by its own first 12 bytes, 32 bytes in all.
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("15 chars hashed") << QString("abcdefghijklmno")
                                     << QByteArray("2938dcc2e3aa77987c7e5d4a0f26966706d06782"
                                                   "2938dcc2e3aa77987c7e5d4a");
    QTest::newRow("16 chars raw") << QString("abcdefghijklmnop")
                                  << QByteArray("6100620063006400650066006700680069006a006b006c006d006e006f007000");
    QTest::newRow("17 chars hashed") << QString("abcdefghijklmnopq")
                                     << QByteArray("d83d621fcd2d4d2985547043a7a5fd4d0a090a54"
                                                   "d83d621fcd2d4d2985547043");
    // é is the single Windows-1252 byte E9, not its two UTF-8 bytes.
    QTest::newRow("e acute") << QString::fromUtf8("é")
                             << QByteArray("1599e9fa41ec68c80230491902786bee889f5bcb1599e9fa41ec68c802304919");
    QTest::newRow("euro and per mille") << QString::fromUtf8("€uro‰")
                                        << QByteArray("9e65d5164ae365930ab73790a302efa85a5b197c"
                                                      "9e65d5164ae365930ab73790");
    // 16 code units are taken raw even when they are not Windows-1252 bytes.
    QTest::newRow("16 non-ASCII raw") << QString::fromUtf8("ééééééééééééééé€")
                                      << QByteArray("e900e900e900e900e900e900e900e900e900e900e900e900e900e900e900ac20");
    // An unmappable character hashes as '?'.
    QTest::newRow("unmappable") << QString::fromUtf8("a\u4E2Db")
                                << QByteArray("c644e1a4ff342fc6853ca057c84ae4b022c8678dc644e1a4ff342fc6853ca057");
}

void TestCodec::deriveKey()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, key);
    // Fully qualified, because inside this slot the unqualified name deriveKey would resolve to
    // the slot itself.
    QCOMPARE(keyHex(orvelle::deriveKey(password)), key);
}

void TestCodec::processRandomFromSeed()
{
    // One generator for the whole process, shared by every test here, so each test that needs
    // exact bytes seeds it first.
    ProcessRandom& rng = ProcessRandom::instance();
    rng.seed(0);
    QCOMPARE(rng.state(), uint64_t(1)); // one step right after seeding
    QByteArray out(24, '\0');
    rng.fill(u8(out), 24);
    QCOMPARE(out.toHex(), QByteArray("01000000000000002e7f954c2df45158172d254ecf8cb1c0"));

    // Output does not depend on how it is asked for.
    rng.seed(0x0123456789ABCDEFULL);
    QByteArray pieces(20, '\0');
    rng.fill(u8(pieces), 3);
    // Twenty bytes fetched as 3, then 0, then 17 must equal the fixed run; the zero-length request
    // in the middle must consume no output.
    rng.fill(u8(pieces) + 3, 0);
    rng.fill(u8(pieces) + 3, 17);
    QCOMPARE(pieces.toHex(), QByteArray("04c4773ea4b1dd18b5709fab76e36108d29a4999"));
}

void TestCodec::nonceComesFromProcessRandom()
{
    // Seed 0 makes the first eight generator bytes the ones processRandomFromSeed expects first,
    // 01 followed by seven zeros, and the codec must use them as its nonce.
    ProcessRandom::instance().seed(0);
    TCodec codec;
    codec.setPassword("list password");
    const QByteArray plain("known plaintext");
    const QByteArray cipher = codec.encrypt(plain);

    QByteArray iv = test::fromHex("0100000000000000");
    QCOMPARE(cipher.left(8), iv);
    // The full 16-byte IV is the 8-byte nonce followed by eight zero bytes; OpenSSL under that IV
    // and the derived key must reproduce everything after the nonce.
    iv.append(QByteArray(8, '\0'));
    const QByteArray expected = opensslCfb8(orvelle::deriveKey("list password"), iv, plain, true);
    QCOMPARE(cipher.mid(8).toHex(), expected.toHex());

    // The next encryption takes the generator's next 8 bytes.
    QCOMPARE(codec.encrypt(plain).left(8), test::fromHex("2e7f954c2df45158"));
}

void TestCodec::roundTrip_data()
{
    QTest::addColumn<int>("length");
    // Lengths on both sides of 1024 and of 65536, plus one input longer than either.
    for (int n : {1, 2, 16, 1023, 1024, 1025, 65536, 65537, 200000})
        QTest::addRow("%d", n) << n;
}

void TestCodec::roundTrip()
{
    QFETCH(int, length);
    const QByteArray plain = randomBytes(length, quint32(length));
    // The two codecs share only the password, so decryption cannot rely on anything the encrypting
    // object kept.
    TCodec a, b;
    a.setPassword("1920108036864002000" + QString::number(length));
    b.setPassword("1920108036864002000" + QString::number(length));

    // In memory, then across the stream forms both ways (streams work in chunks of their own).
    const QByteArray cipher = a.encrypt(plain);
    // Cipher text is the 8-byte nonce plus one byte per plaintext byte, so a length of 1023 gives
    // 1031.
    QCOMPARE(cipher.size(), length + 8);
    QVERIFY(b.decrypt(cipher) == plain);

    QBuffer plainDev, cipherDev;
    plainDev.setData(plain);
    QVERIFY(plainDev.open(QIODevice::ReadOnly));
    QVERIFY(cipherDev.open(QIODevice::ReadWrite));
    // Both stream calls take the plaintext device first and the cipher device second, whichever
    // direction they run.
    QVERIFY(a.encryptStream(plainDev, cipherDev));
    QCOMPARE(cipherDev.size(), qint64(length) + 8);
    QVERIFY(b.decrypt(cipherDev.data()) == plain);

    QBuffer cipherIn, plainOut;
    cipherIn.setData(cipher);
    QVERIFY(cipherIn.open(QIODevice::ReadOnly));
    QVERIFY(plainOut.open(QIODevice::WriteOnly));
    QVERIFY(b.decryptStream(plainOut, cipherIn));
    QVERIFY(plainOut.data() == plain);
}

void TestCodec::sizes()
{
    TCodec codec;
    codec.setPassword("pw");
    // One plaintext byte gives 9 bytes including the nonce, but an empty plaintext gives an empty
    // result with no nonce at all.
    QCOMPARE(codec.encrypt(QByteArray(1, 'x')).size(), 9);
    QCOMPARE(codec.encrypt(QByteArray()).size(), 0);
    // Up to 8 bytes is at most a nonce with nothing after it, so decryption yields nothing; 9
    // bytes yields one.
    for (int n = 0; n <= 8; ++n)
        QVERIFY2(codec.decrypt(QByteArray(n, 'c')).isEmpty(), qPrintable(QString::number(n)));
    QCOMPARE(codec.decrypt(QByteArray(9, 'c')).size(), 1);

    QBuffer empty, out;
    QVERIFY(empty.open(QIODevice::ReadOnly));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(codec.encryptStream(empty, out));
    QCOMPARE(out.size(), 0); // not even a nonce

    QBuffer shortCipher, plain;
    shortCipher.setData(QByteArray(8, 'n'));
    QVERIFY(shortCipher.open(QIODevice::ReadOnly));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    // A stream that holds only a nonce still succeeds and writes nothing.
    QVERIFY(codec.decryptStream(plain, shortCipher));
    QCOMPARE(plain.size(), 0);
}

void TestCodec::freshNonceEachTime()
{
    TCodec codec;
    codec.setPassword("same password");
    const QByteArray plain("the same plaintext twice");
    const QByteArray c1 = codec.encrypt(plain);
    const QByteArray c2 = codec.encrypt(plain);
    QCOMPARE(c1.size(), c2.size());
    // Each call draws a fresh nonce, so the nonce differs and, through the changed IV, so does the
    // enciphered body.
    QVERIFY(c1.left(8) != c2.left(8));
    QVERIFY(c1.mid(8) != c2.mid(8));
    QCOMPARE(codec.decrypt(c1), plain);
    QCOMPARE(codec.decrypt(c2), plain);
}

void TestCodec::wrongPasswordGivesGarbage()
{
    TCodec writer, reader;
    writer.setPassword("right password");
    reader.setPassword("wrong password");
    const QByteArray plain = randomBytes(500, 7);
    const QByteArray garbage = reader.decrypt(writer.encrypt(plain));
    // Decrypting under the wrong key still succeeds and keeps the length; only the content is
    // wrong.
    QCOMPARE(garbage.size(), plain.size());
    int same = 0;
    for (int i = 0; i < plain.size(); ++i)
        same += garbage[i] == plain[i];
    QVERIFY2(same < 20, qPrintable(QString::number(same))); // about 2 expected by chance
}

void TestCodec::flippedByteGarblesSeventeen()
{
    // A fixed seed makes the nonce, and so the outcome, the same on every run.
    ProcessRandom::instance().seed(42);
    TCodec codec;
    codec.setPassword("flip");
    const QByteArray plain = randomBytes(300, 9);
    const int flipAt = 100; // plaintext index of the damaged cipher byte
    // Damage at 0 hits the very first byte; at 290 the 17-byte window would reach byte 306, past
    // the 300-byte end, so only bytes 290 to 299 can change.
    for (int at : {flipAt, 0, 290}) {
        QByteArray cipher = codec.encrypt(plain);
        // Index 8 + at skips the nonce. Flipping bit 0x20 changes that plaintext byte by the same
        // bit, and the damaged byte then stays in CFB-8's 16-byte shift register for the next 16
        // bytes, garbling them too.
        cipher[8 + at] = char(cipher[8 + at] ^ 0x20);
        const QByteArray damaged = codec.decrypt(cipher);
        QCOMPARE(damaged.size(), plain.size());
        for (int i = 0; i < plain.size(); ++i) {
            const bool inWindow = i >= at && i <= at + 16;
            // Exact in both directions: every byte outside at..at+16 must come back intact, and
            // every byte inside must differ.
            QVERIFY2((damaged[i] != plain[i]) == inWindow, qPrintable(QString("flip at %1, byte %2").arg(at).arg(i)));
        }
    }
}

void TestCodec::streamPositions()
{
    TCodec codec;
    codec.setPassword("positions");
    const QByteArray plain("read from the start whatever the position");

    // The plaintext device sits at its end: everything is still enciphered.
    QBuffer plainDev;
    plainDev.setData(plain);
    QVERIFY(plainDev.open(QIODevice::ReadOnly));
    QVERIFY(plainDev.seek(plainDev.size()));
    // The cipher text goes at the cipher device's current position, after what is there.
    QBuffer cipherDev;
    QVERIFY(cipherDev.open(QIODevice::ReadWrite));
    QCOMPARE(cipherDev.write("HEAD"), qint64(4));
    QVERIFY(codec.encryptStream(plainDev, cipherDev));
    // 4 bytes of HEAD, 8 bytes of nonce and one byte per plaintext byte.
    QCOMPARE(cipherDev.size(), qint64(4 + plain.size() + 8));
    QVERIFY(cipherDev.data().startsWith("HEAD"));
    QCOMPARE(codec.decrypt(cipherDev.data().mid(4)), plain);

    // Deciphering reads the cipher device from its start and appends at the plain position.
    QBuffer cipherIn;
    cipherIn.setData(codec.encrypt(plain));
    QVERIFY(cipherIn.open(QIODevice::ReadOnly));
    QVERIFY(cipherIn.seek(20));
    QBuffer plainOut;
    QVERIFY(plainOut.open(QIODevice::WriteOnly));
    QCOMPARE(plainOut.write(">>"), qint64(2));
    QVERIFY(codec.decryptStream(plainOut, cipherIn));
    QCOMPARE(plainOut.data(), QByteArray(">>") + plain);
}

void TestCodec::refusesWithoutPasswordOrDevice()
{
    TCodec codec;
    QVERIFY(!codec.hasPassword());
    codec.reset(); // harmless before a password
    // With no password set, encryption returns empty and the stream form returns false without
    // writing a byte.
    QVERIFY(codec.encrypt("secret").isEmpty());
    QBuffer in, out;
    in.setData("secret");
    QVERIFY(in.open(QIODevice::ReadOnly));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(!codec.encryptStream(in, out));
    QCOMPARE(out.size(), 0);

    codec.setPassword("now set");
    QVERIFY(codec.hasPassword());
    // A buffer that was never opened, used in either direction, and a buffer opened read-only as
    // the cipher output must all be refused.
    QBuffer closed;
    QVERIFY(!codec.encryptStream(in, closed));
    // In decryptStream the closed buffer is the plaintext output.
    QVERIFY(!codec.decryptStream(closed, in));
    QBuffer readOnly;
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QVERIFY(!codec.encryptStream(in, readOnly));

    // Reset keeps the key.
    const QByteArray cipher = codec.encrypt("kept");
    codec.reset();
    QCOMPARE(codec.decrypt(cipher), QByteArray("kept"));
}

// QTEST_GUILESS_MAIN supplies main without a GUI application; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCodec)
#include "test_codec.moc"
