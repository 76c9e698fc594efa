// Deciphered payloads come from pictures anyone can make: the archive reader, the seal and the
// header lines must refuse what is not theirs, never crash or inflate beyond the limits.
#include "core/payload.h"
#include "core/seal.h"
#include "fuzz_support.h"

using namespace orvelle;

namespace {
// A key of the generated shape: the seal is opened with it when the fuzzer makes a seal whose tag
// happens to verify (it never does by chance; the point is every refusal path before the tag).
const QStringList storeKeys{QString(200, QLatin1Char('k')), QStringLiteral("short")};

void checkUnpacked(const payload::Unpacked& u)
{
    if (u.ok() && (u.imageBytes.size() > payload::MaxEntrySize || u.text.size() > payload::MaxTextEntrySize ||
                   u.header.size() > 4 || u.bodyStart > u.text.size()))
        __builtin_trap();
    if (u.ok()) {
        (void)u.lines();
        (void)u.textLines();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    payload::Unpacked opened = payload::openArchive(bytes);
    checkUnpacked(opened);
    checkUnpacked(seal::openPayload(std::move(opened), storeKeys));
    (void)seal::open(bytes, storeKeys);
    // The same bytes as hidden data of a small carrier exercise the header and the cipher too.
    checkUnpacked(payload::unpackHidden(bytes, 64, 48));
    return 0;
}
