/*
 * Fits a picture on one page and draws it there. fitOnPage finds the largest centred rectangle
 * with the picture's proportions, paintPictureOnPage draws the image into it, and printPicture
 * does that on a printer's printable area. The preview dialog keeps its own image and repaints it
 * through printPicture whenever the preview asks for pages.
 */
#include "imaging/widgets/printpreview.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>

namespace orvelle::imaging {

QRectF fitOnPage(const QSizeF& picture, const QRectF& page)
{
    if (picture.isEmpty() || page.isEmpty())
        return {};
    // The smaller ratio keeps both sides on the page: a 400x200 picture on a 100x100 page gives
    // min(0.25, 0.5) = 0.25, so it is drawn 100x50 with its top-left at (0, 25).
    const double scale = std::min(page.width() / picture.width(), page.height() / picture.height());
    const QSizeF size = picture * scale;
    return QRectF(page.center() - QPointF(size.width() / 2.0, size.height() / 2.0), size);
}

void paintPictureOnPage(QPainter& painter, const QRectF& page, const QImage& image)
{
    const QRectF target = fitOnPage(image.size(), page);
    if (target.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.restore();
}

bool printPicture(QPrinter& printer, const QImage& image)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The painter's origin is the top-left of the printable area.
    const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    paintPictureOnPage(painter, page, image);
    return painter.end();
}

PicturePrintPreview::PicturePrintPreview(const Picture& picture, QWidget* parent)
    : QPrintPreviewDialog(parent), m_image(picture.toQImage())
{
    setUp();
}

PicturePrintPreview::PicturePrintPreview(QImage image, QWidget* parent)
    : QPrintPreviewDialog(parent), m_image(std::move(image))
{
    setUp();
}

void PicturePrintPreview::setUp()
{
    // Chosen once, at construction: landscape only when the image is strictly wider, so a square
    // picture starts in portrait.
    if (QPrinter* target = printer(); target && !m_image.isNull())
        target->setPageOrientation(m_image.width() > m_image.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* target) { printPicture(*target, m_image); });
}

QPrintPreviewWidget* PicturePrintPreview::previewWidget() const
{
    return findChild<QPrintPreviewWidget*>();
}

} // namespace orvelle::imaging
