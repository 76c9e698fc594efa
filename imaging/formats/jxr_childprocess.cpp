// The HD Photo decoding child's side: the program orvelle-hdphoto runs it, started by the decoder (jxr_child.cpp)
// with posix_spawn and exec, never by a fork of a program that may run threads: a fork copies the locks other threads
// hold (the allocator's among them), and the child could then wait on one forever.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

// Last, as it brings libjxr's glue header and its macros.
#include "imaging/formats/jxr_internal.h"

namespace orvelle::imaging::formats::hdphoto {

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
namespace {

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

} // namespace

void serveDecodingChild(int channel)
{
    DecodingChild(channel).serve();
}

} // namespace orvelle::imaging::formats::hdphoto
