// Apart from admit(): the lean command-line tool links admit() for its reveal, and must not take
// the ThumbLink reader, and with it the TIFF library, along.
#include "core/admission.h"

#include "core/stealth.h"

namespace orvelle {

ThumbLinkAdmission admitThumbLink(const QByteArray& deciphered, KeyStore& store)
{
    using Verdict = ThumbLinkAdmission::Verdict;
    ThumbLinkAdmission a;
    QStringList storeKeys;
    if (thumblink::isSealed(deciphered)) {
        a.sealed = true;
        // Only a key of the store can open it.
        Result<QStringList> keys = store.entries();
        if (detail::storeRefuses(keys, keys && keys->isEmpty(), a))
            return a;
        storeKeys = std::move(*keys);
    }
    bool noKeyOpens = false;
    Result<thumblink::ThumbSet> set = thumblink::openSet(deciphered, storeKeys, &a.sealed, &noKeyOpens);
    // Data that is no set is looked up as having no identifier, so that the store's own state is
    // said for it as for any file.
    Result<LookupResult> found = store.lookup(set ? set->identifier : QString());
    if (detail::storeRefuses(found, found && *found == LookupResult::EmptyStore, a))
        return a;
    if (!set) {
        a.verdict = noKeyOpens ? Verdict::SealedForAnotherKey : Verdict::NoThumbLinkData;
        return a;
    }
    if (*found == LookupResult::Unknown) {
        a.verdict = Verdict::Unknown;
        return a;
    }
    a.verdict = Verdict::Authorized;
    a.set = std::move(*set);
    return a;
}

ThumbLinkAdmission admitThumbLink(const RasterView& carrier, const InstallationConstants& constants, KeyStore& store,
                                  const uint8_t* alpha)
{
    ThumbLinkAdmission a = admitThumbLink(thumblink::readHidden(carrier, constants), store);
    // Only a file with no set of ours at all may be a stealth one; an empty or unreadable store has
    // been said already, and a sealed set for another key is what it is.
    if (a.verdict != ThumbLinkAdmission::Verdict::NoThumbLinkData || a.sealed || carrier.isNull())
        return a;
    Result<QStringList> keys = store.entries();
    if (!keys || keys->isEmpty())
        return a;
    stealth::Opened opened = stealth::open(carrier, alpha, *keys);
    if (!opened.ok())
        return a;
    // The set must name the very key that found it, as a sealed set must; anything else (a picture's
    // archive, say) is no set.
    Result<thumblink::ThumbSet> set = thumblink::decodeSet(opened.archive);
    if (!set || set->identifier != keys->at(opened.keyIndex))
        return a;
    Result<LookupResult> found = store.lookup(set->identifier);
    if (detail::storeRefuses(found, found && *found == LookupResult::EmptyStore, a))
        return a;
    a.sealed = true;
    a.stealth = true;
    if (*found == LookupResult::Unknown) {
        a.verdict = ThumbLinkAdmission::Verdict::Unknown;
        return a;
    }
    a.verdict = ThumbLinkAdmission::Verdict::Authorized;
    a.set = std::move(*set);
    return a;
}

} // namespace orvelle
