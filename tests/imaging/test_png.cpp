/*
 * Tests the project's PNG encoder and decoder against libpng, zlib and Qt's own reader. The
 * helpers build the inputs: makePicture gives noisy BGR pictures, and buildCase writes every
 * colour type and depth through libpng's writer while working out, from the same samples, the
 * exact picture a decoder must give. hugeHeaderPng and chunk assemble files byte by byte, and
 * chunks() walks a finished file so tests can find IDAT data and CRCs to damage or re-inflate. The
 * TestPng slots round-trip pictures through encodePng and decode, compare the single-thread writer
 * with the banded one, and check that writePngFile replaces files only on success. They also check
 * that truncated, corrupted and oversized files are refused with the expected message.
 */
#include "imaging/codecs.h"
#include "imaging/pngparallel.h"
#include "imaging/revealfile_internal.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "support/testsupport.h"

#include <png.h>
#include <zlib.h>

#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <map>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// Gradients with noise, so that deflate and the filters have real work, plus an alpha plane
// with every value when asked.
Picture makePicture(int width, int height, bool alpha, uint32_t seed = 1)
{
    // Each pixel's three bytes are a gradient taken mod 256 plus noise, clamped to a byte; at x=0,
    // y=0 with noise -4 the first byte is clamp(-4) = 0, not a wrapped 252.
    Picture p(width, height);
    // A fixed seed gives the same picture on every run, so encodes can be compared byte for byte;
    // tests pass different seeds to get distinct pictures.
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            // rng() % 9 is 0..8, shifted here to -4..4.
            const int noise = int(rng() % 9) - 4;
            row[3 * x + 0] = uint8_t(std::clamp((x * 3 + y) % 256 + noise, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp((y * 5) % 256 + noise, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp((x + y * 2) % 256 + noise, 0, 255));
        }
    }
    // Without the flag the picture gets no alpha plane, which roundTrip relies on when it compares
    // the decoded hasAlpha with alpha.
    if (alpha) {
        std::vector<uint8_t> plane(size_t(width) * height);
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t(i * 7 + (rng() % 3));
        p.setAlphaPlane(std::move(plane));
    }
    return p;
}

// What Qt's own PNG reader makes of the file, in the same layout as Picture::toQImage.
void compareWithQt(const QByteArray& file, const Picture& expected)
{
    QImage image;
    // A failing QtTest macro returns only from this helper, so the calling test goes on to its
    // next check.
    QVERIFY(image.loadFromData(file, "PNG"));
    const QImage want = expected.toQImage();
    QCOMPARE(image.size(), want.size());
    // Qt may load the file into a different QImage format than toQImage produces, so the loaded
    // image is converted to want's format before the pixels are compared.
    QCOMPARE(image.convertToFormat(want.format()), want);
}

// The picture as libpng's own reader gives it (blue, green, red and an alpha plane when the file has
// one), independent of the project's decoder and its fast road.
Picture readWithLibpng(const QByteArray& file)
{
    // libpng's simplified API needs a zeroed png_image with its version set before begin_read.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Any failure returns a default Picture; everyLevelReadsBack catches this by checking the
    // width against 640.
    if (!png_image_begin_read_from_memory(&image, file.constData(), size_t(file.size())))
        return {};
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Asking libpng for BGR or BGRA matches Picture's blue-green-red order, so pixels copy across
    // with no channel swap.
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // With the default stride, rows are packed tightly, so row y starts at y*w*channels, as the
    // loop below assumes.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    const int w = int(image.width), h = int(image.height);
    Picture out(w, h);
    std::vector<uint8_t> plane;
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        // The size_t casts keep the offset from overflowing int on large pictures.
        const uint8_t* in = pixels.data() + size_t(y) * size_t(w) * size_t(channels);
        for (int x = 0; x < w; ++x) {
            // The first three bytes of each pixel are B, G, R; the fourth, present only in BGRA,
            // is added to the row-major alpha plane.
            std::copy_n(in + x * channels, 3, out.row(y) + 3 * x);
            if (alpha)
                plane.push_back(in[x * channels + 3]);
        }
    }
    if (alpha)
        out.setAlphaPlane(std::move(plane));
    return out;
}

// Describes one file for writeFixture. The defaults give a non-interlaced 8-bit RGB file with no
// palette or tRNS, which the adaptive-filter fixture in fastRoadMatchesLibpng_data relies on.
struct PngFixture
{
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    // When not empty, these alphas go out as a palette tRNS, entry i applying to palette entry i.
    std::vector<png_byte> paletteAlpha;
    // When set, key goes out as a one-entry colour-key tRNS for grey or RGB files.
    bool hasKey = false;
    png_color_16 key{};
    std::vector<std::vector<uint8_t>> rows; // one byte per sample below 8 bits (libpng packs them)
};

// libpng's write callback: png_get_io_ptr returns the QByteArray registered with png_set_write_fn,
// and each block libpng emits is appended in order, so the array ends up holding the whole file.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Writes a fixture with libpng itself, so that the decoder is checked against files it did not
// make, in every colour type and depth.
QByteArray writeFixture(const PngFixture& f, int width, int height)
{
    QByteArray out;
    // With null error and warning hooks libpng uses its defaults, and errors longjmp to the setjmp
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // After a libpng error, control returns here with a nonzero setjmp value; the structs are
    // freed and an empty array is returned, which decodesEveryKind checks for.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The null flush callback means nothing happens on flush; every byte already goes straight
    // into out.
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, width, height, f.bitDepth, f.colorType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty())
        png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
    if (!f.paletteAlpha.empty())
        png_set_tRNS(png, info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
    // A colour key is written as a tRNS with no alpha array and a count of 1; libpng reads
    // f.key.gray for grey images and the red, green and blue fields for RGB.
    if (f.hasKey)
        png_set_tRNS(png, info, nullptr, 1, &f.key);
    png_write_info(png, info);
    // The rows hold one byte per sample, so for 1-, 2- and 4-bit depths libpng is told to pack
    // them; it is set after write_info and before any row is written.
    if (f.bitDepth < 8)
        png_set_packing(png);
    std::vector<png_bytep> rows;
    for (const auto& r : f.rows)
        rows.push_back(const_cast<png_bytep>(r.data()));
    // png_write_image takes every row at once and, for an interlaced file, builds the Adam7 passes
    // from them itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One palette entry with its tRNS alpha; both the PLTE and tRNS data and the expected pixels are
// taken from it, so they cannot disagree.
struct Rgba
{
    uint8_t r, g, b, a;
};

// A fixture and the picture its decoding must give, built from one reference so that the two
// cannot disagree. levels limits each sample to values the bit depth holds exactly.
struct Case
{
    QByteArray file;
    Picture expected;
};

// For palette types, key means a palette tRNS; for grey and RGB it means a colour key. Rows for
// libpng and the expected BGR pixels and alpha are filled in the same loop from the same samples.
Case buildCase(int colorType, int bitDepth, bool interlaced, bool key)
{
    const int w = 37, h = 23; // odd sizes: partial Adam7 blocks and partial bytes of packed rows
    // These are the PNG colour-type bits: the colour bit is clear for grey (types 0 and 4), type 3
    // is palette, and the alpha bit is set for types 4 and 6.
    const bool grey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
    const bool alphaChannel = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    // The largest sample at each depth: 1, 3, 15 or 255, and 65535 at 16 bits.
    const int maxSample = bitDepth == 16 ? 65535 : (1 << bitDepth) - 1;
    // A 1-bit palette holds 2 entries, a 2-bit one 4, and deeper ones 6, so every index fits the
    // depth.
    const int paletteSize = palette ? std::min(1 << bitDepth, 6) : 0;

    // With transparency, entry 1 is clear and entry 2 half transparent.
    const uint8_t paletteAlphas[6] = {255, uint8_t(key ? 0 : 255), uint8_t(key ? 128 : 255), 255, 255, 255};
    std::vector<Rgba> paletteColours;
    // Entry i is (40i, 255-30i, 17i² mod 256); entry 2, for example, is (80, 195, 68).
    for (int i = 0; i < paletteSize; ++i)
        paletteColours.push_back(
            Rgba{uint8_t(40 * i), uint8_t(255 - 30 * i), uint8_t(17 * i * i % 256), paletteAlphas[i]});

    PngFixture f;
    f.colorType = colorType;
    f.bitDepth = bitDepth;
    f.interlaced = interlaced;
    for (const Rgba& c : paletteColours) {
        f.palette.push_back(png_color{c.r, c.g, c.b});
        // Alphas are added only with a key and in palette order, keeping tRNS entry i paired with
        // PLTE entry i.
        if (key)
            f.paletteAlpha.push_back(c.a);
    }

    // The 8-bit value of a sample at this depth, as a decoder scales it.
    const auto to8 = [&](int sample) { return uint8_t((sample * 255 + maxSample / 2) / maxSample); };
    // At 16 bits the high byte goes first, as PNG stores it; lower depths get one byte per sample,
    // which writeFixture's packing compresses.
    const auto put = [&](std::vector<uint8_t>& row, int sample) {
        if (bitDepth == 16) {
            row.push_back(uint8_t(sample >> 8));
            row.push_back(uint8_t(sample));
        } else {
            row.push_back(uint8_t(sample));
        }
    };
    // 16-bit samples are multiples of 257, which scale to 8 bits without rounding.
    const auto sampleAt = [&](int x, int y, int channel) {
        // The term channel * 5 keeps the three channels of a pixel apart, so a channel swap in the
        // decoder shows up.
        const int v = (x * 7 + y * 13 + channel * 5) % 256;
        if (bitDepth == 16)
            return v * 257;
        // Below 16 bits, v is scaled down to the depth. At 4 bits, v=200 gives 200*15/255 = 11,
        // which to8 turns back into (11*255+7)/15 = 187. At 16 bits, to8 maps v*257 back to v
        // exactly, because 257*255 = 65535.
        return v * maxSample / 255;
    };

    Picture expected(w, h);
    // Every pixel starts opaque and changes only through palette alpha, a colour-key match or an
    // alpha channel.
    std::vector<uint8_t> alpha(size_t(w) * h, 255);
    bool anyAlpha = alphaChannel || key;
    int keySample = 0;
    // Palette files carry transparency through paletteAlpha, so only grey and RGB files get
    // hasKey. The key is pixel (3,0)'s own samples, so at least that pixel is keyed and the
    // expected picture holds a transparent pixel.
    if (key && !palette) {
        f.hasKey = true;
        keySample = sampleAt(3, 0, 0);
        if (grey) {
            f.key.gray = png_uint_16(keySample);
        } else {
            f.key.red = png_uint_16(sampleAt(3, 0, 0));
            f.key.green = png_uint_16(sampleAt(3, 0, 1));
            f.key.blue = png_uint_16(sampleAt(3, 0, 2));
        }
    }
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        uint8_t* out = expected.row(y);
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b, a = 255;
            if (palette) {
                // Indices cycle through the palette; at x=5, y=3 with six entries, (5+6) % 6 = 5.
                // Pixel (1,0) uses entry 1, the clear one when key is set.
                const int index = (x + 2 * y) % paletteSize;
                row.push_back(uint8_t(index));
                const Rgba& c = paletteColours[size_t(index)];
                r = c.r, g = c.g, b = c.b, a = c.a;
            } else if (grey) {
                const int s = sampleAt(x, y, 0);
                put(row, s);
                r = g = b = to8(s);
                // A keyed grey decodes transparent, but its colour values stay as scaled.
                if (key && s == keySample)
                    a = 0;
            } else {
                const int sr = sampleAt(x, y, 0), sg = sampleAt(x, y, 1), sb = sampleAt(x, y, 2);
                put(row, sr);
                put(row, sg);
                put(row, sb);
                r = to8(sr), g = to8(sg), b = to8(sb);
                // All three samples must equal the key's fields, which hold the same ints sampleAt
                // returns, for the pixel to turn transparent.
                if (key && sr == int(f.key.red) && sg == int(f.key.green) && sb == int(f.key.blue))
                    a = 0;
            }
            if (alphaChannel) {
                // The alpha sample has its own pattern; at 16 bits it is a multiple of 257, so to8
                // returns the 8-bit value exactly.
                const int s = bitDepth == 16 ? ((x * 11 + y) % 256) * 257 : (x * 11 + y) % 256;
                put(row, s);
                a = to8(s);
            }
            // The expected picture is B, G, R, while the file rows are R, G, B, so the decoder has
            // to swap the order.
            out[3 * x + 0] = b;
            out[3 * x + 1] = g;
            out[3 * x + 2] = r;
            alpha[size_t(y) * w + x] = a;
        }
        f.rows.push_back(std::move(row));
    }
    // Without any source of alpha the expected picture gets no plane; decodesEveryKind checks that
    // hasAlpha agrees.
    if (anyAlpha)
        expected.setAlphaPlane(std::move(alpha));
    // Decoded pictures report FileType::Png as their source type (decodesEveryKind checks this),
    // so the expected picture carries it too for operator==.
    expected.setSourceType(FileType::Png);
    return Case{writeFixture(f, w, h), std::move(expected)};
}

// PNG stores lengths, dimensions and CRCs as big-endian 32-bit integers.
void putBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The chunk layout is a 4-byte data length, a 4-byte type, the data, then a CRC-32 over the type
// and data but not the length. crc32 seeded with 0 is zlib's starting value.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray c(4, '\0');
    putBigEndian32(reinterpret_cast<uint8_t*>(c.data()), uint32_t(data.size()));
    c += QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    const QByteArray covered = QByteArray(type, 4) + data;
    putBigEndian32(reinterpret_cast<uint8_t*>(crc.data()),
                   uint32_t(crc32(0, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size()))));
    return c + crc;
}

// A well-formed header claiming a huge picture, followed by a little real image data: only a size
// check stands between it and a 30 GB allocation.
QByteArray hugeHeaderPng(uint32_t width, uint32_t height)
{
    // The 13 IHDR bytes are width, height, bit depth 8, colour type 2 (RGB), then compression,
    // filter and interlace method, all left at 0.
    QByteArray ihdr(13, '\0');
    putBigEndian32(reinterpret_cast<uint8_t*>(ihdr.data()), width);
    putBigEndian32(reinterpret_cast<uint8_t*>(ihdr.data()) + 4, height);
    ihdr[8] = 8;
    ihdr[9] = 2;
    // The 4096 zero bytes are valid zlib data but far fewer than the header's rows need; 8192
    // bytes of output room is well above what compress needs for them.
    QByteArray raw(4096, '\0');
    QByteArray deflated(8192, '\0');
    uLongf size = uLongf(deflated.size());
    compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    // compress replaces size with the number of bytes it wrote.
    deflated.resize(qsizetype(size));
    // The signature, then IHDR, IDAT and IEND: the smallest chunk sequence that still forms a
    // valid file.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", deflated) +
           chunk("IEND", QByteArray());
}

// Offsets of the chunks of a PNG file: (type, offset of the length field, data length).
std::vector<std::tuple<QByteArray, qsizetype, qsizetype>> chunks(const QByteArray& file)
{
    std::vector<std::tuple<QByteArray, qsizetype, qsizetype>> list;
    // The scan starts after the 8-byte signature. Each chunk needs 12 bytes of length, type and
    // CRC, and the loop stops when fewer than 12 remain, so a cut file ends the list without
    // reading past its end.
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.constData() + at);
        const qsizetype length = qsizetype(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        // Callers find a chunk's data at offset + 8 and its CRC at offset + 8 + length.
        list.emplace_back(file.mid(at + 4, 4), at, length);
        // A length that runs past the end moves at beyond the file, so the loop stops; mid() clips
        // any data read from such a chunk.
        at += 12 + length;
    }
    return list;
}

} // namespace

// QtTest runs each private slot as a test. When a slot X has a slot X_data, X runs once per row
// that X_data adds and reads that row's columns with QFETCH.
class TestPng : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void everyLevelReadsBack_data();
    void everyLevelReadsBack();
    void parallelMatchesSingleThread();
    void transparentCornerKept();
    void alphaLeftOutOnRequest();
    void transparentPlaceholders_data();
    void transparentPlaceholders();
    void refusesBadOptions();
    void palette1();
    void palette8();
    void palette8RefusesTooManyColours();
    void writtenFileMatchesEncoder_data();
    void writtenFileMatchesEncoder();
    void rowsFilledWhileWritten_data();
    void rowsFilledWhileWritten();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void decodesEveryKind_data();
    void decodesEveryKind();
    void fileDecodeMatchesMemory_data();
    void fileDecodeMatchesMemory();
    void rowsReportedAsDecoded();
    void rowsOfInterlacedReportedOnce();
    void hugeHeaderRefused();
    void limitsApplied_data();
    void limitsApplied();
    void truncatedRefused_data();
    void truncatedRefused();
    void badCrcRefused_data();
    void badCrcRefused();
    void damagedDataRefused();
    void fastRoadMatchesLibpng_data();
    void fastRoadMatchesLibpng();
};

void TestPng::roundTrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("parallel"); // whether the size is meant to take the multi-threaded path

    const struct
    {
        const char* name;
        PngFilter filter;
    } filters[] = {{"none", PngFilter::None}, {"sub", PngFilter::Sub}, {"paeth", PngFilter::Paeth}};
    for (const auto& f : filters) {
        for (bool alpha : {false, true}) {
            const QByteArray suffix = QByteArray(f.name) + (alpha ? " rgba" : " rgb");
            // The row shapes are 41x17 (one band even with 2 threads) and 600x451 (split into
            // bands only with 2 threads), so parallel is true only for the big 2-thread rows.
            QTest::newRow("small 1 thread " + suffix) << 41 << 17 << alpha << int(f.filter) << 5 << 1 << false;
            QTest::newRow("small 2 threads " + suffix) << 41 << 17 << alpha << int(f.filter) << 5 << 2 << false;
            QTest::newRow("big 1 thread " + suffix) << 600 << 451 << alpha << int(f.filter) << 5 << 1 << false;
            QTest::newRow("big 2 threads " + suffix) << 600 << 451 << alpha << int(f.filter) << 5 << 2 << true;
        }
    }
    // Level 0 stores without compressing and level 9 compresses hardest, both at the same big
    // size.
    for (int level : {0, 9}) {
        const QByteArray l = "level " + QByteArray::number(level);
        QTest::newRow(l + " 1 thread") << 600 << 451 << false << int(PngFilter::None) << level << 1 << false;
        QTest::newRow(l + " 2 threads") << 600 << 451 << false << int(PngFilter::None) << level << 2 << true;
        QTest::newRow(l + " paeth rgba 3 threads") << 600 << 451 << true << int(PngFilter::Paeth) << level << 3 << true;
    }
    // Many bands, odd heights, and bands of a few very wide rows, whose compressor is primed with
    // part of a single row.
    QTest::newRow("odd height 7 threads") << 1000 << 1001 << false << int(PngFilter::Paeth) << 6 << 7 << true;
    QTest::newRow("odd height 5 threads rgba") << 999 << 333 << true << int(PngFilter::Sub) << 1 << 5 << true;
    QTest::newRow("wide few rows") << 30000 << 9 << false << int(PngFilter::Paeth) << 5 << 2 << true;
    QTest::newRow("wide few rows none") << 40000 << 7 << true << int(PngFilter::None) << 3 << 7 << true;
}

void TestPng::roundTrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, alpha);
    QFETCH(int, filter);
    QFETCH(int, level);
    QFETCH(int, threads);
    QFETCH(bool, parallel);

    Picture picture = makePicture(width, height, alpha);
    // Guards the data column: if pngBandCount splits pictures differently, rows would stop testing
    // the path their names say, and this check fails first.
    QCOMPARE(detail::pngBandCount(width, height, alpha ? 4 : 3, threads) > 1, parallel);

    PngOptions options;
    options.filter = PngFilter(filter);
    options.level = level;
    options.threads = threads;
    const Result<QByteArray> file = encodePng(picture, options);
    QVERIFY2(file.ok(), qPrintable(file.error()));
    QCOMPARE(sniff(*file), FileType::Png);
    // Byte 24 of a PNG is the IHDR bit depth and byte 25 its colour type (8-byte signature, 4-byte
    // length, 4-byte type, 8 bytes of width and height); 6 is RGBA and 2 is RGB.
    QCOMPARE(uint8_t(file->at(25)), uint8_t(alpha ? 6 : 2)); // IHDR colour type

    const Result<Picture> back = decode(*file);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    // The original is tagged with the source type that decode gives its results, so operator==
    // compares pixels and alpha rather than the tag.
    picture.setSourceType(FileType::Png);
    QCOMPARE(back->hasAlpha(), alpha);
    QVERIFY(*back == picture);
    // The same file must also load through Qt's own PNG reader with identical pixels.
    compareWithQt(*file, picture);
}

void TestPng::everyLevelReadsBack_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("noise"); // nothing to compress: the engines fall back to stored blocks
    // Levels 0 through 9 each get three shapes, so every level's engine is run for plain and Paeth
    // filters, RGB and RGBA, and many bands.
    for (int level = 0; level <= 9; ++level) {
        const QByteArray l = "level " + QByteArray::number(level);
        QTest::newRow(l + " none rgb") << level << int(PngFilter::None) << false << 2 << false;
        QTest::newRow(l + " paeth rgba") << level << int(PngFilter::Paeth) << true << 3 << false;
        QTest::newRow(l + " sub rgb, 16 threads") << level << int(PngFilter::Sub) << false << 16 << false;
    }
    // The noise rows all have alpha, so the alpha plane exists when noise overwrites it.
    for (int level : {1, 4, 9})
        QTest::newRow("level " + QByteArray::number(level) + " noise rgba")
            << level << int(PngFilter::None) << true << 2 << true;
}

void TestPng::everyLevelReadsBack()
{
    // Each level's engine (stored, ISA-L's or libdeflate's bands joined into one stream), read by
    // libpng itself: pixel for pixel, and the same engine for one thread and several.
    QFETCH(int, level);
    QFETCH(int, filter);
    QFETCH(bool, alpha);
    QFETCH(int, threads);
    QFETCH(bool, noise);
    // Each level gets its own seed, level + 11, so rows do not share a picture.
    Picture picture = makePicture(640, 480, alpha, uint32_t(level) + 11);
    if (noise) {
        std::mt19937 rng{uint32_t(level)};
        // Every colour and alpha byte is replaced with random data, leaving deflate no matches to
        // find.
        std::generate(picture.bgr(), picture.bgr() + 640 * 480 * 3, [&] { return uint8_t(rng()); });
        std::generate(picture.alpha(), picture.alpha() + 640 * 480, [&] { return uint8_t(rng()); });
    }
    // Every row, at 640x480, must go through the banded writer, or it would not test the joins
    // between bands.
    QVERIFY(detail::pngBandCount(640, 480, alpha ? 4 : 3, threads) > 1);
    PngOptions options;
    options.level = level;
    options.filter = PngFilter(filter);
    options.threads = threads;
    const Result<QByteArray> file = encodePng(picture, options);
    QVERIFY2(file.ok(), qPrintable(file.error()));
    const Picture back = readWithLibpng(*file);
    QCOMPARE(back.width(), 640);
    QCOMPARE(back.hasAlpha(), alpha);
    QVERIFY(std::equal(back.bgr(), back.bgr() + 640 * 480 * 3, picture.bgr()));
    if (alpha)
        QVERIFY(std::equal(back.alpha(), back.alpha() + 640 * 480, picture.alpha()));
    // The file is one zlib stream that zlib itself inflates to the filtered rows, its Adler-32
    // included: the joins between bands leave nothing for a strict reader to refuse.
    QByteArray stream;
    // Each IDAT's data starts 8 bytes past its length field; joined in file order, the IDAT data
    // forms the single zlib stream.
    for (const auto& [type, at, length] : chunks(*file))
        if (type == "IDAT")
            stream += file->mid(at + 8, length);
    // One filter byte plus width*channels per row: for RGB, 480*(640*3+1) = 922,080 bytes. The one
    // spare byte means a stream that inflates to more is caught by the length check below instead
    // of fitting exactly.
    std::vector<uint8_t> rows(size_t(480) * (640 * (alpha ? 4 : 3) + 1) + 1);
    uLongf rowsLength = uLongf(rows.size());
    QCOMPARE(uncompress(rows.data(), &rowsLength, reinterpret_cast<const Bytef*>(stream.constData()),
                        uLong(stream.size())),
             Z_OK);
    // The stream must inflate to exactly the filtered rows, no more and no fewer.
    QCOMPARE(qsizetype(rowsLength), qsizetype(rows.size() - 1));
}

void TestPng::parallelMatchesSingleThread()
{
    // The bands must not change what the filters and deflate produce beyond the block layout:
    // the compressed size stays within a few percent of libpng's.
    const Picture picture = makePicture(800, 601, false, 7);
    for (PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Paeth}) {
        PngOptions one;
        one.filter = filter;
        one.threads = 1;
        PngOptions many = one;
        many.threads = 4;
        const Result<QByteArray> a = encodePng(picture, one);
        const Result<QByteArray> b = encodePng(picture, many);
        QVERIFY(a.ok() && b.ok());
        QVERIFY(*a != *b); // otherwise the parallel writer was not used
        // A 5% margin: with a = 1,000,000 bytes, b may be at most 1,049,999.
        QVERIFY2(b->size() < a->size() * 105 / 100,
                 qPrintable(QStringLiteral("%1 vs %2 bytes").arg(b->size()).arg(a->size())));
        const Result<Picture> da = decode(*a);
        const Result<Picture> db = decode(*b);
        QVERIFY(da.ok() && db.ok());
        // Both files must decode to the same picture, whatever their blocks look like.
        QVERIFY(*da == *db);
    }
}

void TestPng::transparentCornerKept()
{
    Picture picture = makePicture(640, 480, false);
    // addOpaqueAlpha gives every pixel alpha 255, so exactly one pixel, the last one, is not
    // opaque.
    picture.addOpaqueAlpha();
    picture.alpha()[size_t(640) * 480 - 1] = 0; // bottom right
    // With 2 threads the transparent pixel sits in the last band, so an alpha lost at a band edge
    // would show.
    for (int threads : {1, 2}) {
        PngOptions options;
        options.threads = threads;
        options.filter = PngFilter::Sub;
        const Result<QByteArray> file = encodePng(picture, options);
        QVERIFY(file.ok());
        const Result<Picture> back = decode(*file);
        QVERIFY(back.ok() && back->hasAlpha());
        const uint8_t* a = back->alpha();
        int transparent = 0;
        // Counts every pixel whose alpha is not 255; only the bottom-right one may be.
        for (size_t i = 0; i < size_t(640) * 480; ++i)
            transparent += a[i] != 255;
        QCOMPARE(transparent, 1);
        QCOMPARE(a[size_t(640) * 480 - 1], uint8_t(0));
        // The colour bytes must come back unchanged too, the transparent pixel included.
        QVERIFY(std::equal(back->bgr(), back->bgr() + 640 * 480 * 3, picture.bgr()));
    }
}

void TestPng::alphaLeftOutOnRequest()
{
    const Picture picture = makePicture(50, 40, true);
    PngOptions options;
    options.withAlpha = false;
    const Result<QByteArray> file = encodePng(picture, options);
    QVERIFY(file.ok());
    // Colour type 2 (RGB): the alpha plane is dropped although the picture has one.
    QCOMPARE(uint8_t(file->at(25)), uint8_t(2));
    const Result<Picture> back = decode(*file);
    QVERIFY(back.ok());
    QVERIFY(!back->hasAlpha());
    // Only the colour bytes are compared, since the decoded picture has no alpha to check.
    QVERIFY(std::equal(back->bgr(), back->bgr() + 50 * 40 * 3, picture.bgr()));
}

void TestPng::transparentPlaceholders_data()
{
    QTest::addColumn<int>("side");
    // Sizes go down to 1x1, the smallest picture, which has a single row.
    QTest::newRow("5 x 5") << 5;
    QTest::newRow("2 x 2") << 2;
    QTest::newRow("1 x 1") << 1;
}

void TestPng::transparentPlaceholders()
{
    // The stand-in for a missing picture: black and fully transparent, kept as RGBA.
    QFETCH(int, side);
    Picture picture(side, side);
    picture.setAlphaPlane(std::vector<uint8_t>(size_t(side) * side, 0));
    const Result<QByteArray> file = encodePng(picture, PngOptions{9, PngFilter::None, true, 0});
    QVERIFY2(file.ok(), qPrintable(file.error()));
    // Colour type 6: the file keeps RGBA, although every pixel is the same clear black.
    QCOMPARE(uint8_t(file->at(25)), uint8_t(6));
    const Result<Picture> back = decode(*file);
    QVERIFY(back.ok());
    picture.setSourceType(FileType::Png);
    QVERIFY(*back == picture);
    QImage qt;
    QVERIFY(qt.loadFromData(*file, "PNG"));
    QVERIFY(qt.hasAlphaChannel());
    // The last pixel must read as transparent through Qt's reader as well.
    QCOMPARE(qAlpha(qt.pixel(side - 1, side - 1)), 0);
}

void TestPng::refusesBadOptions()
{
    PngOptions options;
    // Level 10 is beyond the 0 to 9 range the other tests use, and the error must name the level.
    options.level = 10;
    const Result<QByteArray> badLevel = encodePng(makePicture(4, 4, false), options);
    QVERIFY(!badLevel.ok());
    QVERIFY(badLevel.error().contains("level"));
    // A default Picture is empty; each encoder must refuse it rather than write a file.
    const Result<QByteArray> empty = encodePng(Picture());
    QVERIFY(!empty.ok());
    QVERIFY(!encodePngPalette1(Picture()).ok());
    QVERIFY(!encodePngPalette8(makePicture(4, 4, false), -1).ok());
}

void TestPng::palette1()
{
    Picture picture(9, 3);
    // Row 0: greys around the threshold; row 1: saturated colours; row 2: black and white.
    const uint8_t greys[9] = {0, 100, 127, 128, 129, 200, 255, 127, 128};
    for (int x = 0; x < 9; ++x)
        std::fill(picture.row(0) + 3 * x, picture.row(0) + 3 * x + 3, greys[x]);
    // The bytes are in B, G, R memory order: {0,0,255} is red (luma 76, black), {255,255,0} cyan
    // (179, white), {0,255,255} yellow (226, white), {255,0,255} magenta (105, black).
    const uint8_t colours[9][3] = {{0, 0, 255},   {0, 255, 0},  {255, 0, 0},     {255, 255, 0}, {0, 255, 255},
                                   {255, 0, 255}, {10, 10, 10}, {250, 250, 250}, {0, 0, 0}};
    for (int x = 0; x < 9; ++x)
        std::copy(colours[x], colours[x] + 3, picture.row(1) + 3 * x);
    for (int x = 0; x < 9; ++x)
        std::fill(picture.row(2) + 3 * x, picture.row(2) + 3 * x + 3, x % 2 ? 255 : 0);

    const Result<QByteArray> file = encodePngPalette1(picture);
    QVERIFY2(file.ok(), qPrintable(file.error()));
    // A 1-bit palette file: two entries, one bit per pixel.
    QCOMPARE(uint8_t(file->at(24)), uint8_t(1)); // bit depth
    QCOMPARE(uint8_t(file->at(25)), uint8_t(3)); // palette
    const Result<Picture> back = decode(*file);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QVERIFY(!back->hasAlpha());
    // Luma of pure blue (B,G,R = 255,0,0) is 29, of green 150, of red 76, yellow (G+R) 226,
    // cyan (B+G) 179, magenta (B+R) 105.
    const bool white[3][9] = {{false, false, false, true, true, true, true, false, true},
                              {false, true, false, true, true, false, false, true, false},
                              {false, true, false, true, false, true, false, true, false}};
    // Row 0 shows the threshold: grey 127 comes back black and 128 white, so a luma of 128 or more
    // is white. Row 2 alternates black and white starting from black at x=0.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 9; ++x) {
            const uint8_t v = white[y][x] ? 255 : 0;
            const uint8_t* p = back->row(y) + 3 * x;
            QVERIFY2(p[0] == v && p[1] == v && p[2] == v, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }
    QImage qt;
    QVERIFY(qt.loadFromData(*file, "PNG"));
    // Qt's reader must also see the grey 128 pixel as white.
    QCOMPARE(qt.pixel(3, 0), qRgb(255, 255, 255));
}

void TestPng::palette8()
{
    // Exactly 256 colours fit; with an alpha plane the transparency survives through tRNS.
    Picture picture(64, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            // 64x8 gives 512 pixels, with c = (y*64+x) % 256, so each of the 256 colours appears
            // twice. The first byte, c alone, already makes the colours distinct, so the picture
            // holds exactly 256.
            const int c = (y * 64 + x) % 256;
            uint8_t* p = picture.row(y) + 3 * x;
            p[0] = uint8_t(c), p[1] = uint8_t(255 - c), p[2] = uint8_t(c * 3);
        }
    for (bool alpha : {false, true}) {
        Picture source = picture;
        if (alpha) {
            source.addOpaqueAlpha();
            // i = y*64+x, so i % 256 equals c and both copies of a colour get the same alpha,
            // keeping exactly 256 (colour, alpha) pairs. Colours 0 to 15 get alpha 0, 16, … 240.
            for (int i = 0; i < 64 * 8; ++i)
                source.alpha()[i] = (i % 256) < 16 ? uint8_t(i % 256 * 16) : 255;
        }
        const Result<QByteArray> file = encodePngPalette8(source, 6);
        QVERIFY2(file.ok(), qPrintable(file.error()));
        // Bit depth 8 and colour type 3: an 8-bit palette file.
        QCOMPARE(uint8_t(file->at(24)), uint8_t(8));
        QCOMPARE(uint8_t(file->at(25)), uint8_t(3));
        const Result<Picture> back = decode(*file);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        source.setSourceType(FileType::Png);
        QVERIFY(*back == source);
        compareWithQt(*file, source);
    }
}

void TestPng::palette8RefusesTooManyColours()
{
    // Pixel x has first byte x and second byte x >> 8, so x=256 gives (0, 1, ...) against x=0's
    // (0, 0, ...): 257 distinct colours, one more than fits.
    Picture picture(257, 1);
    for (int x = 0; x < 257; ++x) {
        picture.row(0)[3 * x] = uint8_t(x);
        picture.row(0)[3 * x + 1] = uint8_t(x >> 8);
    }
    const Result<QByteArray> file = encodePngPalette8(picture);
    QVERIFY(!file.ok());
    QVERIFY2(file.error().contains("256"), qPrintable(file.error()));
}

void TestPng::writtenFileMatchesEncoder_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("threads");
    // The threads=1 rows take libpng's writer; the others split into bands, through the stored,
    // ISA-L and libdeflate engines.
    QTest::newRow("libpng, small") << 41 << 17 << false << int(PngFilter::None) << 5 << 1;
    QTest::newRow("libpng, rgba sub") << 300 << 200 << true << int(PngFilter::Sub) << 9 << 1;
    QTest::newRow("bands none") << 600 << 451 << false << int(PngFilter::None) << 5 << 2;
    QTest::newRow("bands paeth rgba") << 600 << 451 << true << int(PngFilter::Paeth) << 1 << 3;
    QTest::newRow("bands stored") << 1000 << 1001 << false << int(PngFilter::Sub) << 0 << 7;
    QTest::newRow("many bands, odd height") << 999 << 333 << true << int(PngFilter::None) << 6 << 5;
    // Level 0 of this size puts more than 16 MB in one band: several IDAT chunks a band.
    QTest::newRow("bands over one chunk") << 4000 << 3001 << false << int(PngFilter::None) << 0 << 2;
}

void TestPng::writtenFileMatchesEncoder()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, alpha);
    QFETCH(int, filter);
    QFETCH(int, level);
    QFETCH(int, threads);
    const Picture picture = makePicture(width, height, alpha, 3);
    PngOptions options;
    options.filter = PngFilter(filter);
    options.level = level;
    options.threads = threads;
    const Result<QByteArray> inMemory = encodePng(picture, options);
    QVERIFY2(inMemory.ok(), qPrintable(inMemory.error()));

    QTemporaryDir dir;
    const QString path = dir.filePath("written.png");
    QVERIFY(test::writeAll(path, QByteArray(100, 'x'))); // replaced, not appended to
    const Status written = writePngFile(path, picture, options);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    const QByteArray file = test::readAll(path);
    // The file written to disk must equal encodePng's bytes exactly, for the same picture and
    // options.
    QCOMPARE(file.size(), inMemory->size());
    QVERIFY(file == *inMemory);
    // Hidden files are listed too, so a temporary file left behind by the write would make this
    // fail.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"written.png"});
    const Result<Picture> back = decode(file);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->hasAlpha(), alpha);
}

void TestPng::rowsFilledWhileWritten_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("threads");
    // The small row stays on libpng's writer; the others cover the stored, ISA-L and libdeflate
    // band engines.
    QTest::newRow("libpng, small") << 41 << 17 << false << int(PngFilter::None) << 5 << 2;
    QTest::newRow("stored bands") << 600 << 451 << false << int(PngFilter::Sub) << 0 << 2;
    QTest::newRow("ISA-L bands, history above") << 600 << 451 << false << int(PngFilter::None) << 1 << 2;
    QTest::newRow("ISA-L bands, paeth rgba") << 600 << 451 << true << int(PngFilter::Paeth) << 2 << 3;
    QTest::newRow("libdeflate bands") << 999 << 333 << false << int(PngFilter::None) << 5 << 2;
    QTest::newRow("libdeflate bands, paeth, 5 threads") << 999 << 333 << true << int(PngFilter::Paeth) << 7 << 5;
}

// Rows written from the top down while the file is written (the hide's hidden bits going in) give
// the file that the finished picture gives: no band is compressed from rows not yet final, though
// the filling is slow enough that every other thread is waiting for it.
void TestPng::rowsFilledWhileWritten()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, alpha);
    QFETCH(int, filter);
    QFETCH(int, level);
    QFETCH(int, threads);
    const Picture finished = makePicture(width, height, alpha, 5);
    PngOptions options;
    options.filter = PngFilter(filter);
    options.level = level;
    options.threads = threads;
    const Result<QByteArray> expected = encodePng(finished, options);
    QVERIFY2(expected.ok(), qPrintable(expected.error()));

    // A different seed, so any row compressed before the filler copied it differs from the
    // finished picture and changes the file's bytes.
    Picture working = makePicture(width, height, alpha, 6);
    int calls = 0;
    int lastReported = 0;
    // The filler copies 16 rows at a time, sleeping 2 ms before each batch, and then reports that
    // rows [0, end) are final.
    const RowFiller fill = [&](const std::function<void(int)>& rowsFinal) {
        for (int y = 0; y < height; y += 16) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int end = std::min(height, y + 16);
            // One memcpy covers all the batch's rows, which relies on the rows lying one after
            // another in memory.
            std::memcpy(working.row(y), finished.row(y), size_t(end - y) * size_t(width) * 3);
            if (alpha)
                std::memcpy(working.alpha() + size_t(y) * size_t(width), finished.alpha() + size_t(y) * size_t(width),
                            size_t(end - y) * size_t(width));
            rowsFinal(end);
            lastReported = end;
            ++calls;
        }
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("filled.png");
    const Status written = writePngFile(path, working, options, fill);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    // One call per 16 rows, rounded up: height 451 gives (451+15)/16 = 29 calls, the last covering
    // rows 448 to 450 and reporting 451.
    QCOMPARE(calls, (height + 15) / 16);
    QCOMPARE(lastReported, height);
    QVERIFY(test::readAll(path) == *expected);
}

void TestPng::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder"); // else the file-size limit of a full disk
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("inParts"); // the limit falls after the first band has gone out
    // Each failure is tried with libpng's writer and with bands; the part-way rows fail after some
    // data has already been written.
    QTest::newRow("read-only folder, libpng") << true << 1 << false;
    QTest::newRow("read-only folder, bands") << true << 2 << false;
    QTest::newRow("disk full at the start, libpng") << false << 1 << false;
    QTest::newRow("disk full at the start, bands") << false << 3 << false;
    QTest::newRow("disk full part-way, libpng") << false << 1 << true;
    QTest::newRow("disk full part-way, bands") << false << 3 << true;
}

void TestPng::failedWriteKeepsOldFile()
{
    QFETCH(bool, readOnlyFolder);
    QFETCH(int, threads);
    QFETCH(bool, inParts);
    QTemporaryDir dir;
    const QString folder = dir.filePath("out");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/carrier.png";
    const QByteArray old("the old carrier");
    QVERIFY(test::writeAll(path, old));
    const Picture picture = makePicture(900, 700, false, 9);
    PngOptions options;
    options.level = 1;
    options.threads = threads;
    // The size in memory sets the part-way limit; it must be over 1 MB so that half of it still
    // lets real data out before the write fails.
    const qint64 full = encodePng(picture, options)->size();
    QVERIFY(full > 1024 * 1024);

    Status written;
    if (readOnlyFolder) {
        // Read and execute only: nothing new can be created in the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // If the folder stays writable, as for a superuser, its permissions are restored before
        // skipping so QTemporaryDir can remove it.
        if (access(folder.toLocal8Bit().constData(), W_OK) == 0) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("running with rights that ignore folder permissions");
        }
        written = writePngFile(path, picture, options);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // By default SIGXFSZ ends the process when a write crosses RLIMIT_FSIZE; ignoring it makes
        // the write fail with an error instead.
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // 20 bytes is less than the signature and IHDR chunk together (33), so the first write
        // fails; full/2 lets about half the file out first.
        small.rlim_cur = rlim_t(inParts ? full / 2 : 20);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        written = writePngFile(path, picture, options);
        // The limit and the handler are restored before any check runs, so a failed check cannot
        // leave the test process limited.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }
    QVERIFY(!written.ok());
    QVERIFY2(written.error().startsWith("Cannot write \"" + QDir::toNativeSeparators(path) + "\""),
             qPrintable(written.error()));
    // The old content must survive unchanged, and no temporary file may remain next to it.
    QCOMPARE(test::readAll(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"carrier.png"});
}

void TestPng::decodesEveryKind_data()
{
    QTest::addColumn<int>("colorType");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<bool>("transparency"); // tRNS: palette alphas or a colour key

    const struct
    {
        const char* name;
        int type;
        int depth;
        bool trns;
    } kinds[] = {
        {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false},
        {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, false},
        {"palette 4-bit tRNS", PNG_COLOR_TYPE_PALETTE, 4, true},
        {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"palette 8-bit tRNS", PNG_COLOR_TYPE_PALETTE, 8, true},
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false},
        {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey 8-bit colour key", PNG_COLOR_TYPE_GRAY, 8, true},
        {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
        {"rgb 8-bit", PNG_COLOR_TYPE_RGB, 8, false},
        {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, false},
        {"rgb 8-bit colour key", PNG_COLOR_TYPE_RGB, 8, true},
        {"rgb 16-bit colour key", PNG_COLOR_TYPE_RGB, 16, true},
        {"rgba 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"rgba 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    };
    for (const auto& k : kinds) {
        // Each kind is tested both plain and Adam7-interlaced.
        QTest::newRow(k.name) << k.type << k.depth << false << k.trns;
        QTest::newRow(QByteArray(k.name) + " interlaced") << k.type << k.depth << true << k.trns;
    }
}

void TestPng::decodesEveryKind()
{
    QFETCH(int, colorType);
    QFETCH(int, bitDepth);
    QFETCH(bool, interlaced);
    QFETCH(bool, transparency);

    const Case c = buildCase(colorType, bitDepth, interlaced, transparency);
    // An empty file means libpng's writer refused the fixture.
    QVERIFY(!c.file.isEmpty());
    const Result<Picture> decoded = decode(c.file);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    QCOMPARE(decoded->width(), c.expected.width());
    QCOMPARE(decoded->height(), c.expected.height());
    QCOMPARE(decoded->hasAlpha(), c.expected.hasAlpha());
    QCOMPARE(decoded->sourceType(), FileType::Png);
    QVERIFY(*decoded == c.expected);

    // probe reads only the header but must report the same size decode produced.
    const Result<Probe> header = probe(c.file);
    QVERIFY(header.ok());
    QCOMPARE(header->size, QSize(decoded->width(), decoded->height()));

    // Read from the file a block at a time, the same picture.
    QTemporaryDir dir;
    const QString path = dir.filePath("kind.png");
    QVERIFY(test::writeAll(path, c.file));
    // decodeFile reads from disk rather than memory and must give an identical picture.
    const Result<Picture> fromFile = decodeFile(path);
    QVERIFY2(fromFile.ok(), qPrintable(fromFile.error()));
    QCOMPARE(fromFile->hasAlpha(), c.expected.hasAlpha());
    QVERIFY(*fromFile == *decoded);
}

void TestPng::fileDecodeMatchesMemory_data()
{
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<double>("keep"); // the share of the file left; 1: whole
    for (bool interlaced : {false, true}) {
        const QByteArray kind = interlaced ? "interlaced, " : "";
        // The fractions range from a few bytes of header to nearly the whole file.
        for (double keep : {1.0, 0.002, 0.02, 0.3, 0.6, 0.95}) {
            QTest::newRow(kind + QByteArray::number(keep * 100) + " %") << interlaced << keep;
        }
    }
}

void TestPng::fileDecodeMatchesMemory()
{
    // Larger than the reader's block, so that libpng's requests straddle blocks; the whole file
    // gives the same picture, a cut one the same error, as the decoder of the bytes in memory.
    QFETCH(bool, interlaced);
    QFETCH(double, keep);
    QByteArray file;
    if (interlaced) {
        file = buildCase(PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false).file;
    } else {
        PngOptions options;
        options.level = 0;
        options.threads = 2;
        // Level 0 stores the data uncompressed, which pushes this picture's file over the 1 MB
        // checked next.
        file = *encodePng(makePicture(700, 500, true, 4), options);
        QVERIFY(file.size() > 1024 * 1024);
    }
    // Fractional byte counts are truncated: a 1,200,000-byte file at 0.002 keeps 2400 bytes.
    const QByteArray bytes = file.left(qsizetype(file.size() * keep));
    QTemporaryDir dir;
    const QString path = dir.filePath("carrier.png");
    QVERIFY(test::writeAll(path, bytes));
    const Result<Picture> fromMemory = decode(bytes);
    const Result<Picture> fromFile = decodeFile(path);
    QCOMPARE(fromFile.ok(), fromMemory.ok());
    // Only the whole file may decode; every cut must fail from both sources.
    QCOMPARE(fromMemory.ok(), keep == 1.0);
    if (fromMemory.ok()) {
        QVERIFY(*fromFile == *fromMemory);
    } else {
        // The file decoder's message is the memory decoder's message wrapped by fileReadError with
        // the path.
        QCOMPARE(fromFile.error(), fileReadError(path, fromMemory.error()));
    }
}

void TestPng::rowsReportedAsDecoded()
{
    const Picture picture = makePicture(70, 300, true);
    const Result<QByteArray> file = encodePng(picture, PngOptions{});
    QVERIFY(file.ok());

    std::vector<int> calls;
    const uint8_t* raster = nullptr;
    // Starts true and is only ever ANDed, so one bad callback makes the test fail at the end.
    bool rowsFinal = true;
    const Result<Picture> back = decode(*file, {}, [&](const Picture& partial, int rowsDone) {
        if (calls.empty())
            raster = partial.bgr();
        // The storage must stay put while a reader may be looking at the finished rows.
        rowsFinal = rowsFinal && partial.bgr() == raster && partial.width() == 70 && partial.height() == 300;
        // Every row reported as done already holds its final content.
        const int from = calls.empty() ? 0 : calls.back();
        for (int y = from; y < rowsDone; ++y)
            rowsFinal = rowsFinal && std::equal(partial.row(y), partial.row(y) + 70 * 3, picture.row(y)) &&
                        std::equal(partial.alpha() + y * 70, partial.alpha() + (y + 1) * 70, picture.alpha() + y * 70);
        calls.push_back(rowsDone);
    });
    QVERIFY(back.ok());
    QVERIFY(rowsFinal);
    // Reports come every 64 rows and once at the end: 300 = 4*64 + 44 gives 64, 128, 192, 256,
    // 300.
    QCOMPARE(calls, (std::vector<int>{64, 128, 192, 256, 300}));
    // The finished picture must use the same buffer that the partial reports showed.
    QCOMPARE(back->bgr(), raster);
}

void TestPng::rowsOfInterlacedReportedOnce()
{
    const Case c = buildCase(PNG_COLOR_TYPE_RGB, 8, true, false);
    std::vector<int> calls;
    const Result<Picture> back = decode(c.file, {}, [&](const Picture&, int rowsDone) { calls.push_back(rowsDone); });
    QVERIFY(back.ok());
    // An interlaced row is final only after the last Adam7 pass, so the only report is at full
    // height.
    QCOMPARE(calls, (std::vector<int>{c.expected.height()}));
}

void TestPng::hugeHeaderRefused()
{
    const QByteArray file = hugeHeaderPng(100000, 100000);
    const Result<Probe> header = probe(file);
    QVERIFY2(header.ok(), qPrintable(header.error())); // the header itself is valid
    // probe accepts the valid header and reports its size; only decode refuses it.
    QCOMPARE(header->size, QSize(100000, 100000));

    const Result<Picture> decoded = decode(file);
    QVERIFY(!decoded.ok());
    // The message must name the side that is over the limit.
    QVERIFY2(decoded.error().contains("too large") && decoded.error().contains("100000"), qPrintable(decoded.error()));

    // Within the side limit, the pixel count is what the message must name.
    const Result<Picture> square = decode(hugeHeaderPng(65535, 65535));
    QVERIFY(!square.ok());
    // 65535 * 65535 = 4,294,836,225 pixels, which is 4294.84 megapixels against the 300 megapixel
    // limit; the sides are within their limit, so it is not named.
    QVERIFY2(square.error().contains("4294.84 megapixels") && square.error().contains("limit of 300 megapixels") &&
                 !square.error().contains("limit of 65535"),
             qPrintable(square.error()));

    // Even with the caller's limits lifted, the size arithmetic refuses a raster that cannot exist
    // before libpng allocates its row buffers.
    DecodeLimits none;
    none.maxWidth = none.maxHeight = INT_MAX;
    none.maxPixels = std::numeric_limits<qint64>::max();
    // 0x7fffffff squared cannot be held by any raster the size arithmetic can represent, so decode
    // must fail even with no limits.
    const Result<Picture> unlimited = decode(hugeHeaderPng(0x7fffffff, 0x7fffffff), none);
    QVERIFY(!unlimited.ok());
}

void TestPng::limitsApplied_data()
{
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<qint64>("maxPixels");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("named");    // the limit the message names
    QTest::addColumn<QString>("notNamed"); // a limit the picture keeps to, which it must not name
    // The picture is exactly 120x80 = 9600 pixels, equal to this limit.
    QTest::newRow("within") << 120 << 80 << qint64(120 * 80) << true << QString() << QString();
    QTest::newRow("too wide") << 119 << 80 << qint64(1000000) << false << "limit of 119 x 80 pixels" << "megapixels";
    QTest::newRow("too high") << 120 << 79 << qint64(1000000) << false << "limit of 120 x 79 pixels" << "megapixels";
    // 120*80 - 1 = 9599 pixels, 0.009599 megapixels, against the picture's 0.0096. The sides are
    // within 1000 x 1000, so the message must not name them.
    QTest::newRow("too many pixels") << 1000 << 1000 << qint64(120 * 80 - 1) << false
                                     << "0.0096 megapixels, more than the limit of 0.009599 megapixels" << "1000 x 1000";
}

void TestPng::limitsApplied()
{
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(qint64, maxPixels);
    QFETCH(bool, accepted);
    QFETCH(QString, named);
    QFETCH(QString, notNamed);
    const Result<QByteArray> file = encodePng(makePicture(120, 80, false));
    QVERIFY(file.ok());
    DecodeLimits limits;
    limits.maxWidth = maxWidth;
    limits.maxHeight = maxHeight;
    limits.maxPixels = maxPixels;
    const Result<Picture> decoded = decode(*file, limits);
    QCOMPARE(decoded.ok(), accepted);
    if (!accepted) {
        QVERIFY2(decoded.error().contains("too large"), qPrintable(decoded.error()));
        QVERIFY2(decoded.error().contains(named) && !decoded.error().contains(notNamed), qPrintable(decoded.error()));
    }
}

void TestPng::truncatedRefused_data()
{
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<double>("keep");
    for (bool interlaced : {false, true}) {
        const QByteArray kind = interlaced ? "interlaced " : "";
        // The cuts range from inside the header to just short of the end of the image data.
        QTest::newRow(kind + "in the header") << interlaced << 0.002;
        QTest::newRow(kind + "at a tenth") << interlaced << 0.1;
        QTest::newRow(kind + "at half") << interlaced << 0.5;
        QTest::newRow(kind + "near the end of the image data") << interlaced << 0.97;
    }
}

void TestPng::truncatedRefused()
{
    QFETCH(bool, interlaced);
    QFETCH(double, keep);
    QByteArray file;
    if (interlaced) {
        file = buildCase(PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false).file;
    } else {
        const Result<QByteArray> encoded = encodePng(makePicture(200, 200, false), PngOptions{});
        QVERIFY(encoded.ok());
        file = *encoded;
    }
    // Never fewer than 12 bytes, so even the smallest cut keeps the 8-byte signature and the start
    // of IHDR.
    const QByteArray cut = file.left(std::max<qsizetype>(12, qsizetype(file.size() * keep)));
    QVERIFY(cut.size() < file.size() - 12); // the image data itself is cut, not just IEND
    const Result<Picture> decoded = decode(cut);
    QVERIFY(!decoded.ok());
    QVERIFY2(decoded.error().contains("truncated"), qPrintable(decoded.error()));
}

void TestPng::badCrcRefused_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("last"); // the last chunk of that type rather than the first
    QTest::newRow("IHDR") << QByteArray("IHDR") << false;
    QTest::newRow("first IDAT") << QByteArray("IDAT") << false;
    QTest::newRow("last IDAT") << QByteArray("IDAT") << true;
}

void TestPng::badCrcRefused()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, last);
    const Result<QByteArray> encoded = encodePng(makePicture(100, 100, false), PngOptions{});
    QVERIFY(encoded.ok());
    QByteArray file = *encoded;
    qsizetype crcAt = -1;
    int idats = 0;
    for (const auto& [t, at, length] : chunks(file)) {
        if (t != type)
            continue;
        // IDAT chunks are counted so the test can confirm that first and last are different
        // chunks.
        idats += t == "IDAT";
        // The first matching chunk is kept unless last is set; then each later match replaces it.
        if (crcAt < 0 || last)
            crcAt = at + 8 + length;
    }
    QVERIFY(crcAt > 0);
    if (type == "IDAT")
        QVERIFY(idats > 1); // first and last are different chunks
    // Flipping the low bit of the CRC's first byte leaves the chunk data intact, so only the CRC
    // check can catch it.
    file[crcAt] = char(file[crcAt] ^ 0x01);
    const Result<Picture> decoded = decode(file);
    QVERIFY(!decoded.ok());
    QVERIFY2(decoded.error().contains("CRC"), qPrintable(decoded.error()));
}

void TestPng::damagedDataRefused()
{
    // Flipped bits inside the compressed data: whichever check trips first (the inflater or
    // the CRC), the result is an error and not a picture with wrong pixels.
    const Result<QByteArray> encoded = encodePng(makePicture(100, 100, false), PngOptions{});
    QVERIFY(encoded.ok());
    // A fixed seed gives the same 20 flip positions on every run, and a failure names its offset
    // in the message.
    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
        QByteArray file = *encoded;
        const qsizetype at = 45 + qsizetype(rng() % uint32_t(file.size() - 45 - 24));
        // Exactly one bit of the chosen byte is flipped.
        file[at] = char(file[at] ^ (1 << (rng() % 8)));
        const Result<Picture> decoded = decode(file);
        QVERIFY2(!decoded.ok(), qPrintable(QStringLiteral("flip at %1").arg(at)));
        QVERIFY(!decoded.error().isEmpty());
    }
}

void TestPng::fastRoadMatchesLibpng_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fast"); // whether the fast reader must be the one that answers

    // The rows marked true are 8-bit, non-interlaced RGB and RGBA files without tRNS; a colour
    // key, interlacing, 16 bits, grey or palette send the file to libpng.
    QTest::newRow("libpng rgb") << buildCase(PNG_COLOR_TYPE_RGB, 8, false, false).file << true;
    QTest::newRow("libpng rgba") << buildCase(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false).file << true;
    QTest::newRow("rgb colour key") << buildCase(PNG_COLOR_TYPE_RGB, 8, false, true).file << false;
    QTest::newRow("rgb interlaced") << buildCase(PNG_COLOR_TYPE_RGB, 8, true, false).file << false;
    QTest::newRow("rgba 16-bit") << buildCase(PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false).file << false;
    QTest::newRow("grey") << buildCase(PNG_COLOR_TYPE_GRAY, 8, false, false).file << false;
    QTest::newRow("palette") << buildCase(PNG_COLOR_TYPE_PALETTE, 8, false, false).file << false;

    // libpng's adaptive filters over a larger picture: every filter type, row after row.
    {
        const Picture p = makePicture(300, 200, false, 3);
        PngFixture f;
        for (int y = 0; y < 200; ++y) {
            std::vector<uint8_t> row(900);
            for (int x = 0; x < 300; ++x)
                for (int c = 0; c < 3; ++c)
                    row[size_t(3 * x + c)] = p.row(y)[3 * x + 2 - c];
            f.rows.push_back(std::move(row));
        }
        QTest::newRow("libpng adaptive filters") << writeFixture(f, 300, 200) << true;
    }
    for (int level : {1, 5, 9}) {
        for (bool alpha : {false, true}) {
            PngOptions options;
            options.level = level;
            options.filter = alpha ? PngFilter::Paeth : PngFilter::Sub;
            options.threads = 2;
            // The project's own banded files, at three levels, with and without alpha, must all
            // take the fast reader.
            const QByteArray file = *encodePng(makePicture(300, 200, alpha, uint32_t(level)), options);
            QTest::newRow(qPrintable(QStringLiteral("ours, level %1%2").arg(level).arg(alpha ? " rgba" : "")))
                << file << true;
        }
    }

    // Damaged: the fast reader gives up and libpng words the error.
    const QByteArray sound = *encodePng(makePicture(300, 200, false, 4), PngOptions{});
    // Files cut at several points, from a tenth to just short of the end.
    for (double keep : {0.1, 0.5, 0.9, 0.999})
        QTest::newRow(qPrintable(QStringLiteral("cut at %1").arg(keep))) << sound.left(qsizetype(sound.size() * keep))
                                                                        << false;
    // The offset and data length of the first IDAT, which the damaged rows below alter.
    qsizetype idatAt = -1, idatLength = 0;
    for (const auto& [type, at, length] : chunks(sound))
        if (type == "IDAT" && idatAt < 0) {
            idatAt = at;
            idatLength = length;
        }
    // The first IDAT's CRC is recomputed over its type and data, so the CRC passes and only
    // inflation or the Adler-32 check can find the damage.
    const auto withCrc = [&](QByteArray file) {
        const QByteArray covered = file.mid(idatAt + 4, 4 + idatLength);
        putBigEndian32(reinterpret_cast<uint8_t*>(file.data() + idatAt + 8 + idatLength),
                       uint32_t(crc32(0, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size()))));
        return file;
    };
    for (const qsizetype offset : {qsizetype(3), idatLength / 2, idatLength - 6}) {
        QByteArray flipped = sound;
        // Bit 4 is flipped at three offsets into the data: near its start, in the middle, and 6
        // bytes before its end.
        flipped[idatAt + 8 + offset] = char(flipped[idatAt + 8 + offset] ^ 0x10);
        QTest::newRow(qPrintable(QStringLiteral("data flipped at %1, CRC right").arg(offset))) << withCrc(flipped)
                                                                                             << false;
    }
    QByteArray adler = sound;
    // The last data byte of the first IDAT, which this row treats as part of the Adler-32.
    adler[idatAt + 8 + idatLength - 1] = char(adler[idatAt + 8 + idatLength - 1] ^ 0x01);
    QTest::newRow("Adler-32 wrong, CRC right") << withCrc(adler) << false;
    QByteArray crc = sound;
    // The first byte of the CRC itself is flipped, with the data left intact.
    crc[idatAt + 8 + idatLength] = char(crc[idatAt + 8 + idatLength] ^ 0x01);
    QTest::newRow("CRC wrong") << crc << false;
}

void TestPng::fastRoadMatchesLibpng()
{
    // The decoder's fast reader against libpng's: the same pixels, the same rows reported on the
    // way, the same error text, and the fast reader answering for the plain files it takes.
    QFETCH(QByteArray, file);
    QFETCH(bool, fast);
    std::vector<int> fastRows, libpngRows;
    // Each starts at the opposite of its own road, so a call that never writes it fails whenever
    // that road is expected.
    detail::PngRoad fastTaken = detail::PngRoad::Libpng, libpngTaken = detail::PngRoad::Fast;
    // The same file is decoded twice, once with the fast road asked for and once with libpng
    // forced, and each reports which road answered.
    const Result<Picture> a = detail::decodePngBy(file, {}, [&](const Picture&, int rows) { fastRows.push_back(rows); },
                                                  detail::PngRoad::Fast, &fastTaken);
    const Result<Picture> b = detail::decodePngBy(
        file, {}, [&](const Picture&, int rows) { libpngRows.push_back(rows); }, detail::PngRoad::Libpng, &libpngTaken);
    QCOMPARE(libpngTaken, detail::PngRoad::Libpng);
    QCOMPARE(fastTaken, fast ? detail::PngRoad::Fast : detail::PngRoad::Libpng);
    QCOMPARE(a.ok(), b.ok());
    if (!b.ok()) {
        // When both fail, the fast reader must hand over to libpng, so the error text must match
        // exactly.
        QCOMPARE(a.error(), b.error());
        return;
    }
    QVERIFY(*a == *b);
    QCOMPARE(a->hasAlpha(), b->hasAlpha());
    if (a->hasAlpha())
        QVERIFY(std::equal(a->alpha(), a->alpha() + size_t(a->width()) * size_t(a->height()), b->alpha()));
    // Both roads must report the same rows in the same order as they decode.
    QCOMPARE(fastRows, libpngRows);
}

// Builds main() without a GUI application; the moc include is needed because a Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPng)
#include "test_png.moc"
