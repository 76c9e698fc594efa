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
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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
    explicit KeyStream(const Key32& key) : m_ctx(EVP_CIPHER_CTX_new())
    {
        static const uint8_t zeroIv[16] = {};
        m_ok = m_ctx && EVP_EncryptInit_ex(m_ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), zeroIv) == 1;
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
std::vector<int64_t> leadPositions(const Samples& samples, int64_t usableSamples, const Key32& placesKey)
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
template <typename Visit>
bool scanCandidates(const Samples& samples, const std::vector<int64_t>& leadSorted, const Key32& selectKey,
                    Visit&& visit)
{
    KeyStream stream(selectKey);
    if (!stream.ok())
        return false;
    const RasterView& v = samples.view;
    std::vector<uint8_t> row(static_cast<size_t>(v.width) * 6);
    auto lead = leadSorted.begin();
    int64_t s = 0;
    for (int y = 0; y < v.height; ++y) {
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

// The payload's samples, row by row: the candidates whose value is at most the threshold, gathered
// without a branch on the value (which is random, and would be mispredicted one time in two).
// visitRow(selected, count) returns false to stop.
template <typename VisitRow>
bool scanSelected(const Samples& samples, const std::vector<int64_t>& leadSorted, const Key32& selectKey, int threshold,
                  VisitRow&& visitRow)
{
    KeyStream stream(selectKey);
    if (!stream.ok())
        return false;
    const RasterView& v = samples.view;
    std::vector<uint8_t> row(static_cast<size_t>(v.width) * 6);
    std::vector<uint8_t*> selected(static_cast<size_t>(v.width) * 3 + 1);
    auto lead = leadSorted.begin();
    // The next lead sample, or one past the last sample when none is left.
    int64_t nextLead = lead != leadSorted.end() ? *lead : samples.count();
    int64_t s = 0;
    const auto t = uint32_t(threshold);
    for (int y = 0; y < v.height; ++y) {
        if (!stream.fill(row.data(), row.size()))
            return false;
        uint8_t* px = v.row(y);
        const uint8_t* a = samples.alpha ? samples.alpha + int64_t(y) * v.width : nullptr;
        const uint8_t* r = row.data();
        size_t count = 0;
        for (int x = 0; x < v.width; ++x, px += v.bytesPerPixel, s += 3, r += 6) {
            const uint32_t usable = a ? uint32_t(a[x] != 0) : 1u;
            for (int c = 0; c < 3; ++c) {
                uint32_t take =
                    usable & valueUsable(px[c]) & uint32_t((uint32_t(r[2 * c]) | uint32_t(r[2 * c + 1]) << 8) <= t);
                if (s + c == nextLead) {
                    take = 0;
                    ++lead;
                    nextLead = lead != leadSorted.end() ? *lead : samples.count();
                }
                selected[count] = px + c;
                count += take;
            }
        }
        if (count && !visitRow(selected.data(), count))
            return true;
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
    std::vector<int64_t> histogram(65536, 0);
    if (!scanCandidates(samples, leadSorted, keys.select, [&](uint8_t*, uint16_t r) {
            ++histogram[r];
            return true;
        }))
        return Result<EmbedReport>::failure(keyFailure);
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
    // bits under the Hamming code, reached by changing at most one sample.
    std::vector<uint8_t*> members(static_cast<size_t>(n));
    int64_t filled = 0;
    int64_t syndrome = 0;
    int64_t done = 0;
    int64_t bit = 0;
    scanSelected(samples, leadSorted, keys.select, threshold, [&](uint8_t* const* selected, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t* sample = selected[i];
            members[size_t(filled)] = sample;
            ++filled;
            syndrome ^= filled & -int64_t(*sample & 1);
            if (filled < n)
                continue;
            int64_t message = 0;
            for (int j = 0; j < k; ++j, ++bit) {
                // Past the payload's end the last block's bits are free: they keep the syndrome's own.
                const int64_t b = bit < bits ? bitOf(payload.data(), bit) : (syndrome >> j) & 1;
                message |= b << j;
            }
            if (const int64_t d = syndrome ^ message) {
                stepper.flip(members[size_t(d - 1)]);
                ++report.changes;
            }
            filled = 0;
            syndrome = 0;
            if (++done == blocks)
                return false;
        }
        return true;
    });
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

    for (int i = 0; i < idKeys.size(); ++i) {
        QByteArray ikm = ansi::fromUnicode(idKeys[i]);
        Wipe<QByteArray> wipeIkm{ikm};
        Key32 placesKey{};
        Wipe<Key32> wipePlaces{placesKey};
        if (ikm.isEmpty() ||
            !hkdf(ikm, nullptr, 0, infoFor(PlacesInfo, view.width, view.height), placesKey.data(), placesKey.size()))
            continue;
        const std::vector<int64_t> lead = leadPositions(samples, room.usableSamples, placesKey);
        if (lead.empty())
            continue;
        Lead read;
        for (int b = 0; b < LeadSamples; ++b)
            read.bytes[size_t(b >> 3)] |= uint8_t((*samples.at(lead[size_t(b)]) & 1) << (b & 7));

        // The length block's tag is where a wrong key ends, after these few samples.
        Subkeys keys;
        uint8_t block[LengthBlockSize] = {};
        if (!deriveSubkeys(ikm, read.salt(), view.width, view.height, keys) ||
            !gcm(false, keys.length, read.nonce(), read.bytes.data(), SaltSize + NonceSize, read.lengthBlock(),
                 LengthBlockSize, block, read.tag()))
            continue;
        const int64_t length =
            int64_t(block[0]) | int64_t(block[1]) << 8 | int64_t(block[2]) << 16 | int64_t(block[3]) << 24;
        const int threshold = block[4] | block[5] << 8;
        const int k = block[6];
        if (k < 1 || k > MaxCodeBits || block[7] != 0 || length > INT32_MAX - Framing)
            continue;
        const int64_t bits = (length + TagSize) * 8;
        const int64_t n = (int64_t(1) << k) - 1;
        const int64_t blocks = (bits + k - 1) / k;
        if (blocks * n > room.candidates)
            continue;

        std::vector<int64_t> leadSorted = lead;
        std::sort(leadSorted.begin(), leadSorted.end());
        std::vector<uint8_t> payload(static_cast<size_t>(length + TagSize), 0);
        int64_t filled = 0;
        int64_t syndrome = 0;
        int64_t done = 0;
        int64_t bit = 0;
        scanSelected(samples, leadSorted, keys.select, threshold, [&](uint8_t* const* selected, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                ++filled;
                syndrome ^= filled & -int64_t(*selected[i] & 1);
                if (filled < n)
                    continue;
                for (int j = 0; j < k && bit < bits; ++j, ++bit)
                    payload[size_t(bit >> 3)] |= uint8_t(((syndrome >> j) & 1) << (bit & 7));
                filled = 0;
                syndrome = 0;
                if (++done == blocks)
                    return false;
            }
            return true;
        });
        if (done < blocks) {
            OPENSSL_cleanse(payload.data(), payload.size());
            continue;
        }
        QByteArray archive(qsizetype(length), Qt::Uninitialized);
        auto* out = reinterpret_cast<uint8_t*>(archive.data());
        const bool verified =
            gcm(false, keys.payload, read.nonce(), nullptr, 0, payload.data(), length, out, payload.data() + length);
        OPENSSL_cleanse(payload.data(), payload.size());
        if (!verified) {
            // With the right key and altered samples these bytes are the plaintext, unauthenticated.
            OPENSSL_cleanse(archive.data(), size_t(archive.size()));
            continue;
        }
        result.keyIndex = i;
        result.archive = std::move(archive);
        return result;
    }
    return result;
}

} // namespace orvelle::stealth
