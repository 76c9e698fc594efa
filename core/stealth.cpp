// The stealth carrier's embedding: the budget, the lead and the payload written into the picture.
#include "core/stealth.h"

#include "core/ansi.h"
#include "core/cryptoutil.h"
#include "core/stealth_internal.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace orvelle::stealth {

using namespace internal;

namespace {

// The largest share at which Sample Pair Analysis stayed within each test photograph's own clean
// spread (one saturated photograph left it at 0.15); docs/steganalysis.md has the figures.
constexpr double DefaultShare = 0.10;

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

namespace {

// The checks made before anything is drawn, against the picture's room for the share.
EmbedRefusal roomRefusal(const Samples& samples, const Room& room, int64_t archiveBytes, double share)
{
    EmbedRefusal refusal;
    // A picture mostly at 0 or 255 (or transparent) may hold nothing at all: say why, rather than
    // only that the data is too large.
    if (room.capacity <= 0) {
        const int64_t visible = samples.visibleSamples();
        if (roomFor(visible, share).capacity > 0) {
            refusal.kind = Refusal::TooFewUsableSamples;
            refusal.usableSamples = room.usableSamples;
            refusal.visibleSamples = visible;
            return refusal;
        }
    }
    if (archiveBytes > room.capacity || archiveBytes > INT32_MAX - Framing) {
        refusal.kind = Refusal::OverBudget;
        refusal.payloadBytes = archiveBytes;
        refusal.budgetBytes = room.capacity;
    }
    return refusal;
}

} // namespace

QString refusalText(const EmbedRefusal& refusal)
{
    switch (refusal.kind) {
    case Refusal::None:
        break;
    case Refusal::NoPicture:
        return QStringLiteral("There is no visible image to hide the data in.");
    case Refusal::TooFewUsableSamples:
        return QStringLiteral("Too few of this image's colour samples can carry stealth data: only %1 of its %2 visible "
                              "samples lie between 0 and 255, and samples at 0 or 255 are never changed.")
            .arg(sizeText(refusal.usableSamples), sizeText(refusal.visibleSamples));
    case Refusal::NearlyNoUsableSamples:
        return QStringLiteral("Too few of this image's colour samples can carry stealth data: nearly all of them are "
                              "transparent or at 0 or 255, and those are never changed.");
    case Refusal::OverBudget:
        return QStringLiteral("The data to hide takes %1 bytes; a stealth picture of this image holds at most %2 bytes.")
            .arg(sizeText(refusal.payloadBytes), sizeText(refusal.budgetBytes));
    case Refusal::KeyUnusable:
        return QStringLiteral("The group's ID key cannot hide the picture.");
    case Refusal::NoRandomSource:
        return QStringLiteral("The system's random source gave no bytes; the picture cannot be hidden.");
    case Refusal::CipherFailed:
        return QStringLiteral("The picture could not be enciphered.");
    case Refusal::OutOfMemory:
        return QStringLiteral("Not enough memory to hide the data in this picture.");
    }
    return QString();
}

EmbedRefusal checkRoom(const RasterView& view, const uint8_t* alpha, int64_t archiveBytes, double share)
{
    if (view.isNull())
        return EmbedRefusal{Refusal::NoPicture};
    const Samples samples{view, alpha};
    return roomRefusal(samples, roomFor(samples.usableSamples(), share), archiveBytes, share);
}

Result<EmbedReport> embed(const RasterView& view, const uint8_t* alpha, const QByteArray& archive, const QString& idKey,
                          double share, const Entropy* entropy, EmbedRefusal* refusal)
{
    if (refusal)
        *refusal = {};
    const auto refuse = [refusal](const EmbedRefusal& why) {
        if (refusal)
            *refusal = why;
        return Result<EmbedReport>::failure(refusalText(why));
    };
    const auto refuseFor = [&refuse](Refusal kind) { return refuse(EmbedRefusal{kind}); };
    if (view.isNull())
        return refuseFor(Refusal::NoPicture);
    const Samples samples{view, alpha};
    const Room room = roomFor(samples.usableSamples(), share);
    EmbedReport report;
    report.payloadBytes = archive.size();
    report.budgetBytes = room.capacity;
    if (const EmbedRefusal noRoom = roomRefusal(samples, room, archive.size(), share); noRoom.refused())
        return refuse(noRoom);

    Entropy drawn;
    if (entropy) {
        drawn = *entropy;
    } else if (RAND_bytes(drawn.salt.data(), SaltSize) != 1 || RAND_bytes(drawn.nonce.data(), NonceSize) != 1 ||
               RAND_bytes(reinterpret_cast<uint8_t*>(&drawn.stepSeed), sizeof drawn.stepSeed) != 1) {
        return refuseFor(Refusal::NoRandomSource);
    }

    QByteArray ikm = ansi::fromUnicode(idKey);
    Wipe<QByteArray> wipeIkm{ikm};
    Key32 placesKey{};
    Wipe<Key32> wipePlaces{placesKey};
    Subkeys keys;
    if (ikm.isEmpty() ||
        !hkdf(ikm, nullptr, 0, infoFor(PlacesInfo, view.width, view.height), placesKey.data(), placesKey.size()) ||
        !deriveSubkeys(ikm, drawn.salt.data(), view.width, view.height, keys))
        return refuseFor(Refusal::KeyUnusable);
    const std::vector<int64_t> lead = leadPositions(samples, room.usableSamples, placesKey);
    // Only where nearly every sample is transparent or at 0 or 255 do the bounded draws find too few
    // usable ones.
    if (lead.empty())
        return refuseFor(Refusal::NearlyNoUsableSamples);
    std::vector<int64_t> leadSorted = lead;
    std::sort(leadSorted.begin(), leadSorted.end());

    // The payload: the archive under AES-256-GCM, its tag behind it.
    const qsizetype payloadSize = archive.size() + TagSize;
    std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
    if (!gcm(true, keys.payload, drawn.nonce.data(), nullptr, 0, reinterpret_cast<const uint8_t*>(archive.constData()),
             archive.size(), payload.data(), payload.data() + archive.size()))
        return refuseFor(Refusal::CipherFailed);
    const int64_t bits = int64_t(payloadSize) * 8;
    const int k = codeBitsFor(bits, room.candidates);
    if (k == 0) // the capacity check above rules this out
        return refuseFor(Refusal::KeyUnusable);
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
        return refuseFor(Refusal::KeyUnusable);
    for (size_t i = 0; i < histogram.size(); ++i)
        histogram[i] += lowerHalf[i];
    int threshold = 0;
    for (int64_t sum = 0; threshold < 65536; ++threshold) {
        sum += histogram[size_t(threshold)];
        if (sum >= needed)
            break;
    }
    if (threshold == 65536)
        return refuseFor(Refusal::KeyUnusable);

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
        return refuseFor(Refusal::CipherFailed);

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
            return refuseFor(Refusal::KeyUnusable); // the threshold above rules this out
    } catch (const std::bad_alloc&) {
        return refuseFor(Refusal::OutOfMemory);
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

} // namespace orvelle::stealth
