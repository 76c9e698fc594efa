// Which formats the programs read and write, by extension: the tables behind the open and save
// dialogs' filters, and the writers chosen by extension.
#include "imaging/formats/formats.h"

#include "imaging/codecs_internal.h"
#include "imaging/formats/formats_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvelle::imaging {

namespace {

// Picks the branch encodeAs takes for a save entry and the availability test that available()
// applies to it.
enum class Writer { Png, Jpeg, Qt, Magick, Tiff, Jp2, J2k, Pdf, HdPhoto, None };

// One row of the save table: the format, the name the save dialog shows, its extensions, and the
// encoder with the format name that encoder is given.
struct WriteEntry
{
    ImageFormat format;
    const char* name;
    const char* extensions; // space-separated, the default first
    Writer writer;
    // Null for the writers that take no format name; Qt and Magick entries pass it to qtCanWrite
    // or magickCanWrite and then to their encoder.
    const char* coder; // Qt or ImageMagick format name
};

// One row of the open table; it names no decoder, so this table decides only the captions, the
// filters and which format an extension maps to.
struct ReadEntry
{
    ImageFormat format;
    const char* caption;
    const char* extensions; // space-separated
};

// In the order the open dialogs offer them. The camera raw caption names the common extensions
// itself, since its pattern list is too long to read.
constexpr ReadEntry kReaders[] = {
    {ImageFormat::Jpeg, "JPEG Image", "jpg jpeg jpe jif"},
    {ImageFormat::Gif, "GIF Image", "gif"},
    {ImageFormat::Pcx, "PaintBrush", "pcx"},
    {ImageFormat::Bmp, "Windows Bitmap", "bmp dib rle"},
    {ImageFormat::Png, "Portable Network Graphics", "png"},
    {ImageFormat::Tga, "Targa Image", "tga targa vda icb vst pix"},
    {ImageFormat::Wbmp, "Wireless Bitmap", "wbmp"},
    {ImageFormat::Jp2, "JPEG2000", "jp2"},
    {ImageFormat::J2k, "JPEG2000 Code Stream", "j2k jpc j2c"},
    {ImageFormat::CameraRaw, "Camera Raw Image (cr2, crw, dng, nef, raw, orf, nrw...)",
     "crw cr2 cr3 dng nef raw raf x3f orf srf mrw dcr bay pef sr2 arw kdc mef 3fr k25 erf cam cs1 dc2 dcs fff mdc "
     "mos nrw ptx pxn rdc rw2 rwl iiq srw"},
    {ImageFormat::Psd, "Photoshop PSD", "psd psb"},
    {ImageFormat::HdPhoto, "Microsoft HD Photo", "wdp hdp jxr"},
    {ImageFormat::Tiff, "TIFF Image", "tif tiff"},
    {ImageFormat::WebP, "WebP Image", "webp"},
    {ImageFormat::Ico, "Windows Icon", "ico"},
    {ImageFormat::Cur, "Windows Cursor", "cur"},
    {ImageFormat::Pnm, "Portable Pixmap", "pbm pgm ppm pnm"},
    {ImageFormat::Dcx, "Multi-page PaintBrush", "dcx"},
    {ImageFormat::Dicom, "DICOM Image", "dcm dicom"},
    {ImageFormat::Wmf, "Windows Metafile", "wmf"},
};

// In the order the save dialog offers them.
constexpr WriteEntry kWriters[] = {
    {ImageFormat::Png, "Portable Network Graphics", "png", Writer::Png, nullptr},
    {ImageFormat::Jpeg, "JPEG Image", "jpg jpeg jpe jif", Writer::Jpeg, nullptr},
    {ImageFormat::Gif, "GIF Image", "gif", Writer::Magick, "GIF"},
    {ImageFormat::Pcx, "PaintBrush", "pcx", Writer::Magick, "PCX"},
    {ImageFormat::Bmp, "Windows Bitmap", "bmp dib", Writer::Qt, "bmp"},
    {ImageFormat::Tga, "Targa Image", "tga targa vda icb vst pix", Writer::Magick, "TGA"},
    {ImageFormat::Wbmp, "Wireless Bitmap", "wbmp", Writer::Qt, "wbmp"},
    {ImageFormat::Tiff, "TIFF Image", "tif tiff", Writer::Tiff, nullptr},
    {ImageFormat::Jp2, "JPEG2000", "jp2", Writer::Jp2, nullptr},
    {ImageFormat::J2k, "JPEG2000 Code Stream", "j2k jpc j2c", Writer::J2k, nullptr},
    {ImageFormat::PostScript, "PostScript", "ps eps", Writer::Magick, "PS"},
    {ImageFormat::Pdf, "Adobe PDF", "pdf", Writer::Pdf, nullptr},
    {ImageFormat::Psd, "Photoshop PSD", "psd", Writer::Magick, "PSD"},
    {ImageFormat::HdPhoto, "Microsoft HD Photo", "wdp hdp jxr", Writer::HdPhoto, nullptr},
    {ImageFormat::WebP, "WebP Image", "webp", Writer::Qt, "webp"},
    {ImageFormat::Pnm, "Portable Pixmap", "ppm", Writer::Qt, "ppm"},
};

// Strips surrounding spaces, lowers the case and drops one leading dot, so " .PNG " becomes "png";
// a second dot stays, so "..png" matches nothing.
QString normalisedExtension(const QString& extension)
{
    QString e = extension.trimmed().toLower();
    if (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    return e;
}

// Scans kWriters in order and returns the first entry whose extension list holds the normalised
// extension; an empty or unknown extension gives null. Only the write table is searched, so a
// read-only extension such as "cr2" or "rle" has no entry.
const WriteEntry* entryFor(const QString& extension)
{
    const QString e = normalisedExtension(extension);
    if (e.isEmpty())
        return nullptr;
    for (const WriteEntry& entry : kWriters)
        if (QString::fromLatin1(entry.extensions).split(QLatin1Char(' ')).contains(e))
            return &entry;
    return nullptr;
}

// Qt and Magick entries count only when the installed libraries report their coder, None never
// counts, and every other writer is built in and always counts.
bool available(const WriteEntry& entry)
{
    switch (entry.writer) {
    case Writer::Qt:
        return formats::qtCanWrite(entry.coder);
    case Writer::Magick:
        return formats::magickCanWrite(entry.coder);
    case Writer::None:
        return false;
    default:
        return true;
    }
}

} // namespace

// The save formats in kWriters order, leaving out those whose writer is unavailable here, each
// with its extensions split out and the default first.
QList<SaveFormat> saveFormats()
{
    QList<SaveFormat> list;
    for (const WriteEntry& entry : kWriters)
        if (available(entry))
            list.append(SaveFormat{entry.format, QString::fromLatin1(entry.name),
                                   QString::fromLatin1(entry.extensions).split(QLatin1Char(' '))});
    return list;
}

// Concatenates the extension lists of the available save formats, in save dialog order.
QStringList writableExtensions()
{
    QStringList all;
    for (const SaveFormat& f : saveFormats())
        all += f.extensions;
    return all;
}

// The whole open table: unlike saveFormats, reading is not filtered by availability.
QList<ReadFormat> readFormats()
{
    QList<ReadFormat> list;
    for (const ReadEntry& entry : kReaders)
        list.append(ReadFormat{entry.format, QString::fromLatin1(entry.caption),
                               QString::fromLatin1(entry.extensions).split(QLatin1Char(' '))});
    return list;
}

// All readable extensions in open dialog order; the "All supported formats" filter is built from
// this list.
QStringList readableExtensions()
{
    QStringList all;
    for (const ReadFormat& f : readFormats())
        all += f.extensions;
    return all;
}

// Normalises the extension and scans readFormats() in order, rebuilding that list on each call; a
// miss gives ImageFormat::Unknown.
ImageFormat readFormatForExtension(const QString& extension)
{
    const QString e = normalisedExtension(extension);
    for (const ReadFormat& f : readFormats())
        if (f.extensions.contains(e))
            return f.format;
    return ImageFormat::Unknown;
}

// Builds one combined filter of every readable pattern first, then one filter per read format,
// such as "JPEG Image (*.jpg *.jpeg *.jpe *.jif)".
QStringList openFileFilters()
{
    // Qt's file dialog reads a filter's patterns from its last pair of parentheses.
    const auto patterns = [](const QStringList& extensions) {
        QStringList list;
        for (const QString& e : extensions)
            list.append(QStringLiteral("*.") + e);
        return list.join(QLatin1Char(' '));
    };
    // The camera raw caption carries parentheses of its own, but the patterns are appended last,
    // so the dialog still finds them in the final pair.
    QStringList filters{QStringLiteral("All supported formats (") + patterns(readableExtensions()) + QLatin1Char(')')};
    for (const ReadFormat& f : readFormats())
        filters.append(f.caption + QStringLiteral(" (") + patterns(f.extensions) + QLatin1Char(')'));
    return filters;
}

// Resolves through the write table only, so a read-only extension such as "psb" gives Unknown;
// availability is not consulted, so "gif" maps to its format even where no writer exists for it.
ImageFormat formatForExtension(const QString& extension)
{
    const WriteEntry* entry = entryFor(extension);
    return entry ? entry->format : ImageFormat::Unknown;
}

// Chooses the encoder from the extension's save entry and passes it only the options that apply to
// that format. An unknown extension is reported before a null picture. available() is not
// consulted; for the Qt writer, encodeWithQt's own qtCanWrite check reports a missing plug-in.
Result<QByteArray> encodeAs(const Picture& picture, const QString& extension, const WriteOptions& options)
{
    const WriteEntry* entry = entryFor(extension);
    if (!entry)
        return Result<QByteArray>::failure(
            QStringLiteral("No picture format is known for the extension \"%1\".").arg(normalisedExtension(extension)));
    if (picture.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    // Running out of memory in any encoder becomes an ordinary failure instead of an exception
    // leaving this function.
    try {
        switch (entry->writer) {
        case Writer::Png:
            return encodePng(picture, options.png);
        case Writer::Jpeg:
            return encodeJpeg(picture, options.jpeg);
        case Writer::Qt:
            // Only WebP gets a quality; the other Qt formats get -1, which encodeWithQt takes as
            // leaving the writer's quality untouched.
            return formats::encodeWithQt(picture, entry->coder,
                                         entry->format == ImageFormat::WebP ? options.webpQuality : -1);
        case Writer::Magick:
            // Run-length compression is asked for only for Targa, and only when options.tgaRle is
            // set.
            return formats::encodeWithMagick(picture, entry->coder,
                                             entry->format == ImageFormat::Tga && options.tgaRle);
        case Writer::Tiff:
            // A single picture is written as a one-page TIFF.
            return formats::encodeTiff({picture}, options.tiffCompression);
        case Writer::Jp2:
            return formats::encodeJpeg2000(picture, false, options.jpeg2000Ratio);
        case Writer::J2k:
            return formats::encodeJpeg2000(picture, true, options.jpeg2000Ratio);
        case Writer::Pdf:
            return formats::encodePdf(picture);
        case Writer::HdPhoto:
            return formats::encodeHdPhoto(picture);
        // Breaks out to the failure below, which names the format.
        case Writer::None:
            break;
        }
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the picture."));
    }
    return Result<QByteArray>::failure(
        QStringLiteral("%1 pictures cannot be written: no library on this system writes them.").arg(entry->name));
}

// The multi-page TIFF writer, with the same conversion of std::bad_alloc into a failure that
// encodeAs applies.
Result<QByteArray> encodeTiffPages(const QList<Picture>& pages, TiffCompression compression)
{
    try {
        return formats::encodeTiff(pages, compression);
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the pages."));
    }
}

// The encoder is picked from the path's last suffix: "scan.tar.png" writes PNG, and a path with no
// suffix fails as an unknown extension before anything is written. Encoding errors name the path
// in native separators; writeFile does the writing.
Status writePictureFile(const QString& path, const Picture& picture, const WriteOptions& options)
{
    Result<QByteArray> bytes = encodeAs(picture, QFileInfo(path).suffix(), options);
    if (!bytes)
        return Status::failure(
            QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), bytes.error()));
    return writeFile(path, bytes.value());
}

} // namespace orvelle::imaging
