#pragma once

#include "core/result.h"
#include "imaging/codecs.h"
#include "imaging/filethumbs/sharedcache.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

#include <list>
#include <optional>
#include <vector>

// Thumbnails of picture files, for the explorer: decoded at thumbnail size wherever the format allows
// (JPEG through libjpeg's scaled DCT, camera raw through the preview the camera stored), kept in a
// bounded memory cache and in the desktop's shared thumbnail cache on disk.
namespace orvelle::imaging {

// How a thumbnail is drawn into its cell: Lanczos-3, a fast interpolating filter, or none.
enum class ThumbnailQuality { High, Medium, Low };

struct FileThumbnail
{
    QImage image;
    QSize original; // the picture's own size, upright
};

// A thumbnail of the file whose longest side is at most maxSide (a smaller picture keeps its size),
// upright as the file's orientation says. Any format the library reads; the error names the file.
Result<FileThumbnail> decodeFileThumbnail(const QString& path, int maxSide, const DecodeLimits& limits = {});

// The thumbnail scaled for a cell: between fitting the cell (clipping 0) and filling it (clipping
// 100), the picture may lose that share of itself to the cell's edges, and is cut to the cell. It is
// not enlarged beyond the picture's own size (original, when valid; else the thumbnail's).
QImage cellImage(const QImage& thumbnail, QSize original, QSize cell, int clipping, ThumbnailQuality quality);

// Thumbnails in memory, the least recently used ones dropped first once their pixels take more than
// the budget. Safe to use from several threads.
class MemoryThumbnailCache
{
public:
    explicit MemoryThumbnailCache(qint64 budgetBytes) : m_budget(budgetBytes) {}

    std::optional<FileThumbnail> find(const QString& key);
    void insert(const QString& key, const FileThumbnail& thumbnail);
    void clear();
    qint64 bytes() const;
    int count() const;
    qint64 budget() const { return m_budget; }

private:
    struct Item
    {
        QString key;
        FileThumbnail thumbnail;
        qint64 bytes;
    };
    mutable QMutex m_mutex;
    std::list<Item> m_items; // most recently used first
    QHash<QString, std::list<Item>::iterator> m_index;
    qint64 m_bytes = 0;
    qint64 m_budget;
};

// The whole road of a cell's picture: the memory cache, then the shared cache on disk, then the file
// itself (whose thumbnail then goes to both caches). Safe to use from several threads.
class ThumbnailProvider
{
public:
    enum class Source { Memory, SharedCache, File, Failed };
    struct Cell
    {
        QImage image;   // null when the file cannot be read
        QSize original; // the picture's size, when known
        Source source = Source::Failed;
        QString error;
    };

    explicit ThumbnailProvider(sharedthumbnails::Cache disk = sharedthumbnails::Cache(),
                               qint64 memoryBudget = 32LL << 20);

    // The picture of one cell. remake skips both caches and makes the thumbnail from the file again.
    Cell cell(const QString& path, QSize cellSize, int clipping, ThumbnailQuality quality, bool remake = false);

    MemoryThumbnailCache& memory() { return m_memory; }
    const sharedthumbnails::Cache& disk() const { return m_disk; }
    void setDiskCacheEnabled(bool on) { m_diskEnabled = on; }

    // Writing a new thumbnail to the shared cache (a PNG compressed and written beside the others)
    // costs about a sixth of the time of making it from a photo. While a folder's cells are made, that
    // time is better spent on the cells the user waits for: with deferral on, cell() keeps what it
    // would write (up to kMaxDeferredBytes of pictures, beyond which it writes at once) and
    // flushStores() writes it all. The explorer's workers flush once no cell is left to make; what is
    // still kept when the provider goes is written then.
    static constexpr qint64 kMaxDeferredBytes = 16LL << 20;
    void setDeferredStores(bool on);
    void flushStores();
    ~ThumbnailProvider();
    ThumbnailProvider(const ThumbnailProvider&) = delete;
    ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

private:
    struct PendingStore
    {
        QString path;
        QDateTime modified;
        sharedthumbnails::Flavour flavour;
        sharedthumbnails::Entry entry;
    };
    void store(const QString& absolute, const QDateTime& modified, sharedthumbnails::Flavour flavour,
               const FileThumbnail& thumbnail);

    sharedthumbnails::Cache m_disk;
    MemoryThumbnailCache m_memory;
    bool m_diskEnabled = true;
    QMutex m_storesMutex;
    bool m_deferStores = false;
    std::vector<PendingStore> m_pendingStores;
    qint64 m_pendingBytes = 0;
};

} // namespace orvelle::imaging
