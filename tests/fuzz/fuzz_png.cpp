// A carrier is a PNG anyone can post: its decode, the hidden data read from its pixels while the
// lower rows still decode, the payload behind it and a ThumbLink set in it must all fail cleanly.
#include "core/installation.h"
#include "core/payload.h"
#include "core/thumblink.h"
#include "fuzz_limits.h"
#include "imaging/reveal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = orvelle::fuzz::bytesOf(data, size);
    (void)orvelle::imaging::probe(bytes);
    orvelle::Result<orvelle::imaging::RevealedCarrier> revealed =
        orvelle::imaging::decodeAndUnpack(bytes, orvelle::fuzz::limits());
    if (revealed) {
        orvelle::Picture& picture = revealed->picture;
        // The reveal on a second thread and the plain one on the whole raster must agree.
        const orvelle::payload::Unpacked plain = orvelle::payload::unpack(picture.rasterView());
        if (plain.status != revealed->payload.status || plain.imageBytes != revealed->payload.imageBytes ||
            plain.text != revealed->payload.text)
            __builtin_trap();
        (void)orvelle::thumblink::read(picture.rasterView(), orvelle::InstallationConstants{});
    }
    return 0;
}
