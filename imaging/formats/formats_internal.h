#pragma once

#include "imaging/formats/formats.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QSize>

// Pieces shared by the format sources; not part of the library's interface. Each decoder takes
// the whole file in memory and names neither the file nor its path: the public functions add that.
namespace orvelle::imaging::formats {

// Refuses a size over the limits in the same words as the PNG and JPEG decoders.
Status checkSize(ImageFormat format, qint64 width, qint64 height, const DecodeLimits& limits);
// Total pixels of a multi-page read, checked against the same limit as one picture.
Status checkTotal(qint64 pixels, const DecodeLimits& limits);

// A Picture of that size whose raster is filled by the caller, or the reason it cannot be made.
Result<Picture> allocate(ImageFormat format, int width, int height, bool alpha);

// Straight alpha from premultiplied colour, for decoders that hand out premultiplied pixels.
void unpremultiply(Picture& picture);

// libtiff
bool tiffLooksLikeCameraRaw(const QByteArray& bytes);
bool tiffLooksLikeCameraRaw(QIODevice* device);
Result<Picture> decodeTiff(const QByteArray& bytes, const DecodeLimits& limits);
Result<QList<Picture>> decodeTiffPages(const QByteArray& bytes, const DecodeLimits& limits);
Result<QSize> probeTiff(QIODevice* device);
Result<QByteArray> encodeTiff(const QList<Picture>& pages, TiffCompression compression);

// OpenJPEG; codeStream says the bare J2K code stream rather than the JP2 file.
Result<Picture> decodeJpeg2000(const QByteArray& bytes, bool codeStream, const DecodeLimits& limits);
// The limits count only what OpenJPEG sets aside for the header's tiles (a probe allocates no pixels).
Result<QSize> probeJpeg2000(QIODevice* device, bool codeStream, const DecodeLimits& limits = {});
Result<QByteArray> encodeJpeg2000(const Picture& picture, bool codeStream, float ratio);

// LibRaw
Result<Picture> decodeCameraRaw(const QByteArray& bytes, const DecodeLimits& limits);
Result<QSize> probeCameraRaw(const QByteArray& bytes);

// libjxr
Result<Picture> decodeHdPhoto(const QByteArray& bytes, const DecodeLimits& limits);
Result<QSize> probeHdPhoto(const QByteArray& bytes);
Result<QByteArray> encodeHdPhoto(const Picture& picture);

// Qt's image plug-ins. qtFormat is the plug-in's format name ("gif", "bmp").
Result<Picture> decodeWithQt(const QByteArray& bytes, ImageFormat format, const char* qtFormat,
                             const DecodeLimits& limits);
Result<QSize> probeWithQt(QIODevice* device, ImageFormat format, const char* qtFormat);
Result<QByteArray> encodeWithQt(const Picture& picture, const char* qtFormat, int quality = -1);
bool qtCanWrite(const char* qtFormat);

// ImageMagick, for the formats left over. The coder is always named by us, never guessed from the
// content, so that no data can steer ImageMagick to a coder we did not choose.
Result<Picture> decodeWithMagick(const QByteArray& bytes, ImageFormat format, const char* coder,
                                 const DecodeLimits& limits);
Result<QSize> probeWithMagick(const QByteArray& bytes, ImageFormat format, const char* coder);
Result<QByteArray> encodeWithMagick(const Picture& picture, const char* coder, bool rle = false);
bool magickCanWrite(const char* coder);

// Qt's PDF writer
Result<QByteArray> encodePdf(const Picture& picture);

} // namespace orvelle::imaging::formats
