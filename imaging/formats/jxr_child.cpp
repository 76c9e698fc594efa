// The long-lived decoding child of the HD Photo decoder: the process itself, the protocol we speak with it, and
// the pool that keeps children between files.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Last, as it brings libjxr's glue header and its macros.
#include "imaging/formats/jxr_internal.h"

namespace orvelle::imaging::formats::hdphoto {

namespace {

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

} // namespace

ChildLease::~ChildLease()
{
    if (m_child.pid <= 0)
        return;
    if (++m_child.served < kFilesPerChild)
        ChildPool::instance().giveBack(m_child);
    else
        endChild(m_child);
}

Answered ChildLease::readHeader(const QByteArray& bytes, bool keepOpen, HeaderMessage& answer)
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

Answered ChildLease::decodePixels(const RequestMessage& request, int rowsDescriptor, PixelMessage& answer)
{
    if (!sendWithDescriptor(m_child.channel, &request, sizeof request, rowsDescriptor) ||
        !receiveAll(m_child.channel, &answer, sizeof answer)) {
        const Answered how = ended();
        return how == Answered::Gone ? Answered::Crashed : how;
    }
    return Answered::Yes;
}

Answered ChildLease::ended()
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

} // namespace orvelle::imaging::formats::hdphoto
