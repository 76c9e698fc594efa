// The formats Qt's image plug-ins read and write, and PDF through Qt's PDF writer.
#include "imaging/formats/formats_internal.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <climits>

namespace orvelle::imaging::formats {

namespace {

// QImageReader's own ceiling on the image it allocates, in megabytes: our pixel limit at 4 bytes
// a pixel (the widest format the plug-ins hand out), so that no plug-in allocates beyond it even
// when its header lies about the size.
int allocationLimitMb(const DecodeLimits& limits)
{
    const qint64 mb = (limits.maxPixels * 4 + (1 << 20) - 1) >> 20;
    return int(std::clamp<qint64>(mb, 1, INT_MAX));
}

} // namespace

Result<QSize> probeWithQt(QIODevice* device, ImageFormat format, const char* qtFormat)
{
    QImageReader reader(device, qtFormat);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return Result<QSize>::failure(QStringLiteral("The %1 picture's header is damaged.").arg(formatName(format)));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return Result<QSize>::failure(
            QStringLiteral("The %1 picture's header gives no valid size.").arg(formatName(format)));
    return size;
}

Result<Picture> decodeWithQt(const QByteArray& bytes, ImageFormat format, const char* qtFormat,
                             const DecodeLimits& limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormat);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(allocationLimitMb(limits));
    const QString name = formatName(format);
    if (!reader.canRead())
        return Result<Picture>::failure(QStringLiteral("The %1 picture is damaged.").arg(name));
    // Where the plug-in can tell the size from the header, refuse before it allocates anything.
    const QSize declared = reader.size();
    if (declared.isValid())
        if (Status s = checkSize(format, declared.width(), declared.height(), limits); !s)
            return s;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Result<Picture>::failure(
            QStringLiteral("The %1 picture cannot be decoded (%2).").arg(name, reader.errorString()));
    if (Status s = checkSize(format, image.width(), image.height(), limits); !s)
        return s;
    Picture picture = Picture::fromQImage(image);
    if (picture.isNull())
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the %1 picture.").arg(name));
    picture.setSourceType(toFileType(format));
    return picture;
}

bool qtCanWrite(const char* qtFormat)
{
    return QImageWriter::supportedImageFormats().contains(QByteArray(qtFormat));
}

Result<QByteArray> encodeWithQt(const Picture& picture, const char* qtFormat, int quality)
{
    if (picture.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    if (!qtCanWrite(qtFormat))
        return Result<QByteArray>::failure(
            QStringLiteral("Writing %1 pictures is not available on this system.").arg(QString::fromLatin1(qtFormat)));
    const QImage image = picture.toQImage();
    if (image.isNull())
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to convert the picture."));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, qtFormat);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return Result<QByteArray>::failure(
            QStringLiteral("The %1 writer failed (%2).").arg(QString::fromLatin1(qtFormat), writer.errorString()));
    buffer.close();
    return bytes;
}

Result<QByteArray> encodePdf(const Picture& picture)
{
    if (picture.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    const QImage image = picture.toQImage();
    if (image.isNull())
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to convert the picture."));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // One page the size of the picture at 72 pixels an inch: one pixel is one point, and the
        // picture is embedded pixel for pixel rather than resampled.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(
            QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setCreator(QStringLiteral("Orvelle"));
        QPainter painter;
        if (!painter.begin(&writer))
            return Result<QByteArray>::failure(QStringLiteral("The PDF writer cannot start."));
        // Without this hint Qt may store the picture as JPEG.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.drawImage(QRect(0, 0, image.width(), image.height()), image);
        if (!painter.end())
            return Result<QByteArray>::failure(QStringLiteral("The PDF writer cannot finish the file."));
    }
    buffer.close();
    if (!bytes.startsWith("%PDF"))
        return Result<QByteArray>::failure(QStringLiteral("The PDF writer produced no document."));
    return bytes;
}

} // namespace orvelle::imaging::formats
