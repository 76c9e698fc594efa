#pragma once

// What the stealth carrier's embedding (stealth.cpp) and its open (stealthopen.cpp) share: the
// layout's sizes, the keys and ciphers (stealthkeys.cpp), the samples as the carrier numbers them, the
// lead's places, the room a picture gives, and the gathered bits' syndromes. Not for use outside
// core/stealth*.
#include "core/carrier.h"
#include "core/cryptoutil.h"

#include <QByteArray>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace orvelle::stealth::internal {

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
QByteArray infoFor(const char* label, int width, int height);

bool deriveSubkeys(const QByteArray& ikm, const uint8_t* salt, int width, int height, Subkeys& keys);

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

// AES-256-GCM over in (n bytes) into out; the tag is written when enciphering and checked when
// deciphering. False on any failure, a tag that does not verify included.
bool gcm(bool encrypt, const Key32& key, const uint8_t* nonce, const uint8_t* aad, int aadSize, const uint8_t* in,
         qsizetype n, uint8_t* out, uint8_t* tag);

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
    // The samples that can carry data (of rows [yFrom, yTo), or all). Embedding never changes the
    // count, so the reader finds the writer's.
    int64_t usableSamples(int yFrom = 0, int yTo = -1) const
    {
        if (yTo < 0)
            yTo = view.height;
        int64_t n = 0;
        for (int y = yFrom; y < yTo; ++y) {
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

// Budget and room for a picture with this many usable samples.
struct Room
{
    int64_t usableSamples = 0;
    int64_t candidates = 0; // usable samples outside the lead
    int64_t capacity = 0;   // largest archive
};

Room roomFor(int64_t usableSamples, double share);

// Everything the lead's samples carry, and the length block it authenticates.
struct Lead
{
    std::array<uint8_t, LeadBytes> bytes{};
    uint8_t* salt() { return bytes.data(); }
    uint8_t* nonce() { return bytes.data() + SaltSize; }
    uint8_t* lengthBlock() { return bytes.data() + SaltSize + NonceSize; }
    uint8_t* tag() { return bytes.data() + SaltSize + NonceSize + LengthBlockSize; }
};

// Words for a plane or a gathering: on 2 MB pages for a large one.
uint64_t* allocateWords(size_t count);
void freeWords(uint64_t* words, size_t count) noexcept;

struct WordBuffer
{
    uint64_t* words = nullptr;
    size_t count = 0;
    explicit WordBuffer(size_t n) : words(allocateWords(n)), count(n) {}
    ~WordBuffer() { freeWords(words, count); }
    WordBuffer(const WordBuffer&) = delete;
    WordBuffer& operator=(const WordBuffer&) = delete;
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

// Samples::usableSamples() counted on two cores for a large picture, each over half the rows.
int64_t usableSamplesOnTwoCores(const Samples& samples);

// The pairs of words of a whole raster, packed on two cores for a large picture: the second half
// starts at a pixel whose first sample's index is a multiple of 64, so that no word is shared.
void packRaster(const RasterView& view, const uint8_t* alpha, uint64_t* words);

// Without the processor's popcount instruction (not in the baseline the programs are built for),
// std::popcount is a library call; this is a few operations inline.
inline int bitCount(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return int((x * 0x0101010101010101ULL) >> 56);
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

// syndromeTable[byte]: the XOR of the positions (0 to 7) of its ones, and their parity in bit 3.
const uint8_t* syndromeTable();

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

// The parities of the payload's samples, in order, gathered on two cores for a large picture (each
// takes half the pairs of words from its own point of the keystream, and the second half's bits are
// put behind the first's in halves[0], unless join is false: the halves then stay apart, each with two
// zero words behind its last bit). False when the samples are too few for the blocks.
// takes, when not null, receives each pair's word of the samples taken in the place of its first
// word (takes may be the plane's own words: a pair's usable word is not read again once taken).
bool gatherAll(const uint64_t* words, size_t pairs, int64_t sampleCount, const Key32& selectKey, uint32_t threshold,
               const std::vector<int64_t>& leadSorted, int64_t needed, uint64_t* takes, BitWriter (&halves)[2],
               bool join = true);

} // namespace orvelle::stealth::internal
