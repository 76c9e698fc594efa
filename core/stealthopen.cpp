// The stealth carrier's open: the two bits a sample an open needs (a plane), the payload's samples
// gathered from them, their syndromes, and the search of a store's keys.
#include "core/stealth.h"
#include "core/stealth_internal.h"

#include "core/ansi.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVELLE_STEALTH_BMI2 1
#endif

namespace orvelle::stealth {

using namespace internal;

// For each 64 samples (sample s in bit s mod 64) a pair of words: which samples may carry data,
// then their parities. The lead needs a few hundred samples of them; the payload needs the
// candidates whose keyed value is at most the threshold, 64 at a time: the keystream's 128 bytes
// compared in vector registers, the usable word, the lead's samples taken off, and the parities of
// what is left packed one after the other.

namespace internal {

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

} // namespace internal

namespace {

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

} // namespace

void internal::packRaster(const RasterView& view, const uint8_t* alpha, uint64_t* words)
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

namespace {

// The samples as the lead reads them from a plane.
struct PlaneSamples
{
    const uint64_t* words;
    int64_t samples;
    int64_t count() const { return samples; }
    bool usable(int64_t s) const { return (words[2 * size_t(s >> 6)] >> (s & 63)) & 1; }
    uint8_t parity(int64_t s) const { return uint8_t((words[2 * size_t(s >> 6) + 1] >> (s & 63)) & 1); }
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

} // namespace

int64_t internal::usableSamplesOnTwoCores(const Samples& samples)
{
    const RasterView& view = samples.view;
    const bool split = samples.count() >= TwoCoresFrom && view.height >= 2;
    const int middle = split ? view.height / 2 : view.height;
    int64_t counts[2] = {0, 0};
    onTwoCores(split, [&](int half) {
        counts[half] = half == 0 ? samples.usableSamples(0, middle) : samples.usableSamples(middle, view.height);
    });
    return counts[0] + counts[1];
}

const uint8_t* internal::syndromeTable()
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

namespace {

// The gathered bits as the two halves of the plane left them: the first half's, then the second's.
// Read where they lie rather than joined: the join is a serial copy, and the pages it writes are
// faulted in one by one.
struct Gathered
{
    const uint64_t* first = nullptr;
    int64_t firstCount = 0;
    const uint64_t* second = nullptr;

    // The syndrome of the block of n bits from bit start on; the one block across the halves is put
    // together in scratch first.
    uint64_t blockSyndrome(const uint8_t* table, int64_t start, int64_t n, std::vector<uint64_t>& scratch) const
    {
        if (start + n <= firstCount)
            return internal::blockSyndrome(table, first, start, n);
        if (start >= firstCount)
            return internal::blockSyndrome(table, second, start - firstCount, n);
        scratch.assign(size_t((n + 63) / 64 + 2), 0);
        int64_t at = 0;
        const auto append = [&scratch, &at](uint64_t bits, int count) {
            if (count < 64)
                bits &= (uint64_t(1) << count) - 1;
            const auto w = size_t(at >> 6);
            const int off = int(at & 63);
            scratch[w] |= bits << off;
            if (off && off + count > 64)
                scratch[w + 1] |= bits >> (64 - off);
            at += count;
        };
        for (int64_t from = start; from < firstCount; from += 64)
            append(bitsAt(first, from), int(std::min<int64_t>(64, firstCount - from)));
        const int64_t rest = start + n - firstCount;
        for (int64_t from = 0; from < rest; from += 64)
            append(bitsAt(second, from), int(std::min<int64_t>(64, rest - from)));
        return internal::blockSyndrome(table, scratch.data(), 0, n);
    }
};

void syndromes(const Gathered& bits, int64_t firstBlock, int64_t lastBlock, int k, uint8_t* payload,
               int64_t payloadBits)
{
    const uint8_t* table = syndromeTable();
    std::vector<uint64_t> scratch;
    const int64_t n = (int64_t(1) << k) - 1;
    const int64_t payloadBytes = payloadBits / 8;
    // firstBlock is a multiple of 8, so its bits start on a byte of the payload.
    int64_t byteAt = firstBlock * k / 8;
    uint64_t pending = 0;
    int pendingBits = 0;
    for (int64_t b = firstBlock; b < lastBlock; ++b) {
        const uint64_t syndrome = bits.blockSyndrome(table, b * n, n, scratch);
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

} // namespace

bool internal::gatherAll(const uint64_t* words, size_t pairs, int64_t sampleCount, const Key32& selectKey,
                         uint32_t threshold, const std::vector<int64_t>& leadSorted, int64_t needed, uint64_t* takes,
                         BitWriter (&halves)[2], bool join)
{
    const bool split = sampleCount >= TwoCoresFrom;
    const size_t middle = split ? pairs / 2 : pairs;
    bool ok[2] = {true, true};
    onTwoCores(split, [&](int half) {
        try {
            // To be joined, the first half's buffer takes the second's bits behind its own: room for
            // every pair.
            halves[half].reserve(half == 0 ? (join ? pairs : middle) : pairs - middle);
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
    if (!join) {
        for (BitWriter& half : halves) {
            half.words()[half.used] = 0; // bitsAt reads a word past the last bit
            half.words()[half.used + 1] = 0;
        }
        return true;
    }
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

namespace {

// The payload of a key whose lead verified, from the plane's words: its samples gathered, its
// syndromes taken, deciphered and checked. False when the payload's tag does not verify (a damaged
// sample, or a lead that verified by chance).
bool openPayload(const uint64_t* words, size_t pairs, int64_t sampleCount, const LeadFound& found, QByteArray& archive)
{
    const bool split = sampleCount >= TwoCoresFrom;
    const int64_t n = (int64_t(1) << found.k) - 1;
    BitWriter halves[2];
    if (!gatherAll(words, pairs, sampleCount, found.keys.select, found.threshold, found.leadSorted, found.blocks * n,
                   nullptr, halves, false))
        return false;
    const Gathered gathered{halves[0].words(), halves[0].count, halves[1].words()};

    const int64_t bits = (found.length + TagSize) * 8;
    std::vector<uint8_t> payload(static_cast<size_t>(found.length + TagSize), 0);
    // The blocks in two runs of whole payload bytes, one on each core for a large picture.
    const int64_t blocksMiddle = split ? found.blocks / 2 / 8 * 8 : found.blocks;
    onTwoCores(split, [&](int half) {
        if (half == 0)
            syndromes(gathered, 0, blocksMiddle, found.k, payload.data(), bits);
        else
            syndromes(gathered, blocksMiddle, found.blocks, found.k, payload.data(), bits);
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

Opened open(const RasterView& view, const uint8_t* alpha, const QStringList& idKeys)
{
    Opened result;
    if (view.isNull() || idKeys.isEmpty())
        return result;
    const Samples samples{view, alpha};
    const Room room = roomFor(usableSamplesOnTwoCores(samples), 1.0);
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
    // The rows are decoded on one core: the other clears the pages they will be packed into. The
    // contents are not touched, so the packer may write wherever the system has got to; an older
    // system that does not know the advice simply faults the pages as they are written.
    const size_t bytes = 2 * m_pairs * sizeof(uint64_t);
    if (bytes >= LargeFrom) {
        try {
            m_populating = std::thread([words = m_words, bytes] { (void)madvise(words, bytes, MADV_POPULATE_WRITE); });
        } catch (const std::system_error&) {
        }
    }
}

void SamplePlane::stopPopulating() noexcept
{
    if (m_populating.joinable())
        m_populating.join();
}

SamplePlane::~SamplePlane()
{
    stopPopulating();
    freeWords(m_words, 2 * m_pairs);
}

SamplePlane::SamplePlane(SamplePlane&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_rowsDone(other.m_rowsDone), m_words(other.m_words),
      m_pairs(other.m_pairs), m_usable(other.m_usable), m_parity(other.m_parity), m_filled(other.m_filled),
      m_next(other.m_next), m_usableSamples(other.m_usableSamples), m_populating(std::move(other.m_populating))
{
    other.m_words = nullptr;
    other.m_pairs = 0;
    other.m_width = other.m_height = other.m_rowsDone = 0;
    other.m_usableSamples = 0;
}

SamplePlane& SamplePlane::operator=(SamplePlane&& other) noexcept
{
    if (this != &other) {
        stopPopulating();
        freeWords(m_words, 2 * m_pairs);
        m_usableSamples = other.m_usableSamples;
        m_populating = std::move(other.m_populating);
        other.m_usableSamples = 0;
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
    // The usable samples of the pairs these rows completed, while their words are still in the cache;
    // the last pair's once the plane is complete.
    for (size_t i = m_next; i < packer.next; ++i)
        m_usableSamples += bitCount(m_words[2 * i]);
    if (m_rowsDone + rows == m_height && packer.filled)
        m_usableSamples += bitCount(packer.usable);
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
    const Room room = roomFor(plane.usableSamples(), 1.0);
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
