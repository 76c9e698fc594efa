/*
 * Turns download, picture and admission failures into messages in the reader's words, taken from
 * the program catalogue in the given language. A download message is the caller's lead text, then
 * a reason chosen by the loader's failure kind, then a full stop. The other messages put a core or
 * decoder text into a catalogue template through ledBy, or pass it on unchanged.
 */
#include "reader/downloadfailure.h"

#include "common/language.h"
#include "imaging/formats/urlloader.h"

namespace orvelle {

namespace {

// Catalogue text numbers for the download reasons and the wrapping templates below.
constexpr int ServerAnsweredText = 303;
constexpr int NoAnswerInTimeText = 304;
constexpr int TooLargeText = 305;
constexpr int NotPngText = 306;
constexpr int AddressRefusedText = 307;
constexpr int PictureUnreadableText = 603; // "%1" in English: the decoder's words say it all
constexpr int KeyStoreUnreadableText = 650; // "%1" in English, as the two below
constexpr int NotAnArchiveText = 651;

QString ledBy(int lead, const QString& detail, int languageId)
{
    const QString text = programCatalogue().text(languageId, lead);
    // When the catalogue gives no text for the lead, the detail stands alone instead of being put
    // into the template's %1.
    return text.isEmpty() ? detail : text.arg(detail);
}

} // namespace

QString downloadFailureText(const imaging::UrlLoader& loader, int leadText, int languageId)
{
    const TextCatalogue& catalogue = programCatalogue();
    auto text = [&](int n) { return catalogue.text(languageId, n); };
    using Failure = imaging::UrlLoader::Failure;
    QString why;
    switch (loader.failure()) {
    case Failure::HttpStatus:
        // The catalogue text is followed directly by the loader's detail; no separator is added
        // here.
        why = text(ServerAnsweredText) + loader.failureDetail();
        break;
    case Failure::Network:
        why = loader.failureDetail();
        break;
    case Failure::TimedOut:
        why = text(NoAnswerInTimeText);
        break;
    case Failure::TooLarge:
        why = text(TooLargeText);
        break;
    case Failure::NotPng:
        why = text(NotPngText);
        break;
    case Failure::BadAddress:
    case Failure::BadRedirect:
        why = text(AddressRefusedText);
        break;
    case Failure::None:
    case Failure::Cancelled:
        // Neither kind is a reason the reader words itself, so the loader's own error text is
        // used.
        why = loader.errorString();
        break;
    }
    // Lead and reason are joined with nothing between them, so any spacing must come from the
    // catalogue texts.
    return text(leadText) + why + QLatin1Char('.');
}

QString pictureFailureText(const QString& decoderText, int languageId)
{
    return ledBy(PictureUnreadableText, decoderText, languageId);
}

QString admissionFailureText(Admission::Verdict verdict, const QString& coreText, int languageId)
{
    switch (verdict) {
    case Admission::Verdict::StoreError:
        return ledBy(KeyStoreUnreadableText, coreText, languageId);
    case Admission::Verdict::NotAnArchive:
        return ledBy(NotAnArchiveText, coreText, languageId);
    default:
        // Other verdicts already carry the core's own words and are passed on unchanged.
        return coreText;
    }
}

QString admissionFailureText(ThumbLinkAdmission::Verdict verdict, const QString& coreText, int languageId)
{
    // Only a key store error is led by a catalogue text.
    return verdict == ThumbLinkAdmission::Verdict::StoreError ? ledBy(KeyStoreUnreadableText, coreText, languageId)
                                                              : coreText;
}

} // namespace orvelle
