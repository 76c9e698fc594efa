/*
 * Makes the small pictures shown in file lists and fits them into cells. decodeFileThumbnail takes
 * the cheapest road the content allows: a PNG reduced as it streams, a JPEG decoded at a reduced
 * scale and turned upright, or a camera raw's stored preview. Anything else gets a full decode
 * reduced by blocks. ThumbnailProvider::cell looks in the memory cache, then in the shared disk
 * cache, and only then decodes, filling both caches; cellImage scales and crops the result to the
 * cell. Disk writes can be queued and are written by flushStores, which the destructor also runs.
 */
#include "imaging/filethumbs/filethumbnail.h"

#include "imaging/filethumbs/blockreduce.h"

#include "imaging/formats/formats.h"
#include "imaging/processing/processing.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMutexLocker>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvelle::imaging {

namespace {

// Camera raw files that are TIFF inside: their content alone does not tell them from a TIFF picture.
bool hasCameraRawExtension(const QString& path)
{
    return readFormatForExtension(QFileInfo(path).suffix()) == ImageFormat::CameraRaw;
}

QSize fitWithin(QSize size, int maxSide)
{
    if (size.width() <= maxSide && size.height() <= maxSide)
        return size;
    return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Shrinks with area averaging: a thumbnail from a picture several times its size keeps its detail
// without aliasing.
QImage shrink(const QImage& image, int maxSide)
{
    const QSize target = fitWithin(image.size(), maxSide);
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// EXIF orientation as Qt's JPEG reader reports it, applied as Qt applies it.
QImage upright(QImage image, QImageIOHandler::Transformations t)
{
    // Qt's Rotate270 sets the mirror, flip and Rotate90 bits together and is done as one rotation;
    // other values mirror or flip first, then turn 90 degrees when Rotate90 is set.
    if (t == QImageIOHandler::TransformationNone)
        return image;
    if (t == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = image.mirrored(t & QImageIOHandler::TransformationMirror, t & QImageIOHandler::TransformationFlip);
    if (t & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

bool turnsQuarter(QImageIOHandler::Transformations t)
{
    // Every value with the Rotate90 bit, 270 included, swaps width and height.
    return t & QImageIOHandler::TransformationRotate90;
}

// LibRaw's orientation codes.
QImage uprightRaw(const QImage& image, int flip)
{
    // Only 3, 5 and 6 turn the picture; any other value leaves it as it is.
    switch (flip) {
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 5:
        return image.transformed(QTransform().rotate(270));
    case 6:
        return image.transformed(QTransform().rotate(90));
    default:
        return image;
    }
}

// *full gets the header's size before decoding. The denominator is the largest that still covers
// the wanted size: 6000 x 4000 at maxSide 256 wants 256 x 170, and 1/8 gives 750 x 500, so only
// that is decoded and shrink takes it down to 256.
Result<QImage> scaledJpeg(const QByteArray& bytes, int maxSide, const DecodeLimits& limits, QSize* full)
{
    Result<Probe> header = probe(bytes);
    if (!header)
        return header.status();
    *full = header->size;
    const QSize wanted = fitWithin(header->size, maxSide);
    Result<Picture> picture = decodeJpegScaled(bytes, jpegScaleDenominator(header->size, wanted), limits);
    if (!picture)
        return picture.status();
    return shrink(picture->toQImage(), maxSide);
}

Result<FileThumbnail> fromJpeg(const QByteArray& bytes, int maxSide, const DecodeLimits& limits)
{
    QSize full;
    Result<QImage> image = scaledJpeg(bytes, maxSide, limits, &full);
    if (!image)
        return image.status();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The scaled picture is turned here by the orientation Qt's reader reports over the same
    // bytes; a quarter turn also swaps the original size to match.
    const QImageIOHandler::Transformations t = QImageReader(&buffer, "jpeg").transformation();
    return FileThumbnail{upright(*image, t), turnsQuarter(t) ? full.transposed() : full};
}

// The stored preview when the camera left one; nothing when the raw data must be developed.
std::optional<FileThumbnail> fromRawPreview(const QByteArray& bytes, int maxSide, const DecodeLimits& limits)
{
    // Any failure, or a preview with neither a JPEG nor a bitmap, gives nothing, so the caller
    // decodes the whole file. The original size is the one the preview reports.
    Result<CameraRawPreview> preview = cameraRawPreview(bytes, limits);
    if (!preview)
        return std::nullopt;
    QImage image;
    if (!preview->jpeg.isEmpty()) {
        QSize full;
        Result<QImage> decoded = scaledJpeg(preview->jpeg, maxSide, limits, &full);
        if (!decoded)
            return std::nullopt;
        image = *decoded;
    } else if (!preview->bitmap.isNull()) {
        image = shrink(preview->bitmap.toQImage(), maxSide);
    } else {
        return std::nullopt;
    }
    return FileThumbnail{uprightRaw(image, preview->flip), preview->size};
}

} // namespace

Result<FileThumbnail> decodeFileThumbnail(const QString& path, int maxSide, const DecodeLimits& limits)
{
    if (maxSide < 1)
        return Result<FileThumbnail>::failure(QStringLiteral("A thumbnail needs a size."));
    // A large PNG is reduced while it decodes, a row at a time: its full raster (about a hundred
    // megabytes for a camera-sized picture) is never allocated, which the whole process would feel.
    QByteArray head;
    {
        // Only the first 160 bytes are read to tell a PNG; a file that cannot be opened goes on to
        // readPictureBytes.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            head = file.read(160);
    }
    if (sniffFormat(head) == ImageFormat::Png) {
        PngReduction reduced = reducePngFile(path, maxSide, limits);
        if (reduced.outcome == PngReduction::Made)
            return FileThumbnail{reduced.image, reduced.original};
        // NotTaken falls through to the whole read below; Failed is final.
        if (reduced.outcome == PngReduction::Failed)
            return Result<FileThumbnail>::failure(fileReadError(path, reduced.error));
    }
    Result<QByteArray> bytes = readPictureBytes(path, limits);
    if (!bytes)
        return bytes.status();
    // The format is told again from the bytes actually read, within the limits.
    const ImageFormat format = sniffFormat(bytes->left(160));
    if (format == ImageFormat::Jpeg) {
        Result<FileThumbnail> made = fromJpeg(*bytes, maxSide, limits);
        if (!made)
            return Result<FileThumbnail>::failure(fileReadError(path, made.error()));
        return made;
    }
    // A raw that is TIFF inside is caught by its extension; without a usable preview it is decoded
    // like any other picture below.
    if (format == ImageFormat::CameraRaw || hasCameraRawExtension(path)) {
        if (std::optional<FileThumbnail> preview = fromRawPreview(*bytes, maxSide, limits))
            return *preview;
    }
    Result<Picture> picture = readPicture(*bytes, limits);
    if (!picture)
        return Result<FileThumbnail>::failure(fileReadError(path, picture.error()));
    return FileThumbnail{reducePicture(*picture, maxSide), QSize(picture->width(), picture->height())};
}

// The scale runs from fit (the whole thumbnail inside the cell) at clipping 0 to fill (the cell
// covered) at 100. It is capped at the original-to-thumbnail width ratio so nothing grows past its
// own size, and an unknown original caps it at 1. Example: a 256 x 171 thumbnail of a large
// picture in a 128 x 128 cell at clipping 50 gives fit 0.5, fill 0.749 and scale 0.624, so 160 x
// 107, cut to 128 x 107.
QImage cellImage(const QImage& thumbnail, QSize original, QSize cell, int clipping, ThumbnailQuality quality)
{
    if (thumbnail.isNull() || cell.isEmpty())
        return {};
    const double w = thumbnail.width(), h = thumbnail.height();
    const double fit = std::min(cell.width() / w, cell.height() / h);
    const double fill = std::max(cell.width() / w, cell.height() / h);
    const double most = original.isValid() ? std::max(1.0, original.width() / w) : 1.0;
    const double scale = std::min(most, fit + (fill - fit) * std::clamp(clipping, 0, 100) / 100.0);
    const QSize scaled(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
    QImage image;
    if (scaled == thumbnail.size()) {
        image = thumbnail;
    } else if (quality == ThumbnailQuality::High) {
        // High resamples with Lanczos3; Medium scales smoothly, and any other quality scales fast.
        image = resample(Picture::fromQImage(thumbnail), scaled, ResampleFilter::Lanczos3, 1).toQImage();
    } else {
        image = thumbnail.scaled(scaled, Qt::IgnoreAspectRatio,
                                 quality == ThumbnailQuality::Medium ? Qt::SmoothTransformation
                                                                     : Qt::FastTransformation);
    }
    // What overhangs the cell is cut equally from both sides, keeping the centre.
    if (image.width() > cell.width() || image.height() > cell.height()) {
        const int cw = std::min(image.width(), cell.width()), ch = std::min(image.height(), cell.height());
        image = image.copy((image.width() - cw) / 2, (image.height() - ch) / 2, cw, ch);
    }
    return image;
}

// A hit moves to the front, so eviction from the back drops the least recently used entry.
std::optional<FileThumbnail> MemoryThumbnailCache::find(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    const auto at = m_index.constFind(key);
    if (at == m_index.constEnd())
        return std::nullopt;
    m_items.splice(m_items.begin(), m_items, *at);
    return m_items.front().thumbnail;
}

void MemoryThumbnailCache::insert(const QString& key, const FileThumbnail& thumbnail)
{
    // The cost is the image's bytes. An old entry for the key is dropped first so it is not
    // counted twice; an image over the whole budget is then not kept at all.
    const qint64 size = thumbnail.image.sizeInBytes();
    QMutexLocker lock(&m_mutex);
    if (const auto at = m_index.constFind(key); at != m_index.constEnd()) {
        m_bytes -= (*at)->bytes;
        m_items.erase(*at);
        m_index.erase(at);
    }
    if (size > m_budget)
        return;
    m_items.push_front(Item{key, thumbnail, size});
    m_index.insert(key, m_items.begin());
    m_bytes += size;
    while (m_bytes > m_budget && !m_items.empty()) {
        m_bytes -= m_items.back().bytes;
        m_index.remove(m_items.back().key);
        m_items.pop_back();
    }
}

void MemoryThumbnailCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_items.clear();
    m_index.clear();
    m_bytes = 0;
}

qint64 MemoryThumbnailCache::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

int MemoryThumbnailCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_items.size());
}

ThumbnailProvider::ThumbnailProvider(sharedthumbnails::Cache disk, qint64 memoryBudget)
    : m_disk(std::move(disk)), m_memory(memoryBudget)
{
}

// Queued stores are written before the provider goes.
ThumbnailProvider::~ThumbnailProvider()
{
    flushStores();
}

void ThumbnailProvider::setDeferredStores(bool on)
{
    {
        QMutexLocker lock(&m_storesMutex);
        m_deferStores = on;
    }
    if (!on)
        flushStores();
}

void ThumbnailProvider::store(const QString& absolute, const QDateTime& modified, sharedthumbnails::Flavour flavour,
                              const FileThumbnail& thumbnail)
{
    {
        QMutexLocker lock(&m_storesMutex);
        // A store is queued only while the queue stays within kMaxDeferredBytes; past that it is
        // written at once, outside the lock.
        if (m_deferStores && m_pendingBytes + thumbnail.image.sizeInBytes() <= kMaxDeferredBytes) {
            // The image is shared with the memory cache's copy, not duplicated.
            m_pendingStores.push_back({absolute, modified, flavour, {thumbnail.image, thumbnail.original}});
            m_pendingBytes += thumbnail.image.sizeInBytes();
            return;
        }
    }
    (void)m_disk.store(absolute, modified, flavour, {thumbnail.image, thumbnail.original});
}

void ThumbnailProvider::flushStores()
{
    // The queue is swapped out under the lock and written without it, so other threads can keep
    // queueing; the loop ends only when a pass finds the queue empty.
    for (;;) {
        std::vector<PendingStore> pending;
        {
            QMutexLocker lock(&m_storesMutex);
            pending.swap(m_pendingStores);
            m_pendingBytes = 0;
        }
        if (pending.empty())
            return;
        for (const PendingStore& p : pending)
            (void)m_disk.store(p.path, p.modified, p.flavour, p.entry);
    }
}

// remake skips both caches. A decode failure sets only error and leaves image null; source tells
// which road served the thumbnail.
ThumbnailProvider::Cell ThumbnailProvider::cell(const QString& path, QSize cellSize, int clipping,
                                                ThumbnailQuality quality, bool remake)
{
    Cell out;
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    const QDateTime modified = info.lastModified();
    const sharedthumbnails::Flavour flavour = sharedthumbnails::flavourFor(cellSize);
    // The modification time is part of the key: a replaced file never shows its old picture.
    const QString key = absolute + QLatin1Char('\n') + QString::number(modified.toMSecsSinceEpoch()) +
                        (flavour == sharedthumbnails::Flavour::Large ? QStringLiteral("\nL") : QStringLiteral("\nN"));

    std::optional<FileThumbnail> thumbnail;
    if (!remake) {
        thumbnail = m_memory.find(key);
        if (thumbnail) {
            out.source = Source::Memory;
        } else if (m_diskEnabled) {
            if (std::optional<sharedthumbnails::Entry> stored = m_disk.find(absolute, modified, flavour)) {
                thumbnail = FileThumbnail{stored->image, stored->original};
                // A file manager's entry may not say the picture's size: the header tells it cheaply.
                if (!thumbnail->original.isValid())
                    if (Result<Probe> p = probeAnyFile(absolute); p)
                        thumbnail->original = p->size;
                out.source = Source::SharedCache;
                // A disk hit is copied into memory so the next lookup stops there.
                m_memory.insert(key, *thumbnail);
            }
        }
    }
    if (!thumbnail) {
        // Made at the flavour's side with the default limits, then kept in memory and, when the
        // disk is enabled, handed to store().
        Result<FileThumbnail> made = decodeFileThumbnail(absolute, sharedthumbnails::maxSide(flavour));
        if (!made) {
            out.error = made.error();
            return out;
        }
        thumbnail = *made;
        out.source = Source::File;
        m_memory.insert(key, *thumbnail);
        if (m_diskEnabled)
            store(absolute, modified, flavour, *thumbnail);
    }
    out.original = thumbnail->original;
    out.image = cellImage(thumbnail->image, thumbnail->original, cellSize, clipping, quality);
    return out;
}

} // namespace orvelle::imaging
