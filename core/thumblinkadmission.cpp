// Apart from admit(): the lean command-line tool links admit() for its reveal, and must not take
// the ThumbLink reader, and with it the TIFF library, along.
#include "core/admission.h"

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

ThumbLinkAdmission admitThumbLink(const RasterView& carrier, const InstallationConstants& constants, KeyStore& store)
{
    return admitThumbLink(thumblink::readHidden(carrier, constants), store);
}

} // namespace orvelle
