/*
 * Tests the dialog that chooses write options per image format, and checks that those options
 * reach the files `writePictureFile` produces. Most tests go through `askWith`, which runs the
 * modal `FormatOptionsDialog::ask`. A zero-delay timer then finds the dialog inside its modal
 * loop, applies the test's edits through controls looked up by object name, and presses OK or
 * Cancel. The resulting `WriteOptions` are written to files in a temporary directory shared by the
 * whole test object. Those files are then inspected byte by byte, or decoded again and compared
 * with a generated picture. Other tests build a dialog directly and read `options()` after
 * changing its controls.
 */
#include "imaging/formats/formats.h"
#include "imaging/widgets/formatoptionsdialog.h"
#include "support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvelle;
using namespace orvelle::imaging;
using orvelle::test::readAll;

namespace {

// Smooth enough to compress well, varied enough that every filter and quality shows in the bytes.
Picture testPicture(int w = 96, int h = 64)
{
    // Each pixel takes three bytes in `row(y)` at `3 * x`. The `uint8_t` casts wrap large sums: at
    // x = 95, y = 63 the first byte is 95 * 2 + 63 = 253.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.row(y)[3 * x] = uint8_t(x * 2 + y);
            p.row(y)[3 * x + 1] = uint8_t(y * 3 + ((x * y) & 15));
            p.row(y)[3 * x + 2] = uint8_t((x ^ y) * 2);
        }
    return p;
}

// Only the three colour bytes of each pixel are compared. Rows are compared with `memcmp` over
// `width * 3` bytes, so anything a row holds past that is ignored.
bool samePixels(const Picture& a, const Picture& b)
{
    // A size mismatch returns false before any row is touched, so `memcmp` never reads past a
    // shorter picture.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.row(y), b.row(y), size_t(a.width()) * 3) != 0)
            return false;
    return true;
}

// Builds a number from four bytes, most significant first, which is how PNG stores chunk lengths.
// For example, bytes 00 00 01 0D give 269. The `uint8_t` casts keep a negative `char` from
// sign-extending into the upper bits.
quint32 bigEndian32(const QByteArray& b, int at)
{
    return quint32(uint8_t(b[at])) << 24 | quint32(uint8_t(b[at + 1])) << 16 | quint32(uint8_t(b[at + 2])) << 8 |
           quint32(uint8_t(b[at + 3]));
}

// The concatenated IDAT data of a PNG file (the zlib stream), empty when the file is not a PNG.
QByteArray idatStream(const QByteArray& png)
{
    // Anything without the PNG signature gives an empty stream, which the caller's `stream.size()
    // > 2` check then rejects.
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return {};
    QByteArray stream;
    // Chunks start after the 8-byte signature. The loop needs 8 bytes for a chunk's length and
    // type before it reads them. The zlib data may be split over several IDAT chunks, so their
    // data parts are appended in order.
    for (int at = 8; at + 8 <= png.size();) {
        const int length = int(bigEndian32(png, at));
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT")
            stream += png.mid(at + 8, length);
        // A chunk is 4 bytes of length, 4 of type, its data, and 4 bytes of CRC, so the next chunk
        // starts 12 + length bytes on.
        at += 12 + length;
    }
    return stream;
}

// Runs the dialog modally through ask(): edit acts on the open dialog, then OK or Cancel. shown tells
// whether a dialog appeared at all.
std::optional<WriteOptions> askWith(const QString& fileName, const WriteOptions& current, bool ok,
                                    std::function<void(FormatOptionsDialog&)> edit, bool* shown = nullptr,
                                    int language = 0)
{
    // The flag is held through a shared pointer captured by value. The timeout lambda can set it,
    // and this function reads it after `ask` returns.
    auto seen = std::make_shared<bool>(false);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [seen, ok, edit] {
        // Only a `FormatOptionsDialog` that is the active modal widget is touched. When `ask`
        // opens no dialog, the timeout finds nothing and leaves `seen` false.
        auto* dialog = qobject_cast<FormatOptionsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *seen = true;
        if (edit)
            edit(*dialog);
        // Accepting or rejecting ends the dialog's modal loop, which makes the `ask` call below
        // return.
        ok ? dialog->accept() : dialog->reject();
    });
    // With a zero interval the timeout runs as soon as an event loop processes events. Here that
    // is the modal loop `ask` starts, so the dialog already exists when the lambda looks for it.
    watchdog.start(0);
    // For a file name whose format has no options, `ask` returns without a dialog, and the tests
    // expect `current` back unchanged.
    std::optional<WriteOptions> result = FormatOptionsDialog::ask(fileName, current, language);
    if (shown)
        *shown = *seen;
    return result;
}

// Looks a control up by object name. When the name is absent it logs a warning naming the control
// and returns null, so the log shows which name was missing.
template <typename T> T* control(FormatOptionsDialog& d, const char* name)
{
    T* c = d.findChild<T*>(QLatin1String(name));
    if (!c)
        qWarning("no control %s", name);
    return c;
}

} // namespace

// Each private slot is one test, and a slot ending in `_data` supplies the rows for the slot of
// the same name. `m_dir` lives as long as this object, so every file the tests write lands in one
// directory. `tiffCompressionsAreLossless` relies on that to compare against a file written by an
// earlier row.
class TestFormatOptions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Gives a path inside the temporary directory. Nothing is written until a test writes to it.
    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void formatsWithAndWithoutOptions_data()
    {
        // The extension is matched regardless of case, as the "JPEG" row shows.
        QTest::addColumn<QString>("extension");
        // The page is the object name of the stack page expected to be current.
        QTest::addColumn<QString>("page"); // empty: no dialog
        QTest::newRow("png") << "png"
                             << "pngPage";
        QTest::newRow("jpg") << "jpg"
                             << "jpegPage";
        QTest::newRow("jpeg upper case") << "JPEG"
                                         << "jpegPage";
        QTest::newRow("tif") << "tif"
                             << "tiffPage";
        QTest::newRow("tiff") << "tiff"
                              << "tiffPage";
        QTest::newRow("jp2") << "jp2"
                             << "jpeg2000Page";
        QTest::newRow("j2k") << "j2k"
                             << "jpeg2000Page";
        QTest::newRow("tga") << "tga"
                             << "tgaPage";
        QTest::newRow("webp") << "webp"
                              << "webpPage";
        QTest::newRow("bmp") << "bmp"
                             << "";
        QTest::newRow("pcx") << "pcx"
                             << "";
        QTest::newRow("wbmp") << "wbmp"
                              << "";
        QTest::newRow("psd") << "psd"
                             << "";
        QTest::newRow("pdf") << "pdf"
                             << "";
        QTest::newRow("hd photo") << "wdp"
                                  << "";
        QTest::newRow("gif") << "gif"
                             << "";
        QTest::newRow("unknown") << "xyz"
                                 << "";
    }

    // Only the chosen format's page is shown; a format without options opens no dialog at all.
    void formatsWithAndWithoutOptions()
    {
        // The path points into a directory that is never created. This test only asks for options
        // and writes no file.
        QFETCH(QString, extension);
        QFETCH(QString, page);
        const ImageFormat format = formatForExtension(extension);
        QCOMPARE(FormatOptionsDialog::hasOptions(format), !page.isEmpty());
        QString shownPage;
        bool shown = false;
        WriteOptions current;
        // A marker value: no row edits the JPEG page, so 33 must come back for every format,
        // whether a dialog appeared or not.
        current.jpeg.quality = 33;
        std::optional<WriteOptions> answer = askWith(
            QStringLiteral("/nowhere/picture.") + extension, current, true,
            [&shownPage](FormatOptionsDialog& d) {
                // The pages live in a `QStackedWidget` named "pages", and `setFormat` picks the
                // current one.
                auto* pages = d.findChild<QStackedWidget*>(QStringLiteral("pages"));
                shownPage = pages->currentWidget()->objectName();
                // Only one page is on screen.
                for (int i = 0; i < pages->count(); ++i)
                    QCOMPARE(pages->widget(i)->isVisible(), pages->widget(i) == pages->currentWidget());
            },
            &shown);
        QCOMPARE(shown, !page.isEmpty());
        QCOMPARE(shownPage, page);
        QVERIFY(answer.has_value());
        QCOMPARE(answer->jpeg.quality, 33); // untouched pages pass the options through
    }

    // Every format with a lossless mode starts in it: the visible image carries hidden data.
    void defaultsAreLossless()
    {
        // A dialog built without `ask` still has defaults. The tests treat ratio 0 as lossless
        // JPEG 2000 and WebP quality 100 as lossless.
        FormatOptionsDialog d;
        const WriteOptions o = d.options();
        QCOMPARE(o.tiffCompression, TiffCompression::Lzw);
        QCOMPARE(o.jpeg2000Ratio, 0.0f);
        QCOMPARE(o.webpQuality, 100);
        QVERIFY(!o.tgaRle);
        QVERIFY(control<QCheckBox>(d, "jp2Lossless")->isChecked());
        // The ratio box is disabled while the lossless box is checked, and enabled again once it
        // is cleared.
        QVERIFY(!control<QDoubleSpinBox>(d, "jp2Ratio")->isEnabled());
        QVERIFY(control<QCheckBox>(d, "pngAlpha")->isChecked());
    }

    void controlsMapToOptions()
    {
        FormatOptionsDialog d;
        WriteOptions start;
        // PNG level 3 is a marker. It must survive the JPEG edits and the later change of the
        // hidden PNG page.
        start.png.level = 3;
        d.setOptions(start);

        d.setFormat(ImageFormat::Jpeg);
        control<QSpinBox>(d, "jpegQuality")->setValue(42);
        // The quality spin box and slider are linked, so either one sets the JPEG quality.
        QCOMPARE(control<QSlider>(d, "jpegQualitySlider")->value(), 42);
        // Combo indices map to enum values: index 2 of jpegDct gives `DctMethod::Float`, and index
        // 0 of jpegSampling gives `S444`.
        control<QComboBox>(d, "jpegDct")->setCurrentIndex(2);
        control<QSpinBox>(d, "jpegSmoothing")->setValue(17);
        control<QComboBox>(d, "jpegSampling")->setCurrentIndex(0);
        control<QCheckBox>(d, "jpegOptimize")->setChecked(true);
        control<QCheckBox>(d, "jpegProgressive")->setChecked(true);
        WriteOptions o = d.options();
        QCOMPARE(o.jpeg.quality, 42);
        QCOMPARE(o.jpeg.dct, DctMethod::Float);
        QCOMPARE(o.jpeg.smoothing, 17);
        QCOMPARE(o.jpeg.sampling, ChromaSampling::S444);
        QVERIFY(o.jpeg.optimizeHuffman && o.jpeg.progressive);
        QCOMPARE(o.png.level, 3);

        // Controls of a page not shown change nothing.
        control<QSpinBox>(d, "pngLevel")->setValue(8);
        QCOMPARE(d.options().png.level, 3);

        // After switching the page to JPEG 2000, the JPEG controls no longer affect `options()`.
        d.setFormat(ImageFormat::J2k);
        control<QCheckBox>(d, "jp2Lossless")->setChecked(false);
        QVERIFY(control<QDoubleSpinBox>(d, "jp2Ratio")->isEnabled());
        control<QDoubleSpinBox>(d, "jp2Ratio")->setValue(25);
        QCOMPARE(d.options().jpeg2000Ratio, 25.0f);
        // A lossy ratio never goes down to the values the encoder takes as lossless.
        control<QDoubleSpinBox>(d, "jp2Ratio")->setValue(0.5);
        QVERIFY(d.options().jpeg2000Ratio > 1);
        control<QCheckBox>(d, "jp2Lossless")->setChecked(true);
        // Checking lossless again sets the ratio back to 0, whatever the spin box holds.
        QCOMPARE(d.options().jpeg2000Ratio, 0.0f);

        d.setFormat(ImageFormat::Tiff);
        // Index 3 of the compression combo is `PackBits`, and `tiffCompressionsAreLossless` relies
        // on the index equalling the enum value.
        control<QComboBox>(d, "tiffCompression")->setCurrentIndex(3);
        QCOMPARE(d.options().tiffCompression, TiffCompression::PackBits);
        d.setFormat(ImageFormat::Tga);
        control<QCheckBox>(d, "tgaRle")->setChecked(true);
        QVERIFY(d.options().tgaRle);
        d.setFormat(ImageFormat::WebP);
        control<QSpinBox>(d, "webpQuality")->setValue(70);
        QCOMPARE(d.options().webpQuality, 70);

        // Options set later show in the controls.
        WriteOptions lossy;
        lossy.jpeg2000Ratio = 40;
        lossy.png.filter = PngFilter::Paeth;
        // `setOptions` updates every page at once. A nonzero JPEG 2000 ratio clears the lossless
        // box, and `Paeth` shows as filter index 2.
        d.setOptions(lossy);
        QVERIFY(!control<QCheckBox>(d, "jp2Lossless")->isChecked());
        QCOMPARE(control<QDoubleSpinBox>(d, "jp2Ratio")->value(), 40.0);
        QCOMPARE(control<QComboBox>(d, "pngFilter")->currentIndex(), 2);
    }

    void pngLevelAndFilterReachTheFile_data()
    {
        QTest::addColumn<int>("level");
        // `filterIndex` is the combo index, and `filterByte` is the PNG row filter type it should
        // produce (0 None, 1 Sub, 4 Paeth).
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<int>("filterByte");
        // This is the two-bit FLEVEL field of the zlib header. zlib writes 0 for levels 0–1, 1 for
        // levels 2–5, 2 for level 6 and 3 for levels 7–9, which matches the rows below.
        QTest::addColumn<int>("zlibLevelClass");
        QTest::newRow("level 0, none") << 0 << 0 << 0 << 0;
        QTest::newRow("level 1, sub") << 1 << 1 << 1 << 0;
        QTest::newRow("level 4, paeth") << 4 << 2 << 4 << 1;
        QTest::newRow("level 6, none") << 6 << 0 << 0 << 2;
        QTest::newRow("level 9, sub") << 9 << 1 << 1 << 3;
        QTest::newRow("level 9, paeth") << 9 << 2 << 4 << 3;
    }

    void pngLevelAndFilterReachTheFile()
    {
        QFETCH(int, level);
        QFETCH(int, filterIndex);
        QFETCH(int, filterByte);
        QFETCH(int, zlibLevelClass);
        // Each row writes its own file name, so rows never overwrite one another in the shared
        // directory.
        const QString path = file(QStringLiteral("level%1-filter%2.png").arg(level).arg(filterIndex));
        std::optional<WriteOptions> o = askWith(path, WriteOptions{}, true, [=](FormatOptionsDialog& d) {
            control<QSpinBox>(d, "pngLevel")->setValue(level);
            control<QComboBox>(d, "pngFilter")->setCurrentIndex(filterIndex);
        });
        QVERIFY(o.has_value());
        const Picture picture = testPicture();
        QVERIFY(writePictureFile(path, picture, *o).ok());

        const QByteArray png = readAll(path);
        const QByteArray stream = idatStream(png);
        QVERIFY(stream.size() > 2);
        // FLEVEL sits in the top two bits of the zlib header's second byte.
        QCOMPARE(uint8_t(stream[1]) >> 6, zlibLevelClass);
        // Each decompressed row is one filter byte followed by three bytes per pixel. For 96 x 64
        // that is 289 bytes per row and 18496 in all.
        const int rowBytes = 1 + picture.width() * 3;
        // `qUncompress` wants the uncompressed size as four big-endian bytes before the zlib data,
        // so that header is built here and prepended to the raw stream.
        QByteArray sized(4, '\0');
        const quint32 expected = quint32(rowBytes * picture.height());
        sized[0] = char(expected >> 24);
        sized[1] = char(expected >> 16);
        sized[2] = char(expected >> 8);
        sized[3] = char(expected);
        const QByteArray raw = qUncompress(sized + stream);
        // The decompressed size must equal rows times row bytes exactly, which also confirms the
        // picture's size and three bytes per pixel.
        QCOMPARE(raw.size(), int(expected));
        // The first row has no row above it; from the second on every row carries the chosen filter.
        for (int y = 1; y < picture.height(); ++y)
            QCOMPARE(int(uint8_t(raw[y * rowBytes])), filterByte);
        // At level 0 zlib stores blocks without compressing, adding a few header bytes, so the
        // stream cannot be smaller than the raw data.
        if (level == 0)
            QVERIFY(stream.size() >= raw.size()); // stored, not compressed
        // Whatever the level and filter, decoding the file must give back every pixel.
        Result<Picture> back = readPictureFile(path);
        QVERIFY(back.ok());
        QVERIFY(samePixels(*back, picture));
    }

    void jpegQualityChangesTheFile()
    {
        const Picture picture = testPicture(160, 120);
        // Returns an empty array when the dialog was cancelled or writing failed, so the `isEmpty`
        // check below catches either failure.
        auto save = [&](const QString& name, std::function<void(FormatOptionsDialog&)> edit) {
            const QString path = file(name);
            std::optional<WriteOptions> o = askWith(path, WriteOptions{}, true, std::move(edit));
            if (!o || !writePictureFile(path, picture, *o).ok())
                return QByteArray();
            return readAll(path);
        };
        const QByteArray high =
            save("high.jpg", [](FormatOptionsDialog& d) { control<QSpinBox>(d, "jpegQuality")->setValue(98); });
        const QByteArray low =
            save("low.jpg", [](FormatOptionsDialog& d) { control<QSlider>(d, "jpegQualitySlider")->setValue(10); });
        QVERIFY(!high.isEmpty() && !low.isEmpty());
        // At 160 x 120, quality 98 must give more than twice the bytes of quality 10. The message
        // shows both sizes.
        QVERIFY2(high.size() > low.size() * 2, qPrintable(QStringLiteral("%1 vs %2").arg(high.size()).arg(low.size())));
        QCOMPARE(sniffFormat(high), ImageFormat::Jpeg);
        // Baseline unless progressive was asked for (SOF2 marks a progressive frame).
        QVERIFY(!high.contains("\xFF\xC2"));
        const QByteArray progressive = save("progressive.jpg", [](FormatOptionsDialog& d) {
            control<QCheckBox>(d, "jpegProgressive")->setChecked(true);
        });
        QVERIFY(progressive.contains("\xFF\xC2"));
    }

    void cancelGivesNothing()
    {
        const QString path = file("cancelled.png");
        bool shown = false;
        // The PNG page is edited and then rejected: the edit must not leak into any result.
        std::optional<WriteOptions> o = askWith(
            path, WriteOptions{}, false, [](FormatOptionsDialog& d) { control<QSpinBox>(d, "pngLevel")->setValue(0); },
            &shown);
        QVERIFY(shown);
        QVERIFY(!o.has_value());
        // `ask` itself must not create the file, even when cancelled.
        QVERIFY(!QFile::exists(path));
    }

    void formatWithoutOptionsSavesStraightAway()
    {
        const QString path = file("straight.bmp");
        // Starts true so that the test can see `askWith` set it to false.
        bool shown = true;
        WriteOptions current;
        current.png.level = 2;
        // `ok` is false, but with no dialog nothing is rejected, so the options still come back.
        std::optional<WriteOptions> o = askWith(path, current, false, {}, &shown);
        QVERIFY(!shown);
        QVERIFY(o.has_value());
        QCOMPARE(o->png.level, 2);
        QVERIFY(writePictureFile(path, testPicture(), *o).ok());
        // The written file is detected as BMP from its content.
        QCOMPARE(sniffFormat(readAll(path)), ImageFormat::Bmp);
    }

    void tgaRunLengthReachesTheFile_data()
    {
        QTest::addColumn<bool>("rle");
        // This is byte 2 of the 18-byte TGA header, the image type: 2 for uncompressed true
        // colour, 10 for run-length encoded true colour.
        QTest::addColumn<int>("imageType");
        QTest::newRow("plain") << false << 2;
        QTest::newRow("rle") << true << 10;
    }

    void tgaRunLengthReachesTheFile()
    {
        QFETCH(bool, rle);
        QFETCH(int, imageType);
        const QString path = file(rle ? "rle.tga" : "plain.tga");
        std::optional<WriteOptions> o = askWith(path, WriteOptions{}, true, [rle](FormatOptionsDialog& d) {
            control<QCheckBox>(d, "tgaRle")->setChecked(rle);
        });
        QVERIFY(o.has_value());
        QVERIFY(writePictureFile(path, testPicture(), *o).ok());
        const QByteArray tga = readAll(path);
        // The file must be longer than the 18-byte header, so the read of byte 2 below stays in
        // range.
        QVERIFY(tga.size() > 18);
        QCOMPARE(int(uint8_t(tga[2])), imageType);
    }

    void tiffCompressionsAreLossless_data()
    {
        // The combo index, which the test also expects to equal the `TiffCompression` value.
        QTest::addColumn<int>("index");
        QTest::newRow("none") << 0;
        QTest::newRow("lzw") << 1;
        QTest::newRow("deflate") << 2;
        QTest::newRow("packbits") << 3;
    }

    void tiffCompressionsAreLossless()
    {
        QFETCH(int, index);
        const QString path = file(QStringLiteral("compression%1.tif").arg(index));
        std::optional<WriteOptions> o = askWith(path, WriteOptions{}, true, [index](FormatOptionsDialog& d) {
            control<QComboBox>(d, "tiffCompression")->setCurrentIndex(index);
        });
        QVERIFY(o.has_value());
        QCOMPARE(int(o->tiffCompression), index);
        const Picture picture = testPicture();
        QVERIFY(writePictureFile(path, picture, *o).ok());
        Result<Picture> back = readPictureFile(path);
        QVERIFY(back.ok());
        QVERIFY(samePixels(*back, picture));
        // Each choice gives its own file; the dictionary coders beat no compression on this picture.
        if (index != 0)
            QVERIFY(readAll(path) != readAll(file("compression0.tif")));
        // Only LZW and Deflate must beat the uncompressed size. PackBits is checked only for
        // giving different bytes.
        if (index == 1 || index == 2)
            QVERIFY(QFileInfo(path).size() < QFileInfo(file("compression0.tif")).size());
    }

    void jpeg2000LosslessKeepsEveryPixel()
    {
        const Picture picture = testPicture();
        const QString lossless = file("lossless.jp2");
        // With no edits the dialog must hand back ratio 0, the lossless mode, and the decoded file
        // must match the picture pixel for pixel.
        std::optional<WriteOptions> o = askWith(lossless, WriteOptions{}, true, {});
        QVERIFY(o.has_value());
        QCOMPARE(o->jpeg2000Ratio, 0.0f);
        QVERIFY(writePictureFile(lossless, picture, *o).ok());
        Result<Picture> back = readPictureFile(lossless);
        QVERIFY(back.ok());
        QVERIFY(samePixels(*back, picture));

        const QString lossy = file("lossy.jp2");
        // Ratio 50 must give a smaller file than the lossless one. Pixels are not compared, since
        // this mode may change them.
        o = askWith(lossy, WriteOptions{}, true, [](FormatOptionsDialog& d) {
            control<QCheckBox>(d, "jp2Lossless")->setChecked(false);
            control<QDoubleSpinBox>(d, "jp2Ratio")->setValue(50);
        });
        QVERIFY(o.has_value());
        QVERIFY(writePictureFile(lossy, picture, *o).ok());
        QVERIFY(QFileInfo(lossy).size() < QFileInfo(lossless).size());
    }

    void webpQualityReachesTheFile()
    {
        // The test is skipped where no WebP encoder is available, rather than failing the write.
        if (!writableExtensions().contains(QStringLiteral("webp")))
            QSKIP("WebP cannot be written here");
        const Picture picture = testPicture();
        const QString lossless = file("lossless.webp");
        std::optional<WriteOptions> o = askWith(lossless, WriteOptions{}, true, {});
        QVERIFY(o.has_value());
        // The default quality of 100 must give back every pixel, as the check below requires.
        QCOMPARE(o->webpQuality, 100);
        QVERIFY(writePictureFile(lossless, picture, *o).ok());
        Result<Picture> back = readPictureFile(lossless);
        QVERIFY(back.ok());
        QVERIFY(samePixels(*back, picture));

        const QString lossy = file("lossy.webp");
        // Quality 20 is only required to shrink the file.
        o = askWith(lossy, WriteOptions{}, true,
                    [](FormatOptionsDialog& d) { control<QSpinBox>(d, "webpQuality")->setValue(20); });
        QVERIFY(o.has_value());
        QVERIFY(writePictureFile(lossy, picture, *o).ok());
        QVERIFY(QFileInfo(lossy).size() < QFileInfo(lossless).size());
    }

    void textsInBothLanguages()
    {
        FormatOptionsDialog d;
        d.setFormat(ImageFormat::Jpeg);
        // Language 1 gives French texts and 0 gives English. Switching back must replace every
        // text again.
        d.setLanguage(1);
        QCOMPARE(d.findChild<QAbstractButton*>(QStringLiteral("cancel"))->text(), QStringLiteral("Annuler"));
        QCOMPARE(control<QCheckBox>(d, "jpegProgressive")->text(), QStringLiteral("Progressif"));
        QCOMPARE(control<QComboBox>(d, "jpegDct")->itemText(2), QStringLiteral("Virgule flottante"));
        QVERIFY(d.windowTitle().startsWith(QStringLiteral("Options ")));
        d.setLanguage(0);
        QCOMPARE(d.findChild<QAbstractButton*>(QStringLiteral("cancel"))->text(), QStringLiteral("Cancel"));
        QCOMPARE(control<QCheckBox>(d, "jpegProgressive")->text(), QStringLiteral("Progressive"));
        QVERIFY(d.windowTitle().endsWith(QStringLiteral(" options")));
        // Every control can be found by name.
        for (const char* name : {"pngLevel", "pngFilter", "pngAlpha", "jpegQuality", "jpegQualitySlider", "jpegDct",
                                 "jpegSmoothing", "jpegSampling", "jpegOptimize", "jpegProgressive", "tiffCompression",
                                 "jp2Lossless", "jp2Ratio", "tgaRle", "webpQuality", "ok", "cancel"})
            QVERIFY2(d.findChild<QWidget*>(QLatin1String(name)), name);
    }
};

// Creates the application object the widgets need and runs the private slots in order. The moc
// include is needed because the `Q_OBJECT` class is declared in this .cpp file.
QTEST_MAIN(TestFormatOptions)
#include "test_formatoptions.moc"
