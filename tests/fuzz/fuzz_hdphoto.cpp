// HD Photo files read by libjxr: the header parse that tells the size, then the decode.
#include "formats_target.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    (void)imaging::formats::probeHdPhoto(bytes);
    fuzz::checkWithinLimits(imaging::formats::decodeHdPhoto(bytes, fuzz::limits()));
    return 0;
}
