// A ThumbLink file's deciphered hidden data comes from whoever published the file: any bytes must
// either decode as a set of thumbnails within the limits or be refused.
#include "core/thumblink.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = orvelle::fuzz::bytesOf(data, size);
    orvelle::Result<orvelle::thumblink::ThumbSet> set = orvelle::thumblink::decodeSet(bytes);
    if (set) {
        if (set->thumbnails.isEmpty() || set->thumbnails.size() > orvelle::thumblink::MaxThumbnails)
            __builtin_trap();
        for (const orvelle::thumblink::Thumbnail& t : set->thumbnails) {
            if (t.width > orvelle::thumblink::MaxSide || t.height > orvelle::thumblink::MaxSide ||
                t.isNull() || t.rgba.size() != qsizetype(t.width) * t.height * 4)
                __builtin_trap();
        }
    }
    orvelle::thumblink::userCommentText(bytes, size % 2 == 1);
    return 0;
}
