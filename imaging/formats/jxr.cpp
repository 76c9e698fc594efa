// HD Photo (JPEG XR) files through libjxr's glue layer.
#include "imaging/formats/formats_internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
constexpr int kLayoutCount = int(sizeof kLayouts / sizeof kLayouts[0]);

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

// The decoding process.
//
// libjxr checks parts of the container with assert(), which would end the whole program on a damaged file (a single
// wrong field type in the header is enough), and its decoder writes out of bounds on damaged compressed data (a few
// flipped bits are enough); the files come from anyone. So libjxr never reads a file in this process: a child
// process does, and tells us what the header says; the pixels come back through memory shared for that one picture.
// A crash there costs the child, not the program; a child that loops is stopped by its alarm.
//
// Starting a child for every file cost more than decoding a small picture (a fork copies the whole program's page
// tables), so a child serves one file after another and is replaced when it ends (a crash, its alarm), after a
// thousand files, or after a while without work. It calls nothing but libjxr, the allocator and the system, and leaves
// with _exit, so no Qt or stdio state is touched after the fork; it keeps none of our open files.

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

// How long a child waits for work before it leaves, and how long we keep one that has been idle: ours is the
// shorter, so that we never hand a file to a child that is just leaving (it would look like a crash).
constexpr int kChildIdleSeconds = 60;
constexpr int kKeepIdleSeconds = 30;
constexpr unsigned kHeaderSeconds = 10;
// A child is also replaced after this many files, so that whatever damaged files left behind in it without ending it
// (memory libjxr's error paths lose, a wrong write that hit nothing yet) cannot build up.
constexpr int kFilesPerChild = 1000;

bool sendAll(int channel, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(channel, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool receiveAll(int channel, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(channel, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// A message with a descriptor riding on its first byte (the shared rows of a decode).
bool sendWithDescriptor(int channel, const void* data, size_t size, int descriptor)
{
    iovec part{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    ssize_t n;
    do
        n = ::sendmsg(channel, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    return sendAll(channel, static_cast<const char*>(data) + n, size - size_t(n));
}

// Receives a message and the descriptor that may come with it (-1 when none did).
bool receiveWithDescriptor(int channel, void* data, size_t size, int& descriptor)
{
    descriptor = -1;
    iovec part{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&descriptor, CMSG_DATA(c), sizeof(int));
    return receiveAll(channel, static_cast<char*>(data) + n, size - size_t(n));
}

// The child's side: one file at a time, opened by Header (answered and forgotten) or Open (kept for the Decode that
// follows).
class DecodingChild
{
public:
    explicit DecodingChild(int channel) : m_channel(channel) {}

    [[noreturn]] void serve()
    {
        for (;;) {
            pollfd ready{m_channel, POLLIN, 0};
            const int n = ::poll(&ready, 1, kChildIdleSeconds * 1000);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(0); // idle, or the program has gone
            RequestMessage request{};
            int descriptor = -1;
            if (!receiveWithDescriptor(m_channel, &request, sizeof request, descriptor))
                ::_exit(0);
            switch (request.kind) {
            case Request::Header:
            case Request::Open:
                if (descriptor >= 0)
                    ::close(descriptor);
                open(request);
                break;
            case Request::Decode:
                decode(request, descriptor);
                break;
            default:
                ::_exit(0);
            }
        }
    }

private:
    void forget()
    {
        m_decoder.reset();
        std::vector<char>().swap(m_file);
        m_stream.data = nullptr;
        m_stream.size = 0;
        m_stream.pos = 0;
    }

    void open(const RequestMessage& request)
    {
        forget();
        try {
            m_file.resize(size_t(request.size));
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        }
        if (!receiveAll(m_channel, m_file.data(), m_file.size()))
            ::_exit(0);
        m_stream.data = m_file.data();
        m_stream.size = m_file.size();
        HeaderMessage answer{};
        ::alarm(kHeaderSeconds);
        PKImageDecode* raw = nullptr;
        if (!Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&raw))) && raw) {
            m_decoder.reset(raw);
            if (!Failed(raw->Initialize(raw, &m_stream.ws))) {
                answer.opened = 1;
                answer.hasAlpha = raw->WMP.bHasAlpha ? 1 : 0;
                answer.width = raw->WMP.wmiI.cWidth;
                answer.height = raw->WMP.wmiI.cHeight;
                answer.pixelFormat = raw->guidPixFormat;
                const auto& misc = raw->WMP.wmiDEMisc;
                answer.imageOffset = misc.uImageOffset;
                answer.imageByteCount = misc.uImageByteCount;
                answer.alphaOffset = misc.uAlphaOffset;
                answer.alphaByteCount = misc.uAlphaByteCount;
            }
        }
        // Whatever releasing a refused or merely probed file does happens before the answer, so that it is
        // charged to this file and not to the next.
        if (!answer.opened || request.kind == Request::Header)
            forget();
        ::alarm(0);
        if (!sendAll(m_channel, &answer, sizeof answer))
            ::_exit(0);
    }

    void decode(const RequestMessage& request, int rowsDescriptor)
    {
        PixelMessage answer{pixels(request, rowsDescriptor)};
        if (rowsDescriptor >= 0)
            ::close(rowsDescriptor);
        forget();
        ::alarm(0);
        if (!sendAll(m_channel, &answer, sizeof answer))
            ::_exit(0);
    }

    PixelOutcome pixels(const RequestMessage& request, int rowsDescriptor)
    {
        PKImageDecode* decoder = m_decoder.get();
        if (!decoder || rowsDescriptor < 0 || request.layout < 0 || request.layout >= kLayoutCount ||
            request.width <= 0 || request.height <= 0)
            return PixelOutcome::NoDecoder;
        PKPixelInfo stored{};
        stored.pGUIDPixFmt = &decoder->guidPixFormat;
        if (Failed(PixelFormatLookup(&stored, LOOKUP_FORWARD)))
            return PixelOutcome::ConversionRefused;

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
            return PixelOutcome::NoConverter;
        ConverterHandle converter(rawConverter);
        if (Failed(converter->Initialize(converter.get(), decoder, nullptr, *kLayouts[request.layout].guid)))
            return PixelOutcome::ConversionRefused;

        const size_t length = size_t(request.stride) * size_t(request.height);
        void* rows = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, rowsDescriptor, 0);
        if (rows == MAP_FAILED)
            return PixelOutcome::NoMemory;
        const PKRect whole{0, 0, request.width, request.height};
        ::alarm(request.seconds);
        const ERR err = converter->Copy(converter.get(), &whole, static_cast<U8*>(rows), request.stride);
        ::munmap(rows, length);
        return Failed(err) ? PixelOutcome::Failed : PixelOutcome::Done;
    }

    int m_channel;
    std::vector<char> m_file;
    ByteStream m_stream;
    DecoderHandle m_decoder;
};

// Our side of one child: the process and the socket to it.
struct Child
{
    pid_t pid = -1;
    int channel = -1;
    std::chrono::steady_clock::time_point idleSince;
    int served = 0; // files
};

// Starts a child; pid -1 (errno set) when the system will not.
Child startChild()
{
    Child child;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return child;
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return child;
    }
    if (pid == 0) {
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGPIPE})
            std::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // libjxr prints a line for every tag it does not know, hundreds for a damaged file; the caller gives one
        // message of its own.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // The child keeps nothing of ours open: no file the user is saving, no pipe whose reader waits for its end,
        // no other child's socket (whose child would then never see the program go).
        constexpr int channel = 3;
        if (ends[1] != channel && ::dup2(ends[1], channel) < 0)
            ::_exit(1);
        ::close_range(channel + 1, ~0U, 0);
        DecodingChild(channel).serve();
    }
    ::close(ends[1]);
    child.pid = pid;
    child.channel = ends[0];
    return child;
}

// Ends a child that has waited long enough or served its share of files, and reaps it.
void endChild(Child& child)
{
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (child.channel >= 0)
        ::close(child.channel);
    child = Child();
}

// The children waiting for work. Each decode takes one for itself, so that decodes on several threads run side by
// side as they did with a child each.
class ChildPool
{
public:
    static ChildPool& instance()
    {
        // Never destroyed: at exit the system closes our ends of the sockets and every child leaves.
        static ChildPool* pool = new ChildPool;
        return *pool;
    }

    // A waiting child, or a new one. Every waiting child that has ended meanwhile is reaped here, and one that has
    // waited long enough is ended, so that no process is left behind for long.
    Child take()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_idle.begin(); it != m_idle.end();) {
                if (::waitpid(it->pid, nullptr, WNOHANG) != 0) {
                    it->pid = -1; // reaped (or not ours to wait for): never to be signalled again
                    endChild(*it);
                } else if (now - it->idleSince >= std::chrono::seconds(kKeepIdleSeconds)) {
                    endChild(*it);
                } else {
                    ++it;
                    continue;
                }
                it = m_idle.erase(it);
            }
            if (!m_idle.empty()) {
                const Child child = m_idle.back();
                m_idle.pop_back();
                return child;
            }
        }
        return startChild();
    }

    void giveBack(Child child)
    {
        child.idleSince = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.push_back(child);
    }

private:
    std::mutex m_mutex;
    std::vector<Child> m_idle;
};

enum class Answered { Yes, Crashed, TooSlow, Gone, NoProcess };

// One file's use of a child: it goes back to the pool afterwards unless it ended or has served its share of files.
class ChildLease
{
public:
    ChildLease() = default;
    ~ChildLease()
    {
        if (m_child.pid <= 0)
            return;
        if (++m_child.served < kFilesPerChild)
            ChildPool::instance().giveBack(m_child);
        else
            endChild(m_child);
    }
    ChildLease(const ChildLease&) = delete;
    ChildLease& operator=(const ChildLease&) = delete;

    // Has a child read the header. A child that waited in the pool may have been ended from outside meanwhile (the
    // system short of memory, a user's kill): it went before reading the file, so the file goes to a fresh child,
    // once.
    Answered readHeader(const QByteArray& bytes, bool keepOpen, HeaderMessage& answer)
    {
        RequestMessage request{};
        request.kind = keepOpen ? Request::Open : Request::Header;
        request.size = uint64_t(bytes.size());
        for (int attempt = 0;; ++attempt) {
            if (m_child.pid <= 0) {
                // Not the pool the second time: the child that went may not have been the only one.
                m_child = attempt == 0 ? ChildPool::instance().take() : startChild();
                if (m_child.pid <= 0)
                    return Answered::NoProcess;
            }
            if (sendAll(m_child.channel, &request, sizeof request) &&
                sendAll(m_child.channel, bytes.constData(), size_t(bytes.size())) &&
                receiveAll(m_child.channel, &answer, sizeof answer))
                return Answered::Yes;
            const Answered how = ended();
            if (how != Answered::Gone || attempt > 0)
                return how == Answered::Gone ? Answered::Crashed : how;
        }
    }

    Answered decodePixels(const RequestMessage& request, int rowsDescriptor, PixelMessage& answer)
    {
        if (!sendWithDescriptor(m_child.channel, &request, sizeof request, rowsDescriptor) ||
            !receiveAll(m_child.channel, &answer, sizeof answer)) {
            const Answered how = ended();
            return how == Answered::Gone ? Answered::Crashed : how;
        }
        return Answered::Yes;
    }

private:
    // The child went away in the middle of a file: how. Killed outright or left on its own is not a crash of
    // libjxr (which aborts, faults or runs into its alarm).
    Answered ended()
    {
        int status = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(m_child.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        ::close(m_child.channel);
        m_child = Child();
        if (reaped <= 0)
            return Answered::Crashed;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            return Answered::TooSlow;
        if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            return Answered::Gone;
        return Answered::Crashed;
    }

    Child m_child;
};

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
