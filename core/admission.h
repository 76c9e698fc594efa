#pragma once

#include "core/carrier.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "core/payload.h"
#include "core/stealth.h"
#include "core/thumblink.h"

#include <QString>

// Whether what a picture hides may be shown to the holder of a key store, and what it is. The reader,
// its ThumbLink panel and the command-line tool all ask here, so that none of them admits what another
// refuses: a security rule written twice drifts apart.
namespace orvelle {

struct Admission
{
    enum class Verdict {
        NoHiddenData, // nothing of ours: no payload, missing entries, a seal that holds no proper payload
        SealedForAnotherKey, // a seal that no key of the store opens: meant for a key the reader lacks
        NotAnArchive, // hidden bytes that are not an archive; error holds the archive reader's words
        StoreError,   // the key store cannot be read; error says why
        EmptyStore,   // the key store holds no key
        NoCheckedKey, // an access mode that names no key to check: nothing is shown and nothing said
        Unknown,      // the key the payload names is not in the store
        Authorized,   // the key the payload names is in the store
    };
    Verdict verdict = Verdict::NoHiddenData;
    payload::Access access = payload::Access::Other;
    // Authorized, and the access mode shows its format code: JPEG or PNG for an ordinary picture,
    // PNG for a key-sending one. An authorized payload of another format shows nothing.
    bool shown = false;
    QString checkedKey; // the key the store must hold: header line 3 (ordinary) or 2 (key sending)
    QString offeredKey; // a key-sending picture's new key (header line 3); empty otherwise
    QString error;
    payload::Unpacked payload; // out of its seal when it was sealed
    bool stealth = false;      // the payload came from a stealth carrier (core/stealth.h)

    bool authorized() const { return verdict == Verdict::Authorized; }
};

// The picture's pixels, for the stealth try; a null view and no plane skip it.
struct CarrierPixels
{
    RasterView view;
    const uint8_t* alpha = nullptr; // width*height bytes, or null for a picture without alpha
    // In place of the view: what the try reads of each sample, for a caller that never held the
    // picture (stealth::SamplePlane). Searched when given.
    const stealth::SamplePlane* plane = nullptr;

    bool given() const { return plane || !view.isNull(); }
};

// True when the ordinary and sealed forms found nothing of ours in the picture: the only case in
// which its pixels are searched for a stealth carrier. A caller that has not decoded the pixels
// (the command-line tool's reveal) decodes them when this says so.
bool mayHoldStealthPayload(const payload::Unpacked& unpacked);

// A sealed payload is opened first with the store's keys (an empty store ends there); the header's
// access mode then says which key is checked, and the store's look-up decides. When the picture
// holds nothing of ours and its pixels are given, each key of the store searches them for a stealth
// carrier, which is then held to the sealed form's rule (its header must name the key that found
// it); an empty or unreadable store leaves the verdict as it was, so that a stealth carrier reads
// exactly like a plain picture to everyone but its key holders.
Admission admit(payload::Unpacked unpacked, KeyStore& store, const CarrierPixels& pixels = {});

namespace detail {

// A store that cannot be read, or that holds no key, ends every admission alike: true when the
// store's answer did, with the verdict set.
template <typename AdmissionType, typename T> bool storeRefuses(const Result<T>& answer, bool empty, AdmissionType& a)
{
    if (!answer) {
        a.verdict = AdmissionType::Verdict::StoreError;
        a.error = answer.error();
        return true;
    }
    if (empty) {
        a.verdict = AdmissionType::Verdict::EmptyStore;
        return true;
    }
    return false;
}

} // namespace detail

// The same question for a ThumbLink file, whose set of thumbnails names the key it is for.
struct ThumbLinkAdmission
{
    enum class Verdict {
        NoThumbLinkData,     // no set of thumbnails: no hidden data, another installation's or an ordinary
                             // carrier, or a seal that holds no set made for the key that opened it
        SealedForAnotherKey, // a sealed set that no key of the store opens
        StoreError,          // the key store cannot be read; error says why
        EmptyStore,          // the key store holds no key
        Unknown,             // the set's identifier is not in the store
        Authorized,          // the set's identifier is in the store
    };
    Verdict verdict = Verdict::NoThumbLinkData;
    bool sealed = false; // the hidden data is a sealed set, whether or not a key opened it
    bool stealth = false; // the set came from a stealth carrier
    QString error;
    thumblink::ThumbSet set; // Authorized only: the thumbnails to show

    bool authorized() const { return verdict == Verdict::Authorized; }
};

// deciphered: the carrier's hidden data under the ThumbLink password (thumblink::readHidden), empty
// for a carrier with none. A sealed set is opened with the store's keys (an empty store ends there);
// then the set's identifier is looked up. Data that is no set is looked up as having no identifier,
// so that an empty or unreadable store is said for every file alike; the callers give no set the
// same words as an unknown key, so that a file for another reader is not told from a plain picture.
ThumbLinkAdmission admitThumbLink(const QByteArray& deciphered, KeyStore& store);
// readHidden, then the above; when that finds no set at all (neither an ordinary nor a sealed one),
// each key of the store searches the pixels for a stealth set, whose identifier must be the key
// that found it. alpha: the carrier's alpha plane, or null.
ThumbLinkAdmission admitThumbLink(const RasterView& carrier, const InstallationConstants& constants, KeyStore& store,
                                  const uint8_t* alpha = nullptr);

} // namespace orvelle
