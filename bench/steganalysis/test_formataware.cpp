// The adversary who knows the published format: a stealth carrier must answer the ordinary reveal
// exactly as a clean picture does, and the ordinary header's samples must be the picture's own
// except where the key's random choice of samples happens to fall.
#include "core/admission.h"
#include "core/carrier.h"
#include "core/keystore.h"
#include "core/listfile.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"
#include "imaging/reveal.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace orvelle;

namespace {

const QString Password = QStringLiteral("list password");
// ID keys as the composer makes them: 200 generated characters and a personal part.
const QString Holder = QStringLiteral("Hq7#") + QString(196, QLatin1Char('h')) + QStringLiteral("Anna");
const QString Stranger = QStringLiteral("Sq7#") + QString(196, QLatin1Char('s')) + QStringLiteral("Marc");

// Smooth colour with a little noise, so that the low bits are as a photograph's are: the first 32
// samples' low bits are not all zero, so the clean picture has no valid ordinary header.
Picture photoLike(int width, int height, uint32_t seed)
{
    Picture picture(width, height);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            const double base[3] = {128 + 90 * std::sin(5.0 * fx + 2.0 * fy), 120 + 80 * std::cos(4.0 * fy - 3.0 * fx),
                                    110 + 70 * std::sin(6.0 * (fx + fy))};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uint8_t(std::clamp(std::lround(base[c] + noise(rng)), 0L, 255L));
        }
    }
    return picture;
}

QByteArray randomBytes(qsizetype size, uint32_t seed)
{
    std::mt19937 rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(rng());
    return bytes;
}

} // namespace

class TestFormatAware : public QObject
{
    Q_OBJECT

private slots:
    // Through the whole ordinary road (PNG decode, the hidden stream's header, the archive reader,
    // the admission with a store that lacks the key) a stealth carrier reads as no hidden data, as
    // its clean picture does; the key holder still opens it from the same file.
    void ordinaryRevealSeesNothing_data()
    {
        QTest::addColumn<double>("budgetShare"); // of the default budget
        QTest::newRow("a few bytes") << 0.0;
        QTest::newRow("half the budget") << 0.5;
        QTest::newRow("the whole budget") << 1.0;
    }
    void ordinaryRevealSeesNothing()
    {
        QFETCH(double, budgetShare);
        const Picture clean = photoLike(320, 240, 3);
        Picture carrier = clean;
        const int64_t budget = stealth::capacity(carrier.rasterView(), nullptr);
        const QByteArray archive = randomBytes(std::max<qsizetype>(16, qsizetype(budgetShare * double(budget))), 5);
        QVERIFY(stealth::embed(carrier.rasterView(), nullptr, archive, Holder).ok());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString storePath = dir.filePath(QStringLiteral("IDKey.cc"));
        QVERIFY(listfile::ListFile(Password).write(storePath, {Stranger}).ok());

        for (const Picture* picture : {&clean, static_cast<const Picture*>(&carrier)}) {
            Result<QByteArray> png = imaging::encodePng(*picture);
            QVERIFY(png.ok());
            Result<imaging::RevealedCarrier> revealed = imaging::decodeAndUnpack(*png);
            QVERIFY(revealed.ok());
            QCOMPARE(revealed->payload.status, payload::UnpackStatus::NoHiddenData);
            QCOMPARE(ReadHiddenData(revealed->picture.rasterView(), nullptr, 0), 0);
            // The pixels go with it, so that the store's keys search them as the reader's do.
            KeyStore store(storePath, Password);
            const Admission a = admit(std::move(revealed->payload), store, {revealed->picture.rasterView(), nullptr});
            QCOMPARE(a.verdict, Admission::Verdict::NoHiddenData);
            QVERIFY(!a.shown);
            QVERIFY(!a.stealth);
            if (picture == &carrier) {
                const stealth::Opened opened =
                    stealth::open(revealed->picture.rasterView(), nullptr, {Stranger, Holder});
                QCOMPARE(opened.keyIndex, 1);
                QCOMPARE(opened.archive, archive);
            }
        }
    }

    // The 64 samples where an ordinary carrier keeps its header change no more often than any others:
    // over many keys, about as often as the embedding's overall density predicts. A form that wrote a
    // recognisable header there, or put its own lead at the start of the picture, would change
    // dozens of them every time.
    void headerSamplesChangeOnlyByChance()
    {
        const Picture clean = photoLike(320, 240, 9);
        constexpr int kKeys = 24;
        const int64_t samples = int64_t(3) * clean.width() * clean.height();
        int64_t headerChanges = 0;
        double expected = 0;
        for (int k = 0; k < kKeys; ++k) {
            Picture carrier = clean;
            const QString key = QStringLiteral("K%1#").arg(k, 2, 10, QLatin1Char('0')) +
                                QString(196, QLatin1Char('k')) + QStringLiteral("Anna");
            const QByteArray archive = randomBytes(stealth::capacity(carrier.rasterView(), nullptr), uint32_t(100 + k));
            Result<stealth::EmbedReport> report = stealth::embed(carrier.rasterView(), nullptr, archive, key);
            QVERIFY(report.ok());
            QVERIFY(report->changes > 0);
            expected += 64.0 * double(report->changes) / double(samples);
            // The first 64 samples in carrier order: row 0, pixel by pixel, blue, green, red.
            for (int i = 0; i < 64; ++i) {
                const int diff = int(carrier.row(0)[i]) - int(clean.row(0)[i]);
                QVERIFY(std::abs(diff) <= 1);
                headerChanges += diff != 0;
            }
        }
        // Poisson with this mean: three times it plus a margin is far in the tail.
        QVERIFY2(double(headerChanges) <= 3 * expected + 8,
                 qPrintable(QStringLiteral("%1 changes where %2 were expected").arg(headerChanges).arg(expected)));
    }
};

QTEST_GUILESS_MAIN(TestFormatAware)
#include "test_formataware.moc"
