// PNG speed against plain single-threaded libpng, on a photo-sized carrier: the composer's save
// must stay within 1.10x of a plain libpng write, and the reader's open within a hair of a plain
// libpng read.
#include "bench/benchsupport.h"
#include "imaging/codecs.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace orvelle;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// Every figure is the best of three runs.
constexpr int kRuns = 3;

using bench::photoLikePicture;

double bestSeconds(const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// libpng's write callback. The I/O pointer is the vector given to png_set_write_fn, and each chunk
// libpng emits is appended to it in order.
void appendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The reference: what one thread running libpng with the composer's default settings costs.
std::vector<uint8_t> plainLibpngWrite(const Picture& picture)
{
    std::vector<uint8_t> out;
    // Reserves half the raw RGB size, which is 36,000,000 bytes for 6000 x 4000, so that appending
    // rarely reallocates.
    out.reserve(size_t(picture.width()) * picture.height() * 3 / 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng long-jumps back here on any error. The structs are freed and the benchmark exits.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "plain libpng write failed\n");
        std::exit(1);
    }
    png_set_write_fn(png, &out, appendToVector, nullptr);
    png_set_IHDR(png, info, picture.width(), picture.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Level 5 with no filter matches the options main gives encodePng, so both writers compress
    // the same unfiltered bytes.
    png_set_compression_level(png, 5);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // Set after the header is written: libpng then takes each row as B, G, R and stores it in the
    // file's RGB order.
    png_set_bgr(png);
    for (int y = 0; y < picture.height(); ++y)
        png_write_row(png, const_cast<uint8_t*>(picture.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A cursor over the file's bytes. pos only grows and never passes size.
struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The test is written as a subtraction so that pos + length cannot overflow. For example, size
    // 100, pos 90 and length 16 gives 16 > 10, so png_error jumps to the setjmp in
    // plainLibpngRead.
    if (length > r->size - r->pos)
        png_error(png, "truncated");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

// The reference read: libpng straight into one buffer, no conversion beyond byte order.
size_t plainLibpngRead(const QByteArray& file)
{
    MemoryReader reader{reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::unique_ptr<uint8_t[]> pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fprintf(stderr, "plain libpng read failed\n");
        std::exit(1);
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    // Requested before png_read_update_info, so the row size reported below already reflects the
    // byte-order swap.
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // One buffer for the whole image. For an 8-bit RGB 6000 x 4000 file this is 72,000,000 bytes.
    pixels.reset(new uint8_t[rowBytes * height]);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, pixels.get() + y * rowBytes, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return rowBytes * height;
}

} // namespace

int main()
{
    const Picture picture = photoLikePicture();

    std::vector<uint8_t> plainFile;
    // The file from the last run is kept and becomes the input to both read measurements.
    const double plainWrite = bestSeconds([&] { plainFile = plainLibpngWrite(picture); });

    imaging::PngOptions options;
    options.level = 5;
    options.filter = imaging::PngFilter::None;
    options.threads = 0;
    QByteArray ours;
    const double ourWrite = bestSeconds([&] {
        Result<QByteArray> encoded = imaging::encodePng(picture, options);
        if (!encoded) {
            std::fprintf(stderr, "encodePng failed: %s\n", qPrintable(encoded.error()));
            std::exit(1);
        }
        // Moved out of the Result. The last run's output is decoded again at the end to time
        // reading encodePng's own file.
        ours = std::move(encoded.value());
    });

    // Copies the reference file into a QByteArray, so plainLibpngRead and decode read
    // byte-identical input.
    const QByteArray file(reinterpret_cast<const char*>(plainFile.data()), qsizetype(plainFile.size()));
    const double plainRead = bestSeconds([&] { plainLibpngRead(file); });
    const double ourRead = bestSeconds([&] {
        Result<Picture> decoded = imaging::decode(file);
        if (!decoded) {
            std::fprintf(stderr, "decode failed: %s\n", qPrintable(decoded.error()));
            std::exit(1);
        }
    });
    // Times a decode of encodePng's own output, whose compressed stream can differ from libpng's
    // even at the same level and filter.
    const double ourReadOwn = bestSeconds([&] {
        if (!imaging::decode(ours)) {
            std::fprintf(stderr, "decode of our own file failed\n");
            std::exit(1);
        }
    });

    // These are the constants, printed as they stand. The picture itself comes from
    // photoLikePicture's defaults.
    std::printf("picture: %d x %d\n", kWidth, kHeight);
    std::printf("plain libpng write (level 5, filter none, 1 thread): %.3f s, %zu bytes\n", plainWrite,
                plainFile.size());
    std::printf("encodePng (level 5, filter none, threads 0): %.3f s, %lld bytes\n", ourWrite,
                static_cast<long long>(ours.size()));
    // A value above 1 means encodePng is slower. For example, 1.10 s against 1.00 s prints 1.100,
    // the edge of the aim.
    std::printf("write ratio (encodePng / plain libpng): %.3f\n", ourWrite / plainWrite);
    std::printf("plain libpng read into a buffer: %.3f s\n", plainRead);
    std::printf("decode of the plain file: %.3f s\n", ourRead);
    std::printf("read ratio (decode / plain libpng): %.3f\n", ourRead / plainRead);
    std::printf("decode of encodePng's file: %.3f s\n", ourReadOwn);
    return 0;
}
