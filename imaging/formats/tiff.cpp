// TIFF through libtiff, over memory or an open device.
#include "imaging/formats/formats_internal.h"

#include <QBuffer>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace orvelle::imaging::formats {

namespace {

// Tags LibRaw needs and a plain TIFF never has: DNG's version, or the maker tag of camera files.
constexpr ttag_t kDngVersionTag = 50706;

// libtiff's messages land here rather than on stderr, so the first one can become our error text.
struct TiffSession
{
    QIODevice* device = nullptr;
    QString firstError;
};

int onTiffError(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* session = static_cast<TiffSession*>(userData);
    if (session->firstError.isEmpty()) {
        char text[512];
        vsnprintf(text, sizeof text, format, args);
        session->firstError = module ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module), QString::fromUtf8(text))
                                     : QString::fromUtf8(text);
    }
    return 1; // handled: keep libtiff's global handler (stderr) quiet
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

tmsize_t deviceRead(thandle_t handle, void* data, tmsize_t size)
{
    return static_cast<tmsize_t>(static_cast<TiffSession*>(handle)->device->read(static_cast<char*>(data), size));
}

tmsize_t deviceWrite(thandle_t handle, void* data, tmsize_t size)
{
    return static_cast<tmsize_t>(
        static_cast<TiffSession*>(handle)->device->write(static_cast<const char*>(data), size));
}

toff_t deviceSeek(thandle_t handle, toff_t offset, int whence)
{
    QIODevice* device = static_cast<TiffSession*>(handle)->device;
    qint64 target = qint64(offset);
    if (whence == SEEK_CUR)
        target += device->pos();
    else if (whence == SEEK_END)
        target += device->size();
    // A read-only device cannot go past its end (QBuffer would complain); the data is short.
    if (target < 0 || (!device->isWritable() && target > device->size()) || !device->seek(target))
        return toff_t(-1);
    return toff_t(target);
}

int deviceClose(thandle_t)
{
    return 0;
}

toff_t deviceSize(thandle_t handle)
{
    return toff_t(static_cast<TiffSession*>(handle)->device->size());
}

int noMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void noUnmap(thandle_t, void*, toff_t) {}

struct TiffCloser
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// maxAlloc bounds every single allocation libtiff makes on our behalf (strip buffers, tag
// arrays), so a header that declares a huge strip cannot make it reserve gigabytes.
TiffHandle openTiff(TiffSession& session, const char* mode, tmsize_t maxAlloc)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &session);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, &session);
    if (maxAlloc > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAlloc);
    TIFF* tif = TIFFClientOpenExt("picture", mode, &session, deviceRead, deviceWrite, deviceSeek, deviceClose,
                                  deviceSize, noMap, noUnmap, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

QString tiffFailure(const TiffSession& session, const QString& fallback)
{
    return session.firstError.isEmpty() ? fallback : QStringLiteral("%1 (%2)").arg(fallback, session.firstError);
}

tmsize_t allocationCap(const DecodeLimits& limits)
{
    // The RGBA raster of the largest picture the limits allow, and room for tag data beyond it.
    return tmsize_t(std::min<qint64>(limits.maxPixels * 4 + (qint64(16) << 20), qint64(1) << 40));
}

bool isReducedImage(TIFF* tif)
{
    uint32_t subfileType = 0;
    return TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType) && (subfileType & FILETYPE_REDUCEDIMAGE);
}

// 8-bit RGB(A) and grey(+alpha) strips in top-left order: read scanline by scanline so that
// straight alpha stays exact (the RGBA interface below premultiplies it).
bool readsDirectly(TIFF* tif, uint16_t& samples, bool& alpha, bool& associated)
{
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
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    if (colours == 0 || bits != 8 || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT ||
        TIFFIsTiled(tif))
        return false;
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

Result<Picture> readDirectory(TIFF* tif, TiffSession& session, const DecodeLimits& limits)
{
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return Result<Picture>::failure(tiffFailure(session, QStringLiteral("The TIFF picture has no size.")));
    if (Status s = checkSize(ImageFormat::Tiff, width, height, limits); !s)
        return s;

    uint16_t samples = 1;
    bool alpha = false, associated = false;
    if (readsDirectly(tif, samples, alpha, associated)) {
        Result<Picture> made = allocate(ImageFormat::Tiff, int(width), int(height), alpha);
        if (!made)
            return made;
        Picture& picture = made.value();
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
        if (alpha && associated)
            unpremultiply(picture);
        return made;
    }

    char why[1024] = {};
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
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) {
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the TIFF picture."));
    }
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return Result<Picture>::failure(
            tiffFailure(session, QStringLiteral("The TIFF picture is truncated or damaged.")));
    Picture& picture = made.value();
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* in = raster.data() + size_t(y) * width;
        uint8_t* out = picture.row(int(y));
        uint8_t* a = alpha ? picture.alpha() + size_t(y) * width : nullptr;
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            out[0] = uint8_t(TIFFGetB(in[x]));
            out[1] = uint8_t(TIFFGetG(in[x]));
            out[2] = uint8_t(TIFFGetR(in[x]));
            if (a)
                a[x] = uint8_t(TIFFGetA(in[x]));
        }
    }
    if (alpha)
        unpremultiply(picture);
    return made;
}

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
    if (scheme == COMPRESSION_LZW || scheme == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

    std::vector<uint8_t> line(size_t(width) * samples);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = picture.row(int(y));
        const uint8_t* a = alpha ? picture.alpha() + size_t(y) * width : nullptr;
        uint8_t* out = line.data();
        for (uint32_t x = 0; x < width; ++x, in += 3, out += samples) {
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

bool tiffLooksLikeCameraRaw(QIODevice* device)
{
    device->seek(0);
    const QByteArray head = device->read(16);
    // Canon's CR2 marks itself right after the TIFF header.
    if (head.size() >= 10 && head.mid(8, 2) == "CR")
        return true;
    device->seek(0);
    TiffSession session{device, {}};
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

bool tiffLooksLikeCameraRaw(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tiffLooksLikeCameraRaw(&buffer);
}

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
    do {
        ++index;
        if (index > 1 && isReducedImage(tif.get()))
            continue;
        uint32_t width = 0, height = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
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
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 || width > 0x7fffffffu ||
        height > 0x7fffffffu)
        return Result<QSize>::failure(QStringLiteral("The TIFF picture's header gives no valid size."));
    return QSize(int(width), int(height));
}

Result<QByteArray> encodeTiff(const QList<Picture>& pages, TiffCompression compression)
{
    if (pages.isEmpty())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    for (const Picture& picture : pages)
        if (picture.isNull())
            return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        TiffSession session{&buffer, {}};
        TiffHandle tif = openTiff(session, "w", 0);
        if (!tif)
            return Result<QByteArray>::failure(tiffFailure(session, QStringLiteral("libtiff cannot start a file.")));
        for (int page = 0; page < pages.size(); ++page) {
            if (Status s = writePage(tif.get(), session, pages[page], compression, page, int(pages.size())); !s)
                return s;
        }
    }
    return bytes;
}

} // namespace orvelle::imaging::formats
