// Whole-road figures on a 6000 x 4000 carrier whose hidden data fills its capacity (about 9 MB):
// reveal (PNG read + unpack) against a plain libpng read, save (pack + PNG write) against a plain
// libpng write, and the peak memory of `orvelle reveal`. Each ratio is measured in the same run.
#include "bench/benchsupport.h"
#include "core/contacts.h"
#include "core/installation.h"
#include "core/payload.h"
#include "imaging/codecs.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace orvelle;


namespace {

// Width and Height fix both the generated picture and the plain write's header and loop, so
// plainLibpngWrite always encodes 6000 x 4000 rows whatever picture it is given.
constexpr int Width = 6000;
constexpr int Height = 4000;

// Keeps the fastest of the repeats (three by default), so a run slowed by other programs does not
// count. The job runs in full each time, so it must rebuild its outputs rather than rely on a
// previous run.
double seconds(const std::function<void()>& job, int repeat = 3)
{
    double best = 1e30;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        job();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}


// The plain write collects libpng's output in memory, so it times compression alone with no file
// writing.
struct MemWriter
{
    std::vector<uint8_t> out;
};

// libpng's write callback appends each chunk to the vector reached through the pointer given to
// png_set_write_fn.
void memWrite(png_structp png, png_bytep data, png_size_t len)
{
    auto* w = static_cast<MemWriter*>(png_get_io_ptr(png));
    w->out.insert(w->out.end(), data, data + len);
}
// Nothing is buffered outside the vector, so the flush callback has nothing to do.
void memFlush(png_structp) {}

// The reference for the save: the same level 5 and no filter as the encodePng call in main, so the
// ratio compares like with like. Returns an empty vector if libpng raises an error.
std::vector<uint8_t> plainLibpngWrite(const Picture& pic)
{
    MemWriter w;
    // Raw raster plus 1024 bytes (72,001,024 here), so appends seldom reallocate during the timed
    // write.
    w.out.reserve(size_t(Width) * Height * 3 + 1024);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point; the structs are freed and nothing is
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &w, memWrite, memFlush);
    png_set_compression_level(png, 5);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Picture rows are blue-green-red, so libpng is told to swap them into the RGB order the
    // header declares.
    png_set_bgr(png);
    for (int y = 0; y < Height; ++y)
        png_write_row(png, const_cast<png_bytep>(pic.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(w.out);
}

// The file is borrowed through a pointer, so it must outlive the read; at is the next byte to hand
// to libpng.
struct MemReader
{
    const QByteArray* in;
    size_t at = 0;
};

// Copies the next len bytes and advances the cursor. A request past the end raises png_error,
// which longjmps into plainLibpngRead and makes it return 0.
void memRead(png_structp png, png_bytep data, png_size_t len)
{
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    if (r->at + len > size_t(r->in->size()))
        png_error(png, "truncated");
    std::memcpy(data, r->in->constData() + r->at, len);
    r->at += len;
}

size_t plainLibpngRead(const QByteArray& file)
{
    MemReader r{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, &r, memRead);
    png_read_info(png, info);
    png_set_bgr(png);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Computed in size_t so the product cannot overflow: 6000 * 4000 * 3 = 72,000,000 bytes.
    pixels.resize(size_t(w) * h * 3);
    for (png_uint_32 y = 0; y < h; ++y)
        png_read_row(png, pixels.data() + size_t(y) * w * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels.size();
}

// Peak resident memory of one run of a program, in bytes.
//
// The kernel carries the high-water mark of the address space a process had before exec into
// its maximum resident size, so a program started straight from this (large) benchmark would be
// charged for the benchmark's own memory. Programs are therefore started by a small spawner
// process forked before anything large is allocated; it forks from its own small address space.
class Spawner
{
public:
    // If a pipe cannot be made, m_pid stays -1 and every later run returns -1. The child serves
    // requests until its input pipe closes.
    void start()
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        m_pid = fork();
        // The child keeps the request read end and the reply write end. _exit leaves without
        // running the parent's exit handlers or static destructors.
        if (m_pid == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            serve(toChild[0], fromChild[1]);
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_out = toChild[1];
        m_in = fromChild[0];
    }

    // Sends a 4-byte length, then each word ended by a NUL, so {"a","bc"} goes as size 5 and
    // "a\0bc\0". It then blocks for the peak reply. Returns -1 if the spawner is not running, a
    // pipe transfer is short, or the program did not exit with 0.
    long run(const std::vector<std::string>& argv)
    {
        std::string message;
        for (const auto& a : argv)
            message += a + '\0';
        const uint32_t size = uint32_t(message.size());
        if (m_pid <= 0 || write(m_out, &size, 4) != 4 || write(m_out, message.data(), size) != ssize_t(size))
            return -1;
        long peak = -1;
        return read(m_in, &peak, sizeof peak) == ssize_t(sizeof peak) ? peak : -1;
    }

private:
    static void serve(int in, int out)
    {
        uint32_t size = 0;
        while (read(in, &size, 4) == 4) {
            std::string message(size, '\0');
            if (read(in, message.data(), size) != ssize_t(size))
                break;
            std::vector<char*> args;
            // Each step moves past one word and its NUL. The pointers point into message, which
            // stays alive until execv.
            for (size_t at = 0; at < message.size(); at += std::strlen(message.data() + at) + 1)
                args.push_back(message.data() + at);
            args.push_back(nullptr);
            long peak = -1;
            const pid_t pid = fork();
            if (pid == 0) {
                const int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, 1);
                // execv does no PATH search, so argv[0] must be a full path. A failed exec exits
                // with 127, which the check below turns into -1.
                execv(args[0], args.data());
                _exit(127);
            }
            int status = 0;
            rusage usage{};
            if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                peak = usage.ru_maxrss * 1024L;
            if (write(out, &peak, sizeof peak) != ssize_t(sizeof peak))
                break;
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
};

} // namespace

int main(int argc, char* argv[])
{
    Spawner spawner;
    // Started before QCoreApplication and the large pictures exist, so the spawner's address
    // space, and with it its children's high-water mark, stays small.
    spawner.start();
    QCoreApplication app(argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();
    QTemporaryDir tmp;
    // ORVELLE_BENCH_KEEP=1 keeps the carrier and the installation for profiling by hand.
    if (qEnvironmentVariableIsSet("ORVELLE_BENCH_KEEP")) {
        tmp.setAutoRemove(false);
        std::printf("files kept in %s\n", qPrintable(tmp.path()));
    }
    const QString dist = tmp.filePath("dist");
    {
        const std::string gen = (binDir + "/make-installation").toStdString();
        const std::string res = QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation").toStdString();
        if (spawner.run({gen, "--resources", res, "--dist", dist.toStdString()}) < 0) {
            std::fprintf(stderr, "cannot assemble an installation\n");
            return 1;
        }
    }
    const InstallationConstants k;
    ContactsStore store(dist + "/Orvelle Free/Contacts", k.listFilePassword());
    Result<GroupData> group = store.group(ReservedGroup);
    // The payload header is built from the reserved group's first and last keys; without any keys
    // there is nothing to measure.
    if (!group || group->keys.isEmpty()) {
        std::fprintf(stderr, "no reserved key\n");
        return 1;
    }

    const Picture original = bench::photoLikePicture(Width, Height);
    const int32_t capacity = GetHiddenDataSpace(Picture(original).rasterView());

    // An incompressible image entry sized so that the enciphered archive fills the capacity.
    std::mt19937 rng(7);
    payload::PackInput input;
    input.imageName = "photo.jpg";
    input.textEntry = payload::textEntry(payload::headerLines(payload::AccessMode::Ordinary, payload::FormatJpeg,
                                                              group->keys.first(), group->keys.last()) +
                                         QStringList{"A text that travels with the picture."});
    // First guess: the capacity less the 8 bytes counted with the archive and a 4096-byte margin
    // for its overhead.
    qsizetype n = capacity - 8 - 4096;
    // Up to four rounds. Each fills n random bytes so they do not compress, builds the archive,
    // and shifts n by the shortfall. If the archive plus 8 comes to capacity - 100, n grows by
    // 100. An exact fit stops early.
    for (int attempt = 0; attempt < 4; ++attempt) {
        input.imageBytes.resize(n);
        for (auto& c : input.imageBytes)
            c = char(rng());
        const qint64 size = payload::buildArchive(input)->size() + 8;
        n += capacity - size;
        if (size == capacity)
            break;
    }
    // After the last round n may have moved without a refill. It is applied only when it shrinks
    // the entry, because growing would append zero bytes that compress.
    input.imageBytes.resize(std::min<qsizetype>(n, input.imageBytes.size()));

    // Save: pack + PNG write, against a plain libpng write of the same picture.
    Picture carrier;
    QByteArray carrierPng;
    const double saveTime = seconds([&] {
        // Each repetition packs into a fresh copy of the original, so no run sees an earlier run's
        // hidden data.
        carrier = original;
        Result<payload::PackReport> r = payload::pack(carrier.rasterView(), input);
        if (!r) {
            std::fprintf(stderr, "pack: %s\n", qPrintable(r.error()));
            std::exit(1);
        }
        carrierPng = *imaging::encodePng(carrier, imaging::PngOptions{5, imaging::PngFilter::None, true, 0});
    });
    // Writes the packed carrier, the same pixels the timed save encoded.
    const double plainWrite = seconds([&] { plainLibpngWrite(carrier); });

    // Reveal: PNG read + unpack, against a plain libpng read of the same file.
    payload::Unpacked u;
    const double revealTime = seconds([&] {
        Result<Picture> pic = imaging::decode(carrierPng);
        // u keeps the last repetition's result, checked once timing is done.
        u = payload::unpack(pic->rasterView());
    });
    const double plainRead = seconds([&] { plainLibpngRead(carrierPng); });
    // The round trip must give back exactly the image bytes packed, or the timings mean nothing.
    if (!u.ok() || u.imageBytes != input.imageBytes) {
        std::fprintf(stderr, "the payload did not come back\n");
        return 1;
    }

    const QString carrierPath = tmp.filePath("carrier.png");
    QFile f(carrierPath);
    f.open(QIODevice::WriteOnly);
    f.write(carrierPng);
    f.close();
    // Run through the spawner so the reported peak belongs to the reveal alone; -1 if it failed.
    const long peak = spawner.run({(binDir + "/orvelle").toStdString(), "reveal", "--reader-dir",
                                    (dist + "/Orvelle Reader").toStdString(), "--image-out",
                                    tmp.filePath("out.jpg").toStdString(), carrierPath.toStdString()});
    // 6000 * 4000 * 3 = 72,000,000 bytes, so the goal of 3 times the raster allows 216 MB.
    const double raster = double(Width) * Height * 3;

    std::printf("carrier: %dx%d, hidden data %lld of %d bytes, PNG %.1f MB\n", Width, Height,
                (long long)(payload::buildArchive(input)->size() + 8), capacity, carrierPng.size() / 1e6);
    std::printf("save   (pack + PNG write): %.3f s; plain libpng write: %.3f s; ratio %.2f (goal <= 1.10)\n", saveTime,
                plainWrite, saveTime / plainWrite);
    std::printf("reveal (PNG read + unpack): %.3f s; plain libpng read: %.3f s; ratio %.2f (goal <= 1.10)\n",
                revealTime, plainRead, revealTime / plainRead);
    std::printf("orvelle reveal peak memory: %.1f MB = %.2f x the raw raster (goal <= 3)\n", peak / 1e6,
                peak / raster);
    return 0;
}
