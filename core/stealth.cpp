#include "core/stealth.h"

#include "core/ansi.h"
#include "core/cryptoutil.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVELLE_STEALTH_BMI2 1
#endif

namespace orvelle::stealth {

namespace {

constexpr int SaltSize = 16;
constexpr int NonceSize = 12;
constexpr int LengthBlockSize = 8; // archive length, selection threshold, code size, a zero byte
constexpr int TagSize = 16;
// Salt, nonce, enciphered length block and its tag, at key-chosen samples one bit each.
constexpr int LeadBytes = SaltSize + NonceSize + LengthBlockSize + TagSize;
constexpr int LeadSamples = LeadBytes * 8;
// What a stealth carrier adds to the archive: the lead and the payload's own tag.
constexpr int Framing = LeadBytes + TagSize;
// Hamming codes up to [65535, 65519]: past that the gain in changes per bit is negligible.
constexpr int MaxCodeBits = 16;
// The largest share at which Sample Pair Analysis stayed within each test photograph's own clean
// spread (one saturated photograph left it at 0.15); docs/steganalysis.md has the figures.
constexpr double DefaultShare = 0.10;

constexpr char PlacesInfo[] = "orvelle-stealth-v2 places";
constexpr char KeysInfo[] = "orvelle-stealth-v2 keys";

using Key32 = std::array<uint8_t, 32>;

using crypto::CipherCtx;
using crypto::hkdf;
using crypto::Wipe;

// The subkeys a salt gives: the length block's, the payload's, and the one that chooses the payload's
// samples.
struct Subkeys
{
    Key32 length{};
    Key32 payload{};
    Key32 select{};
    ~Subkeys()
    {
        OPENSSL_cleanse(length.data(), length.size());
        OPENSSL_cleanse(payload.data(), payload.size());
        OPENSSL_cleanse(select.data(), select.size());
    }
};

// The info string binds every derived key to the picture's size, so that a key's positions and
// keystreams for one size say nothing about another.
QByteArray infoFor(const char* label, int width, int height)
{
    QByteArray info(label);
    for (uint32_t v : {uint32_t(width), uint32_t(height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            info.append(char((v >> shift) & 0xff));
    return info;
}

bool deriveSubkeys(const QByteArray& ikm, const uint8_t* salt, int width, int height, Subkeys& keys)
{
    std::array<uint8_t, 96> okm{};
    Wipe<std::array<uint8_t, 96>> wipe{okm};
    if (!hkdf(ikm, salt, SaltSize, infoFor(KeysInfo, width, height), okm.data(), okm.size()))
        return false;
    std::memcpy(keys.length.data(), okm.data(), 32);
    std::memcpy(keys.payload.data(), okm.data() + 32, 32);
    std::memcpy(keys.select.data(), okm.data() + 64, 32);
    return true;
}

// AES-256-CTR from a zero counter block: the keyed pseudo-random stream that chooses samples.
class KeyStream
{
public:
    // From the stream's 16-byte block firstBlock on (CTR mode reaches any block directly).
    explicit KeyStream(const Key32& key, uint64_t firstBlock = 0) : m_ctx(EVP_CIPHER_CTX_new())
    {
        uint8_t iv[16] = {};
        for (int i = 0; i < 8; ++i)
            iv[15 - i] = uint8_t(firstBlock >> (8 * i));
        m_ok = m_ctx && EVP_EncryptInit_ex(m_ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), iv) == 1;
    }
    bool ok() const { return m_ok; }
    // The next n bytes of the stream.
    bool fill(uint8_t* out, size_t n)
    {
        std::memset(out, 0, n);
        int len = 0;
        return m_ok && EVP_EncryptUpdate(m_ctx.get(), out, &len, out, int(n)) == 1;
    }

private:
    CipherCtx m_ctx;
    bool m_ok = false;
};

bool gcm(bool encrypt, const Key32& key, const uint8_t* nonce, const uint8_t* aad, int aadSize, const uint8_t* in,
         qsizetype n, uint8_t* out, uint8_t* tag)
{
    constexpr qsizetype Slice = qsizetype(1) << 30; // EVP counts in int
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const EVP_CIPHER* cipher = EVP_aes_256_gcm();
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, encrypt ? 1 : 0) != 1)
        return false;
    if (aadSize > 0 && EVP_CipherUpdate(ctx.get(), nullptr, &len, aad, aadSize) != 1)
        return false;
    for (qsizetype done = 0; done < n;) {
        const int step = int(std::min(Slice, n - done));
        if (EVP_CipherUpdate(ctx.get(), out + done, &len, in + done, step) != 1)
            return false;
        done += step;
    }
    if (encrypt)
        return EVP_CipherFinal_ex(ctx.get(), out + n, &len) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
    // OpenSSL compares the tag in constant time.
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag) == 1 &&
           EVP_CipherFinal_ex(ctx.get(), out + n, &len) == 1;
}

// Whether a sample's value may carry data: 0 and 255 are left alone. A change of one there could go
// only one way, which makes it exactly a low-bit flip, the trace pair statistics count; and since a
// change never makes a 0 or 255 either, writer and reader see the same usable samples.
inline uint32_t valueUsable(uint8_t v)
{
    return uint32_t(uint8_t(v - 1) < 254);
}

// The picture's colour samples, numbered as the carrier numbers them: row by row, pixel by pixel,
// blue, green, red. A sample of a fully transparent pixel, or at 0 or 255, is not usable.
struct Samples
{
    const RasterView& view;
    const uint8_t* alpha;

    int64_t count() const { return 3 * int64_t(view.width) * view.height; }
    int64_t pixelOf(int64_t s) const { return s / 3; }
    bool usable(int64_t s) const { return (!alpha || alpha[pixelOf(s)] != 0) && valueUsable(*at(s)); }
    uint8_t parity(int64_t s) const { return *at(s) & 1; }
    uint8_t* at(int64_t s) const
    {
        const int64_t p = s / 3;
        return view.row(int(p / view.width)) + (p % view.width) * view.bytesPerPixel + s % 3;
    }
    int64_t visibleSamples() const
    {
        const int64_t pixels = int64_t(view.width) * view.height;
        if (!alpha)
            return 3 * pixels;
        int64_t n = 0;
        for (int64_t i = 0; i < pixels; ++i)
            n += alpha[i] != 0;
        return 3 * n;
    }
    // The samples that can carry data. Embedding never changes the count, so the reader finds the
    // writer's.
    int64_t usableSamples() const
    {
        int64_t n = 0;
        for (int y = 0; y < view.height; ++y) {
            const uint8_t* px = view.row(y);
            const uint8_t* a = alpha ? alpha + int64_t(y) * view.width : nullptr;
            uint32_t row = 0;
            if (!a && view.bytesPerPixel == 3) {
                // The common case, a plain run of samples: a loop the compiler vectorises.
                for (int i = 0; i < 3 * view.width; ++i)
                    row += valueUsable(px[i]);
                n += row;
                continue;
            }
            for (int x = 0; x < view.width; ++x, px += view.bytesPerPixel) {
                const uint32_t visible = a ? uint32_t(a[x] != 0) : 1u;
                row += visible & valueUsable(px[0]);
                row += visible & valueUsable(px[1]);
                row += visible & valueUsable(px[2]);
            }
            n += row;
        }
        return n;
    }
};

// The samples of the lead, in order: drawn from the places key's stream (64 bits a draw, reduced
// modulo the sample count), skipping unusable samples and samples already drawn. Empty when the
// picture has too few usable samples.
template <typename SampleBits>
std::vector<int64_t> leadPositions(const SampleBits& samples, int64_t usableSamples, const Key32& placesKey)
{
    std::vector<int64_t> positions;
    if (usableSamples < LeadSamples)
        return positions;
    KeyStream stream(placesKey);
    if (!stream.ok())
        return positions;
    const uint64_t n = uint64_t(samples.count());
    positions.reserve(LeadSamples);
    std::array<uint8_t, 8 * 64> block{};
    // A sample count near the lead's own would make rejection long; the draws are bounded so that a
    // hostile picture cannot keep a reader here.
    for (int draws = 0; int(positions.size()) < LeadSamples && draws < 1 << 22;) {
        if (!stream.fill(block.data(), block.size()))
            return {};
        for (size_t i = 0; i < block.size() && int(positions.size()) < LeadSamples; i += 8, ++draws) {
            uint64_t r = 0;
            for (int b = 7; b >= 0; --b)
                r = (r << 8) | block[i + size_t(b)];
            const auto s = int64_t(r % n);
            if (samples.usable(s) && std::find(positions.begin(), positions.end(), s) == positions.end())
                positions.push_back(s);
        }
    }
    if (int(positions.size()) < LeadSamples)
        return {};
    return positions;
}

// Visits the payload's candidate samples in carrier order: every usable sample that is not one of
// the lead's, with the 16-bit little-endian value the selection key's stream gives it (two stream
// bytes for every sample of the picture, usable or not). visit returns false to stop.
// Rows [yFrom, yTo) only, when given: the stream is reached at their first sample directly.
template <typename Visit>
bool scanCandidates(const Samples& samples, const std::vector<int64_t>& leadSorted, const Key32& selectKey,
                    Visit&& visit, int yFrom = 0, int yTo = -1)
{
    const RasterView& v = samples.view;
    if (yTo < 0)
        yTo = v.height;
    int64_t s = 3 * int64_t(v.width) * yFrom;
    KeyStream stream(selectKey, uint64_t(s) * 2 / 16);
    if (!stream.ok())
        return false;
    std::vector<uint8_t> row(static_cast<size_t>(v.width) * 6);
    // Two stream bytes a sample: a row that starts inside a 16-byte block skips its first bytes.
    if (const size_t skip = size_t(s * 2 % 16); skip && !stream.fill(row.data(), skip))
        return false;
    auto lead = std::lower_bound(leadSorted.begin(), leadSorted.end(), s);
    for (int y = yFrom; y < yTo; ++y) {
        if (!stream.fill(row.data(), row.size()))
            return false;
        uint8_t* px = v.row(y);
        const uint8_t* a = samples.alpha ? samples.alpha + int64_t(y) * v.width : nullptr;
        for (int x = 0; x < v.width; ++x, px += v.bytesPerPixel) {
            if (a && a[x] == 0) {
                s += 3;
                continue;
            }
            for (int c = 0; c < 3; ++c, ++s) {
                if (lead != leadSorted.end() && *lead == s) {
                    ++lead;
                    continue;
                }
                if (!valueUsable(px[c]))
                    continue;
                const size_t k = (size_t(x) * 3 + size_t(c)) * 2;
                const uint16_t r = uint16_t(row[k] | (row[k + 1] << 8));
                if (!visit(px + c, r))
                    return true;
            }
        }
    }
    return true;
}

// splitmix64: the +1 / -1 choices need no secrecy, only no pattern.
struct StepRandom
{
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

// Flips the parity of a usable sample (1 to 254) by one step that keeps it usable: up at 1, down at
// 254, else as the random source says.
struct Stepper
{
    StepRandom random;
    uint64_t bits = 0;
    int left = 0;
    void flip(uint8_t* sample)
    {
        if (*sample == 1) {
            *sample = 2;
            return;
        }
        if (*sample == 254) {
            *sample = 253;
            return;
        }
        if (left == 0) {
            bits = random.next();
            left = 64;
        }
        const bool up = bits & 1;
        bits >>= 1;
        --left;
        *sample = uint8_t(up ? *sample + 1 : *sample - 1);
    }
};

int bitOf(const uint8_t* bytes, int64_t i)
{
    return (bytes[i >> 3] >> (i & 7)) & 1;
}

// Budget and room for a picture with this many usable samples.
struct Room
{
    int64_t usableSamples = 0;
    int64_t candidates = 0; // usable samples outside the lead
    int64_t capacity = 0;   // largest archive
};

Room roomFor(int64_t usableSamples, double share)
{
    Room room;
    room.usableSamples = usableSamples;
    if (room.usableSamples < LeadSamples)
        return room;
    room.candidates = room.usableSamples - LeadSamples;
    if (!(share > 0))
        return room;
    share = std::min(share, 1.0);
    // The share is of what an ordinary carrier would hold in the usable samples alone.
    const int64_t ordinary = std::max<int64_t>(0, room.usableSamples / 8 - 8);
    const auto budget = int64_t(std::floor(share * double(ordinary))) - Framing;
    // One bit a sample is the most the samples can take (a code of one bit, no matrix gain).
    const int64_t physical = room.candidates / 8 - TagSize;
    room.capacity = std::max<int64_t>(0, std::min(budget, physical));
    return room;
}

// The largest code whose blocks for this many payload bits fit in the candidates; 0 when none does.
int codeBitsFor(int64_t bits, int64_t candidates)
{
    for (int k = MaxCodeBits; k >= 1; --k) {
        const int64_t n = (int64_t(1) << k) - 1;
        const int64_t blocks = (bits + k - 1) / k;
        if (blocks * n <= candidates)
            return k;
    }
    return 0;
}

// Everything the lead's samples carry, and the length block it authenticates.
struct Lead
{
    std::array<uint8_t, LeadBytes> bytes{};
    uint8_t* salt() { return bytes.data(); }
    uint8_t* nonce() { return bytes.data() + SaltSize; }
    uint8_t* lengthBlock() { return bytes.data() + SaltSize + NonceSize; }
    uint8_t* tag() { return bytes.data() + SaltSize + NonceSize + LengthBlockSize; }
};

QString sizeText(int64_t bytes)
{
    return QString::number(bytes);
}

// ---- The open's two bits a sample, and the payload's samples gathered from them ----
//
// For each 64 samples (sample s in bit s mod 64) a pair of words: which samples may carry data,
// then their parities. The lead needs a few hundred samples of them; the payload needs the
// candidates whose keyed value is at most the threshold, 64 at a time: the keystream's 128 bytes
// compared in vector registers, the usable word, the lead's samples taken off, and the parities of
// what is left packed one after the other.

constexpr size_t HugePage = size_t(2) << 20;
constexpr size_t LargeFrom = size_t(4) << 20;

// Planes of large pictures are written once in full: on 2 MB pages the kernel faults them in a few
// dozen times rather than thousands.
uint64_t* allocateWords(size_t count)
{
    const size_t bytes = count * sizeof(uint64_t);
    if (bytes < LargeFrom)
        return new uint64_t[count];
    void* p = nullptr;
    if (posix_memalign(&p, HugePage, bytes) != 0)
        throw std::bad_alloc();
    (void)madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<uint64_t*>(p);
}

void freeWords(uint64_t* words, size_t count) noexcept
{
    if (!words)
        return;
    if (count * sizeof(uint64_t) < LargeFrom)
        delete[] words;
    else
        std::free(words);
}

struct WordBuffer
{
    uint64_t* words = nullptr;
    size_t count = 0;
    explicit WordBuffer(size_t n) : words(allocateWords(n)), count(n) {}
    ~WordBuffer() { freeWords(words, count); }
    WordBuffer(const WordBuffer&) = delete;
    WordBuffer& operator=(const WordBuffer&) = delete;
};

// Bits of 16 consecutive samples: which may carry data (not 0 or 255), and their parities.
inline void packSixteen(const uint8_t* p, uint32_t& usable, uint32_t& parity)
{
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i edge = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(-1)));
    usable = ~uint32_t(_mm_movemask_epi8(edge)) & 0xffffu;
    // The low bit of each byte moved to its top bit, which movemask collects.
    parity = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(v, 7)));
#else
    usable = 0;
    parity = 0;
    for (int i = 0; i < 16; ++i) {
        usable |= valueUsable(p[i]) << i;
        parity |= uint32_t(p[i] & 1) << i;
    }
#endif
}

// Writes the pairs of words from a sample whose index is a multiple of 64 (or from where a plane
// left off), in order.
struct PlanePacker
{
    uint64_t* words;
    size_t next = 0; // the pair the partial words go to
    int filled = 0;  // bits of the partial words
    uint64_t usable = 0;
    uint64_t parity = 0;

    void push(uint32_t u, uint32_t p, int count)
    {
        usable |= uint64_t(u) << filled;
        parity |= uint64_t(p) << filled;
        filled += count;
        if (filled < 64)
            return;
        words[2 * next] = usable;
        words[2 * next + 1] = parity;
        ++next;
        filled -= 64;
        // The bits that did not fit: count - filled of them went into the pair just written.
        usable = filled ? uint64_t(u) >> (count - filled) : 0;
        parity = filled ? uint64_t(p) >> (count - filled) : 0;
    }

    // Samples in a run, as a row of a picture without alpha holds them.
    void run(const uint8_t* samples, size_t count)
    {
        size_t i = 0;
        for (uint32_t u = 0, p = 0; i + 16 <= count; i += 16) {
            packSixteen(samples + i, u, p);
            push(u, p, 16);
        }
        if (i == count)
            return;
        uint32_t u = 0, p = 0;
        for (size_t j = 0; i + j < count; ++j) {
            u |= valueUsable(samples[i + j]) << j;
            p |= uint32_t(samples[i + j] & 1) << j;
        }
        push(u, p, int(count - i));
    }

    // Pixels of one row (bytesPerPixel bytes each, blue, green, red first), with their alpha or
    // null: the samples of a transparent pixel carry nothing, and read as 0 here.
    void pixels(const uint8_t* px, int bytesPerPixel, const uint8_t* alpha, int count)
    {
        if (bytesPerPixel == 3 && !alpha) {
            run(px, size_t(count) * 3);
            return;
        }
        uint8_t samples[3 * 64];
        for (int x0 = 0; x0 < count; x0 += 64) {
            const int n = std::min(64, count - x0);
            for (int x = 0; x < n; ++x) {
                const uint8_t* p = px + size_t(x0 + x) * size_t(bytesPerPixel);
                const uint8_t keep = alpha && alpha[x0 + x] == 0 ? 0 : 0xff;
                samples[3 * x] = p[0] & keep;
                samples[3 * x + 1] = p[1] & keep;
                samples[3 * x + 2] = p[2] & keep;
            }
            run(samples, size_t(n) * 3);
        }
    }

    // The partial pair, so that the words hold every sample packed so far.
    void store() const
    {
        if (filled) {
            words[2 * next] = usable;
            words[2 * next + 1] = parity;
        }
    }
};

// Pictures below this many samples are searched on one core: a second thread costs more than it saves.
constexpr int64_t TwoCoresFrom = int64_t(1) << 20;

// Runs work(0) on a second thread and work(1) here, or both here when no thread can be had.
template <typename Work>
void onTwoCores(bool split, Work&& work)
{
    if (split) {
        std::thread second;
        try {
            second = std::thread([&work] { work(0); });
        } catch (const std::system_error&) {
            work(0);
        }
        work(1);
        if (second.joinable())
            second.join();
        return;
    }
    work(0);
    work(1);
}

// The pairs of words of a whole raster, packed on two cores for a large picture: the second half
// starts at a pixel whose first sample's index is a multiple of 64, so that no word is shared.
void packRaster(const RasterView& view, const uint8_t* alpha, uint64_t* words)
{
    const int64_t pixels = int64_t(view.width) * view.height;
    const int64_t middle = std::min(pixels, pixels / 2 / 64 * 64); // 3 * middle is a multiple of 64
    const bool split = 3 * pixels >= TwoCoresFrom && middle > 0;
    onTwoCores(split, [&](int half) {
        const int64_t from = split ? (half == 0 ? 0 : middle) : (half == 0 ? 0 : pixels);
        const int64_t to = split ? (half == 0 ? middle : pixels) : (half == 0 ? pixels : pixels);
        if (from >= to)
            return;
        PlanePacker packer{words, size_t(3 * from / 64)};
        for (int64_t p = from; p < to;) {
            const int y = int(p / view.width);
            const int x = int(p % view.width);
            const int n = int(std::min<int64_t>(view.width - x, to - p));
            packer.pixels(view.row(y) + size_t(x) * size_t(view.bytesPerPixel), view.bytesPerPixel,
                          alpha ? alpha + int64_t(y) * view.width + x : nullptr, n);
            p += n;
        }
        packer.store();
    });
}

// Without the processor's popcount instruction (not in the baseline the programs are built for),
// std::popcount is a library call; this is a few operations inline.
inline int bitCount(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return int((x * 0x0101010101010101ULL) >> 56);
}

// The samples as the lead reads them from a plane.
struct PlaneSamples
{
    const uint64_t* words;
    int64_t samples;
    int64_t count() const { return samples; }
    bool usable(int64_t s) const { return (words[2 * size_t(s >> 6)] >> (s & 63)) & 1; }
    uint8_t parity(int64_t s) const { return uint8_t((words[2 * size_t(s >> 6) + 1] >> (s & 63)) & 1); }
    int64_t usableSamples(size_t pairs) const
    {
        int64_t n = 0;
        for (size_t i = 0; i < pairs; ++i)
            n += bitCount(words[2 * i]);
        return n;
    }
};

// Which of 64 samples have a keyed value at most the threshold: their 128 keystream bytes as
// 16-bit little-endian values.
inline uint64_t atMostThreshold(const uint8_t* stream, uint32_t threshold)
{
#if defined(__SSE2__)
    // No unsigned 16-bit comparison in SSE2: both sides moved by 0x8000 compare as signed.
    const __m128i bias = _mm_set1_epi16(int16_t(-32768));
    const __m128i limit = _mm_set1_epi16(int16_t(uint16_t(threshold ^ 0x8000u)));
    uint64_t above = 0;
    for (int j = 0; j < 4; ++j) {
        const auto* p = reinterpret_cast<const __m128i*>(stream + 32 * j);
        const __m128i a = _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(p), bias), limit);
        const __m128i b = _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(p + 1), bias), limit);
        above |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << (16 * j);
    }
    return ~above;
#else
    uint64_t atMost = 0;
    for (int i = 0; i < 64; ++i)
        atMost |= uint64_t((uint32_t(stream[2 * i]) | uint32_t(stream[2 * i + 1]) << 8) <= threshold) << i;
    return atMost;
#endif
}

// compressTable[mask << 8 | value]: the bits of value where mask has ones, packed low first.
const uint8_t* compressTable()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(65536);
        for (uint32_t mask = 0; mask < 256; ++mask)
            for (uint32_t value = 0; value < 256; ++value) {
                uint32_t out = 0;
                int n = 0;
                for (int b = 0; b < 8; ++b)
                    if (mask >> b & 1)
                        out |= (value >> b & 1) << n++;
                t[mask << 8 | value] = uint8_t(out);
            }
        return t;
    }();
    return table.data();
}

// Bits appended low first into a buffer of a fixed size: at most 64 a pair of words gathered, and
// two words to spare (for the joined halves, and for bitsAt's read past the last bit).
struct BitWriter
{
    std::optional<WordBuffer> buffer;
    size_t used = 0; // whole words written
    int64_t count = 0;
    uint64_t partial = 0;
    int filled = 0;

    void reserve(size_t words)
    {
        buffer.emplace(words + 2);
        used = 0;
    }
    uint64_t* words() const { return buffer->words; }
    // n bits (0 to 64) of bits, which has none above them.
    void put(uint64_t bits, int n)
    {
        if (n == 0)
            return;
        partial |= bits << filled;
        count += n;
        if (filled + n < 64) {
            filled += n;
            return;
        }
        buffer->words[used++] = partial;
        const int spilled = filled + n - 64;
        partial = spilled ? bits >> (n - spilled) : 0;
        filled = spilled;
    }
    void finish()
    {
        if (filled)
            buffer->words[used++] = partial;
        partial = 0;
        filled = 0;
    }
};

// The parities of the taken samples of 64, packed low first, and how many: a byte at a time
// through a table, or by the processor's bit extraction where it is fast.
struct TableCompress
{
    static uint64_t take(uint64_t mask, uint64_t bits, int& count)
    {
        static const uint8_t* compress = compressTable();
        uint64_t packed = 0;
        int n = 0;
        for (int b = 0; b < 64; b += 8) {
            const auto m = uint32_t((mask >> b) & 0xff);
            packed |= uint64_t(compress[m << 8 | uint32_t((bits >> b) & 0xff)]) << n;
            n += bitCount(m);
        }
        count = n;
        return packed;
    }
};

#if defined(ORVELLE_STEALTH_BMI2)
struct Bmi2Compress
{
    __attribute__((target("bmi2,popcnt"))) static uint64_t take(uint64_t mask, uint64_t bits, int& count)
    {
        count = int(_mm_popcnt_u64(mask));
        return _pext_u64(bits, mask);
    }
};
#endif

// The parities of the payload's samples among pairs [first, last) of the plane, in carrier order.
template <typename Compress>
[[gnu::always_inline]] inline bool gatherWith(const uint64_t* words, size_t first, size_t last, const Key32& selectKey,
                                              uint32_t threshold, const std::vector<int64_t>& leadSorted,
                                              BitWriter& out, uint64_t* takes)
{
    if (first >= last)
        return true;
    // Two stream bytes a sample: one 16-byte block for 8 samples, 8 blocks a pair of words.
    KeyStream stream(selectKey, uint64_t(first) * 8);
    if (!stream.ok())
        return false;
    auto lead = std::lower_bound(leadSorted.begin(), leadSorted.end(), int64_t(first) * 64);
    constexpr size_t PairsPerFill = 32;
    std::array<uint8_t, PairsPerFill * 128> keys{};
    for (size_t at = first; at < last; at += PairsPerFill) {
        const size_t n = std::min(PairsPerFill, last - at);
        if (!stream.fill(keys.data(), n * 128))
            return false;
        for (size_t i = 0; i < n; ++i) {
            const size_t w = at + i;
            uint64_t take = words[2 * w] & atMostThreshold(keys.data() + 128 * i, threshold);
            const int64_t end = int64_t(w + 1) * 64;
            for (; lead != leadSorted.end() && *lead < end; ++lead)
                take &= ~(uint64_t(1) << (*lead & 63));
            if (takes)
                takes[2 * w] = take;
            int count = 0;
            const uint64_t packed = Compress::take(take, words[2 * w + 1], count);
            out.put(packed, count);
        }
    }
    out.finish();
    return true;
}

bool gatherByTables(const uint64_t* words, size_t first, size_t last, const Key32& selectKey, uint32_t threshold,
                    const std::vector<int64_t>& leadSorted, BitWriter& out, uint64_t* takes)
{
    return gatherWith<TableCompress>(words, first, last, selectKey, threshold, leadSorted, out, takes);
}

#if defined(ORVELLE_STEALTH_BMI2)
__attribute__((target("bmi2,popcnt"))) bool gatherByBmi2(const uint64_t* words, size_t first, size_t last,
                                                          const Key32& selectKey, uint32_t threshold,
                                                          const std::vector<int64_t>& leadSorted, BitWriter& out,
                                                          uint64_t* takes)
{
    return gatherWith<Bmi2Compress>(words, first, last, selectKey, threshold, leadSorted, out, takes);
}
#endif

// Bit extraction is one instruction on most processors that have it, but the first two AMD Zen
// generations run it in microcode, slower than the tables.
bool fastBitExtraction()
{
#if defined(ORVELLE_STEALTH_BMI2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") && !__builtin_cpu_is("znver1") &&
           !__builtin_cpu_is("znver2");
#else
    return false;
#endif
}

std::atomic<bool> tablesForced{false};

// takes, when not null, receives each pair's word of the samples taken in the place of its first
// word (takes may be the plane's own words: a pair's usable word is not read again once taken).
bool gatherSelected(const uint64_t* words, size_t first, size_t last, const Key32& selectKey, uint32_t threshold,
                    const std::vector<int64_t>& leadSorted, BitWriter& out, uint64_t* takes)
{
#if defined(ORVELLE_STEALTH_BMI2)
    static const bool fast = fastBitExtraction();
    if (fast && !tablesForced.load(std::memory_order_relaxed))
        return gatherByBmi2(words, first, last, selectKey, threshold, leadSorted, out, takes);
#endif
    return gatherByTables(words, first, last, selectKey, threshold, leadSorted, out, takes);
}

// syndromeTable[byte]: the XOR of the positions (0 to 7) of its ones, and their parity in bit 3.
const uint8_t* syndromeTable()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            int x = 0, p = 0;
            for (int b = 0; b < 8; ++b)
                if (v >> b & 1) {
                    x ^= b;
                    p ^= 1;
                }
            t[size_t(v)] = uint8_t(x | p << 3);
        }
        return t;
    }();
    return table.data();
}

// The 64 gathered bits from bit at on (bits past the end read as 0: the buffer has a word to spare).
inline uint64_t bitsAt(const uint64_t* bits, int64_t at)
{
    const auto w = size_t(at >> 6);
    const int off = int(at & 63);
    return off ? bits[w] >> off | bits[w + 1] << (64 - off) : bits[w];
}

// The syndromes of the blocks of n = 2^k - 1 gathered bits, k bits each into the payload. A block's
// syndrome is the XOR of the numbers (1 to n) of its odd samples: taken 64 numbers at a time, with
// number j at bit j mod 64 (the first word's bit 0 stands for a number 0 that no sample has), each
// word gives the XOR of its ones' bit positions (a table, a byte at a time) and, where its ones are
// odd in number, the word's base 64q.
inline uint64_t blockSyndrome(const uint8_t* table, const uint64_t* bits, int64_t start, int64_t n)
{
    uint64_t syndrome = 0;
    for (int64_t q = 0; 64 * q <= n; ++q) {
        // Number j of the block is gathered bit start + j - 1.
        uint64_t word = q == 0 ? bitsAt(bits, start) << 1 : bitsAt(bits, start + 64 * q - 1);
        const int64_t top = n - 64 * q; // the last number in this word, as a bit position
        if (top < 63)
            word &= (uint64_t(2) << top) - 1;
        const int bytes = top < 63 ? int(top / 8) + 1 : 8;
        uint32_t odd = 0;
        for (int byte = 0; byte < bytes; ++byte) {
            const uint8_t e = table[(word >> (8 * byte)) & 0xff];
            syndrome ^= uint64_t(e & 7) ^ (uint64_t(8 * byte) & (0 - uint64_t(e >> 3)));
            odd ^= e >> 3;
        }
        syndrome ^= uint64_t(64 * q) & (0 - uint64_t(odd));
    }
    return syndrome;
}

void syndromes(const uint64_t* bits, int64_t firstBlock, int64_t lastBlock, int k, uint8_t* payload,
               int64_t payloadBits)
{
    const uint8_t* table = syndromeTable();
    const int64_t n = (int64_t(1) << k) - 1;
    const int64_t payloadBytes = payloadBits / 8;
    // firstBlock is a multiple of 8, so its bits start on a byte of the payload.
    int64_t byteAt = firstBlock * k / 8;
    uint64_t pending = 0;
    int pendingBits = 0;
    for (int64_t b = firstBlock; b < lastBlock; ++b) {
        const uint64_t syndrome = blockSyndrome(table, bits, b * n, n);
        pending |= syndrome << pendingBits;
        pendingBits += k;
        for (; pendingBits >= 8; pendingBits -= 8, pending >>= 8, ++byteAt)
            if (byteAt < payloadBytes)
                payload[size_t(byteAt)] = uint8_t(pending);
    }
    // Bits past the payload's end (the last block's free ones) are not the payload's.
    if (pendingBits > 0 && byteAt < payloadBytes)
        payload[size_t(byteAt)] = uint8_t(pending & ((1u << pendingBits) - 1));
}

// What a key's lead says once its tag verifies.
struct LeadFound
{
    Subkeys keys;
    std::array<uint8_t, NonceSize> nonce{};
    int64_t length = 0;
    uint32_t threshold = 0;
    int k = 0;
    int64_t blocks = 0;
    std::vector<int64_t> leadSorted;
};

// The lead of one key: false for a key that finds none, or whose length block's tag does not
// verify, or whose length does not fit the picture.
template <typename SampleBits>
bool readLead(const SampleBits& samples, const Room& room, const QString& idKey, int width, int height,
              LeadFound& found)
{
    QByteArray ikm = ansi::fromUnicode(idKey);
    Wipe<QByteArray> wipeIkm{ikm};
    Key32 placesKey{};
    Wipe<Key32> wipePlaces{placesKey};
    if (ikm.isEmpty() || !hkdf(ikm, nullptr, 0, infoFor(PlacesInfo, width, height), placesKey.data(), placesKey.size()))
        return false;
    const std::vector<int64_t> lead = leadPositions(samples, room.usableSamples, placesKey);
    if (lead.empty())
        return false;
    Lead read;
    for (int b = 0; b < LeadSamples; ++b)
        read.bytes[size_t(b >> 3)] |= uint8_t(samples.parity(lead[size_t(b)]) << (b & 7));

    // The length block's tag is where a wrong key ends, after these few samples.
    uint8_t block[LengthBlockSize] = {};
    if (!deriveSubkeys(ikm, read.salt(), width, height, found.keys) ||
        !gcm(false, found.keys.length, read.nonce(), read.bytes.data(), SaltSize + NonceSize, read.lengthBlock(),
             LengthBlockSize, block, read.tag()))
        return false;
    const int64_t length =
        int64_t(block[0]) | int64_t(block[1]) << 8 | int64_t(block[2]) << 16 | int64_t(block[3]) << 24;
    const int k = block[6];
    if (k < 1 || k > MaxCodeBits || block[7] != 0 || length > INT32_MAX - Framing)
        return false;
    const int64_t bits = (length + TagSize) * 8;
    const int64_t n = (int64_t(1) << k) - 1;
    const int64_t blocks = (bits + k - 1) / k;
    if (blocks * n > room.candidates)
        return false;
    found.length = length;
    found.threshold = uint32_t(block[4] | block[5] << 8);
    found.k = k;
    found.blocks = blocks;
    std::memcpy(found.nonce.data(), read.nonce(), NonceSize);
    found.leadSorted = lead;
    std::sort(found.leadSorted.begin(), found.leadSorted.end());
    return true;
}

// The parities of the payload's samples, in order, gathered on two cores for a large picture (each
// takes half the pairs of words from its own point of the keystream, and the second half's bits are
// put behind the first's in halves[0]). False when the samples are too few for the blocks.
bool gatherAll(const uint64_t* words, size_t pairs, int64_t sampleCount, const Key32& selectKey, uint32_t threshold,
               const std::vector<int64_t>& leadSorted, int64_t needed, uint64_t* takes, BitWriter (&halves)[2])
{
    const bool split = sampleCount >= TwoCoresFrom;
    const size_t middle = split ? pairs / 2 : pairs;
    bool ok[2] = {true, true};
    onTwoCores(split, [&](int half) {
        try {
            // The first half's buffer takes the second's bits behind its own: room for every pair.
            halves[half].reserve(half == 0 ? pairs : pairs - middle);
            ok[half] = half == 0 ? gatherSelected(words, 0, middle, selectKey, threshold, leadSorted, halves[0], takes)
                                 : gatherSelected(words, middle, pairs, selectKey, threshold, leadSorted, halves[1],
                                                  takes);
        } catch (const std::bad_alloc&) {
            ok[half] = false;
        }
    });
    if (!ok[0] || !ok[1])
        return false;
    if (halves[0].count + halves[1].count < needed)
        return false;
    // The second half's bits after the first's (a half holds at most 64 bits a pair of words, and
    // the first half's buffer has room for every pair).
    BitWriter& joined = halves[0];
    if (const int rest = int(joined.count & 63)) {
        joined.partial = joined.words()[--joined.used];
        joined.filled = rest;
    }
    const BitWriter& second = halves[1];
    for (size_t i = 0; i < second.used; ++i) {
        const int64_t left = second.count - int64_t(i) * 64;
        joined.put(second.words()[i], int(std::min<int64_t>(64, left)));
    }
    joined.finish();
    joined.words()[joined.used] = 0; // bitsAt reads a word past the last bit
    joined.words()[joined.used + 1] = 0;
    return true;
}

// The payload of a key whose lead verified, from the plane's words: its samples gathered, its
// syndromes taken, deciphered and checked. False when the payload's tag does not verify (a damaged
// sample, or a lead that verified by chance).
bool openPayload(const uint64_t* words, size_t pairs, int64_t sampleCount, const LeadFound& found, QByteArray& archive)
{
    const bool split = sampleCount >= TwoCoresFrom;
    const int64_t n = (int64_t(1) << found.k) - 1;
    BitWriter halves[2];
    if (!gatherAll(words, pairs, sampleCount, found.keys.select, found.threshold, found.leadSorted, found.blocks * n,
                   nullptr, halves))
        return false;
    const BitWriter& joined = halves[0];

    const int64_t bits = (found.length + TagSize) * 8;
    std::vector<uint8_t> payload(static_cast<size_t>(found.length + TagSize), 0);
    // The blocks in two runs of whole payload bytes, one on each core for a large picture.
    const int64_t blocksMiddle = split ? found.blocks / 2 / 8 * 8 : found.blocks;
    onTwoCores(split, [&](int half) {
        if (half == 0)
            syndromes(joined.words(), 0, blocksMiddle, found.k, payload.data(), bits);
        else
            syndromes(joined.words(), blocksMiddle, found.blocks, found.k, payload.data(), bits);
    });
    archive = QByteArray(qsizetype(found.length), Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(archive.data());
    const bool verified = gcm(false, found.keys.payload, found.nonce.data(), nullptr, 0, payload.data(), found.length,
                              out, payload.data() + found.length);
    OPENSSL_cleanse(payload.data(), payload.size());
    if (!verified) {
        // With the right key and altered samples these bytes are the plaintext, unauthenticated.
        OPENSSL_cleanse(archive.data(), size_t(archive.size()));
        archive.clear();
    }
    return verified;
}

// The first key whose lead verifies and whose payload opens. words() gives the plane's pairs of words
// and is asked only once a lead has verified, so that a raster is packed only for a key that may open
// it; running out of memory there refuses the picture as having nothing for these keys.
template <class SampleSource, class Words>
Opened openFirstKey(const SampleSource& samples, const Room& room, const QStringList& idKeys, int width, int height,
                    int64_t sampleCount, size_t pairs, Words&& words)
{
    Opened result;
    for (int i = 0; i < idKeys.size(); ++i) {
        LeadFound found;
        if (!readLead(samples, room, idKeys[i], width, height, found))
            continue;
        QByteArray archive;
        try {
            if (!openPayload(words(), pairs, sampleCount, found, archive))
                continue;
        } catch (const std::bad_alloc&) {
            return result;
        }
        result.keyIndex = i;
        result.archive = std::move(archive);
        return result;
    }
    return result;
}

} // namespace

double defaultBudgetShare()
{
    return DefaultShare;
}

int64_t capacity(const RasterView& view, const uint8_t* alpha, double share)
{
    if (view.isNull())
        return 0;
    return roomFor(Samples{view, alpha}.usableSamples(), share).capacity;
}

Result<EmbedReport> embed(const RasterView& view, const uint8_t* alpha, const QByteArray& archive, const QString& idKey,
                          double share, const Entropy* entropy)
{
    if (view.isNull())
        return Result<EmbedReport>::failure(QStringLiteral("There is no visible image to hide the data in."));
    const Samples samples{view, alpha};
    const Room room = roomFor(samples.usableSamples(), share);
    EmbedReport report;
    report.payloadBytes = archive.size();
    report.budgetBytes = room.capacity;
    // A picture mostly at 0 or 255 (or transparent) may hold nothing at all: say why, rather than
    // only that the data is too large.
    if (room.capacity <= 0 && roomFor(samples.visibleSamples(), share).capacity > 0)
        return Result<EmbedReport>::failure(
            QStringLiteral("Too few of this image's colour samples can carry stealth data: only %1 of its %2 visible "
                           "samples lie between 0 and 255, and samples at 0 or 255 are never changed.")
                .arg(sizeText(room.usableSamples), sizeText(samples.visibleSamples())));
    if (archive.size() > room.capacity || archive.size() > INT32_MAX - Framing)
        return Result<EmbedReport>::failure(
            QStringLiteral("The data to hide takes %1 bytes; a stealth picture of this image holds at most %2 bytes.")
                .arg(sizeText(archive.size()), sizeText(room.capacity)));

    Entropy drawn;
    if (entropy) {
        drawn = *entropy;
    } else if (RAND_bytes(drawn.salt.data(), SaltSize) != 1 || RAND_bytes(drawn.nonce.data(), NonceSize) != 1 ||
               RAND_bytes(reinterpret_cast<uint8_t*>(&drawn.stepSeed), sizeof drawn.stepSeed) != 1) {
        return Result<EmbedReport>::failure(
            QStringLiteral("The system's random source gave no bytes; the picture cannot be hidden."));
    }

    QByteArray ikm = ansi::fromUnicode(idKey);
    Wipe<QByteArray> wipeIkm{ikm};
    Key32 placesKey{};
    Wipe<Key32> wipePlaces{placesKey};
    Subkeys keys;
    const QString keyFailure = QStringLiteral("The group's ID key cannot hide the picture.");
    if (ikm.isEmpty() ||
        !hkdf(ikm, nullptr, 0, infoFor(PlacesInfo, view.width, view.height), placesKey.data(), placesKey.size()) ||
        !deriveSubkeys(ikm, drawn.salt.data(), view.width, view.height, keys))
        return Result<EmbedReport>::failure(keyFailure);
    const std::vector<int64_t> lead = leadPositions(samples, room.usableSamples, placesKey);
    // Only where nearly every sample is transparent or at 0 or 255 do the bounded draws find too few
    // usable ones.
    if (lead.empty())
        return Result<EmbedReport>::failure(
            QStringLiteral("Too few of this image's colour samples can carry stealth data: nearly all of them are "
                           "transparent or at 0 or 255, and those are never changed."));
    std::vector<int64_t> leadSorted = lead;
    std::sort(leadSorted.begin(), leadSorted.end());

    // The payload: the archive under AES-256-GCM, its tag behind it.
    const qsizetype payloadSize = archive.size() + TagSize;
    std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
    if (!gcm(true, keys.payload, drawn.nonce.data(), nullptr, 0, reinterpret_cast<const uint8_t*>(archive.constData()),
             archive.size(), payload.data(), payload.data() + archive.size()))
        return Result<EmbedReport>::failure(QStringLiteral("The picture could not be enciphered."));
    const int64_t bits = int64_t(payloadSize) * 8;
    const int k = codeBitsFor(bits, room.candidates);
    if (k == 0) // the capacity check above rules this out
        return Result<EmbedReport>::failure(keyFailure);
    const int64_t n = (int64_t(1) << k) - 1;
    const int64_t blocks = (bits + k - 1) / k;
    const int64_t needed = blocks * n;

    // The selection threshold: the smallest that gives enough candidates, so that the payload
    // spreads over the whole picture at an even density.
    // Counted on two cores for a large picture, each over half the rows.
    std::vector<int64_t> histogram(65536, 0);
    std::vector<int64_t> lowerHalf(65536, 0);
    const bool split = samples.count() >= TwoCoresFrom && view.height >= 2;
    const int middle = split ? view.height / 2 : view.height;
    bool counted[2] = {true, true};
    onTwoCores(split, [&](int half) {
        std::vector<int64_t>& counts = half == 0 ? histogram : lowerHalf;
        counted[half] = scanCandidates(
            samples, leadSorted, keys.select,
            [&counts](uint8_t*, uint16_t r) {
                ++counts[r];
                return true;
            },
            half == 0 ? 0 : middle, half == 0 ? middle : view.height);
    });
    if (!counted[0] || !counted[1])
        return Result<EmbedReport>::failure(keyFailure);
    for (size_t i = 0; i < histogram.size(); ++i)
        histogram[i] += lowerHalf[i];
    int threshold = 0;
    for (int64_t sum = 0; threshold < 65536; ++threshold) {
        sum += histogram[size_t(threshold)];
        if (sum >= needed)
            break;
    }
    if (threshold == 65536)
        return Result<EmbedReport>::failure(keyFailure);

    // The lead: salt, nonce, and the length block enciphered and authenticated under the length key.
    Lead plain;
    std::memcpy(plain.salt(), drawn.salt.data(), SaltSize);
    std::memcpy(plain.nonce(), drawn.nonce.data(), NonceSize);
    const auto length = uint32_t(archive.size());
    const uint8_t block[LengthBlockSize] = {uint8_t(length),
                                            uint8_t(length >> 8),
                                            uint8_t(length >> 16),
                                            uint8_t(length >> 24),
                                            uint8_t(threshold),
                                            uint8_t(threshold >> 8),
                                            uint8_t(k),
                                            0};
    if (!gcm(true, keys.length, plain.nonce(), plain.bytes.data(), SaltSize + NonceSize, block, LengthBlockSize,
             plain.lengthBlock(), plain.tag()))
        return Result<EmbedReport>::failure(QStringLiteral("The picture could not be enciphered."));

    // From here on the raster changes.
    Stepper stepper{StepRandom{drawn.stepSeed}};
    for (int i = 0; i < LeadSamples; ++i) {
        uint8_t* sample = samples.at(lead[size_t(i)]);
        if ((*sample & 1) != bitOf(plain.bytes.data(), i)) {
            stepper.flip(sample);
            ++report.changes;
        }
    }

    // Matrix embedding: each block of n selected samples carries k bits as the syndrome of its low
    // bits under the Hamming code, reached by changing at most one sample. The selected samples'
    // parities are gathered as a reader gathers them (on two cores for a large picture), with the
    // word of samples taken for each 64; a block's change is then found from its syndrome, and its
    // sample from its rank among those taken. The changes are made in carrier order, as the +1 / -1
    // choices are drawn.
    const int64_t sampleCount = samples.count();
    const size_t pairs = size_t((sampleCount + 63) / 64);
    // Each pair's usable word is replaced by its word of samples taken as it is gathered.
    std::optional<WordBuffer> plane;
    BitWriter halves[2];
    try {
        plane.emplace(2 * pairs);
        packRaster(view, alpha, plane->words);
        if (!gatherAll(plane->words, pairs, sampleCount, keys.select, uint32_t(threshold), leadSorted, needed,
                       plane->words, halves))
            return Result<EmbedReport>::failure(keyFailure); // the threshold above rules this out
    } catch (const std::bad_alloc&) {
        return Result<EmbedReport>::failure(QStringLiteral("Not enough memory to hide the data in this picture."));
    }
    const uint64_t* parities = halves[0].words();
    const uint64_t* taken = plane->words; // a pair's first word
    const uint8_t* table = syndromeTable();
    size_t word = 0;
    int64_t takenBefore = 0; // samples taken in the words before word
    int64_t bit = 0;
    for (int64_t b = 0; b < blocks; ++b) {
        const uint64_t syndrome = blockSyndrome(table, parities, b * n, n);
        uint64_t message = 0;
        for (int j = 0; j < k; ++j, ++bit) {
            // Past the payload's end the last block's bits are free: they keep the syndrome's own.
            const uint64_t m = bit < bits ? uint64_t(bitOf(payload.data(), bit)) : (syndrome >> j) & 1;
            message |= m << j;
        }
        const uint64_t d = syndrome ^ message;
        if (d == 0)
            continue;
        const int64_t rank = b * n + int64_t(d) - 1;
        for (int c = bitCount(taken[2 * word]); takenBefore + c <= rank; c = bitCount(taken[2 * word])) {
            takenBefore += c;
            ++word;
        }
        uint64_t ones = taken[2 * word];
        for (int64_t skip = rank - takenBefore; skip > 0; --skip)
            ones &= ones - 1;
        stepper.flip(samples.at(int64_t(word) * 64 + __builtin_ctzll(ones)));
        ++report.changes;
    }
    OPENSSL_cleanse(payload.data(), payload.size());
    report.samplesUsed = LeadSamples + needed;
    return report;
}

Opened open(const RasterView& view, const uint8_t* alpha, const QStringList& idKeys)
{
    Opened result;
    if (view.isNull() || idKeys.isEmpty())
        return result;
    const Samples samples{view, alpha};
    const Room room = roomFor(samples.usableSamples(), 1.0);
    if (room.candidates <= 0)
        return result;

    // The leads are read from the picture itself; only a key whose lead verifies has the whole
    // picture's two bits a sample packed, for its payload's samples to be gathered on two cores.
    std::optional<WordBuffer> plane;
    const int64_t sampleCount = samples.count();
    const size_t pairs = size_t((sampleCount + 63) / 64);
    return openFirstKey(samples, room, idKeys, view.width, view.height, sampleCount, pairs, [&] {
        if (!plane) {
            plane.emplace(2 * pairs);
            packRaster(view, alpha, plane->words);
        }
        return static_cast<const uint64_t*>(plane->words);
    });
}

SamplePlane::SamplePlane(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw std::bad_alloc();
    const int64_t samples = 3 * int64_t(width) * height;
    m_pairs = size_t((samples + 63) / 64);
    m_words = allocateWords(2 * m_pairs);
    // The last pair may be partly filled: its bits past the last sample must read as zero.
    m_words[2 * m_pairs - 2] = 0;
    m_words[2 * m_pairs - 1] = 0;
    m_width = width;
    m_height = height;
}

SamplePlane::~SamplePlane()
{
    freeWords(m_words, 2 * m_pairs);
}

SamplePlane::SamplePlane(SamplePlane&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_rowsDone(other.m_rowsDone), m_words(other.m_words),
      m_pairs(other.m_pairs), m_usable(other.m_usable), m_parity(other.m_parity), m_filled(other.m_filled),
      m_next(other.m_next)
{
    other.m_words = nullptr;
    other.m_pairs = 0;
    other.m_width = other.m_height = other.m_rowsDone = 0;
}

SamplePlane& SamplePlane::operator=(SamplePlane&& other) noexcept
{
    if (this != &other) {
        freeWords(m_words, 2 * m_pairs);
        m_width = other.m_width;
        m_height = other.m_height;
        m_rowsDone = other.m_rowsDone;
        m_words = other.m_words;
        m_pairs = other.m_pairs;
        m_usable = other.m_usable;
        m_parity = other.m_parity;
        m_filled = other.m_filled;
        m_next = other.m_next;
        other.m_words = nullptr;
        other.m_pairs = 0;
        other.m_width = other.m_height = other.m_rowsDone = 0;
    }
    return *this;
}

void SamplePlane::appendRows(const uint8_t* bgr, std::ptrdiff_t stride, const uint8_t* alpha, int rows)
{
    rows = std::min(rows, m_height - m_rowsDone);
    if (rows <= 0 || !m_words)
        return;
    PlanePacker packer{m_words, m_next, m_filled, m_usable, m_parity};
    for (int y = 0; y < rows; ++y)
        packer.pixels(bgr + y * stride, 3, alpha ? alpha + int64_t(y) * m_width : nullptr, m_width);
    packer.store();
    m_next = packer.next;
    m_filled = packer.filled;
    m_usable = packer.usable;
    m_parity = packer.parity;
    m_rowsDone += rows;
}

Opened open(const SamplePlane& plane, const QStringList& idKeys)
{
    Opened result;
    if (!plane.complete() || idKeys.isEmpty())
        return result;
    const PlaneSamples samples{plane.words(), 3 * int64_t(plane.width()) * plane.height()};
    const Room room = roomFor(samples.usableSamples(plane.wordPairs()), 1.0);
    if (room.candidates <= 0)
        return result;
    return openFirstKey(samples, room, idKeys, plane.width(), plane.height(), samples.count(), plane.wordPairs(),
                        [&] { return plane.words(); });
}

void detail::gatherWithTables(bool tables)
{
    tablesForced.store(tables, std::memory_order_relaxed);
}

} // namespace orvelle::stealth
