// The header-only probe answers "how big is this picture" for every format before anything is
// decoded (capacity shown in a file list, a picture refused early): it reads only what it needs.
#include "fuzz_limits.h"
#include "imaging/formats/formats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvelle::fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orvelle::fuzz::childrenWriteNoFindings();
    const QByteArray bytes = orvelle::fuzz::bytesOf(data, size);
    (void)orvelle::imaging::sniffFormat(bytes.left(132));
    orvelle::Result<orvelle::imaging::Probe> probed = orvelle::imaging::probeAny(bytes);
    if (probed && (probed->size.width() < 0 || probed->size.height() < 0))
        __builtin_trap();
    return 0;
}
