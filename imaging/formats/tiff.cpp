// TIFF through libtiff, over memory or an open device.
#include "imaging/formats/formats_internal.h"

#include "core/tiffdevice.h"

#include <QBuffer>

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvelle::imaging::formats {

namespace {

// Tags LibRaw needs and a plain TIFF never has: DNG's version, or the maker tag of camera files.
constexpr ttag_t kDngVersionTag = 50706;

using TiffSession = tiffdevice::Session;
using TiffHandle = tiffdevice::Handle;

// maxAlloc is handed to tiffdevice::open; the readers here derive it from the decode limits, the
// header checks use 64 MB and the writer passes 0.
TiffHandle openTiff(TiffSession& session, const char* mode, tmsize_t maxAlloc)
{
    return tiffdevice::open(session, mode, "picture", maxAlloc);
}

QString tiffFailure(const TiffSession& session, const QString& fallback)
{
    return tiffdevice::failure(session, fallback);
}

// Example: a limit of 100 million pixels gives 400,000,000 bytes plus 16 MiB; whatever the limit,
// the result is never more than 1 TiB.
tmsize_t allocationCap(const DecodeLimits& limits)
{
    // The RGBA raster of the largest picture the limits allow, and room for tag data beyond it.
    return tmsize_t(std::min<qint64>(limits.maxPixels * 4 + (qint64(16) << 20), qint64(1) << 40));
}

// True when the directory is flagged as a reduced-resolution image; a missing SUBFILETYPE tag
// counts as a full image.
bool isReducedImage(TIFF* tif)
{
    uint32_t subfileType = 0;
    return TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType) && (subfileType & FILETYPE_REDUCEDIMAGE);
}

// 8-bit RGB(A) and grey(+alpha) strips in top-left order: read scanline by scanline so that
// straight alpha stays exact (the RGBA interface below premultiplies it).
bool readsDirectly(TIFF* tif, uint16_t& samples, bool& alpha, bool& associated)
{
    // samples receives the samples per pixel and alpha whether there is one extra sample;
    // associated is written only when alpha is true, so the caller must set it beforehand. A
    // missing PHOTOMETRIC tag sends the picture to the RGBA interface.
    uint16_t bits = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // Only RGB and min-is-black grey qualify; palette, min-is-white, CMYK, YCbCr and every other
    // kind give 0 and fall back.
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    if (colours == 0 || bits != 8 || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT ||
        TIFFIsTiled(tif))
        return false;
    // Exactly one extra sample is accepted as alpha; anything other than associated alpha,
    // unspecified included, is treated as straight. RGB with two extra samples, for instance,
    // falls back.
    if (samples == colours) {
        alpha = false;
    } else if (samples == colours + 1 && extraCount == 1) {
        alpha = true;
        associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    } else {
        return false;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // JPEG-in-TIFF may hand out YCbCr unless told otherwise; the RGBA interface deals with that.
    return compression != COMPRESSION_OJPEG && compression != COMPRESSION_JPEG;
}

// Every strip (or tile) the picture needs must be in the file, and uncompressed ones whole, before
// anything the size of the picture is allocated: a few hundred bytes can declare 300 megapixels.
Status checkImageData(TIFF* tif, TiffSession& session, uint32_t height)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Old-style JPEG files often point at one JPEG stream rather than at their strips; libtiff
    // finds the data its own way there.
    if (compression == COMPRESSION_OJPEG)
        return {};
    // Strips and tiles are counted and located alike through libtiff's strile functions.
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t fileSize = uint64_t(session.device->size());
    const auto missing = [](const QString& what) {
        return Status::failure(QStringLiteral("The TIFF picture is truncated: %1.").arg(what));
    };
    if (count == 0)
        return missing(QStringLiteral("it holds no image data"));
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
        // offset <= fileSize is tested first, so fileSize - offset cannot wrap, and offset + bytes
        // is never formed; a zero byte count also counts as missing.
        if (error || bytes == 0 || offset > fileSize || bytes > fileSize - offset)
            return missing(QStringLiteral("the data of %1 %2 of %3 is missing")
                               .arg(tiled ? QStringLiteral("tile") : QStringLiteral("strip"))
                               .arg(i + 1)
                               .arg(count));
        total += bytes;
    }
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Only uncompressed data has a size known in advance; compressed strips are checked only for
    // being present.
    if (compression == COMPRESSION_NONE) {
        const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        // Example: contiguous 8-bit RGB 1000 pixels wide and 500 high needs 3000 x 500 = 1,500,000
        // bytes; with separate planes the scanline covers one sample, so it is multiplied by the
        // sample count.
        const uint64_t needed =
            tiled ? uint64_t(TIFFTileSize64(tif)) * count : uint64_t(TIFFScanlineSize64(tif)) * height * planes;
        if (total < needed)
            return missing(QStringLiteral("it holds %1 bytes of image data where %2 are needed").arg(total).arg(needed));
    }
    return {};
}

// The RGBA interface, a band of rows at a time straight into the picture: the raster libtiff
// fills is never larger than a band (a strip or a tile row, within a few megabytes), not a second
// copy of the whole picture.
Status readRgbaBands(TIFF* tif, TiffSession& session, Picture& picture, uint32_t width, uint32_t height, bool alpha)
{
    char why[1024] = {};
    TIFFRGBAImage img;
    // The 1 makes libtiff stop at the first error; the reason comes back in why.
    if (!TIFFRGBAImageBegin(&img, tif, 1, why))
        return Status::failure(
            tiffFailure(session, QStringLiteral("The TIFF picture cannot be read (%1).").arg(QString::fromUtf8(why))));
    // Rows come in the file's own order; the orientation is applied below, as the whole-picture
    // read did (orientations 5-8 as their unrotated counterparts 1-4).
    const uint16_t orientation = img.orientation >= 1 && img.orientation <= 8 ? img.orientation : ORIENTATION_TOPLEFT;
    img.req_orientation = orientation;
    // Example: orientation 7 gives (7 - 1) % 4 = 2, bottom-right, so its rows are both mirrored
    // and reversed, and no transposition is done.
    const int kind = (orientation - 1) % 4; // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    const bool mirrored = kind == 1 || kind == 2;
    const bool upsideDown = kind == 2 || kind == 3;

    uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    // A missing tile length leaves 0, and ROWSPERSTRIP defaults to the whole height; the clamp
    // keeps the unit between one row and the height.
    unit = std::clamp<uint32_t>(unit, 1, height);
    // A band holds whole strips where they are small; a single strip of a large picture is read in
    // parts of about 16 MB instead.
    const uint32_t rowsBy16M = std::max<uint32_t>(1, uint32_t((uint64_t(16) << 20) / (uint64_t(width) * 4)));
    // Example at 4000 pixels wide: rowsBy16M is 16,777,216 / 16,000 = 1048; with 16-row strips the
    // band is 1048 / 16 x 16 = 1040 rows of whole strips, and with one 3000-row strip it is 1048
    // rows.
    const uint32_t band = unit <= rowsBy16M ? std::max(unit, rowsBy16M / unit * unit) : rowsBy16M;
    std::vector<uint32_t> raster;
    try {
        // Sized for one band, or for the whole height when that is smaller; a failure here must
        // still end the RGBA session.
        raster.resize(size_t(width) * std::min(band, height));
    } catch (const std::bad_alloc&) {
        TIFFRGBAImageEnd(&img);
        return Status::failure(QStringLiteral("Not enough memory to decode the TIFF picture."));
    }
    for (uint32_t first = 0; first < height; first += band) {
        const uint32_t rows = std::min(band, height - first);
        // row_offset sets the first file row this call fills, so each band picks up where the
        // previous one ended.
        img.row_offset = int(first);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), width, rows)) {
            TIFFRGBAImageEnd(&img);
            return Status::failure(
                tiffFailure(session, QStringLiteral("The TIFF picture is truncated or damaged at row %1.").arg(first)));
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t fileRow = first + r;
            // In an upside-down file the first stored row is the picture's last, so it goes to
            // height - 1 - fileRow; a mirrored row is read from its right end.
            const uint32_t y = upsideDown ? height - 1 - fileRow : fileRow;
            const uint32_t* in = raster.data() + size_t(r) * width;
            uint8_t* out = picture.row(int(y));
            uint8_t* a = alpha ? picture.alpha() + size_t(y) * width : nullptr;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t px = in[mirrored ? width - 1 - x : x];
                // libtiff packs each pixel into a 32-bit word that TIFFGetR/G/B/A take apart; the
                // picture keeps blue, green, red in that byte order, with alpha in a separate
                // plane of width bytes a row.
                out[3 * x] = uint8_t(TIFFGetB(px));
                out[3 * x + 1] = uint8_t(TIFFGetG(px));
                out[3 * x + 2] = uint8_t(TIFFGetR(px));
                if (a)
                    a[x] = uint8_t(TIFFGetA(px));
            }
        }
    }
    TIFFRGBAImageEnd(&img);
    return {};
}

Result<Picture> readDirectory(TIFF* tif, TiffSession& session, const DecodeLimits& limits)
{
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return Result<Picture>::failure(tiffFailure(session, QStringLiteral("The TIFF picture has no size.")));
    // Both checks run before anything is allocated: first the declared size against the limits,
    // then the strips against the file's real size.
    if (Status s = checkSize(ImageFormat::Tiff, width, height, limits); !s)
        return s;
    if (Status s = checkImageData(tif, session, height); !s)
        return s;

    uint16_t samples = 1;
    bool alpha = false, associated = false;
    if (readsDirectly(tif, samples, alpha, associated)) {
        Result<Picture> made = allocate(ImageFormat::Tiff, int(width), int(height), alpha);
        if (!made)
            return made;
        Picture& picture = made.value();
        // The loop below reads width x samples bytes from the line, so a smaller scanline size
        // means the tags disagree.
        const tmsize_t lineSize = TIFFScanlineSize(tif);
        if (lineSize < tmsize_t(width) * samples)
            return Result<Picture>::failure(tiffFailure(session, QStringLiteral("The TIFF picture is damaged.")));
        std::vector<uint8_t> line(static_cast<size_t>(lineSize));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                return Result<Picture>::failure(
                    tiffFailure(session, QStringLiteral("The TIFF picture is truncated or damaged at row %1.").arg(y)));
            uint8_t* out = picture.row(int(y));
            uint8_t* a = alpha ? picture.alpha() + size_t(y) * width : nullptr;
            const uint8_t* in = line.data();
            for (uint32_t x = 0; x < width; ++x, in += samples, out += 3) {
                // Grey with alpha has 2 samples: grey fills all three channels and alpha is the
                // last sample, as it is for RGBA with 4.
                if (samples >= 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                } else {
                    out[0] = out[1] = out[2] = in[0];
                }
                if (a)
                    a[x] = in[samples - 1];
            }
        }
        // Associated (premultiplied) alpha in the file is converted to the straight alpha the
        // picture holds.
        if (alpha && associated)
            unpremultiply(picture);
        return made;
    }

    char why[1024] = {};
    // Asks libtiff whether the RGBA interface can handle this kind of picture before anything is
    // allocated for it.
    if (!TIFFRGBAImageOK(tif, why))
        return Result<Picture>::failure(
            QStringLiteral("This kind of TIFF picture is not supported (%1).").arg(QString::fromUtf8(why)));
    // Any extra sample is taken for alpha by the RGBA interface.
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    alpha = extraCount > 0;
    Result<Picture> made = allocate(ImageFormat::Tiff, int(width), int(height), alpha);
    if (!made)
        return made;
    if (Status s = readRgbaBands(tif, session, made.value(), width, height, alpha); !s)
        return s;
    // The RGBA interface premultiplies whatever the file stored, so every picture with alpha read
    // this way is unpremultiplied, including those whose alpha was straight.
    if (alpha)
        unpremultiply(made.value());
    return made;
}

// Writes one picture as the current directory and closes it with TIFFWriteDirectory, so the next
// call starts a new directory. page is zero-based and goes into PAGENUMBER with pageCount only
// when there are several pages.
Status writePage(TIFF* tif, TiffSession& session, const Picture& picture, TiffCompression compression, int page,
                 int pageCount)
{
    const bool alpha = picture.hasAlpha();
    const int samples = alpha ? 4 : 3;
    const uint32_t width = uint32_t(picture.width());
    const uint32_t height = uint32_t(picture.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (pageCount > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pageCount));
    }
    // Marks the fourth sample as straight alpha, matching the separate alpha plane the picture
    // holds.
    if (alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    int scheme = COMPRESSION_NONE;
    switch (compression) {
    case TiffCompression::None:
        break;
    case TiffCompression::Lzw:
        scheme = COMPRESSION_LZW;
        break;
    case TiffCompression::Deflate:
        scheme = COMPRESSION_ADOBE_DEFLATE;
        break;
    case TiffCompression::PackBits:
        scheme = COMPRESSION_PACKBITS;
        break;
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme);
    // The horizontal predictor stores differences between neighbouring samples, which LZW and
    // Deflate compress better; PackBits and uncompressed pages go without it.
    if (scheme == COMPRESSION_LZW || scheme == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // A requested size of 0 lets libtiff pick the rows per strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

    std::vector<uint8_t> line(size_t(width) * samples);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = picture.row(int(y));
        const uint8_t* a = alpha ? picture.alpha() + size_t(y) * width : nullptr;
        uint8_t* out = line.data();
        for (uint32_t x = 0; x < width; ++x, in += 3, out += samples) {
            // Swaps the picture's blue-green-red bytes into the RGB order the tags declare.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (a)
                out[3] = a[x];
        }
        if (TIFFWriteScanline(tif, line.data(), y, 0) < 0)
            return Status::failure(tiffFailure(session, QStringLiteral("libtiff cannot write row %1.").arg(y)));
    }
    if (!TIFFWriteDirectory(tif))
        return Status::failure(tiffFailure(session, QStringLiteral("libtiff cannot finish the file.")));
    return {};
}

} // namespace

// Reads from the device's start and leaves its position moved. True for a CR2 mark, a DNG version
// tag or any non-empty MAKE tag in the first directory; false when libtiff cannot open the file.
bool tiffLooksLikeCameraRaw(QIODevice* device)
{
    device->seek(0);
    const QByteArray head = device->read(16);
    // Canon's CR2 marks itself right after the TIFF header.
    if (head.size() >= 10 && head.mid(8, 2) == "CR")
        return true;
    device->seek(0);
    TiffSession session{device, {}};
    // A fixed 64 MB cap, since only tags of the first directory are read here.
    TiffHandle tif = openTiff(session, "r", tmsize_t(64) << 20);
    if (!tif)
        return false;
    void* dngVersion = nullptr;
    if (TIFFGetField(tif.get(), kDngVersionTag, &dngVersion))
        return true;
    // Raw files of the other makers are TIFF with the maker's name and a small preview in the first
    // directory; a scanner's or a camera's plain TIFF has a name too, so LibRaw has the last word
    // and the caller falls back to libtiff when it declines.
    char* make = nullptr;
    return TIFFGetField(tif.get(), TIFFTAG_MAKE, &make) && make && *make;
}

// Wraps the bytes in a read-only buffer for the device overload.
bool tiffLooksLikeCameraRaw(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tiffLooksLikeCameraRaw(&buffer);
}

// Decodes only the first directory; any later pages are ignored.
Result<Picture> decodeTiff(const QByteArray& bytes, const DecodeLimits& limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TiffSession session{&buffer, {}};
    TiffHandle tif = openTiff(session, "r", allocationCap(limits));
    if (!tif)
        return Result<Picture>::failure(tiffFailure(session, QStringLiteral("The TIFF picture cannot be opened.")));
    return readDirectory(tif.get(), session, limits);
}

Result<QList<Picture>> decodeTiffPages(const QByteArray& bytes, const DecodeLimits& limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TiffSession session{&buffer, {}};
    TiffHandle tif = openTiff(session, "r", allocationCap(limits));
    if (!tif)
        return Result<QList<Picture>>::failure(
            tiffFailure(session, QStringLiteral("The TIFF picture cannot be opened.")));
    QList<Picture> pages;
    qint64 total = 0;
    int index = 0;
    // The first directory is always decoded, even when it is flagged as reduced; later reduced
    // ones are skipped. A continue in a do-while jumps to the condition, so TIFFReadDirectory
    // still moves past the skipped directory.
    do {
        // index counts every directory, skipped ones included, so a message such as "Page 3: ..."
        // names the directory's position in the file.
        ++index;
        if (index > 1 && isReducedImage(tif.get()))
            continue;
        uint32_t width = 0, height = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
        // Pixels are summed over the pages so far before each decode, so checkTotal can refuse
        // pages that together exceed the limit; missing size tags add 0, and readDirectory then
        // reports them.
        total += qint64(width) * height;
        if (Status s = checkTotal(total, limits); !s)
            return Result<QList<Picture>>::failure(QStringLiteral("Page %1: %2").arg(index).arg(s.error()));
        Result<Picture> page = readDirectory(tif.get(), session, limits);
        if (!page)
            return Result<QList<Picture>>::failure(QStringLiteral("Page %1: %2").arg(index).arg(page.error()));
        pages.append(std::move(page.value()));
    } while (TIFFReadDirectory(tif.get()));
    return pages;
}

Result<QSize> probeTiff(QIODevice* device)
{
    TiffSession session{device, {}};
    TiffHandle tif = openTiff(session, "r", tmsize_t(64) << 20);
    if (!tif)
        return Result<QSize>::failure(tiffFailure(session, QStringLiteral("The TIFF picture cannot be opened.")));
    uint32_t width = 0, height = 0;
    // Sizes above 0x7fffffff would not fit QSize's int, so they are refused like zero or missing
    // ones.
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 || width > 0x7fffffffu ||
        height > 0x7fffffffu)
        return Result<QSize>::failure(QStringLiteral("The TIFF picture's header gives no valid size."));
    return QSize(int(width), int(height));
}

Result<QByteArray> encodeTiff(const QList<Picture>& pages, TiffCompression compression)
{
    // Every page is checked for null before libtiff opens, so a bad list writes nothing.
    if (pages.isEmpty())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    for (const Picture& picture : pages)
        if (picture.isNull())
            return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    QByteArray bytes;
    {
        // The buffer, session and handle live only in this block, so all three are destroyed
        // before bytes is returned.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        TiffSession session{&buffer, {}};
        TiffHandle tif = openTiff(session, "w", 0);
        if (!tif)
            return Result<QByteArray>::failure(tiffFailure(session, QStringLiteral("libtiff cannot start a file.")));
        for (int page = 0; page < pages.size(); ++page) {
            // A failing page stops the whole file; the pages written before it are dropped along
            // with the buffer.
            if (Status s = writePage(tif.get(), session, pages[page], compression, page, int(pages.size())); !s)
                return s;
        }
    }
    return bytes;
}

} // namespace orvelle::imaging::formats
