// JPEG 2000 files (JP2) and bare code streams (J2K) through OpenJPEG.
#include "imaging/formats/formats_internal.h"

#include <QBuffer>
#include <QScopeGuard>

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace orvelle::imaging::formats {

namespace {

// OpenJPEG reads and writes through these callbacks; the device is a QBuffer for memory and a
// QFile for the header probe of a file.
OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T size, void* user)
{
    const qint64 n = static_cast<QIODevice*>(user)->read(static_cast<char*>(buffer), qint64(size));
    return n <= 0 ? OPJ_SIZE_T(-1) : OPJ_SIZE_T(n); // -1 tells OpenJPEG the stream has ended
}

OPJ_SIZE_T streamWrite(void* buffer, OPJ_SIZE_T size, void* user)
{
    const qint64 n = static_cast<QIODevice*>(user)->write(static_cast<const char*>(buffer), qint64(size));
    return n < 0 ? OPJ_SIZE_T(-1) : OPJ_SIZE_T(n);
}

OPJ_OFF_T streamSkip(OPJ_OFF_T count, void* user)
{
    auto* device = static_cast<QIODevice*>(user);
    const qint64 target = device->pos() + count;
    if (target < 0)
        return -1;
    // Reading may skip past the end (OpenJPEG then finds no more data); writing pads the gap.
    if (device->isReadable() && !device->isWritable() && target > device->size()) {
        device->seek(device->size());
        return count;
    }
    return device->seek(target) ? count : -1;
}

OPJ_BOOL streamSeek(OPJ_OFF_T offset, void* user)
{
    auto* device = static_cast<QIODevice*>(user);
    if (offset < 0 || (!device->isWritable() && offset > device->size()))
        return OPJ_FALSE;
    return device->seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

struct StreamCloser
{
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct CodecCloser
{
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct ImageCloser
{
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using StreamHandle = std::unique_ptr<opj_stream_t, StreamCloser>;
using CodecHandle = std::unique_ptr<opj_codec_t, CodecCloser>;
using ImageHandle = std::unique_ptr<opj_image_t, ImageCloser>;

StreamHandle makeStream(QIODevice* device, bool input)
{
    // OpenJPEG sets its whole chunk (1 MB) aside for every stream: a file read needs no more than
    // the file, which for most headers and small pictures is a few kilobytes.
    const OPJ_SIZE_T chunk =
        input ? OPJ_SIZE_T(std::clamp<qint64>(device->size(), 4096, OPJ_J2K_STREAM_CHUNK_SIZE)) : OPJ_J2K_STREAM_CHUNK_SIZE;
    opj_stream_t* stream = opj_stream_create(chunk, input ? OPJ_TRUE : OPJ_FALSE);
    if (!stream)
        return {};
    opj_stream_set_user_data(stream, device, nullptr);
    if (input) {
        opj_stream_set_read_function(stream, streamRead);
        opj_stream_set_user_data_length(stream, OPJ_UINT64(device->size()));
    } else {
        opj_stream_set_write_function(stream, streamWrite);
    }
    opj_stream_set_skip_function(stream, streamSkip);
    opj_stream_set_seek_function(stream, streamSeek);
    return StreamHandle(stream);
}

void collectError(const char* message, void* user)
{
    auto* text = static_cast<QString*>(user);
    if (text->isEmpty())
        *text = QString::fromUtf8(message).trimmed();
}

void ignoreMessage(const char*, void*) {}

CodecHandle makeDecoder(bool codeStream, QString* error)
{
    CodecHandle codec(opj_create_decompress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec)
        return {};
    opj_set_error_handler(codec.get(), collectError, error);
    opj_set_warning_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_info_handler(codec.get(), ignoreMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return {};
    return codec;
}

QString failure(const QString& what, const QString& detail)
{
    return detail.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, detail);
}

// A component sample as 8 bits, whatever its precision and sign.
inline int sample8(const opj_image_comp_t& c, int x, int y)
{
    const int cx = std::min<int>(x / int(c.dx), int(c.w) - 1);
    const int cy = std::min<int>(y / int(c.dy), int(c.h) - 1);
    int v = c.data[size_t(cy) * c.w + size_t(cx)];
    if (c.sgnd)
        v += 1 << (c.prec - 1);
    if (c.prec > 8)
        v >>= (c.prec - 8);
    else if (c.prec < 8)
        v = c.prec == 0 ? 0 : (v * 255) / ((1 << c.prec) - 1);
    return std::clamp(v, 0, 255);
}

inline uint8_t clampByte(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// The raster ceiling the limits stand for: 3 bytes a pixel of maxPixels.
qint64 memoryCeiling(const DecodeLimits& limits)
{
    return limits.maxPixels > (qint64(1) << 60) / 3 ? std::numeric_limits<qint64>::max() : limits.maxPixels * 3;
}

QString megabytes(double bytes)
{
    return QString::number(qint64(std::ceil(bytes / double(1 << 20))));
}

// OpenJPEG decodes every component into a buffer of 32-bit samples before we convert a single
// pixel, so a picture costs those buffers and our raster together. Both are counted against the
// raster ceiling the limits stand for (3 bytes a pixel of maxPixels), which a picture of other
// formats never passes either; the size check alone would let a 1 KB file cost twice as much.
Status checkDecodeMemory(const opj_image_t& image, qint64 width, qint64 height, const DecodeLimits& limits)
{
    const qint64 ceiling = memoryCeiling(limits);
    qint64 components = 0;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& c = image.comps[i];
        const qint64 dx = std::max<qint64>(1, c.dx), dy = std::max<qint64>(1, c.dy);
        // The component's extent on the reference grid, divided by its subsampling, rounded up.
        const qint64 w = (qint64(image.x1) + dx - 1) / dx - (qint64(image.x0) + dx - 1) / dx;
        const qint64 h = (qint64(image.y1) + dy - 1) / dy - (qint64(image.y0) + dy - 1) / dy;
        // Within the size already checked: no component is larger than the picture.
        components += std::max<qint64>(w, 0) * std::max<qint64>(h, 0) * qint64(sizeof(OPJ_INT32));
    }
    const bool alpha = image.numcomps == 2 || image.numcomps >= 4;
    const qint64 raster = width * height * (alpha ? 4 : 3);
    if (components + raster > ceiling) {
        const auto mb = [](qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); };
        return Status::failure(QStringLiteral("The JPEG 2000 picture is too large: decoding its %1 x %2 pixels and "
                                              "%3 components takes %4 MB, more than the limit of %5 MB.")
                                   .arg(width)
                                   .arg(height)
                                   .arg(image.numcomps)
                                   .arg(mb(components + raster))
                                   .arg(mb(ceiling)));
    }
    return {};
}

// OpenJPEG sets aside and clears, for every tile the header announces, a record of the tile's coding parameters
// (5.6 KB in OpenJPEG 2.5) and one of each component's (1.1 KB), all before it reads a single pixel: a header of a
// few hundred bytes that cuts the picture into 65 535 tiles of three components costs 580 MB that way, and a
// thumbnail or probe of it as much as a decode. The tile and component counts are therefore read from the code
// stream's image-size marker first, and that cost is counted against the same ceiling as the decode's buffers.
constexpr double kTileRecordBytes = 5696;
constexpr double kComponentRecordBytes = 1080;

struct TileLayout
{
    double tiles;
    int components;
};

quint32 be32(const QByteArray& b, int at)
{
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 |
           uchar(b[at + 3]);
}

// The tiling the image-size marker (SIZ) announces: it follows the start of a bare code stream, or of a JP2 file's
// code-stream box. Nothing when it is not where it belongs or its figures make no tiling; OpenJPEG refuses such a
// file itself. The device is left where it was.
std::optional<TileLayout> tileLayout(QIODevice* device, bool codeStream)
{
    const qint64 start = device->pos();
    const auto restore = qScopeGuard([&] { device->seek(start); });
    qint64 at = start;
    if (!codeStream) {
        // The top-level boxes: a 32-bit length (0: up to the end; 1: a 64-bit length follows), then the type.
        for (int box = 0;; ++box) {
            if (box == 256 || !device->seek(at))
                return std::nullopt;
            const QByteArray head = device->read(16);
            if (head.size() < 8)
                return std::nullopt;
            quint64 length = be32(head, 0);
            qint64 headSize = 8;
            if (length == 1) {
                if (head.size() < 16)
                    return std::nullopt;
                length = quint64(be32(head, 8)) << 32 | be32(head, 12);
                headSize = 16;
            }
            if (be32(head, 4) == 0x6A703263) { // "jp2c"
                at += headSize;
                break;
            }
            if (length < quint64(headSize) || length > quint64(std::numeric_limits<qint64>::max() - at))
                return std::nullopt;
            at += qint64(length);
        }
    }
    if (!device->seek(at))
        return std::nullopt;
    // SOC, SIZ, Lsiz, Rsiz, then the picture's and the tiles' size and offsets, then the component count.
    const QByteArray siz = device->read(42);
    if (siz.size() < 42 || be32(siz, 0) != 0xFF4FFF51)
        return std::nullopt;
    const qint64 width = be32(siz, 8), height = be32(siz, 12);
    const qint64 tileWidth = be32(siz, 24), tileHeight = be32(siz, 28);
    const qint64 tileX = be32(siz, 32), tileY = be32(siz, 36);
    const int components = int(uchar(siz[40])) << 8 | uchar(siz[41]);
    if (tileWidth == 0 || tileHeight == 0 || tileX >= width || tileY >= height)
        return std::nullopt;
    const qint64 across = (width - tileX + tileWidth - 1) / tileWidth;
    const qint64 down = (height - tileY + tileHeight - 1) / tileHeight;
    return TileLayout{double(across) * double(down), components};
}

Status checkHeaderMemory(QIODevice* device, bool codeStream, const DecodeLimits& limits)
{
    const std::optional<TileLayout> layout = tileLayout(device, codeStream);
    if (!layout)
        return {};
    const double bytes = layout->tiles * (kTileRecordBytes + layout->components * kComponentRecordBytes);
    const qint64 ceiling = memoryCeiling(limits);
    if (bytes <= double(ceiling))
        return {};
    return Status::failure(QStringLiteral("The JPEG 2000 picture is too large: its header cuts it into %1 tiles of %2 "
                                          "components, for which OpenJPEG takes %3 MB before decoding, more than the "
                                          "limit of %4 MB.")
                               .arg(QString::number(layout->tiles, 'f', 0))
                               .arg(layout->components)
                               .arg(megabytes(bytes))
                               .arg(megabytes(double(ceiling))));
}

// From this size on, two decoding threads save more than starting them costs.
constexpr qint64 kThreadedDecodePixels = 512 * 512;

} // namespace

Result<Picture> decodeJpeg2000(const QByteArray& bytes, bool codeStream, const DecodeLimits& limits)
{
    const ImageFormat format = codeStream ? ImageFormat::J2k : ImageFormat::Jp2;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (Status s = checkHeaderMemory(&buffer, codeStream, limits); !s)
        return s;
    QString error;
    StreamHandle stream;
    CodecHandle codec;
    ImageHandle image;
    // OpenJPEG takes its thread count before it reads the header, and starts the threads for every
    // decode; for a small picture that costs more than the decode itself. The header is therefore
    // read single-threaded first, and read again with two threads only for a large picture.
    const auto open = [&](int threads) -> Status {
        image.reset();
        codec.reset();
        stream.reset();
        error.clear();
        buffer.seek(0);
        stream = makeStream(&buffer, true);
        codec = makeDecoder(codeStream, &error);
        if (!stream || !codec)
            return Status::failure(QStringLiteral("OpenJPEG cannot start a decoder."));
        if (threads > 1)
            opj_codec_set_threads(codec.get(), threads);
        opj_image_t* raw = nullptr;
        if (!opj_read_header(stream.get(), codec.get(), &raw))
            return Status::failure(failure(QStringLiteral("The JPEG 2000 picture's header is damaged."), error));
        image.reset(raw);
        return {};
    };
    if (Status s = open(1); !s)
        return s;
    const qint64 width = qint64(image->x1) - image->x0;
    const qint64 height = qint64(image->y1) - image->y0;
    if (Status s = checkSize(format, width, height, limits); !s)
        return s;
    if (image->numcomps == 0)
        return Result<Picture>::failure(QStringLiteral("The JPEG 2000 picture has no colour components."));
    if (Status s = checkDecodeMemory(*image, width, height, limits); !s)
        return s;
    if (width * height >= kThreadedDecodePixels) {
        if (Status s = open(2); !s)
            return s;
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return Result<Picture>::failure(
            failure(QStringLiteral("The JPEG 2000 picture is truncated or damaged."), error));

    const opj_image_comp_t* comps = image->comps;
    const int n = int(image->numcomps);
    for (int i = 0; i < n && i < 4; ++i)
        if (!comps[i].data || comps[i].w == 0 || comps[i].h == 0 || comps[i].dx == 0 || comps[i].dy == 0)
            return Result<Picture>::failure(QStringLiteral("The JPEG 2000 picture has an empty component."));
    const bool colour = n >= 3;
    const bool alpha = n == 2 || n >= 4;
    const bool ycc = colour && image->color_space == OPJ_CLRSPC_SYCC;
    const bool cmyk = n >= 4 && image->color_space == OPJ_CLRSPC_CMYK;
    Result<Picture> made = allocate(format, int(width), int(height), alpha && !cmyk);
    if (!made)
        return made;
    Picture& picture = made.value();
    for (int y = 0; y < int(height); ++y) {
        uint8_t* out = picture.row(y);
        uint8_t* a = picture.hasAlpha() ? picture.alpha() + size_t(y) * size_t(width) : nullptr;
        for (int x = 0; x < int(width); ++x, out += 3) {
            if (!colour) {
                out[0] = out[1] = out[2] = uint8_t(sample8(comps[0], x, y));
                if (a)
                    a[x] = uint8_t(sample8(comps[1], x, y));
                continue;
            }
            const int c0 = sample8(comps[0], x, y), c1 = sample8(comps[1], x, y), c2 = sample8(comps[2], x, y);
            if (ycc) {
                const double cb = c1 - 128.0, cr = c2 - 128.0;
                out[2] = clampByte(c0 + 1.402 * cr);
                out[1] = clampByte(c0 - 0.344136 * cb - 0.714136 * cr);
                out[0] = clampByte(c0 + 1.772 * cb);
            } else if (cmyk) {
                const int k = sample8(comps[3], x, y);
                out[2] = uint8_t((255 - c0) * (255 - k) / 255);
                out[1] = uint8_t((255 - c1) * (255 - k) / 255);
                out[0] = uint8_t((255 - c2) * (255 - k) / 255);
            } else {
                out[2] = uint8_t(c0);
                out[1] = uint8_t(c1);
                out[0] = uint8_t(c2);
            }
            if (a)
                a[x] = uint8_t(sample8(comps[3], x, y));
        }
    }
    return made;
}

Result<QSize> probeJpeg2000(QIODevice* device, bool codeStream, const DecodeLimits& limits)
{
    if (Status s = checkHeaderMemory(device, codeStream, limits); !s)
        return s;
    QString error;
    StreamHandle stream = makeStream(device, true);
    CodecHandle codec = makeDecoder(codeStream, &error);
    if (!stream || !codec)
        return Result<QSize>::failure(QStringLiteral("OpenJPEG cannot start a decoder."));
    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw))
        return Result<QSize>::failure(failure(QStringLiteral("The JPEG 2000 picture's header is damaged."), error));
    ImageHandle image(raw);
    const qint64 width = qint64(image->x1) - image->x0;
    const qint64 height = qint64(image->y1) - image->y0;
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff)
        return Result<QSize>::failure(QStringLiteral("The JPEG 2000 picture's header gives no valid size."));
    return QSize(int(width), int(height));
}

Result<QByteArray> encodeJpeg2000(const Picture& picture, bool codeStream, float ratio)
{
    if (picture.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    const int width = picture.width(), height = picture.height();
    const int n = picture.hasAlpha() ? 4 : 3;
    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (int i = 0; i < n; ++i) {
        parameters[i].dx = parameters[i].dy = 1;
        parameters[i].w = OPJ_UINT32(width);
        parameters[i].h = OPJ_UINT32(height);
        parameters[i].prec = 8;
        parameters[i].sgnd = 0;
    }
    ImageHandle image(opj_image_create(OPJ_UINT32(n), parameters, OPJ_CLRSPC_SRGB));
    if (!image)
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the JPEG 2000 picture."));
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    if (n == 4)
        image->comps[3].alpha = 1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = picture.row(y);
        const uint8_t* a = picture.hasAlpha() ? picture.alpha() + size_t(y) * width : nullptr;
        const size_t base = size_t(y) * width;
        for (int x = 0; x < width; ++x, in += 3) {
            image->comps[0].data[base + x] = in[2];
            image->comps[1].data[base + x] = in[1];
            image->comps[2].data[base + x] = in[0];
            if (a)
                image->comps[3].data[base + x] = a[x];
        }
    }

    opj_cparameters_t options;
    opj_set_default_encoder_parameters(&options);
    options.tcp_numlayers = 1;
    options.cp_disto_alloc = 1;
    options.tcp_rates[0] = ratio > 1 ? ratio : 0; // 0: every bit kept
    options.irreversible = ratio > 1 ? 1 : 0;
    options.tcp_mct = 1;
    // Each resolution level halves the picture; OpenJPEG refuses more levels than the size allows.
    int levels = 1;
    while (levels < 6 && (std::min(width, height) >> levels) >= 1)
        ++levels;
    options.numresolution = levels;

    QString error;
    CodecHandle codec(opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec)
        return Result<QByteArray>::failure(QStringLiteral("OpenJPEG cannot start an encoder."));
    opj_set_error_handler(codec.get(), collectError, &error);
    opj_set_warning_handler(codec.get(), ignoreMessage, nullptr);
    opj_set_info_handler(codec.get(), ignoreMessage, nullptr);
    if (!opj_setup_encoder(codec.get(), &options, image.get()))
        return Result<QByteArray>::failure(failure(QStringLiteral("OpenJPEG refuses the settings."), error));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    StreamHandle stream = makeStream(&buffer, false);
    if (!stream || !opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return Result<QByteArray>::failure(failure(QStringLiteral("OpenJPEG cannot encode the picture."), error));
    stream.reset();
    buffer.close();
    return bytes;
}

} // namespace orvelle::imaging::formats
