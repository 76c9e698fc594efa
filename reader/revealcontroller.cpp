// The reader's reveal without its window: from a file or downloaded bytes to what the panes show and
// what the window says.
#include "reader/revealcontroller.h"

#include "common/textcatalogue.h"
#include "core/admission.h"
#include "core/listfile.h"
#include "core/thumblink.h"
#include "imaging/codecs.h"
#include "reader/downloadfailure.h"
#include "reader/readertexts.h"

namespace orvelle {

RevealController::RevealController(Installation installation, InstallationConstants constants)
    : m_installation(std::move(installation)), m_constants(std::move(constants))
{
}

KeyStore RevealController::keyStore() const
{
    return KeyStore(m_installation.path(QStringLiteral("Config/IDKey.cc")), m_constants.listFilePassword());
}

RevealOutcome RevealController::reveal(const RevealSource& source, const imaging::Progress& progress) const
{
    Result<imaging::RevealedCarrier> loaded = source.isDownload()
                                                  ? imaging::decodeAndUnpack(*source.downloaded, {}, progress)
                                                  : imaging::decodeFileAndUnpack(source.location, {}, progress);
    if (!loaded) {
        // The decoder's words, led by the reader's; what was shown stays.
        RevealOutcome outcome;
        outcome.message = RevealMessage::error(pictureFailureText(loaded.error(), m_language));
        return outcome;
    }
    return reveal(std::move(*loaded), source.offersKey);
}

RevealOutcome RevealController::reveal(imaging::RevealedCarrier carrier, bool offersKey) const
{
    using Verdict = Admission::Verdict;
    RevealOutcome outcome;
    Picture& staged = carrier.picture;
    const RevealMessage thumbLinkOffer{RevealMessage::Kind::ThumbLinkOffer, readertext::ThumbLinkFileOffer, {}};
    if (holdsThumbLinkSet(staged, carrier.payload)) {
        // The user chose the wrong command for the right file: the window offers the one that opens it.
        outcome.message = thumbLinkOffer;
        return outcome;
    }

    // One rule for every road that shows hidden data: the seal, the access mode and the key store.
    const bool mayHoldStealth = mayHoldStealthPayload(carrier.payload);
    KeyStore store = keyStore();
    Admission admitted = admit(std::move(carrier.payload), store, CarrierPixels{staged.rasterView(), staged.alpha()});
    if ((admitted.verdict == Verdict::NoHiddenData || admitted.verdict == Verdict::NotAnArchive) && mayHoldStealth &&
        holdsStealthThumbLinkSet(staged, store)) {
        outcome.message = thumbLinkOffer;
        return outcome;
    }

    // From here on something new has opened, and what was shown makes way for it.
    outcome.screen = RevealOutcome::Screen::Empty;
    switch (admitted.verdict) {
    case Verdict::StoreError:
    case Verdict::NotAnArchive:
        // The store's or the archive reader's own words, and the open sequence ends there.
        outcome.message = RevealMessage::error(admissionFailureText(admitted.verdict, admitted.error, m_language));
        outcome.ended = true;
        return outcome;
    case Verdict::NoHiddenData:
        outcome.message = RevealMessage::information(readertext::NoHiddenData);
        return outcome;
    case Verdict::SealedForAnotherKey:
        // Said as it is, with what to do about it: the seal is recognisable to anyone anyway.
        outcome.message = RevealMessage::information(readertext::SealedForAnotherKey);
        return outcome;
    default:
        break;
    }

    const payload::Unpacked& opened = admitted.payload;
    if (opened.ok()) {
        outcome.headerRead = true;
        outcome.access = opened.access();
        outcome.formatCode = opened.formatCode();
        outcome.checkedKey = admitted.checkedKey;
        outcome.offeredKey = admitted.offeredKey;
    }
    switch (admitted.verdict) {
    case Verdict::EmptyStore:
        outcome.message = RevealMessage::information(readertext::EmptyKeyStore);
        break;
    case Verdict::Unknown:
        // The same words as for a picture without hidden data: a picture made for another reader
        // must not be told from a plain one.
        outcome.message = RevealMessage::information(readertext::NoHiddenData);
        break;
    case Verdict::Authorized:
        outcome.authorized = true;
        break;
    default:
        // An access mode that names no key: nothing is shown and nothing said.
        break;
    }
    outcome.stealth = admitted.stealth;
    if (admitted.authorized() && admitted.shown)
        showAuthorized(outcome, opened, staged);
    outcome.offerKey =
        outcome.authorized && !outcome.ended && outcome.access == payload::Access::KeySending && offersKey;
    return outcome;
}

// The format code says JPEG or PNG; the decoder recognises the bytes themselves, so an entry whose
// header names the other of the two formats is still shown as what it is.
void RevealController::showAuthorized(RevealOutcome& outcome, const payload::Unpacked& opened, Picture& staged) const
{
    Result<Picture> hidden = imaging::decode(opened.imageBytes);
    if (!hidden) {
        outcome.message = RevealMessage::error(pictureFailureText(hidden.error(), m_language));
        outcome.authorized = false;
        return;
    }
    const bool ordinary = outcome.access == payload::Access::Ordinary;
    outcome.visible = std::move(staged);
    const QString placeholder = placeholderFile(outcome.access, hidden->width());
    if (!placeholder.isEmpty()) {
        outcome.placeholder = ordinary ? RevealOutcome::Placeholder::TextOnly : RevealOutcome::Placeholder::KeySending;
        Result<Picture> standIn = readPlaceholder(placeholder);
        if (!standIn) {
            // A placeholder that cannot be read stops the reveal there: the picture stays, no command
            // applies, no recent list is fed and no key is offered.
            outcome.screen = RevealOutcome::Screen::VisibleOnly;
            outcome.hidden = std::move(*hidden);
            outcome.message = RevealMessage::error(standIn.error());
            outcome.ended = true;
            return;
        }
        hidden = std::move(standIn);
    }
    outcome.screen = RevealOutcome::Screen::Revealed;
    outcome.hidden = std::move(*hidden);
    // The composer's stand-in for a text-only picture is no image of the sender's: the pane's status
    // says so, in place of the placeholder picture's size.
    outcome.noHiddenImage = ordinary && imaging::isTextOnlyPlaceholder(opened.imageBytes);
    if (ordinary)
        outcome.text = opened.textLines().join(QLatin1Char('\n'));
    outcome.sealed = opened.sealed;
}

OfferedKeyOutcome RevealController::addOfferedKey(const QString& key) const
{
    Result<AddKeyResult> added = keyStore().addKey(key);
    if (!added)
        return {RevealMessage::error(added.error()), true};
    if (*added == AddKeyResult::AlreadyPresent)
        return {RevealMessage::information(readertext::KeyAlreadyPresent), false};
    return {RevealMessage::information(readertext::KeySaved), true};
}

QString RevealController::placeholderFile(payload::Access access, int hiddenWidth) const
{
    const bool english = m_language == TextCatalogue::English;
    // The composer hides a 5 x 5 transparent image when the user gave none, and a key-sending picture
    // carries a 2 x 2 one: the reader shows its own picture in their place.
    if (hiddenWidth == 5 && access == payload::Access::Ordinary)
        return english ? QStringLiteral("Config/04.dat") : QStringLiteral("Config/03.dat");
    if (hiddenWidth == 2 && access == payload::Access::KeySending)
        return english ? QStringLiteral("Config/02.dat") : QStringLiteral("Config/01.dat");
    return QString();
}

Result<Picture> RevealController::readPlaceholder(const QString& relative) const
{
    Result<QByteArray> png = listfile::readEncipheredBytes(m_installation.path(relative), m_constants.assetPassword);
    return png ? imaging::decode(*png) : Result<Picture>(png.status());
}

bool RevealController::holdsThumbLinkSet(Picture& picture, const payload::Unpacked& unpacked) const
{
    // Only hidden data that is not ours is worth the second look: under the ThumbLink password a
    // ThumbLink file's deciphers to a TIFF, or to a seal for a sealed set.
    if (unpacked.status != payload::UnpackStatus::NotAnArchive)
        return false;
    const QByteArray set = thumblink::readHidden(picture.rasterView(), m_constants);
    return thumblink::isSealed(set) || set.startsWith(QByteArrayLiteral("II*\0")) ||
           set.startsWith(QByteArrayLiteral("MM\0*"));
}

bool RevealController::holdsStealthThumbLinkSet(Picture& picture, KeyStore& store) const
{
    // A stealth set is found only with the key it names, as the ThumbLink panel finds it; to any
    // other reader the file stays a plain picture.
    const ThumbLinkAdmission set = admitThumbLink(picture.rasterView(), m_constants, store, picture.alpha());
    return set.stealth && set.authorized();
}

} // namespace orvelle
