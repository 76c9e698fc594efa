// List files and key files arrive from other people (exported keys): any bytes must parse.
#include "core/listfile.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    orvelle::listfile::decodeLines(bytes);
    orvelle::listfile::ListFile list(QStringLiteral("480330330480158400"));
    list.decipher(bytes);
    return 0;
}
