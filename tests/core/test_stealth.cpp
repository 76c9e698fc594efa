#include "core/carrier.h"
#include "core/stealth.h"

#include "support/randomraster.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdlib>
#include <vector>

using namespace orvelle;

namespace {

using test::randomBytes;

const QString KeyA = QStringLiteral("Aq7#") + QString(196, QLatin1Char('a')) + QString::fromUtf8("Jérôme");
const QString KeyB = QStringLiteral("Bq7#") + QString(196, QLatin1Char('b')) + QString::fromUtf8("Chloé");
const QString KeyC = QStringLiteral("Cq7#") + QString(196, QLatin1Char('c')) + QString::fromUtf8("Zoë");

// A picture as the carrier code sees it: rows of 3 or 4 bytes a pixel (the fourth unused, and
// padded rows), and an optional alpha plane.
struct Fixture
{
    // Extremes: every sample at 0 or 255. Saturated: three samples in five at 0 or 255, as in a
    // photograph with blown highlights and crushed shadows.
    enum class Content { Random, Extremes, Saturated };
    enum class Alpha { None, Opaque, Holes };

    int width;
    int height;
    int bytesPerPixel;
    std::ptrdiff_t stride;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> alpha;

    Fixture(int w, int h, Content content = Content::Random, Alpha a = Alpha::None, int bpp = 3, quint32 seed = 7)
        : width(w), height(h), bytesPerPixel(bpp), stride(std::ptrdiff_t(w) * bpp + (bpp == 4 ? 5 : 0)),
          bytes(size_t(stride) * size_t(h))
    {
        QRandomGenerator rng(seed);
        for (auto& b : bytes) {
            const quint32 r = rng.generate();
            const bool extreme = content == Content::Extremes || (content == Content::Saturated && r % 5 < 3);
            b = extreme ? (r & 0x100 ? 255 : 0) : uint8_t(r);
        }
        if (a != Alpha::None) {
            alpha.assign(size_t(w) * size_t(h), 255);
            if (a == Alpha::Holes)
                for (size_t i = 0; i < alpha.size(); ++i)
                    alpha[i] = (i / 7) % 3 == 0 ? 0 : uint8_t(1 + i % 255); // a third fully transparent
        }
    }
    RasterView view() { return RasterView{bytes.data(), width, height, stride, bytesPerPixel}; }
    const uint8_t* alphaPlane() const { return alpha.empty() ? nullptr : alpha.data(); }
    // The colour samples, in carrier order.
    std::vector<uint8_t> samples() const
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    out.push_back(bytes[size_t(y * stride + x * bytesPerPixel + c)]);
        return out;
    }
    // The bytes of the rows no sample lives in: the fourth byte of a pixel and row padding.
    std::vector<uint8_t> otherBytes() const
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < height; ++y)
            for (std::ptrdiff_t i = 0; i < stride; ++i)
                if (i >= std::ptrdiff_t(width) * bytesPerPixel || i % bytesPerPixel == 3)
                    out.push_back(bytes[size_t(y * stride + i)]);
        return out;
    }
};

stealth::Entropy fixedEntropy()
{
    stealth::Entropy e;
    for (int i = 0; i < 16; ++i)
        e.salt[size_t(i)] = uint8_t(i);
    for (int i = 0; i < 12; ++i)
        e.nonce[size_t(i)] = uint8_t(0xa0 + i);
    e.stepSeed = 0x0123456789abcdefULL;
    return e;
}

} // namespace

class TestStealth : public QObject
{
    Q_OBJECT

private slots:
    // Every archive up to the budget comes back whole, and the picture changes only as promised:
    // by one step, never at 0 or 255 nor to 0 or 255, never in a fully transparent pixel or outside
    // the samples.
    void roundTrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("bytesPerPixel");
        QTest::addColumn<int>("size"); // -1: the whole budget
        QTest::newRow("empty archive") << 120 << 90 << 0 << 0 << 3 << 0;
        QTest::newRow("small archive") << 120 << 90 << 0 << 0 << 3 << 100;
        QTest::newRow("whole budget") << 120 << 90 << 0 << 0 << 3 << -1;
        QTest::newRow("four bytes a pixel, padded rows") << 97 << 61 << 0 << 0 << 4 << -1;
        QTest::newRow("opaque alpha plane") << 120 << 90 << 0 << 1 << 3 << -1;
        QTest::newRow("transparent pixels") << 120 << 90 << 0 << 2 << 3 << -1;
        QTest::newRow("mostly 0 and 255") << 120 << 90 << 2 << 0 << 3 << -1;
        QTest::newRow("mostly 0 and 255, transparent pixels") << 120 << 90 << 2 << 2 << 4 << -1;
        QTest::newRow("mostly 0 and 255, a small archive") << 200 << 150 << 2 << 0 << 3 << 40;
        QTest::newRow("a larger picture, a small archive") << 400 << 300 << 0 << 0 << 3 << 50;
    }

    void roundTrip()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, content);
        QFETCH(int, alpha);
        QFETCH(int, bytesPerPixel);
        QFETCH(int, size);
        Fixture f(width, height, Fixture::Content(content), Fixture::Alpha(alpha), bytesPerPixel);
        const int64_t budget = stealth::capacity(f.view(), f.alphaPlane());
        QVERIFY(budget > 0);
        const QByteArray archive = randomBytes(size < 0 ? budget : size, 3);
        const std::vector<uint8_t> before = f.samples();
        const std::vector<uint8_t> otherBefore = f.otherBytes();

        Result<stealth::EmbedReport> report = stealth::embed(f.view(), f.alphaPlane(), archive, KeyA);
        QVERIFY2(report.ok(), qPrintable(report.error()));
        QCOMPARE(report->payloadBytes, archive.size());
        QCOMPARE(report->budgetBytes, budget);

        const std::vector<uint8_t> after = f.samples();
        int64_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            const int diff = int(after[i]) - int(before[i]);
            QVERIFY2(std::abs(diff) <= 1, qPrintable(QStringLiteral("sample %1: %2 -> %3").arg(i).arg(before[i]).arg(after[i])));
            if (diff != 0) {
                ++changed;
                QVERIFY(f.alpha.empty() || f.alpha[i / 3] != 0);
                QVERIFY2(before[i] != 0 && before[i] != 255 && after[i] != 0 && after[i] != 255,
                         qPrintable(QStringLiteral("sample %1: %2 -> %3").arg(i).arg(before[i]).arg(after[i])));
            }
        }
        QCOMPARE(changed, report->changes);
        QVERIFY(f.otherBytes() == otherBefore);

        stealth::Opened opened = stealth::open(f.view(), f.alphaPlane(), {KeyA});
        QCOMPARE(opened.keyIndex, 0);
        QCOMPARE(opened.archive, archive);
    }

    // The key list is tried in order; a key that does not open costs nothing but its turn, and
    // without the key (or with a damaged sample) nothing at all comes back.
    void keys_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("opens");
        QTest::newRow("the key alone") << QStringList{KeyA} << 0;
        QTest::newRow("second of three") << QStringList{KeyB, KeyA, KeyC} << 1;
        QTest::newRow("after an empty key") << QStringList{QString(), KeyA} << 1;
        QTest::newRow("other keys only") << QStringList{KeyB, KeyC} << -1;
        QTest::newRow("no key") << QStringList{} << -1;
        QTest::newRow("the key with one letter changed")
            << QStringList{QString(KeyA).replace(0, 1, QLatin1Char('B'))} << -1;
    }

    void keys()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, opens);
        Fixture f(150, 100);
        const QByteArray archive = randomBytes(300, 4);
        QVERIFY(stealth::embed(f.view(), nullptr, archive, KeyA).ok());
        stealth::Opened opened = stealth::open(f.view(), nullptr, keys);
        QCOMPARE(opened.keyIndex, opens);
        QCOMPARE(opened.archive, opens >= 0 ? archive : QByteArray());
    }

    // The key is bound to the picture's size and transparency: the same samples read as another
    // picture give nothing.
    void anotherGeometryOpensNothing()
    {
        Fixture f(150, 100);
        QVERIFY(stealth::embed(f.view(), nullptr, randomBytes(200, 5), KeyA).ok());
        RasterView wider = f.view();
        wider.width = 100;
        wider.height = 150;
        wider.stride = 300;
        QVERIFY(!stealth::open(wider, nullptr, {KeyA}).ok());
        Fixture holes(150, 100, Fixture::Content::Random, Fixture::Alpha::Holes);
        QVERIFY(!stealth::open(f.view(), holes.alphaPlane(), {KeyA}).ok());
        QVERIFY(stealth::open(f.view(), nullptr, {KeyA}).ok());
    }

    // A single sample put back as it was, wherever the change was, and the key opens nothing.
    void damagedSampleOpensNothing_data()
    {
        QTest::addColumn<int>("which"); // 0 the first change in carrier order, 1 the middle one, 2 the last
        QTest::newRow("first change undone") << 0;
        QTest::newRow("middle change undone") << 1;
        QTest::newRow("last change undone") << 2;
    }

    void damagedSampleOpensNothing()
    {
        QFETCH(int, which);
        Fixture f(150, 100);
        const std::vector<uint8_t> before = f.samples();
        QVERIFY(stealth::embed(f.view(), nullptr, randomBytes(400, 6), KeyA).ok());
        const std::vector<uint8_t> after = f.samples();
        std::vector<size_t> changes;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                changes.push_back(i);
        QVERIFY(changes.size() > 3);
        const size_t s = changes[which == 0 ? 0 : which == 1 ? changes.size() / 2 : changes.size() - 1];
        f.bytes[(s / 3) * 3 + s % 3] = before[s];
        QVERIFY(!stealth::open(f.view(), nullptr, {KeyA}).ok());
    }

    // Over the budget: refused with both sizes, and not one sample changed.
    void overBudgetRefused_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("share");
        QTest::newRow("default share") << 120 << 90 << stealth::defaultBudgetShare();
        QTest::newRow("whole capacity") << 120 << 90 << 1.0;
        QTest::newRow("picture too small for anything") << 10 << 10 << 1.0;
    }

    void overBudgetRefused()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, share);
        Fixture f(width, height);
        const int64_t budget = stealth::capacity(f.view(), nullptr, share);
        const std::vector<uint8_t> before = f.bytes;
        stealth::EmbedRefusal refusal;
        Result<stealth::EmbedReport> report =
            stealth::embed(f.view(), nullptr, randomBytes(budget + 1, 7), KeyA, share, nullptr, &refusal);
        QVERIFY(!report.ok());
        QVERIFY2(report.error().contains(QString::number(budget + 1)), qPrintable(report.error()));
        QVERIFY2(report.error().contains(QString::number(budget)), qPrintable(report.error()));
        // The kind and the figures beside the words, for a program that says them in its own language;
        // the check alone gives the same.
        QCOMPARE(refusal.kind, stealth::Refusal::OverBudget);
        QCOMPARE(refusal.payloadBytes, budget + 1);
        QCOMPARE(refusal.budgetBytes, budget);
        QCOMPARE(stealth::refusalText(refusal), report.error());
        const stealth::EmbedRefusal checked = stealth::checkRoom(f.view(), nullptr, budget + 1, share);
        QCOMPARE(checked.kind, refusal.kind);
        QCOMPARE(checked.budgetBytes, budget);
        QCOMPARE(stealth::checkRoom(f.view(), nullptr, budget, share).kind, stealth::Refusal::None);
        QVERIFY(f.bytes == before);
        QVERIFY(!stealth::open(f.view(), nullptr, {KeyA}).ok());
    }

    // A picture whose samples are nearly all at 0 or 255 (or transparent) cannot hold even an empty
    // archive: refused in words that say why, and not one sample changed.
    void tooFewUsableRefused_data()
    {
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("usableEvery"); // one sample in this many set to 128; 0: none
        QTest::newRow("only 0 and 255") << 1 << 0 << 0;
        QTest::newRow("only 0 and 255, transparent pixels") << 1 << 2 << 0;
        QTest::newRow("one sample in 40 usable") << 1 << 0 << 40;
    }

    void tooFewUsableRefused()
    {
        QFETCH(int, content);
        QFETCH(int, alpha);
        QFETCH(int, usableEvery);
        Fixture f(120, 90, Fixture::Content(content), Fixture::Alpha(alpha));
        if (usableEvery)
            for (size_t i = 0; i < f.bytes.size(); i += size_t(usableEvery))
                f.bytes[i] = 128;
        QCOMPARE(stealth::capacity(f.view(), f.alphaPlane()), int64_t(0));
        const std::vector<uint8_t> before = f.bytes;
        stealth::EmbedRefusal refusal;
        Result<stealth::EmbedReport> report = stealth::embed(f.view(), f.alphaPlane(), QByteArray(), KeyA,
                                                             stealth::defaultBudgetShare(), nullptr, &refusal);
        QVERIFY(!report.ok());
        QVERIFY2(report.error().startsWith(QStringLiteral("Too few of this image's colour samples")) &&
                     report.error().contains(QStringLiteral("0 or 255")),
                 qPrintable(report.error()));
        QCOMPARE(refusal.kind, stealth::Refusal::TooFewUsableSamples);
        QVERIFY(refusal.usableSamples < refusal.visibleSamples);
        QCOMPARE(stealth::refusalText(refusal), report.error());
        const stealth::EmbedRefusal checked = stealth::checkRoom(f.view(), f.alphaPlane(), 0);
        QCOMPARE(checked.kind, refusal.kind);
        QCOMPARE(checked.usableSamples, refusal.usableSamples);
        QCOMPARE(checked.visibleSamples, refusal.visibleSamples);
        QVERIFY(f.bytes == before);
        QVERIFY(!stealth::open(f.view(), f.alphaPlane(), {KeyA}).ok());
    }

    // The budget is a share of what an ordinary carrier of the usable samples holds, less the framing.
    void capacityFollowsShareAndTransparency()
    {
        Fixture plain(200, 100);
        // Samples at 0 or 255 carry nothing: the ordinary capacity of the others is the base.
        int64_t usable = 0;
        for (uint8_t v : plain.samples())
            usable += v != 0 && v != 255;
        QVERIFY(usable < 3 * 200 * 100);
        const int64_t ordinary = usable / 8 - 8;
        QCOMPARE(stealth::capacity(plain.view(), nullptr), int64_t(ordinary * stealth::defaultBudgetShare()) - 68);
        QCOMPARE(stealth::capacity(plain.view(), nullptr, 0.05), int64_t(ordinary * 0.05) - 68);
        QCOMPARE(stealth::capacity(plain.view(), nullptr, 0.0), int64_t(0));
        Fixture holes(200, 100, Fixture::Content::Random, Fixture::Alpha::Holes);
        QVERIFY(stealth::capacity(holes.view(), holes.alphaPlane()) < stealth::capacity(plain.view(), nullptr));
        std::vector<uint8_t> clear(200 * 100, 0);
        QCOMPARE(stealth::capacity(plain.view(), clear.data(), 1.0), int64_t(0));
        QVERIFY(!stealth::open(plain.view(), clear.data(), {KeyA}).ok());
        QCOMPARE(stealth::capacity(RasterView{}, nullptr), int64_t(0));
    }

    // Matrix embedding: fewer changes than hidden bits, and far fewer than the one change in two bits
    // that embedding a bit a sample costs.
    void fewerChangesThanBits_data()
    {
        QTest::addColumn<double>("fill"); // share of the default budget used
        QTest::newRow("full budget") << 1.0;
        QTest::newRow("a tenth of the budget") << 0.1;
    }

    void fewerChangesThanBits()
    {
        QFETCH(double, fill);
        Fixture f(400, 300);
        const auto size = qsizetype(stealth::capacity(f.view(), nullptr) * fill);
        Result<stealth::EmbedReport> report = stealth::embed(f.view(), nullptr, randomBytes(size, 8), KeyA);
        QVERIFY(report.ok());
        const int64_t bits = (size + 68) * 8;
        QVERIFY2(report->changes * 3 < bits, qPrintable(QStringLiteral("%1 changes for %2 bits").arg(report->changes).arg(bits)));
        QVERIFY(report->samplesUsed <= int64_t(f.samples().size()));
    }

    // The vector of docs/format.md, "Stealth payload (version 2)", computed by a second
    // implementation written from that text (Python's cryptography package for HKDF, AES-CTR and
    // AES-GCM): a 32 x 24 picture whose sample s is (37 s + 11) mod 256, the whole capacity allowed.
    void knownAnswer()
    {
        Fixture f(32, 24);
        for (size_t s = 0; s < f.bytes.size(); ++s)
            f.bytes[s] = uint8_t((s * 37 + 11) % 256);
        const std::vector<uint8_t> before = f.samples();
        const QString key = QString::fromUtf8("Kx9#pé€Zq!mW2$rT");
        const QByteArray archive = QByteArray::fromHex("504b0304206120737465616c7468792061726368697665");
        const stealth::Entropy e = fixedEntropy();
        QCOMPARE(stealth::capacity(f.view(), nullptr, 1.0), int64_t(209));
        Result<stealth::EmbedReport> report = stealth::embed(f.view(), nullptr, archive, key, 1.0, &e);
        QVERIFY2(report.ok(), qPrintable(report.error()));
        QCOMPARE(report->changes, int64_t(282));
        QCOMPARE(report->samplesUsed, int64_t(416 + 1170));

        const std::vector<uint8_t> after = f.samples();
        QList<std::array<int, 3>> firstChanges;
        for (size_t s = 0; s < after.size() && firstChanges.size() < 8; ++s)
            if (after[s] != before[s])
                firstChanges.append({int(s), before[s], after[s]});
        const QList<std::array<int, 3>> expected{{1, 48, 49},    {6, 233, 232},  {11, 162, 163}, {14, 17, 18},
                                                 {17, 128, 129}, {26, 205, 204}, {36, 63, 62},   {49, 32, 31}};
        QCOMPARE(firstChanges, expected);
        QCOMPARE(QCryptographicHash::hash(QByteArrayView(after.data(), qsizetype(after.size())),
                                          QCryptographicHash::Sha256)
                     .toHex(),
                 QByteArray("1c40b9b39f6dbcaf336eb323f9c5ff853a06906f46ecd5b4eca2132a46abc93b"));

        stealth::Opened opened = stealth::open(f.view(), nullptr, {KeyA, key});
        QCOMPARE(opened.keyIndex, 1);
        QCOMPARE(opened.archive, archive);
    }

    // The two bits a sample that a reader keeps in place of the picture: each sample's usable and
    // parity bits where the carrier's numbering puts them, whatever the row length and however the
    // rows are handed over, and the plane opens exactly what the picture opens (the same archive,
    // the same key, nothing for a wrong key or a damaged sample), on one core or two.
    void planeOpensAsTheRaster_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("bytesPerPixel");
        QTest::addColumn<int>("rowsPerCall");
        QTest::addColumn<int>("change"); // 0 none, 1 a damaged sample, 2 only a wrong key, 3 a wrong key first
        QTest::addColumn<bool>("tables"); // the payload's bits gathered with tables, not the processor's bit extraction
        QTest::newRow("plain") << 120 << 90 << 0 << 0 << 3 << 16 << 0 << false;
        QTest::newRow("rows one at a time, odd width") << 121 << 77 << 0 << 0 << 3 << 1 << 0 << false;
        QTest::newRow("transparent pixels") << 120 << 90 << 0 << 2 << 3 << 16 << 0 << false;
        QTest::newRow("opaque alpha, four bytes a pixel") << 97 << 61 << 0 << 1 << 4 << 5 << 0 << false;
        QTest::newRow("mostly 0 and 255") << 200 << 150 << 2 << 0 << 3 << 16 << 0 << false;
        QTest::newRow("mostly 0 and 255, transparent pixels") << 200 << 150 << 2 << 2 << 4 << 7 << 0 << false;
        QTest::newRow("one pixel wide") << 1 << 4000 << 0 << 0 << 3 << 16 << 0 << false;
        QTest::newRow("one row") << 4000 << 1 << 0 << 0 << 3 << 1 << 0 << false;
        QTest::newRow("a damaged sample") << 150 << 100 << 0 << 0 << 3 << 16 << 1 << false;
        QTest::newRow("a wrong key") << 150 << 100 << 0 << 0 << 3 << 16 << 2 << false;
        QTest::newRow("a wrong key first") << 150 << 100 << 0 << 2 << 3 << 16 << 3 << false;
        // Over a million samples: the payload is gathered on two cores.
        QTest::newRow("two cores") << 700 << 520 << 0 << 0 << 3 << 16 << 0 << false;
        QTest::newRow("two cores, transparent pixels, odd width") << 701 << 523 << 0 << 2 << 4 << 16 << 0 << false;
        QTest::newRow("two cores, a damaged sample") << 700 << 520 << 0 << 0 << 3 << 16 << 1 << false;
        QTest::newRow("tables") << 121 << 77 << 0 << 2 << 3 << 16 << 0 << true;
        QTest::newRow("tables, two cores") << 701 << 523 << 0 << 2 << 4 << 16 << 0 << true;
        QTest::newRow("tables, two cores, a damaged sample") << 700 << 520 << 0 << 0 << 3 << 16 << 1 << true;
    }

    void planeOpensAsTheRaster()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, content);
        QFETCH(int, alpha);
        QFETCH(int, bytesPerPixel);
        QFETCH(int, rowsPerCall);
        QFETCH(int, change);
        QFETCH(bool, tables);
        stealth::detail::gatherWithTables(tables);
        const auto restore = qScopeGuard([] { stealth::detail::gatherWithTables(false); });
        Fixture f(width, height, Fixture::Content(content), Fixture::Alpha(alpha), bytesPerPixel);
        const int64_t budget = stealth::capacity(f.view(), f.alphaPlane());
        QVERIFY(budget > 0);
        const QByteArray archive = randomBytes(budget, 11);
        const std::vector<uint8_t> before = f.samples();
        QVERIFY(stealth::embed(f.view(), f.alphaPlane(), archive, KeyA).ok());
        if (change == 1) {
            std::vector<uint8_t> after = f.samples();
            size_t last = 0;
            for (size_t i = 0; i < before.size(); ++i)
                if (before[i] != after[i])
                    last = i;
            QVERIFY(last > 0);
            f.bytes[size_t(last / 3 / size_t(width)) * size_t(f.stride) + (last / 3 % size_t(width)) * size_t(bytesPerPixel) +
                    last % 3] = before[last];
        }

        // The rows as a decoder hands them over: three bytes a pixel.
        const std::vector<uint8_t> samples = f.samples();
        stealth::SamplePlane plane(width, height);
        for (int y = 0; y < height; y += rowsPerCall) {
            const int n = std::min(rowsPerCall, height - y);
            plane.appendRows(samples.data() + size_t(y) * size_t(width) * 3, std::ptrdiff_t(width) * 3,
                             f.alpha.empty() ? nullptr : f.alpha.data() + size_t(y) * size_t(width), n);
            QCOMPARE(plane.rowsDone(), y + n);
        }
        QVERIFY(plane.complete());
        const uint64_t* words = plane.words();
        QCOMPARE(plane.wordPairs(), (samples.size() + 63) / 64);
        int64_t usableCount = 0;
        for (size_t s = 0; s < plane.wordPairs() * 64; ++s) {
            const bool usable = s < samples.size() && (f.alpha.empty() || f.alpha[s / 3] != 0) && samples[s] != 0 &&
                                samples[s] != 255;
            usableCount += usable;
            const bool usableBit = (words[2 * (s / 64)] >> (s % 64)) & 1;
            QVERIFY2(usableBit == usable, qPrintable(QStringLiteral("sample %1").arg(s)));
            if (usable)
                QVERIFY2(((words[2 * (s / 64) + 1] >> (s % 64)) & 1) == (samples[s] & 1u),
                         qPrintable(QStringLiteral("sample %1").arg(s)));
        }

        QCOMPARE(plane.usableSamples(), usableCount);

        const QStringList keys = change == 2 ? QStringList{KeyB} : change == 3 ? QStringList{KeyB, KeyC, KeyA}
                                                                               : QStringList{KeyA};
        const stealth::Opened fromRaster = stealth::open(f.view(), f.alphaPlane(), keys);
        const stealth::Opened fromPlane = stealth::open(plane, keys);
        QCOMPARE(fromPlane.keyIndex, fromRaster.keyIndex);
        QCOMPARE(fromPlane.archive, fromRaster.archive);
        QCOMPARE(fromPlane.keyIndex, change == 0 ? 0 : change == 3 ? 2 : -1);
        if (fromPlane.ok())
            QCOMPARE(fromPlane.archive, archive);

        // A plane not yet complete opens nothing, and a moved one keeps its rows.
        stealth::SamplePlane partial(width, height);
        partial.appendRows(samples.data(), std::ptrdiff_t(width) * 3, f.alpha.empty() ? nullptr : f.alpha.data(),
                           height - 1);
        if (height > 1)
            QVERIFY(!stealth::open(partial, keys).ok());
        stealth::SamplePlane moved = std::move(plane);
        QCOMPARE(stealth::open(moved, keys).keyIndex, fromRaster.keyIndex);
    }

    // A plane large enough for its pages to be cleared on another core while rows are packed into it
    // holds every row's bits all the same, and counts its usable samples as the rows come.
    void largePlaneFilledWhilePopulated()
    {
        const int width = 2400;
        const int height = 2400; // 17.3 million samples: a 4.3 MB plane
        std::vector<uint8_t> rows(size_t(width) * 3 * 16);
        stealth::SamplePlane plane(width, height);
        uint32_t seed = 5;
        int64_t usable = 0;
        int64_t wrong = 0;
        for (int y = 0; y < height; y += 16) {
            for (uint8_t& v : rows) {
                seed = seed * 1103515245u + 12345u;
                v = uint8_t(seed >> 16);
            }
            plane.appendRows(rows.data(), std::ptrdiff_t(width) * 3, nullptr, 16);
            const uint64_t* words = plane.words();
            for (size_t i = 0; i < rows.size(); ++i) {
                const size_t s = size_t(y) * size_t(width) * 3 + i;
                const bool u = rows[i] != 0 && rows[i] != 255;
                usable += u;
                wrong += ((words[2 * (s / 64)] >> (s % 64)) & 1) != uint64_t(u);
                wrong += ((words[2 * (s / 64) + 1] >> (s % 64)) & 1) != uint64_t(rows[i] & 1);
            }
        }
        QVERIFY(plane.complete());
        QCOMPARE(wrong, int64_t(0));
        QCOMPARE(plane.usableSamples(), usable);
    }

    // A picture large enough for the candidates to be counted on two cores gives, with the same
    // draws, the very samples that one core gave (the hash is of the single-core writer's output).
    void twoCoresWriteAsOne()
    {
        Fixture f(701, 523, Fixture::Content::Saturated, Fixture::Alpha::Holes);
        const stealth::Entropy e = fixedEntropy();
        const QByteArray archive = randomBytes(stealth::capacity(f.view(), f.alphaPlane()), 12);
        QVERIFY(stealth::embed(f.view(), f.alphaPlane(), archive, KeyA, stealth::defaultBudgetShare(), &e).ok());
        const std::vector<uint8_t> after = f.samples();
        QCOMPARE(QCryptographicHash::hash(QByteArrayView(after.data(), qsizetype(after.size())),
                                          QCryptographicHash::Sha256)
                     .toHex(),
                 QByteArray("a057a8d4a3692e176992d02bcae7f489c960078b4d2a7ee18b8a166cb53a59cb"));
    }

    // The random draws make every hide differ; given draws make it repeatable.
    void entropy()
    {
        Fixture one(150, 100);
        Fixture two(150, 100);
        const QByteArray archive = randomBytes(300, 9);
        QVERIFY(stealth::embed(one.view(), nullptr, archive, KeyA).ok());
        QVERIFY(stealth::embed(two.view(), nullptr, archive, KeyA).ok());
        QVERIFY(one.bytes != two.bytes);

        Fixture three(150, 100);
        Fixture four(150, 100);
        const stealth::Entropy e = fixedEntropy();
        QVERIFY(stealth::embed(three.view(), nullptr, archive, KeyA, stealth::defaultBudgetShare(), &e).ok());
        QVERIFY(stealth::embed(four.view(), nullptr, archive, KeyA, stealth::defaultBudgetShare(), &e).ok());
        QVERIFY(three.bytes == four.bytes);
    }
};

QTEST_GUILESS_MAIN(TestStealth)
#include "test_stealth.moc"
