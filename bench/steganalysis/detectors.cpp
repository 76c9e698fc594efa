#include "bench/steganalysis/detectors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace orvelle::steganalysis {

namespace {

// The smaller root of a x^2 + b x + c = 0 (the root nearer zero when a is zero or the roots are
// complex: the real part, which is what the estimators' authors report in that case).
double smallerRoot(double a, double b, double c)
{
    if (std::abs(a) < 1e-12)
        return std::abs(b) < 1e-12 ? 0.0 : -c / b;
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return -b / (2 * a);
    const double s = std::sqrt(disc);
    const double r1 = (-b - s) / (2 * a);
    const double r2 = (-b + s) / (2 * a);
    return std::min(r1, r2);
}

} // namespace

// Sample Pair Analysis, after S. Dumitrescu, X. Wu and Z. Wang, "Detection of LSB steganography via
// sample pair analysis", IEEE Transactions on Signal Processing 51(7), 2003.
//
// For a pair (u, v) of adjacent samples: X holds the pairs with v even and u < v or v odd and
// u > v, Y those with v even and u > v or v odd and u < v, Z those with u = v, and W the pairs of Y
// that differ only in the low bit. In natural pictures |X| and |Y| are about equal; LSB replacement
// at rate p moves pairs between them in a way that makes the counts of the stego picture satisfy
//   (|W| + |Z|) / 2 * p^2 + (2|X| - |P|) p + |Y| - |X| = 0,
// whose smaller root is the estimate (W and Z together are closed under the embedding's flips).
SamplePairCounts samplePairCounts(const Raster& raster)
{
    SamplePairCounts n;
    if (raster.isNull())
        return n;
    auto count = [&](int u, int v) {
        n.pairs += 1;
        if (u == v) {
            n.z += 1;
            return;
        }
        const bool vEven = (v & 1) == 0;
        if ((vEven && u < v) || (!vEven && u > v)) {
            n.x += 1;
        } else {
            n.y += 1;
            if ((u >> 1) == (v >> 1))
                n.w += 1;
        }
    };
    for (int plane = 0; plane < 3; ++plane) {
        for (int r = 0; r < raster.height; ++r) {
            const uint8_t* row = raster.row(r);
            const uint8_t* below = r + 1 < raster.height ? raster.row(r + 1) : nullptr;
            for (int c = 0; c < raster.width; ++c) {
                const int u = row[std::ptrdiff_t(c) * raster.bytesPerPixel + plane];
                if (c + 1 < raster.width)
                    count(u, row[std::ptrdiff_t(c + 1) * raster.bytesPerPixel + plane]);
                if (below)
                    count(u, below[std::ptrdiff_t(c) * raster.bytesPerPixel + plane]);
            }
        }
    }
    return n;
}

double samplePairEstimate(const SamplePairCounts& n)
{
    if (n.pairs == 0)
        return 0;
    return smallerRoot((n.w + n.z) / 2, 2 * n.x - n.pairs, n.y - n.x);
}

double samplePairAnalysis(const Raster& raster)
{
    return samplePairEstimate(samplePairCounts(raster));
}

// RS analysis, after J. Fridrich, M. Goljan and R. Du, "Reliable detection of LSB steganography in
// color and grayscale images", Proc. ACM Workshop on Multimedia and Security, 2001.
//
// A group of four horizontally adjacent samples is regular when flipping under the mask makes it
// noisier (the sum of absolute differences f grows), singular when it makes it smoother. Flipping
// is F1 (0<->1, 2<->3, ...) under the mask [0 1 1 0] and F-1 (-1<->0, 1<->2, ...) under its
// negative. In a natural picture R_M ~ R_-M and S_M ~ S_-M; LSB replacement drives R_M and S_M
// together while R_-M and S_-M draw apart. Measured on the picture and on the picture with every
// low bit flipped, the differences d0 = R_M - S_M, d1 (flipped), dn0 = R_-M - S_-M, dn1 give
//   2 (d1 + d0) x^2 + (dn0 - dn1 - d1 - 3 d0) x + d0 - dn0 = 0
// and with x the root of smaller magnitude the rate is p = x / (x - 1/2).
double rsAnalysis(const Raster& raster)
{
    if (raster.isNull() || raster.width < 4)
        return 0;
    // Counts: [flipped][mask positive / negative][regular / singular]
    double counts[2][2][2] = {};
    double groups = 0;
    auto f = [](const int* g) { return std::abs(g[1] - g[0]) + std::abs(g[2] - g[1]) + std::abs(g[3] - g[2]); };
    auto flipPlus = [](int v) { return v ^ 1; };
    auto flipMinus = [](int v) { return ((v + 1) ^ 1) - 1; };
    for (int plane = 0; plane < 3; ++plane) {
        for (int r = 0; r < raster.height; ++r) {
            const uint8_t* row = raster.row(r);
            for (int c = 0; c + 3 < raster.width; c += 4) {
                int g[4];
                for (int i = 0; i < 4; ++i)
                    g[i] = row[std::ptrdiff_t(c + i) * raster.bytesPerPixel + plane];
                groups += 1;
                for (int flipped = 0; flipped < 2; ++flipped) {
                    int base[4];
                    for (int i = 0; i < 4; ++i)
                        base[i] = flipped ? g[i] ^ 1 : g[i];
                    const int f0 = f(base);
                    const int plus[4] = {base[0], flipPlus(base[1]), flipPlus(base[2]), base[3]};
                    const int minus[4] = {base[0], flipMinus(base[1]), flipMinus(base[2]), base[3]};
                    const int fp = f(plus), fm = f(minus);
                    if (fp > f0)
                        counts[flipped][0][0] += 1;
                    else if (fp < f0)
                        counts[flipped][0][1] += 1;
                    if (fm > f0)
                        counts[flipped][1][0] += 1;
                    else if (fm < f0)
                        counts[flipped][1][1] += 1;
                }
            }
        }
    }
    if (groups == 0)
        return 0;
    const double d0 = (counts[0][0][0] - counts[0][0][1]) / groups;
    const double d1 = (counts[1][0][0] - counts[1][0][1]) / groups;
    const double dn0 = (counts[0][1][0] - counts[0][1][1]) / groups;
    const double dn1 = (counts[1][1][0] - counts[1][1][1]) / groups;
    const double a = 2 * (d1 + d0);
    const double b = dn0 - dn1 - d1 - 3 * d0;
    const double c = d0 - dn0;
    double xr;
    if (std::abs(a) < 1e-12) {
        xr = std::abs(b) < 1e-12 ? 0.0 : -c / b;
    } else {
        const double disc = b * b - 4 * a * c;
        if (disc < 0) {
            xr = -b / (2 * a);
        } else {
            const double s = std::sqrt(disc);
            const double r1 = (-b - s) / (2 * a), r2 = (-b + s) / (2 * a);
            xr = std::abs(r1) < std::abs(r2) ? r1 : r2;
        }
    }
    if (std::abs(xr - 0.5) < 1e-12)
        return 1;
    return xr / (xr - 0.5);
}

namespace {

// The regularised lower incomplete gamma function P(a, x) by its series (x < a + 1) and the upper
// one Q(a, x) by its continued fraction (Lentz's method) elsewhere.
double lowerGammaSeries(double a, double x)
{
    double sum = 1.0 / a, term = sum, ap = a;
    for (int n = 0; n < 10000; ++n) {
        ap += 1;
        term *= x / ap;
        sum += term;
        if (std::abs(term) < std::abs(sum) * 1e-15)
            break;
    }
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

double upperGammaFraction(double a, double x)
{
    const double tiny = 1e-300;
    double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::abs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::abs(c) < tiny)
            c = tiny;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        if (std::abs(del - 1) < 1e-15)
            break;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

} // namespace

double chiSquareUpperTail(double x, double dof)
{
    if (dof <= 0)
        return 1;
    if (x <= 0)
        return 1;
    const double a = dof / 2, xx = x / 2;
    if (xx < a + 1)
        return std::clamp(1 - lowerGammaSeries(a, xx), 0.0, 1.0);
    return std::clamp(upperGammaFraction(a, xx), 0.0, 1.0);
}

// The pairs-of-values test, after A. Westfeld and A. Pfitzmann, "Attacks on steganographic
// systems", Information Hiding 1999, LNCS 1768.
//
// LSB replacement with random bits makes the counts of 2k and 2k+1 tend to their mean. The
// statistic sums (n_2k - e_k)^2 / e_k with e_k = (n_2k + n_2k+1) / 2 over the pairs of values
// seen often enough for the chi-square approximation to hold (e_k > 4); with k - 1 degrees of
// freedom its upper tail is the probability that the counts are that even by chance: near 1 over
// embedded samples, near 0 over natural ones.
double chiSquarePValue(const uint64_t* histogram)
{
    double chi = 0;
    int categories = 0;
    for (int k = 0; k < 128; ++k) {
        const double expected = double(histogram[2 * k] + histogram[2 * k + 1]) / 2;
        if (expected <= 4)
            continue;
        const double d = double(histogram[2 * k]) - expected;
        chi += d * d / expected;
        ++categories;
    }
    if (categories < 2)
        return 0;
    return chiSquareUpperTail(chi, categories - 1);
}

ChiSquare chiSquareAttack(const Raster& raster)
{
    ChiSquare out;
    if (raster.isNull())
        return out;
    constexpr int kWindows = 100;
    const int64_t total = int64_t(3) * raster.width * raster.height;
    std::array<uint64_t, 256> growing{};
    std::array<uint64_t, 256> fixed{};
    int64_t index = 0;
    int window = 0;
    int64_t nextBoundary = total * (window + 1) / kWindows;
    double growingSum = 0, fixedSum = 0;
    int windowsSeen = 0;
    auto closeWindow = [&] {
        const double pg = chiSquarePValue(growing.data());
        const double pf = chiSquarePValue(fixed.data());
        growingSum += pg;
        fixedSum += pf;
        out.growingMax = std::max(out.growingMax, pg);
        out.fixedMax = std::max(out.fixedMax, pf);
        ++windowsSeen;
        fixed.fill(0);
    };
    for (int r = 0; r < raster.height; ++r) {
        const uint8_t* row = raster.row(r);
        for (int c = 0; c < raster.width; ++c) {
            const uint8_t* px = row + std::ptrdiff_t(c) * raster.bytesPerPixel;
            for (int plane = 0; plane < 3; ++plane) {
                ++growing[px[plane]];
                ++fixed[px[plane]];
                ++index;
                while (window < kWindows && nextBoundary <= index) {
                    closeWindow();
                    ++window;
                    nextBoundary = total * (window + 1) / kWindows;
                }
            }
        }
    }
    if (windowsSeen > 0) {
        out.growingMean = growingSum / windowsSeen;
        out.fixedMean = fixedSum / windowsSeen;
    }
    return out;
}

// The centre of mass of the adjacency histogram's characteristic function, after A. D. Ker,
// "Steganalysis of LSB matching in grayscale images", IEEE Signal Processing Letters 12(6), 2005,
// calibrated by downsampling as in A. D. Ker, "Resampling and the detection of LSB matching in
// colour bitmaps", Proc. SPIE Security, Steganography and Watermarking of Multimedia Contents VII,
// 2005.
//
// h(i, j) counts horizontally adjacent samples (i, j); H is its two-dimensional DFT and
//   C(H) = sum_{k,l=0}^{128} (k + l) |H(k, l)| / sum_{k,l=0}^{128} |H(k, l)|.
// +-1 embedding convolves h with a small kernel, a low-pass filter on the histogram that moves
// the characteristic function's mass to low frequencies, so C falls. Pictures differ far more
// among themselves than embedding moves C, so the picture is compared with itself halved by
// averaging 2x2 blocks (which averages the embedding noise away but keeps the content):
// the statistic is C(picture) / C(halved).
namespace {

struct Spectrum
{
    std::array<std::complex<double>, 256> twiddle;
    Spectrum()
    {
        for (int n = 0; n < 256; ++n)
            twiddle[n] = std::polar(1.0, -2 * std::numbers::pi * n / 256);
    }
};

double centreOfMass(const std::vector<double>& h)
{
    static const Spectrum spectrum;
    constexpr int kHalf = 129; // frequencies 0..128
    // Along the rows first, only the frequencies used; then down the columns.
    std::vector<std::complex<double>> g(size_t(256) * kHalf);
    for (int i = 0; i < 256; ++i) {
        const double* hr = h.data() + size_t(i) * 256;
        for (int l = 0; l < kHalf; ++l) {
            std::complex<double> acc = 0;
            for (int j = 0; j < 256; ++j) {
                if (hr[j] != 0)
                    acc += hr[j] * spectrum.twiddle[(j * l) & 255];
            }
            g[size_t(i) * kHalf + l] = acc;
        }
    }
    double weighted = 0, mass = 0;
    for (int k = 0; k < kHalf; ++k) {
        for (int l = 0; l < kHalf; ++l) {
            std::complex<double> acc = 0;
            for (int i = 0; i < 256; ++i)
                acc += g[size_t(i) * kHalf + l] * spectrum.twiddle[(i * k) & 255];
            const double m = std::abs(acc);
            weighted += (k + l) * m;
            mass += m;
        }
    }
    return mass > 0 ? weighted / mass : 0;
}

std::vector<double> adjacencyHistogram(const Raster& raster, int plane)
{
    std::vector<double> h(size_t(256) * 256, 0.0);
    for (int r = 0; r < raster.height; ++r) {
        for (int c = 0; c + 1 < raster.width; ++c)
            h[size_t(raster.sample(c, r, plane)) * 256 + raster.sample(c + 1, r, plane)] += 1;
    }
    return h;
}

} // namespace

double adjacencyHcfCentreOfMass(const Raster& raster, int plane)
{
    if (raster.isNull())
        return 0;
    return centreOfMass(adjacencyHistogram(raster, plane));
}

double calibratedAdjacencyHcf(const Raster& raster)
{
    if (raster.isNull() || raster.width < 4 || raster.height < 4)
        return 0;
    // The halved picture: each sample the mean of a 2x2 block, rounded down as in the paper.
    const int hw = raster.width / 2, hh = raster.height / 2;
    std::vector<uint8_t> halved(size_t(hw) * hh * 3);
    for (int r = 0; r < hh; ++r) {
        for (int c = 0; c < hw; ++c) {
            for (int plane = 0; plane < 3; ++plane) {
                const int sum = raster.sample(2 * c, 2 * r, plane) + raster.sample(2 * c + 1, 2 * r, plane) +
                                raster.sample(2 * c, 2 * r + 1, plane) + raster.sample(2 * c + 1, 2 * r + 1, plane);
                halved[(size_t(r) * hw + c) * 3 + plane] = uint8_t(sum / 4);
            }
        }
    }
    const Raster small{halved.data(), hw, hh, std::ptrdiff_t(hw) * 3, 3};
    double sum = 0;
    for (int plane = 0; plane < 3; ++plane) {
        const double full = adjacencyHcfCentreOfMass(raster, plane);
        const double half = adjacencyHcfCentreOfMass(small, plane);
        sum += half > 0 ? full / half : 0;
    }
    return sum / 3;
}

double areaUnderRoc(const std::vector<double>& clean, const std::vector<double>& embedded)
{
    if (clean.empty() || embedded.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double wins = 0;
    for (double e : embedded) {
        for (double c : clean) {
            if (e > c)
                wins += 1;
            else if (e == c)
                wins += 0.5;
        }
    }
    return wins / (double(clean.size()) * double(embedded.size()));
}

} // namespace orvelle::steganalysis
