#include "composer/explorerview.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>

namespace orvelle {

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int OriginalSizeRole = Qt::UserRole + 1;
constexpr int FileSizeRole = Qt::UserRole + 2;

// The thumbnail of one file, made on a worker thread: the reader decodes straight at the size asked
// (JPEG through its scaled DCT decoding), so a 12 MP photo never exists at full size here.
QImage makeThumbnail(const QString& path, QSize box, int clipping, bool smooth, QSize* original)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    *original = size;
    if (!size.isValid() || size.isEmpty())
        return {};
    // Between fitting the cell (0 %) and filling it (100 %), the image may lose that share to clipping.
    const double fit = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    const double fill = std::max(double(box.width()) / size.width(), double(box.height()) / size.height());
    const double scale = std::min(1.0, fit + (fill - fit) * std::clamp(clipping, 0, 100) / 100.0);
    const QSize scaled(std::max(1, int(size.width() * scale + 0.5)), std::max(1, int(size.height() * scale + 0.5)));
    reader.setScaledSize(scaled);
    reader.setQuality(smooth ? 100 : 0);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > box.width() || image.height() > box.height()) {
        const int w = std::min(image.width(), box.width()), h = std::min(image.height(), box.height());
        image = image.copy((image.width() - w) / 2, (image.height() - h) / 2, w, h);
    }
    return image;
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

ExplorerView::ExplorerView(QWidget* parent)
    : QListWidget(parent), m_pool(new QThreadPool(this)), m_watcher(new QFileSystemWatcher(this))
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
    setWordWrap(true);
    setMouseTracking(true);
    m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    applyGrid();
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit fileActivated(item->data(PathRole).toString()); });
    // A file added, removed or replaced in the folder shows without a manual refresh.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
}

ExplorerView::~ExplorerView()
{
    m_pool->clear();
    m_pool->waitForDone();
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
    reload();
}

void ExplorerView::reload()
{
    ++m_generation;
    m_pool->clear();
    clear();
    m_pending = 0;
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
        entries.push_back(Entry{info.absoluteFilePath(), info.size(), created});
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
    const quint64 generation = m_generation;
    const bool smooth = m_quality != LowQuality;
    for (int row = 0; row < int(entries.size()); ++row) {
        auto* it = new QListWidgetItem(placeholder, QString(), this);
        it->setData(PathRole, entries[size_t(row)].path);
        it->setData(FileSizeRole, entries[size_t(row)].size);
        it->setText(captionFor(m_top, it));
        ++m_pending;
        const QString path = entries[size_t(row)].path;
        const QSize box = m_thumb;
        const int clipping = m_clipping;
        // Jobs start in list order, so the first cells (those on screen) are made first.
        m_pool->start([this, generation, row, path, box, clipping, smooth] {
            QSize original;
            const QImage image = makeThumbnail(path, box, clipping, smooth, &original);
            QMetaObject::invokeMethod(
                this, [=, this] { placeThumbnail(generation, row, image, original, !image.isNull()); },
                Qt::QueuedConnection);
        });
    }
}

void ExplorerView::placeThumbnail(quint64 generation, int row, const QImage& image, QSize original, bool readable)
{
    if (generation != m_generation || row >= count())
        return;
    QListWidgetItem* it = item(row);
    QPixmap cell(m_thumb);
    cell.fill(Qt::transparent);
    QPainter p(&cell);
    if (readable) {
        p.drawImage(QPoint((m_thumb.width() - image.width()) / 2, (m_thumb.height() - image.height()) / 2), image);
        it->setData(OriginalSizeRole, original);
    } else {
        // A plain cell with the file's name.
        p.fillRect(cell.rect(), QColor(48, 48, 48));
        p.setPen(QColor(200, 200, 200));
        p.drawText(cell.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere,
                   QFileInfo(it->data(PathRole).toString()).fileName());
    }
    p.end();
    it->setIcon(QIcon(cell));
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

void ExplorerView::applyGrid()
{
    const int lines = (m_top != NoCaption ? 1 : 0) + (m_bottom != NoCaption ? 1 : 0);
    const int textHeight = lines * fontMetrics().height();
    setIconSize(m_thumb);
    setGridSize(QSize(m_thumb.width() + m_hSpacing * 2, m_thumb.height() + textHeight + m_vSpacing * 2 + 4));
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
