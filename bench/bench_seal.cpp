// Figures for sealing a full 24 MP payload (9 MB) and opening it from a key store, set against the
// CFB-8 layer every payload goes through anyway: the seal should be a small fraction of it.
#include "core/codec.h"
#include "core/seal.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

using namespace orvelle;

namespace {

// Five timed runs of each measurement; only the fastest counts, so a run slowed by other work on
// the machine does not skew the figure.
constexpr int kRepetitions = 5;
constexpr qsizetype kPayloadBytes = 9'000'000;

// Returns the minimum wall-clock time in seconds over kRepetitions calls of run; best starts at
// 1e30 so the first run always replaces it.
double bestSeconds(const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < kRepetitions; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

QString idKey(int n)
{
    // For n = 1 this gives "Key1#", then 200 'b', then "Personal"; n % 26 keeps the letter within
    // a..z, and the number in front keeps keys apart even where letters repeat.
    return QStringLiteral("Key%1#").arg(n) + QString(200, QLatin1Char('a' + n % 26)) + QStringLiteral("Personal");
}

} // namespace

int main()
{
    // A fixed seed gives the same random, incompressible payload on every run.
    std::mt19937 rng(1);
    QByteArray archive(kPayloadBytes, Qt::Uninitialized);
    for (char& c : archive)
        c = char(rng());

    const QString key = idKey(0);
    // Sealed once outside the timing; both timed opens reuse this result, and a failure ends the
    // run before any figure is printed.
    Result<QByteArray> sealed = seal::seal(archive, key);
    if (!sealed) {
        std::fprintf(stderr, "sealing failed\n");
        return 1;
    }
    QStringList store;
    for (int i = 1; i < 20; ++i)
        store << idKey(i);
    // The matching key is appended after 19 others, so it is the 20th and last entry of the store.
    store << key;

    const double sealTime = bestSeconds([&] { (void)seal::seal(archive, key); });
    const double openFirst = bestSeconds([&] {
        // Aborting on a failed open keeps a broken open from reporting a time.
        if (!seal::open(*sealed, {key}).ok())
            std::abort();
    });
    const double openLast = bestSeconds([&] {
        if (!seal::open(*sealed, store).ok())
            std::abort();
    });

    TCodec codec;
    codec.setPassword(QStringLiteral("60000000360000001000016000000"));
    // Encrypted once outside the timing, so only decryption is measured against open.
    const QByteArray cipher = codec.encrypt(archive);
    const double cfbDecrypt = bestSeconds([&] { (void)codec.decrypt(cipher); });

    // kPayloadBytes gives 9.0 decimal megabytes; a 0.02 s run then reads as 9.0 / 0.02 = 450 MB/s.
    const double mb = double(kPayloadBytes) / 1e6;
    std::printf("seal, 9 MB: %.1f ms (%.0f MB/s)\n", sealTime * 1e3, mb / sealTime);
    std::printf("open with the first key of the store, 9 MB: %.1f ms (%.0f MB/s)\n", openFirst * 1e3, mb / openFirst);
    std::printf("open with the 20th key of the store, 9 MB: %.1f ms\n", openLast * 1e3);
    std::printf("CFB-8 decryption of the same 9 MB: %.1f ms; open / CFB-8 = %.2f\n", cfbDecrypt * 1e3,
                openFirst / cfbDecrypt);
    return 0;
}
