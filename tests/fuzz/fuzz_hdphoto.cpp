// HD Photo files read by libjxr: the header parse that tells the size (the probe), then the decode. Both go to the
// decoding child process the program keeps, which is what a damaged file may crash; what is checked here is our side
// of it: the limits, the answers we act on, and a child replaced whenever one ends.
#include "formats_target.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::childrenWriteNoFindings();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Result<QSize> probed = imaging::formats::probeHdPhoto(bytes);
    const Result<Picture> decoded = imaging::formats::decodeHdPhoto(bytes, fuzz::limits());
    fuzz::checkWithinLimits(decoded);
    // The probe reads the same header the decode does: a picture comes back at the size the probe told.
    if (decoded && (!probed || probed->width() != decoded->width() || probed->height() != decoded->height()))
        __builtin_trap();
    return 0;
}
