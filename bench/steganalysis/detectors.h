#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Classical steganalysis detectors, each written from its paper, to measure how well a carrier
// hides that it carries anything. They read a 24-bit raster (blue, green, red per pixel, rows from
// the top) and return the statistic an adversary would threshold. Plain C++ on purpose: the
// numbers must not depend on anything the carriers themselves are built with.
namespace orvelle::steganalysis {

struct Raster
{
    const uint8_t* data = nullptr; // top row first
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes from one row to the next
    int bytesPerPixel = 3;     // the first three bytes of a pixel are the colour samples

    bool isNull() const { return data == nullptr || width <= 0 || height <= 0; }
    const uint8_t* row(int y) const { return data + std::ptrdiff_t(y) * stride; }
    uint8_t sample(int x, int y, int plane) const { return row(y)[std::ptrdiff_t(x) * bytesPerPixel + plane]; }
};

// Sample Pair Analysis: the estimated share of samples that carry a hidden bit by LSB replacement
// (0 clean, 1 when every low bit was replaced). Horizontally and vertically adjacent pairs of each
// colour plane, the counts of the three planes pooled.
double samplePairAnalysis(const Raster& raster);

// The pair counts behind the estimate, so that a caller can add the counts of parts of a picture
// (for the estimator's spread over them) before estimating.
struct SamplePairCounts
{
    double x = 0, y = 0, z = 0, w = 0, pairs = 0;
    SamplePairCounts& operator+=(const SamplePairCounts& o)
    {
        x += o.x, y += o.y, z += o.z, w += o.w, pairs += o.pairs;
        return *this;
    }
};
SamplePairCounts samplePairCounts(const Raster& raster);
double samplePairEstimate(const SamplePairCounts& counts);

// RS analysis: the estimated LSB-replacement rate from regular and singular groups of 1x4
// horizontal samples under the mask [0 1 1 0] and its negative, the three planes pooled.
double rsAnalysis(const Raster& raster);

struct ChiSquare
{
    // Windows from the start of the carrier order growing by 1 % of its samples at a time.
    double growingMean = 0;
    double growingMax = 0;
    // One hundred disjoint windows, each 1 % of the samples, covering the whole carrier order.
    double fixedMean = 0;
    double fixedMax = 0;
};

// The pairs-of-values chi-square attack: p-values near 1 where the values 2k and 2k+1 have been
// equalised by LSB replacement, near 0 where the histogram keeps its natural unevenness. Samples
// in carrier order (row by row, pixel by pixel, blue, green, red), where sequential embedding puts
// its bits.
ChiSquare chiSquareAttack(const Raster& raster);

// The p-value of the pairs-of-values test over one histogram of 256 counts.
double chiSquarePValue(const uint64_t* histogram);

// The upper tail of the chi-square distribution with dof degrees of freedom.
double chiSquareUpperTail(double x, double dof);

// Ker's calibrated centre of mass of the adjacency histogram's characteristic function: the
// picture's figure over that of the picture halved by 2x2 averaging, the mean of the three planes.
// +-1 embedding lowers it: the added noise smooths the full-size histogram, hardly the halved one.
double calibratedAdjacencyHcf(const Raster& raster);

// The centre of mass of one plane's adjacency histogram characteristic function (uncalibrated).
double adjacencyHcfCentreOfMass(const Raster& raster, int plane);

// The area under the ROC curve of a detector that calls larger statistics embedded: the chance
// that an embedded picture's statistic beats a clean one's (ties count half).
double areaUnderRoc(const std::vector<double>& clean, const std::vector<double>& embedded);

} // namespace orvelle::steganalysis
