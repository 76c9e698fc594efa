// HD Photo (JPEG XR) files through libjxr's glue layer.
#include "imaging/formats/formats_internal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The glue header defines min and max as macros, which would break every std::min after it: it comes last and the
// macros go straight away.
#include <JXRGlue.h>
#undef min
#undef max

namespace orvelle::imaging::formats {

namespace {

// libjxr's own memory stream reports success for a read past the end and leaves the rest of the caller's buffer as
// it was, so a cut-off file would be decoded from whatever memory happened to be there. This stream gives zeros
// past the end instead, and says so, so that the container reader stops at a short header. The bit reader asks for
// whole packets beyond the end of every valid file and ignores the answer, which is why the zeros matter.
// The same type grows a byte array for the writer, which seeks back to fill in offsets once it knows them.
struct ByteStream
{
    WMPStream ws{};
    const char* data = nullptr; // reading
    size_t size = 0;
    QByteArray* out = nullptr; // writing
    size_t pos = 0;

    static ByteStream* of(WMPStream* ws) { return static_cast<ByteStream*>(ws->state.pvObj); }

    static ERR close(WMPStream** ws)
    {
        // The stream lives on our stack; the library only lets go of it.
        if (ws)
            *ws = nullptr;
        return WMP_errSuccess;
    }

    static Bool atEnd(WMPStream* ws)
    {
        const ByteStream* s = of(ws);
        return s->pos >= (s->out ? size_t(s->out->size()) : s->size) ? TRUE : FALSE;
    }

    static ERR read(WMPStream* ws, void* buffer, size_t count)
    {
        ByteStream* s = of(ws);
        if (s->out)
            return WMP_errFileIO;
        const size_t available = s->pos < s->size ? s->size - s->pos : 0;
        const size_t n = std::min(count, available);
        if (n > 0)
            std::memcpy(buffer, s->data + s->pos, n);
        if (n < count)
            std::memset(static_cast<char*>(buffer) + n, 0, count - n);
        s->pos += count;
        return n == count ? WMP_errSuccess : WMP_errFileIO;
    }

    static ERR write(WMPStream* ws, const void* buffer, size_t count)
    {
        ByteStream* s = of(ws);
        if (!s->out || count > size_t(std::numeric_limits<qsizetype>::max()) - s->pos)
            return WMP_errFileIO;
        const size_t end = s->pos + count;
        try {
            if (end > size_t(s->out->size()))
                s->out->resize(qsizetype(end), '\0');
        } catch (const std::bad_alloc&) {
            return WMP_errOutOfMemory;
        }
        std::memcpy(s->out->data() + s->pos, buffer, count);
        s->pos = end;
        return WMP_errSuccess;
    }

    static ERR setPos(WMPStream* ws, size_t position)
    {
        of(ws)->pos = position;
        return WMP_errSuccess;
    }

    static ERR getPos(WMPStream* ws, size_t* position)
    {
        *position = of(ws)->pos;
        return WMP_errSuccess;
    }

    ByteStream()
    {
        ws.state.pvObj = this;
        ws.fMem = TRUE;
        ws.Close = close;
        ws.EOS = atEnd;
        ws.Read = read;
        ws.Write = write;
        ws.SetPos = setPos;
        ws.GetPos = getPos;
    }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
};

struct DecoderCloser
{
    void operator()(PKImageDecode* d) const { d->Release(&d); }
};
struct EncoderCloser
{
    void operator()(PKImageEncode* e) const { e->Release(&e); }
};
struct ConverterCloser
{
    void operator()(PKFormatConverter* c) const { c->Release(&c); }
};
using DecoderHandle = std::unique_ptr<PKImageDecode, DecoderCloser>;
using EncoderHandle = std::unique_ptr<PKImageEncode, EncoderCloser>;
using ConverterHandle = std::unique_ptr<PKFormatConverter, ConverterCloser>;

// Memory that a child process writes and we read; page-aligned, which also suits the decoder's preference for
// 128-byte aligned rows.
class SharedBuffer
{
public:
    explicit SharedBuffer(size_t size) : m_size(size)
    {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_data = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~SharedBuffer()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;
    uint8_t* data() const { return m_data; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

enum class Decoded { Done, Failed, Crashed, TooSlow, NoProcess };

// Points standard output and standard error at /dev/null for the rest of a decoding child.
void silenceOutput()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

// libjxr's container reader prints to standard output and standard error for every tag it does
// not know (hundreds of lines for a damaged file). Both are pointed at /dev/null while it runs in
// this process and restored afterwards; the lock keeps two threads from swapping them at once.
class QuietOutput
{
public:
    QuietOutput() : m_lock(mutex())
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(STDOUT_FILENO);
        m_err = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            if (m_out >= 0)
                ::dup2(null, STDOUT_FILENO);
            if (m_err >= 0)
                ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ~QuietOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        if (m_out >= 0) {
            ::dup2(m_out, STDOUT_FILENO);
            ::close(m_out);
        }
        if (m_err >= 0) {
            ::dup2(m_err, STDERR_FILENO);
            ::close(m_err);
        }
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> m_lock;
    int m_out = -1;
    int m_err = -1;
};

// libjxr's decoder writes out of bounds on damaged compressed data (a few flipped bits are enough), and the data
// comes from files anyone may send. It therefore runs in a child process that shares only the output rows with
// us: a crash there costs the child, not the program, and a decoder that loops is stopped by the alarm. The child
// calls nothing but libjxr and leaves with _exit, so no Qt or stdio state is touched after the fork.
Decoded decodeIsolated(PKFormatConverter* converter, const PKRect& rect, uint8_t* rows, U32 stride, unsigned seconds)
{
    const pid_t child = ::fork();
    if (child < 0)
        return Decoded::NoProcess;
    if (child == 0) {
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
            std::signal(sig, SIG_DFL);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // libjxr prints a line for every tag it does not know, hundreds for a damaged file; the
        // caller gives one message of its own.
        silenceOutput();
        ::alarm(seconds);
        const ERR err = converter->Copy(converter, &rect, rows, stride);
        ::_exit(Failed(err) ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return Decoded::Crashed;
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? Decoded::Done : Decoded::Failed;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? Decoded::TooSlow : Decoded::Crashed;
}

QString damagedHeader()
{
    return QStringLiteral("The HD Photo picture's header is damaged.");
}

QString damaged()
{
    return QStringLiteral("The HD Photo picture is truncated or damaged.");
}

// libjxr checks parts of the container with assert(), which would end the whole program on a damaged file (a
// single wrong field type in the header is enough). The header is therefore first read in a child process that
// does nothing else; only when the child comes through is it read here, where the same bytes take the same path.
bool headerReadSurvives(const QByteArray& bytes)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
            std::signal(sig, SIG_DFL);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        silenceOutput();
        ::alarm(10);
        ByteStream stream;
        stream.data = bytes.constData();
        stream.size = size_t(bytes.size());
        PKImageDecode* decoder = nullptr;
        if (!Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&decoder))) && decoder)
            (void)decoder->Initialize(decoder, &stream.ws);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens the container and the image header; nothing in proportion to the picture's size is allocated yet.
Result<DecoderHandle> openDecoder(ByteStream& stream, const QByteArray& bytes)
{
    if (!headerReadSurvives(bytes))
        return Result<DecoderHandle>::failure(damagedHeader());
    stream.data = bytes.constData();
    stream.size = size_t(bytes.size());
    PKImageDecode* raw = nullptr;
    if (Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&raw))) || !raw)
        return Result<DecoderHandle>::failure(QStringLiteral("libjxr cannot start a decoder."));
    DecoderHandle decoder(raw);
    bool initialised = false;
    {
        const QuietOutput quiet;
        initialised = !Failed(decoder->Initialize(decoder.get(), &stream.ws));
    }
    if (!initialised)
        return Result<DecoderHandle>::failure(damagedHeader());
    return decoder;
}

// The size the decoder will produce; pixels are always read as stored, without the container's rotation.
Result<QSize> sizeOf(PKImageDecode* decoder)
{
    const qint64 width = qint64(decoder->WMP.wmiI.cWidth), height = qint64(decoder->WMP.wmiI.cHeight);
    if (width <= 0 || height <= 0 || width > std::numeric_limits<qint32>::max() ||
        height > std::numeric_limits<qint32>::max())
        return Result<QSize>::failure(QStringLiteral("The HD Photo picture's header gives no valid size."));
    return QSize(int(width), int(height));
}

// The container states where the picture's data lies and how long it is, so a cut-off file is refused here rather
// than decoded from the zeros the stream hands out past its end.
bool dataComplete(const PKImageDecode* decoder, size_t size)
{
    const auto& misc = decoder->WMP.wmiDEMisc;
    if (misc.uImageOffset == 0 || misc.uImageOffset >= size)
        return false;
    if (misc.uImageByteCount > 0 && size_t(misc.uImageOffset) + misc.uImageByteCount > size)
        return false;
    if (decoder->WMP.bHasAlpha) {
        // libjxr's own writer stores the alpha plane's end position where its length belongs; either reading of
        // the field must lie within the file.
        if (misc.uAlphaOffset >= size || misc.uAlphaByteCount > size)
            return false;
    }
    return true;
}

// The 8-bit layouts we unpack ourselves; anything else is converted by libjxr to the first of these it can reach.
struct Layout
{
    const PKPixelFormatGUID* guid;
    int bytes; // per pixel
    int red;   // byte offsets; grey uses red only
    int green;
    int blue;
    int alpha; // -1: none
    bool premultiplied;
};

constexpr int kNone = -1;
const Layout kLayouts[] = {
    {&GUID_PKPixelFormat32bppBGRA, 4, 2, 1, 0, 3, false},    {&GUID_PKPixelFormat32bppRGBA, 4, 0, 1, 2, 3, false},
    {&GUID_PKPixelFormat32bppPBGRA, 4, 2, 1, 0, 3, true},    {&GUID_PKPixelFormat32bppPRGBA, 4, 0, 1, 2, 3, true},
    {&GUID_PKPixelFormat24bppBGR, 3, 2, 1, 0, kNone, false}, {&GUID_PKPixelFormat24bppRGB, 3, 0, 1, 2, kNone, false},
    {&GUID_PKPixelFormat32bppBGR, 4, 2, 1, 0, kNone, false}, {&GUID_PKPixelFormat32bppRGB, 4, 0, 1, 2, kNone, false},
    {&GUID_PKPixelFormat8bppGray, 1, 0, 0, 0, kNone, false},
};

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
    ByteStream stream;
    Result<DecoderHandle> decoder = openDecoder(stream, bytes);
    if (!decoder)
        return decoder.status();
    return sizeOf(decoder->get());
}

Result<Picture> decodeHdPhoto(const QByteArray& bytes, const DecodeLimits& limits)
{
    ByteStream stream;
    Result<DecoderHandle> opened = openDecoder(stream, bytes);
    if (!opened)
        return opened.status();
    PKImageDecode* decoder = opened->get();
    Result<QSize> size = sizeOf(decoder);
    if (!size)
        return size.status();
    const int width = size->width(), height = size->height();
    if (Status s = checkSize(ImageFormat::HdPhoto, width, height, limits); !s)
        return s;
    if (!dataComplete(decoder, stream.size))
        return Result<Picture>::failure(damaged());

    PKPixelInfo stored{};
    stored.pGUIDPixFmt = &decoder->guidPixFormat;
    if (Failed(PixelFormatLookup(&stored, LOOKUP_FORWARD)))
        return Result<Picture>::failure(QStringLiteral("The HD Photo picture's pixel format (%1) is unknown.")
                                            .arg(guidText(decoder->guidPixFormat)));

    // The whole picture at full resolution, as stored: no thumbnail, no region, no rotation, no smoothing.
    decoder->WMP.wmiSCP.uAlphaMode = (stored.grBit & PK_pixfmtHasAlpha) ? 2 : 0;
    decoder->WMP.wmiSCP.bfBitstreamFormat = SPATIAL;
    decoder->WMP.wmiSCP.sbSubband = SB_ALL;
    decoder->WMP.wmiSCP.bVerbose = FALSE;
    decoder->WMP.bIgnoreOverlap = FALSE;
    decoder->WMP.wmiI.cfColorFormat = stored.cfColorFormat;
    decoder->WMP.wmiI.bdBitDepth = stored.bdBitDepth;
    decoder->WMP.wmiI.cBitsPerUnit = stored.cbitUnit;
    decoder->WMP.wmiI.cThumbnailWidth = decoder->WMP.wmiI.cWidth;
    decoder->WMP.wmiI.cThumbnailHeight = decoder->WMP.wmiI.cHeight;
    decoder->WMP.wmiI.bSkipFlexbits = FALSE;
    decoder->WMP.wmiI.cROILeftX = 0;
    decoder->WMP.wmiI.cROITopY = 0;
    decoder->WMP.wmiI.cROIWidth = decoder->WMP.wmiI.cWidth;
    decoder->WMP.wmiI.cROIHeight = decoder->WMP.wmiI.cHeight;
    decoder->WMP.wmiI.oOrientation = O_NONE;
    decoder->WMP.wmiI.cPostProcStrength = 0;

    PKFormatConverter* rawConverter = nullptr;
    if (Failed(PKCodecFactory_CreateFormatConverter(&rawConverter)) || !rawConverter)
        return Result<Picture>::failure(QStringLiteral("libjxr cannot start a pixel converter."));
    ConverterHandle converter(rawConverter);
    const Layout* layout = chooseLayout(decoder->guidPixFormat, stored.grBit & PK_pixfmtHasAlpha, converter.get());
    if (!layout)
        return Result<Picture>::failure(
            QStringLiteral("The HD Photo picture's pixel format (%1) cannot be shown as 8-bit colour.")
                .arg(guidText(decoder->guidPixFormat)));
    if (Failed(converter->Initialize(converter.get(), decoder, nullptr, *layout->guid)))
        return Result<Picture>::failure(
            QStringLiteral("libjxr cannot convert the HD Photo picture's pixel format (%1).")
                .arg(guidText(decoder->guidPixFormat)));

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
    switch (decodeIsolated(converter.get(), PKRect{0, 0, width, height}, buffer.data(), U32(stride), seconds)) {
    case Decoded::Done:
        break;
    case Decoded::Failed:
    case Decoded::Crashed:
        return Result<Picture>::failure(damaged());
    case Decoded::TooSlow:
        return Result<Picture>::failure(
            QStringLiteral("The HD Photo picture is damaged: decoding it did not finish in %1 seconds.").arg(seconds));
    case Decoded::NoProcess:
        return Result<Picture>::failure(
            QStringLiteral("Cannot start the HD Photo decoder: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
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
