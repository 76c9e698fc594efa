// Recent-list files sit in the Config folder, open to any editor: loading one, building the menu
// captions and hints from it and editing it must never crash.
#include "core/mru.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString path = fuzz::writeScratch(QStringLiteral("01.mru"), bytes);
    RecentFileList mru;
    mru.maxEntries = 19;
    if (!mru.loadFromFile(path))
        __builtin_trap();
    for (int i = 0; i < mru.files.size(); ++i) {
        (void)mru.caption(i);
        (void)mru.hint(i);
    }
    // (Saving is left out: a loaded line may hold a lone UTF-16 half, which no file name can hold
    // and no encoding can write back, so a save-and-reload check would report noise.)
    const QStringList loaded = mru.files;
    if (!loaded.isEmpty()) {
        mru.add(loaded.last());
        mru.remove(loaded.first());
    }
    return 0;
}
