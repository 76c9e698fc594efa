/*
 * Converts a set of thumbnails to and from a multi-page little-endian TIFF held in memory, and
 * hides those bytes in a carrier picture. encodeSet checks the set, then writePage writes one
 * directory per thumbnail: the identifier as the first page's document name, an optional Exif user
 * comment as the note, and a UTF-16 title as the url. decodeSet checks the page count and total
 * pixels across every directory before readPage decodes any page. hide enciphers the bytes with a
 * TCodec whose password comes from the carrier's width and height and the installation constants,
 * and readHidden reverses it with the same password. openSet then decodes plain data directly, or
 * opens a seal with the store keys and requires the set to name the key that opened it.
 */
#include "core/thumblink.h"

#include "core/ansi.h"
#include "core/codec.h"
#include "core/seal.h"
#include "core/tiffdevice.h"

#include <QBuffer>

#include <openssl/crypto.h>

#include <tiffio.h>

#include <cstring>
#include <memory>
#include <vector>

namespace orvelle::thumblink {

namespace {

// Windows' title tag: UTF-16LE text with a terminating zero, stored as bytes.
constexpr ttag_t XPTitleTag = 40091;
// Both counts are TIFF_VARIABLE2, so TIFFSetField takes a 32-bit byte count for this tag, which is
// what writePage passes after registering the field on each page.
const TIFFFieldInfo XPTitleField[] = {
    {XPTitleTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("XPTitle")}};

// A set is never larger than the hidden data of a carrier; every single allocation libtiff makes
// for us stays far below that.
constexpr tmsize_t MaxAllocation = tmsize_t(64) << 20;

using tiffdevice::Handle;
using tiffdevice::Session;
using tiffdevice::failure;

// Every TIFF handle in this file is opened here, so each one gets the "thumbnails" label and
// MaxAllocation.
Handle open(Session& session, const char* mode)
{
    return tiffdevice::open(session, mode, "thumbnails", MaxAllocation);
}

// Keeps the low 32 bits of v as a signed value, going through the unsigned cast: wrap(4294967301)
// is 5, and wrap(2147483648) is -2147483648.
int32_t wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// A counted tag of the current directory as raw bytes, with the size of one element. Known tags
// give their count as 16 bits, tags libtiff does not know (XPTitle) as 32 bits.
bool countedTag(TIFF* tif, ttag_t tag, QByteArray* bytes, int* elementSize)
{
    // Without field information there is no way to know how wide the count is, so the tag is
    // treated as absent.
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field)
        return false;
    void* data = nullptr;
    uint32_t count = 0;
    // TIFFGetField writes the count through a pointer whose type must match the field's count
    // width, so each width gets its own variable and the 16-bit one is widened afterwards.
    if (TIFFFieldSetGetCountSize(field) == 4) {
        if (!TIFFGetField(tif, tag, &count, &data))
            return false;
    } else {
        uint16_t count16 = 0;
        if (!TIFFGetField(tif, tag, &count16, &data))
            return false;
        count = count16;
    }
    // A tag that is present but has no data is treated as missing, and the caller keeps its
    // default.
    if (!data)
        return false;
    // An unknown element size counts as one byte. A 16-bit tag with a count of 5 gives 10 bytes.
    const int size = TIFFFieldSetGetSize(field);
    *elementSize = size > 0 ? size : 1;
    *bytes = QByteArray(static_cast<const char*>(data), qsizetype(count) * *elementSize);
    return true;
}

// Byte-stored text keeps the file's byte order, so in a big-endian file each pair of bytes is
// swapped before being read as 16-bit units. An odd trailing byte is dropped by the halving of the
// size.
QString xpText(const QByteArray& bytes, int elementSize, bool bigEndian)
{
    QString text;
    if (elementSize == 2) {
        // Stored as 16-bit values: already decoded into the machine's order.
        const auto* units = reinterpret_cast<const char16_t*>(bytes.constData());
        text = QString::fromUtf16(units, bytes.size() / 2);
    } else if (bigEndian) {
        QByteArray swapped = bytes;
        for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(swapped.constData()), swapped.size() / 2);
    } else {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    // The text ends at its first zero unit, and anything after it is dropped. Text with no
    // terminator is kept whole.
    const qsizetype end = text.indexOf(QChar(0));
    return end >= 0 ? text.left(end) : text;
}

QString xpTitle(TIFF* tif)
{
    QByteArray bytes;
    int size = 1;
    // A page with no title gets an empty url rather than a failure.
    if (!countedTag(tif, XPTitleTag, &bytes, &size))
        return {};
    return xpText(bytes, size, TIFFIsBigEndian(tif));
}

// index only numbers the messages, one-based. Sizes above MaxSide are refused before the raster is
// allocated, so it never holds more than MaxSide squared words.
Result<Thumbnail> readPage(TIFF* tif, Session& session, int index)
{
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        width == 0 || height == 0)
        return Result<Thumbnail>::failure(QStringLiteral("Thumbnail %1 has no size.").arg(index + 1));
    if (width > uint32_t(MaxSide) || height > uint32_t(MaxSide))
        return Result<Thumbnail>::failure(QStringLiteral("Thumbnail %1 is %2 x %3 pixels; at most %4 x %4 are allowed.")
                                              .arg(index + 1)
                                              .arg(width)
                                              .arg(height)
                                              .arg(MaxSide));
    char why[1024] = {};
    // TIFFRGBAImageOK fills why with libtiff's reason when it cannot convert this page's layout,
    // and the message quotes that reason.
    if (!TIFFRGBAImageOK(tif, why))
        return Result<Thumbnail>::failure(
            QStringLiteral("Thumbnail %1 cannot be read (%2).").arg(index + 1).arg(QString::fromUtf8(why)));
    std::vector<uint32_t> raster(size_t(width) * height);
    // Both kinds of alpha come back premultiplied, which is what the thumbnail holds.
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return Result<Thumbnail>::failure(failure(session, QStringLiteral("Thumbnail %1 is damaged.").arg(index + 1)));
    Thumbnail t;
    t.width = int(width);
    t.height = int(height);
    t.rgba.resize(qsizetype(raster.size()) * 4);
    auto* out = reinterpret_cast<uint8_t*>(t.rgba.data());
    // The TIFFGet macros unpack each raster word, so the thumbnail holds 4 bytes per pixel in R,
    // G, B, A order whatever the host's byte order.
    for (uint32_t px : raster) {
        *out++ = uint8_t(TIFFGetR(px));
        *out++ = uint8_t(TIFFGetG(px));
        *out++ = uint8_t(TIFFGetB(px));
        *out++ = uint8_t(TIFFGetA(px));
    }
    // This title comes only from the page's own directory. decodeSet falls back to the Exif
    // directory when it is empty.
    t.url = xpTitle(tif);
    return t;
}

// page and count fill the page-number tag, and page 0 also carries the identifier. The closing
// TIFFWriteDirectory finishes this page, so the next call writes the next directory.
Status writePage(TIFF* tif, Session& session, const Thumbnail& t, const QByteArray& identifier, int page, int count)
{
    // The note lives in the page's Exif directory, which is written first so that the page's own
    // directory can point at it.
    if (!t.note.isEmpty()) {
        if (TIFFCreateEXIFDirectory(tif) != 0)
            return Status::failure(failure(session, QStringLiteral("libtiff cannot start an Exif directory.")));
        const QByteArray comment = userCommentBytes(t.note);
        TIFFSetField(tif, EXIFTAG_USERCOMMENT, int(comment.size()), comment.constData());
        uint64_t exifOffset = 0;
        if (!TIFFWriteCustomDirectory(tif, &exifOffset))
            return Status::failure(failure(session, QStringLiteral("libtiff cannot write the Exif directory.")));
        // Writing the Exif directory leaves its values in place; a new directory does not release
        // them, so that is done here (else every page with a note leaks its comment).
        TIFFFreeDirectory(tif);
        // A fresh directory is started for the page's own tags, and its Exif tag points at the
        // offset the Exif directory was just written to.
        TIFFCreateDirectory(tif);
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    }
    // Merged on every page so that XPTitleTag can be set further down.
    TIFFMergeFieldInfo(tif, XPTitleField, 1);

    // The scan stops at the first alpha byte below 255. For a 2 x 1 thumbnail with alphas 255 and
    // 128 it stops at the second pixel and 4 samples are written; if every alpha is 255, the page
    // is plain RGB.
    bool opaque = true;
    for (qsizetype i = 3; i < t.rgba.size() && opaque; i += 4)
        opaque = uint8_t(t.rgba[i]) == 255;
    const int samples = opaque ? 3 : 4;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(count));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(t.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(t.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (!opaque) {
        const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // Deflate with a horizontal predictor, with the whole page in one strip, so the scanlines
    // below go into that strip in row order.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(t.height));
    if (page == 0)
        TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, identifier.constData());
    if (!t.url.isEmpty()) {
        // The url's UTF-16 units in the host's order plus two zero bytes as the terminator,
        // counted in bytes: "ab" gives 6.
        QByteArray title(reinterpret_cast<const char*>(t.url.utf16()), t.url.size() * 2);
        title.append('\0').append('\0');
        TIFFSetField(tif, XPTitleTag, uint32_t(title.size()), title.constData());
    }

    // Each row takes the first samples bytes of every 4-byte pixel, so an opaque page drops its
    // alpha bytes.
    std::vector<uint8_t> line(size_t(t.width) * samples);
    const auto* in = reinterpret_cast<const uint8_t*>(t.rgba.constData());
    for (int y = 0; y < t.height; ++y) {
        uint8_t* out = line.data();
        for (int x = 0; x < t.width; ++x, in += 4) {
            for (int s = 0; s < samples; ++s)
                *out++ = in[s];
        }
        // A negative result stops the page with libtiff's message gathered in the session.
        if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0)
            return Status::failure(failure(session, QStringLiteral("libtiff cannot write thumbnail %1.").arg(page + 1)));
    }
    if (!TIFFWriteDirectory(tif))
        return Status::failure(failure(session, QStringLiteral("libtiff cannot finish thumbnail %1.").arg(page + 1)));
    return {};
}

} // namespace

// Interleaves the five text pieces with four numbers built from the carrier's size and the four
// integers. Each product or sum is wrapped to 32 bits before the next step, so width times height
// is wrapped before n[0] is added, and the sum is wrapped again. The same width and height always
// give the same password, which is what lets readHidden undo hide.
QString password(int32_t width, int32_t height, const InstallationConstants& c)
{
    const auto& p = c.thumbLinkPieces;
    const auto& n = c.thumbLinkIntegers;
    return p[0] + QString::number(wrap(int64_t(wrap(int64_t(width) * height)) + n[0])) + p[1] +
           QString::number(wrap(int64_t(width) * n[1])) + p[2] +
           QString::number(wrap(int64_t(wrap(int64_t(width) + height)) + n[2])) + p[3] +
           QString::number(wrap(int64_t(height) * n[3])) + p[4];
}

QByteArray userCommentBytes(const QString& text)
{
    // The eight-byte character code "UNICODE" with its zero, then the UTF-16 units in host order
    // with no terminator. userCommentText reads this back.
    QByteArray out("UNICODE\0", 8);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

QString userCommentText(const QByteArray& bytes, bool bigEndian)
{
    // Fewer than 8 bytes cannot hold the character code, so there is no text.
    if (bytes.size() < 8)
        return {};
    const QByteArray code = bytes.left(8);
    QByteArray body = bytes.mid(8);
    if (code == QByteArray("UNICODE\0", 8)) {
        // For a big-endian file each pair of bytes is swapped before being read as 16-bit units,
        // as xpText does for the title.
        if (bigEndian) {
            for (qsizetype i = 0; i + 1 < body.size(); i += 2)
                std::swap(body[i], body[i + 1]);
        }
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
        const qsizetype end = text.indexOf(QChar(0));
        return end >= 0 ? text.left(end) : text;
    }
    // ASCII, the undefined code (eight zero bytes) and anything else: the ANSI code page, which also
    // shows the accented letters older writers put into "ASCII" comments.
    const qsizetype end = body.indexOf('\0');
    return ansi::toUnicode(end >= 0 ? body.left(end) : body);
}

// Everything is checked before libtiff is started: from 1 to MaxThumbnails pages, each non-null
// and at most MaxSide on a side, with exactly width times height times 4 bytes. The total pixel
// count must not exceed MaxTotalPixels, so three 100 x 100 thumbnails count 30000.
Result<QByteArray> encodeSet(const ThumbSet& set)
{
    if (set.thumbnails.isEmpty())
        return Result<QByteArray>::failure(QStringLiteral("A ThumbLink file needs at least one thumbnail."));
    if (set.thumbnails.size() > MaxThumbnails)
        return Result<QByteArray>::failure(
            QStringLiteral("A ThumbLink file holds at most %1 thumbnails.").arg(MaxThumbnails));
    qint64 total = 0;
    for (int i = 0; i < set.thumbnails.size(); ++i) {
        const Thumbnail& t = set.thumbnails[i];
        total += qint64(qMax(t.width, 0)) * qMax(t.height, 0);
        if (t.isNull() || t.width > MaxSide || t.height > MaxSide)
            return Result<QByteArray>::failure(
                QStringLiteral("Thumbnail %1 must be between 1 x 1 and %2 x %2 pixels.").arg(i + 1).arg(MaxSide));
        if (t.rgba.size() != qsizetype(t.width) * t.height * 4)
            return Result<QByteArray>::failure(QStringLiteral("Thumbnail %1 has the wrong number of pixels.").arg(i + 1));
    }
    if (total > MaxTotalPixels)
        return Result<QByteArray>::failure(
            QStringLiteral("The thumbnails hold %1 pixels together; a ThumbLink file holds at most %2.")
                .arg(total)
                .arg(MaxTotalPixels));
    // The identifier goes into the first page's document name as bytes in the ANSI code page, and
    // decodeSet converts it back the same way.
    QByteArray identifier = ansi::fromUnicode(set.identifier);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        Session session{&buffer, {}};
        // Little-endian, as every writer of these files does.
        Handle tif = open(session, "wl");
        if (!tif)
            return Result<QByteArray>::failure(failure(session, QStringLiteral("libtiff cannot start a file.")));
        for (int page = 0; page < set.thumbnails.size(); ++page) {
            if (Status s = writePage(tif.get(), session, set.thumbnails[page], identifier, page,
                                     int(set.thumbnails.size()));
                !s)
                return s;
        }
    }
    return bytes;
}

Result<ThumbSet> decodeSet(const QByteArray& tiff)
{
    QBuffer buffer;
    buffer.setData(tiff);
    buffer.open(QIODevice::ReadOnly);
    Session session{&buffer, {}};
    // libtiff would answer anything that is not a TIFF with an error of its own; say it plainly.
    if (tiff.size() < 8 || !(tiff.startsWith("II") || tiff.startsWith("MM")))
        return Result<ThumbSet>::failure(QStringLiteral("The hidden data is not a set of thumbnails."));
    Handle tif = open(session, "r");
    if (!tif)
        return Result<ThumbSet>::failure(failure(session, QStringLiteral("The hidden data is not a set of thumbnails.")));
    // Counting walks the whole directory chain, so an empty or oversized set is refused before any
    // page is looked at.
    const tdir_t count = TIFFNumberOfDirectories(tif.get());
    if (count == 0)
        return Result<ThumbSet>::failure(QStringLiteral("The set of thumbnails is empty."));
    if (count > tdir_t(MaxThumbnails))
        return Result<ThumbSet>::failure(
            QStringLiteral("The set holds %1 thumbnails; at most %2 are allowed.").arg(count).arg(MaxThumbnails));

    // Sizes first: a set too large in total is refused before any page is decoded.
    qint64 total = 0;
    // The running total is checked after each page, so the loop stops at the first page that
    // pushes it past MaxTotalPixels, without reading the rest.
    for (tdir_t i = 0; i < count; ++i) {
        uint32_t width = 0, height = 0;
        if (!TIFFSetDirectory(tif.get(), i) || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
            return Result<ThumbSet>::failure(failure(session, QStringLiteral("Thumbnail %1 has no size.").arg(i + 1)));
        total += qint64(width) * height;
        if (total > MaxTotalPixels)
            return Result<ThumbSet>::failure(
                QStringLiteral("The thumbnails hold more than %1 pixels together.").arg(MaxTotalPixels));
    }

    ThumbSet set;
    const bool bigEndian = TIFFIsBigEndian(tif.get());
    for (tdir_t i = 0; i < count; ++i) {
        if (!TIFFSetDirectory(tif.get(), i))
            return Result<ThumbSet>::failure(failure(session, QStringLiteral("Thumbnail %1 cannot be found.").arg(i + 1)));
        // Only the first page's document name is read as the identifier, matching the writer,
        // which sets it only there.
        if (i == 0) {
            char* name = nullptr;
            if (TIFFGetField(tif.get(), TIFFTAG_DOCUMENTNAME, &name) && name)
                set.identifier = ansi::toUnicode(QByteArray(name));
        }
        Result<Thumbnail> page = readPage(tif.get(), session, int(i));
        if (!page)
            return page.status();
        // Reading the Exif directory replaces the current directory. That is why the page is
        // decoded first, and why the next iteration's TIFFSetDirectory is needed to get back to
        // the page chain.
        uint64_t exifOffset = 0;
        if (TIFFGetField(tif.get(), TIFFTAG_EXIFIFD, &exifOffset) && exifOffset != 0 &&
            TIFFReadEXIFDirectory(tif.get(), exifOffset)) {
            QByteArray bytes;
            int size = 1;
            if (countedTag(tif.get(), EXIFTAG_USERCOMMENT, &bytes, &size))
                page->note = userCommentText(bytes, bigEndian);
            // Some writers put the title beside the comment rather than in the page's directory.
            if (page->url.isEmpty())
                page->url = xpTitle(tif.get());
        }
        set.thumbnails.append(std::move(*page));
    }
    return set;
}

// An empty seal key returns the set's bytes unsealed. Otherwise the result of seal::seal is
// returned, including its failure.
Result<QByteArray> setToHide(const QByteArray& setBytes, const QString& sealKey)
{
    if (sealKey.isEmpty())
        return setBytes;
    return seal::seal(setBytes, sealKey);
}

// sizes is filled before the capacity check, so a caller sees what was needed and what was
// available even when hiding fails. Negative capacity is reported as 0. Any earlier hidden text is
// cleared before the new data is written.
Result<HideReport> hide(const RasterView& carrier, const QByteArray& setBytes, const InstallationConstants& constants,
                        HideReport* sizes)
{
    if (carrier.isNull())
        return Result<HideReport>::failure(QStringLiteral("There is no carrier picture to hide the thumbnails in."));
    TCodec codec;
    codec.reset();
    codec.setPassword(password(carrier.width, carrier.height, constants));
    const QByteArray hidden = codec.encrypt(setBytes);
    HideReport report;
    report.setSize = setBytes.size();
    report.hiddenSize = hidden.size();
    report.capacity = GetHiddenDataSpace(carrier);
    report.sealed = seal::isSealed(setBytes);
    if (sizes)
        *sizes = report;
    if (hidden.isEmpty() || report.hiddenSize > report.capacity)
        return Result<HideReport>::failure(
            QStringLiteral("The thumbnails need %1 bytes but the carrier picture can only hold %2 bytes.")
                .arg(report.hiddenSize)
                .arg(qMax<qint64>(report.capacity, 0)));
    ClearHiddenText(carrier);
    WriteHiddenData(carrier, reinterpret_cast<const uint8_t*>(hidden.constData()), int32_t(hidden.size()));
    return report;
}

// An empty extraction gives empty bytes. Otherwise the data is deciphered with the password
// derived from this carrier's width and height, so a carrier of a different size gives a different
// password.
QByteArray readHidden(const RasterView& carrier, const InstallationConstants& constants)
{
    const QByteArray hidden = ExtractHiddenData(carrier);
    if (hidden.isEmpty())
        return {};
    TCodec codec;
    codec.reset();
    codec.setPassword(password(carrier.width, carrier.height, constants));
    return codec.decrypt(hidden);
}

bool isSealed(const QByteArray& deciphered)
{
    return seal::isSealed(deciphered);
}

// Both flags are reset first, so they read false on every path that does not set them. Unsealed
// data is decoded directly, and keyIndex from seal::open indexes storeKeys.
Result<ThumbSet> openSet(const QByteArray& deciphered, const QStringList& storeKeys, bool* sealed, bool* noKeyOpens)
{
    if (sealed)
        *sealed = false;
    if (noKeyOpens)
        *noKeyOpens = false;
    if (deciphered.isEmpty())
        return Result<ThumbSet>::failure(QStringLiteral("The picture holds no hidden data."));
    if (!seal::isSealed(deciphered))
        return decodeSet(deciphered);
    if (sealed)
        *sealed = true;
    seal::Opened opened = seal::open(deciphered, storeKeys);
    if (!opened.ok()) {
        if (noKeyOpens)
            *noKeyOpens = true;
        return Result<ThumbSet>::failure(QStringLiteral("No ID key of the list opens the sealed ThumbLink file."));
    }
    Result<ThumbSet> set = decodeSet(opened.archive);
    // The opened archive is wiped as soon as it has been decoded, whether decoding succeeded or
    // not.
    OPENSSL_cleanse(opened.archive.data(), size_t(opened.archive.size()));
    if (!set)
        return set;
    // The reader's look-up must be about the key that really opened the seal.
    if (set->identifier != storeKeys[opened.keyIndex])
        return Result<ThumbSet>::failure(
            QStringLiteral("The sealed ThumbLink file names another ID key than the one that opened it."));
    return set;
}

// Chains readHidden and openSet without asking for the noKeyOpens flag, so the caller learns only
// whether the data was sealed.
Result<ThumbSet> read(const RasterView& carrier, const InstallationConstants& constants, const QStringList& storeKeys,
                      bool* sealed)
{
    return openSet(readHidden(carrier, constants), storeKeys, sealed);
}

} // namespace orvelle::thumblink
