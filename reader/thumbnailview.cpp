/*
 * Shows thumbnails in one column, and a private delegate draws each cell as a numbered caption
 * over a framed box with the thumbnail centred in it. Scaled images are made lazily: the delegate
 * asks scaledThumbnail() for a row, which resamples the original once and caches it until
 * setThumbnails() or setThumbnailSize() resets the cache. Ctrl with the wheel becomes a zoom
 * signal, and a dropped URL or text is trimmed and passed on as a signal. An empty view paints a
 * heading where the first caption would stand.
 */
#include "reader/thumbnailview.h"

#include "imaging/processing/processing.h"
#include "imaging/processing/thumbnails.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace orvelle {

namespace {

constexpr int CaptionHeight = 16; // the "Link N" line above each thumbnail
constexpr int Spacing = 4;        // between thumbnails

class ThumbnailDelegate : public QStyledItemDelegate
{
public:
    explicit ThumbnailDelegate(ThumbnailView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        const QSize t = m_view->thumbnailSize();
        // The cell is the thumbnail size plus a one-pixel frame on each side, under the caption
        // line: a 120 x 120 size gives 122 x 138.
        return {t.width() + 2, CaptionHeight + t.height() + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect cell = option.rect;
        if (option.state & QStyle::State_Selected)
            painter->fillRect(cell, ThumbnailView::SelectionColour);
        const QSize t = m_view->thumbnailSize();
        const QRect caption(cell.left(), cell.top(), cell.width(), CaptionHeight);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        // Captions count rows from 1, so row 0 reads the prefix followed by 1.
        painter->drawText(caption, Qt::AlignCenter, m_view->captionPrefix() + QString::number(index.row() + 1));
        const QRect box(cell.left() + (cell.width() - t.width() - 2) / 2, caption.bottom() + 1, t.width() + 2,
                        t.height() + 2);
        const QImage image = m_view->scaledThumbnail(index.row());
        if (!image.isNull()) {
            // Centres the image inside the frame: a thumbnail scaled to 120 x 80 in a 120 x 120
            // size sits 20 pixels below the box's inner top.
            const QPoint at(box.left() + 1 + (t.width() - image.width()) / 2,
                            box.top() + 1 + (t.height() - image.height()) / 2);
            painter->drawImage(at, image);
        }
        // A one-pixel frame around each thumbnail's box.
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    ThumbnailView* m_view;
};

} // namespace

ThumbnailView::ThumbnailView(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("Preview"));
    setItemDelegate(new ThumbnailDelegate(this));
    setViewMode(QListView::ListMode);
    setSpacing(Spacing / 2);
    // Every item gets the same size hint from the delegate, so the view can lay out all rows at
    // one size.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    // Drops arrive at the viewport, so it has to accept them as well as the list.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    setPalette(pal);
    updateCursor();
}

void ThumbnailView::setThumbnails(const QList<thumblink::Thumbnail>& thumbnails)
{
    clear();
    m_thumbnails = thumbnails;
    // One null slot per thumbnail, filled the first time that row is drawn.
    m_scaled = QList<QImage>(thumbnails.size());
    for (int i = 0; i < thumbnails.size(); ++i) {
        auto* item = new QListWidgetItem(this);
        // Items hold no image or text; the delegate paints them from the row, and the URL appears
        // only as a tooltip.
        item->setToolTip(thumbnails[i].url);
    }
    updateCursor();
}

void ThumbnailView::empty()
{
    clear();
    m_thumbnails.clear();
    m_scaled.clear();
    updateCursor();
}

void ThumbnailView::setCaptionPrefix(const QString& prefix)
{
    m_prefix = prefix;
    viewport()->update();
}

void ThumbnailView::setEmptyHeading(const QString& heading)
{
    m_emptyHeading = heading;
    viewport()->update();
}

void ThumbnailView::paintEvent(QPaintEvent* event)
{
    QListWidget::paintEvent(event);
    if (count() > 0)
        return;
    // Without thumbnails the view still heads its column, where the first "Link 1" would stand.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(QRect(0, Spacing / 2, viewport()->width(), CaptionHeight), Qt::AlignCenter, m_emptyHeading);
}

void ThumbnailView::setThumbnailSize(QSize size)
{
    if (size == m_thumbSize)
        return;
    m_thumbSize = size;
    // The delegate's size hint follows the thumbnail size, so the cached images are dropped and
    // the items laid out again.
    m_scaled = QList<QImage>(m_thumbnails.size());
    doItemsLayout();
    viewport()->update();
}

QImage ThumbnailView::scaledThumbnail(int row) const
{
    if (row < 0 || row >= m_thumbnails.size())
        return {};
    if (m_scaled[row].isNull()) {
        const QImage original = imaging::thumbnailImage(m_thumbnails[row]);
        // Fits the original inside the size while keeping its aspect ratio, never below 1 x 1. A
        // 300 x 150 original in 120 x 120 becomes 120 x 60, a 60 x 30 one is enlarged to 120 x 60,
        // and an original already at the fitted size is kept without resampling.
        const QSize fitted = original.size().scaled(m_thumbSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        m_scaled[row] = fitted == original.size() ? original
                                                  : imaging::resample(Picture::fromQImage(original), fitted,
                                                                      imaging::ResampleFilter::Lanczos3)
                                                        .toQImage();
    }
    return m_scaled[row];
}

QString ThumbnailView::url(int row) const
{
    return row >= 0 && row < m_thumbnails.size() ? m_thumbnails[row].url : QString();
}

QString ThumbnailView::note(int row) const
{
    return row >= 0 && row < m_thumbnails.size() ? m_thumbnails[row].note : QString();
}

void ThumbnailView::updateCursor()
{
    // A pointing hand while there are thumbnails, the plain arrow over an empty view.
    viewport()->setCursor(count() > 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ThumbnailView::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls; with Ctrl it zooms, as it does in the image views.
    if (event->modifiers() & Qt::ControlModifier) {
        // A purely horizontal wheel movement with Ctrl is consumed without any zoom.
        if (event->angleDelta().y() != 0)
            emit zoomRequested(event->angleDelta().y() > 0);
        event->accept();
        return;
    }
    QListWidget::wheelEvent(event);
}

void ThumbnailView::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL or text is accepted here; what it holds is not checked.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void ThumbnailView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void ThumbnailView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // With several URLs only the first is used; without any, the plain text is.
    const QString link = data->hasUrls() && !data->urls().isEmpty() ? data->urls().first().toString() : data->text();
    event->acceptProposedAction();
    emit linkDropped(link.trimmed());
}

} // namespace orvelle
