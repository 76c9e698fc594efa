/*
 * Exercises the JPEG encoder and decoder end to end. Pictures are encoded with varied options,
 * their frame headers are read byte by byte, and they are decoded back and compared with the
 * source pixels; QImage loads them as a second, independent reader. Grey and CMYK files, which the
 * encoder cannot write, come straight from libjpeg through a setjmp/longjmp error handler. Probing
 * is checked on files padded with extra segments, and decoding on truncated, random and over-limit
 * input, where each refusal must carry a matching word in its message. The helpers in the
 * anonymous namespace build the test images and raw segments that the Qt Test slots feed in.
 */
#include "imaging/codecs.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "support/testsupport.h"

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <random>
#include <vector>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// Smooth content with mild noise: what JPEG is made for, so that a decoded pixel lands close to
// the original and a large difference means a real fault (swapped channels, wrong rows).
Picture makePhoto(int width, int height)
{
    Picture p(width, height);
    // Fixed seed, so every call gives the same pixels; optionsReachTheFile relies on identical
    // input when it compares encoded bytes.
    std::mt19937 rng(3);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            // rng() % 5 gives 0..4, so the noise is -2..+2.
            const int noise = int(rng() % 5) - 2;
            // Channel 0 swings between 38 and 218 along x, channel 1 the same along y; channel 2
            // is a diagonal ramp, e.g. for 203x117 it runs from 40 at (0,0) to 40 + 318*160/320 =
            // 199 at (202,116).
            row[3 * x + 0] = uint8_t(std::clamp(int(128 + 90 * std::sin(x / 23.0)) + noise, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(int(128 + 90 * std::cos(y / 17.0)) + noise, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(40 + (x + y) * 160 / (width + height) + noise, 0, 255));
        }
    }
    return p;
}

// Averages |a-b| over width*height*3 bytes read as one packed block, so b must have the same size
// as a; the result is in sample units (0..255).
double meanAbsoluteDifference(const Picture& a, const Picture& b)
{
    const size_t n = size_t(a.width()) * a.height() * 3;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs(int(a.bgr()[i]) - int(b.bgr()[i]));
    return sum / double(n);
}

// pub comes first, so the jpeg_error_mgr pointer libjpeg hands back is also a pointer to the whole
// ErrorJump; the error_exit lambda relies on that cast.
struct ErrorJump
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Grey and CMYK files are made with libjpeg itself: our encoder only writes colour.
QByteArray writeWithLibjpeg(int width, int height, J_COLOR_SPACE space, int components,
                            const std::vector<uint8_t>& samples)
{
    jpeg_compress_struct cinfo{};
    ErrorJump err{};
    cinfo.err = jpeg_std_error(&err.pub);
    // libjpeg's default error_exit ends the process; this one jumps back to the setjmp below
    // instead.
    err.pub.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1); };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns 0 on the first pass and nonzero after a libjpeg error: the struct is torn
    // down, any memory jpeg_mem_dest took is freed, and an empty array tells the caller it failed.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer, jpeg_mem_dest allocates one with malloc and stores its address and size
    // at finish; the caller frees it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Must follow in_color_space: jpeg_set_defaults picks the stored colour space from it, and for
    // JCS_CMYK that includes an Adobe APP14 segment, which cmykJpeg checks for.
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline-compatible quantisation tables (entries within 8 bits).
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed width*components bytes apart, e.g. CMYK row 3 of a 16-wide image starts
        // at 3*16*4 = 192; the const_cast only satisfies JSAMPROW, and libjpeg reads the row.
        JSAMPROW row = const_cast<uint8_t*>(samples.data() + size_t(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    free(buffer);
    return out;
}

// The frame header of a JPEG: (marker, offset of its length field).
std::pair<int, qsizetype> frameHeader(const QByteArray& file)
{
    // Walks segments from just past SOI: each is FF, marker, then a big-endian length that counts
    // its own two bytes but not the marker, so the next segment is at at + 2 + length. Four bytes
    // must remain to read marker and length.
    for (qsizetype at = 2; at + 4 <= file.size();) {
        const int marker = uchar(file[at + 1]);
        const int length = (uchar(file[at + 2]) << 8) | uchar(file[at + 3]);
        // C0..CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning). The returned offset points at the length field, so +7 is the
        // component count and each component then takes 3 bytes.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {marker, at + 2};
        at += 2 + length;
    }
    return {-1, -1};
}

// Builds FF, marker, big-endian length, payload; e.g. "comment" (7 bytes) gets length 9, written
// 00 09. The length field is 16 bits, so the payloads used here stay under 65533 bytes.
QByteArray segment(int marker, const QByteArray& payload)
{
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    const int length = int(payload.size()) + 2;
    s.append(char(length >> 8)).append(char(length & 0xFF));
    return s + payload;
}

} // namespace

// Each private slot is one Qt Test function; a slot ending in _data fills the table its partner
// reads with QFETCH.
class TestJpeg : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void optionsReachTheFile();
    void refusesBadOptions();
    void dropsAlpha();
    void greyJpeg();
    void cmykJpeg_data();
    void cmykJpeg();
    void rowsReported();
    void probeSkipsSegments();
    void probeFileSeeksPastLargeSegments();
    void truncatedRefused_data();
    void truncatedRefused();
    void garbageRefused();
    void scanLimit();
    void sizeLimit();
};

void TestJpeg::roundTrip_data()
{
    // The enums travel as int columns and are cast back in roundTrip.
    QTest::addColumn<int>("dct");
    QTest::addColumn<int>("sampling");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("optimize");
    QTest::addColumn<int>("smoothing");

    // Each row departs from slow 4:2:0 baseline in one or two options, so a failure points at
    // them.
    QTest::newRow("slow 4:2:0") << int(DctMethod::Slow) << int(ChromaSampling::S420) << false << false << 0;
    QTest::newRow("fast 4:2:0") << int(DctMethod::Fast) << int(ChromaSampling::S420) << false << false << 0;
    QTest::newRow("float 4:2:0") << int(DctMethod::Float) << int(ChromaSampling::S420) << false << false << 0;
    QTest::newRow("slow 4:4:4") << int(DctMethod::Slow) << int(ChromaSampling::S444) << false << false << 0;
    QTest::newRow("slow 4:2:2") << int(DctMethod::Slow) << int(ChromaSampling::S422) << false << false << 0;
    QTest::newRow("slow 4:1:1") << int(DctMethod::Slow) << int(ChromaSampling::S411) << false << false << 0;
    QTest::newRow("progressive") << int(DctMethod::Slow) << int(ChromaSampling::S420) << true << false << 0;
    QTest::newRow("optimised") << int(DctMethod::Slow) << int(ChromaSampling::S420) << false << true << 0;
    QTest::newRow("progressive optimised 4:4:4")
        << int(DctMethod::Float) << int(ChromaSampling::S444) << true << true << 0;
    QTest::newRow("smoothed") << int(DctMethod::Slow) << int(ChromaSampling::S420) << false << false << 30;
}

void TestJpeg::roundTrip()
{
    QFETCH(int, dct);
    QFETCH(int, sampling);
    QFETCH(bool, progressive);
    QFETCH(bool, optimize);
    QFETCH(int, smoothing);

    const Picture picture = makePhoto(203, 117); // not a multiple of any block size
    JpegOptions options;
    options.quality = 92;
    options.dct = DctMethod(dct);
    options.sampling = ChromaSampling(sampling);
    options.progressive = progressive;
    options.optimizeHuffman = optimize;
    options.smoothing = smoothing;
    const Result<QByteArray> file = encodeJpeg(picture, options);
    QVERIFY2(file.ok(), qPrintable(file.error()));
    QCOMPARE(sniff(*file), FileType::Jpeg);

    const auto [marker, at] = frameHeader(*file);
    // SOF0 (C0) for sequential files, SOF2 (C2) for progressive; optimised Huffman tables must not
    // change the frame type.
    QCOMPARE(marker, progressive ? 0xC2 : 0xC0);
    Q_UNUSED(at);

    const Result<Picture> back = decode(*file);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->width(), 203);
    QCOMPARE(back->height(), 117);
    QCOMPARE(back->sourceType(), FileType::Jpeg);
    QVERIFY(!back->hasAlpha());
    const double difference = meanAbsoluteDifference(*back, picture);
    // Three levels on average over all channels and pixels, for quality 92 on smooth content.
    QVERIFY2(difference < 3.0, qPrintable(QString::number(difference)));

    QImage qt;
    // A second decoder reading the same bytes shows the file follows the format, not just what
    // decode expects.
    QVERIFY(qt.loadFromData(*file, "JPEG"));
    QCOMPARE(qt.size(), QSize(203, 117));
}

void TestJpeg::optionsReachTheFile()
{
    const Picture picture = makePhoto(160, 96);
    const auto encode = [&](const JpegOptions& o) {
        const Result<QByteArray> r = encodeJpeg(picture, o);
        return r.ok() ? *r : QByteArray();
    };
    // Defaults; each variant below changes one field, so any change in the output bytes comes from
    // that field.
    const JpegOptions base;
    const QByteArray plain = encode(base);
    QVERIFY(!plain.isEmpty());

    // Sampling factors of the luma component, as the frame header stores them (h << 4 | v).
    const struct
    {
        ChromaSampling sampling;
        int factors;
    } samplings[] = {{ChromaSampling::S444, 0x11},
                     {ChromaSampling::S422, 0x21},
                     {ChromaSampling::S420, 0x22},
                     {ChromaSampling::S411, 0x41}};
    for (const auto& s : samplings) {
        JpegOptions o;
        o.sampling = s.sampling;
        const QByteArray file = encode(o);
        const auto [marker, at] = frameHeader(file);
        QVERIFY(marker >= 0);
        // Component count at +7; components follow as id, h<<4|v, table. +9 is luma's factors, +12
        // the second component's, which stay 1x1 in every mode: with luma 0x22 (4:2:0) chroma has
        // half the resolution both ways.
        QCOMPARE(uchar(file[at + 7]), uchar(3)); // components
        QCOMPARE(int(uchar(file[at + 9])), s.factors);
        QCOMPARE(int(uchar(file[at + 12])), 0x11);
    }

    JpegOptions fast;
    fast.dct = DctMethod::Fast;
    QVERIFY(encode(fast) != plain);
    JpegOptions smooth;
    smooth.smoothing = 60;
    QVERIFY(encode(smooth) != plain);
    JpegOptions optimised;
    optimised.optimizeHuffman = true;
    // Tables built for the image's own statistics code it in fewer bytes than the standard tables.
    QVERIFY(encode(optimised).size() < plain.size());
    JpegOptions low;
    low.quality = 20;
    QVERIFY(encode(low).size() < plain.size());
}

void TestJpeg::refusesBadOptions()
{
    JpegOptions options;
    options.quality = 0;
    // Quality 0 and 101 are refused, and so is smoothing 101, which fixes the accepted ranges as
    // 1..100 and up to 100.
    QVERIFY(!encodeJpeg(makePhoto(8, 8), options).ok());
    options.quality = 101;
    QVERIFY(!encodeJpeg(makePhoto(8, 8), options).ok());
    options.quality = 90;
    options.smoothing = 101;
    QVERIFY(!encodeJpeg(makePhoto(8, 8), options).ok());
    const Result<QByteArray> empty = encodeJpeg(Picture());
    QVERIFY(!empty.ok());
    QVERIFY(!empty.error().isEmpty());
    // Beyond what the format can hold: libjpeg's own refusal comes back as an error.
    const Result<QByteArray> wide = encodeJpeg(Picture(70000, 1));
    QVERIFY(!wide.ok());
    QVERIFY2(wide.error().contains("JPEG"), qPrintable(wide.error()));
}

void TestJpeg::dropsAlpha()
{
    Picture picture = makePhoto(32, 32);
    // The encoder takes a picture with alpha and writes colour only; the decoded result has no
    // alpha plane.
    picture.addOpaqueAlpha();
    const Result<QByteArray> file = encodeJpeg(picture);
    QVERIFY(file.ok());
    const Result<Picture> back = decode(*file);
    QVERIFY(back.ok());
    QVERIFY(!back->hasAlpha());
}

void TestJpeg::greyJpeg()
{
    const int w = 40, h = 24;
    // Ramp of x*6, from 0 to 234 across the 40 columns, the same on every row.
    std::vector<uint8_t> grey(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey[size_t(y) * w + x] = uint8_t(x * 6);
    const QByteArray file = writeWithLibjpeg(w, h, JCS_GRAYSCALE, 1, grey);
    QVERIFY(!file.isEmpty());
    const Result<Picture> back = decode(file);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->width(), w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = back->row(y) + 3 * x;
            // Grey is expanded into three equal bytes; the value may drift by up to 4 after
            // compression.
            QVERIFY(p[0] == p[1] && p[1] == p[2]);
            QVERIFY2(std::abs(int(p[0]) - x * 6) <= 4, qPrintable(QStringLiteral("%1 at %2").arg(p[0]).arg(x)));
        }
}

void TestJpeg::cmykJpeg_data()
{
    QTest::addColumn<QByteArray>("stored");   // C, M, Y, K as written (Adobe: inverted, 255 = no ink)
    QTest::addColumn<QByteArray>("expected"); // B, G, R
    // With inverted storage, 255 is no ink: white is all 255, K=0 is full black, and full M and Y
    // with no C or K gives red (B=0, G=0, R=255).
    QTest::newRow("white") << QByteArray("\xff\xff\xff\xff", 4) << QByteArray("\xff\xff\xff", 3);
    QTest::newRow("black ink") << QByteArray("\xff\xff\xff\x00", 4) << QByteArray("\x00\x00\x00", 3);
    QTest::newRow("red") << QByteArray("\xff\x00\x00\xff", 4) << QByteArray("\x00\x00\xff", 3);
    QTest::newRow("blue") << QByteArray("\x00\x00\xff\xff", 4) << QByteArray("\xff\x00\x00", 3);
    QTest::newRow("half grey") << QByteArray("\xff\xff\xff\x80", 4) << QByteArray("\x80\x80\x80", 3);
}

void TestJpeg::cmykJpeg()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    const int w = 16, h = 16;
    std::vector<uint8_t> samples;
    // Every pixel gets the same four samples, so compression does not mix colours and the middle
    // pixel (8,8) can be checked within 3 levels.
    for (int i = 0; i < w * h; ++i)
        samples.insert(samples.end(), stored.begin(), stored.end());
    const QByteArray file = writeWithLibjpeg(w, h, JCS_CMYK, 4, samples);
    QVERIFY(!file.isEmpty());
    QVERIFY(file.contains("Adobe"));
    const Result<Picture> back = decode(file);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->width(), w);
    const uint8_t* p = back->row(8) + 3 * 8;
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(int(p[c]) - int(uchar(expected[c]))) <= 3,
                 qPrintable(QStringLiteral("channel %1: %2").arg(c).arg(p[c])));
}

void TestJpeg::rowsReported()
{
    const Result<QByteArray> file = encodeJpeg(makePhoto(50, 150));
    QVERIFY(file.ok());
    std::vector<int> calls;
    const uint8_t* raster = nullptr;
    bool samePlace = true;
    // The third argument is called as rows are decoded. The checks require the partial picture to
    // stay at one raster address that ends up as the result's raster, at least 3 reports for 150
    // rows, the last report equal to the height, and counts that never decrease.
    const Result<Picture> back = decode(*file, {}, [&](const Picture& partial, int rowsDone) {
        if (calls.empty())
            raster = partial.bgr();
        samePlace = samePlace && partial.bgr() == raster;
        calls.push_back(rowsDone);
    });
    QVERIFY(back.ok());
    QVERIFY(samePlace);
    QCOMPARE(back->bgr(), raster);
    QVERIFY(calls.size() >= 3);
    QCOMPARE(calls.back(), 150);
    QVERIFY(std::is_sorted(calls.begin(), calls.end()));
}

void TestJpeg::probeSkipsSegments()
{
    const Result<QByteArray> encoded = encodeJpeg(makePhoto(123, 45));
    QVERIFY(encoded.ok());
    // Extra segments between SOI and the frame header, as cameras write them: EXIF with a
    // thumbnail, a comment, an ICC profile. Bytes that look like a frame header inside them must
    // not be taken for one.
    QByteArray fake(20000, 'x');
    // At offset 100 of the filler: FF C0, length 0x11, precision 8, height 1, width 1. A scan that
    // looks for FF C0 instead of walking segments would report 1x1.
    fake.replace(100, 9, QByteArray("\xFF\xC0\x00\x11\x08\x00\x01\x00\x01", 9));
    // left(2) is SOI and mid(2) is the rest of the file, so the extra segments sit between SOI and
    // the first original segment.
    const QByteArray file = encoded->left(2) + segment(0xE1, "Exif\0\0" + fake) + segment(0xFE, "comment") +
                            segment(0xE2, QByteArray(5000, 'i')) + encoded->mid(2);

    const Result<Probe> header = probe(file);
    QVERIFY2(header.ok(), qPrintable(header.error()));
    QCOMPARE(header->type, FileType::Jpeg);
    QCOMPARE(header->size, QSize(123, 45));
    const Result<Picture> decoded = decode(file);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    QCOMPARE(QSize(decoded->width(), decoded->height()), header->size);
}

void TestJpeg::probeFileSeeksPastLargeSegments()
{
    const Result<QByteArray> encoded = encodeJpeg(makePhoto(77, 66));
    QVERIFY(encoded.ok());
    QByteArray big;
    // Each segment is 60004 bytes with its header, so three end at 180014 bytes after SOI.
    for (int i = 0; i < 3; ++i) // more than the first read of the file holds
        big += segment(0xE1, QByteArray(60000, char('a' + i)));
    const QByteArray file = encoded->left(2) + big + encoded->mid(2);
    QTemporaryDir dir;
    const QString path = dir.filePath("big-app.jpg");
    QVERIFY(test::writeAll(path, file));
    const Result<Probe> header = probeFile(path);
    QVERIFY2(header.ok(), qPrintable(header.error()));
    QCOMPARE(header->size, QSize(77, 66));

    // Cut inside the segments: the walk runs off the end of the file.
    const QString cutPath = dir.filePath("cut.jpg");
    // 150000 bytes ends inside the third segment (the first two end at byte 120010); the error
    // must name the file and say it is truncated.
    QVERIFY(test::writeAll(cutPath, file.left(150000)));
    const Result<Probe> cut = probeFile(cutPath);
    QVERIFY(!cut.ok());
    QVERIFY2(cut.error().contains("cut.jpg") && cut.error().contains("truncated"), qPrintable(cut.error()));
}

void TestJpeg::truncatedRefused_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<double>("keep");
    for (bool progressive : {false, true}) {
        const QByteArray kind = progressive ? "progressive " : "baseline ";
        // 2% of the file ends in the headers, 50% in the middle of the scan data, 97% close to the
        // end.
        QTest::newRow(kind + "in the header") << progressive << 0.02;
        QTest::newRow(kind + "at half") << progressive << 0.5;
        QTest::newRow(kind + "near the end") << progressive << 0.97;
    }
}

void TestJpeg::truncatedRefused()
{
    QFETCH(bool, progressive);
    QFETCH(double, keep);
    JpegOptions options;
    options.progressive = progressive;
    const Result<QByteArray> encoded = encodeJpeg(makePhoto(300, 200), options);
    QVERIFY(encoded.ok());
    // The product is truncated to a whole byte count.
    const QByteArray cut = encoded->left(qsizetype(encoded->size() * keep));
    const Result<Picture> decoded = decode(cut);
    QVERIFY(!decoded.ok());
    QVERIFY2(decoded.error().contains("truncated"), qPrintable(decoded.error()));
}

void TestJpeg::garbageRefused()
{
    std::mt19937 rng(11);
    QByteArray noise(4000, '\0');
    for (char& c : noise)
        c = char(rng());
    // A real SOI and marker prefix makes the input look like JPEG, so the refusal must come from
    // parsing the random bytes; seed 11 makes them repeatable.
    const Result<Picture> decoded = decode(QByteArray("\xFF\xD8\xFF", 3) + noise);
    QVERIFY(!decoded.ok());
    QVERIFY(decoded.error().contains("JPEG"));
    QVERIFY(!probe(QByteArray("\xFF\xD8\xFF", 3) + noise).ok());
}

void TestJpeg::scanLimit()
{
    JpegOptions options;
    options.progressive = true; // libjpeg's simple progression: 10 scans for colour
    const Result<QByteArray> file = encodeJpeg(makePhoto(64, 64), options);
    QVERIFY(file.ok());
    DecodeLimits limits;
    // 4 is below the file's 10 scans and is refused; 10 passes, so the limit is inclusive.
    limits.maxProgressiveScans = 4;
    const Result<Picture> refused = decode(*file, limits);
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error().contains("scans"), qPrintable(refused.error()));
    limits.maxProgressiveScans = 10;
    QVERIFY(decode(*file, limits).ok());
}

void TestJpeg::sizeLimit()
{
    const Result<QByteArray> file = encodeJpeg(makePhoto(200, 100));
    QVERIFY(file.ok());
    DecodeLimits limits;
    // 199 refuses a 200-wide image; below, 19999 pixels refuses 200*100 = 20000 and 20000 passes,
    // so both limits are inclusive.
    limits.maxWidth = 199;
    const Result<Picture> refused = decode(*file, limits);
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error().contains("too large"), qPrintable(refused.error()));
    limits.maxWidth = 200;
    limits.maxPixels = 200 * 100 - 1;
    QVERIFY(!decode(*file, limits).ok());
    limits.maxPixels = 200 * 100;
    QVERIFY(decode(*file, limits).ok());
}

// Runs the slots under a QCoreApplication; the .moc include is needed because Q_OBJECT is declared
// in this .cpp.
QTEST_GUILESS_MAIN(TestJpeg)
#include "test_jpeg.moc"
