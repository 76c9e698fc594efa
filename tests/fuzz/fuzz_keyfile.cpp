// Exported key files travel between people by any means: the import must take the whole export form
// and nothing else, whatever the file holds. The first byte chooses how the rest is used: as the
// file's bytes as they are, or as the plain lines the file would decipher to (so that the typed parts
// match and the checks behind them are reached).
#include "core/installation.h"
#include "core/keystore.h"
#include "core/listfile.h"
#include "fuzz_support.h"

#include <QFile>

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const InstallationConstants constants;
    const bool asPlain = data[0] & 1;
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    // Made once: deriving the list key is the costly part of a run and says nothing about the file.
    static listfile::ListFile list(constants.listFilePassword());

    QStringList typed{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    QByteArray fileBytes = bytes;
    if (asPlain) {
        const QStringList lines = listfile::decodeLines(bytes);
        for (int i = 0; i < 4 && i < lines.size(); ++i)
            typed[i] = lines[i];
        fileBytes = list.encipher(lines);
    }
    const QString keyFile = fuzz::writeScratch(QStringLiteral("key.cc"), fileBytes);
    const QString storePath = fuzz::scratchFolder() + QStringLiteral("/IDKey.cc");
    // A fresh installation's store: delivered, and empty.
    fuzz::writeScratch(QStringLiteral("IDKey.cc"), QByteArray());
    static KeyStore store(storePath, constants.listFilePassword());
    Result<ImportResult> imported = store.importKeyFile(keyFile, typed);
    Result<QStringList> entries = store.entries();
    if (!entries)
        __builtin_trap();
    // Only an import that says Added may have changed the store, and then by exactly one whole key.
    const bool added = imported && *imported == ImportResult::Added;
    if (entries->size() != (added ? 1 : 0))
        __builtin_trap();
    if (added && !checkIdKeyShape(entries->first()).isEmpty())
        __builtin_trap();
    return 0;
}
