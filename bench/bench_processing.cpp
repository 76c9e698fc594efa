// Lanczos-3 downscale of a 24 MP photo-sized picture to 6 MP, on one thread and on two: the
// two-thread run must be at least 1.6x as fast, or big pictures keep the user waiting on a
// two-core machine.
#include "bench/benchsupport.h"
#include "imaging/processing/processing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 5;

Picture photoLikePicture(bool withAlpha)
{
    Picture picture = bench::photoLikePicture(kWidth, kHeight);
    if (withAlpha) {
        std::vector<uint8_t> alpha(size_t(kWidth) * kHeight);
        for (size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = uint8_t(i * 7 % 256);
        picture.setAlphaPlane(std::move(alpha));
    }
    return picture;
}

struct Timing
{
    double wall = 1e30; // best of the runs
    double cpu = 1e30;  // processor time of all threads in that same best run
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Timing best(const std::function<void()>& run)
{
    Timing result;
    for (int i = 0; i < kRuns; ++i) {
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < result.wall) {
            result.wall = took.count();
            result.cpu = cpuSeconds() - cpuStart;
        }
    }
    return result;
}

// Prints the one- and two-thread times and the speed-up; returns whether the goal was met. The
// processor time shows how much work the split adds: on a machine whose cores are busy with other
// programs the wall-clock speed-up cannot reach 2 however well the work divides.
bool measure(const char* label, const Picture& source, ResampleFilter filter, QSize target)
{
    Picture one, two;
    const Timing t1 = best([&] { one = resample(source, target, filter, 1); });
    const Timing t2 = best([&] { two = resample(source, target, filter, 2); });
    if (one.isNull() || !(one == two)) {
        std::printf("%s: FAILED, the one- and two-thread results differ\n", label);
        return false;
    }
    const double speedUp = t1.wall / t2.wall;
    std::printf("%s, 1 thread: %.3f s\n", label, t1.wall);
    std::printf("%s, 2 threads: %.3f s\n", label, t2.wall);
    std::printf("%s, speed-up: %.2fx (goal >= 1.60x)\n", label, speedUp);
    std::printf("%s, processor time 2 threads / 1 thread: %.2f\n", label, t2.cpu / t1.cpu);
    return speedUp >= 1.6;
}

// What two threads gain on this machine at this moment with no memory traffic at all: when other
// programs keep the cores busy this is well below 2, and the resampler's speed-up cannot beat it.
double controlSpeedUp()
{
    auto spin = [](long n) {
        volatile double sink = 0;
        double x = 0;
        for (long i = 0; i < n; ++i)
            x += double(i) * 1e-9;
        sink = x;
        (void)sink;
    };
    constexpr long kTurns = 200000000;
    const Timing one = best([&] { spin(kTurns); });
    const Timing two = best([&] { parallelFor(2, 2, [&](int, int) { spin(kTurns / 2); }); });
    return one.wall / two.wall;
}

} // namespace

int main()
{
    std::printf("control (plain arithmetic) 2-thread speed-up: %.2fx\n", controlSpeedUp());
    const QSize sixMegapixels(3000, 2000);
    bool met = measure("lanczos3 24 MP -> 6 MP", photoLikePicture(false), ResampleFilter::Lanczos3, sixMegapixels);
    // Informational: the alpha path (premultiplied, four channels) and the fast filter.
    measure("lanczos3 24 MP -> 6 MP with alpha", photoLikePicture(true), ResampleFilter::Lanczos3, sixMegapixels);
    measure("fast 24 MP -> 6 MP", photoLikePicture(false), ResampleFilter::Fast, sixMegapixels);
    std::printf("goal %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
