#include "composer/explorerview.h"

#include "common/sizetext.h"
#include "imaging/filethumbs/filethumbnail.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvelle {

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int OriginalSizeRole = Qt::UserRole + 1;
constexpr int FileSizeRole = Qt::UserRole + 2;

constexpr int DoneRole = Qt::UserRole + 3;
constexpr int ModifiedRole = Qt::UserRole + 4; // the file's modification time when listed or remade
constexpr int SerialRole = Qt::UserRole + 5;   // which making of the cell's picture is awaited

// Files watched one by one, so that a file rewritten in place (which leaves its folder unchanged)
// shows its new picture; a share of the user's inotify watches, which other programs need too.
constexpr int kMaxWatchedFiles = 2000;

// Thumbnail workers yield to the interface thread (and to the user's foreground work), as desktop
// thumbnailers do. On Linux a thread has a nice value of its own, and QThread::setPriority does nothing
// under the default policy. The batch policy keeps a worker from preempting the interface thread when
// it wakes, and nice 10 gives the interface thread about nine tenths of a contended core against each
// worker; the workers still get every idle cycle, so the thumbnails take no longer on a quiet machine.
void lowerWorkerPriority()
{
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        sched_param param{};
        param.sched_priority = 0;
        (void)::sched_setscheduler(0, SCHED_BATCH, &param);
        (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
    }
}

} // namespace

// The thumbnails still to make for one showing of the folder. The workers take rows from it one at a
// time, the first not yet taken from the preferred row on (the top of the screen), so that a scroll
// moves the work to the cells the user now sees.
struct ExplorerView::Batch
{
    QMutex mutex;
    std::vector<QString> paths;
    std::vector<char> taken;
    std::vector<char> remakeRow; // the file changed since its picture was made
    std::vector<quint32> serial; // the making each row awaits
    int preferred = 0;
    int workers = 0; // running now
    bool stopped = false;
    quint64 generation = 0;
    QSize cell;
    int clipping = 0;
    imaging::ThumbnailQuality quality = imaging::ThumbnailQuality::Low;
    bool remake = false;

    struct Job
    {
        int row = -1;
        QString path;
        bool remake = false;
        quint32 serial = 0;
    };

    // The next row to make, or a row of -1 when none is left (the worker then stops).
    Job take()
    {
        QMutexLocker lock(&mutex);
        const int n = int(paths.size());
        for (int pass = 0; pass < 2 && !stopped; ++pass) {
            const int begin = pass == 0 ? std::clamp(preferred, 0, n) : 0;
            const int end = pass == 0 ? n : std::clamp(preferred, 0, n);
            for (int row = begin; row < end; ++row) {
                const size_t r = size_t(row);
                if (!taken[r]) {
                    taken[r] = 1;
                    Job job{row, paths[r], remake || remakeRow[r], serial[r]};
                    remakeRow[r] = 0;
                    return job;
                }
            }
        }
        --workers;
        return {};
    }
};

ExplorerView::ExplorerView(QWidget* parent)
    : QListWidget(parent), m_pool(new QThreadPool(this)), m_watcher(new QFileSystemWatcher(this)),
      m_changeDelay(new QTimer(this)), m_fileDelay(new QTimer(this)),
      m_watchLater(new QTimer(this)), m_provider(std::make_shared<imaging::ThumbnailProvider>())
{
    setObjectName(QStringLiteral("Folder"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // Captions keep to one line each: a long name loses its middle ("IMG_20…0412.jpg"), the caption
    // forms made of figures get the width they need (see captionWidth).
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setMouseTracking(true);
    m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    applyGrid();
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit fileActivated(item->data(PathRole).toString()); });
    // A file added, removed or replaced in the folder shows without a manual refresh; the view keeps
    // its place.
    m_changeDelay->setSingleShot(true);
    m_changeDelay->setInterval(150);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_changeDelay, qOverload<>(&QTimer::start));
    connect(m_changeDelay, &QTimer::timeout, this, [this] {
        const int h = horizontalScrollBar()->value(), v = verticalScrollBar()->value();
        reload();
        horizontalScrollBar()->setValue(h);
        verticalScrollBar()->setValue(v);
    });
    // A file rewritten in place: its cell alone is made again, once the writing has settled.
    m_fileDelay->setSingleShot(true);
    m_fileDelay->setInterval(150);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        m_changedFiles.insert(path);
        m_fileDelay->start();
    });
    connect(m_fileDelay, &QTimer::timeout, this, &ExplorerView::remakeChangedFiles);
    m_watchLater->setInterval(0);
    connect(m_watchLater, &QTimer::timeout, this, [this] {
        constexpr int kWatchesAtOnce = 100;
        m_watcher->addPaths(m_unwatched.mid(0, kWatchesAtOnce));
        m_unwatched.remove(0, std::min(kWatchesAtOnce, int(m_unwatched.size())));
        if (m_unwatched.isEmpty())
            m_watchLater->stop();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ExplorerView::preferVisibleRows);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ExplorerView::preferVisibleRows);
}

ExplorerView::~ExplorerView()
{
    stopBatch();
    m_pool->waitForDone();
}

void ExplorerView::setThumbnailProvider(std::shared_ptr<imaging::ThumbnailProvider> provider)
{
    stopBatch();
    m_pool->waitForDone();
    m_provider = std::move(provider);
    reload();
}

void ExplorerView::stopBatch()
{
    if (!m_batch)
        return;
    QMutexLocker lock(&m_batch->mutex);
    m_batch->stopped = true;
}

QList<int> ExplorerView::visibleRows() const
{
    QList<int> rows;
    const QRect area = viewport()->rect();
    for (int row = 0; row < count(); ++row) {
        if (visualItemRect(item(row)).intersects(area))
            rows.append(row);
    }
    return rows;
}

bool ExplorerView::isCellDone(int row) const
{
    return row >= 0 && row < count() && item(row)->data(DoneRole).toBool();
}

void ExplorerView::preferVisibleRows()
{
    if (!m_batch || count() == 0)
        return;
    const QModelIndex first = indexAt(QPoint(m_hSpacing + 1, m_vSpacing + 1));
    int row = first.isValid() ? first.row() : -1;
    if (row < 0) {
        const QList<int> rows = visibleRows();
        row = rows.isEmpty() ? 0 : rows.first();
    }
    QMutexLocker lock(&m_batch->mutex);
    m_batch->preferred = row;
}

void ExplorerView::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    preferVisibleRows();
}

QSet<QString> ExplorerView::maskExtensions(const QString& mask)
{
    QSet<QString> out;
    for (const QString& part : mask.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        QString e = part.trimmed().toLower();
        while (e.startsWith(QLatin1Char('*')) || e.startsWith(QLatin1Char('.')))
            e.remove(0, 1);
        if (!e.isEmpty())
            out.insert(e);
    }
    return out;
}

void ExplorerView::setMask(const QString& mask)
{
    m_extensions = maskExtensions(mask);
    m_maskSet = true;
    reload();
}

void ExplorerView::setFolder(const QString& folder)
{
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    m_folder = folder;
    if (!folder.isEmpty())
        m_watcher->addPath(folder);
    reload();
}

void ExplorerView::clearFolder()
{
    setFolder(QString());
}

QStringList ExplorerView::files() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out.append(item(i)->data(PathRole).toString());
    return out;
}

void ExplorerView::regenerate()
{
    reload(true);
}

void ExplorerView::reload(bool remake)
{
    // Every listing is announced, an empty one too: a listing of nothing places no thumbnail that
    // would tell those who show the count.
    listFolder(remake);
    emit listed(count());
}

void ExplorerView::listFolder(bool remake)
{
    ++m_generation;
    stopBatch();
    m_batch.reset();
    clear();
    m_pending = 0;
    m_changedFiles.clear();
    m_unwatched.clear();
    m_watchLater->stop();
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (m_folder.isEmpty())
        return;
    // A mask naming no extension lists nothing: the user switched every kind off.
    std::vector<Entry> entries;
    const QFileInfoList infos = QDir(m_folder).entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort);
    for (const QFileInfo& info : infos) {
        if (m_maskSet && !m_extensions.contains(info.suffix().toLower()))
            continue;
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.metadataChangeTime();
        entries.push_back(Entry{info.absoluteFilePath(), info.size(), created, info.lastModified().toMSecsSinceEpoch()});
    }
    auto byName = [](const Entry& a, const Entry& b) {
        return QFileInfo(a.path).fileName().compare(QFileInfo(b.path).fileName(), Qt::CaseInsensitive) < 0;
    };
    switch (m_sorting) {
    case ByCreation:
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.created < b.created; });
        break;
    case ByExtension:
        std::stable_sort(entries.begin(), entries.end(), byName);
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return QFileInfo(a.path).suffix().compare(QFileInfo(b.path).suffix(), Qt::CaseInsensitive) < 0;
        });
        break;
    case ByName:
        std::stable_sort(entries.begin(), entries.end(), byName);
        break;
    case BySize:
        std::stable_sort(entries.begin(), entries.end(), byName);
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.size < b.size; });
        break;
    default:
        break;
    }
    QPixmap blank(m_thumb);
    blank.fill(QColor(48, 48, 48));
    const QIcon placeholder(blank);
    auto batch = std::make_shared<Batch>();
    batch->generation = m_generation;
    batch->cell = m_thumb;
    batch->clipping = m_clipping;
    batch->quality = m_quality == HighQuality     ? imaging::ThumbnailQuality::High
                     : m_quality == MediumQuality ? imaging::ThumbnailQuality::Medium
                                                  : imaging::ThumbnailQuality::Low;
    batch->remake = remake;
    batch->paths.reserve(entries.size());
    QStringList watched;
    for (int row = 0; row < int(entries.size()); ++row) {
        const Entry& entry = entries[size_t(row)];
        auto* it = new QListWidgetItem(placeholder, QString(), this);
        it->setData(PathRole, entry.path);
        it->setData(FileSizeRole, entry.size);
        it->setData(ModifiedRole, entry.modified);
        it->setData(SerialRole, 0u);
        it->setText(captionFor(m_top, it));
        it->setToolTip(QFileInfo(entry.path).fileName());
        it->setSizeHint(gridSize() - QSize(m_hSpacing * 2, m_vSpacing * 2));
        batch->paths.push_back(entry.path);
        if (row < kMaxWatchedFiles)
            watched.append(entry.path);
    }
    batch->taken.assign(batch->paths.size(), 0);
    batch->remakeRow.assign(batch->paths.size(), 0);
    batch->serial.assign(batch->paths.size(), 0);
    m_pending = int(batch->paths.size());
    // Each watch costs a look at the file: a large folder's are added a share at a time between
    // events, so that listing it does not hold the interface up.
    m_unwatched = watched;
    if (!m_unwatched.isEmpty())
        m_watchLater->start();
    if (batch->paths.empty())
        return;
    m_batch = batch;
    // One worker a core, each taking the next row the screen needs until none is left.
    startWorkers(std::min(m_pool->maxThreadCount(), int(batch->paths.size())));
}

void ExplorerView::startWorkers(int count)
{
    const std::shared_ptr<Batch> batch = m_batch;
    if (!batch)
        return;
    const std::shared_ptr<imaging::ThumbnailProvider> provider = m_provider;
    // The shared cache is written once the cells are made, not between them (see the provider).
    provider->setDeferredStores(true);
    for (int w = 0; w < count; ++w) {
        {
            QMutexLocker lock(&batch->mutex);
            ++batch->workers;
        }
        m_pool->start([this, batch, provider] {
            lowerWorkerPriority();
            for (Batch::Job job = batch->take(); job.row >= 0; job = batch->take()) {
                const imaging::ThumbnailProvider::Cell cell =
                    provider->cell(job.path, batch->cell, batch->clipping, batch->quality, job.remake);
                QMetaObject::invokeMethod(
                    this,
                    [this, generation = batch->generation, row = job.row, serial = job.serial, image = cell.image,
                     original = cell.original] {
                        placeThumbnail(generation, row, serial, image, original, !image.isNull());
                    },
                    Qt::QueuedConnection);
            }
            provider->flushStores();
        });
    }
}

void ExplorerView::remakeChangedFiles()
{
    const QSet<QString> changed = std::exchange(m_changedFiles, {});
    if (!m_batch)
        return;
    int more = 0;
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* it = item(row);
        const QString path = it->data(PathRole).toString();
        if (!changed.contains(path))
            continue;
        const QFileInfo info(path);
        // A removed or renamed file is the folder's business: the folder's watch reloads it.
        if (!info.exists())
            continue;
        // Some editors save by replacing the file, which ends its watch: watch the new one.
        if (!m_watcher->files().contains(path))
            m_watcher->addPath(path);
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        if (modified == it->data(ModifiedRole).toLongLong() && info.size() == it->data(FileSizeRole).toLongLong())
            continue;
        it->setData(ModifiedRole, modified);
        it->setData(FileSizeRole, info.size());
        const quint32 serial = it->data(SerialRole).toUInt() + 1;
        it->setData(SerialRole, serial);
        if (it->data(DoneRole).toBool()) {
            it->setData(DoneRole, false);
            ++m_pending;
        }
        QMutexLocker lock(&m_batch->mutex);
        m_batch->taken[size_t(row)] = 0;
        m_batch->remakeRow[size_t(row)] = 1;
        m_batch->serial[size_t(row)] = serial;
        ++more;
    }
    if (more == 0)
        return;
    int running = 0;
    {
        QMutexLocker lock(&m_batch->mutex);
        running = m_batch->workers;
    }
    startWorkers(std::min(more, m_pool->maxThreadCount() - running));
}

void ExplorerView::placeThumbnail(quint64 generation, int row, quint32 serial, const QImage& image, QSize original,
                                  bool readable)
{
    if (generation != m_generation || row >= count())
        return;
    QListWidgetItem* it = item(row);
    // A picture of the file as it was before it changed again: the new one is on its way.
    if (it->data(SerialRole).toUInt() != serial)
        return;
    QPixmap cell(m_thumb);
    cell.fill(Qt::transparent);
    QPainter p(&cell);
    if (readable) {
        p.drawImage(QPoint((m_thumb.width() - image.width()) / 2, (m_thumb.height() - image.height()) / 2), image);
        it->setData(OriginalSizeRole, original);
    } else {
        it->setData(OriginalSizeRole, QSize());
        // A plain cell with the file's name.
        p.fillRect(cell.rect(), QColor(48, 48, 48));
        p.setPen(QColor(200, 200, 200));
        p.drawText(cell.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere,
                   QFileInfo(it->data(PathRole).toString()).fileName());
    }
    p.end();
    it->setIcon(QIcon(cell));
    it->setData(DoneRole, true);
    it->setText(captionFor(m_top, it));
    --m_pending;
    emit thumbnailCreated(count());
}

QString ExplorerView::captionFor(int caption, const QListWidgetItem* it) const
{
    const QString path = it->data(PathRole).toString();
    const QFileInfo info(path);
    const QSize dims = it->data(OriginalSizeRole).toSize();
    const QString dimText = dims.isValid() ? QStringLiteral("%1 x %2").arg(dims.width()).arg(dims.height()) : QString();
    QString top;
    switch (caption) {
    case FileName:
        top = info.fileName();
        break;
    case BaseName:
        top = info.completeBaseName();
        break;
    case FileSize:
        top = sizeText(it->data(FileSizeRole).toLongLong());
        break;
    case Dimensions:
        top = dimText;
        break;
    case DimensionsAndSize:
        top = dimText.isEmpty() ? sizeText(it->data(FileSizeRole).toLongLong())
                                : dimText + QStringLiteral(" - ") + sizeText(it->data(FileSizeRole).toLongLong());
        break;
    case FilePath:
        top = info.absolutePath();
        break;
    case Extension:
        top = info.suffix();
        break;
    default:
        break;
    }
    if (caption == m_top && m_bottom != NoCaption && m_bottom != m_top) {
        const QString bottom = captionFor(m_bottom, it);
        return top.isEmpty() ? bottom : top + QLatin1Char('\n') + bottom;
    }
    return top;
}

void ExplorerView::refreshCaptions()
{
    for (int i = 0; i < count(); ++i)
        item(i)->setText(captionFor(m_top, item(i)));
    applyGrid();
}

int ExplorerView::captionWidth(int caption) const
{
    // The widest such caption of pictures up to 9999 pixels a side; a wider one loses its middle.
    const QFontMetrics metrics = fontMetrics();
    switch (caption) {
    case FileSize:
        return metrics.horizontalAdvance(QStringLiteral("000.0 KB"));
    case Dimensions:
        return metrics.horizontalAdvance(QStringLiteral("0000 x 0000"));
    case DimensionsAndSize:
        return metrics.horizontalAdvance(QStringLiteral("0000 x 0000 - 000.0 KB"));
    default:
        return 0; // names, paths and extensions take the thumbnail's width
    }
}

void ExplorerView::applyGrid()
{
    const int lines = (m_top != NoCaption ? 1 : 0) + (m_bottom != NoCaption ? 1 : 0);
    const int textHeight = lines * fontMetrics().height();
    // The item view pads its text a little on each side.
    const int textWidth = std::max(captionWidth(m_top), captionWidth(m_bottom)) + 8;
    const QSize cell(std::max(m_thumb.width(), textWidth), m_thumb.height() + textHeight + 4);
    setIconSize(m_thumb);
    setGridSize(cell + QSize(m_hSpacing * 2, m_vSpacing * 2));
    // Every cell the same size, whatever its caption: a name longer than the cell is cut in its
    // middle instead of widening the first cell, whose size all the others take.
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(cell);
    switch (m_layout) {
    case OneRow:
        setFlow(QListView::LeftToRight);
        setWrapping(false);
        break;
    case OneColumn:
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        break;
    default:
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        break;
    }
}

void ExplorerView::setThumbnailSize(int width, int height)
{
    const QSize s(std::clamp(width, 20, 300), std::clamp(height, 20, 300));
    if (s == m_thumb)
        return;
    m_thumb = s;
    applyGrid();
    reload();
}

void ExplorerView::setHorizontalSpacing(int spacing)
{
    m_hSpacing = std::clamp(spacing, 0, 50);
    applyGrid();
}

void ExplorerView::setVerticalSpacing(int spacing)
{
    m_vSpacing = std::clamp(spacing, 0, 50);
    applyGrid();
}

void ExplorerView::setClipping(int percent)
{
    if (percent == m_clipping)
        return;
    m_clipping = std::clamp(percent, 0, 100);
    reload();
}

void ExplorerView::setTopText(int caption)
{
    m_top = std::clamp(caption, 0, int(Extension));
    refreshCaptions();
}

void ExplorerView::setBottomText(int caption)
{
    m_bottom = std::clamp(caption, 0, int(Extension));
    refreshCaptions();
}

void ExplorerView::setLayoutMode(int layout)
{
    m_layout = std::clamp(layout, 0, int(Columns));
    applyGrid();
}

void ExplorerView::setSorting(int sorting)
{
    if (sorting == m_sorting)
        return;
    m_sorting = std::clamp(sorting, 0, int(BySize));
    reload();
}

void ExplorerView::setQuality(int quality)
{
    if (quality == m_quality)
        return;
    m_quality = std::clamp(quality, 0, int(LowQuality));
    reload();
}

QStringList ExplorerView::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ExplorerView::mimeData(const QList<QListWidgetItem*>& items) const
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QListWidgetItem* it : items)
        urls.append(QUrl::fromLocalFile(it->data(PathRole).toString()));
    mime->setUrls(urls);
    return mime;
}

void ExplorerView::mouseMoveEvent(QMouseEvent* event)
{
    // A hand where a drag can start.
    if (itemAt(event->position().toPoint()))
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
    QListWidget::mouseMoveEvent(event);
}

} // namespace orvelle
