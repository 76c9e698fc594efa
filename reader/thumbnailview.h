#pragma once

#include "core/thumblink.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QListWidget>
#include <QSize>
#include <QString>

namespace orvelle {

// The thumbnail view of the ThumbLink panel: one column of thumbnails, each under its "Link N"
// caption, scaled to the thumbnail size with the Lanczos-3 filter. A link dropped on it and a
// double-click are handed to the panel.
class ThumbnailView : public QListWidget
{
    Q_OBJECT

public:
    explicit ThumbnailView(QWidget* parent = nullptr);

    // Replaces the thumbnails (page order) and their captions' prefix ("Link ", "Lien ").
    void setThumbnails(const QList<thumblink::Thumbnail>& thumbnails);
    void setCaptionPrefix(const QString& prefix);
    QString captionPrefix() const { return m_prefix; }
    // The heading an empty view shows where the first caption would be ("File Number").
    void setEmptyHeading(const QString& heading);
    QString emptyHeading() const { return m_emptyHeading; }
    QSize thumbnailSize() const { return m_thumbSize; }
    void setThumbnailSize(QSize size);
    // The thumbnail as drawn at the current size (Lanczos-3), for item `row`.
    QImage scaledThumbnail(int row) const;
    QString url(int row) const;
    QString note(int row) const;
    void empty();

    static constexpr QColor SelectionColour{125, 162, 206};

signals:
    void linkDropped(const QString& text);
    // The wheel with Ctrl held: larger (true) or smaller thumbnails.
    void zoomRequested(bool larger);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateCursor();

    QList<thumblink::Thumbnail> m_thumbnails;
    mutable QList<QImage> m_scaled; // per row, at m_thumbSize; null until drawn
    QString m_prefix = QStringLiteral("Link ");
    QString m_emptyHeading = QStringLiteral("File Number");
    QSize m_thumbSize{120, 120};
};

} // namespace orvelle
