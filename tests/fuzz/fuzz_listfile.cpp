// List files, the XOR-protected personal part and the access-lock record's hidden text are read
// from the data folders, where anything may have put any bytes: every reader must parse or refuse.
#include "core/accesslock.h"
#include "core/installation.h"
#include "core/listfile.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const InstallationConstants constants;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    (void)listfile::decodeLines(bytes);
    static listfile::ListFile list(constants.listFilePassword());
    const QStringList fromBytes = list.decipher(bytes);
    // The file reader on the same bytes must see the same list.
    const QString path = fuzz::writeScratch(QStringLiteral("list.cc"), bytes);
    Result<QStringList> fromFile = list.read(path);
    if (!fromFile || *fromFile != fromBytes)
        __builtin_trap();
    (void)listfile::readXorFile(path, constants.xorKeyBytes());
    (void)listfile::readEncipheredBytes(path, constants.accessLockPassword());
    (void)accesslock::stateOf(bytes, constants.noLockMarker());
    (void)accesslock::isHashText(bytes);
    return 0;
}
