// HD Photo (JPEG XR) files through libjxr's glue layer. Files are read by a decoding child (jxr_child.cpp), never in
// this process; what it reports is checked here, and the pixels it writes are unpacked here.
#include "imaging/formats/formats_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Last, as it brings libjxr's glue header and its macros.
#include "imaging/formats/jxr_internal.h"

namespace orvelle::imaging::formats {

using namespace hdphoto;

namespace {

bool sameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The stored layout itself when we can read it, else the first conversion libjxr offers; one that keeps the alpha
// channel is preferred, and a picture without one is never given one.
const Layout* chooseLayout(const PKPixelFormatGUID& source, bool sourceAlpha, PKFormatConverter* converter)
{
    for (const Layout& layout : kLayouts)
        if (sameFormat(source, *layout.guid))
            return &layout;
    for (const Layout& layout : kLayouts)
        if ((sourceAlpha || layout.alpha == kNone) &&
            !Failed(PKFormatConverter_InitializeConvert(converter, source, nullptr, *layout.guid)))
            return &layout;
    return nullptr;
}
// Memory that the child writes and we read, passed to it as a descriptor; page-aligned, which also suits the
// decoder's preference for 128-byte aligned rows. Its size is sealed: a child that libjxr's faults had put in other
// hands could otherwise shrink it under our reading and end the program.
class SharedBuffer
{
public:
    explicit SharedBuffer(size_t size) : m_size(size)
    {
        m_descriptor = ::memfd_create("orvelle-hdphoto-rows", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (m_descriptor < 0 || ::ftruncate(m_descriptor, off_t(size)) != 0 ||
            ::fcntl(m_descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            return;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, 0);
        m_data = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~SharedBuffer()
    {
        if (m_data)
            ::munmap(m_data, m_size);
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;
    uint8_t* data() const { return m_data; }
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

QString damagedHeader()
{
    return QStringLiteral("The HD Photo picture's header is damaged.");
}

QString damaged()
{
    return QStringLiteral("The HD Photo picture is truncated or damaged.");
}

QString noProcess()
{
    return QStringLiteral("Cannot start the HD Photo decoder: %1.").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

// Has a child read the container and the image header; nothing in proportion to the picture's size is allocated yet.
Result<HeaderMessage> openHeader(ChildLease& child, const QByteArray& bytes, bool keepOpen)
{
    HeaderMessage header{};
    switch (child.readHeader(bytes, keepOpen, header)) {
    case Answered::Yes:
        break;
    case Answered::NoProcess:
        return Result<HeaderMessage>::failure(noProcess());
    case Answered::Crashed:
    case Answered::TooSlow:
    case Answered::Gone:
        return Result<HeaderMessage>::failure(damagedHeader());
    }
    if (!header.opened)
        return Result<HeaderMessage>::failure(damagedHeader());
    return header;
}

// The size the decoder will produce; pixels are always read as stored, without the container's rotation.
Result<QSize> sizeOf(const HeaderMessage& header)
{
    const uint64_t width = header.width, height = header.height;
    if (width == 0 || height == 0 || width > uint64_t(std::numeric_limits<qint32>::max()) ||
        height > uint64_t(std::numeric_limits<qint32>::max()))
        return Result<QSize>::failure(QStringLiteral("The HD Photo picture's header gives no valid size."));
    return QSize(int(width), int(height));
}

// The container states where the picture's data lies and how long it is, so a cut-off file is refused here rather
// than decoded from the zeros the stream hands out past its end.
bool dataComplete(const HeaderMessage& header, size_t size)
{
    if (header.imageOffset == 0 || header.imageOffset >= size)
        return false;
    if (header.imageByteCount > 0 && size_t(header.imageOffset) + header.imageByteCount > size)
        return false;
    if (header.hasAlpha) {
        // libjxr's own writer stores the alpha plane's end position where its length belongs; either reading of
        // the field must lie within the file.
        if (header.alphaOffset >= size || header.alphaByteCount > size)
            return false;
    }
    return true;
}

QString guidText(const PKPixelFormatGUID& g)
{
    return QStringLiteral("%1-%2-%3-%4%5")
        .arg(uint(g.Data1), 8, 16, QLatin1Char('0'))
        .arg(uint(g.Data2), 4, 16, QLatin1Char('0'))
        .arg(uint(g.Data3), 4, 16, QLatin1Char('0'))
        .arg(uint(g.Data4[0]) << 8 | g.Data4[1], 4, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(g.Data4 + 2), 6).toHex()));
}

} // namespace

Result<QSize> probeHdPhoto(const QByteArray& bytes)
{
    ChildLease child;
    Result<HeaderMessage> header = openHeader(child, bytes, false);
    if (!header)
        return header.status();
    return sizeOf(header.value());
}

Result<Picture> decodeHdPhoto(const QByteArray& bytes, const DecodeLimits& limits)
{
    ChildLease child;
    Result<HeaderMessage> header = openHeader(child, bytes, true);
    if (!header)
        return header.status();
    Result<QSize> size = sizeOf(header.value());
    if (!size)
        return size.status();
    const int width = size->width(), height = size->height();
    if (Status s = checkSize(ImageFormat::HdPhoto, width, height, limits); !s)
        return s;
    if (!dataComplete(header.value(), size_t(bytes.size())))
        return Result<Picture>::failure(damaged());

    const PKPixelFormatGUID pixelFormat = header->pixelFormat;
    PKPixelInfo stored{};
    stored.pGUIDPixFmt = &pixelFormat;
    if (Failed(PixelFormatLookup(&stored, LOOKUP_FORWARD)))
        return Result<Picture>::failure(
            QStringLiteral("The HD Photo picture's pixel format (%1) is unknown.").arg(guidText(pixelFormat)));

    // The conversion is chosen here from the format alone; the child sets it up on the file it holds.
    PKFormatConverter* rawConverter = nullptr;
    if (Failed(PKCodecFactory_CreateFormatConverter(&rawConverter)) || !rawConverter)
        return Result<Picture>::failure(QStringLiteral("libjxr cannot start a pixel converter."));
    ConverterHandle converter(rawConverter);
    const Layout* layout = chooseLayout(pixelFormat, stored.grBit & PK_pixfmtHasAlpha, converter.get());
    if (!layout)
        return Result<Picture>::failure(
            QStringLiteral("The HD Photo picture's pixel format (%1) cannot be shown as 8-bit colour.")
                .arg(guidText(pixelFormat)));

    // libjxr converts in place, so each row must hold the stored pixels as well as the converted ones.
    const qint64 storedRow = (qint64(stored.cbitUnit) * width + 7) / 8;
    const qint64 stride = (std::max(storedRow, qint64(layout->bytes) * width) + 127) / 128 * 128;
    if (stride > std::numeric_limits<U32>::max() || stride > std::numeric_limits<qint64>::max() / height)
        return Result<Picture>::failure(QStringLiteral("The HD Photo picture is too large to decode."));
    SharedBuffer buffer(size_t(stride * height));
    if (!buffer.data())
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the HD Photo picture."));
    // Generous: a healthy decode runs at tens of megapixels a second.
    const unsigned seconds = unsigned(30 + qint64(width) * height / 2'000'000);
    RequestMessage request{};
    request.kind = Request::Decode;
    request.seconds = seconds;
    request.layout = int32_t(layout - kLayouts);
    request.width = width;
    request.height = height;
    request.stride = U32(stride);
    PixelMessage answer{};
    switch (child.decodePixels(request, buffer.descriptor(), answer)) {
    case Answered::Yes:
        break;
    case Answered::Crashed:
    case Answered::Gone:
        return Result<Picture>::failure(damaged());
    case Answered::TooSlow:
        return Result<Picture>::failure(
            QStringLiteral("The HD Photo picture is damaged: decoding it did not finish in %1 seconds.").arg(seconds));
    case Answered::NoProcess:
        return Result<Picture>::failure(noProcess());
    }
    switch (answer.outcome) {
    case PixelOutcome::Done:
        break;
    case PixelOutcome::Failed:
        return Result<Picture>::failure(damaged());
    case PixelOutcome::NoConverter:
        return Result<Picture>::failure(QStringLiteral("libjxr cannot start a pixel converter."));
    case PixelOutcome::ConversionRefused:
        return Result<Picture>::failure(
            QStringLiteral("libjxr cannot convert the HD Photo picture's pixel format (%1).")
                .arg(guidText(pixelFormat)));
    case PixelOutcome::NoDecoder:
        return Result<Picture>::failure(QStringLiteral("libjxr cannot start a decoder."));
    case PixelOutcome::NoMemory:
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the HD Photo picture."));
    }

    Result<Picture> made = allocate(ImageFormat::HdPhoto, width, height, layout->alpha != kNone);
    if (!made)
        return made;
    Picture& picture = made.value();
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = buffer.data() + size_t(y) * size_t(stride);
        uint8_t* out = picture.row(y);
        uint8_t* a = picture.hasAlpha() ? picture.alpha() + size_t(y) * size_t(width) : nullptr;
        for (int x = 0; x < width; ++x, in += layout->bytes, out += 3) {
            out[0] = in[layout->blue];
            out[1] = in[layout->green];
            out[2] = in[layout->red];
            if (a)
                a[x] = in[layout->alpha];
        }
    }
    if (layout->premultiplied)
        unpremultiply(picture);
    return made;
}

Result<QByteArray> encodeHdPhoto(const Picture& picture)
{
    if (picture.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    const int width = picture.width(), height = picture.height();
    const bool alpha = picture.hasAlpha();
    const int bytesPerPixel = alpha ? 4 : 3;
    const size_t stride = size_t(width) * size_t(bytesPerPixel);
    if (stride > std::numeric_limits<U32>::max())
        return Result<QByteArray>::failure(QStringLiteral("The picture is too wide for HD Photo."));
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(stride * size_t(height));
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the HD Photo picture."));
    }
    // Our raster is already blue-green-red; the alpha plane goes in between when there is one.
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = picture.row(y);
        uint8_t* out = pixels.data() + size_t(y) * stride;
        if (!alpha) {
            std::memcpy(out, in, stride);
            continue;
        }
        const uint8_t* a = picture.alpha() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = a[x];
        }
    }

    // Quantiser index 1 keeps every bit: the hidden data lives in the low bits of the colour, so a save that
    // rounded them away would destroy it. The alpha plane is stored on its own, also without loss.
    CWMIStrCodecParam parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.bVerbose = FALSE;
    parameters.cfColorFormat = YUV_444;
    parameters.bdBitDepth = BD_LONG;
    parameters.bfBitstreamFormat = FREQUENCY;
    parameters.bProgressiveMode = TRUE;
    parameters.olOverlap = OL_ONE;
    parameters.cNumOfSliceMinus1H = parameters.cNumOfSliceMinus1V = 0;
    parameters.sbSubband = SB_ALL;
    parameters.uAlphaMode = alpha ? 2 : 0;
    parameters.uiDefaultQPIndex = 1;
    parameters.uiDefaultQPIndexAlpha = 1;

    QByteArray bytes;
    ByteStream stream;
    stream.out = &bytes;
    PKImageEncode* raw = nullptr;
    if (Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&raw))) || !raw)
        return Result<QByteArray>::failure(QStringLiteral("libjxr cannot start an encoder."));
    EncoderHandle encoder(raw);
    const ERR err = [&]() -> ERR {
        ERR e = encoder->Initialize(encoder.get(), &stream.ws, &parameters, sizeof parameters);
        if (!Failed(e))
            e = encoder->SetPixelFormat(encoder.get(),
                                        alpha ? GUID_PKPixelFormat32bppBGRA : GUID_PKPixelFormat24bppBGR);
        if (!Failed(e))
            e = encoder->SetSize(encoder.get(), width, height);
        if (!Failed(e))
            e = encoder->SetResolution(encoder.get(), 96.0f, 96.0f);
        if (!Failed(e))
            e = encoder->WritePixels(encoder.get(), U32(height), pixels.data(), U32(stride));
        return e;
    }();
    encoder.reset();
    if (Failed(err))
        return Result<QByteArray>::failure(
            err == WMP_errOutOfMemory ? QStringLiteral("Not enough memory to encode the HD Photo picture.")
                                      : QStringLiteral("libjxr cannot encode the picture (error %1).").arg(err));
    return bytes;
}

} // namespace orvelle::imaging::formats
