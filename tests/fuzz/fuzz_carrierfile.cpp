// The reveal from a carrier file reads the PNG row by row as it comes off the disk and takes the
// hidden bits out of each batch of rows; it must give what the reveal of the same bytes in memory
// gives (the same failure, or the same payload), whatever the file holds. A plain 8-bit RGB or RGBA
// file is read by the fast road (ISA-L's inflater, our unfiltering): whatever it accepts, libpng's
// road must give too, field by field. Asked for the stealth search's two bits a sample instead, it
// gives the same answer, and a plane that is the decoded picture's and that a key searches alike.
#include "fuzz_limits.h"
#include "core/stealth.h"
#include "imaging/reveal.h"
#include "imaging/revealfile.h"
#include "imaging/revealfile_internal.h"

#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = orvelle::fuzz::bytesOf(data, size);
    // One file a process, rewritten for each input: in memory (tmpfs), so no disk is worn.
    static const QString path = orvelle::fuzz::scratchFolder() + QStringLiteral("/carrier.png");
    orvelle::fuzz::writeScratch(QStringLiteral("carrier.png"), bytes);

    const orvelle::imaging::DecodeLimits limits = orvelle::fuzz::limits();
    using orvelle::imaging::detail::PngRoad;
    PngRoad taken = PngRoad::Libpng;
    const orvelle::Result<orvelle::payload::Unpacked> fromFile =
        orvelle::imaging::detail::unpackCarrierFileBy(path, limits, PngRoad::Fast, &taken);
    const orvelle::Result<orvelle::imaging::RevealedCarrier> inMemory =
        orvelle::imaging::decodeAndUnpack(bytes, limits);
    if (fromFile.ok() != inMemory.ok())
        __builtin_trap();
    if (!fromFile) {
        // The file's reveal names the file in front of the same reason.
        if (fromFile.error() != path + QStringLiteral(": ") + inMemory.error())
            __builtin_trap();
        return 0;
    }
    const auto same = [](const orvelle::payload::Unpacked& a, const orvelle::payload::Unpacked& b) {
        return a.status == b.status && a.error == b.error && a.header == b.header && a.text == b.text &&
               a.bodyStart == b.bodyStart && a.imageName == b.imageName && a.imageBytes == b.imageBytes &&
               a.sealedBytes == b.sealedBytes && a.sealed == b.sealed;
    };
    if (!same(*fromFile, inMemory->payload))
        __builtin_trap();
    if (taken == PngRoad::Fast) {
        const orvelle::Result<orvelle::payload::Unpacked> viaLibpng =
            orvelle::imaging::detail::unpackCarrierFileBy(path, limits, PngRoad::Libpng);
        if (!viaLibpng || !same(*fromFile, *viaLibpng))
            __builtin_trap();
    }

    std::optional<orvelle::stealth::SamplePlane> plane;
    const orvelle::Result<orvelle::payload::Unpacked> withPlane =
        orvelle::imaging::detail::unpackCarrierFileBy(path, limits, PngRoad::Fast, nullptr, nullptr, &plane);
    if (!withPlane || !same(*fromFile, *withPlane))
        __builtin_trap();
    if (plane) {
        const orvelle::Picture& picture = inMemory->picture;
        if (!plane->complete() || plane->width() != picture.width() || plane->height() != picture.height())
            __builtin_trap();
        orvelle::stealth::SamplePlane expected(picture.width(), picture.height());
        expected.appendRows(picture.bgr(), picture.stride(), picture.alpha(), picture.height());
        if (std::memcmp(plane->words(), expected.words(), expected.wordPairs() * 16) != 0)
            __builtin_trap();
        static const QStringList keys{QStringLiteral("Fz1#") + QString(200, QLatin1Char('f'))};
        const orvelle::stealth::Opened a = orvelle::stealth::open(*plane, keys);
        const orvelle::stealth::Opened b =
            orvelle::stealth::open(const_cast<orvelle::Picture&>(picture).rasterView(), picture.alpha(), keys);
        if (a.keyIndex != b.keyIndex || a.archive != b.archive)
            __builtin_trap();
    }
    return 0;
}
