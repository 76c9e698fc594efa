#pragma once

#include "core/contacts.h"
#include "core/payload.h"
#include "core/result.h"
#include "core/seal.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "imaging/document.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

// The one way a document becomes a carrier file, for the composer's Save As and `orvelle hide`:
// the header lines, the archive, the seal, the cipher layer, the transparent corner and the PNG
// written atomically.
namespace orvelle::imaging {

enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };

// Every value a save would otherwise draw at random or read from the clock. Only tests give one, to
// compare two roads to the same carrier byte for byte; never reuse one for real data.
struct HideEntropy
{
    std::array<uint8_t, 8> iv{};
    seal::Salt salt{};
    seal::Nonce nonce{};
    QDateTime encodeTime;
    uint64_t stepSeed = 0; // a stealth carrier's +1 / -1 choices (its salt and nonce are the two above)
};

struct SaveOptions
{
    PngOptions png;
    // The corner pixel made fully transparent and painted in cornerColour (blue, green, red), so
    // that a site which flattens transparency onto its own colour can be told apart.
    Corner corner = Corner::None;
    std::array<uint8_t, 3> cornerBgr{24, 24, 24};
    // Sealed for the group's key holders (core/seal.h), unless the group is the reserved one whose
    // key ships with every installation.
    bool seal = true;
    // A stealth carrier (core/stealth.h) under the key the seal would use: no transparent corner, no
    // ordinary header, nothing an onlooker can find without the key, and room for a share of the
    // ordinary capacity only. Refused for the reserved group and with the seal declined; a trial save
    // measures a stealth carrier under a key drawn for it and then forgotten.
    bool stealth = false;
    // A trial save that only measures the file ("Calculate"): the image entry alone, no header lines,
    // no text and no seal; the group may have no key yet.
    bool trial = false;
    const HideEntropy* entropy = nullptr;
};

struct SaveReport
{
    payload::PackReport packed;
    qint64 fileSize = 0;
};

// What a save hides: the archive (sealed when the options and the group allow it) and, for a
// stealth carrier, the plain archive and the ID key it goes in under.
struct HiddenArchive
{
    QByteArray bytes;
    QString stealthKey; // not empty: a stealth carrier under this key
};

// The archive a save hides for this document and group (header lines, text, image entry). The
// visible picture is not read: a caller may build this while the picture is still being decoded.
Result<HiddenArchive> hiddenArchive(const Document& document, const GroupData& group, const SaveOptions& options);

// The rest of a save: the corner, the cipher layer into the picture's low bits (or the stealth
// embedding), the PNG written to path (replaced atomically; on failure the previous file stays
// whole). When the payload does not fit nothing is written and sizes (when given) says by how much
// (hiddenSize > capacity). A refused stealth carrier's kind of refusal goes to refused (when given),
// so that a program can say it in its own language.
Result<SaveReport> hideArchive(Picture visible, HiddenArchive archive, const SaveOptions& options, const QString& path,
                               payload::PackReport* sizes = nullptr, stealth::EmbedRefusal* refused = nullptr);

// Both steps. The document is not changed.
Result<SaveReport> hide(const Document& document, const GroupData& group, const SaveOptions& options,
                        const QString& path, payload::PackReport* sizes = nullptr,
                        stealth::EmbedRefusal* refused = nullptr);

// The corner's pixel position in a picture of this size (x, y); (-1, -1) for Corner::None.
std::array<int, 2> cornerPosition(Corner corner, int width, int height);

} // namespace orvelle::imaging
