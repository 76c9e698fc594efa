#pragma once

// What the two halves of the HD Photo code share: the glue to libjxr, the pixel layouts we unpack, the messages
// between the program and its decoding child (jxr_child.cpp), and the lease by which a decode uses a child.
// Not part of the library's interface.
#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <sys/types.h>

// The glue header defines min and max as macros, which would break every std::min after it: it comes last and the
// macros go straight away.
#include <JXRGlue.h>
#undef min
#undef max

namespace orvelle::imaging::formats::hdphoto {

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
inline const Layout kLayouts[] = {
    {&GUID_PKPixelFormat32bppBGRA, 4, 2, 1, 0, 3, false},    {&GUID_PKPixelFormat32bppRGBA, 4, 0, 1, 2, 3, false},
    {&GUID_PKPixelFormat32bppPBGRA, 4, 2, 1, 0, 3, true},    {&GUID_PKPixelFormat32bppPRGBA, 4, 0, 1, 2, 3, true},
    {&GUID_PKPixelFormat24bppBGR, 3, 2, 1, 0, kNone, false}, {&GUID_PKPixelFormat24bppRGB, 3, 0, 1, 2, kNone, false},
    {&GUID_PKPixelFormat32bppBGR, 4, 2, 1, 0, kNone, false}, {&GUID_PKPixelFormat32bppRGB, 4, 0, 1, 2, kNone, false},
    {&GUID_PKPixelFormat8bppGray, 1, 0, 0, 0, kNone, false},
};
constexpr int kLayoutCount = int(sizeof kLayouts / sizeof kLayouts[0]);

// The protocol between the program and its decoding child; the requests and answers are plain structures sent
// whole over the socket.
enum class Request : uint32_t { Header, Open, Decode };

struct RequestMessage
{
    Request kind;
    uint32_t seconds; // Decode: the alarm
    uint64_t size;    // Header, Open: the file's bytes follow
    int32_t layout;   // Decode: index into kLayouts
    int32_t width;
    int32_t height;
    uint32_t stride;
};

struct HeaderMessage
{
    int32_t opened; // 0: libjxr refused the container or the image header
    int32_t hasAlpha;
    uint64_t width;
    uint64_t height;
    PKPixelFormatGUID pixelFormat;
    uint32_t imageOffset;
    uint32_t imageByteCount;
    uint32_t alphaOffset;
    uint32_t alphaByteCount;
};

enum class PixelOutcome : int32_t { Done, Failed, NoConverter, ConversionRefused, NoDecoder, NoMemory };

struct PixelMessage
{
    PixelOutcome outcome;
};

// The child's socket is its descriptor 3. It leaves after this long without work, and gives up on a header that
// takes libjxr longer than this.
constexpr int kChildChannel = 3;
constexpr int kChildIdleSeconds = 60;
constexpr unsigned kHeaderSeconds = 10;

// Whole messages over the socket; false when the other side has gone. A descriptor may ride on a message's first
// byte (the shared rows of a decode); -1 when none came.
bool sendAll(int channel, const void* data, size_t size);
bool receiveAll(int channel, void* data, size_t size);
bool sendWithDescriptor(int channel, const void* data, size_t size, int descriptor);
bool receiveWithDescriptor(int channel, void* data, size_t size, int& descriptor);

// The child's loop (orvelle-hdphoto): one file at a time until the program goes or no work comes; leaves with _exit.
[[noreturn]] void serveDecodingChild(int channel);

// Our side of one child: the process and the socket to it.
struct Child
{
    pid_t pid = -1;
    int channel = -1;
    std::chrono::steady_clock::time_point idleSince;
    int served = 0; // files
};

enum class Answered { Yes, Crashed, TooSlow, Gone, NoProcess };

// One file's use of a child: it goes back to the pool afterwards unless it ended or has served its share of files.
class ChildLease
{
public:
    ChildLease() = default;
    ~ChildLease();
    ChildLease(const ChildLease&) = delete;
    ChildLease& operator=(const ChildLease&) = delete;

    // Has a child read the header. A child that waited in the pool may have been ended from outside meanwhile (the
    // system short of memory, a user's kill): it went before reading the file, so the file goes to a fresh child,
    // once.
    Answered readHeader(const QByteArray& bytes, bool keepOpen, HeaderMessage& answer);

    Answered decodePixels(const RequestMessage& request, int rowsDescriptor, PixelMessage& answer);

private:
    // The child went away in the middle of a file: how. Killed outright or left on its own is not a crash of
    // libjxr (which aborts, faults or runs into its alarm).
    Answered ended();

    Child m_child;
};

} // namespace orvelle::imaging::formats::hdphoto
