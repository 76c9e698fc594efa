#pragma once

#include "core/payload.h"
#include "core/result.h"
#include "imaging/codecs.h"

#include <QString>

namespace orvelle::imaging {

// The payload of a carrier file, for callers that never show the carrier. A plain (not interlaced)
// PNG is read from the file as libpng hands over its rows: the hidden bits are taken from each row
// as it comes, and neither the file nor the picture is ever held whole. Every row is still decoded
// and checked, so the results, the errors included, are those of decodeFileAndUnpack. Other files
// (interlaced PNG, JPEG) go through decodeFileAndUnpack itself.
Result<payload::Unpacked> unpackCarrierFile(const QString& path, const DecodeLimits& limits = {});

} // namespace orvelle::imaging
