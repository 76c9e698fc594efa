// Camera raw files (most are TIFF underneath) read by LibRaw: the header, the developed picture, and
// the preview a camera stores for thumbnails.
#include "formats_target.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    (void)imaging::formats::probeCameraRaw(bytes);
    fuzz::checkWithinLimits(imaging::formats::decodeCameraRaw(bytes, fuzz::limits()));
    const Result<imaging::CameraRawPreview> preview = imaging::cameraRawPreview(bytes, fuzz::limits());
    if (preview && !preview->bitmap.isNull())
        fuzz::checkWithinLimits(preview->bitmap);
    return 0;
}
