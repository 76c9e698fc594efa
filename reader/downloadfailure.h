#pragma once

#include "core/admission.h"
#include "reader/readertexts.h"

#include <QString>

namespace orvelle {

namespace imaging {
class UrlLoader;
}

// Catalogue texts that open a download failure: what could not be downloaded.
inline constexpr int ThumbLinkDownloadFailedText = readertext::ThumbLinkDownloadFailed;
inline constexpr int PictureDownloadFailedText = readertext::PictureDownloadFailed;

// Why a download failed, in the reader's words and the given language (1 English, 2 French): the
// lead text, then the server's status ("the server answered 404 Not Found"), the time limit, the size
// cap, a file that is no PNG picture, a refused address, or the network layer's own words. Every road
// that downloads says it the same way, so that a missing page is never mistaken for a wrong key.
QString downloadFailureText(const imaging::UrlLoader& loader, int leadText, int languageId);

// A picture that arrived but cannot be read, in the given language: the decoder's own words (English,
// naming the file and what is wrong with it) are the detail after the catalogue's lead.
QString pictureFailureText(const QString& decoderText, int languageId);

// An admission refused with core's own words (a key store that cannot be read, hidden data that is
// no archive), in the given language: those words are the detail after the catalogue's lead for the
// kind of refusal. Other verdicts carry no words and give coreText back.
QString admissionFailureText(Admission::Verdict verdict, const QString& coreText, int languageId);
QString admissionFailureText(ThumbLinkAdmission::Verdict verdict, const QString& coreText, int languageId);

} // namespace orvelle
