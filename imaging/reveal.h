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
// progress receives the share of the picture decoded, on the calling thread.
Result<RevealedCarrier> decodeAndUnpack(QByteArray file, const DecodeLimits& limits = {},
                                        const Progress& progress = {});
// The same from a file; the error names the file.
Result<RevealedCarrier> decodeFileAndUnpack(const QString& path, const DecodeLimits& limits = {},
                                            const Progress& progress = {});

// The image entry a composer hides when the user gave no image: a 5 x 5 PNG whose every pixel is
// fully transparent. The reader and the command-line tool say "no hidden image" for it.
bool isTextOnlyPlaceholder(const QByteArray& imageEntry);

} // namespace orvelle::imaging
