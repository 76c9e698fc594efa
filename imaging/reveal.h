#pragma once

#include "core/payload.h"
#include "core/result.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"

#include <QByteArray>
#include <QString>

namespace orvelle::imaging {

struct RevealedCarrier
{
    Picture picture;           // the carrier as decoded
    payload::Unpacked payload; // its payload, or why there is none
};

// Decodes a carrier and unpacks its payload. The hidden bytes are extracted and deciphered on a
// second thread while the lower rows are still being decoded, so a reveal costs little more than
// the decode itself. A picture that cannot be decoded is an error; a picture without a payload is
// a success whose payload says why. The file's bytes are released as soon as the pixels are
// decoded (move them in to let that save memory).
Result<RevealedCarrier> decodeAndUnpack(QByteArray file, const DecodeLimits& limits = {});
// The same from a file; the error names the file.
Result<RevealedCarrier> decodeFileAndUnpack(const QString& path, const DecodeLimits& limits = {});

} // namespace orvelle::imaging
