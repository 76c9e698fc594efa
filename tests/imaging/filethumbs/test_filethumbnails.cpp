// Thumbnails of picture files: scaled JPEG decoding, the memory cache, the desktop's shared
// thumbnail cache (names, keys, reuse, replacement) and the road through all of them.
#include "imaging/codecs.h"
#include "imaging/filethumbs/blockreduce.h"
#include "imaging/filethumbs/filethumbnail.h"
#include "imaging/filethumbs/sharedcache.h"
#include "imaging/formats/formats.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <vector>

using namespace orvelle;
using namespace orvelle::imaging;
namespace st = orvelle::imaging::sharedthumbnails;

namespace {

// A picture of one colour with a darker left half, so that orientation and colour both show.
Picture makePicture(int width, int height, QColor colour)
{
    // Picture holds three bytes per pixel with no alpha; each row is filled across its full width,
    // so every pixel is set before the picture is returned.
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            // Columns left of the middle get every channel halved. For width 1600 and colour (200,
            // 40, 40), columns 0 to 799 hold (100, 20, 20) and columns 800 to 1599 the full
            // colour. rightColour samples three quarters across, well inside the undarkened half,
            // so a mirrored decode would show there.
            const int shade = x < width / 2 ? 2 : 1;
            // Samples are stored blue first, then green, then red, so an encoder reading this
            // order the wrong way round would swap red and blue and fail the colour checks.
            row[x * 3] = uint8_t(colour.blue() / shade);
            row[x * 3 + 1] = uint8_t(colour.green() / shade);
            row[x * 3 + 2] = uint8_t(colour.red() / shade);
        }
    }
    return p;
}

bool writeJpeg(const QString& path, int width, int height, QColor colour)
{
    // The empty braces take the encoder's default options. A failed encode or a failed write both
    // come back as false, so callers need only one QVERIFY.
    Result<QByteArray> bytes = encodeJpeg(makePicture(width, height, colour), {});
    return bytes && test::writeAll(path, *bytes);
}

void setModified(const QString& path, qint64 secs)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // QVERIFY returns from this void helper on failure and leaves the failure recorded for the
    // test. Pinning the time to a whole second lets tests compare the entry's Thumb::MTime text
    // with an exact number such as 1700000000.
    QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime));
}

// The colour at the right-hand quarter, middle row.
QColor rightColour(const QImage& image)
{
    // For a 96 by 72 cell this reads pixel (72, 36), in the right half where makePicture keeps the
    // colour undarkened.
    return image.pixelColor(image.width() * 3 / 4, image.height() / 2);
}

bool near(QColor a, QColor b, int tolerance = 12)
{
    // Alpha is ignored and each colour channel may differ by the tolerance. The default 12 leaves
    // room for lossy JPEG coding and scaling, and tests of lossless paths pass 4 instead.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int mode(const QString& path)
{
    struct stat s {};
    // Failure gives -1, which can never equal the 0600 or 0700 the tests compare against.
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return -1;
    // The mask keeps only the nine permission bits, so a regular file whose st_mode is 0100600
    // gives 0600.
    return int(s.st_mode & 0777);
}

// A camera raw file (a Bayer DNG of width x height) whose first directory is, as cameras write them,
// a small RGB preview of one colour, the raw data following in a sub-directory. Without a preview, the
// raw data alone.
bool writeDng(const QString& path, int width, int height, QColor preview, bool withPreview)
{
    // Mode "w" starts a new TIFF file, replacing any file already at the path.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    static const uint8_t version[4] = {1, 4, 0, 0};
    // These are the camera and version tags that belong in the file's first directory. The lambda
    // is called exactly once: in the preview directory when there is one, otherwise in the raw
    // directory.
    const auto common = [&] {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_MAKE, "Orvelle");
        TIFFSetField(tif, TIFFTAG_MODEL, "Test");
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
        TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Orvelle Test");
    };
    if (withPreview) {
        // The preview is a quarter of each side, so a 640 by 480 raw picture gets a 160 by 120
        // preview with the same shape.
        const int pw = width / 4, ph = height / 4;
        // Marking the first directory as a reduced image is what identifies it as the preview
        // rather than the main picture.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pw);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ph);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, ph);
        common();
        uint64_t subDirectory[1] = {0};
        // A SubIFD tag given one zero offset makes libtiff write the next directory as a
        // sub-directory of this one and fill in its real offset. That is how the raw data ends up
        // beneath the preview.
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subDirectory);
        // One row of the flat colour, in red, green, blue order as PHOTOMETRIC_RGB expects, is
        // reused for every scanline of the single strip.
        std::vector<uint8_t> row(size_t(pw) * 3);
        for (int x = 0; x < pw; ++x) {
            row[size_t(x) * 3] = uint8_t(preview.red());
            row[size_t(x) * 3 + 1] = uint8_t(preview.green());
            row[size_t(x) * 3 + 2] = uint8_t(preview.blue());
        }
        for (int y = 0; y < ph; ++y)
            TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
        // Closing the preview directory here lets the fields set below start afresh for the raw
        // directory.
        TIFFWriteDirectory(tif);
    }
    static const uint16_t patternDim[2] = {2, 2};
    static const uint8_t pattern[4] = {0, 1, 1, 2};
    // An identity three by three colour matrix gives the developer a complete set of raw tags to
    // work from.
    static const float matrix[9] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f};
    // Subfile type 0 marks this directory as the full-resolution picture.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // CFA
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    // With a preview these tags already sit in the first directory, so they are written only when
    // the raw directory is the first one.
    if (!withPreview)
        common();
    std::vector<uint16_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = uint16_t(((x * 997 + y * 389) % 4096) * 16);
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFWriteDirectory(tif);
    // Closing writes the directories out; the function reports true whatever libtiff returned on
    // the way.
    TIFFClose(tif);
    return true;
}

// A picture whose samples change every few pixels in both directions, so that a row or a column
// taken from the wrong place, or a channel swapped, shows in every block.
QImage patterned(QSize size, QImage::Format format)
{
    // The pattern is always built in ARGB32 first. Each other format is then a conversion of that
    // one picture, except the palette case, which is built separately.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Left third fully transparent red, the rest opaque or half-transparent patterns.
            const int alpha = x < size.width() / 3 ? 0 : (y < size.height() / 2 ? 255 : 128);
            // Red steps by 7 per column, green by 5 per row, and blue follows x xor y, each
            // wrapped to a byte. For example, x = 40 and y = 3 gives red 280 & 255 = 24, green 15,
            // and blue 43 × 3 = 129.
            line[x] = qRgba((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255, alpha);
        }
    }
    // The palette case builds its own 256-entry table and writes indices directly, so it carries
    // neither the ARGB pattern nor its alpha.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb((i * 37) & 255, (i * 91) & 255, (i * 13) & 255));
        QImage indexed(size, QImage::Format_Indexed8);
        indexed.setColorTable(table);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                indexed.scanLine(y)[x] = uchar((x / 3 + y / 5) & 255);
        return indexed;
    }
    // Formats without alpha, such as RGB32 or Grayscale8, lose the transparency thirds in the
    // conversion.
    return image.convertToFormat(format);
}

// The colour type and bit depth a PNG file's header declares.
QPair<int, int> pngKind(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    // A PNG header is 26 bytes long: an 8-byte signature, the IHDR chunk's 4-byte length and
    // 4-byte type, then 4 bytes each of width and height. That places bit depth at byte 24 and
    // colour type at byte 25.
    const QByteArray head = f.read(26);
    // The pair is (colour type, bit depth), for example (2, 8) for 8-bit RGB. An unreadable or
    // shorter file gives (-1, -1).
    return head.size() < 26 ? QPair<int, int>{-1, -1} : QPair<int, int>{uchar(head[25]), uchar(head[24])};
}

// An interlaced (Adam7) RGB PNG written with libpng, which Qt's writer does not make.
bool writeInterlacedPng(const QString& path, const QImage& image)
{
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // On any error libpng jumps back to this setjmp, so this one branch also handles failures
    // raised by the calls below.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        // The info struct is handed over only if it was created, since png_destroy_write_struct
        // takes a null pointer for a missing one.
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(out);
        return false;
    }
    // RGB888 gives three bytes per pixel in the order PNG_COLOR_TYPE_RGB expects, and drops any
    // alpha. The row pointers below point into this image, so it must outlive png_write_image.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    png_init_io(png, out);
    // PNG_INTERLACE_ADAM7 here is what makes the file interlaced. png_write_image then splits the
    // rows into the seven passes itself.
    png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(rgb.constScanLine(y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Returning fclose's result means a failed final flush also counts as a failed write.
    return std::fclose(out) == 0;
}

// The largest difference of one channel (alpha included) between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    // In premultiplied form a fully transparent pixel stores zero colour. The hidden colour of the
    // patterned picture's transparent third therefore cannot count as a difference.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            // The result is the single worst channel anywhere; for example, (10, 20, 30, 255)
            // against (11, 20, 28, 255) gives 2. Both pictures are walked over the first one's
            // size.
            worst = std::max({worst, std::abs(qRed(p[c]) - qRed(q[c])), std::abs(qGreen(p[c]) - qGreen(q[c])),
                              std::abs(qBlue(p[c]) - qBlue(q[c])), std::abs(qAlpha(p[c]) - qAlpha(q[c]))});
        }
    }
    return worst;
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies rows for the slot of
// the same name without that suffix.
class TestFileThumbnails : public QObject
{
    Q_OBJECT

private slots:
    void fileUri_data();
    void fileUri();
    void scaledJpeg_data();
    void scaledJpeg();
    void scaleDenominator_data();
    void scaleDenominator();
    void cellImageClipping_data();
    void cellImageClipping();
    void memoryCacheDropsLeastRecentlyUsed();
    void entryWrittenAndReused();
    void deferredStoresWrittenOnFlushOrAtTheEnd();
    void fileManagerEntriesUsedOnlyWhenTheyMatch_data();
    void fileManagerEntriesUsedOnlyWhenTheyMatch();
    void replacedFileIsRemade();
    void remakeSkipsBothCaches();
    void unreadableFileFails();
    void largeFlavourForLargeCells();
    void cameraRawUsesItsPreview();
    void largePicturesOfOtherFormats_data();
    void largePicturesOfOtherFormats();
    void pngReducedWhileDecoding_data();
    void pngReducedWhileDecoding();
    void blocksAverageByOpacity();
    void truncatedPngGivesThePlaceholder();
    void interlacedPngTakesTheWholeRoad();
};

void TestFileThumbnails::fileUri_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("uri");
    QTest::newRow("plain") << QStringLiteral("/home/ann/photo.jpg") << QByteArray("file:///home/ann/photo.jpg");
    QTest::newRow("space") << QStringLiteral("/tmp/a b.jpg") << QByteArray("file:///tmp/a%20b.jpg");
    // Each accented letter is escaped as its UTF-8 bytes with upper-case hex, so U+00E9 becomes
    // %C3%A9.
    QTest::newRow("accents, upper-case hex") << QStringLiteral("/p/\u00E9t\u00E9.png")
                                             << QByteArray("file:///p/%C3%A9t%C3%A9.png");
    // In a path, #, % and ? would otherwise read as a fragment, an escape or a query, so all three
    // are escaped.
    QTest::newRow("reserved in a path") << QStringLiteral("/x/#1%?.jpg") << QByteArray("file:///x/%231%25%3F.jpg");
    QTest::newRow("kept as they are") << QStringLiteral("/x/a(1)+b,c=d@e~f!$&'*:_-.png")
                                      << QByteArray("file:///x/a(1)+b,c=d@e~f!$&'*:_-.png");
    QTest::newRow("escaped punctuation") << QStringLiteral("/x/[a];b\"<>^`{|}\\.png")
                                         << QByteArray("file:///x/%5Ba%5D%3Bb%22%3C%3E%5E%60%7B%7C%7D%5C.png");
}

void TestFileThumbnails::fileUri()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, uri);
    // The URI must match byte for byte, because entry names and the stored Thumb::URI key are both
    // derived from it.
    QCOMPARE(st::fileUri(path), uri);
    // The entry is named after the MD5 of exactly that URI.
    const st::Cache cache(QStringLiteral("/c"));
    // toHex gives lower-case hex. The entry path is therefore the root, the normal folder, and the
    // lower-case MD5 of the URI with .png appended.
    QCOMPARE(cache.entryPath(path, st::Flavour::Normal),
             QStringLiteral("/c/normal/") +
                 QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                 QStringLiteral(".png"));
}

void TestFileThumbnails::scaledJpeg_data()
{
    QTest::addColumn<int>("denominator");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1/1") << 1 << QSize(1600, 1200);
    QTest::newRow("1/2") << 2 << QSize(800, 600);
    QTest::newRow("1/4") << 4 << QSize(400, 300);
    // Each side is divided by the denominator: 1600 / 8 = 200 and 1200 / 8 = 150.
    QTest::newRow("1/8") << 8 << QSize(200, 150);
}

void TestFileThumbnails::scaledJpeg()
{
    QFETCH(int, denominator);
    QFETCH(QSize, size);
    Result<QByteArray> bytes = encodeJpeg(makePicture(1600, 1200, QColor(200, 40, 40)), {});
    QVERIFY(bytes);
    Result<Picture> picture = decodeJpegScaled(*bytes, denominator);
    QVERIFY2(picture, qPrintable(picture.error()));
    QCOMPARE(QSize(picture->width(), picture->height()), size);
    // Checking the right-hand colour after scaling shows that both the colour and the
    // left-to-right order survived.
    QVERIFY(near(rightColour(picture->toQImage()), QColor(200, 40, 40)));
    // 3 is not among the denominators 1, 2, 4 and 8 in the rows above, and must give an error
    // rather than a picture.
    QVERIFY(!decodeJpegScaled(*bytes, 3));
    // The first third of the file is a truncated JPEG, which must fail rather than give a partial
    // picture.
    QVERIFY(!decodeJpegScaled(bytes->left(bytes->size() / 3), denominator));
}

void TestFileThumbnails::scaleDenominator_data()
{
    QTest::addColumn<QSize>("original");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<int>("denominator");
    // Each row requires the largest of 1, 2, 4 and 8 whose scaled sides, rounded up, still cover
    // the wanted size. For 4000 by 3000 to 256 by 192, an eighth gives 500 by 375, which covers
    // it, so the answer is 8.
    QTest::newRow("12 MP to 256") << QSize(4000, 3000) << QSize(256, 192) << 8;
    // A quarter of 4000 by 3000 is 1000 by 750, short of 1200 by 900, so the answer falls back to
    // a half.
    QTest::newRow("12 MP to 1200") << QSize(4000, 3000) << QSize(1200, 900) << 2;
    QTest::newRow("just covered by a quarter") << QSize(1024, 768) << QSize(256, 192) << 4;
    // A quarter of 1020 is 255, one short of 256, so a quarter is not enough.
    QTest::newRow("one short of a quarter") << QSize(1020, 768) << QSize(256, 192) << 2;
    // An eighth of 1017 is 127.125, which rounds up to 128, and 760 / 8 = 95. Both sides cover
    // exactly, so 8 is chosen.
    QTest::newRow("rounded up sides") << QSize(1017, 760) << QSize(128, 95) << 8;
    QTest::newRow("small picture") << QSize(100, 80) << QSize(100, 80) << 1;
}

void TestFileThumbnails::scaleDenominator()
{
    QFETCH(QSize, original);
    QFETCH(QSize, wanted);
    QFETCH(int, denominator);
    QCOMPARE(jpegScaleDenominator(original, wanted), denominator);
}

void TestFileThumbnails::cellImageClipping_data()
{
    QTest::addColumn<QSize>("thumbnail");
    QTest::addColumn<QSize>("original");
    QTest::addColumn<int>("clipping");
    QTest::addColumn<QSize>("expected");
    // With clipping 0 the 2:1 picture fits the 100 by 100 cell as 100 by 50. At 100 it fills the
    // cell and is cut; at 50 its height lands halfway between the two, at 75.
    QTest::newRow("fit") << QSize(200, 100) << QSize(2000, 1000) << 0 << QSize(100, 50);
    QTest::newRow("half") << QSize(200, 100) << QSize(2000, 1000) << 50 << QSize(100, 75);
    QTest::newRow("fill, cut to the cell") << QSize(200, 100) << QSize(2000, 1000) << 100 << QSize(100, 100);
    // Enlargement is judged by the original's size: a 40 by 20 original stays 40 by 20 even at
    // full clipping.
    QTest::newRow("small picture not enlarged") << QSize(40, 20) << QSize(40, 20) << 100 << QSize(40, 20);
    // Here the original, 1280 by 640, is larger than the cell, so the 128 by 64 thumbnail may be
    // enlarged to fill it.
    QTest::newRow("thumbnail of a larger picture enlarged to fill") << QSize(128, 64) << QSize(1280, 640) << 100
                                                                    << QSize(100, 100);
}

void TestFileThumbnails::cellImageClipping()
{
    QFETCH(QSize, thumbnail);
    QFETCH(QSize, original);
    QFETCH(int, clipping);
    QFETCH(QSize, expected);
    QImage image(thumbnail, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Every quality must give the same cell size, and the red centre confirms the content is the
    // picture's.
    for (ThumbnailQuality q : {ThumbnailQuality::High, ThumbnailQuality::Medium, ThumbnailQuality::Low}) {
        const QImage cell = cellImage(image, original, QSize(100, 100), clipping, q);
        QCOMPARE(cell.size(), expected);
        QVERIFY(near(cell.pixelColor(cell.width() / 2, cell.height() / 2), Qt::red));
    }
}

void TestFileThumbnails::memoryCacheDropsLeastRecentlyUsed()
{
    QImage image(32, 32, QImage::Format_RGB32); // 4 KB
    image.fill(Qt::blue);
    // A 32 by 32 RGB32 image takes 4096 bytes, so the budget is 12288 bytes: room for exactly
    // three entries.
    MemoryThumbnailCache cache(3 * image.sizeInBytes());
    cache.insert(QStringLiteral("a"), {image, {}});
    cache.insert(QStringLiteral("b"), {image, {}});
    cache.insert(QStringLiteral("c"), {image, {}});
    QVERIFY(cache.find(QStringLiteral("a"))); // a is now the most recent: b goes first
    // The cache is full, so inserting d evicts the least recently used entry. That is b, because
    // finding a refreshed a.
    cache.insert(QStringLiteral("d"), {image, {}});
    QCOMPARE(cache.count(), 3);
    QCOMPARE(cache.bytes(), 3 * image.sizeInBytes());
    QVERIFY(!cache.find(QStringLiteral("b")));
    QVERIFY(cache.find(QStringLiteral("a")) && cache.find(QStringLiteral("c")) && cache.find(QStringLiteral("d")));
    // The same key again replaces, not adds.
    cache.insert(QStringLiteral("d"), {image, {}});
    QCOMPARE(cache.bytes(), 3 * image.sizeInBytes());
    // A thumbnail larger than the whole budget is not kept.
    QImage big(64, 64, QImage::Format_RGB32);
    cache.insert(QStringLiteral("big"), {big, {}});
    QVERIFY(!cache.find(QStringLiteral("big")));
    QCOMPARE(cache.count(), 3);
}

void TestFileThumbnails::entryWrittenAndReused()
{
    QTemporaryDir dir;
    // The cache root is nested in folders that do not exist yet, so the provider must create them.
    // Their modes are checked below.
    const QString root = dir.filePath(QStringLiteral("cache/thumbnails"));
    // The space in the name exercises URI escaping in the entry's name and its Thumb::URI key.
    const QString photo = dir.filePath(QStringLiteral("my photo.jpg"));
    QVERIFY(writeJpeg(photo, 1600, 1200, QColor(30, 160, 60)));
    setModified(photo, 1700000000);

    ThumbnailProvider provider{st::Cache(root)};
    ThumbnailProvider::Cell cell = provider.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Medium);
    QCOMPARE(cell.source, ThumbnailProvider::Source::File);
    QCOMPARE(cell.original, QSize(1600, 1200));
    // Fitting 1600 by 1200 into a 96 by 96 cell gives 96 by 72.
    QCOMPARE(cell.image.size(), QSize(96, 72));
    QVERIFY(near(rightColour(cell.image), QColor(30, 160, 60)));

    // Only the space needs escaping in the file name. The rest of the temporary path is taken as
    // it stands.
    const QByteArray uri = "file://" + QFile::encodeName(QFileInfo(photo).absoluteFilePath()).replace(" ", "%20");
    const QString entry = root + QStringLiteral("/normal/") +
                          QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                          QStringLiteral(".png");
    QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    QImage stored(entry);
    QCOMPARE(stored.text(QStringLiteral("Thumb::URI")).toUtf8(), uri);
    QCOMPARE(stored.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
    // The normal entry's longer side is 128 regardless of the 96-pixel cell, giving 128 by 96 for
    // a 4:3 picture.
    QCOMPARE(stored.size(), QSize(128, 96));
    // The entry file is private to the user (0600), and both cache folders are 0700.
    QCOMPARE(mode(entry), 0600);
    QCOMPARE(mode(root), 0700);
    QCOMPARE(mode(root + QStringLiteral("/normal")), 0700);
    // Nothing else was left in the folder (no temporary file).
    QCOMPARE(QDir(root + QStringLiteral("/normal")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // The same provider answers from memory; a new one (the next run) from the shared cache, with
    // the picture's size taken from the entry.
    QCOMPARE(provider.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Medium).source,
             ThumbnailProvider::Source::Memory);
    ThumbnailProvider next{st::Cache(root)};
    ThumbnailProvider::Cell again = next.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Medium);
    QCOMPARE(again.source, ThumbnailProvider::Source::SharedCache);
    QCOMPARE(again.original, QSize(1600, 1200));
    // The 128 by 96 entry is scaled down to the same 96 by 72 cell that was made from the file.
    QCOMPARE(again.image.size(), QSize(96, 72));
}

// With deferral on, nothing is written while cells are made; a flush writes every kept entry, and
// what is still kept when the provider goes is written then (never lost).
void TestFileThumbnails::deferredStoresWrittenOnFlushOrAtTheEnd()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("cache/thumbnails"));
    QStringList photos;
    for (int i = 0; i < 3; ++i) {
        photos << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        // The three photos differ in red (0, 40 and 80), so each has its own entry content.
        QVERIFY(writeJpeg(photos.last(), 400, 300, QColor(40 * i, 100, 200)));
    }
    const auto stored = [&](const QString& photo) {
        // A fresh Cache object each time reads only what is on disk, independent of the provider's
        // own state.
        return QFileInfo::exists(st::Cache(root).entryPath(photo, st::Flavour::Normal));
    };
    {
        ThumbnailProvider provider{st::Cache(root)};
        provider.setDeferredStores(true);
        QCOMPARE(provider.cell(photos[0], QSize(96, 96), 0, ThumbnailQuality::Low).source,
                 ThumbnailProvider::Source::File);
        QVERIFY(!stored(photos[0]));
        // Flushing writes the kept entry at once, while the provider is still alive.
        provider.flushStores();
        QVERIFY(stored(photos[0]));
        // The entry is 128 by 96 even though the photo is only 400 by 300 and the cell 96 pixels.
        QCOMPARE(QImage(st::Cache(root).entryPath(photos[0], st::Flavour::Normal)).size(), QSize(128, 96));

        (void)provider.cell(photos[1], QSize(96, 96), 0, ThumbnailQuality::Low);
        QVERIFY(!stored(photos[1]));
        // Turning deferral off writes what was kept.
        provider.setDeferredStores(false);
        QVERIFY(stored(photos[1]));

        provider.setDeferredStores(true);
        (void)provider.cell(photos[2], QSize(96, 96), 0, ThumbnailQuality::Low);
        QVERIFY(!stored(photos[2]));
    }
    // Only the provider's destruction at the closing brace above could have written this entry.
    QVERIFY(stored(photos[2]));
    ThumbnailProvider next{st::Cache(root)};
    // Each of the three entries, written by flush, by switching off and by destruction, is found
    // by the next provider.
    for (const QString& photo : photos)
        QCOMPARE(next.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Low).source,
                 ThumbnailProvider::Source::SharedCache);
}

void TestFileThumbnails::fileManagerEntriesUsedOnlyWhenTheyMatch_data()
{
    QTest::addColumn<bool>("rightUri");
    QTest::addColumn<qint64>("mtime");
    QTest::addColumn<bool>("used");
    // The file's own time is 1650000000. An entry is used only if its MTime equals that and its
    // URI names this file.
    QTest::newRow("matching") << true << qint64(1650000000) << true;
    QTest::newRow("older file") << true << qint64(1640000000) << false;
    QTest::newRow("another file's") << false << qint64(1650000000) << false;
}

void TestFileThumbnails::fileManagerEntriesUsedOnlyWhenTheyMatch()
{
    QFETCH(bool, rightUri);
    QFETCH(qint64, mtime);
    QFETCH(bool, used);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("thumbnails"));
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(writeJpeg(photo, 800, 600, QColor(200, 200, 30)));
    setModified(photo, 1650000000);
    // What a file manager leaves: a 128-pixel PNG with the two keys, here in a colour of its own.
    const st::Cache cache(root);
    // The entry is written directly with QImageWriter, so the normal folder has to be made first.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/normal")));
    QImage made(128, 96, QImage::Format_RGB32);
    // Blue stands apart from the photo's yellow, so the cell's colour shows which source it came
    // from.
    made.fill(QColor(20, 20, 220));
    made.setText(QStringLiteral("Thumb::URI"),
                 QString::fromUtf8(st::fileUri(rightUri ? photo : dir.filePath(QStringLiteral("q.jpg")))));
    made.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    // The entry is always written under this photo's name; only the URI and MTime keys inside it
    // differ between rows.
    QVERIFY(QImageWriter(cache.entryPath(photo, st::Flavour::Normal), "png").write(made));

    ThumbnailProvider provider{cache};
    const ThumbnailProvider::Cell cell = provider.cell(photo, QSize(64, 64), 0, ThumbnailQuality::Low);
    QCOMPARE(cell.source, used ? ThumbnailProvider::Source::SharedCache : ThumbnailProvider::Source::File);
    QVERIFY(near(rightColour(cell.image), used ? QColor(20, 20, 220) : QColor(200, 200, 30)));
    // The hand-made entry records no original size, so 800 by 600 must come from the photo's
    // header even when the entry is used.
    QCOMPARE(cell.original, QSize(800, 600)); // from the header when the entry does not say
    if (!used) // the stale entry was replaced by one of this file
        QCOMPARE(QImage(cache.entryPath(photo, st::Flavour::Normal)).text(QStringLiteral("Thumb::MTime")),
                 QStringLiteral("1650000000"));
}

void TestFileThumbnails::replacedFileIsRemade()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("thumbnails"));
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    // First a 640 by 480 red picture, made into a cell so that both caches hold it.
    QVERIFY(writeJpeg(photo, 640, 480, QColor(220, 30, 30)));
    setModified(photo, 1600000000);
    ThumbnailProvider provider{st::Cache(root)};
    QVERIFY(near(rightColour(provider.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Medium).image),
                 QColor(220, 30, 30)));

    // Another picture under the same name, a second later.
    QVERIFY(writeJpeg(photo, 480, 640, QColor(30, 30, 220)));
    // One second later is enough: the same provider must not reuse its kept cell or the entry.
    setModified(photo, 1600000001);
    const ThumbnailProvider::Cell cell = provider.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Medium);
    QCOMPARE(cell.source, ThumbnailProvider::Source::File);
    // The new picture is portrait, 480 by 640, and the size is reported from the new file.
    QCOMPARE(cell.original, QSize(480, 640));
    QVERIFY(near(rightColour(cell.image), QColor(30, 30, 220)));
    // The entry on disk is rewritten with the new modification time.
    QCOMPARE(QImage(st::Cache(root).entryPath(photo, st::Flavour::Normal)).text(QStringLiteral("Thumb::MTime")),
             QStringLiteral("1600000001"));
    // And the next run reads the new entry.
    ThumbnailProvider next{st::Cache(root)};
    const ThumbnailProvider::Cell again = next.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Medium);
    QCOMPARE(again.source, ThumbnailProvider::Source::SharedCache);
    QVERIFY(near(rightColour(again.image), QColor(30, 30, 220)));
}

void TestFileThumbnails::remakeSkipsBothCaches()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(writeJpeg(photo, 640, 480, QColor(220, 30, 30)));
    ThumbnailProvider provider{st::Cache(dir.filePath(QStringLiteral("thumbnails")))};
    QCOMPARE(provider.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Low).source, ThumbnailProvider::Source::File);
    // The fifth argument set to true forces a remake. Without it this second call would come from
    // Memory, as entryWrittenAndReused shows.
    QCOMPARE(provider.cell(photo, QSize(96, 96), 0, ThumbnailQuality::Low, true).source,
             ThumbnailProvider::Source::File);
}

void TestFileThumbnails::unreadableFileFails()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("thumbnails"));
    const QString bad = dir.filePath(QStringLiteral("broken.jpg"));
    // The bytes start like a JPEG but hold no picture, so decoding has to fail partway in rather
    // than at the first byte.
    QVERIFY(test::writeAll(bad, QByteArrayLiteral("\xFF\xD8\xFF\xE0 not a picture at all")));
    ThumbnailProvider provider{st::Cache(root)};
    const ThumbnailProvider::Cell cell = provider.cell(bad, QSize(96, 96), 0, ThumbnailQuality::Low);
    QCOMPARE(cell.source, ThumbnailProvider::Source::Failed);
    QVERIFY(cell.image.isNull());
    QVERIFY(cell.error.contains(QStringLiteral("broken.jpg")));
    // A failed decode writes no entry to the shared cache.
    QVERIFY(!QFileInfo::exists(st::Cache(root).entryPath(bad, st::Flavour::Normal)));
    // A path that does not exist fails the same way.
    const ThumbnailProvider::Cell missing =
        provider.cell(dir.filePath(QStringLiteral("gone.png")), QSize(96, 96), 0, ThumbnailQuality::Low);
    QCOMPARE(missing.source, ThumbnailProvider::Source::Failed);
}

void TestFileThumbnails::largeFlavourForLargeCells()
{
    QCOMPARE(st::flavourFor(QSize(128, 100)), st::Flavour::Normal);
    // A larger side above 128 picks the large flavour, however small the other side is.
    QCOMPARE(st::flavourFor(QSize(129, 20)), st::Flavour::Large);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("thumbnails"));
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(writeJpeg(photo, 1024, 2048, QColor(90, 90, 90)));
    ThumbnailProvider provider{st::Cache(root)};
    // 1024 by 2048 fitted into a 200 by 200 cell gives 100 by 200.
    const ThumbnailProvider::Cell cell = provider.cell(photo, QSize(200, 200), 0, ThumbnailQuality::High);
    QCOMPARE(cell.image.size(), QSize(100, 200));
    // The large entry's longer side is 256, giving 128 by 256. Only the flavour the cell needs is
    // written.
    QCOMPARE(QImage(st::Cache(root).entryPath(photo, st::Flavour::Large)).size(), QSize(128, 256));
    QVERIFY(!QFileInfo::exists(st::Cache(root).entryPath(photo, st::Flavour::Normal)));
}

void TestFileThumbnails::cameraRawUsesItsPreview()
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("shot.dng"));
    const QColor green(20, 200, 40);
    // With a preview, the file holds a 160 by 120 green preview above 640 by 480 raw data.
    QVERIFY(writeDng(raw, 640, 480, green, true));
    Result<CameraRawPreview> preview = cameraRawPreview(test::readAll(raw));
    QVERIFY2(preview, qPrintable(preview.error()));
    // The reported size is the raw picture's, not the 160 by 120 preview's.
    QCOMPARE(preview->size, QSize(640, 480));
    // The preview may come back as a decoded bitmap or as JPEG bytes; either counts.
    QVERIFY(!preview->bitmap.isNull() || !preview->jpeg.isEmpty());

    // The thumbnail is the stored preview (its colour, not the developed raw data's), at the size
    // of the whole picture's shape, and the caption's size is the raw picture's.
    Result<FileThumbnail> thumbnail = decodeFileThumbnail(raw, 128);
    QVERIFY2(thumbnail, qPrintable(thumbnail.error()));
    // The 160 by 120 preview is scaled so its longer side is 128, giving 128 by 96.
    QCOMPARE(thumbnail->image.size(), QSize(128, 96));
    QCOMPARE(thumbnail->original, QSize(640, 480));
    // The preview is stored without loss, so a tolerance of 4 is enough.
    QVERIFY(near(rightColour(thumbnail->image), green, 4));

    // Without a preview the raw data is developed instead.
    const QString bare = dir.filePath(QStringLiteral("bare.dng"));
    QVERIFY(writeDng(bare, 64, 48, green, false));
    Result<CameraRawPreview> none = cameraRawPreview(test::readAll(bare));
    QVERIFY2(none, qPrintable(none.error()));
    QVERIFY(none->bitmap.isNull() && none->jpeg.isEmpty());
    Result<FileThumbnail> developed = decodeFileThumbnail(bare, 128);
    QVERIFY2(developed, qPrintable(developed.error()));
    // Loose bounds, because the developed size is taken only to be close to 64 by 48.
    QVERIFY(developed->image.width() >= 60 && developed->image.height() >= 44);
    // Not green shows the ramp of raw samples was developed, since there was no preview to use.
    QVERIFY(!near(rightColour(developed->image), green, 4));
}

void TestFileThumbnails::largePicturesOfOtherFormats_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QSize>("expected");
    // The longer side is reduced to 128, so 1300 by 650 gives 128 by 64.
    QTest::newRow("wide, by blocks") << QSize(1300, 650) << false << QSize(128, 64);
    QTest::newRow("tall, by blocks") << QSize(500, 1000) << false << QSize(64, 128);
    QTest::newRow("transparent") << QSize(1300, 650) << true << QSize(128, 64);
    // A picture already smaller than 128 on both sides keeps its size.
    QTest::newRow("small, kept") << QSize(100, 40) << false << QSize(100, 40);
}

void TestFileThumbnails::largePicturesOfOtherFormats()
{
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    QFETCH(QSize, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(QColor(250, 130, 10));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, QColor(10, 10, 120));
    // The .png suffix makes QImage::save write a PNG.
    QVERIFY(image.save(path));
    Result<FileThumbnail> thumbnail = decodeFileThumbnail(path, 128);
    QVERIFY2(thumbnail, qPrintable(thumbnail.error()));
    QCOMPARE(thumbnail->original, size);
    QCOMPARE(thumbnail->image.size(), expected);
    QVERIFY(near(rightColour(thumbnail->image), QColor(250, 130, 10), 4));
    // A quarter across the thumbnail lies in the navy left half, away from the boundary a block
    // average would blur.
    QVERIFY(near(thumbnail->image.pixelColor(expected.width() / 4, expected.height() / 2), QColor(10, 10, 120), 4));
}

void TestFileThumbnails::pngReducedWhileDecoding_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<int>("maxSide");
    // Colour types follow the PNG header's codes: 0 grey, 2 RGB, 3 palette, 6 RGBA. Each row's
    // pngKind check confirms the writer made that kind of file.
    QTest::newRow("RGB") << int(QImage::Format_RGB32) << 2 << 8 << 128;
    QTest::newRow("RGBA") << int(QImage::Format_ARGB32) << 6 << 8 << 128;
    QTest::newRow("palette") << int(QImage::Format_Indexed8) << 3 << 8 << 128;
    QTest::newRow("grey") << int(QImage::Format_Grayscale8) << 0 << 8 << 128;
    QTest::newRow("grey 16-bit") << int(QImage::Format_Grayscale16) << 0 << 16 << 128;
    QTest::newRow("RGB 16-bit") << int(QImage::Format_RGBX64) << 2 << 16 << 128;
    QTest::newRow("RGBA 16-bit") << int(QImage::Format_RGBA64) << 6 << 16 << 128;
    QTest::newRow("RGB, large thumbnail") << int(QImage::Format_RGB32) << 2 << 8 << 256;
}

// The row-by-row reduction gives the picture the decoder's full raster gives, whatever the file's
// colour type and depth.
void TestFileThumbnails::pngReducedWhileDecoding()
{
    QFETCH(int, format);
    QFETCH(int, colourType);
    QFETCH(int, bitDepth);
    QFETCH(int, maxSide);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    const QSize size(1103, 701); // not a whole number of blocks either way
    QVERIFY(patterned(size, QImage::Format(format)).save(path, "PNG"));
    // The header check confirms the intended colour type and depth, so this row truly covers that
    // kind of PNG.
    QCOMPARE(pngKind(path), qMakePair(colourType, bitDepth));

    // The file is reduced while its rows are being read, without keeping the full raster.
    const PngReduction streamed = reducePngFile(path, maxSide);
    QCOMPARE(streamed.outcome, PngReduction::Made);
    QCOMPARE(streamed.original, size);
    Result<Picture> whole = decodeFile(path);
    QVERIFY2(whole, qPrintable(whole.error()));
    const QImage reference = reducePicture(*whole, maxSide);
    // 1103 by 701 scaled to fit 128 gives 128 by 128 × 701 / 1103 = 81 (truncated). For the 256
    // row it gives 256 by 162.
    QCOMPARE(streamed.image.size(), size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QCOMPARE(streamed.image.size(), reference.size());
    // The alpha channel must agree: present for RGBA, absent for the opaque kinds.
    QCOMPARE(streamed.image.hasAlphaChannel(), reference.hasAlphaChannel());
    // Each channel may differ by at most 1 from the reduction of the whole decoded raster.
    QVERIFY2(largestDifference(streamed.image, reference) <= 1,
             qPrintable(QString::number(largestDifference(streamed.image, reference))));

    // The file's thumbnail is that picture.
    Result<FileThumbnail> thumbnail = decodeFileThumbnail(path, maxSide);
    QVERIFY2(thumbnail, qPrintable(thumbnail.error()));
    QCOMPARE(thumbnail->original, size);
    // A difference of 0 shows the file's thumbnail is exactly that streamed reduction.
    QVERIFY(largestDifference(thumbnail->image, streamed.image) == 0);
}

// Blocks average colours weighted by opacity: a transparent pixel's colour never tints the block, and
// flat areas keep their colour exactly.
void TestFileThumbnails::blocksAverageByOpacity()
{
    // The last argument asks for an alpha plane, which is stored apart from the three colour bytes
    // of each pixel.
    Result<Picture> made = Picture::create(64, 32, true);
    QVERIFY(made);
    Picture& picture = *made;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* px = picture.row(y) + x * 3;
            const bool left = x < 32;
            // Left: transparent red beside opaque blue in every block; right: opaque grey 77.
            const bool transparentRed = left && (x % 2 == 0);
            // Bytes are blue, green, red, so the opaque left pixels are blue 200 and the
            // transparent ones red 255.
            px[0] = transparentRed ? 0 : left ? 200 : 77;
            px[1] = transparentRed ? 0 : left ? 0 : 77;
            px[2] = transparentRed ? 255 : left ? 0 : 77;
            // The alpha plane holds one byte per pixel with a row length of 64.
            picture.alpha()[size_t(y) * 64 + size_t(x)] = transparentRed ? 0 : 255;
        }
    }
    // Blocks of 4 pixels make 64 by 32 into 16 by 8.
    BlockReducer reducer(QSize(64, 32), 4, true);
    for (int y = 0; y < 32; ++y)
        reducer.addRow(picture.row(y), 3, picture.alpha() + size_t(y) * 64, 1);
    const QImage out = reducer.image().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(out.size(), QSize(16, 8));
    // Pixel (2, 4) covers columns 8 to 11, two transparent red and two opaque blue. Alpha is 255 ×
    // 2 / 4, rounded to 128, and only the opaque pixels give colour, so red stays 0.
    const QColor mixed = out.pixelColor(2, 4);
    QCOMPARE(mixed.alpha(), 128);
    QCOMPARE(mixed.red(), 0);
    QCOMPARE(mixed.green(), 0);
    QVERIFY2(std::abs(mixed.blue() - 200) <= 2, qPrintable(QString::number(mixed.blue())));
    // The right blocks are flat grey 77 and fully opaque, so averaging must return them exactly.
    QCOMPARE(out.pixelColor(12, 4), QColor(77, 77, 77, 255));
}

void TestFileThumbnails::truncatedPngGivesThePlaceholder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.png"));
    QVERIFY(patterned(QSize(1200, 800), QImage::Format_RGB32).save(path, "PNG"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Halving the file cuts its image data short.
    QVERIFY(file.resize(file.size() / 2));
    file.close();

    // A broken file reports Failed rather than NotTaken, with the reason in the error.
    const PngReduction streamed = reducePngFile(path, 128);
    QCOMPARE(streamed.outcome, PngReduction::Failed);
    QVERIFY(streamed.image.isNull());
    QVERIFY(streamed.error.contains(QStringLiteral("truncated")));

    ThumbnailProvider provider{st::Cache(dir.filePath(QStringLiteral("thumbnails")))};
    // The provider also reports Failed with no image and names the file, rather than returning a
    // partial picture.
    const ThumbnailProvider::Cell cell = provider.cell(path, QSize(96, 96), 0, ThumbnailQuality::Low);
    QCOMPARE(cell.source, ThumbnailProvider::Source::Failed);
    QVERIFY(cell.image.isNull());
    QVERIFY(cell.error.contains(QStringLiteral("cut.png")));
}

void TestFileThumbnails::interlacedPngTakesTheWholeRoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("adam7.png"));
    // 900 by 600 is written interlaced. The streamed row reduction declines such files.
    const QImage image = patterned(QSize(900, 600), QImage::Format_RGB32);
    QVERIFY(writeInterlacedPng(path, image));
    // NotTaken means the row-by-row reduction did not handle the file, leaving it to the full
    // decode.
    QCOMPARE(reducePngFile(path, 128).outcome, PngReduction::NotTaken);
    Result<FileThumbnail> thumbnail = decodeFileThumbnail(path, 128);
    QVERIFY2(thumbnail, qPrintable(thumbnail.error()));
    QCOMPARE(thumbnail->original, QSize(900, 600));
    Result<Picture> whole = decodeFile(path);
    QVERIFY2(whole, qPrintable(whole.error()));
    // The thumbnail must equal the reduction of the fully decoded picture exactly.
    QCOMPARE(largestDifference(thumbnail->image, reducePicture(*whole, 128)), 0);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestFileThumbnails)
#include "test_filethumbnails.moc"
