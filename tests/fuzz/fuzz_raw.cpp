// Camera raw files (most are TIFF underneath) read by LibRaw.
#include "formats_target.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    (void)imaging::formats::probeCameraRaw(bytes);
    fuzz::checkWithinLimits(imaging::formats::decodeCameraRaw(bytes, fuzz::limits()));
    return 0;
}
