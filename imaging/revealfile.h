#pragma once

#include "core/payload.h"
#include "core/result.h"
#include "core/stealth.h"
#include "imaging/codecs.h"

#include <QString>

#include <optional>

namespace orvelle::imaging {

// The payload of a carrier file, for callers that never show the carrier. A plain (not interlaced)
// PNG is read from the file as libpng hands over its rows: the hidden bits are taken from each row
// as it comes, and neither the file nor the picture is ever held whole. Every row is still decoded
// and checked, so the results, the errors included, are those of decodeFileAndUnpack. Other files
// (interlaced PNG, JPEG) go through decodeFileAndUnpack itself.
Result<payload::Unpacked> unpackCarrierFile(const QString& path, const DecodeLimits& limits = {});

// The same, for a caller that searches the pixels of a picture holding no ordinary payload (a
// stealth carrier, or a clean picture). When the first rows show that the picture holds no ordinary
// payload, the rest is decoded into pixels as the file is read, so that the file is read and
// decoded once: pixels is then the picture decodeFile gives. It is left empty otherwise (a payload
// was found, or the file was one the streaming reader leaves to libpng), and the caller that still
// needs the pixels decodes the file itself.
Result<payload::Unpacked> unpackCarrierFile(const QString& path, std::optional<Picture>* pixels,
                                            const DecodeLimits& limits = {});

// The same for a caller that only searches the pixels and never shows them (the command-line tool):
// what the search needs of each sample is kept as the rows are decoded, a quarter of the picture's
// size, in place of the picture. plane is then complete; it is left empty where pixels would be.
Result<payload::Unpacked> unpackCarrierFile(const QString& path, std::optional<stealth::SamplePlane>* plane,
                                            const DecodeLimits& limits = {});

} // namespace orvelle::imaging
