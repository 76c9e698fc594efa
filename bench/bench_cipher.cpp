// Figures for the cipher and the bit embedding, each against the yardstick it should be judged by:
// OpenSSL's own CFB-8 for the cipher, a plain memcpy of the carrier for the embedding.
#include "core/carrier.h"
#include "core/codec.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace orvelle;

namespace {

// Every figure is the fastest of five runs, so a single run slowed by other load on the machine
// does not count.
constexpr int kRepetitions = 5;
// The printed labels call this 9 MB because mbPerSecond divides by 1e6.
constexpr std::size_t kCipherBytes = 9'000'000;
constexpr int kCarrierWidth = 6000;
constexpr int kCarrierHeight = 4000;

// Runs the callable kRepetitions times and returns the shortest wall time measured on the
// monotonic steady_clock. The 1e30 start makes sure the first run always replaces it.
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

// Makes a fresh context on each call, so every timed OpenSSL run includes context setup. CFB-8 is
// a stream mode with no padding, so the single update writes all n output bytes. Any failure exits
// with status 1, so garbage output is never timed.
void opensslCfb8(const AesKey& key, const uint8_t* iv, const uint8_t* in, uint8_t* out, std::size_t n, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int outl = 0;
    if (!ctx || EVP_CipherInit_ex(ctx, EVP_aes_256_cfb8(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(ctx, out, &outl, in, int(n)) != 1) {
        std::fprintf(stderr, "OpenSSL CFB-8 failed\n");
        std::exit(1);
    }
    EVP_CIPHER_CTX_free(ctx);
}

// Fills the vector from a fixed seed, so it holds the same contents on every run. Full 8-byte
// words come from one 64-bit draw each, and any tail bytes take one draw each. For a size of 10,
// bytes 0 to 7 come from one draw and bytes 8 and 9 from two more.
void fillRandom(std::vector<uint8_t>& v, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::size_t i = 0;
    for (; i + 8 <= v.size(); i += 8) {
        const uint64_t r = rng();
        std::memcpy(v.data() + i, &r, 8);
    }
    for (; i < v.size(); ++i)
        v[i] = uint8_t(rng());
}

// Exits before anything is printed, so no figure is reported for a wrong result.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "wrong result: %s\n", what);
        std::exit(1);
    }
}

// Returns decimal megabytes per second: 9,000,000 bytes in 0.1 s gives 90.0.
double mbPerSecond(std::size_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e6;
}

} // namespace

int main()
{
    // A fixed key pattern: key[0] = 1, key[1] = 8, key[2] = 15, and so on.
    AesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 7 + 1);
    uint8_t iv[16] = {1, 2, 3, 4, 5, 6, 7, 8};

    std::vector<uint8_t> plain(kCipherBytes), cipher(kCipherBytes), work(kCipherBytes);
    fillRandom(plain, 1);
    // OpenSSL's ciphertext is the reference: cfb8Decrypt must turn it back into plain, and
    // cfb8Encrypt must reproduce it.
    opensslCfb8(key, iv, plain.data(), cipher.data(), kCipherBytes, true);

    // Each pair writes into work, OpenSSL first and ours second. This order means the checks that
    // follow test our output, not OpenSSL's.
    const double evpDec = bestSeconds([&] { opensslCfb8(key, iv, cipher.data(), work.data(), kCipherBytes, false); });
    const double ourDec = bestSeconds([&] { cfb8Decrypt(key, iv, cipher.data(), work.data(), kCipherBytes); });
    check(work == plain, "cfb8Decrypt");
    const double evpEnc = bestSeconds([&] { opensslCfb8(key, iv, plain.data(), work.data(), kCipherBytes, true); });
    const double ourEnc = bestSeconds([&] { cfb8Encrypt(key, iv, plain.data(), work.data(), kCipherBytes); });
    check(work == cipher, "cfb8Encrypt");

    // The ratio is OpenSSL's time over ours, so a value above 1 means ours is faster. For example,
    // 0.2 s against 0.1 s prints 2.00.
    std::printf("CFB-8 decryption, 9 MB: %.1f MB/s (OpenSSL EVP_aes_256_cfb8 %.1f MB/s), ratio %.2f\n",
                mbPerSecond(kCipherBytes, ourDec), mbPerSecond(kCipherBytes, evpDec), evpDec / ourDec);
    std::printf("CFB-8 encryption, 9 MB: %.1f MB/s (OpenSSL EVP_aes_256_cfb8 %.1f MB/s), ratio %.2f\n",
                mbPerSecond(kCipherBytes, ourEnc), mbPerSecond(kCipherBytes, evpEnc), evpEnc / ourEnc);

    // 6000 * 4000 * 3 = 72,000,000 bytes. The cast to size_t comes before the multiplication.
    const std::size_t carrierBytes = std::size_t(kCarrierWidth) * kCarrierHeight * 3;
    std::vector<uint8_t> carrier(carrierBytes), copy(carrierBytes);
    fillRandom(carrier, 2);
    const RasterView view{carrier.data(), kCarrierWidth, kCarrierHeight, std::ptrdiff_t(kCarrierWidth) * 3, 3};
    const int32_t capacity = GetHiddenDataSpace(view);
    std::vector<uint8_t> data(static_cast<std::size_t>(capacity)), back(static_cast<std::size_t>(capacity));
    fillRandom(data, 3);

    const double memcpyTime = bestSeconds([&] { std::memcpy(copy.data(), carrier.data(), carrierBytes); });
    check(copy == carrier, "memcpy");
    // The return value is dropped here. The read check below confirms that the write embedded the
    // data.
    const double writeTime = bestSeconds([&] { (void)WriteHiddenData(view, data.data(), capacity); });
    int32_t n = 0;
    // n is captured by reference, so the check sees the value from the last of the five reads.
    const double readTime = bestSeconds([&] { n = ReadHiddenData(view, back.data(), capacity); });
    check(n == capacity && back == data, "ReadHiddenData");

    std::printf("memcpy of the %dx%dx3 carrier (%.0f MB): %.1f ms\n", kCarrierWidth, kCarrierHeight,
                double(carrierBytes) / 1e6, memcpyTime * 1e3);
    // A value below 1 means embedding is slower than copying the carrier. For example, memcpy at
    // 20 ms and a write at 40 ms gives 0.50.
    std::printf("WriteHiddenData, %.1f MB: %.1f ms, ratio to memcpy %.2f\n", double(capacity) / 1e6, writeTime * 1e3,
                memcpyTime / writeTime);
    std::printf("ReadHiddenData, %.1f MB: %.1f ms, ratio to memcpy %.2f\n", double(capacity) / 1e6, readTime * 1e3,
                memcpyTime / readTime);
    return 0;
}
