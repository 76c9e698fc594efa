// JPEG 2000 files (JP2 boxes and bare code streams) offered as visible pictures: the first byte
// says which of the two the rest is read as.
#include "formats_target.h"

#include <QBuffer>

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool codeStream = data[0] & 1;
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    (void)imaging::formats::probeJpeg2000(&buffer, codeStream, fuzz::limits());
    fuzz::checkWithinLimits(imaging::formats::decodeJpeg2000(bytes, codeStream, fuzz::limits()));
    return 0;
}
