// Deciphered payloads come from pictures anyone can make: the archive reader must refuse, never crash.
#include "core/payload.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    orvelle::payload::openArchive(bytes);
    // The same bytes as hidden data of a small carrier exercise the header and the cipher too.
    orvelle::payload::unpackHidden(bytes, 64, 48);
    return 0;
}
