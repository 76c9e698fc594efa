// Recognition of every import format, the dispatch to the library that reads it and the header
// probe. The tables of formats by extension are in registry.cpp.
#include "imaging/formats/formats.h"

#include "imaging/codecs_internal.h"
#include "imaging/formats/formats_internal.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvelle::imaging {

namespace {

using formats::checkSize;

uint16_t le16(const QByteArray& b, int at)
{
    // Reads a little-endian 16-bit value with no bounds check; the caller must make sure at+1 lies
    // inside b.
    return uint16_t(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

uint32_t le32(const QByteArray& b, int at)
{
    return uint32_t(uchar(b[at])) | (uint32_t(uchar(b[at + 1])) << 8) | (uint32_t(uchar(b[at + 2])) << 16) |
           (uint32_t(uchar(b[at + 3])) << 24);
}

uint32_t be32(const QByteArray& b, int at)
{
    // Reads a big-endian value, used for the PSD fields; like the readers above, it does not check
    // bounds.
    return (uint32_t(uchar(b[at])) << 24) | (uint32_t(uchar(b[at + 1])) << 16) | (uint32_t(uchar(b[at + 2])) << 8) |
           uint32_t(uchar(b[at + 3]));
}

bool at(const QByteArray& b, int offset, const char* text, int length)
{
    // Returns false rather than reading past the end, so signature tests on a short head simply
    // fail to match.
    return b.size() >= offset + length && std::memcmp(b.constData() + offset, text, size_t(length)) == 0;
}

// Bytes that every probe may need from the start of a file.
constexpr int kHeadBytes = 64 * 1024;

// Headerless camera raw files are recognised by LibRaw from their exact size, so they are only
// tried when nothing else matched, and only when the data is as large as the smallest of them.
constexpr qint64 kSmallestHeaderlessRaw = 64 * 1024;

bool isPcxHeader(const QByteArray& h)
{
    // The PCX header needs 128 bytes. The tests below require a known version, encoding 0 or 1, a
    // plain bit depth, and a window whose maximum coordinates are not below its minimum ones.
    if (h.size() < 128 || uchar(h[0]) != 0x0A)
        return false;
    const int version = uchar(h[1]), encoding = uchar(h[2]), bits = uchar(h[3]);
    return (version == 0 || (version >= 2 && version <= 5)) && encoding <= 1 &&
           (bits == 1 || bits == 2 || bits == 4 || bits == 8) && le16(h, 8) >= le16(h, 4) && le16(h, 10) >= le16(h, 6);
}

// WAP bitmaps have no signature: type 0, header 0, then two multi-byte integers.
bool isWbmpHeader(const QByteArray& h)
{
    // The type and header fields must both be zero, and at least two further bytes must hold the
    // sizes.
    if (h.size() < 4 || h[0] != 0 || h[1] != 0)
        return false;
    int pos = 2;
    for (int field = 0; field < 2; ++field) {
        quint64 value = 0;
        int length = 0;
        for (;;) {
            // Each size is a base-128 number whose set high bit means another byte follows; more
            // than four bytes, or running out of data, rejects the header.
            if (pos >= h.size() || ++length > 4)
                return false;
            const uchar c = uchar(h[pos++]);
            // For example, the bytes 0x81 0x00 give (1 << 7) | 0 = 128.
            value = (value << 7) | (c & 0x7F);
            if (!(c & 0x80))
                break;
        }
        // A zero width or height rejects the header, which cuts down false matches on data that
        // merely starts with two zero bytes.
        if (value == 0)
            return false;
    }
    return true;
}

// Targa has no signature either: a header of plausible values is the best there is, so this test
// comes last.
bool isTgaHeader(const QByteArray& h)
{
    if (h.size() < 18)
        return false;
    const int mapType = uchar(h[1]), imageType = uchar(h[2]), depth = uchar(h[16]), descriptor = uchar(h[17]);
    // Colour-mapped types 1 and 9 must have map type 1; the other known types must have map type
    // 0.
    const bool mapped = imageType == 1 || imageType == 9;
    const bool known = mapped || imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
    // The top two descriptor bits must be clear, and both the width at 12 and the height at 14
    // must be non-zero.
    return known && mapType <= 1 && (mapped == (mapType == 1)) &&
           (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32) && (descriptor & 0xC0) == 0 &&
           le16(h, 12) > 0 && le16(h, 14) > 0;
}

bool isIcoHeader(const QByteArray& h, int type)
{
    // Type 1 is tested as an icon and type 2 as a cursor. The image count at 4 must be non-zero,
    // and byte 9 zero.
    return h.size() >= 22 && le16(h, 0) == 0 && le16(h, 2) == type && le16(h, 4) > 0 && uchar(h[9]) == 0;
}

bool isNonTiffCameraRaw(const QByteArray& h)
{
    // Raw formats that are not TIFF-based are matched by fixed signatures at fixed offsets.
    // TIFF-based raw files go through the TIFF path and tiffLooksLikeCameraRaw instead.
    return at(h, 6, "HEAPCCDR", 8) || at(h, 0, "FUJIFILM", 8) || at(h, 0, "FOVb", 4) || at(h, 0, "\0MRM", 4) ||
           at(h, 0, "IIRO", 4) || at(h, 0, "IIRS", 4) || at(h, 0, "MMOR", 4) || at(h, 0, "IIU\0", 4);
}

QString fileError(const QString& path, const QString& reason)
{
    return fileReadError(path, reason);
}

Result<Picture> notSupported(ImageFormat format)
{
    return Result<Picture>::failure(
        QStringLiteral("%1 pictures are not supported: no library on this system reads them.").arg(formatName(format)));
}

Result<Picture> tagged(Result<Picture> result, ImageFormat format)
{
    // Only a successful picture gets its source type; a failure passes through unchanged.
    if (result)
        result->setSourceType(toFileType(format));
    return result;
}

Result<QSize> pcxSize(const QByteArray& h)
{
    if (!isPcxHeader(h))
        return Result<QSize>::failure(QStringLiteral("The PCX picture's header is damaged."));
    // The window is inclusive, so xMin 0 and xMax 639 give a width of 640.
    return QSize(le16(h, 8) - le16(h, 4) + 1, le16(h, 10) - le16(h, 6) + 1);
}

// Sizes that a header states outright, read here so that a picture over the limits is refused in
// our words before any library allocates for it (ImageMagick's own limits would refuse some with
// a less helpful message, Qt's BMP reader with none at all). Returns an empty size for formats
// whose size this does not read.
Result<QSize> headerSize(const QByteArray& h, ImageFormat format)
{
    const auto truncated = [format] {
        return Result<QSize>::failure(QStringLiteral("The %1 picture's header is truncated.").arg(formatName(format)));
    };
    switch (format) {
    case ImageFormat::Bmp: {
        if (h.size() < 26)
            return truncated();
        // An info header of 12 bytes carries 16-bit width and height; the larger ones carry signed
        // 32-bit values, read below.
        if (le32(h, 14) == 12)
            return QSize(le16(h, 18), le16(h, 20));
        const qint64 width = qint32(le32(h, 18));
        const qint64 height = qint32(le32(h, 22)); // negative: rows stored top first
        // The minimum int32 is refused because its absolute value would not fit back into an int.
        if (width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min())
            return Result<QSize>::failure(QStringLiteral("The BMP picture's header gives no valid size."));
        return QSize(int(width), int(std::abs(height)));
    }
    case ImageFormat::Psd:
        if (h.size() < 26)
            return truncated();
        // Height comes before width in this header, hence the swapped order below. Values above
        // 0x7fffffff are refused so that both sides fit an int.
        if (be32(h, 14) == 0 || be32(h, 18) == 0 || be32(h, 14) > 0x7fffffff || be32(h, 18) > 0x7fffffff)
            return Result<QSize>::failure(QStringLiteral("The Photoshop picture's header gives no valid size."));
        return QSize(int(be32(h, 18)), int(be32(h, 14)));
    case ImageFormat::Pcx:
        return pcxSize(h);
    case ImageFormat::Dcx: {
        if (h.size() < 8)
            return truncated();
        const qint64 offset = le32(h, 4);
        // Only the bytes in h count: an offset whose 128-byte page header ends past h is reported
        // as missing.
        if (offset < 8 || offset + 128 > h.size())
            return Result<QSize>::failure(QStringLiteral("The DCX picture's first page is missing."));
        return pcxSize(h.mid(offset, 128));
    }
    case ImageFormat::Tga:
        if (h.size() < 18)
            return truncated();
        return QSize(le16(h, 12), le16(h, 14));
    default:
        // An empty size means the size was not read here, and readKnown then skips the limit
        // check.
        return QSize();
    }
}

// Qt's BMP reader leaves the missing rows of a short file blank and calls it a success; for the
// uncompressed kinds the header says how much pixel data there must be.
bool bmpDataComplete(const QByteArray& h)
{
    if (h.size() < 30)
        return false;
    const uint32_t info = le32(h, 14);
    const qint64 offset = le32(h, 10);
    qint64 width = 0, height = 0, bits = 0, compression = 0;
    if (info == 12) {
        width = le16(h, 18);
        height = le16(h, 20);
        bits = le16(h, 24);
    } else {
        if (h.size() < 34)
            return false;
        width = qint32(le32(h, 18));
        height = std::abs(qint64(qint32(le32(h, 22))));
        bits = le16(h, 28);
        compression = le32(h, 30);
    }
    // Compression 0, 3 and 6 are checked here; any other value is left for the decoder to judge.
    if (compression != 0 && compression != 3 && compression != 6)
        return true; // run-length data: only its decoder can tell
    // Rows are padded to 4 bytes. With width 3 and 24 bits, stride = ((72+31)/32)*4 = 12 and
    // lastRow = 9, so with an offset of 54 and a height of 2 the file needs 54 + 12 + 9 = 75
    // bytes.
    const qint64 stride = ((width * bits + 31) / 32) * 4;
    const qint64 lastRow = (width * bits + 7) / 8; // some writers leave out the final padding
    // A height of zero or less needs no data check.
    return height <= 0 || offset + stride * (height - 1) + lastRow <= h.size();
}

// Qt's GIF reader also shows a cut-off frame as if it were whole. Walking the block structure up
// to the end of the first frame's data (the blocks' lengths only, no decoding) tells whether it is
// all there.
bool gifFirstFrameComplete(const QByteArray& h)
{
    const qint64 size = h.size();
    if (size < 13)
        return false;
    qint64 pos = 13;
    // When byte 10 has its high bit set, a global colour table follows with 2 << n entries of 3
    // bytes. For n = 7 that is 3 × 256 = 768 bytes.
    if (uchar(h[10]) & 0x80)
        pos += 3 * (2 << (uchar(h[10]) & 7));
    // Sub-blocks are a length byte followed by that many bytes, ending at a zero length. The
    // lambda reports false if the data ends before the terminator is read.
    const auto skipSubBlocks = [&]() {
        for (;;) {
            if (pos >= size)
                return false;
            const int length = uchar(h[pos]);
            pos += 1 + length;
            if (length == 0)
                return true;
        }
    };
    while (pos < size) {
        const uchar block = uchar(h[pos]);
        if (block == 0x21) {
            // Skips the introducer and the label byte; the extension's sub-blocks follow.
            pos += 2;
            if (!skipSubBlocks())
                return false;
        } else if (block == 0x2C) {
            // The image descriptor is 10 bytes, and byte 9 of it holds its own local colour table
            // flag and size, read the same way as the global ones.
            if (pos + 10 > size)
                return false;
            const uchar packed = uchar(h[pos + 9]);
            pos += 10;
            if (packed & 0x80)
                pos += 3 * (2 << (packed & 7));
            pos += 1; // the LZW code size
            // Success means the first frame's data sub-blocks reach their terminator inside the
            // data; later frames are not checked.
            return skipSubBlocks() && pos <= size;
        } else {
            return false; // the trailer before any frame, or garbage
        }
    }
    return false;
}

// ImageMagick reads a cut-off Photoshop file without complaint. The section lengths and, for
// run-length data, the table of row lengths say how long the composite image must be.
bool psdDataComplete(const QByteArray& h)
{
    const qint64 size = h.size();
    if (size < 26)
        return false;
    // Version 2 in byte 5 is the large-document variant, which readKnown decodes as PSB.
    const bool big = h[5] == 2;
    const qint64 channels = uchar(h[12]) << 8 | uchar(h[13]);
    const qint64 height = be32(h, 14), width = be32(h, 18);
    const qint64 depth = uchar(h[22]) << 8 | uchar(h[23]);
    qint64 pos = 26;
    // Three length-prefixed sections sit between the header and the composite image data; each one
    // is skipped by its stated length.
    for (int section = 0; section < 3; ++section) {
        const bool wide = big && section == 2; // PSB's layer section has an 8-byte length
        if (pos + (wide ? 8 : 4) > size)
            return false;
        qint64 length = be32(h, int(pos));
        if (wide)
            length = (length << 32) | be32(h, int(pos + 4));
        pos += (wide ? 8 : 4) + length;
    }
    if (pos + 2 > size)
        return false;
    // After the sections comes a 2-byte compression code for the composite image.
    const int compression = uchar(h[pos]) << 8 | uchar(h[pos + 1]);
    pos += 2;
    // Each channel's rows are stored one after another, so the row count is height × channels.
    const qint64 rows = height * channels;
    if (compression == 0)
        return pos + rows * ((width * depth + 7) / 8) <= size;
    if (compression == 1) {
        // Run-length data starts with a table of every row's byte count, 2 bytes each or 4 in the
        // large variant. Their sum is the length of the data after the table.
        const int countSize = big ? 4 : 2;
        if (rows <= 0 || pos + rows * countSize > size)
            return false;
        qint64 total = 0;
        for (qint64 r = 0; r < rows; ++r, pos += countSize)
            total += big ? qint64(be32(h, int(pos))) : qint64(uchar(h[pos]) << 8 | uchar(h[pos + 1]));
        return pos + total <= size;
    }
    return pos < size; // zip-compressed: only its decoder can tell
}

// Qt reads only Targa files that end with the version 2 footer; the others go straight to
// ImageMagick.
bool hasTgaFooter(const QByteArray& h)
{
    // The explicit length of 18 keeps the trailing NUL as part of the footer being compared.
    return h.endsWith(QByteArray("TRUEVISION-XFILE.\0", 18));
}

Result<Picture> readTiffOrRaw(const QByteArray& bytes, const DecodeLimits& limits)
{
    if (formats::tiffLooksLikeCameraRaw(bytes)) {
        // LibRaw gets the first try only when the TIFF looks like a camera file. If it cannot
        // probe the data, the plain TIFF decoder is used.
        Result<QSize> raw = formats::probeCameraRaw(bytes);
        if (raw)
            return formats::decodeCameraRaw(bytes, limits);
        // LibRaw declined: a plain TIFF that happens to name its maker.
    }
    return formats::decodeTiff(bytes, limits);
}

Result<Picture> readKnown(const QByteArray& bytes, ImageFormat format, const DecodeLimits& limits,
                          RowProgress* progress = nullptr)
{
    // The size stated in the header is checked against the limits before any decoder runs; a
    // damaged header fails here with its own message.
    Result<QSize> declared = headerSize(bytes, format);
    if (!declared)
        return declared.status();
    if (!declared->isEmpty())
        if (Status s = checkSize(format, declared->width(), declared->height(), limits); !s)
            return s;
    const auto truncated = [format] {
        return Result<Picture>::failure(
            QStringLiteral("The %1 picture is truncated or damaged.").arg(formatName(format)));
    };
    switch (format) {
    case ImageFormat::Jpeg:
    case ImageFormat::Png:
        // Only JPEG and PNG report row progress; the other decoders are called without it.
        return tagged(decode(bytes, limits, progress ? progress->rows() : RowsReady()), format);
    case ImageFormat::Gif:
        if (!gifFirstFrameComplete(bytes))
            return truncated();
        return formats::decodeWithQt(bytes, format, "gif", limits);
    case ImageFormat::Bmp:
        if (!bmpDataComplete(bytes))
            return truncated();
        return formats::decodeWithQt(bytes, format, "bmp", limits);
    case ImageFormat::Ico:
    case ImageFormat::Cur:
        return formats::decodeWithQt(bytes, format, "ico", limits);
    case ImageFormat::Pnm:
        return formats::decodeWithQt(bytes, format, "ppm", limits);
    case ImageFormat::WebP:
        return formats::decodeWithQt(bytes, format, "webp", limits);
    case ImageFormat::Wbmp:
        return formats::decodeWithQt(bytes, format, "wbmp", limits);
    case ImageFormat::Tga: {
        // Qt reads only some kinds of Targa file; ImageMagick the rest.
        if (hasTgaFooter(bytes)) {
            // If Qt refuses a file with the footer, ImageMagick gets the same bytes, and only its
            // result is returned.
            Result<Picture> viaQt = formats::decodeWithQt(bytes, format, "tga", limits);
            if (viaQt)
                return viaQt;
        }
        return formats::decodeWithMagick(bytes, format, "TGA", limits);
    }
    case ImageFormat::Tiff:
        return readTiffOrRaw(bytes, limits);
    case ImageFormat::Jp2:
        return formats::decodeJpeg2000(bytes, false, limits);
    case ImageFormat::J2k:
        return formats::decodeJpeg2000(bytes, true, limits);
    case ImageFormat::CameraRaw:
        return formats::decodeCameraRaw(bytes, limits);
    case ImageFormat::Psd:
        if (!psdDataComplete(bytes))
            return truncated();
        // The coder name follows the version byte that sniffFormat already accepted as 1 or 2.
        return formats::decodeWithMagick(bytes, format, bytes.size() > 5 && bytes[5] == 2 ? "PSB" : "PSD", limits);
    case ImageFormat::Pcx:
        return formats::decodeWithMagick(bytes, format, "PCX", limits);
    case ImageFormat::Dcx:
        return formats::decodeWithMagick(bytes, format, "DCX", limits);
    case ImageFormat::Dicom:
        return formats::decodeWithMagick(bytes, format, "DCM", limits);
    case ImageFormat::Wmf:
        return formats::decodeWithMagick(bytes, format, "WMF", limits);
    case ImageFormat::HdPhoto:
        return formats::decodeHdPhoto(bytes, limits);
    case ImageFormat::Emf:
    case ImageFormat::Pdf:
    case ImageFormat::PostScript:
        return notSupported(format);
    case ImageFormat::Unknown:
        break;
    }
    // Only data that matched no format reaches this point.
    if (bytes.isEmpty())
        return Result<Picture>::failure(QStringLiteral("The picture is empty."));
    // A headerless raw file is tried only from 64 KiB upward, and only after every signature has
    // failed.
    if (bytes.size() >= kSmallestHeaderlessRaw && formats::probeCameraRaw(bytes))
        return formats::decodeCameraRaw(bytes, limits);
    return Result<Picture>::failure(QStringLiteral("The data is not a picture in any supported format."));
}

// The size from the header, reading from the device only what the format needs. whole is the
// complete data when it is already in memory; path names the file otherwise.
Result<Probe> probeOn(QIODevice* device, const QByteArray* whole, const QString& path)
{
    device->seek(0);
    // Reading the head moves the device position, so the seek at 752 is needed before any
    // per-format probe reads from the device.
    const QByteArray head = whole ? whole->left(kHeadBytes) : device->read(kHeadBytes);
    const ImageFormat format = sniffFormat(head);
    const auto sized = [format](const Result<QSize>& size) -> Result<Probe> {
        if (!size)
            return size.status();
        return Probe{toFileType(format), size.value()};
    };
    const auto everything = [&]() -> Result<QByteArray> {
        if (whole)
            return *whole;
        return readPictureBytes(path, DecodeLimits{});
    };
    device->seek(0);
    switch (format) {
    case ImageFormat::Jpeg:
    case ImageFormat::Png: {
        // JPEG and PNG are probed by their own routine on the whole data or on the file; only the
        // type is then set from the sniffed format.
        Result<Probe> p = whole ? probe(*whole) : probeFile(path);
        if (p)
            p->type = toFileType(format);
        return p;
    }
    case ImageFormat::Gif:
        return sized(formats::probeWithQt(device, format, "gif"));
    case ImageFormat::Ico:
    case ImageFormat::Cur:
        return sized(formats::probeWithQt(device, format, "ico"));
    case ImageFormat::Pnm:
        return sized(formats::probeWithQt(device, format, "ppm"));
    case ImageFormat::WebP:
        return sized(formats::probeWithQt(device, format, "webp"));
    case ImageFormat::Wbmp:
        return sized(formats::probeWithQt(device, format, "wbmp"));
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Pcx:
    case ImageFormat::Psd:
        // For these formats the size comes from the head alone, with no further reads.
        return sized(headerSize(head, format));
    case ImageFormat::Tiff: {
        // A camera raw file's first directory is often its preview; LibRaw knows the real size.
        if (formats::tiffLooksLikeCameraRaw(device)) {
            Result<QByteArray> all = everything();
            if (!all)
                return all.status();
            if (Result<QSize> raw = formats::probeCameraRaw(all.value()))
                return Probe{toFileType(ImageFormat::CameraRaw), raw.value()};
        }
        device->seek(0);
        return sized(formats::probeTiff(device));
    }
    case ImageFormat::Jp2:
        return sized(formats::probeJpeg2000(device, false));
    case ImageFormat::J2k:
        return sized(formats::probeJpeg2000(device, true));
    case ImageFormat::Dcx: {
        // The first page's offset, then that page's PCX header.
        if (head.size() < 8)
            return Result<Probe>::failure(QStringLiteral("The DCX picture's header is truncated."));
        // The page offset comes from the head; a failed seek is reported as a missing page, and a
        // short read fails pcxSize's 128-byte check.
        if (!device->seek(le32(head, 4)))
            return Result<Probe>::failure(QStringLiteral("The DCX picture's first page is missing."));
        return sized(pcxSize(device->read(128)));
    }
    case ImageFormat::Dicom:
    case ImageFormat::Wmf: {
        // ImageMagick probes from a buffer, so these formats need the whole data.
        Result<QByteArray> all = everything();
        if (!all)
            return all.status();
        return sized(formats::probeWithMagick(all.value(), format, format == ImageFormat::Dicom ? "DCM" : "WMF"));
    }
    case ImageFormat::CameraRaw: {
        Result<QByteArray> all = everything();
        if (!all)
            return all.status();
        return sized(formats::probeCameraRaw(all.value()));
    }
    case ImageFormat::HdPhoto: {
        Result<QByteArray> all = everything();
        if (!all)
            return all.status();
        return sized(formats::probeHdPhoto(all.value()));
    }
    case ImageFormat::Emf:
    case ImageFormat::Pdf:
    case ImageFormat::PostScript:
        return notSupported(format).status();
    case ImageFormat::Unknown:
        break;
    }
    // As in readKnown, a headerless raw file is tried only from 64 KiB upward. A read failure here
    // is ignored and leads to the generic errors below.
    if (device->size() >= kSmallestHeaderlessRaw) {
        Result<QByteArray> all = everything();
        if (all)
            if (Result<QSize> raw = formats::probeCameraRaw(all.value()))
                return Probe{toFileType(ImageFormat::CameraRaw), raw.value()};
    }
    if (head.isEmpty())
        return Result<Probe>::failure(QStringLiteral("The picture is empty."));
    return Result<Probe>::failure(QStringLiteral("The data is not a picture in any supported format."));
}

} // namespace

namespace formats {

Status checkSize(ImageFormat format, qint64 width, qint64 height, const DecodeLimits& limits)
{
    // The format's name goes into the limit messages, so the user sees which kind of picture was
    // too large.
    return detail::checkLimits(formatName(format).toUtf8().constData(), width, height, limits);
}

Status checkTotal(qint64 pixels, const DecodeLimits& limits)
{
    // The total of all pages is checked against the single-picture limit. For example, 123456789
    // pixels prints as 123.5 megapixels with four significant digits.
    if (pixels > limits.maxPixels)
        return Status::failure(
            QStringLiteral("The pages together are too large: %1 megapixels is more than the limit of %2 megapixels.")
                .arg(double(pixels) / 1e6, 0, 'g', 4)
                .arg(double(limits.maxPixels) / 1e6, 0, 'g', 4));
    return {};
}

Result<Picture> allocate(ImageFormat format, int width, int height, bool alpha)
{
    // The pixels are not cleared, so the caller must write every one of them.
    Result<Picture> made = Picture::createUninitialised(width, height, alpha);
    if (!made)
        return Result<Picture>::failure(
            QStringLiteral("Not enough memory for the %1 picture (%2).").arg(formatName(format), made.error()));
    made->setSourceType(toFileType(format));
    return made;
}

void unpremultiply(Picture& picture)
{
    uint8_t* a = picture.alpha();
    if (!a)
        return;
    uint8_t* p = picture.bgr();
    const size_t n = size_t(picture.width()) * size_t(picture.height());
    // Colour is three bytes per pixel, with alpha in its own plane of one byte per pixel.
    for (size_t i = 0; i < n; ++i, p += 3) {
        const unsigned alpha = a[i];
        if (alpha == 255)
            continue;
        if (alpha == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t(std::min(255u, (unsigned(p[c]) * 255 + alpha / 2) / alpha));
    }
}

} // namespace formats

QString formatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Unknown:
        return QStringLiteral("unknown");
    case ImageFormat::Tiff:
        return QStringLiteral("TIFF");
    case ImageFormat::Gif:
        return QStringLiteral("GIF");
    case ImageFormat::Jpeg:
        return QStringLiteral("JPEG");
    case ImageFormat::Pcx:
        return QStringLiteral("PCX");
    case ImageFormat::Bmp:
        return QStringLiteral("BMP");
    case ImageFormat::Ico:
        return QStringLiteral("icon");
    case ImageFormat::Cur:
        return QStringLiteral("cursor");
    case ImageFormat::Png:
        return QStringLiteral("PNG");
    case ImageFormat::Wmf:
        return QStringLiteral("Windows Metafile");
    case ImageFormat::Emf:
        return QStringLiteral("Enhanced Windows Metafile");
    case ImageFormat::Tga:
        return QStringLiteral("Targa");
    case ImageFormat::Pnm:
        return QStringLiteral("portable bitmap");
    case ImageFormat::Jp2:
        return QStringLiteral("JPEG 2000");
    case ImageFormat::J2k:
        return QStringLiteral("JPEG 2000 code stream");
    case ImageFormat::Wbmp:
        return QStringLiteral("wireless bitmap");
    case ImageFormat::PostScript:
        return QStringLiteral("PostScript");
    case ImageFormat::Pdf:
        return QStringLiteral("PDF");
    case ImageFormat::Dcx:
        return QStringLiteral("DCX");
    case ImageFormat::CameraRaw:
        return QStringLiteral("camera raw");
    case ImageFormat::Psd:
        return QStringLiteral("Photoshop");
    case ImageFormat::Dicom:
        return QStringLiteral("DICOM");
    case ImageFormat::HdPhoto:
        return QStringLiteral("HD Photo");
    case ImageFormat::WebP:
        return QStringLiteral("WebP");
    }
    // Reached only for a value outside the enumerators listed above.
    return QStringLiteral("unknown");
}

ImageFormat sniffFormat(const QByteArray& h)
{
    // Requiring four bytes lets the signature tests below read h[0] to h[3] without bounds checks.
    if (h.size() < 4)
        return ImageFormat::Unknown;
    switch (sniff(h)) {
    case FileType::Png:
        return ImageFormat::Png;
    case FileType::Jpeg:
        return ImageFormat::Jpeg;
    default:
        break;
    }
    if (at(h, 0, "GIF87a", 6) || at(h, 0, "GIF89a", 6))
        return ImageFormat::Gif;
    // "BM" alone is not enough; the info header size must be one of the listed values, which rules
    // out text that merely starts with those letters.
    if (at(h, 0, "BM", 2) && h.size() >= 18) {
        const uint32_t info = le32(h, 14);
        if (info == 12 || info == 16 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
            info == 124)
            return ImageFormat::Bmp;
    }
    if (at(h, 0, "\0\0\0\x0CjP  \r\n\x87\n", 12))
        return ImageFormat::Jp2;
    if (at(h, 0, "\xFF\x4F\xFF\x51", 4))
        return ImageFormat::J2k;
    if (at(h, 0, "II*\0", 4) || at(h, 0, "MM\0*", 4) || at(h, 0, "II+\0", 4) || at(h, 0, "MM\0+", 4))
        return ImageFormat::Tiff;
    if (at(h, 0, "II\xBC", 3) && (uchar(h[3]) == 0 || uchar(h[3]) == 1))
        return ImageFormat::HdPhoto;
    if (at(h, 0, "8BPS", 4) && h.size() >= 6 && h[4] == 0 && (h[5] == 1 || h[5] == 2))
        return ImageFormat::Psd;
    if (at(h, 0, "RIFF", 4) && at(h, 8, "WEBP", 4))
        return ImageFormat::WebP;
    if (at(h, 0, "\xB1\x68\xDE\x3A", 4))
        return ImageFormat::Dcx;
    // The signature sits after a 128-byte preamble, so a head shorter than 132 bytes is never
    // taken for DICOM.
    if (at(h, 128, "DICM", 4))
        return ImageFormat::Dicom;
    if (at(h, 0, "\xD7\xCD\xC6\x9A", 4))
        return ImageFormat::Wmf;
    // This second metafile test matches field values rather than a signature.
    if (h.size() >= 6 && (le16(h, 0) == 1 || le16(h, 0) == 2) && le16(h, 2) == 9 &&
        (le16(h, 4) == 0x0300 || le16(h, 4) == 0x0100))
        return ImageFormat::Wmf;
    if (le32(h, 0) == 1 && at(h, 40, " EMF", 4))
        return ImageFormat::Emf;
    if (isIcoHeader(h, 1))
        return ImageFormat::Ico;
    if (isIcoHeader(h, 2))
        return ImageFormat::Cur;
    // h[2] must be whitespace or '#', which keeps words that merely start with P and a digit from
    // matching.
    if (h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && QByteArrayView(" \t\r\n#").contains(h[2]))
        return ImageFormat::Pnm;
    if (isPcxHeader(h))
        return ImageFormat::Pcx;
    if (isNonTiffCameraRaw(h))
        return ImageFormat::CameraRaw;
    if (isWbmpHeader(h))
        return ImageFormat::Wbmp;
    // Targa is tested last because its test only checks plausible header values.
    if (isTgaHeader(h))
        return ImageFormat::Tga;
    return ImageFormat::Unknown;
}

Result<Picture> readPicture(const QByteArray& bytes, const DecodeLimits& limits, const Progress& progress)
{
    try {
        RowProgress shown(progress);
        // Only the first 64 KiB are sniffed, while the decoder gets all the bytes. Progress is
        // finished only on success.
        Result<Picture> picture = readKnown(bytes, sniffFormat(bytes.left(kHeadBytes)), limits, &shown);
        if (picture)
            shown.finish();
        return picture;
    } catch (const std::bad_alloc&) {
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the picture."));
    }
}

Result<Picture> readPictureFile(const QString& path, const DecodeLimits& limits, const Progress& progress)
{
    // A PNG, the usual carrier, is decoded as it is read from the file rather than from a copy of
    // the whole file; the results and errors are the same.
    if (QFile file(path); file.open(QIODevice::ReadOnly) && sniff(file.read(8)) == FileType::Png) {
        file.close();
        RowProgress shown(progress);
        Result<Picture> picture = decodeFile(path, limits, shown.rows());
        if (picture)
            shown.finish();
        return picture;
    }
    Result<QByteArray> bytes = readPictureBytes(path, limits);
    if (!bytes)
        return bytes.status();
    Result<Picture> picture = readPicture(bytes.value(), limits, progress);
    // Decode errors are wrapped with the path; errors from readPictureBytes are returned as they
    // are.
    if (!picture)
        return Result<Picture>::failure(fileError(path, picture.error()));
    return picture;
}

Result<QList<Picture>> readAllPages(const QByteArray& bytes, const DecodeLimits& limits)
{
    // Only a TIFF that does not look like a camera file is read page by page. Every other picture
    // becomes a list of one.
    if (sniffFormat(bytes.left(kHeadBytes)) == ImageFormat::Tiff && !formats::tiffLooksLikeCameraRaw(bytes)) {
        try {
            return formats::decodeTiffPages(bytes, limits);
        } catch (const std::bad_alloc&) {
            return Result<QList<Picture>>::failure(QStringLiteral("Not enough memory to decode the pages."));
        }
    }
    Result<Picture> one = readPicture(bytes, limits);
    if (!one)
        return one.status();
    return QList<Picture>{std::move(one.value())};
}

Result<QList<Picture>> readAllPagesFile(const QString& path, const DecodeLimits& limits)
{
    Result<QByteArray> bytes = readPictureBytes(path, limits);
    if (!bytes)
        return bytes.status();
    Result<QList<Picture>> pages = readAllPages(bytes.value(), limits);
    if (!pages)
        return Result<QList<Picture>>::failure(fileError(path, pages.error()));
    return pages;
}

Result<Probe> probeAny(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Passing bytes as the whole data means that probes needing all of it reuse this copy instead
    // of reading again.
    return probeOn(&buffer, &bytes, QString());
}

Result<Probe> probeAnyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<Probe>::failure(fileError(path, file.errorString()));
    Result<Probe> result = probeOn(&file, nullptr, path);
    // An error that already begins with Cannot read " is returned as it stands; every other error
    // is wrapped with the path.
    if (!result && !result.error().startsWith(QLatin1String("Cannot read \"")))
        return Result<Probe>::failure(fileError(path, result.error()));
    return result;
}

} // namespace orvelle::imaging
