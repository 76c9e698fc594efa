// Pictures are untrusted files: decoding and probing must fail cleanly within the limits.
#include "imaging/codecs.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    orvelle::imaging::DecodeLimits limits;
    limits.maxPixels = 4 * 1000 * 1000;
    (void)orvelle::imaging::probe(bytes);
    (void)orvelle::imaging::decode(bytes, limits);
    return 0;
}
