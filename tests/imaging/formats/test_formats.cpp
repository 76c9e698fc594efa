#include "imaging/formats/formats.h"
#include "imaging/formats/formats_internal.h"

#include "support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <functional>
#include <random>

using namespace orvelle;
using namespace orvelle::imaging;

Q_DECLARE_METATYPE(orvelle::imaging::ImageFormat)
Q_DECLARE_METATYPE(orvelle::imaging::TiffCompression)

namespace {

enum class Kind { Photo, FewColours, BlackWhite };

// A gradient with noise (or a picture a format with a palette can hold exactly), with an alpha
// plane of many values when asked.
Picture makePicture(int width, int height, Kind kind, bool alpha, uint32_t seed = 7)
{
    Picture p(width, height);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            uint8_t* px = row + 3 * x;
            switch (kind) {
            case Kind::Photo: {
                const int noise = int(rng() % 9) - 4;
                px[0] = uint8_t(std::clamp((x * 3 + y) % 256 + noise, 0, 255));
                px[1] = uint8_t(std::clamp((y * 5) % 256 + noise, 0, 255));
                px[2] = uint8_t(std::clamp((x + y * 2) % 256 + noise, 0, 255));
                break;
            }
            case Kind::FewColours: {
                const int c = (x / 3 + y / 4) % 6;
                px[0] = uint8_t(c * 40);
                px[1] = uint8_t(255 - c * 30);
                px[2] = uint8_t((c * 97) % 256);
                break;
            }
            case Kind::BlackWhite:
                px[0] = px[1] = px[2] = ((x + y) % 3 == 0 || (rng() & 1)) ? 255 : 0;
                break;
            }
        }
    }
    if (alpha) {
        std::vector<uint8_t> plane(size_t(width) * height);
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t(kind == Kind::FewColours ? ((i % 5) ? 255 : 0) : (i * 7 + (rng() % 3)));
        p.setAlphaPlane(std::move(plane));
    }
    return p;
}

double meanDifference(const Picture& a, const Picture& b)
{
    double sum = 0;
    const size_t n = size_t(a.width()) * a.height() * 3;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs(int(a.bgr()[i]) - int(b.bgr()[i]));
    return sum / double(n);
}

// Exact pixels; where the source alpha is zero the colour carries no meaning and is not compared.
void compareExact(const Picture& got, const Picture& want, bool compareAlpha)
{
    QCOMPARE(got.width(), want.width());
    QCOMPARE(got.height(), want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const size_t i = size_t(y) * want.width() + x;
            if (compareAlpha && want.hasAlpha() && want.alpha()[i] == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                if (got.row(y)[3 * x + c] != want.row(y)[3 * x + c])
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4 instead of %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c)
                                         .arg(got.row(y)[3 * x + c])
                                         .arg(want.row(y)[3 * x + c])));
        }
    if (compareAlpha && want.hasAlpha()) {
        QVERIFY(got.hasAlpha());
        QVERIFY(std::equal(want.alpha(), want.alpha() + size_t(want.width()) * want.height(), got.alpha()));
    }
}

void setLe16(QByteArray& b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void setLe32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void setBe32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * (3 - i))) & 0xFF);
}

uint32_t le32(const QByteArray& b, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uchar(b[at + i]);
    return v;
}

// Rewrites the value of a SHORT or LONG tag in the first directory of a little-endian TIFF.
void patchTiffTag(QByteArray& tiff, uint16_t tag, uint32_t value)
{
    const uint32_t ifd = le32(tiff, 4);
    const int count = uchar(tiff[ifd]) | (uchar(tiff[ifd + 1]) << 8);
    for (int i = 0; i < count; ++i) {
        const int entry = int(ifd) + 2 + 12 * i;
        if ((uchar(tiff[entry]) | (uchar(tiff[entry + 1]) << 8)) != tag)
            continue;
        const int type = uchar(tiff[entry + 2]);
        if (type == 3)
            setLe16(tiff, entry + 8, uint16_t(value));
        else
            setLe32(tiff, entry + 8, value);
        return;
    }
    QFAIL("tag not found");
}

QByteArray encoded(const Picture& picture, const QString& extension, const WriteOptions& options = {})
{
    Result<QByteArray> bytes = encodeAs(picture, extension, options);
    if (!bytes)
        qWarning() << extension << bytes.error();
    return bytes ? bytes.value() : QByteArray();
}

// A small camera raw file: a linear-free Bayer DNG, which LibRaw develops like any camera's file.
QByteArray makeDng(int width, int height)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.dng"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return {};
    static const uint8_t version[4] = {1, 4, 0, 0};
    static const uint16_t patternDim[2] = {2, 2};
    static const uint8_t pattern[4] = {0, 1, 1, 2};
    static const float matrix[9] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // CFA
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_MAKE, "Orvelle");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Orvelle Test");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<uint16_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = uint16_t(((x * 997 + y * 389) % 4096) * 16);
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    return test::readAll(path);
}

// A TIFF written with libtiff as other programs write them. value(x, y, sample) gives every
// sample; rawStripBytes > 0 writes every strip raw as that many zero bytes instead, whatever the
// size the header declares.
struct TiffSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 8;
    uint16_t samples = 3;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t rowsPerStrip = 1;
    bool separatePlanes = false;
    int compression = COMPRESSION_ADOBE_DEFLATE;
    qint64 rawStripBytes = -1;
};

QByteArray makeTiff(const TiffSpec& layout, const std::function<uint8_t(uint32_t x, uint32_t y, int sample)>& value)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.tif"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.rawStripBytes >= 0 ? COMPRESSION_NONE : layout.compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    if (layout.samples == 4) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (layout.rawStripBytes > 0) {
        std::vector<uint8_t> zeros(size_t(layout.rawStripBytes), 0);
        for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip)
            TIFFWriteRawStrip(tif, strip, zeros.data(), tmsize_t(zeros.size()));
    } else {
        const int bytes = layout.bits / 8;
        const int perPixel = layout.separatePlanes ? 1 : layout.samples;
        std::vector<uint8_t> line(size_t(layout.width) * perPixel * bytes);
        for (int plane = 0; plane < (layout.separatePlanes ? layout.samples : 1); ++plane)
            for (uint32_t y = 0; y < layout.height; ++y) {
                for (uint32_t x = 0; x < layout.width; ++x)
                    for (int k = 0; k < perPixel; ++k)
                        for (int b = 0; b < bytes; ++b)
                            line[(size_t(x) * perPixel + k) * bytes + b] =
                                value(x, y, layout.separatePlanes ? plane : k); // 16-bit: the same byte twice
                TIFFWriteScanline(tif, line.data(), y, uint16_t(plane));
            }
    }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return test::readAll(path);
}

// A file of every format this system can make, under the extension it is written with: the writers'
// own, icons and cursors from Qt's writer, hand-written portable bitmaps, a DCX of one page and a
// camera's DNG.
QList<std::pair<QString, QByteArray>> sampleFiles()
{
    QList<std::pair<QString, QByteArray>> files;
    const Picture picture = makePicture(32, 24, Kind::FewColours, false);
    for (const SaveFormat& format : saveFormats()) {
        if (format.format == ImageFormat::Pdf || format.format == ImageFormat::PostScript)
            continue; // written for printing; no reader on this system opens them
        for (const QString& extension : format.extensions)
            files.append({extension, encoded(picture, extension)});
    }
    QByteArray ico;
    QBuffer buffer(&ico);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "ico").write(picture.toQImage());
    QByteArray cur = ico;
    setLe16(cur, 2, 2);
    files.append({QStringLiteral("ico"), ico});
    files.append({QStringLiteral("cur"), cur});
    files.append({QStringLiteral("pbm"), QByteArray("P1\n3 2\n0 1 0\n1 0 1\n")});
    files.append({QStringLiteral("pgm"), QByteArray("P5 2 2 255\n\xff\x00\x00\xff", 15)});
    files.append({QStringLiteral("pnm"), QByteArray("P3 2 1 255 255 0 0  0 0 255\n")});
    const QByteArray pcx = encoded(picture, QStringLiteral("pcx"));
    QByteArray dcx(12, '\0');
    setLe32(dcx, 0, 0x3ADE68B1);
    setLe32(dcx, 4, 12);
    files.append({QStringLiteral("dcx"), dcx + pcx});
    files.append({QStringLiteral("dng"), makeDng(64, 48)});
    return files;
}

// The patterns between the last pair of parentheses of a filter entry, as Qt's file dialog reads them.
QStringList patternsOf(const QString& filter)
{
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    return filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void roundTripByExtension_data();
    void roundTripByExtension();
    void fileRoundTripIsByContentNotName();
    void multiPageTiff();
    void pdfEmbedsThePicture();
    void unwritableExtensions_data();
    void unwritableExtensions();
    void failedWriteLeavesNoFile();
    void saveFormatsOffered();
    void openFiltersNameWhatTheDecoderReads_data();
    void openFiltersNameWhatTheDecoderReads();
    void openFiltersOfferEveryFormatOnce();
    void picturesFromOtherWriters();
    void handWrittenFiles_data();
    void handWrittenFiles();
    void dcxFirstPage();
    void cameraRaw();
    void cameraRawFilesOneAfterAnother();
    void oversizedHeaders_data();
    void oversizedHeaders();
    void decompressionBombs_data();
    void decompressionBombs();
    void truncatedFiles_data();
    void truncatedFiles();
    void tiffImageDataCheckedFirst_data();
    void tiffImageDataCheckedFirst();
    void tiffBandsKeepOrientation_data();
    void tiffBandsKeepOrientation();
    void jpeg2000BuffersCountInTheLimit();
    void jpeg2000TilesCountInTheLimit_data();
    void jpeg2000TilesCountInTheLimit();
    void jpeg2000DecodesAtEverySize_data();
    void jpeg2000DecodesAtEverySize();
    void refusedContent_data();
    void refusedContent();
};

void TestFormats::roundTripByExtension_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<bool>("keepsAlpha");
    QTest::addColumn<TiffCompression>("tiffCompression");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<bool>("tgaRle");

    const auto row = [](const char* name, const char* ext, Kind kind, bool alpha, ImageFormat format, bool lossless,
                        bool keepsAlpha, TiffCompression tiff = TiffCompression::Lzw, float ratio = 0,
                        bool rle = false) {
        QTest::newRow(name) << QString::fromLatin1(ext) << int(kind) << alpha << format << lossless << keepsAlpha
                            << tiff << ratio << rle;
    };
    row("png", "png", Kind::Photo, true, ImageFormat::Png, true, true);
    row("jpeg", "jpg", Kind::Photo, false, ImageFormat::Jpeg, false, false);
    row("jpeg .jif", "JIF", Kind::Photo, false, ImageFormat::Jpeg, false, false);
    row("bmp", "bmp", Kind::Photo, false, ImageFormat::Bmp, true, false);
    row("dib", ".dib", Kind::Photo, false, ImageFormat::Bmp, true, false);
    row("gif", "gif", Kind::FewColours, false, ImageFormat::Gif, true, false);
    row("pcx", "pcx", Kind::Photo, false, ImageFormat::Pcx, true, false);
    row("tga", "tga", Kind::Photo, true, ImageFormat::Tga, true, true);
    row("tga rle", "targa", Kind::Photo, true, ImageFormat::Tga, true, true, TiffCompression::Lzw, 0, true);
    row("wbmp", "wbmp", Kind::BlackWhite, false, ImageFormat::Wbmp, true, false);
    row("tiff lzw alpha", "tif", Kind::Photo, true, ImageFormat::Tiff, true, true);
    row("tiff none", "tiff", Kind::Photo, false, ImageFormat::Tiff, true, false, TiffCompression::None);
    row("tiff deflate", "tiff", Kind::Photo, true, ImageFormat::Tiff, true, true, TiffCompression::Deflate);
    row("tiff packbits", "tiff", Kind::Photo, false, ImageFormat::Tiff, true, false, TiffCompression::PackBits);
    row("jp2 lossless alpha", "jp2", Kind::Photo, true, ImageFormat::Jp2, true, true);
    row("j2k lossless", "j2k", Kind::Photo, false, ImageFormat::J2k, true, false);
    row("j2c lossy", "j2c", Kind::Photo, false, ImageFormat::J2k, false, false, TiffCompression::Lzw, 8);
    row("psd", "psd", Kind::Photo, false, ImageFormat::Psd, true, false);
    // Photoshop stores the composite blended, so colour is exact only where alpha is all or nothing.
    row("psd alpha", "psd", Kind::FewColours, true, ImageFormat::Psd, true, true);
    row("webp lossless", "webp", Kind::Photo, true, ImageFormat::WebP, true, true);
    row("ppm", "ppm", Kind::Photo, false, ImageFormat::Pnm, true, false);
}

// Each writer's output read back by content: same format number, same size from the header
// probe, and the same pixels wherever the format keeps them.
void TestFormats::roundTripByExtension()
{
    QFETCH(QString, extension);
    QFETCH(int, kind);
    QFETCH(bool, alpha);
    QFETCH(ImageFormat, format);
    QFETCH(bool, lossless);
    QFETCH(bool, keepsAlpha);
    QFETCH(TiffCompression, tiffCompression);
    QFETCH(float, ratio);
    QFETCH(bool, tgaRle);

    const Picture source = makePicture(67, 45, Kind(kind), alpha);
    WriteOptions options;
    options.tiffCompression = tiffCompression;
    options.jpeg2000Ratio = ratio;
    options.tgaRle = tgaRle;
    Result<QByteArray> bytes = encodeAs(source, extension, options);
    QVERIFY2(bytes, qPrintable(bytes.error()));
    QCOMPARE(formatForExtension(extension), format);
    QCOMPARE(sniffFormat(bytes.value()), format);

    Result<Probe> probed = probeAny(bytes.value());
    QVERIFY2(probed, qPrintable(probed.error()));
    QCOMPARE(probed->size, QSize(67, 45));
    QCOMPARE(toImageFormat(probed->type), format);

    Result<Picture> back = readPicture(bytes.value());
    QVERIFY2(back, qPrintable(back.error()));
    QCOMPARE(formatOf(back.value()), format);
    QCOMPARE(back->width(), 67);
    QCOMPARE(back->height(), 45);
    if (lossless) {
        compareExact(back.value(), source, keepsAlpha);
        if (QTest::currentTestFailed())
            return;
    } else {
        QVERIFY2(meanDifference(back.value(), source) < 6,
                 qPrintable(QString::number(meanDifference(back.value(), source))));
    }
    if (keepsAlpha)
        QVERIFY(back->hasAlpha());
}

// A file is read for what it holds: a PNG saved under a .bmp name is a PNG, and a JPEG 2000 file
// named .tif still decodes. The file functions agree with the memory ones.
void TestFormats::fileRoundTripIsByContentNotName()
{
    QTemporaryDir dir;
    const Picture source = makePicture(40, 30, Kind::Photo, false);
    const QString jp2 = dir.filePath(QStringLiteral("picture.jp2"));
    QVERIFY(writePictureFile(jp2, source));
    const QString misnamed = dir.filePath(QStringLiteral("picture.tif"));
    QVERIFY(QFile::rename(jp2, misnamed));
    Result<Picture> read = readPictureFile(misnamed);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(formatOf(read.value()), ImageFormat::Jp2);
    compareExact(read.value(), source, false);
    Result<Probe> probed = probeAnyFile(misnamed);
    QVERIFY2(probed, qPrintable(probed.error()));
    QCOMPARE(probed->size, QSize(40, 30));

    const QString png = dir.filePath(QStringLiteral("really-png.bmp"));
    QVERIFY(test::writeAll(png, encoded(source, QStringLiteral("png"))));
    read = readPictureFile(png);
    QVERIFY(read);
    QCOMPARE(formatOf(read.value()), ImageFormat::Png);
    QCOMPARE(read->sourceType(), FileType::Png);

    // A TIFF keeps its directory at the end of the file, beyond the head the probe reads first.
    const QString tiff = dir.filePath(QStringLiteral("big.tiff"));
    const Picture large = makePicture(400, 300, Kind::Photo, false);
    WriteOptions none;
    none.tiffCompression = TiffCompression::None;
    QVERIFY(writePictureFile(tiff, large, none));
    QVERIFY(QFileInfo(tiff).size() > 300000);
    probed = probeAnyFile(tiff);
    QVERIFY2(probed, qPrintable(probed.error()));
    QCOMPARE(probed->size, QSize(400, 300));
    QCOMPARE(toImageFormat(probed->type), ImageFormat::Tiff);
}

void TestFormats::multiPageTiff()
{
    const QList<Picture> pages{makePicture(30, 20, Kind::Photo, false, 1), makePicture(12, 50, Kind::Photo, true, 2),
                               makePicture(8, 8, Kind::FewColours, false, 3)};
    Result<QByteArray> bytes = encodeTiffPages(pages, TiffCompression::Deflate);
    QVERIFY2(bytes, qPrintable(bytes.error()));

    Result<QList<Picture>> all = readAllPages(bytes.value());
    QVERIFY2(all, qPrintable(all.error()));
    QCOMPARE(all->size(), 3);
    for (int i = 0; i < 3; ++i) {
        compareExact(all->at(i), pages[i], true);
        QCOMPARE(formatOf(all->at(i)), ImageFormat::Tiff);
    }
    // The first page alone, and its size from the probe.
    Result<Picture> first = readPicture(bytes.value());
    QVERIFY(first);
    compareExact(first.value(), pages[0], false);
    QCOMPARE(probeAny(bytes.value())->size, QSize(30, 20));

    // The limits hold for the pages together, not only one by one.
    DecodeLimits limits;
    limits.maxPixels = 30 * 20 + 12 * 50; // the third page tips it over
    all = readAllPages(bytes.value(), limits);
    QVERIFY(!all);
    QVERIFY2(all.error().contains(QLatin1String("Page 3")), qPrintable(all.error()));

    // Any other picture is a list of one.
    all = readAllPages(encoded(pages[0], QStringLiteral("png")));
    QVERIFY(all);
    QCOMPARE(all->size(), 1);
}

void TestFormats::pdfEmbedsThePicture()
{
    const Picture source = makePicture(37, 23, Kind::Photo, false);
    Result<QByteArray> pdf = encodeAs(source, QStringLiteral("pdf"));
    QVERIFY2(pdf, qPrintable(pdf.error()));
    QVERIFY(pdf->startsWith("%PDF-"));
    QVERIFY(pdf->contains("/Width 37"));
    QVERIFY(pdf->contains("/Height 23"));
    // The page is the picture's size in points.
    QVERIFY(QRegularExpression(QStringLiteral("/MediaBox \\[0 0 37(\\.0+)? 23(\\.0+)?\\]"))
                .match(QString::fromLatin1(pdf.value()))
                .hasMatch());
    QVERIFY(!pdf->contains("/DCTDecode")); // stored without JPEG loss
}

void TestFormats::unwritableExtensions_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("unknown") << "xyz"
                             << "xyz";
    QTest::newRow("none") << ""
                          << "extension";
}

void TestFormats::unwritableExtensions()
{
    QFETCH(QString, extension);
    QFETCH(QString, errorPart);
    Result<QByteArray> bytes = encodeAs(makePicture(4, 4, Kind::Photo, false), extension);
    QVERIFY(!bytes);
    QVERIFY2(bytes.error().contains(errorPart), qPrintable(bytes.error()));
    QVERIFY(!writableExtensions().contains(extension.toLower()));
}

// A write that cannot be done leaves no file, and an existing file stays as it was.
void TestFormats::failedWriteLeavesNoFile()
{
    QTemporaryDir dir;
    const Picture picture = makePicture(10, 10, Kind::Photo, false);

    const QString unknown = dir.filePath(QStringLiteral("out.xyz"));
    Status s = writePictureFile(unknown, picture);
    QVERIFY(!s);
    QVERIFY(s.error().contains(QLatin1String("out.xyz")));
    QVERIFY(!QFile::exists(unknown));

    const QString existing = dir.filePath(QStringLiteral("keep.xyz"));
    QVERIFY(test::writeAll(existing, "old content"));
    QVERIFY(!writePictureFile(existing, picture));
    QCOMPARE(test::readAll(existing), QByteArray("old content"));

    s = writePictureFile(dir.filePath(QStringLiteral("missing-folder/out.tif")), picture);
    QVERIFY(!s);
    QVERIFY(s.error().contains(QLatin1String("out.tif")));

    QVERIFY(!writePictureFile(dir.filePath(QStringLiteral("empty.png")), Picture()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("empty.png"))));

    // A successful write replaces the old file whole, and nothing else is left in the folder.
    const QString tiff = dir.filePath(QStringLiteral("replace.tif"));
    QVERIFY(test::writeAll(tiff, "old"));
    QVERIFY(writePictureFile(tiff, picture));
    QVERIFY(readPictureFile(tiff));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TestFormats::saveFormatsOffered()
{
    const QStringList extensions = writableExtensions();
    for (const char* e :
         {"png", "jpg", "jpeg", "gif", "pcx", "bmp", "tga", "wbmp", "tif", "jp2", "j2k", "jpc", "j2c", "pdf", "psd"})
        QVERIFY2(extensions.contains(QLatin1String(e)), e);
    for (const char* e : {"wdp", "hdp", "jxr"})
        QVERIFY2(extensions.contains(QLatin1String(e)), e);
    QCOMPARE(saveFormats().first().extensions.first(), QStringLiteral("png"));
    // PostScript is offered exactly when it can be written.
    const Result<QByteArray> ps = encodeAs(makePicture(5, 5, Kind::Photo, false), QStringLiteral("ps"));
    QCOMPARE(extensions.contains(QLatin1String("ps")), ps.ok());
    if (ps)
        QVERIFY(ps->startsWith("%!PS"));
    else
        QVERIFY2(ps.error().contains(QLatin1String("PS")), qPrintable(ps.error()));
}

// A file found under an extension of the open dialogs is read by the decoder as the format whose
// entry lists that extension: no file this system writes is left out of the dialogs, and no entry
// names files the decoder takes for another format.
void TestFormats::openFiltersNameWhatTheDecoderReads_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("bytes");
    for (const auto& [extension, bytes] : sampleFiles())
        QTest::newRow(qPrintable(extension)) << extension << bytes;
}

void TestFormats::openFiltersNameWhatTheDecoderReads()
{
    QFETCH(QString, extension);
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    const Result<Picture> read = readPicture(bytes);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(readFormatForExtension(extension), formatOf(read.value()));
    QCOMPARE(readFormatForExtension(QStringLiteral(".") + extension.toUpper()), formatOf(read.value()));
    QVERIFY(patternsOf(openFileFilters().first()).contains(QStringLiteral("*.") + extension));
}

// The first entry gathers every other entry's patterns, each extension belongs to one entry only,
// and every entry names a format the decoder reads (DICOM and Windows metafiles, which nothing here
// writes, at least by their signature).
void TestFormats::openFiltersOfferEveryFormatOnce()
{
    const QStringList filters = openFileFilters();
    QVERIFY(filters.first().startsWith(QLatin1String("All supported formats (")));
    QStringList gathered;
    for (qsizetype i = 1; i < filters.size(); ++i)
        gathered += patternsOf(filters[i]);
    QCOMPARE(patternsOf(filters.first()), gathered);
    QCOMPARE(QSet<QString>(gathered.begin(), gathered.end()).size(), gathered.size());
    QCOMPARE(filters.size(), readFormats().size() + 1);

    QSet<int> decoded;
    for (const auto& [extension, bytes] : sampleFiles())
        if (const Result<Picture> read = readPicture(bytes))
            decoded.insert(int(formatOf(read.value())));
    QByteArray dicom(132, '\0');
    dicom.replace(128, 4, "DICM");
    QCOMPARE(sniffFormat(dicom), ImageFormat::Dicom);
    decoded.insert(int(ImageFormat::Dicom));
    QCOMPARE(sniffFormat(QByteArray("\xD7\xCD\xC6\x9A\0\0\0\0", 8)), ImageFormat::Wmf);
    decoded.insert(int(ImageFormat::Wmf));
    QSet<int> offered;
    for (const ReadFormat& format : readFormats()) {
        QVERIFY2(decoded.contains(int(format.format)), qPrintable(format.caption));
        offered.insert(int(format.format));
    }
    QCOMPARE(offered, decoded);
}

// Icons and cursors as Qt's own writer makes them; a cursor differs from an icon only in its type.
void TestFormats::picturesFromOtherWriters()
{
    // Qt converts through premultiplied colour, which is exact only for alpha all or nothing.
    const Picture source = makePicture(32, 32, Kind::FewColours, true);
    QByteArray ico;
    {
        QBuffer buffer(&ico);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        QVERIFY(writer.write(source.toQImage()));
    }
    QCOMPARE(sniffFormat(ico), ImageFormat::Ico);
    Result<Picture> read = readPicture(ico);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(formatOf(read.value()), ImageFormat::Ico);
    compareExact(read.value(), source, true);
    QCOMPARE(probeAny(ico)->size, QSize(32, 32));

    QByteArray cur = ico;
    setLe16(cur, 2, 2);
    setLe16(cur, 10, 0); // hot spot instead of planes and bit count
    setLe16(cur, 12, 0);
    QCOMPARE(sniffFormat(cur), ImageFormat::Cur);
    read = readPicture(cur);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(formatOf(read.value()), ImageFormat::Cur);
    QCOMPARE(read->width(), 32);
}

void TestFormats::handWrittenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QString>("expected"); // rows of pixels, "w" white "k" black "r" red "g" green "b" blue

    QTest::newRow("pbm text") << QByteArray("P1\n# two by two\n3 2\n0 1 0\n1 0 1\n") << ImageFormat::Pnm << "wkw/kwk";
    QTest::newRow("ppm text") << QByteArray("P3 2 1 255 255 0 0  0 0 255\n") << ImageFormat::Pnm << "rb";
    QTest::newRow("pgm binary") << QByteArray("P5 2 2 255\n\xff\x00\x00\xff", 15) << ImageFormat::Pnm << "wk/kw";
    // WAP bitmap: type 0, header 0, width 10, height 2, rows padded to whole bytes, 1 is white.
    QTest::newRow("wbmp") << QByteArray("\x00\x00\x0a\x02\xaa\x80\x55\x40", 8) << ImageFormat::Wbmp
                          << "wkwkwkwkwk/kwkwkwkwkw";
    // GIF87a, 2 x 2, a four-entry colour table, LZW code size 2: red green / blue white.
    QTest::newRow("gif") << test::fromHex("474946383761020002008100"
                                          "00ff000000ff000000ffffffff"
                                          "2c00000000020002000002"
                                          "0344340500"
                                          "3b")
                         << ImageFormat::Gif << "rg/bw";
}

void TestFormats::handWrittenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ImageFormat, format);
    QFETCH(QString, expected);
    QCOMPARE(sniffFormat(bytes), format);
    Result<Picture> read = readPicture(bytes);
    QVERIFY2(read, qPrintable(read.error()));
    const QStringList rows = expected.split(QLatin1Char('/'));
    QCOMPARE(read->height(), int(rows.size()));
    QCOMPARE(read->width(), int(rows[0].size()));
    QCOMPARE(probeAny(bytes)->size, QSize(read->width(), read->height()));
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x) {
            const uint8_t* px = read->row(y) + 3 * x;
            const QRgb got = qRgb(px[2], px[1], px[0]);
            QRgb want = 0;
            switch (rows[y][x].toLatin1()) {
            case 'w':
                want = qRgb(255, 255, 255);
                break;
            case 'k':
                want = qRgb(0, 0, 0);
                break;
            case 'r':
                want = qRgb(255, 0, 0);
                break;
            case 'g':
                want = qRgb(0, 255, 0);
                break;
            case 'b':
                want = qRgb(0, 0, 255);
                break;
            }
            QVERIFY2(got == want, qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(got, 8, 16)));
        }
}

// A DCX is a table of PCX pages; the reader takes the first.
void TestFormats::dcxFirstPage()
{
    const Picture first = makePicture(21, 13, Kind::Photo, false, 11);
    const Picture second = makePicture(9, 30, Kind::Photo, false, 12);
    const QByteArray pcx1 = encoded(first, QStringLiteral("pcx"));
    const QByteArray pcx2 = encoded(second, QStringLiteral("pcx"));
    QVERIFY(!pcx1.isEmpty() && !pcx2.isEmpty());
    QByteArray dcx(16, '\0');
    setLe32(dcx, 0, 0x3ADE68B1);
    setLe32(dcx, 4, 16);
    setLe32(dcx, 8, uint32_t(16 + pcx1.size()));
    setLe32(dcx, 12, 0);
    dcx += pcx1 + pcx2;
    QCOMPARE(sniffFormat(dcx), ImageFormat::Dcx);
    QCOMPARE(probeAny(dcx)->size, QSize(21, 13));
    Result<Picture> read = readPicture(dcx);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(formatOf(read.value()), ImageFormat::Dcx);
    compareExact(read.value(), first, false);
}

void TestFormats::cameraRaw()
{
    const QByteArray dng = makeDng(64, 48);
    QVERIFY(!dng.isEmpty());
    QCOMPARE(sniffFormat(dng), ImageFormat::Tiff); // TIFF on the outside
    Result<Probe> probed = probeAny(dng);
    QVERIFY2(probed, qPrintable(probed.error()));
    QCOMPARE(toImageFormat(probed->type), ImageFormat::CameraRaw);
    Result<Picture> read = readPicture(dng);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(formatOf(read.value()), ImageFormat::CameraRaw);
    QCOMPARE(QSize(read->width(), read->height()), probed->size);
    QVERIFY(read->width() >= 60 && read->height() >= 44); // LibRaw may trim a border
    // Developed, not blank.
    QVERIFY(std::any_of(read->bgr(), read->bgr() + size_t(read->width()) * read->height() * 3,
                        [](uint8_t v) { return v > 16; }));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.dng"));
    QVERIFY(test::writeAll(path, dng));
    probed = probeAnyFile(path);
    QVERIFY2(probed, qPrintable(probed.error()));
    QCOMPARE(toImageFormat(probed->type), ImageFormat::CameraRaw);

    DecodeLimits small;
    small.maxPixels = 1000;
    read = readPicture(dng, small);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("too large")), qPrintable(read.error()));

    // A damaged raw file is an error, not a crash or a blank picture.
    QByteArray damaged = dng.left(dng.size() / 3);
    read = readPicture(damaged);
    if (read)
        QFAIL("a third of a raw file decoded");
}

// Each thread reuses one LibRaw object from file to file: what one file (or a damaged one, or a decode's own
// settings) left in it must not change how the next is read. Every read of a file gives what its first read gave.
void TestFormats::cameraRawFilesOneAfterAnother()
{
    const QByteArray large = makeDng(64, 48), small = makeDng(40, 30);
    QVERIFY(!large.isEmpty() && !small.isEmpty());
    const QByteArray damaged = large.left(large.size() / 3);
    const Result<Picture> largeFirst = readPicture(large), smallFirst = readPicture(small);
    QVERIFY2(largeFirst && smallFirst, "the fixtures do not develop");
    QVERIFY(largeFirst->width() != smallFirst->width());
    const QList<QByteArray> order = {small, damaged, large, large, damaged, small, large, small};
    for (int i = 0; i < order.size(); ++i) {
        const QByteArray& bytes = order[i];
        Result<Probe> probed = probeAny(bytes);
        Result<CameraRawPreview> preview = cameraRawPreview(bytes);
        Result<Picture> read = readPicture(bytes);
        if (bytes == damaged) {
            QVERIFY2(!read, qPrintable(QStringLiteral("step %1: a damaged file decoded").arg(i)));
            continue;
        }
        const Picture& first = bytes == large ? largeFirst.value() : smallFirst.value();
        QVERIFY2(read, qPrintable(QStringLiteral("step %1: %2").arg(i).arg(read.error())));
        QVERIFY2(read.value() == first, qPrintable(QStringLiteral("step %1: a different picture").arg(i)));
        QVERIFY2(probed && probed->size == QSize(first.width(), first.height()), qPrintable(QString::number(i)));
        QVERIFY2(preview && preview->size == QSize(first.width(), first.height()), qPrintable(QString::number(i)));
    }
}

void TestFormats::oversizedHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const Picture picture = makePicture(16, 16, Kind::FewColours, false);

    QByteArray tiff = encoded(picture, QStringLiteral("tif"));
    patchTiffTag(tiff, 256, 60000);
    patchTiffTag(tiff, 257, 60000);
    QTest::newRow("tiff") << tiff;

    QByteArray bmp = encoded(picture, QStringLiteral("bmp"));
    setLe32(bmp, 18, 60000);
    setLe32(bmp, 22, 60000);
    QTest::newRow("bmp") << bmp;

    // The logical screen and the first image descriptor both claim 65535 x 65535.
    QByteArray gif = encoded(picture, QStringLiteral("gif"));
    setLe16(gif, 6, 65535);
    setLe16(gif, 8, 65535);
    const int descriptor = gif.indexOf(char(0x2C), 13);
    QVERIFY(descriptor > 0);
    setLe16(gif, descriptor + 5, 65535);
    setLe16(gif, descriptor + 7, 65535);
    QTest::newRow("gif") << gif;

    QByteArray j2k = encoded(picture, QStringLiteral("j2k"));
    setBe32(j2k, 8, 100000); // SIZ: Xsiz, Ysiz
    setBe32(j2k, 12, 100000);
    setBe32(j2k, 24, 100000); // one tile: XTsiz, YTsiz
    setBe32(j2k, 28, 100000);
    QTest::newRow("j2k") << j2k;

    QByteArray psd = encoded(picture, QStringLiteral("psd"));
    setBe32(psd, 14, 30000);
    setBe32(psd, 18, 30000);
    QTest::newRow("psd") << psd;

    QByteArray pcx = encoded(picture, QStringLiteral("pcx"));
    setLe16(pcx, 8, 65000);
    setLe16(pcx, 10, 65000);
    QTest::newRow("pcx") << pcx;

    QByteArray tga = encoded(picture, QStringLiteral("tga"));
    setLe16(tga, 12, 65535);
    setLe16(tga, 14, 65535);
    QTest::newRow("tga") << tga;
}

// A header that claims more pixels than the limits allow is refused before any decoding, with an
// error that names the file.
void TestFormats::oversizedHeaders()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    Result<Picture> read = readPicture(bytes);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("too large")), qPrintable(read.error()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge-header.img"));
    QVERIFY(test::writeAll(path, bytes));
    read = readPictureFile(path);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("huge-header.img")), qPrintable(read.error()));
}

void TestFormats::decompressionBombs_data()
{
    QTest::addColumn<QString>("extension");
    for (const char* e : {"tif", "jp2", "gif", "psd", "pcx", "webp", "png", "tga", "bmp"})
        QTest::newRow(e) << QString::fromLatin1(e);
}

// A picture that compresses to a few kilobytes but unpacks beyond the caller's limits is refused
// from its header; within the limits the same file decodes.
void TestFormats::decompressionBombs()
{
    QFETCH(QString, extension);
    Picture flat(2000, 1500);
    std::fill(flat.bgr(), flat.bgr() + size_t(2000) * 1500 * 3, uint8_t(200));
    WriteOptions options;
    options.tiffCompression = TiffCompression::Deflate;
    options.tgaRle = true;
    Result<QByteArray> bytes = encodeAs(flat, extension, options);
    QVERIFY2(bytes, qPrintable(bytes.error()));
    if (extension != QLatin1String("bmp"))
        QVERIFY2(bytes->size() < 2000 * 1500 * 3 / 20, qPrintable(QString::number(bytes->size())));

    DecodeLimits limits;
    limits.maxPixels = 1000 * 1000;
    Result<Picture> read = readPicture(bytes.value(), limits);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("too large")), qPrintable(read.error()));

    limits.maxPixels = 2000 * 1500;
    limits.maxWidth = 1999;
    read = readPicture(bytes.value(), limits);
    QVERIFY(!read);

    read = readPicture(bytes.value());
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read->width(), 2000);
}

void TestFormats::truncatedFiles_data()
{
    QTest::addColumn<QString>("extension");
    for (const char* e : {"tif", "jp2", "j2k", "psd", "pcx", "webp", "bmp", "tga", "gif", "ppm", "wbmp"})
        QTest::newRow(e) << QString::fromLatin1(e);
}

// A file cut short is an error, not a crash and not a picture with made-up rows.
void TestFormats::truncatedFiles()
{
    QFETCH(QString, extension);
    const Picture source =
        makePicture(64, 64, extension == QLatin1String("wbmp") ? Kind::BlackWhite : Kind::Photo, false);
    WriteOptions options;
    options.tiffCompression = TiffCompression::None;
    const QByteArray whole = encoded(source, extension, options);
    QVERIFY(!whole.isEmpty());
    for (double share : {0.6, 0.1}) {
        const QByteArray cut = whole.left(int(whole.size() * share));
        Result<Picture> read = readPicture(cut);
        QVERIFY2(!read, qPrintable(QStringLiteral("%1 of the file decoded").arg(share)));
        QVERIFY(!read.error().isEmpty());
    }
}

void TestFormats::refusedContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("text") << QByteArray("hello, this is not a picture at all\n") << "not a picture";
    // Drawing scripts that ImageMagick would run if it were allowed to guess the coder.
    QTest::newRow("mvg") << QByteArray("push graphic-context\nviewbox 0 0 640 480\nimage over 0,0 0,0 "
                                       "'label:@/etc/passwd'\npop graphic-context\n")
                         << "not a picture";
    QTest::newRow("msl") << QByteArray("<?xml version=\"1.0\"?><image><read filename=\"/etc/hosts\"/></image>")
                         << "not a picture";
    QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\"/>")
                         << "not a picture";
    QTest::newRow("hd photo") << QByteArray("II\xBC\x01\x08\x00\x00\x00", 8) + QByteArray(200, '\0') << "HD Photo";
    QByteArray emf(200, '\0');
    setLe32(emf, 0, 1);
    emf.replace(40, 4, " EMF");
    QTest::newRow("emf") << emf << "Enhanced Windows Metafile";
}

void TestFormats::refusedContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, errorPart);
    Result<Picture> read = readPicture(bytes);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(errorPart), qPrintable(read.error()));
    QVERIFY(!probeAny(bytes));
}

void TestFormats::tiffImageDataCheckedFirst_data()
{
    QTest::addColumn<int>("rowsPerStrip");
    QTest::addColumn<qint64>("rawStripBytes");
    QTest::addColumn<QString>("words");
    // libtiff splits a single uncompressed strip into one a row, each pointing past the end.
    QTest::newRow("one strip of ten bytes") << 4577 << qint64(10) << "data of strip 1 of 4577 is missing";
    QTest::newRow("4577 strips of one byte") << 1 << qint64(1) << "holds 4577 bytes of image data where";
}

// A file of a few hundred bytes (or kilobytes) that declares 65535 x 4577 pixels of 16-bit RGBA is refused from
// its strips, before the picture (or anything of its size) is allocated.
void TestFormats::tiffImageDataCheckedFirst()
{
    QFETCH(int, rowsPerStrip);
    QFETCH(qint64, rawStripBytes);
    QFETCH(QString, words);
    TiffSpec layout;
    layout.width = 65535;
    layout.height = 4577;
    layout.bits = 16;
    layout.samples = 4;
    layout.rowsPerStrip = uint32_t(rowsPerStrip);
    layout.rawStripBytes = rawStripBytes;
    const QByteArray bytes = makeTiff(layout, {});
    QVERIFY2(bytes.size() > 0 && bytes.size() < 64 * 1024, qPrintable(QString::number(bytes.size())));
    QCOMPARE(probeAny(bytes)->size, QSize(65535, 4577));
    const Result<Picture> read = readPicture(bytes);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("TIFF picture is truncated: ")) && read.error().contains(words),
             qPrintable(read.error()));
}

void TestFormats::tiffBandsKeepOrientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("separatePlanes");
    QTest::newRow("top-left, planes apart") << int(ORIENTATION_TOPLEFT) << true;
    QTest::newRow("top-right") << int(ORIENTATION_TOPRIGHT) << false;
    QTest::newRow("bottom-right") << int(ORIENTATION_BOTRIGHT) << false;
    QTest::newRow("bottom-left") << int(ORIENTATION_BOTLEFT) << false;
    QTest::newRow("right-top, read as top-right") << int(ORIENTATION_RIGHTTOP) << false;
}

// Pictures the direct reader does not take go through libtiff's RGBA interface a band of rows at
// a time; rows at every band edge land where the orientation puts them. 9.6 megapixels in strips
// of 5 rows make bands of 260 rows.
void TestFormats::tiffBandsKeepOrientation()
{
    QFETCH(int, orientation);
    QFETCH(bool, separatePlanes);
    TiffSpec layout;
    layout.width = 16000;
    layout.height = 600;
    layout.orientation = uint16_t(orientation);
    layout.rowsPerStrip = 5;
    layout.separatePlanes = separatePlanes;
    const auto value = [](uint32_t x, uint32_t y, int sample) {
        return uint8_t(sample == 0 ? y % 251 : sample == 1 ? x % 253 : (x / 7 + y * 3) % 255);
    };
    const QByteArray bytes = makeTiff(layout, value);
    QVERIFY(!bytes.isEmpty());
    const Result<Picture> read = readPicture(bytes);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read->width(), 16000);
    QCOMPARE(read->height(), 600);
    const int kind = (orientation - 1) % 4;
    const bool mirrored = kind == 1 || kind == 2, upsideDown = kind == 2 || kind == 3;
    for (uint32_t fileRow : {0u, 1u, 259u, 260u, 261u, 519u, 520u, 599u}) {
        for (uint32_t fileCol : {0u, 1u, 7999u, 15999u}) {
            const int x = int(mirrored ? 15999 - fileCol : fileCol);
            const int y = int(upsideDown ? 599 - fileRow : fileRow);
            const uint8_t* px = read->row(y) + 3 * x;
            const QString where = QStringLiteral("file row %1, column %2").arg(fileRow).arg(fileCol);
            QVERIFY2(px[2] == value(fileCol, fileRow, 0) && px[1] == value(fileCol, fileRow, 1) &&
                         px[0] == value(fileCol, fileRow, 2),
                     qPrintable(where));
        }
    }
}

// OpenJPEG's 32-bit component buffers and our raster count together against the raster ceiling of
// the limits (3 bytes a pixel): RGB costs 15 bytes a pixel while decoding.
void TestFormats::jpeg2000BuffersCountInTheLimit()
{
    const QByteArray jp2 = encoded(makePicture(400, 300, Kind::Photo, false), QStringLiteral("jp2"));
    QVERIFY(!jp2.isEmpty());
    DecodeLimits limits;
    limits.maxPixels = 400 * 300; // the size check alone passes
    Result<Picture> read = readPicture(jp2, limits);
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QLatin1String("too large")) && read.error().contains(QLatin1String("2 MB")) &&
                 read.error().contains(QLatin1String("limit of 1 MB")),
             qPrintable(read.error()));
    limits.maxPixels = 400 * 300 * 5;
    read = readPicture(jp2, limits);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read->width(), 400);
}

// OpenJPEG sets a few kilobytes aside for every tile the header announces before it reads a pixel: a header that cuts
// a small picture into tens of thousands of tiles is refused in the limit's words, by the decode and the probe alike,
// before OpenJPEG reads it; the same file with its one tile decodes within the same limits.
void TestFormats::jpeg2000TilesCountInTheLimit_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("tileSide"); // 0: the one tile the writer made
    QTest::addColumn<bool>("accepted");
    QTest::newRow("j2k, one tile") << QStringLiteral("j2k") << 0 << true;
    QTest::newRow("j2k, 64 x 64 tiles") << QStringLiteral("j2k") << 64 << true;
    QTest::newRow("j2k, 2 x 2 tiles") << QStringLiteral("j2k") << 2 << false;
    QTest::newRow("jp2, one tile") << QStringLiteral("jp2") << 0 << true;
    QTest::newRow("jp2, 2 x 2 tiles") << QStringLiteral("jp2") << 2 << false;
}

void TestFormats::jpeg2000TilesCountInTheLimit()
{
    QFETCH(QString, extension);
    QFETCH(int, tileSide);
    QFETCH(bool, accepted);
    QByteArray bytes = encoded(makePicture(300, 240, Kind::Photo, false), extension);
    const int siz = int(bytes.indexOf(QByteArray("\xFF\x4F\xFF\x51", 4)));
    QVERIFY(siz >= 0 && bytes.size() > siz + 42);
    if (tileSide > 0) {
        setBe32(bytes, siz + 24, quint32(tileSide)); // XTsiz, YTsiz
        setBe32(bytes, siz + 28, quint32(tileSide));
    }
    // The pixels alone (4 bytes a component sample and the raster: 1.1 MB) are well within 3 MB.
    DecodeLimits limits;
    limits.maxPixels = 1000 * 1000;
    const bool codeStream = extension == QLatin1String("j2k");
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const Result<QSize> probed = formats::probeJpeg2000(&buffer, codeStream, limits);
    const Result<Picture> read = readPicture(bytes, limits);
    if (accepted) {
        QVERIFY2(probed, qPrintable(probed.error()));
        QCOMPARE(probed.value(), QSize(300, 240));
        if (tileSide == 0) {
            QVERIFY2(read, qPrintable(read.error()));
            QCOMPARE(read->width(), 300);
        }
        return;
    }
    QCOMPARE(buffer.pos(), qint64(0)); // refused before OpenJPEG read a byte
    for (const QString& error : {probed.error(), read.error()})
        QVERIFY2(error.contains(QLatin1String("too large")) && error.contains(QLatin1String("18000 tiles of 3")) &&
                     error.contains(QLatin1String("limit of 3 MB")),
                 qPrintable(error));
}

// Small pictures decode on one thread and large ones on two, each reading the header afresh: both
// roads give back every pixel of a lossless file.
void TestFormats::jpeg2000DecodesAtEverySize_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("jp2 small") << QStringLiteral("jp2") << 67 << 45 << false;
    QTest::newRow("jp2 just under two threads") << QStringLiteral("jp2") << 511 << 512 << true;
    QTest::newRow("jp2 two threads") << QStringLiteral("jp2") << 512 << 512 << true;
    QTest::newRow("j2k two threads") << QStringLiteral("j2k") << 700 << 400 << false;
}

void TestFormats::jpeg2000DecodesAtEverySize()
{
    QFETCH(QString, extension);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, alpha);
    const Picture source = makePicture(width, height, Kind::Photo, alpha);
    const QByteArray bytes = encoded(source, extension);
    QVERIFY(!bytes.isEmpty());
    Result<Picture> back = readPicture(bytes);
    QVERIFY2(back, qPrintable(back.error()));
    QCOMPARE(back->width(), width);
    QCOMPARE(back->height(), height);
    compareExact(back.value(), source, alpha);
}

QTEST_MAIN(TestFormats)
#include "test_formats.moc"
