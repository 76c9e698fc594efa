#include "core/admission.h"

#include "core/seal.h"
#include "core/stealth.h"

#include <openssl/crypto.h>

#include <optional>

namespace orvelle {

namespace {

// The stealth try: the store's keys in order, the first that finds an authenticated payload wins,
// and what it holds must be an archive whose header names that key, as for a seal. Nothing (the
// caller keeps its verdict) when the store gives no key or no key finds anything.
std::optional<payload::Unpacked> openStealthy(const CarrierPixels& pixels, KeyStore& store)
{
    Result<QStringList> keys = store.entries();
    if (!keys || keys->isEmpty())
        return std::nullopt;
    stealth::Opened opened =
        pixels.plane ? stealth::open(*pixels.plane, *keys) : stealth::open(pixels.view, pixels.alpha, *keys);
    if (!opened.ok())
        return std::nullopt;
    payload::Unpacked inner = payload::openArchive(opened.archive);
    OPENSSL_cleanse(opened.archive.data(), size_t(opened.archive.size()));
    // A key holder could hide a payload whose header names another group's key; the key check must be
    // about the key that really found it. A seal inside is nothing we write.
    if (!inner.ok() || seal::sealingKey(inner.header) != keys->at(opened.keyIndex))
        return std::nullopt;
    inner.sealed = true;
    return inner;
}

} // namespace

bool mayHoldStealthPayload(const payload::Unpacked& unpacked)
{
    return unpacked.status == payload::UnpackStatus::NoHiddenData ||
           unpacked.status == payload::UnpackStatus::NotAnArchive;
}

Admission admit(payload::Unpacked unpacked, KeyStore& store, const CarrierPixels& pixels)
{
    using Verdict = Admission::Verdict;
    Admission a;
    if (pixels.given() && mayHoldStealthPayload(unpacked)) {
        if (std::optional<payload::Unpacked> found = openStealthy(pixels, store)) {
            unpacked = std::move(*found);
            a.stealth = true;
        }
    }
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
