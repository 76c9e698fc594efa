// The reveal from a carrier file reads the PNG row by row as it comes off the disk and takes the
// hidden bits out of each batch of rows; it must give what the reveal of the same bytes in memory
// gives (the same failure, or the same payload), whatever the file holds.
#include "fuzz_limits.h"
#include "imaging/reveal.h"
#include "imaging/revealfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = orvelle::fuzz::bytesOf(data, size);
    // One file a process, rewritten for each input: in memory (tmpfs), so no disk is worn.
    static const QString path = orvelle::fuzz::scratchFolder() + QStringLiteral("/carrier.png");
    orvelle::fuzz::writeScratch(QStringLiteral("carrier.png"), bytes);

    const orvelle::imaging::DecodeLimits limits = orvelle::fuzz::limits();
    const orvelle::Result<orvelle::payload::Unpacked> fromFile = orvelle::imaging::unpackCarrierFile(path, limits);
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
    const orvelle::payload::Unpacked& a = *fromFile;
    const orvelle::payload::Unpacked& b = inMemory->payload;
    if (a.status != b.status || a.error != b.error || a.header != b.header || a.text != b.text ||
        a.bodyStart != b.bodyStart || a.imageName != b.imageName || a.imageBytes != b.imageBytes ||
        a.sealedBytes != b.sealedBytes || a.sealed != b.sealed)
        __builtin_trap();
    return 0;
}
