// The one hide function that Save As and `orvelle hide` call: what each kind of document becomes,
// what it refuses, and that its carrier is the one the separate steps always made.
#include "core/ansi.h"
#include "core/codec.h"
#include "core/payload.h"
#include "core/seal.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "imaging/hide.h"
#include "support/randomraster.h"
#include "support/testsupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;
using namespace orvelle::imaging;
using orvelle::test::randomBytes;
using orvelle::test::readAll;

namespace {

// A seeded generator: the same w, h and seed always give the same pixels, which lets tests rebuild
// a picture to check that hide left the caller's copy unchanged.
Picture noise(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t(rng.generate());
    return p;
}

// One timestamp used as both the hidden file's time and the archive's encode time, so an archive
// built twice comes out byte for byte equal.
const QDateTime FixedTime(QDate(2026, 3, 14), QTime(15, 9, 26));

// Replaces every value a save would draw at random (IV, salt, nonce, encode time, step seed) with
// set patterns, array lengths taken from HideEntropy itself; with it two saves of one document
// write the same file.
HideEntropy fixedEntropy()
{
    HideEntropy e;
    for (size_t i = 0; i < e.iv.size(); ++i)
        e.iv[i] = uint8_t(0xA0 + i);
    for (size_t i = 0; i < e.salt.size(); ++i)
        e.salt[i] = uint8_t(i * 7);
    for (size_t i = 0; i < e.nonce.size(); ++i)
        e.nonce[i] = uint8_t(0xF0 - i);
    e.encodeTime = FixedTime;
    e.stepSeed = 0x5eed;
    return e;
}

// A 120x90 noise picture from seed 7, and a hidden file named secret.jpg holding hiddenBytes
// random bytes from seed 11, tagged with the JPEG format code.
Document document(qsizetype hiddenBytes, const QString& text)
{
    Document d;
    d.visible = noise(120, 90, 7);
    d.hidden = HiddenFile{QStringLiteral("secret.jpg"), randomBytes(hiddenBytes, 11), FixedTime, payload::FormatJpeg};
    d.text = text;
    return d;
}

GroupData group(const QString& name, int keys)
{
    GroupData g;
    g.name = name;
    // Keys read key-1-of-Team, key-2-of-Team and so on; with two or more keys the first and last
    // differ, so a test can tell which one sealed a carrier.
    for (int i = 0; i < keys; ++i)
        g.keys.append(QStringLiteral("key-%1-of-%2").arg(i + 1).arg(name));
    return g;
}

// Follows the reader's path: decode the file, unpack the archive from its colour samples, then
// open any seal with the given keys; a file that fails to decode gives a default-constructed
// Unpacked.
payload::Unpacked reveal(const QString& path, const QStringList& keys)
{
    Result<Picture> carrier = decodeFile(path);
    if (!carrier)
        return {};
    return seal::openPayload(payload::unpack(carrier->rasterView()), keys);
}

} // namespace

class TestHide : public QObject
{
    Q_OBJECT

private slots:
    void kindsOfDocument_data()
    {
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<int>("keys");
        QTest::addColumn<bool>("keySending");
        QTest::addColumn<qsizetype>("hiddenBytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sealWanted");
        QTest::addColumn<bool>("sealed");
        // The last three columns hold whether sealing is asked, whether the result must be sealed,
        // and which key must open it.
        QTest::addColumn<QString>("sealKey"); // which key opens it: "first" or "newest"

        QTest::newRow("ordinary, sealed under the newest key")
            << "Team" << 3 << false << qsizetype(900) << "Hello\nworld\n" << true << true << "newest";
        QTest::newRow("ordinary, seal declined") << "Team" << 2 << false << qsizetype(900) << "Hello\n" << false
                                                 << false << "";
        QTest::newRow("text only (the placeholder image)")
            << "Team" << 1 << false << qsizetype(0) << "only words\r\nand more" << true << true << "newest";
        QTest::newRow("key-sending, sealed under the first key")
            << "Team" << 2 << true << qsizetype(64) << "" << true << true << "first";
        // Sealing is asked here, yet the reserved group name must leave the carrier unsealed.
        QTest::newRow("reserved group is never sealed")
            << "VISIBLE BY ALL READER" << 1 << false << qsizetype(500) << "for everyone\n" << true << false << "";
    }

    void kindsOfDocument()
    {
        QFETCH(QString, groupName);
        QFETCH(int, keys);
        QFETCH(bool, keySending);
        QFETCH(qsizetype, hiddenBytes);
        QFETCH(QString, text);
        QFETCH(bool, sealWanted);
        QFETCH(bool, sealed);
        QFETCH(QString, sealKey);

        Document doc = document(hiddenBytes, text);
        if (hiddenBytes == 0) // what Save As and the tool hide when there is no image: a tiny PNG
            doc.hidden = HiddenFile{QStringLiteral("Temp.png"), encodePng(Picture(5, 5)).value(), FixedTime,
                                    payload::FormatPng};
        doc.access = keySending ? payload::AccessMode::KeySending : payload::AccessMode::Ordinary;
        const GroupData g = group(groupName, keys);
        SaveOptions options;
        options.seal = sealWanted;
        // One file per row, named by the data tag, because all rows share m_dir.
        const QString path = m_dir.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));

        payload::PackReport sizes;
        // sizes is an out-parameter whose hiddenSize must match the report's.
        Result<SaveReport> saved = hide(doc, g, options, path, &sizes);
        QVERIFY2(saved.ok(), qPrintable(saved.error()));
        QCOMPARE(saved->packed.sealed, sealed);
        // fileSize must be the size actually on disk.
        QCOMPARE(saved->fileSize, QFileInfo(path).size());
        QCOMPARE(sizes.hiddenSize, saved->packed.hiddenSize);

        // Without any key a sealed carrier gives nothing; with the right one alone it opens.
        const QString opener = sealKey == QLatin1String("first") ? g.keys.first() : g.keys.last();
        // With no keys at all, only an unsealed carrier opens.
        const payload::Unpacked withoutKey = reveal(path, {});
        QCOMPARE(withoutKey.ok(), !sealed);
        // A sealed row opens with the single expected key; an unsealed one needs none.
        const payload::Unpacked u = reveal(path, sealed ? QStringList{opener} : QStringList{});
        QVERIFY(u.ok());
        QCOMPARE(u.sealed, sealed);
        // The first four lines form the header: access flag "1" or "0", the hidden file's format
        // code, then the group's first and last keys.
        QCOMPARE(u.lines().mid(0, 4), (QStringList{keySending ? "1" : "0", QString::number(doc.hidden.formatCode),
                                                   g.keys.first(), g.keys.last()}));
        // Expected lines are ansi::splitLines of the input, so line ends such as the CRLF row are
        // judged exactly as that function splits them.
        QCOMPARE(u.textLines(), ansi::splitLines(text));
        QCOMPARE(u.imageName, doc.hidden.name);
        QCOMPARE(u.imageBytes, doc.hidden.bytes);
        // The caller's document is left as it was.
        QVERIFY(doc.visible == noise(120, 90, 7));
    }

    // Each row names one thing to break and a substring the error must contain, matched without
    // regard to case.
    void refusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error");
        QTest::newRow("too large") << "large" << "can only hold";
        QTest::newRow("no image to hide") << "no image" << "no image to hide";
        QTest::newRow("no visible picture") << "no visible" << "no visible image";
        QTest::newRow("group without a key") << "no key" << "has no ID key";
        QTest::newRow("unwritable destination") << "unwritable" << "blocker";
    }

    void refusals()
    {
        QFETCH(QString, what);
        QFETCH(QString, error);
        // 40000 hidden bytes are more than the 120 x 90 x 3 = 32400 colour samples of the picture;
        // every other row hides 100 bytes.
        Document doc = document(what == QLatin1String("large") ? 40000 : 100, QStringLiteral("t"));
        GroupData g = group(QStringLiteral("Team"), 2);
        QString path = m_dir.filePath(QStringLiteral("refused.png"));
        if (what == QLatin1String("no image"))
            doc.hidden = {};
        else if (what == QLatin1String("no visible"))
            doc.visible = Picture();
        else if (what == QLatin1String("no key"))
            g.keys.clear();
        else if (what == QLatin1String("unwritable")) {
            // An empty regular file named blocker sits where the destination's folder would be, so
            // nothing can be written beneath it; the QFile closes when the block ends.
            QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = m_dir.filePath(QStringLiteral("blocker/inside.png"));
        }
        // All rows share refused.png, so any leftover is removed before the existence check judges
        // this call.
        QFile::remove(path);
        payload::PackReport sizes;
        // Default options; sizes is read even though hide refuses.
        Result<SaveReport> saved = hide(doc, g, {}, path, &sizes);
        QVERIFY(!saved.ok());
        QVERIFY2(saved.error().contains(error, Qt::CaseInsensitive), qPrintable(saved.error()));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(sizes.hiddenSize > sizes.capacity, what == QLatin1String("large"));
    }

    // Stealth: the plain archive under the key a seal would use, in the colour samples alone (the
    // alpha plane and transparent pixels untouched, no corner), the same carrier as stealth::embed
    // makes from the same draws; nothing of the ordinary form is left to find.
    void stealthCarriers_data()
    {
        QTest::addColumn<bool>("keySending");
        QTest::addColumn<bool>("holes"); // a third of the pixels fully transparent
        QTest::addColumn<bool>("cornerAsked");
        QTest::newRow("ordinary picture") << false << false << false;
        QTest::newRow("key-sending picture, under the first key") << true << false << false;
        QTest::newRow("transparent pixels") << false << true << false;
        QTest::newRow("a corner asked for is not drawn") << false << false << true;
    }

    void stealthCarriers()
    {
        QFETCH(bool, keySending);
        QFETCH(bool, holes);
        QFETCH(bool, cornerAsked);
        Document doc = document(500, QStringLiteral("en secret\n"));
        // A 300x200 picture; the pixel loops below use these sizes, and 900 = 300 x 3 bytes per
        // row.
        doc.visible = noise(300, 200, 8);
        if (holes) {
            std::vector<uint8_t> alpha(300 * 200);
            // Every third pixel (i = 0, 3, 6, ...) is fully transparent; the others get 40 + i %
            // 200, for example i = 4 gives 44, so none is fully opaque.
            for (size_t i = 0; i < alpha.size(); ++i)
                alpha[i] = i % 3 == 0 ? 0 : uint8_t(40 + i % 200);
            doc.visible.setAlphaPlane(alpha);
        }
        doc.access = keySending ? payload::AccessMode::KeySending : payload::AccessMode::Ordinary;
        const GroupData g = group(QStringLiteral("Team"), 2);
        SaveOptions options;
        options.stealth = true;
        // The set entropy lets the separate steps below rebuild the very same carrier.
        options.entropy = &m_entropy;
        if (cornerAsked)
            options.corner = Corner::TopLeft;
        const QString path = m_dir.filePath(QStringLiteral("stealth-%1.png").arg(QTest::currentDataTag()));
        Result<SaveReport> saved = hide(doc, g, options, path);
        QVERIFY2(saved.ok(), qPrintable(saved.error()));
        // Stealth must come out sealed, though options.seal is not set in this test.
        QVERIFY(saved->packed.stealth && saved->packed.sealed);
        // The reported capacity is the stealth capacity of the visible colours and alpha.
        QCOMPARE(saved->packed.capacity, stealth::capacity(doc.visible.rasterView(), doc.visible.alpha()));

        Result<Picture> carrier = decodeFile(path);
        QVERIFY(carrier.ok());
        // The carrier has an alpha plane only when the picture had one; the corner that was asked
        // for adds none.
        QCOMPARE(carrier->hasAlpha(), holes);
        if (holes)
            QVERIFY(std::equal(carrier->alpha(), carrier->alpha() + 300 * 200, doc.visible.alpha()));
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int diff = int(carrier->row(y)[3 * x + c]) - int(doc.visible.row(y)[3 * x + c]);
                    // Each colour sample moves by at most 1, and in the transparent-pixel row
                    // those pixels stay exactly as they were.
                    QVERIFY(std::abs(diff) <= 1);
                    if (holes && doc.visible.alpha()[y * 300 + x] == 0)
                        QCOMPARE(diff, 0);
                }
        // The ordinary unpacker finds nothing in the carrier.
        QCOMPARE(payload::unpack(carrier->rasterView()).status, payload::UnpackStatus::NoHiddenData);

        // The same draws through the separate steps give the same pixels.
        const QString key = keySending ? g.keys.first() : g.keys.last();
        SaveOptions unsealed;
        unsealed.seal = false;
        unsealed.entropy = &m_entropy;
        // The plain archive is built with the same entropy, and embed below gets the same salt,
        // nonce and step seed, so both paths use the same draws.
        Result<HiddenArchive> archive = hiddenArchive(doc, g, unsealed);
        QVERIFY(archive.ok());
        Picture direct = doc.visible;
        stealth::Entropy e;
        e.salt = m_entropy.salt;
        e.nonce = m_entropy.nonce;
        e.stepSeed = m_entropy.stepSeed;
        // Embeds into a copy of the visible picture with the default budget share.
        QVERIFY(stealth::embed(direct.rasterView(), direct.alpha(), archive->bytes, key, stealth::defaultBudgetShare(), &e)
                    .ok());
        for (int y = 0; y < 200; ++y)
            QVERIFY(std::equal(direct.row(y), direct.row(y) + 900, carrier->row(y)));

        // Only that key finds it, and what it finds is the archive.
        QVERIFY(!stealth::open(carrier->rasterView(), carrier->alpha(), {keySending ? g.keys.last() : g.keys.first()})
                     .ok());
        const stealth::Opened opened = stealth::open(carrier->rasterView(), carrier->alpha(), {key});
        QVERIFY(opened.ok());
        // What opens is exactly the plain archive built above.
        QCOMPARE(opened.archive, archive->bytes);
        const payload::Unpacked u = payload::openArchive(opened.archive);
        QVERIFY(u.ok());
        // The trailing newline of the text yields no extra empty line.
        QCOMPARE(u.textLines(), QStringList{QStringLiteral("en secret")});
        QCOMPARE(u.imageBytes, doc.hidden.bytes);
    }

    void stealthRefusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error");
        QTest::newRow("over the stealth budget") << "large" << "holds at most";
        QTest::newRow("reserved group") << "reserved" << "cannot be stealthy";
        QTest::newRow("seal declined") << "unsealed" << "always sealed";
    }

    void stealthRefusals()
    {
        QFETCH(QString, what);
        QFETCH(QString, error);
        // 3000 bytes must exceed the stealth budget of the 120x90 picture while 100 fit, far below
        // the 40000 that the ordinary refusal needed.
        Document doc = document(what == QLatin1String("large") ? 3000 : 100, QStringLiteral("t"));
        const GroupData g = group(what == QLatin1String("reserved") ? QStringLiteral("VISIBLE BY ALL READER")
                                                                    : QStringLiteral("Team"),
                                  1);
        SaveOptions options;
        options.stealth = true;
        // Only the "unsealed" row declines the seal while asking for stealth.
        options.seal = what != QLatin1String("unsealed");
        const QString path = m_dir.filePath(QStringLiteral("stealth-refused.png"));
        payload::PackReport sizes;
        Result<SaveReport> saved = hide(doc, g, options, path, &sizes);
        QVERIFY(!saved.ok());
        QVERIFY2(saved.error().contains(error), qPrintable(saved.error()));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(sizes.hiddenSize > sizes.capacity, what == QLatin1String("large"));
        // Even a refused save leaves the caller's picture untouched.
        QVERIFY(doc.visible == noise(120, 90, 7));
    }

    // The corner pixel: fully transparent, painted in the given colour, never beside Paeth; every other
    // pixel keeps its alpha.
    void corner_data()
    {
        QTest::addColumn<int>("corner");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("top left") << int(Corner::TopLeft) << 0 << 0;
        // 119 and 89 are the last column and last row of the 120x90 picture.
        QTest::newRow("top right") << int(Corner::TopRight) << 119 << 0;
        QTest::newRow("bottom left") << int(Corner::BottomLeft) << 0 << 89;
        QTest::newRow("bottom right") << int(Corner::BottomRight) << 119 << 89;
    }

    void corner()
    {
        QFETCH(int, corner);
        QFETCH(int, x);
        QFETCH(int, y);
        SaveOptions options;
        options.corner = Corner(corner);
        // The three checks below compare bytes 0, 1 and 2 of the corner pixel with 10, 20 and 30,
        // in this order.
        options.cornerBgr = {10, 20, 30};
        // Paeth is asked for so the second save can show whether it was used.
        options.png.filter = PngFilter::Paeth;
        // The set entropy makes the two saves comparable byte for byte.
        options.entropy = &m_entropy;
        const QString path = m_dir.filePath(QStringLiteral("corner.png"));
        QVERIFY(hide(document(100, QStringLiteral("c")), group(QStringLiteral("Team"), 1), options, path).ok());
        Result<Picture> carrier = decodeFile(path);
        QVERIFY(carrier.ok());
        QVERIFY(carrier->hasAlpha());
        for (int py = 0; py < carrier->height(); ++py)
            for (int px = 0; px < carrier->width(); ++px)
                QCOMPARE(carrier->alpha()[size_t(py) * size_t(carrier->width()) + size_t(px)],
                         uint8_t(px == x && py == y ? 0 : 255));
        const uint8_t* p = carrier->row(y) + 3 * x;
        // The low bit may carry hidden data.
        QCOMPARE(p[0] & 0xFE, 10);
        // Masking with 0xFE clears bit 0, so a stored 21 still compares as 20.
        QCOMPARE(p[1] & 0xFE, 20);
        QCOMPARE(p[2] & 0xFE, 30);
        // The same save with Sub: the file is the same, Paeth was not used.
        const QString sub = m_dir.filePath(QStringLiteral("corner-sub.png"));
        options.png.filter = PngFilter::Sub;
        // Document, group, entropy and corner are the same, so only the filter option differs
        // between the two saves.
        QVERIFY(hide(document(100, QStringLiteral("c")), group(QStringLiteral("Team"), 1), options, sub).ok());
        QCOMPARE(readAll(path), readAll(sub));
    }

    // Given the same values a save draws at random, the carrier is byte for byte the one that the
    // separate steps (archive, seal, cipher, PNG) made before there was one function for them.
    void sameCarrierAsTheSeparateSteps_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("ordinary") << false;
        QTest::newRow("sealed") << true;
    }

    void sameCarrierAsTheSeparateSteps()
    {
        QFETCH(bool, sealed);
        const Document doc = document(700, QStringLiteral("line one\nline two\n"));
        const GroupData g = group(QStringLiteral("Team"), 2);
        SaveOptions options;
        options.seal = sealed;
        options.entropy = &m_entropy;
        // Level 3 and Sub are repeated in png below, so both encodes use the same settings.
        options.png.level = 3;
        options.png.filter = PngFilter::Sub;
        const QString path = m_dir.filePath(QStringLiteral("one.png"));
        QVERIFY(hide(doc, g, options, path).ok());

        // Rebuilds the archive by hand: header lines for an ordinary document with the JPEG format
        // code and the first and last keys, then the two text lines.
        QStringList lines = payload::headerLines(payload::AccessMode::Ordinary, payload::FormatJpeg, g.keys.first(),
                                                 g.keys.last());
        lines += QStringList{QStringLiteral("line one"), QStringLiteral("line two")};
        payload::PackInput input;
        input.imageName = doc.hidden.name;
        input.imageBytes = doc.hidden.bytes;
        input.imageTime = doc.hidden.time;
        input.textEntry = payload::textEntry(lines);
        // The same encode time that fixedEntropy sets.
        input.encodeTime = FixedTime;
        QByteArray archive = payload::buildArchive(input).value();
        if (sealed)
            archive = seal::sealWith(archive, g.keys.last(), m_entropy.salt, m_entropy.nonce).value();
        Picture carrier = doc.visible;
        // Packs into a copy of the visible picture using the entropy's IV.
        QVERIFY(payload::packArchive(carrier.rasterView(), archive, nullptr, &m_entropy.iv).ok());
        PngOptions png;
        png.level = 3;
        png.filter = PngFilter::Sub;
        // The carrier hide writes carries an alpha channel, so the hand-made encode must too.
        png.withAlpha = true;
        QCOMPARE(readAll(path), encodePng(carrier, png).value());

        // And the values drawn at random are the only ones: without them two saves differ.
        options.entropy = nullptr;
        const QString fresh = m_dir.filePath(QStringLiteral("fresh.png"));
        QVERIFY(hide(doc, g, options, fresh).ok());
        QVERIFY(readAll(fresh) != readAll(path));
    }

private:
    // One temporary folder for the object's life, shared by every test and row, which is why file
    // names carry data tags.
    QTemporaryDir m_dir;
    // Passed by pointer through SaveOptions::entropy, so it must outlive each hide call that reads
    // it.
    const HideEntropy m_entropy = fixedEntropy();
};

// Runs the slots under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestHide)
#include "test_hide.moc"
