#include "core/admission.h"

#include "core/seal.h"

namespace orvelle {

Admission admit(payload::Unpacked unpacked, KeyStore& store)
{
    using Verdict = Admission::Verdict;
    Admission a;
    if (unpacked.status == payload::UnpackStatus::Sealed) {
        // Only a key of the store can open it; the header check below then runs as for any picture.
        Result<QStringList> keys = store.entries();
        if (detail::storeRefuses(keys, keys && keys->isEmpty(), a))
            return a;
        bool noKeyOpens = false;
        unpacked = seal::openPayload(std::move(unpacked), *keys, &noKeyOpens);
        if (noKeyOpens) {
            // The seal's format is public and its magic is read with the public password: saying so
            // tells the holder nothing an onlooker could not find out, and tells them what to do.
            a.verdict = Verdict::SealedForAnotherKey;
            return a;
        }
    }
    if (unpacked.status == payload::UnpackStatus::NotAnArchive) {
        a.verdict = Verdict::NotAnArchive;
        a.error = unpacked.error;
        return a;
    }
    if (!unpacked.ok()) {
        a.verdict = Verdict::NoHiddenData;
        a.error = unpacked.error;
        return a;
    }

    a.access = unpacked.access();
    const int format = unpacked.format();
    a.payload = std::move(unpacked);
    switch (a.access) {
    case payload::Access::Ordinary:
        a.checkedKey = a.payload.headerLine(3);
        break;
    case payload::Access::KeySending:
        a.checkedKey = a.payload.headerLine(2);
        a.offeredKey = a.payload.headerLine(3);
        break;
    case payload::Access::Other:
        a.verdict = Verdict::NoCheckedKey;
        return a;
    }

    Result<LookupResult> found = store.lookup(a.checkedKey);
    if (detail::storeRefuses(found, found && *found == LookupResult::EmptyStore, a))
        return a;
    if (*found == LookupResult::Unknown) {
        a.verdict = Verdict::Unknown;
        return a;
    }
    a.verdict = Verdict::Authorized;
    a.shown = a.access == payload::Access::Ordinary
                  ? (format == payload::FormatJpeg || format == payload::FormatPng)
                  : format == payload::FormatPng;
    return a;
}

} // namespace orvelle
