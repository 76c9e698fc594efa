// TIFF files come in as pictures to import and as multi-page ThumbLink sets: every page within the
// limits, the pixel total of all pages too, and the camera-raw look-alike test on the same bytes.
#include "formats_target.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    (void)imaging::formats::tiffLooksLikeCameraRaw(bytes);
    Result<QList<Picture>> pages = imaging::formats::decodeTiffPages(bytes, fuzz::limits());
    if (pages) {
        qint64 total = 0;
        for (const Picture& p : *pages) {
            fuzz::checkWithinLimits(p);
            total += qint64(p.width()) * p.height();
        }
        if (pages->isEmpty() || total > fuzz::limits().maxPixels)
            __builtin_trap();
    }
    fuzz::checkWithinLimits(imaging::formats::decodeTiff(bytes, fuzz::limits()));
    return 0;
}
