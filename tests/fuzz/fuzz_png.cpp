// A carrier is a PNG anyone can post: its decode, the hidden data read from its pixels while the
// lower rows still decode, the payload behind it and a ThumbLink set in it must all fail cleanly.
// The decoder reads plain 8-bit RGB and RGBA files by the fast road (ISA-L's inflater, our
// unfiltering): it must give libpng's road's picture or its error text, whatever the file holds.
#include "core/installation.h"
#include "core/payload.h"
#include "core/thumblink.h"
#include "fuzz_limits.h"
#include "imaging/reveal.h"
#include "imaging/revealfile_internal.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = orvelle::fuzz::bytesOf(data, size);
    (void)orvelle::imaging::probe(bytes);
    {
        using orvelle::imaging::detail::PngRoad;
        const orvelle::imaging::DecodeLimits limits = orvelle::fuzz::limits();
        const orvelle::Result<orvelle::Picture> fast = orvelle::imaging::detail::decodePngBy(bytes, limits, {}, PngRoad::Fast);
        const orvelle::Result<orvelle::Picture> slow =
            orvelle::imaging::detail::decodePngBy(bytes, limits, {}, PngRoad::Libpng);
        if (fast.ok() != slow.ok() || (!fast && fast.error() != slow.error()))
            __builtin_trap();
        if (fast && (!(*fast == *slow) || fast->hasAlpha() != slow->hasAlpha() ||
                     (fast->hasAlpha() && !std::equal(fast->alpha(), fast->alpha() + size_t(fast->width()) * size_t(fast->height()),
                                                      slow->alpha()))))
            __builtin_trap();
    }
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
