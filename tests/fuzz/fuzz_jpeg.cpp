// Pictures to hide and visible pictures arrive as JPEG files from anywhere: the header probe and the
// decode must refuse what they cannot read within the limits, never crash or allocate beyond them.
#include "fuzz_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = orvelle::fuzz::bytesOf(data, size);
    const orvelle::imaging::DecodeLimits limits = orvelle::fuzz::limits();
    orvelle::Result<orvelle::imaging::Probe> probed = orvelle::imaging::probe(bytes);
    orvelle::Result<orvelle::Picture> picture = orvelle::imaging::decode(bytes, limits);
    if (picture) {
        if (picture->width() > limits.maxWidth || picture->height() > limits.maxHeight ||
            qint64(picture->width()) * picture->height() > limits.maxPixels)
            __builtin_trap();
        // What the header said is what the decode gives.
        if (probed && probed->size != QSize(picture->width(), picture->height()))
            __builtin_trap();
    }
    return 0;
}
