#pragma once

#include "core/carrier.h"
#include "core/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <cstdint>

// The payload: a two-entry ZIP archive (the image to hide, then the text entry "Temp"),
// enciphered under a password built from the carrier's own size and written into its low bits.
namespace orvelle::payload {

// decimal(W*H) + decimal(W*W) + decimal(W+H) + decimal(H*H), 32-bit wrapping arithmetic.
QString payloadPassword(int32_t width, int32_t height);

// The text entry: every line followed by CR LF, then one empty line, in Windows-1252.
// lines are the four header lines followed by the lines of the text to hide.
QByteArray textEntry(const QStringList& lines);

// Header lines 0-3: access mode, image format code, first key, newest key.
enum class AccessMode { Ordinary = 0, KeySending = 1 };
constexpr int FormatJpeg = 3;
constexpr int FormatPng = 8;
QStringList headerLines(AccessMode mode, int formatCode, const QString& firstKey, const QString& newestKey);
// Header line 0 as a reader takes it: exactly "0" or "1"; any other text names no key to check.
enum class Access { Ordinary, KeySending, Other };
// Header line 0 parsed: the only place its text is compared.
Access accessOf(const QString& line);

// Limits on what unpack inflates: a hostile carrier must not make us allocate gigabytes.
constexpr qint64 MaxEntrySize = 256LL * 1024 * 1024;
constexpr qint64 MaxCompressionRatio = 1100; // Deflate cannot exceed ~1032:1
// The text entry holds four header lines and a text a person typed: far below the image entry.
// Both sides keep to it, so that nothing is saved that a reader would refuse.
constexpr qint64 MaxTextEntrySize = 16LL * 1024 * 1024;

struct PackInput
{
    QString imageName;      // entry 0's name: the file name of the image to hide, no folder
    QByteArray imageBytes;  // the image file's bytes, unchanged
    QDateTime imageTime;    // the image file's last-write time
    QByteArray textEntry;   // see textEntry()
    QDateTime encodeTime;   // entry 1's time; current time when invalid
    QString sealKey;        // not empty: the archive is sealed under this ID key (core/seal.h)
};

// Builds the archive in memory (two Deflate entries, UTF-8 names); a text entry over
// MaxTextEntrySize is refused. An image to hide that is
// already compressed (JPEG, PNG) is deflated at the fastest level: a higher one costs many times
// the time and saves well under one per cent of its size.
Result<QByteArray> buildArchive(const PackInput& input);

struct PackReport
{
    qint64 archiveSize = 0;
    qint64 hiddenSize = 0; // archive (+ the seal's framing) + 8 nonce bytes
    qint64 capacity = 0;
    bool sealed = false;
    bool stealth = false; // a stealth carrier (core/stealth.h): the sizes are the archive's and the budget
};

// The exact number of hidden bytes pack would write for this input (the archive, sealed when the
// input names a seal key, plus the nonce), without a carrier: what a caller needs to know whether a file will fit before it hides it.
Result<qint64> hiddenSize(const PackInput& input);

// What a save will check, for a candidate image file before it is the image to hide: the exact
// hidden size against the carrier's capacity, and the occupied-space estimate (the file's size plus
// the typed text's length, line breaks counted as CR LF, divided by 2.2, halves to even) against the
// same capacity. The composer enables saving on the estimate and Encode refuses on the exact size,
// so a file must pass both.
struct SaveBudget
{
    qint64 capacity = 0;   // GetHiddenDataSpace of the visible picture
    QString imageName;     // the entry name the image will have in the archive
    QByteArray textEntry;  // the text entry the save will write (header lines and text)
    qint64 textLength = 0; // the typed text's length as the estimate counts it
    qint64 reserve = 0;    // bytes kept free for what the budget cannot know exactly
    bool sealed = false;   // the save may seal the archive (core/seal.h): its framing is counted
};
// capacity minus the larger of the two needs, minus the reserve: negative when the file does not fit
// (when the estimate alone leaves no room, the archive is not built and the figure is the
// estimate's). Safe to call from several threads at once.
Result<qint64> roomLeft(const SaveBudget& budget, const QByteArray& imageBytes);

// The steps of Encode on a raster: archive, encipher under the carrier's payload password,
// check the exact enciphered size against the capacity, clear the low bits, write the hidden
// data. When the payload does not fit, nothing in the raster changes and the error gives both
// sizes. sizes, when given, receives the figures even on failure (hiddenSize > capacity tells the
// caller that the payload did not fit).
Result<PackReport> pack(const RasterView& carrier, const PackInput& input, PackReport* sizes = nullptr);
// What pack enciphers and hides: the archive, sealed when the input names a seal key.
Result<QByteArray> archiveToHide(const PackInput& input);
// The second half of pack, with the bytes from archiveToHide, so that a caller can build them
// while the carrier is still being read. The report says sealed when the bytes are a seal. An
// archive moved in is enciphered in place.
// iv, when given, is the 8-byte nonce of the CFB-8 layer (known-answer tests and the comparison of
// two roads to one carrier); otherwise a fresh one is drawn.
Result<PackReport> packArchive(const RasterView& carrier, QByteArray archive, PackReport* sizes = nullptr,
                               const std::array<uint8_t, 8>* iv = nullptr);

// packArchive in two steps, for a caller that compresses the carrier's rows while the lower ones are
// still being written. prepare checks and measures what packArchive does and fails as it does, with
// nothing written; write then enciphers the stream a piece at a time and writes the rows that hold
// it from the top row down, saying after each piece how many rows are final. The carrier ends byte
// for byte as packArchive leaves it (packArchive is these two steps).
class PayloadRows
{
public:
    static Result<PayloadRows> prepare(const RasterView& carrier, QByteArray archive, PackReport* sizes = nullptr,
                                       const std::array<uint8_t, 8>* iv = nullptr);

    const PackReport& report() const { return m_report; }
    // rowsFinal(n), when given, is called on the writing thread each time rows [0, n) hold their final
    // bytes, last with the carrier's height.
    void write(const std::function<void(int)>& rowsFinal = {});

private:
    PayloadRows() = default;

    RasterView m_carrier;
    QByteArray m_hidden; // the nonce, then the archive still in the clear
    PackReport m_report;
};

enum class UnpackStatus {
    Ok,
    NoHiddenData,    // no valid header, a length of 0 or less
    NotAnArchive,    // the deciphered bytes do not open as a ZIP archive
    EntriesMissing,  // fewer than two readable entries, or a damaged or oversized entry
    Sealed,          // the deciphered bytes are a seal: seal::openPayload opens it with the key store
};

struct Unpacked
{
    UnpackStatus status = UnpackStatus::NoHiddenData;
    QString error;           // the archive reader's text for NotAnArchive / EntriesMissing
    // The first four lines of the text entry (fewer when it has fewer). Only these are split when
    // the archive is opened: the key check needs nothing else, and a text of millions of empty
    // lines must cost nothing before it.
    QStringList header;
    QString text;            // the whole text entry, decoded
    qsizetype bodyStart = 0; // where the lines after the header start in text
    QString imageName;       // entry 0's name
    QByteArray imageBytes;   // entry 0's bytes, unchanged
    QByteArray sealedBytes;  // status Sealed: the seal as deciphered, for seal::openPayload
    bool sealed = false;     // the archive came out of a seal

    bool ok() const { return status == UnpackStatus::Ok; }
    QString accessMode() const { return header.value(0); }
    QString formatCode() const { return header.value(1); }
    // Header lines 0 and 1 parsed, the only place they are compared: the access mode, and the format
    // code (FormatJpeg or FormatPng when the line is exactly "3" or "8", else 0).
    Access access() const;
    int format() const;
    QString headerLine(int i) const { return header.value(i); }
    // Every line of the text entry, the final empty line included (split on each call).
    QStringList lines() const;
    // The lines after the four header lines, without the text entry's final empty line (split on
    // each call).
    QStringList textLines() const;
};

// The steps of Decode up to the header lines.
Unpacked unpack(const RasterView& carrier);
// The same from already extracted hidden bytes (the nonce and cipher text).
Unpacked unpackHidden(const QByteArray& hidden, int32_t width, int32_t height);
// Opens a deciphered archive; a seal comes back as status Sealed with its bytes.
Unpacked openArchive(const QByteArray& archive);

} // namespace orvelle::payload
