#include "reader/downloadfailure.h"

#include "common/language.h"
#include "imaging/formats/urlloader.h"

namespace orvelle {

namespace {

constexpr int ServerAnsweredText = 303;
constexpr int NoAnswerInTimeText = 304;
constexpr int TooLargeText = 305;
constexpr int NotPngText = 306;
constexpr int AddressRefusedText = 307;
constexpr int PictureUnreadableText = 603; // "%1" in English: the decoder's words say it all

} // namespace

QString downloadFailureText(const imaging::UrlLoader& loader, int leadText, int languageId)
{
    const TextCatalogue& catalogue = programCatalogue();
    auto text = [&](int n) { return catalogue.text(languageId, n); };
    using Failure = imaging::UrlLoader::Failure;
    QString why;
    switch (loader.failure()) {
    case Failure::HttpStatus:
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
        why = loader.errorString();
        break;
    }
    return text(leadText) + why + QLatin1Char('.');
}

QString pictureFailureText(const QString& decoderText, int languageId)
{
    const QString lead = programCatalogue().text(languageId, PictureUnreadableText);
    return lead.isEmpty() ? decoderText : lead.arg(decoderText);
}

} // namespace orvelle
