#include "bench/steganalysis/detectors.h"

#include <QTest>

#include <cmath>
#include <random>
#include <vector>

using namespace orvelle::steganalysis;

namespace {

// A small smooth picture with a little sensor-like noise: what the detectors' natural-picture
// assumptions (|X| ~ |Y|, R_M ~ R_-M, uneven pairs of values) hold on.
struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;

    Picture(int w, int h, double noiseSigma = 1.5, uint32_t seed = 7) : width(w), height(h), bgr(size_t(w) * h * 3)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, noiseSigma);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double fx = double(x) / w, fy = double(y) / h;
                const double base[3] = {128 + 90 * std::sin(5.0 * fx + 2.0 * fy),
                                        120 + 80 * std::cos(4.0 * fy - 3.0 * fx), 110 + 70 * std::sin(6.0 * (fx + fy))};
                for (int p = 0; p < 3; ++p) {
                    const long v = std::lround(base[p] + noise(rng));
                    bgr[(size_t(y) * w + x) * 3 + p] = uint8_t(std::clamp(v, 0L, 255L));
                }
            }
        }
    }
    Raster raster() const { return Raster{bgr.data(), width, height, std::ptrdiff_t(width) * 3, 3}; }

    // LSB replacement of a random bit in each sample chosen with probability rate.
    void replaceLowBits(double rate, uint32_t seed = 11)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        for (uint8_t& s : bgr) {
            if (u(rng) < rate)
                s = uint8_t((s & ~1) | (rng() & 1));
        }
    }
    // Sequential LSB replacement of the first share of the samples in carrier order.
    void replaceLowBitsFromStart(double share, uint32_t seed = 13)
    {
        std::mt19937 rng(seed);
        const size_t n = size_t(double(bgr.size()) * share);
        for (size_t i = 0; i < n; ++i)
            bgr[i] = uint8_t((bgr[i] & ~1) | (rng() & 1));
    }
    // LSB matching: where the random bit differs from the low bit, +1 or -1 at random (never past
    // 0 or 255), in each sample chosen with probability rate.
    void matchLowBits(double rate, uint32_t seed = 17)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        for (uint8_t& s : bgr) {
            if (u(rng) >= rate || (s & 1) == (rng() & 1))
                continue;
            if (s == 0)
                s = 1;
            else if (s == 255)
                s = 254;
            else
                s = uint8_t((rng() & 1) ? s + 1 : s - 1);
        }
    }
};

} // namespace

class TestSteganalysis : public QObject
{
    Q_OBJECT

private slots:
    // Both structural estimators must read about 0 on a clean picture and about the rate after LSB
    // replacement; a sign or set slip in either equation shows as a wrong rate, not a small error.
    void structuralEstimatorsFindTheRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("spaTolerance");
        QTest::newRow("clean") << 0.0 << 0.03;
        QTest::newRow("a quarter") << 0.25 << 0.05;
        QTest::newRow("half") << 0.5 << 0.05;
        // Near full embedding the pair counts barely move with p any more: the estimator's known
        // weak end, a few hundredths low.
        QTest::newRow("every sample") << 1.0 << 0.1;
    }
    void structuralEstimatorsFindTheRate()
    {
        QFETCH(double, rate);
        QFETCH(double, spaTolerance);
        Picture picture(256, 192);
        picture.replaceLowBits(rate);
        const double spa = samplePairAnalysis(picture.raster());
        const double rs = rsAnalysis(picture.raster());
        QVERIFY2(std::abs(spa - rate) < spaTolerance,
                 qPrintable(QStringLiteral("SPA %1 for rate %2").arg(spa).arg(rate)));
        QVERIFY2(std::abs(rs - rate) < 0.08, qPrintable(QStringLiteral("RS %1 for rate %2").arg(rs).arg(rate)));
    }

    // Sequential replacement equalises the pairs of values from the start of the carrier: the
    // windows from the start read p near 1 where a clean picture reads near 0; over disjoint windows,
    // half a picture embedded is seen in the windows it covers.
    void chiSquareSeesSequentialReplacement_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("minGrowingMean");
        QTest::addColumn<double>("minFixedMax");
        QTest::newRow("whole picture") << 1.0 << 0.9 << 0.9;
        QTest::newRow("first half") << 0.5 << 0.3 << 0.9;
    }
    void chiSquareSeesSequentialReplacement()
    {
        QFETCH(double, share);
        QFETCH(double, minGrowingMean);
        QFETCH(double, minFixedMax);
        Picture picture(256, 192);
        const ChiSquare clean = chiSquareAttack(picture.raster());
        QVERIFY2(clean.growingMean < 0.1, qPrintable(QString::number(clean.growingMean)));
        picture.replaceLowBitsFromStart(share);
        const ChiSquare embedded = chiSquareAttack(picture.raster());
        QVERIFY2(embedded.growingMean > minGrowingMean, qPrintable(QString::number(embedded.growingMean)));
        QVERIFY2(embedded.fixedMax > minFixedMax, qPrintable(QString::number(embedded.fixedMax)));
        QVERIFY(embedded.fixedMax > clean.fixedMax);
    }

    // Known values of the chi-square upper tail: the 5 % points of common tables and the closed
    // form for two degrees of freedom, on both sides of the series / continued-fraction switch.
    void chiSquareTail_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("dof");
        QTest::addColumn<double>("expected");
        QTest::newRow("1 dof, 5 %") << 3.841459 << 1.0 << 0.05;
        QTest::newRow("10 dof, 5 %") << 18.307038 << 10.0 << 0.05;
        QTest::newRow("100 dof, 5 %") << 124.342113 << 100.0 << 0.05;
        QTest::newRow("100 dof, 95 %") << 77.929465 << 100.0 << 0.95;
        QTest::newRow("2 dof, exp(-x/2)") << 6.0 << 2.0 << std::exp(-3.0);
        QTest::newRow("far tail") << 400.0 << 100.0 << 0.0;
    }
    void chiSquareTail()
    {
        QFETCH(double, x);
        QFETCH(double, dof);
        QFETCH(double, expected);
        QVERIFY2(std::abs(chiSquareUpperTail(x, dof) - expected) < 1e-5,
                 qPrintable(QString::number(chiSquareUpperTail(x, dof), 'g', 10)));
    }

    // +-1 embedding smooths the full-size adjacency histogram and hardly the halved picture's: the
    // calibrated centre of mass falls, further at the higher rate, and so does the uncalibrated one.
    // The method is for low-noise covers: on a picture this small with sensor-like noise the
    // histogram's sampling noise outweighs what the embedding adds, so the fixture is a quiet one.
    void calibratedHcfFallsWithMatching()
    {
        Picture picture(256, 192, 0.5);
        const double clean = calibratedAdjacencyHcf(picture.raster());
        const double cleanCom = adjacencyHcfCentreOfMass(picture.raster(), 0);
        Picture half = picture;
        half.matchLowBits(0.5);
        Picture full = picture;
        full.matchLowBits(1.0);
        const double atHalf = calibratedAdjacencyHcf(half.raster());
        const double atFull = calibratedAdjacencyHcf(full.raster());
        QVERIFY2(atHalf < clean && atFull < atHalf,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(clean).arg(atHalf).arg(atFull)));
        QVERIFY(adjacencyHcfCentreOfMass(full.raster(), 0) < cleanCom);
    }

    // The detectors read only the three colour samples of a pixel, wherever the rows start.
    void paddedFourByteRasterReadsAsPacked()
    {
        Picture picture(64, 48);
        picture.replaceLowBits(0.5);
        const int stride = 64 * 4 + 12;
        std::vector<uint8_t> padded(size_t(stride) * 48, 0xA5);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                for (int p = 0; p < 3; ++p)
                    padded[size_t(y) * stride + x * 4 + p] = picture.bgr[(size_t(y) * 64 + x) * 3 + p];
        const Raster wide{padded.data(), 64, 48, stride, 4};
        QCOMPARE(samplePairAnalysis(wide), samplePairAnalysis(picture.raster()));
        QCOMPARE(rsAnalysis(wide), rsAnalysis(picture.raster()));
        QCOMPARE(chiSquareAttack(wide).fixedMax, chiSquareAttack(picture.raster()).fixedMax);
        QCOMPARE(calibratedAdjacencyHcf(wide), calibratedAdjacencyHcf(picture.raster()));
    }

    void areaUnderRoc_data()
    {
        QTest::addColumn<std::vector<double>>("clean");
        QTest::addColumn<std::vector<double>>("embedded");
        QTest::addColumn<double>("expected");
        QTest::newRow("separated") << std::vector<double>{0.1, 0.2, 0.3} << std::vector<double>{0.4, 0.5} << 1.0;
        QTest::newRow("reversed") << std::vector<double>{0.4, 0.5} << std::vector<double>{0.1, 0.2, 0.3} << 0.0;
        QTest::newRow("all tied") << std::vector<double>{1, 1} << std::vector<double>{1, 1, 1} << 0.5;
        // embedded 2 beats 1, ties 2, loses to 3; embedded 4 beats all three: (1 + 0.5 + 3) / 6
        QTest::newRow("mixed") << std::vector<double>{1, 2, 3} << std::vector<double>{2, 4} << 0.75;
    }
    void areaUnderRoc()
    {
        QFETCH(std::vector<double>, clean);
        QFETCH(std::vector<double>, embedded);
        QFETCH(double, expected);
        QCOMPARE(orvelle::steganalysis::areaUnderRoc(clean, embedded), expected);
    }
};

QTEST_GUILESS_MAIN(TestSteganalysis)
#include "test_steganalysis.moc"
