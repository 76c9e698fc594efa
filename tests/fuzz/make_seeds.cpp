// Writes the seed corpus of every fuzz target from our own writers: small valid files of each kind,
// one folder per target under the folder given on the command line. The fuzzer starts from these,
// and the replayers run them as a check that every valid file still parses without a fault.
#include "core/codec.h"
#include "core/installation.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "core/seal.h"
#include "core/thumblink.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats_internal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

using namespace orvelle;


namespace {

// The folder given on the command line; every seed folder and the DNG scratch file are built under
// it, so main sets it before any writer runs.
QString g_root;
// Counts seeds that could not be made or written; the run goes on writing the rest, and main
// returns 1 when this is above zero.
int g_failures = 0;

// The target's folder is made on every call, which does nothing when it exists; an existing seed
// is truncated, so a second run overwrites rather than appends, and a short write counts as a
// failure like a failed open.
void write(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(g_root + QLatin1Char('/') + target);
    QFile f(g_root + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", qPrintable(target), qPrintable(name));
        ++g_failures;
    }
}

// A seed that a writer failed to make is a failure of the run: a missing writer would otherwise
// leave a format without seeds unnoticed.
void write(const QString& target, const QString& name, const Result<QByteArray>& bytes, const QByteArray& prefix = {})
{
    // A writer's error is printed with the seed's name and nothing is written for it.
    if (!bytes) {
        std::fprintf(stderr, "%s/%s: %s\n", qPrintable(target), qPrintable(name), qPrintable(bytes.error()));
        ++g_failures;
        return;
    }
    // The prefix is the selector byte of the targets whose first input byte picks a decoder: for
    // example a prefix of 2 before TGA bytes lands on the fuzz_qtformats table's third entry, its
    // TGA plug-in.
    write(target, name, prefix + *bytes);
}

Picture gradient(int w, int h, bool alpha)
{
    // Rows hold three bytes per pixel, which the indexing below relies on; the first channel ramps
    // across the width, the second down the height, and the third is a pattern of x XOR y.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.row(y) + 3 * x;
            // max(1, w - 1) keeps a one-pixel-wide picture from dividing by zero; with w = 24 the
            // ramp runs 0 at x = 0, 133 at x = 12 (12 * 255 / 23) and 255 at x = 23.
            px[0] = uint8_t(x * 255 / std::max(1, w - 1));
            px[1] = uint8_t(y * 255 / std::max(1, h - 1));
            // (x ^ y) * 16 wraps in uint8_t, so the third channel repeats every 16 steps of x ^ y.
            px[2] = uint8_t((x ^ y) * 16);
        }
    if (alpha) {
        // One alpha byte per pixel, w * h in all; i * 7 wraps modulo 256, so neighbouring pixels
        // differ by 7.
        std::vector<uint8_t> a(size_t(w) * h);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = uint8_t(i * 7);
        p.setAlphaPlane(std::move(a));
    }
    return p;
}

Picture fewColours(int w, int h)
{
    // A checkerboard of 4 x 4 cells, first and third channels 0 or 255 together, for the palette
    // encoders and the one-bit formats.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.row(y) + 3 * x;
            px[0] = px[1] = px[2] = ((x / 4 + y / 4) % 2) ? 255 : 0;
            // The second channel is replaced by a step every eight columns; for 24 columns that
            // gives 0, 60 and 120, so with the checkerboard the picture has at most six colours.
            px[1] = uint8_t((x / 8) * 60);
        }
    return p;
}

// An ID key of the composer's shape: 200 characters of the generator's alphabet and a personal part.
QString idKey(int salt)
{
    // Each character lies in 0x24..0x7E, a run of 91 codes; the salt shifts the sequence, so salt
    // 1 starts with 0x25 and salts 1 to 4 give different keys, and the appended part carries a
    // non-ASCII letter to exercise text encoding.
    QString key;
    for (int i = 0; i < 200; ++i)
        key += QChar(0x24 + (i * 7 + salt) % (0x7E - 0x24 + 1));
    return key + QStringLiteral("Alice é");
}

QByteArray textEntry(payload::AccessMode mode, const QString& key)
{
    // The header lines take the mode and the key twice; the body adds a plain line, a line with
    // accented letters and an empty last line.
    QStringList lines = payload::headerLines(mode, payload::FormatPng, key, key);
    lines << QStringLiteral("Hello") << QStringLiteral("déjà vu") << QString();
    return payload::textEntry(lines);
}

payload::PackInput packInput(const QByteArray& image, const QString& sealKey)
{
    // Both times are fixed so that the archive, and with it every carrier, comes out with the same
    // bytes on every run.
    payload::PackInput in;
    in.imageName = QStringLiteral("hidden.png");
    in.imageBytes = image;
    in.imageTime = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    in.encodeTime = QDateTime(QDate(2024, 5, 2), QTime(8, 30));
    // The text entry is always the ordinary-mode one keyed with idKey(1); callers pass idKey(1) as
    // sealKey for sealed seeds and an empty key otherwise.
    in.textEntry = textEntry(payload::AccessMode::Ordinary, idKey(1));
    in.sealKey = sealKey;
    return in;
}

// An interlaced (Adam7) PNG of a picture, written with libpng directly: our encoder writes plain
// files only, and interlaced carriers take another road through both reveals.
Result<QByteArray> interlacedPng(const Picture& picture)
{
    QByteArray out;
    // Without error callbacks libpng reports errors by jumping back to the setjmp below, where the
    // write struct is freed and a failure returned.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Result<QByteArray>::failure(QStringLiteral("libpng could not write the interlaced picture"));
    }
    // libpng hands over the file in pieces; each is appended to out, and no flush function is
    // needed for a byte array.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        nullptr);
    // Eight-bit RGB with Adam7 interlacing, the one form our own encoder does not write.
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // libpng is told the rows hold blue, green, red, so it reorders each pixel into the file's RGB
    // order as it writes.
    png_set_bgr(png);
    std::vector<png_bytep> rows(size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(picture.row(y));
    // With interlacing set, png_write_image writes all seven passes from the full rows itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Camera files as LibRaw takes them: a DNG with a 2 x 2 Bayer pattern (LibRaw wants at least
// 22 x 22 pixels), raw samples of 8 or 16 bits in one strip, and optionally a small preview in the
// first directory (RGB or JPEG-compressed) with the raw data in a sub-directory, as cameras write
// them. libtiff writes to a file; the bytes are read back and the file removed.
enum class DngPreview { None, Rgb, Jpeg };

Result<QByteArray> cameraDng(int bits, DngPreview preview)
{
    // 32 x 24 keeps the raw image above LibRaw's 22 x 22 minimum.
    const int width = 32, height = 24;
    // The process id in the name keeps two seed runs sharing a root from writing the same scratch
    // file; it is removed once read back.
    const QString path = g_root + QStringLiteral("/camera-%1.dng").arg(QCoreApplication::applicationPid());
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return Result<QByteArray>::failure(QStringLiteral("libtiff cannot open %1").arg(path));
    static const uint8_t version[4] = {1, 4, 0, 0};
    // The camera's make, model and DNG tags go into the first directory only: the preview's when
    // there is one, otherwise the raw image's (see below).
    const auto camera = [tif] {
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_MAKE, "Orvelle");
        TIFFSetField(tif, TIFFTAG_MODEL, "Seed");
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
        TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Orvelle Seed");
    };
    bool ok = true;
    if (preview != DngPreview::None) {
        const int pw = 16, ph = 16; // JPEG works in 16 x 16 blocks once subsampled
        // A reduced-image subfile type marks this first directory as the preview.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pw);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ph);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, ph);
        if (preview == DngPreview::Jpeg) {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 75);
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        } else {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        }
        camera();
        // One SubIFD entry with a zero offset: libtiff fills the offset in when the next directory
        // is written, so the raw image becomes the preview's sub-directory.
        uint64_t subDirectory[1] = {0};
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subDirectory);
        // Preview pixels: first channel x * 16, second y * 16, third 128; with 16 x 16 pixels the
        // ramps stay within 0..240.
        std::vector<uint8_t> row(size_t(pw) * 3);
        for (int y = 0; y < ph && ok; ++y) {
            for (int x = 0; x < pw; ++x) {
                row[size_t(x) * 3] = uint8_t(x * 16);
                row[size_t(x) * 3 + 1] = uint8_t(y * 16);
                row[size_t(x) * 3 + 2] = 128;
            }
            // TIFFWriteScanline returns -1 on failure; ok then stops the loop, and the directory
            // write below is skipped.
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    static const uint16_t patternDim[2] = {2, 2};
    // A 2 x 2 repeat of colour indices 0, 1, 1, 2 in TIFF/EP numbering: red, green, green, blue.
    static const uint8_t pattern[4] = {0, 1, 1, 2};
    // An identity matrix gives LibRaw the colour matrix it needs to develop the picture without
    // changing its colours.
    static const float matrix[9] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    // Without a preview the raw image is the first directory, so the camera tags belong here.
    if (preview == DngPreview::None)
        camera();
    // Bytes per row: 32 for 8-bit samples, 64 for 16-bit.
    std::vector<uint8_t> row(size_t(width) * size_t(bits / 8));
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            // v is a 12-bit value; 16-bit samples scale it by 16 (at most 65520) and 8-bit ones by
            // 1/16 (at most 255): for x = 1, y = 0 v is 997, stored as 15952 or 62.
            const int v = (x * 997 + y * 389) % 4096;
            if (bits == 16) {
                const auto sample = uint16_t(v * 16);
                // Samples go in host byte order, which libtiff records in the file's header.
                memcpy(row.data() + size_t(x) * 2, &sample, 2);
            } else {
                row[size_t(x)] = uint8_t(v / 16);
            }
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
    // Closing flushes and finishes the file before it is read back.
    TIFFClose(tif);
    QFile f(path);
    QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // The scratch file is removed whether or not reading succeeded.
    f.remove();
    if (!ok || bytes.isEmpty())
        return Result<QByteArray>::failure(QStringLiteral("libtiff could not write the camera file"));
    return bytes;
}

// Carriers for the reveal from a file: an ordinary and a sealed payload, each in every PNG form
// our encoder writes (each filter, with an alpha channel) and interlaced; and one with no payload.
void carrierFiles(const QByteArray& smallPng)
{
    // Seeds for a target not built here; both kinds share one picture size, 64 x 48.
    const QString target = QStringLiteral("fuzz_carrierfile");
    for (const bool sealed : {false, true}) {
        const QString kind = sealed ? QStringLiteral("sealed") : QStringLiteral("ordinary");
        Picture carrier = gradient(64, 48, false);
        // pack hides the payload in carrier's own pixels through its raster view, and that same
        // picture is encoded below; a failed pack skips every file of that kind.
        if (!payload::pack(carrier.rasterView(), packInput(smallPng, sealed ? idKey(1) : QString())).status().ok()) {
            std::fprintf(stderr, "%s/%s: pack failed\n", qPrintable(target), qPrintable(kind));
            ++g_failures;
            continue;
        }
        // Files are named by the filter's enum value, so each name tells which unfiltering path it
        // drives.
        for (imaging::PngFilter f : {imaging::PngFilter::None, imaging::PngFilter::Sub, imaging::PngFilter::Paeth}) {
            imaging::PngOptions png;
            png.level = 9;
            png.filter = f;
            png.threads = 1;
            write(target, QStringLiteral("%1-filter%2.png").arg(kind).arg(int(f)), imaging::encodePng(carrier, png));
        }
        // The alpha values 255 - i % 7 lie in 249..255, nearly opaque, so the colour pixels
        // carrying the payload stay as packed.
        Picture withAlpha = carrier;
        std::vector<uint8_t> plane(size_t(carrier.width()) * size_t(carrier.height()));
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t(255 - i % 7);
        withAlpha.setAlphaPlane(std::move(plane));
        write(target, kind + QStringLiteral("-alpha.png"), imaging::encodePng(withAlpha));
        write(target, kind + QStringLiteral("-adam7.png"), interlacedPng(carrier));
        // The ordinary interlaced carrier also seeds fuzz_png; this runs after pictures, so it is
        // not among the probe's copies.
        if (!sealed)
            write(QStringLiteral("fuzz_png"), QStringLiteral("carrier-adam7.png"), interlacedPng(carrier));
    }
    // A picture with nothing hidden, for the refusal path when no payload is found.
    write(target, QStringLiteral("no-payload.png"), imaging::encodePng(gradient(40, 30, false)));
}

void pictures(const QByteArray& smallPng)
{
    const Picture plain = gradient(24, 16, false);
    const Picture alpha = gradient(24, 16, true);
    const Picture palette = fewColours(24, 16);

    // Carriers: a payload, a sealed payload, a ThumbLink set, and plain pictures in every PNG form.
    {
        // As in carrierFiles, pack writes into carrier before it is encoded; a failed pack becomes
        // a failed seed with a message instead of a picture with nothing hidden.
        Picture carrier = gradient(64, 48, false);
        write(QStringLiteral("fuzz_png"), QStringLiteral("carrier.png"),
              payload::pack(carrier.rasterView(), packInput(smallPng, {})).status().ok()
                  ? imaging::encodePng(carrier)
                  : Result<QByteArray>::failure(QStringLiteral("pack failed")));
    }
    {
        Picture carrier = gradient(64, 48, false);
        write(QStringLiteral("fuzz_png"), QStringLiteral("carrier-sealed.png"),
              payload::pack(carrier.rasterView(), packInput(smallPng, idKey(1))).status().ok()
                  ? imaging::encodePng(carrier)
                  : Result<QByteArray>::failure(QStringLiteral("sealed pack failed")));
    }
    {
        thumblink::ThumbSet set;
        set.identifier = idKey(2);
        thumblink::Thumbnail t;
        t.width = 4;
        t.height = 3;
        // 4 x 3 pixels of four bytes, 48 bytes, the width * height * 4 that the fuzz_thumbset
        // target demands of every thumbnail.
        t.rgba = QByteArray(4 * 3 * 4, '\x80');
        t.url = QStringLiteral("https://kestrane.example/a.png");
        t.note = QStringLiteral("note");
        set.thumbnails = {t};
        Result<QByteArray> setBytes = thumblink::encodeSet(set);
        Picture carrier = gradient(64, 48, false);
        // The set is hidden only when it encoded; either failure makes the carrier seed a failure.
        const bool hidden =
            setBytes && thumblink::hide(carrier.rasterView(), *setBytes, InstallationConstants{}).status().ok();
        write(QStringLiteral("fuzz_png"), QStringLiteral("thumblink.png"),
              hidden ? imaging::encodePng(carrier) : Result<QByteArray>::failure(QStringLiteral("hide failed")));
        write(QStringLiteral("fuzz_thumbset"), QStringLiteral("one.tif"), setBytes);
        set.thumbnails = {t, t, t};
        // The middle thumbnail becomes 2 x 6, still 12 pixels, so its copied 48 rgba bytes stay
        // consistent while the shape differs.
        set.thumbnails[1].width = 2;
        set.thumbnails[1].height = 6;
        write(QStringLiteral("fuzz_thumbset"), QStringLiteral("three.tif"), thumblink::encodeSet(set));
        write(QStringLiteral("fuzz_thumbset"), QStringLiteral("comment.bin"), thumblink::userCommentBytes(QStringLiteral("a note")));
    }
    // Level 9 for every filter; the file names again carry the filter's enum value.
    imaging::PngOptions png;
    png.level = 9;
    for (imaging::PngFilter f : {imaging::PngFilter::None, imaging::PngFilter::Sub, imaging::PngFilter::Paeth}) {
        png.filter = f;
        const QString n = QString::number(int(f));
        write(QStringLiteral("fuzz_png"), QStringLiteral("rgb-%1.png").arg(n), imaging::encodePng(plain, png));
        write(QStringLiteral("fuzz_png"), QStringLiteral("rgba-%1.png").arg(n), imaging::encodePng(alpha, png));
    }
    write(QStringLiteral("fuzz_png"), QStringLiteral("palette1.png"), imaging::encodePngPalette1(palette));
    write(QStringLiteral("fuzz_png"), QStringLiteral("palette8.png"), imaging::encodePngPalette8(palette));

    // JPEG in each of its forms.
    struct JpegForm
    {
        const char* name;
        imaging::JpegOptions options;
    };
    // One options object is changed step by step, so each form keeps what earlier ones set: grey,
    // cmyk, ycck and rgb all keep the fast DCT and take 4:2:2 sampling.
    imaging::JpegOptions o;
    o.quality = 75;
    QList<JpegForm> forms{{"baseline", o}};
    o.progressive = true;
    forms.append({"progressive", o});
    o.progressive = false;
    o.optimizeHuffman = true;
    o.sampling = imaging::ChromaSampling::S444;
    forms.append({"optimised-444", o});
    o.optimizeHuffman = false;
    o.sampling = imaging::ChromaSampling::S411;
    o.dct = imaging::DctMethod::Fast;
    forms.append({"fast-411", o});
    o.sampling = imaging::ChromaSampling::S422;
    o.colourSpace = imaging::JpegColourSpace::Grey;
    forms.append({"grey", o});
    o.colourSpace = imaging::JpegColourSpace::Cmyk;
    forms.append({"cmyk", o});
    o.colourSpace = imaging::JpegColourSpace::Ycck;
    forms.append({"ycck", o});
    o.colourSpace = imaging::JpegColourSpace::Rgb;
    forms.append({"rgb", o});
    for (const JpegForm& f : forms)
        write(QStringLiteral("fuzz_jpeg"), QString::fromLatin1(f.name) + QStringLiteral(".jpg"),
              imaging::encodeJpeg(plain, f.options));

    // TIFF: every compression, one page and three.
    const QList<std::pair<const char*, imaging::TiffCompression>> compressions{
        {"none", imaging::TiffCompression::None}, {"lzw", imaging::TiffCompression::Lzw},
        {"deflate", imaging::TiffCompression::Deflate}, {"packbits", imaging::TiffCompression::PackBits}};
    // One single-page file per compression, each from the same picture.
    for (const auto& [name, c] : compressions) {
        write(QStringLiteral("fuzz_tiff"), QStringLiteral("%1.tif").arg(QLatin1String(name)),
              imaging::formats::encodeTiff({plain}, c));
    }
    // Three pages with and without alpha and with few colours, for the multi-page reader and its
    // pixel total.
    write(QStringLiteral("fuzz_tiff"), QStringLiteral("pages.tif"),
          imaging::formats::encodeTiff({plain, alpha, palette}, imaging::TiffCompression::Deflate));
    // Camera raw: a plain TIFF (the container most raw files use, which LibRaw refuses), and DNG
    // files LibRaw develops, with and without a preview.
    write(QStringLiteral("fuzz_raw"), QStringLiteral("plain.tif"),
          imaging::formats::encodeTiff({plain}, imaging::TiffCompression::None));
    // Both sample sizes without a preview, then one preview of each kind, 16-bit with RGB and
    // 8-bit with JPEG.
    write(QStringLiteral("fuzz_raw"), QStringLiteral("bayer16.dng"), cameraDng(16, DngPreview::None));
    write(QStringLiteral("fuzz_raw"), QStringLiteral("bayer8.dng"), cameraDng(8, DngPreview::None));
    write(QStringLiteral("fuzz_raw"), QStringLiteral("preview-rgb.dng"), cameraDng(16, DngPreview::Rgb));
    write(QStringLiteral("fuzz_raw"), QStringLiteral("preview-jpeg.dng"), cameraDng(8, DngPreview::Jpeg));

    // The leading byte is a selector: 0 for both .jp2 files and 1 for the codestream written with
    // the second argument true.
    write(QStringLiteral("fuzz_jpeg2000"), QStringLiteral("lossless.jp2"),
          imaging::formats::encodeJpeg2000(plain, false, 0), QByteArray(1, '\0'));
    write(QStringLiteral("fuzz_jpeg2000"), QStringLiteral("lossy.jp2"),
          imaging::formats::encodeJpeg2000(alpha, false, 20), QByteArray(1, '\0'));
    write(QStringLiteral("fuzz_jpeg2000"), QStringLiteral("stream.j2k"),
          imaging::formats::encodeJpeg2000(plain, true, 0), QByteArray(1, '\1'));

    write(QStringLiteral("fuzz_hdphoto"), QStringLiteral("rgb.wdp"), imaging::formats::encodeHdPhoto(plain));
    write(QStringLiteral("fuzz_hdphoto"), QStringLiteral("rgba.wdp"), imaging::formats::encodeHdPhoto(alpha));

    // The selector byte is the plug-in's index in the target's table.
    write(QStringLiteral("fuzz_qtformats"), QStringLiteral("0.gif"),
          imaging::formats::encodeWithMagick(palette, "GIF"), QByteArray(1, '\0'));
    // Indices follow the fuzz_qtformats table: gif 0, bmp 1, tga 2, wbmp 3, ico 4, cur 5, ppm 6,
    // webp 7; GIF and TGA are written by ImageMagick, the rest by Qt.
    write(QStringLiteral("fuzz_qtformats"), QStringLiteral("1.bmp"), imaging::formats::encodeWithQt(plain, "bmp"),
          QByteArray(1, '\1'));
    write(QStringLiteral("fuzz_qtformats"), QStringLiteral("2.tga"), imaging::formats::encodeWithMagick(plain, "TGA"),
          QByteArray(1, '\2'));
    write(QStringLiteral("fuzz_qtformats"), QStringLiteral("3.wbmp"), imaging::formats::encodeWithQt(palette, "wbmp"),
          QByteArray(1, '\3'));
    // The icon is kept so the cursor seed can be made from the same bytes.
    Result<QByteArray> ico = imaging::formats::encodeWithQt(alpha, "ico");
    write(QStringLiteral("fuzz_qtformats"), QStringLiteral("4.ico"), ico, QByteArray(1, '\4'));
    if (ico && ico->size() > 2) {
        QByteArray cur = *ico;
        // Byte 2 is the low byte of the ICO header's type field, 1 for an icon and 2 for a cursor;
        // the size check above keeps the index inside the array.
        cur[2] = 2; // the same directory as a cursor
        write(QStringLiteral("fuzz_qtformats"), QStringLiteral("5.cur"), QByteArray(1, '\5') + cur);
    }
    write(QStringLiteral("fuzz_qtformats"), QStringLiteral("6.ppm"), imaging::formats::encodeWithQt(plain, "ppm"),
          QByteArray(1, '\6'));
    write(QStringLiteral("fuzz_qtformats"), QStringLiteral("7.webp"), imaging::formats::encodeWithQt(alpha, "webp", 100),
          QByteArray(1, '\7'));

    // Indices follow the fuzz_magick coders table: PSD 0, PSB 1, PCX 2, DCX 3, TGA 6; no seeds are
    // written here for entries 4 and 5.
    write(QStringLiteral("fuzz_magick"), QStringLiteral("0.psd"), imaging::formats::encodeWithMagick(alpha, "PSD"),
          QByteArray(1, '\0'));
    write(QStringLiteral("fuzz_magick"), QStringLiteral("1.psb"), imaging::formats::encodeWithMagick(plain, "PSB"),
          QByteArray(1, '\1'));
    write(QStringLiteral("fuzz_magick"), QStringLiteral("2.pcx"), imaging::formats::encodeWithMagick(plain, "PCX"),
          QByteArray(1, '\2'));
    write(QStringLiteral("fuzz_magick"), QStringLiteral("3.dcx"), imaging::formats::encodeWithMagick(palette, "DCX"),
          QByteArray(1, '\3'));
    write(QStringLiteral("fuzz_magick"), QStringLiteral("6.tga"), imaging::formats::encodeWithMagick(plain, "TGA", true),
          QByteArray(1, '\6'));

    // The probe sees every format without a selector.
    const QDir seeds(g_root);
    // These targets take the file with no selector, so each seed is copied whole; mid(5) drops the
    // "fuzz_" part, giving names such as "png-rgb-0.png". Only seeds already written by this point
    // are copied.
    for (const QString& target : {QStringLiteral("fuzz_png"), QStringLiteral("fuzz_jpeg"), QStringLiteral("fuzz_tiff"),
                                  QStringLiteral("fuzz_hdphoto")}) {
        const QDir d(seeds.filePath(target));
        for (const QString& name : d.entryList(QDir::Files)) {
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                write(QStringLiteral("fuzz_probe"), target.mid(5) + QLatin1Char('-') + name, f.readAll());
        }
    }
    // These seeds start with a selector byte, which mid(1) strips so the probe sees the bare file.
    for (const QString& target : {QStringLiteral("fuzz_jpeg2000"), QStringLiteral("fuzz_qtformats"),
                                  QStringLiteral("fuzz_magick")}) {
        const QDir d(seeds.filePath(target));
        for (const QString& name : d.entryList(QDir::Files)) {
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                write(QStringLiteral("fuzz_probe"), target.mid(5) + QLatin1Char('-') + name, f.readAll().mid(1));
        }
    }

    // A server's answers: status index, flags, pieces, then the body (see the target).
    Result<QByteArray> body = imaging::encodePng(plain);
    if (body) {
        // By the target's decoding: status index 0 is 200; flags 0x03 send a true length header;
        // pieces byte 1 gives 1 + 1 % 8 = 2 pieces.
        write(QStringLiteral("fuzz_urlloader"), QStringLiteral("ok.bin"), QByteArray("\x00\x03\x01", 3) + *body);
        // Flags 0 send no length header; pieces byte 5 splits the body into 6 pieces.
        write(QStringLiteral("fuzz_urlloader"), QStringLiteral("pieces.bin"), QByteArray("\x00\x00\x05", 3) + *body);
        // Flags 0x0b send a true length header and redirect field (0x0b >> 3) & 3 = 1, the https
        // target; 3 pieces.
        write(QStringLiteral("fuzz_urlloader"), QStringLiteral("redirect.bin"), QByteArray("\x00\x0b\x02", 3) + *body);
        // Flags 0x05 send a length header with the huge bit, so the declared length is 2^40
        // instead of the body's size.
        write(QStringLiteral("fuzz_urlloader"), QStringLiteral("huge.bin"), QByteArray("\x00\x05\x01", 3) + *body);
        // Status index 8 is 404, with a body that is not a PNG.
        write(QStringLiteral("fuzz_urlloader"), QStringLiteral("notfound.bin"), QByteArray("\x08\x00\x01", 3) + "gone");
    }
}

void dataFiles(const QByteArray& smallPng)
{
    const InstallationConstants constants;
    // Archives, plain and sealed, and the same as hidden data of a 64 x 48 carrier.
    Result<QByteArray> archive = payload::buildArchive(packInput(smallPng, {}));
    // A failed archive still counts as a failure through write; the seeds built from it are
    // skipped.
    write(QStringLiteral("fuzz_unpack"), QStringLiteral("archive.zip"), archive);
    if (archive) {
        Result<QByteArray> sealed = seal::seal(*archive, idKey(1));
        write(QStringLiteral("fuzz_unpack"), QStringLiteral("sealed.bin"), sealed);
        TCodec codec;
        // The password is derived for a 64 x 48 carrier, the size fuzz_unpack gives unpackHidden,
        // so the enciphered bytes match that target's call.
        codec.setPassword(payload::payloadPassword(64, 48));
        write(QStringLiteral("fuzz_unpack"), QStringLiteral("hidden.bin"), codec.encrypt(*archive));
    }
    // No image and the key-sending mode, so the archive carries only a text entry.
    payload::PackInput textOnly = packInput(QByteArray(), {});
    textOnly.textEntry = textEntry(payload::AccessMode::KeySending, idKey(3));
    write(QStringLiteral("fuzz_unpack"), QStringLiteral("keysending.zip"), payload::buildArchive(textOnly));

    // List files, a key store and an exported key file; the personal part in its XOR form.
    listfile::ListFile list(constants.listFilePassword());
    // Enciphered with the same list-file password that fuzz_listfile reads with, so the seeds
    // decipher there.
    write(QStringLiteral("fuzz_listfile"), QStringLiteral("groups.cc"),
          list.encipher({QStringLiteral("VISIBLE BY ALL READER"), QStringLiteral("Family"), QStringLiteral("Café")}));
    write(QStringLiteral("fuzz_listfile"), QStringLiteral("keys.cc"), list.encipher({idKey(1), idKey(2)}));
    write(QStringLiteral("fuzz_listfile"), QStringLiteral("plain.txt"),
          listfile::encodeLines({QStringLiteral("one"), QStringLiteral("two")}));
    // A UTF-8 byte-order mark and CRLF line ends, for the plain-text line decoder.
    write(QStringLiteral("fuzz_listfile"), QStringLiteral("utf8.txt"), QByteArray("\xEF\xBB\xBFone\r\ntwo\r\n"));
    // The personal part's bytes are Latin-1, with 0xE9 as é, before the XOR is applied.
    write(QStringLiteral("fuzz_listfile"), QStringLiteral("personal.ppk"),
          listfile::applyXor(QByteArray("Alice \xE9"), constants.xorKeyBytes()));
    write(QStringLiteral("fuzz_listfile"), QStringLiteral("nolock.txt"), constants.noLockMarker().toLatin1());

    // Five lines: four parts and an ID key.
    const QStringList exportForm{QStringLiteral("part1"), QStringLiteral("part2"), QStringLiteral("part3"),
                                 QStringLiteral("part4"), idKey(4)};
    // The first byte tells the keyfile target the form: 1 for plain lines, 0 for enciphered; the
    // third seed drops the key line to give a four-line file.
    write(QStringLiteral("fuzz_keyfile"), QStringLiteral("export-plain.txt"),
          QByteArray(1, '\1') + listfile::encodeLines(exportForm));
    write(QStringLiteral("fuzz_keyfile"), QStringLiteral("export.cc"), QByteArray(1, '\0') + list.encipher(exportForm));
    write(QStringLiteral("fuzz_keyfile"), QStringLiteral("four-lines.txt"),
          QByteArray(1, '\1') + listfile::encodeLines(exportForm.mid(0, 4)));

    // CRLF lines, an ampersand in a name and a lone Latin-1 byte, for the caption and hint code in
    // fuzz_mru.
    write(QStringLiteral("fuzz_mru"), QStringLiteral("01.mru"),
          QByteArray("/home/alice/Pictures/a.png\r\n/home/alice/b & c.png\r\n/tmp/\xE9t\xE9.png\r\n"));
    write(QStringLiteral("fuzz_mru"), QStringLiteral("utf8.mru"), QByteArray("\xEF\xBB\xBF/home/\xE2\x82\xAC.png\r\n"));

    // A comment, a nested section name with a backslash, a Latin-1 byte, a line with no key and
    // several sections, covering the parser's branches.
    write(QStringLiteral("fuzz_settings"), QStringLiteral("program.ini"),
          QByteArray("; comment\r\n[Installation]\r\nAboutWidth=480\r\nAboutHeight=330\r\n"
                     "[01]\r\nB20.ShortCut=Ctrl+S\r\nLeft=10\r\nVisible=TRUE\r\n"
                     "[01\\Sub]\r\nItem=\xE9t\xE9\r\nnot a key line\r\n[General]\r\nLanguage=2\r\n"));
}

} // namespace

int main(int argc, char* argv[])
{
    // Set before the application object exists, so Qt never looks for a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // Exactly one argument, the seed root; anything else exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    // A 6 x 5 PNG with alpha, the hidden image in every payload; if it cannot be made nothing is
    // written and the run exits with 1.
    Result<QByteArray> smallPng = imaging::encodePng(gradient(6, 5, true));
    if (!smallPng) {
        std::fprintf(stderr, "%s\n", qPrintable(smallPng.error()));
        return 1;
    }
    // pictures runs first because its probe copies read the folders it has just written; the later
    // carrier and data seeds are not copied to the probe.
    pictures(*smallPng);
    carrierFiles(*smallPng);
    dataFiles(*smallPng);
    // Any counted failure, from a writer or a write, makes the exit status 1.
    return g_failures == 0 ? 0 : 1;
}
