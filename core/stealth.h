#pragma once

#include "core/carrier.h"
#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <thread>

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

// Why an embedding was refused. refusalText() gives the English words (the error text of embed(),
// which the command-line tool prints); a program that speaks another language words the kind from its
// own catalogue, with the figures beside it.
enum class Refusal {
    None,
    NoPicture,             // there is no visible picture
    TooFewUsableSamples,   // the budget is nothing because the samples are nearly all 0, 255 or
                           // transparent: usableSamples of visibleSamples could carry data
    NearlyNoUsableSamples, // the lead's places could not all be drawn from the few usable samples
    OverBudget,            // payloadBytes is more than budgetBytes
    KeyUnusable,           // the ID key gives no keys (or a step the budget rules out failed)
    NoRandomSource,        // the system's random source gave no bytes
    CipherFailed,          // the cipher library failed
    OutOfMemory,
};

struct EmbedRefusal
{
    Refusal kind = Refusal::None;
    int64_t payloadBytes = 0;   // OverBudget: the archive's size
    int64_t budgetBytes = 0;    // OverBudget: capacity()
    int64_t usableSamples = 0;  // TooFewUsableSamples: samples that may carry data
    int64_t visibleSamples = 0; // TooFewUsableSamples: samples of pixels that are not fully transparent
    bool refused() const { return kind != Refusal::None; }
};

// The English words for a refusal, figures included; empty for none.
QString refusalText(const EmbedRefusal& refusal);

// Whether an archive of this many bytes has room in this picture: the first checks embed() makes
// (a picture, usable samples, the budget), for a caller that needs the kind of a refusal it met.
EmbedRefusal checkRoom(const RasterView& view, const uint8_t* alpha, int64_t archiveBytes,
                       double share = defaultBudgetShare());

// Hides the archive in the raster under the ID key. A payload over the budget is refused with a
// message that gives both sizes, and the raster is left as it was. refusal, when given, receives
// the kind of a refusal (Refusal::None on success).
Result<EmbedReport> embed(const RasterView& view, const uint8_t* alpha, const QByteArray& archive,
                          const QString& idKey, double share = defaultBudgetShare(),
                          const Entropy* entropy = nullptr, EmbedRefusal* refusal = nullptr);

struct Opened
{
    int keyIndex = -1;  // the first key that found an authenticated payload; -1 when none did
    QByteArray archive; // what was hidden, empty unless a key found it
    bool ok() const { return keyIndex >= 0; }
};

// Tries each key in order. A wrong key is refused after the few samples that hold the enciphered
// length, so a long key list costs little; altered samples and a wrong key cannot be told apart.
Opened open(const RasterView& view, const uint8_t* alpha, const QStringList& idKeys);

// What an open needs of each colour sample, and no more: whether it may carry data (not 0 or 255,
// its pixel not transparent) and the parity of its value. Two bits a sample, a quarter of the
// picture's colour bytes, so that a reader that never shows the picture need not hold it: the rows
// are handed over as they are decoded, in order, and forgotten.
class SamplePlane
{
public:
    // Room for a picture of this size. Throws std::bad_alloc.
    SamplePlane(int width, int height);
    ~SamplePlane();
    SamplePlane(SamplePlane&& other) noexcept;
    SamplePlane& operator=(SamplePlane&& other) noexcept;
    SamplePlane(const SamplePlane&) = delete;
    SamplePlane& operator=(const SamplePlane&) = delete;

    // The next rows, top first: blue, green and red bytes (3 * width a row, stride bytes apart), and
    // the alpha plane's rows (width bytes a row) or null for a picture without alpha.
    void appendRows(const uint8_t* bgr, std::ptrdiff_t stride, const uint8_t* alpha, int rows);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int rowsDone() const { return m_rowsDone; }
    bool complete() const { return m_height > 0 && m_rowsDone == m_height; }

    // For each 64 samples (sample s in bit s mod 64), a word of which may carry data, then a word of
    // their parities; bits past the last sample are zero. Only whole rows handed over are filled.
    const uint64_t* words() const { return m_words; }
    size_t wordPairs() const { return m_pairs; }
    // How many samples of the rows handed over may carry data, counted as they were packed (exact
    // once the plane is complete).
    int64_t usableSamples() const { return m_usableSamples; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_rowsDone = 0;
    uint64_t* m_words = nullptr;
    size_t m_pairs = 0;
    // The partly filled pair of words that the next row continues.
    uint64_t m_usable = 0;
    uint64_t m_parity = 0;
    int m_filled = 0;
    size_t m_next = 0; // the pair the partial words go to
    int64_t m_usableSamples = 0;
    // A large plane's pages are faulted in (and cleared by the system) on another core while the
    // first rows are decoded, rather than one by one as the rows reach them.
    std::thread m_populating;
    void stopPopulating() noexcept;
};

// The same search over a complete plane: the same answers as open() over the picture it was made
// from. The payload's samples are gathered on two cores where there are two.
Opened open(const SamplePlane& plane, const QStringList& idKeys);

namespace detail {
// For tests: gathers the payload's bits with tables even where the processor's bit extraction is
// used, so that both ways are held to the same answers.
void gatherWithTables(bool tables);
} // namespace detail

} // namespace orvelle::stealth
