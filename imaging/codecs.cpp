#include "imaging/codecs.h"

#include "imaging/codecs_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace orvelle::imaging {

namespace {

QString fileError(const QString& path, const QString& reason)
{
    return fileReadError(path, reason);
}

} // namespace

namespace detail {

Status checkLimits(const char* format, qint64 width, qint64 height, const DecodeLimits& limits)
{
    if (width <= 0 || height <= 0)
        return Status::failure(QStringLiteral("The %1 picture gives an invalid size (%2 x %3).")
                                   .arg(QLatin1String(format))
                                   .arg(width)
                                   .arg(height));
    // Name the one limit the picture passes: a side too long, or too many pixels in all.
    if (width > limits.maxWidth || height > limits.maxHeight)
        return Status::failure(QStringLiteral("The %1 picture is too large: %2 x %3 pixels is more than the limit of "
                                              "%4 x %5 pixels.")
                                   .arg(QLatin1String(format))
                                   .arg(width)
                                   .arg(height)
                                   .arg(limits.maxWidth)
                                   .arg(limits.maxHeight));
    if (width * height > limits.maxPixels)
        return Status::failure(
            QStringLiteral("The %1 picture is too large: %2 x %3 pixels is %4 megapixels, more than the limit of %5 "
                           "megapixels.")
                .arg(QLatin1String(format))
                .arg(width)
                .arg(height)
                .arg(double(width * height) / 1e6, 0, 'g', 6)
                .arg(double(limits.maxPixels) / 1e6, 0, 'g', 4));
    return {};
}

} // namespace detail

Result<Picture> decode(const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows)
{
    try {
        switch (sniff(bytes)) {
        case FileType::Png:
            return detail::decodePng(bytes, limits, onRows);
        case FileType::Jpeg:
            return detail::decodeJpeg(bytes, limits, onRows);
        case FileType::Unknown:
            break;
        }
    } catch (const std::bad_alloc&) {
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the picture."));
    }
    if (bytes.isEmpty())
        return Result<Picture>::failure(QStringLiteral("The picture is empty."));
    return Result<Picture>::failure(QStringLiteral("The data is neither a PNG nor a JPEG picture."));
}

namespace {

// Opens a picture file, refusing one larger than any picture within the limits could be before
// anything is read: no picture within the limits needs more than 8 bytes a pixel even stored
// uncompressed (16-bit RGBA PNG).
Status openPictureFile(QFile& file, const QString& path, const DecodeLimits& limits, QIODevice::OpenMode mode = {})
{
    if (!file.open(QIODevice::ReadOnly | mode))
        return Status::failure(fileError(path, file.errorString()));
    const qint64 ceiling = limits.maxPixels > (qint64(1) << 58) ? std::numeric_limits<qint64>::max()
                                                                : limits.maxPixels * 8 + (qint64(64) << 20);
    if (file.size() > ceiling)
        return Status::failure(fileError(
            path,
            QStringLiteral("the file is larger (%1 bytes) than any picture within the size limits.").arg(file.size())));
    return {};
}

} // namespace

Result<QByteArray> readPictureBytes(const QString& path, const DecodeLimits& limits)
{
    QFile file(path);
    if (Status opened = openPictureFile(file, path, limits); !opened)
        return opened;
    QByteArray bytes;
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(fileError(path, QStringLiteral("not enough memory to read the file.")));
    }
    if (file.error() != QFileDevice::NoError)
        return Result<QByteArray>::failure(fileError(path, file.errorString()));
    return bytes;
}

namespace detail {

Result<Picture> decodeFileParts(const QString& path, const DecodeLimits& limits, const RowsReady& onRows,
                                bool* decoderFailed)
{
    *decoderFailed = false;
    QFile file(path);
    if (Status opened = openPictureFile(file, path, limits, QIODevice::Unbuffered); !opened)
        return opened;
    Result<Picture> result = Result<Picture>::failure(QString());
    const QByteArray head = file.read(8);
    if (!file.seek(0))
        return Result<Picture>::failure(fileError(path, file.errorString()));
    if (sniff(head) == FileType::Png) {
        // A PNG is decoded as libpng reads it, a block at a time, without a copy of the whole file.
        try {
            result = detail::decodePngDevice(file, limits, onRows);
        } catch (const std::bad_alloc&) {
            result = Result<Picture>::failure(QStringLiteral("Not enough memory to decode the picture."));
        }
    } else {
        QByteArray bytes;
        try {
            bytes = file.readAll();
        } catch (const std::bad_alloc&) {
            return Result<Picture>::failure(fileError(path, QStringLiteral("not enough memory to read the file.")));
        }
        if (file.error() != QFileDevice::NoError)
            return Result<Picture>::failure(fileError(path, file.errorString()));
        result = decode(bytes, limits, onRows);
    }
    *decoderFailed = !result;
    return result;
}

} // namespace detail

Result<Picture> decodeFile(const QString& path, const DecodeLimits& limits, const RowsReady& onRows)
{
    bool decoderFailed = false;
    Result<Picture> result = detail::decodeFileParts(path, limits, onRows, &decoderFailed);
    if (decoderFailed)
        return Result<Picture>::failure(fileError(path, result.error()));
    return result;
}

Status writeFile(const QString& path, const QByteArray& bytes)
{
    const auto failed = [&path](const QString& reason) {
        return Status::failure(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
    };
    // The new content goes to a temporary file beside the target and replaces it only once it is
    // complete, so a full disk or a crash leaves the previous file whole and no partial one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // commit() does not report a failure to write out what is still buffered (a small file on a
    // full disk): flushing first makes it ours to see, before the cut-off file could replace the old.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
    if (const QString reason = detail::commitSaveFile(file); !reason.isEmpty())
        return failed(reason);
    return {};
}

namespace detail {

QString commitSaveFile(QSaveFile& file)
{
    if (!file.flush()) {
        file.cancelWriting();
        return QStringLiteral("it could not be written whole (is the disk full?)");
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace detail

Result<PngCopy> writePngCopy(const Picture& picture, const QString& sourcePath, const QString& folder)
{
    const Result<QByteArray> png = encodePng(picture);
    if (!png)
        return png.status();
    const QDir dir(folder);
    const QString base = QFileInfo(sourcePath).completeBaseName();
    QString target = dir.absoluteFilePath(base + QStringLiteral(".png"));
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir.absoluteFilePath(QStringLiteral("%1-%2.png").arg(base).arg(n));
    if (Status written = writeFile(target, *png); !written)
        return written;
    return PngCopy{target, *png};
}

} // namespace orvelle::imaging
