#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QListWidget>
#include <QSet>
#include <QSize>
#include <QStringList>

class QFileSystemWatcher;
class QThreadPool;

namespace orvelle {

// The explorer's thumbnail view of one folder (object name "Folder"). It lists the folder's files
// whose extension the mask names, in the chosen order, and makes their thumbnails on worker threads
// in list order (the first cells, the ones on screen at opening, come first); the interface thread
// only places finished pictures. A file that cannot be read keeps a plain cell with its name.
// Dragging a cell carries the file as a local URL, which the image views import.
class ExplorerView : public QListWidget
{
    Q_OBJECT

public:
    enum Caption { NoCaption, FileName, BaseName, FileSize, Dimensions, DimensionsAndSize, FilePath, Extension };
    enum Layout { OneRow, OneColumn, Columns };
    enum Sorting { Unsorted, ByCreation, ByExtension, ByName, BySize };
    enum Quality { HighQuality, MediumQuality, LowQuality };

    explicit ExplorerView(QWidget* parent = nullptr);
    ~ExplorerView() override;

    // Shows the folder (empty: none).
    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    void clearFolder();
    // The files listed, in display order.
    QStringList files() const;
    int imageCount() const { return count(); }
    // True once every listed file has its thumbnail or its plain cell.
    bool thumbnailsDone() const { return m_pending == 0; }

    // The file-type mask: extensions separated by commas, spaces or line breaks (" jpg, png,").
    void setMask(const QString& mask);
    static QSet<QString> maskExtensions(const QString& mask);

    void setThumbnailSize(int width, int height);
    void setThumbnailWidth(int width) { setThumbnailSize(width, m_thumb.height()); }
    void setThumbnailHeight(int height) { setThumbnailSize(m_thumb.width(), height); }
    void setHorizontalSpacing(int spacing);
    void setVerticalSpacing(int spacing);
    void setClipping(int percent);
    void setTopText(int caption);
    void setBottomText(int caption);
    void setLayoutMode(int layout);
    void setSorting(int sorting);
    void setQuality(int quality);
    // Reloads the folder and makes every thumbnail again.
    void regenerate();

    // What a drag of the cell carries: the file as a local URL.
    QMimeData* dragData(QListWidgetItem* cell) const { return mimeData({cell}); }

    QSize thumbnailSize() const { return m_thumb; }
    int sorting() const { return m_sorting; }
    int layoutMode() const { return m_layout; }

signals:
    // A thumbnail or a plain cell was placed; count is the number of cells.
    void thumbnailCreated(int count);
    void fileActivated(const QString& path);

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Entry
    {
        QString path;
        qint64 size = 0;
        QDateTime created;
    };
    void reload();
    void placeThumbnail(quint64 generation, int row, const QImage& image, QSize original, bool readable);
    QString captionFor(int caption, const QListWidgetItem* item) const;
    void refreshCaptions();
    void applyGrid();

    QString m_folder;
    QSet<QString> m_extensions;
    bool m_maskSet = false;
    QSize m_thumb{96, 96};
    int m_hSpacing = 4;
    int m_vSpacing = 4;
    int m_clipping = 0;
    int m_top = DimensionsAndSize;
    int m_bottom = NoCaption;
    int m_layout = Columns;
    int m_sorting = BySize;
    int m_quality = LowQuality;
    int m_pending = 0;
    quint64 m_generation = 0;
    QThreadPool* m_pool;
    QFileSystemWatcher* m_watcher;
};

} // namespace orvelle
