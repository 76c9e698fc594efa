// A settings file can be edited by hand or damaged: the parser must read any bytes, and a rewrite
// must carry every line it kept; parsing what it wrote gives the same text again.
#include "common/settingsfile.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    SettingsFile settings;
    settings.parse(bytes);
    const QByteArray written = settings.serialize();
    for (const QString& section : settings.sections())
        for (const QString& key : settings.keys(section)) {
            (void)settings.boolValue(section, key);
            (void)settings.intValue(section, key);
        }
    SettingsFile again;
    again.parse(written);
    if (again.serialize() != written)
        __builtin_trap();
    // A value set through the interface reads back as set.
    settings.setValue(QStringLiteral("Fuzz"), QStringLiteral("Item"), QStringLiteral("value"));
    SettingsFile third;
    third.parse(settings.serialize());
    if (third.value(QStringLiteral("Fuzz"), QStringLiteral("Item")) != QStringLiteral("value"))
        __builtin_trap();
    return 0;
}
