#pragma once

#include "core/installation.h"
#include "core/keystore.h"
#include "core/payload.h"
#include "core/result.h"
#include "imaging/picture.h"
#include "imaging/reveal.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvelle {

// Where the picture to reveal comes from. Every open road of the reader is one of these: "Open
// image...", a recent entry, a dropped file and the program's argument read a file; "Download image
// from URL...", a recent download and a dropped link hand over the bytes the window downloaded (the
// window keeps the download, whose Cancel button is a control of its own); a ThumbLink thumbnail's
// link is a download that never offers a key.
struct RevealSource
{
    QString location;                     // the file's path, or the URL the bytes came from
    std::optional<QByteArray> downloaded; // the downloaded file; none when location is a file to read
    bool offersKey = true;                // a key-sending picture may ask to add its key

    static RevealSource file(const QString& path) { return {path, std::nullopt, true}; }
    static RevealSource download(const QString& url, QByteArray bytes) { return {url, std::move(bytes), true}; }
    static RevealSource thumbnailLink(const QString& url, QByteArray bytes) { return {url, std::move(bytes), false}; }
    bool isDownload() const { return downloaded.has_value(); }
};

// What the window says: a catalogue text by its number, or words of their own (the archive reader's,
// the key store's, a decoder's), which then come with id 0.
struct RevealMessage
{
    enum class Kind {
        None,
        Information,
        Error,
        ThumbLinkOffer, // the question whether to open the file in the ThumbLink panel
    };
    Kind kind = Kind::None;
    int id = 0;
    QString text;

    static RevealMessage information(int id) { return {Kind::Information, id, {}}; }
    static RevealMessage error(QString text) { return {Kind::Error, 0, std::move(text)}; }
};

// Everything a reveal decided, for the window to show: no widget is touched on the way, so that every
// road, failure and admission can be checked without a window.
struct RevealOutcome
{
    // What the window shows afterwards.
    enum class Screen {
        Unchanged,   // the picture could not be had, or it is a ThumbLink file: what was shown stays
        Empty,       // nothing: a refusal or an error; what was shown before is gone as well
        Revealed,    // the visible picture, the hidden one (or its placeholder) and the text
        VisibleOnly, // a placeholder could not be read: the visible picture and the small hidden image
                     // it stood for, and no command applies
    };
    // The stand-in the reader shows for a hidden image the composer made itself.
    enum class Placeholder {
        None,
        TextOnly,   // an ordinary picture's 5-pixel image: the pane's size and zoom are emptied
        KeySending, // a key-sending picture's 2-pixel image
    };

    Screen screen = Screen::Unchanged;
    RevealMessage message;
    // An error ended the whole open sequence: no recent list is fed, no title or load time is
    // written and no key is offered.
    bool ended = false;

    // The header as read, when there was one to read; the window keeps these until the next payload.
    bool headerRead = false;
    payload::Access access = payload::Access::Other;
    QString formatCode;
    QString checkedKey; // the key the store had to hold (empty for an access mode that names none)
    QString offeredKey; // a key-sending picture's new key

    bool authorized = false; // the store holds the checked key
    bool offerKey = false;   // ask whether to add offeredKey (authorized, key sending, not a thumbnail)
    bool sealed = false;     // what is shown was sealed (or stealthy)
    bool stealth = false;

    Picture visible; // Revealed and VisibleOnly: the carrier as decoded
    Picture hidden;  // Revealed: the hidden image or its placeholder; VisibleOnly: the small image
    Placeholder placeholder = Placeholder::None;
    bool noHiddenImage = false; // the text-only stand-in: the pane's status says "No hidden image"
    QString text;               // the hidden text (ordinary pictures only), lines joined with '\n'
};

// The answer to the key question's OK: what the window says, and whether the picture stays on screen.
struct OfferedKeyOutcome
{
    RevealMessage message;
    bool keepShown = true;
};

// The reader's reveal, without widgets: decodes the source, unpacks its payload, has it admitted by the
// one admission rule (core/admission.h), chooses the message and reads the hidden image and the
// placeholders. The window renders the outcome and asks the questions.
class RevealController
{
public:
    RevealController(Installation installation, InstallationConstants constants);

    // Language id 1 English, 2 French: the decoders' failures and the placeholders follow it.
    void setLanguage(int languageId) { m_language = languageId; }
    int language() const { return m_language; }

    // progress: the share of the picture decoded, reported on the caller's thread.
    RevealOutcome reveal(const RevealSource& source, const imaging::Progress& progress = {}) const;
    // A picture already decoded, with its payload as imaging::decodeAndUnpack gave it.
    RevealOutcome reveal(imaging::RevealedCarrier carrier, bool offersKey) const;
    // Adds the key a key-sending picture offered to the store.
    OfferedKeyOutcome addOfferedKey(const QString& key) const;

    // The placeholder's file for a hidden image of this width, or empty when the image is its own:
    // 5 pixels in an ordinary picture, 2 in a key-sending one.
    QString placeholderFile(payload::Access access, int hiddenWidth) const;
    // Reads a placeholder (an enciphered PNG of the installation).
    Result<Picture> readPlaceholder(const QString& relative) const;

    KeyStore keyStore() const;

private:
    // A ThumbLink file opened as a picture: its hidden data is an ordinary or sealed set of thumbnails.
    bool holdsThumbLinkSet(Picture& picture, const payload::Unpacked& unpacked) const;
    // The same for a stealth set, which only a key of the store finds.
    bool holdsStealthThumbLinkSet(Picture& picture, KeyStore& store) const;
    void showAuthorized(RevealOutcome& outcome, const payload::Unpacked& opened, Picture& staged) const;

    Installation m_installation;
    InstallationConstants m_constants;
    int m_language = 1;
};

} // namespace orvelle
