#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QListWidget>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <memory>

class QFileSystemWatcher;
class QThreadPool;
class QTimer;

namespace orvelle {

namespace imaging {
class ThumbnailProvider;
}

// The explorer's thumbnail view of one folder (object name "Folder"). It lists the folder's files
// whose extension the mask names, in the chosen order, and makes their thumbnails on worker threads,
// the cells on screen first (after a scroll, the newly shown ones); the interface thread only places
// finished pictures. Thumbnails come from memory, from the desktop's shared thumbnail cache or from
// the file, in that order. A file that cannot be read keeps a plain cell with its name. Dragging a
// cell carries the file as a local URL, which the image views import.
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
    // Reloads the folder and makes every thumbnail again from the files.
    void regenerate();

    // Where the thumbnails come from; the default uses the user's shared thumbnail cache.
    void setThumbnailProvider(std::shared_ptr<imaging::ThumbnailProvider> provider);
    imaging::ThumbnailProvider& thumbnailProvider() const { return *m_provider; }
    // The rows whose cells are on screen now, and whether a row's picture (or plain cell) is placed.
    QList<int> visibleRows() const;
    bool isCellDone(int row) const;

    // What a drag of the cell carries: the file as a local URL.
    QMimeData* dragData(QListWidgetItem* cell) const { return mimeData({cell}); }

    QSize thumbnailSize() const { return m_thumb; }
    int horizontalSpacing() const { return m_hSpacing; }
    int verticalSpacing() const { return m_vSpacing; }
    int clipping() const { return m_clipping; }
    int topText() const { return m_top; }
    int bottomText() const { return m_bottom; }
    int sorting() const { return m_sorting; }
    int layoutMode() const { return m_layout; }
    int quality() const { return m_quality; }

signals:
    // The folder was listed again (shown, reloaded after a change, closed): count is the number of
    // cells now, 0 when nothing is listed.
    void listed(int count);
    // A thumbnail or a plain cell was placed; count is the number of cells.
    void thumbnailCreated(int count);
    void fileActivated(const QString& path);

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Batch;
    struct Entry
    {
        QString path;
        qint64 size = 0;
        QDateTime created;
        qint64 modified = 0; // milliseconds since the epoch
    };
    void reload(bool remake = false);
    void listFolder(bool remake);
    void stopBatch();
    void preferVisibleRows();
    void startWorkers(int count);
    void remakeChangedFiles();
    void placeThumbnail(quint64 generation, int row, quint32 serial, const QImage& image, QSize original,
                        bool readable);
    QString captionFor(int caption, const QListWidgetItem* item) const;
    void refreshCaptions();
    void applyGrid();
    int captionWidth(int caption) const;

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
    QTimer* m_changeDelay; // a burst of folder changes (a copy of many files) reloads once
    QTimer* m_fileDelay;   // a file being written signals many times: its cell is made again once
    QSet<QString> m_changedFiles;
    QTimer* m_watchLater;     // adds the listed files' watches a share at a time
    QStringList m_unwatched;  // listed files whose watch is still to add
    std::shared_ptr<imaging::ThumbnailProvider> m_provider;
    std::shared_ptr<Batch> m_batch;
};

} // namespace orvelle
