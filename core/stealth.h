#pragma once

#include "core/carrier.h"
#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Stealth carriers: a payload that only the holders of a group's ID key can find, let alone read.
//
// An ordinary or sealed carrier announces itself to anyone who knows the format (the length in the
// first low bits, the cipher password built from the picture's size, the seal's magic). A stealth
// carrier keeps nothing outside the key: the key chooses which colour samples carry the data, the
// length travels enciphered and authenticated, the samples change by +1 or -1 rather than having
// their low bit replaced, and matrix embedding makes fewer changes than there are hidden bits.
// Samples at 0 or 255 and transparent pixels are never touched, nor is a 0 or 255 made; the alpha
// plane is never read or changed. The layout is in docs/format.md, "Stealth payload (version 2)".
namespace orvelle::stealth {

// Values a hide would draw at random. Only tests give them (known-answer vectors, byte-identity of
// two roads); never reuse one for real data.
struct Entropy
{
    std::array<uint8_t, 16> salt{};
    std::array<uint8_t, 12> nonce{};
    uint64_t stepSeed = 0; // chooses +1 or -1 where either keeps the value in range
};

// The share of the ordinary capacity (trunc(3*W*H/8) - 8 bytes) that a stealth carrier may use by
// default: past it, classical detectors begin to tell carriers from clean pictures.
double defaultBudgetShare();

// The largest archive, in bytes, that a stealth carrier of this picture can hold within the share of
// the ordinary capacity of its usable samples, framing taken off. alpha, when not null, is the alpha
// plane (width*height bytes, row by row); its fully transparent pixels and 0 or 255 samples carry nothing.
int64_t capacity(const RasterView& view, const uint8_t* alpha, double share = defaultBudgetShare());

struct EmbedReport
{
    int64_t payloadBytes = 0; // the archive's size
    int64_t budgetBytes = 0;  // capacity() for this picture and share
    int64_t samplesUsed = 0;  // colour samples the code read
    int64_t changes = 0;      // samples changed by one
};

// Hides the archive in the raster under the ID key. A payload over the budget is refused with a
// message that gives both sizes, and the raster is left as it was.
Result<EmbedReport> embed(const RasterView& view, const uint8_t* alpha, const QByteArray& archive,
                          const QString& idKey, double share = defaultBudgetShare(),
                          const Entropy* entropy = nullptr);

struct Opened
{
    int keyIndex = -1;  // the first key that found an authenticated payload; -1 when none did
    QByteArray archive; // what was hidden, empty unless a key found it
    bool ok() const { return keyIndex >= 0; }
};

// Tries each key in order. A wrong key is refused after the few samples that hold the enciphered
// length, so a long key list costs little; altered samples and a wrong key cannot be told apart.
Opened open(const RasterView& view, const uint8_t* alpha, const QStringList& idKeys);

} // namespace orvelle::stealth
