#pragma once
// The two ways the streaming reveal and the picture decoder read a plain PNG's rows, for tests and
// benchmarks that must hold one against the other.
#include "imaging/codecs.h"
#include "imaging/revealfile.h"

namespace orvelle::imaging::detail {

enum class PngRoad {
    Fast,   // the IDAT chunks inflated by ISA-L (8-bit RGB and RGBA), libpng for anything else
    Libpng, // every row through libpng
};

// unpackCarrierFile reading by the given road; taken, when given, says which road gave the answer
// (Fast only when the fast reader read every row: a file it leaves, or fails on, is read by libpng).
// pixels and plane as in unpackCarrierFile (at most one of them).
Result<payload::Unpacked> unpackCarrierFileBy(const QString& path, const DecodeLimits& limits, PngRoad road,
                                              PngRoad* taken = nullptr, std::optional<Picture>* pixels = nullptr,
                                              std::optional<stealth::SamplePlane>* plane = nullptr);

// The picture decoder's PNG reading by the given road, with taken as above.
Result<Picture> decodePngBy(const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows,
                            PngRoad road, PngRoad* taken = nullptr);

} // namespace orvelle::imaging::detail
