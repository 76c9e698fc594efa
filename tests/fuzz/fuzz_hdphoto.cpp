// HD Photo files read by libjxr: the header parse that tells the size, then the decode. The decode
// opens the header exactly as probeHdPhoto does (the same function, each time in a child process
// first), so the probe is left to fuzz_probe: here it would only double the slowest step, a fork.
#include "formats_target.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    fuzz::checkWithinLimits(imaging::formats::decodeHdPhoto(bytes, fuzz::limits()));
    return 0;
}
