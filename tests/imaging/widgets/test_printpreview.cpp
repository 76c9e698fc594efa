/*
 * Checks the picture printing helpers: fitOnPage's scale-and-centre arithmetic on a table of
 * pictures and pages, paintPictureOnPage's pixels on an in-memory page, printPicture writing a PDF
 * file or failing when it cannot, and the PicturePrintPreview dialog's page count and orientation.
 * The dialog test opens the dialog modally, so its checks run from a zero-delay timer inside the
 * dialog's own event loop, and the dialog is closed from there.
 */
#include "imaging/widgets/printpreview.h"

#include <QFile>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

QImage solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Compares each of the four values with an absolute tolerance of 1e-6, so rounding in the fitting
// arithmetic cannot fail an exact match; a default QRectF compares as all zeros.
bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6 && std::abs(a.width() - b.width()) < 1e-6 &&
           std::abs(a.height() - b.height()) < 1e-6;
}

} // namespace

class TestPrintPreview : public QObject
{
    Q_OBJECT

private slots:
    void fitOnPage_data();
    void fitOnPage();
    void paintsThePictureFittedAndCentred();
    void printsToPdf();
    void unwritableOutputIsReported();
    void previewShowsOnePageInThePicturesOrientation_data();
    void previewShowsOnePageInThePicturesOrientation();
};

// Each row expects the picture scaled by the smaller of the width and height ratios and centred in
// the page. For "wide on portrait", 1200x600 on 600x800 scales by min(0.5, 1.33) = 0.5 to 600x300,
// leaving 500 spare in height, so y = 250. For "offset page", 100x100 scales by 6 to 600x600 and y
// = 20 + 200/2 = 120. An empty picture or page expects an empty rectangle.
void TestPrintPreview::fitOnPage_data()
{
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QRectF>("page");
    QTest::addColumn<QRectF>("expected");
    const QRectF portrait(0, 0, 600, 800);
    QTest::newRow("wide on portrait") << QSizeF(1200, 600) << portrait << QRectF(0, 250, 600, 300);
    QTest::newRow("tall on portrait") << QSizeF(300, 1200) << portrait << QRectF(200, 0, 200, 800);
    QTest::newRow("small is enlarged") << QSizeF(30, 40) << portrait << QRectF(0, 0, 600, 800);
    QTest::newRow("offset page") << QSizeF(100, 100) << QRectF(50, 20, 600, 800) << QRectF(50, 120, 600, 600);
    QTest::newRow("empty picture") << QSizeF(0, 10) << portrait << QRectF();
    QTest::newRow("empty page") << QSizeF(10, 10) << QRectF(0, 0, 0, 100) << QRectF();
}

void TestPrintPreview::fitOnPage()
{
    QFETCH(QSizeF, picture);
    QFETCH(QRectF, page);
    QFETCH(QRectF, expected);
    // The failure message prints the computed rectangle, because near only answers yes or no.
    const QRectF result = imaging::fitOnPage(picture, page);
    QVERIFY2(
        near(result, expected),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(result.x()).arg(result.y()).arg(result.width()).arg(result.height())));
}

void TestPrintPreview::paintsThePictureFittedAndCentred()
{
    QImage page(300, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    paintPictureOnPage(painter, QRectF(0, 0, 300, 400), solidImage(200, 100, QColor(10, 20, 200)));
    painter.end();
    // 200 x 100 becomes 300 x 150, from y = 125 to 275.
    QCOMPARE(page.pixelColor(150, 200), QColor(10, 20, 200));
    // This pixel is at the left edge just inside the top of the band, showing the picture spans
    // the full page width.
    QCOMPARE(page.pixelColor(2, 127), QColor(10, 20, 200));
    // These rows lie 5 pixels outside the band, so they must keep the page's white.
    QCOMPARE(page.pixelColor(150, 120), QColor(Qt::white));
    QCOMPARE(page.pixelColor(150, 280), QColor(Qt::white));
}

void TestPrintPreview::printsToPdf()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("picture.pdf");
    // A PDF printer needs no device, so the real printing path runs against a temporary file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QVERIFY(printPicture(printer, solidImage(64, 48, Qt::red)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    // The page marker is counted with each character that can follow it, so "/Type /Pages" is not
    // matched; exactly one page must be written.
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
}

void TestPrintPreview::unwritableOutputIsReported()
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The subfolders do not exist in the fresh temporary folder, so the file cannot be created and
    // printPicture must return false.
    printer.setOutputFileName(dir.filePath("missing/folder/picture.pdf"));
    QVERIFY(!printPicture(printer, solidImage(8, 8, Qt::red)));
}

void TestPrintPreview::previewShowsOnePageInThePicturesOrientation_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation");
    // A wider picture expects landscape and a taller one portrait; the orientation is stored as an
    // int column.
    QTest::newRow("wide") << QSize(300, 100) << int(QPageLayout::Landscape);
    QTest::newRow("tall") << QSize(100, 300) << int(QPageLayout::Portrait);
}

void TestPrintPreview::previewShowsOnePageInThePicturesOrientation()
{
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    Picture picture(size.width(), size.height());
    PicturePrintPreview dialog(picture);
    QCOMPARE(dialog.image().size(), size);
    QVERIFY(dialog.previewWidget());
    // Both start at -1, which is neither a page count of 1 nor an orientation value, so if the
    // timed checks stop early the comparisons after exec() fail.
    int pages = -1;
    int shownOrientation = -1;
    // exec() blocks in the dialog's loop, so the checks are queued to run once it starts;
    // QTRY_VERIFY processes events until the dialog shows and the preview has pages. Results go
    // into locals and are compared only after reject() has ended exec().
    QTimer::singleShot(0, &dialog, [&] {
        QTRY_VERIFY(dialog.isVisible());
        dialog.previewWidget()->updatePreview();
        QTRY_VERIFY(dialog.previewWidget()->pageCount() > 0);
        pages = dialog.previewWidget()->pageCount();
        shownOrientation = int(dialog.previewWidget()->orientation());
        dialog.reject();
    });
    dialog.exec();
    QCOMPARE(pages, 1);
    QCOMPARE(shownOrientation, orientation);
}

QTEST_MAIN(TestPrintPreview)
#include "test_printpreview.moc"
