#pragma once

#include "core/result.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace orvelle::imaging {

// Stable file type numbers for every format the library knows. A decoded Picture carries its
// number in sourceType() (cast to FileType), so the payload's image format code can be taken from
// it; 3 JPEG and 8 PNG are the values FileType already names. The numbers are written into
// payloads: never renumber, only add.
enum class ImageFormat : int {
    Unknown = 0,
    Tiff = 1,
    Gif = 2,
    Jpeg = 3,
    Pcx = 4,
    Bmp = 5,
    Ico = 6,
    Cur = 7,
    Png = 8,
    Wmf = 9,
    Emf = 10,
    Tga = 11,
    Pnm = 12,
    Jp2 = 13,
    J2k = 14,
    Wbmp = 16,
    PostScript = 17,
    Pdf = 18,
    Dcx = 19,
    CameraRaw = 20,
    Psd = 24,
    Dicom = 28,
    HdPhoto = 29,
    WebP = 30,
};

inline FileType toFileType(ImageFormat format)
{
    return static_cast<FileType>(static_cast<int>(format));
}
inline ImageFormat toImageFormat(FileType type)
{
    return static_cast<ImageFormat>(static_cast<int>(type));
}
inline ImageFormat formatOf(const Picture& picture)
{
    return toImageFormat(picture.sourceType());
}

// A short human name ("TIFF", "JPEG 2000 code stream") for messages.
QString formatName(ImageFormat format);

// Recognises the format from the first bytes of the content (64 bytes are enough for every
// format except DICOM, whose tag sits at byte 128: pass at least 132). Camera raw files built on
// TIFF are told apart from plain TIFF only when the whole file is read; this says Tiff for them.
ImageFormat sniffFormat(const QByteArray& head);

// Decodes any supported picture into a Picture whose sourceType() is the format's number.
// Multi-picture files give their first picture (first TIFF page, first GIF frame, first DCX page,
// PSD composite). Every size is checked against the limits before pixels are decoded.
// progress receives the share decoded: row by row for PNG and JPEG, 100 at the end for the others.
Result<Picture> readPicture(const QByteArray& bytes, const DecodeLimits& limits = {}, const Progress& progress = {});
// The same from a file; every error names the file.
Result<Picture> readPictureFile(const QString& path, const DecodeLimits& limits = {}, const Progress& progress = {});

// Every page of a multi-page TIFF (reduced-resolution thumbnails left out); any other picture
// gives a list of one. The limits apply to each page and to the pixel total of all pages.
Result<QList<Picture>> readAllPages(const QByteArray& bytes, const DecodeLimits& limits = {});
Result<QList<Picture>> readAllPagesFile(const QString& path, const DecodeLimits& limits = {});

// The size from the header alone, without decoding pixels; Probe::type is toFileType(format).
Result<Probe> probeAny(const QByteArray& bytes);
Result<Probe> probeAnyFile(const QString& path);

// The preview picture a camera stores inside a raw file, for thumbnails: far cheaper than
// developing the raw data. jpeg holds the stored JPEG when there is one, bitmap a stored bitmap
// otherwise; both are empty when the file has no preview. size is the developed picture's size and
// flip LibRaw's orientation code (3: half turn, 5: quarter turn anticlockwise, 6: clockwise).
struct CameraRawPreview
{
    QByteArray jpeg;
    Picture bitmap;
    QSize size;
    int flip = 0;
};
Result<CameraRawPreview> cameraRawPreview(const QByteArray& bytes, const DecodeLimits& limits = {});

// One entry of an open dialog's filter list: a format that readPicture decodes and the extensions
// its files carry.
struct ReadFormat
{
    ImageFormat format;
    QString caption;        // "JPEG Image"
    QStringList extensions; // lower case, no dot
};

// Every format the library reads, in the order an open dialog offers them. The decoder goes by
// content, not by name; these are the names under which such files are found.
QList<ReadFormat> readFormats();
// Every extension of readFormats(), lower case, without the dot, each once.
QStringList readableExtensions();
// The format whose files carry the extension (with or without the dot, any case), or Unknown.
ImageFormat readFormatForExtension(const QString& extension);
// The filters of every dialog that opens a picture: "All supported formats (...)" with every
// readable extension, then one entry a format ("JPEG Image (*.jpg *.jpeg *.jpe *.jif)").
QStringList openFileFilters();

enum class TiffCompression { None, Lzw, Deflate, PackBits };

struct WriteOptions
{
    PngOptions png;
    JpegOptions jpeg;
    TiffCompression tiffCompression = TiffCompression::Lzw;
    // JPEG 2000: 0 writes the reversible (lossless) transform; a ratio above 1 asks for that
    // compression ratio with the irreversible transform.
    float jpeg2000Ratio = 0;
    bool tgaRle = false;
    int webpQuality = 100; // 100 is lossless
};

// One entry of a save dialog's filter list.
struct SaveFormat
{
    ImageFormat format;
    QString name;           // "Windows Bitmap"
    QStringList extensions; // lower case, no dot; the first is the default
};

// The formats this system can write, in the order a save dialog offers them. PostScript appears
// only when the installed ImageMagick's policy lets it write that coder. HD Photo is always written
// lossless: a lossy save would destroy any hidden data.
QList<SaveFormat> saveFormats();
// Every extension of saveFormats(), lower case, without the dot.
QStringList writableExtensions();
// The format that writing a file with this extension produces, or Unknown.
ImageFormat formatForExtension(const QString& extension);

// Encodes in the format that the extension (with or without the dot, any case) names.
Result<QByteArray> encodeAs(const Picture& picture, const QString& extension, const WriteOptions& options = {});
// A multi-page TIFF, one page a picture, in order.
Result<QByteArray> encodeTiffPages(const QList<Picture>& pages, TiffCompression compression = TiffCompression::Lzw);

// Encodes by the path's extension and replaces the file atomically: a failure leaves no partial
// file and any previous file whole.
Status writePictureFile(const QString& path, const Picture& picture, const WriteOptions& options = {});

} // namespace orvelle::imaging
