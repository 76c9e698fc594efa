#pragma once

#include "imaging/picture.h"

#include <QImage>
#include <QPrintPreviewDialog>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QPrintPreviewWidget;
class QPrinter;

namespace orvelle::imaging {

// Where a picture lands on a page: as large as the page allows with its proportions kept, centred.
// An empty picture or page gives an empty rectangle.
QRectF fitOnPage(const QSizeF& picture, const QRectF& page);

// Draws the picture fitted on one page of any paint device (printer, preview, image).
void paintPictureOnPage(QPainter& painter, const QRectF& page, const QImage& image);

// Prints the picture fitted on one page of the printer's printable area. False when the printer
// could not be opened (no such printer, an output file that cannot be written).
bool printPicture(QPrinter& printer, const QImage& image);

// The print preview of one picture: Qt's preview with its page set-up and print buttons, the
// picture fitted on a single page, the page turned to the picture's orientation at first.
class PicturePrintPreview : public QPrintPreviewDialog
{
    Q_OBJECT

public:
    explicit PicturePrintPreview(const Picture& picture, QWidget* parent = nullptr);
    explicit PicturePrintPreview(QImage image, QWidget* parent = nullptr);

    // The preview widget inside the dialog (page count, zoom), for callers and tests.
    QPrintPreviewWidget* previewWidget() const;
    const QImage& image() const { return m_image; }

private:
    void setUp();

    QImage m_image;
};

} // namespace orvelle::imaging
