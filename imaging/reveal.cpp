#include "imaging/reveal.h"

#include "imaging/codecs_internal.h"

#include "core/carrier.h"
#include "core/codec.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orvelle::imaging {

namespace {

// Follows the decoder down the picture. The hidden bits of the rows that are final are gathered
// on the decoding thread, into buffers of our own, as each batch of rows is reported; a second
// thread deciphers them meanwhile (CFB-8 decryption of a byte needs only the 16 cipher bytes
// before it). The second thread never reads the decoder's picture: a decoder that fails frees it
// before it returns, and nothing may still be reading it then.
class StreamingExtractor
{
public:
    // Called on the decoding thread. Never throws: it runs inside the decoder.
    void rowsReady(const Picture& partial, int rowsDone) noexcept
    {
        if (m_state != Gathering)
            return;
        const RasterView view{const_cast<uint8_t*>(partial.bgr()), partial.width(), partial.height(),
                              partial.stride(), 3};
        if (!m_sized) {
            m_width = view.width;
            m_height = view.height;
            m_sized = true;
        }
        const int64_t available = int64_t(view.width) * 3 * rowsDone / 8; // stream bytes that are final
        if (m_streamEnd < 0) {
            if (available < 8)
                return;
            if (!readHeader(view)) {
                publish(0, true);
                return;
            }
        }
        const int64_t upTo = std::min(available, m_streamEnd);
        if (upTo <= m_gathered)
            return;
        gather(view, m_gathered, upTo);
        m_gathered = upTo;
        publish(upTo, upTo >= m_streamEnd);
    }

    // Called on the decoding thread once the decoder has returned (or failed).
    void finish() noexcept
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_wake.notify_one();
    }

    // The second thread: deciphers what has been gathered until everything is, or until finish().
    void run() noexcept
    {
        int64_t deciphered = 0; // cipher bytes done
        for (;;) {
            int64_t published = 0;
            bool last = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_finished || m_done || m_published > m_taken; });
                published = m_published;
                m_taken = published;
                last = m_finished || m_done;
            }
            // Stream byte 16 + c is cipher byte c; its register is ivct[c .. c + 16).
            const int64_t cipherReady = std::max<int64_t>(0, published - 16);
            if (cipherReady > deciphered) {
                cfb8Decrypt(m_key, m_ivct.data() + deciphered, m_ivct.data() + 16 + deciphered,
                            reinterpret_cast<uint8_t*>(m_plain.data()) + deciphered, size_t(cipherReady - deciphered));
                deciphered = cipherReady;
            }
            if (last)
                return;
        }
    }

    // Valid once the second thread has been joined.
    bool reported() const { return m_sized; }
    bool noHiddenData() const { return m_state == NoData; }
    bool complete() const { return m_state == Complete; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QByteArray takePlain() { return std::move(m_plain); }

private:
    enum State { Gathering, NoData, Failed, Complete };

    // The header check of ReadHiddenData. Buffers are sized by what the carrier can hold, not by
    // the length the header claims: that length only has to be below 3 * W * H.
    bool readHeader(const RasterView& view) noexcept
    {
        uint8_t header[8];
        if (ReadStreamBytes(view, 0, header, 8) != 8 || (header[0] | header[1] | header[2] | header[3])) {
            m_state = NoData;
            return false;
        }
        const auto n = int32_t(uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                               uint32_t(header[7]) << 24);
        const auto carrierBytes = int32_t(uint32_t(3) * uint32_t(view.width) * uint32_t(view.height));
        if (n >= carrierBytes || n <= 0) {
            m_state = NoData;
            return false;
        }
        const int64_t room = int64_t(3) * view.width * view.height / 8 - 8;
        const int64_t hidden = std::min<int64_t>(n, std::max<int64_t>(room, 0));
        try {
            // Register and cipher text side by side: [nonce][8 zero bytes][cipher text], so that
            // stream byte s >= 16 lands at ivct[s] and the register of cipher byte c is ivct[c .. c+16).
            // Neither is cleared: clearing 2 x 9 MB on the decoding thread showed in the reveal's time,
            // and every byte read is written first (the gathered stream up to what is published,
            // the deciphered text up to what is complete). Only the 8 zero bytes are set here.
            const size_t cipherBytes = size_t(std::max<int64_t>(0, hidden - 8));
            m_ivct.resize(size_t(16) + cipherBytes);
            std::fill_n(m_ivct.data() + 8, 8, uint8_t(0));
            m_plain = QByteArray(qsizetype(cipherBytes), Qt::Uninitialized);
            m_key = deriveKey(payload::payloadPassword(view.width, view.height));
        } catch (...) {
            m_state = Failed;
            return false;
        }
        m_streamEnd = 8 + hidden;
        m_gathered = 8;
        return true;
    }

    // Stream bytes [from, to) into the extractor's own buffer.
    void gather(const RasterView& view, int64_t from, int64_t to) noexcept
    {
        for (int64_t s = from; s < to;) {
            if (s < 16) {
                const int64_t n = std::min<int64_t>(to, 16) - s;
                ReadStreamBytes(view, s, m_ivct.data() + (s - 8), n);
                s += n;
                continue;
            }
            ReadStreamBytes(view, s, m_ivct.data() + s, to - s);
            s = to;
        }
    }

    void publish(int64_t upTo, bool done) noexcept
    {
        std::lock_guard lock(m_mutex);
        m_published = upTo;
        if (done) {
            m_done = true;
            if (m_state == Gathering)
                m_state = Complete;
        }
        m_wake.notify_one();
    }

    // Decoding thread only (read by the caller after the join).
    State m_state = Gathering;
    bool m_sized = false;
    int m_width = 0;
    int m_height = 0;
    int64_t m_streamEnd = -1;
    int64_t m_gathered = 0;

    // Written by the decoding thread before the matching m_published is set; read by the second
    // thread only up to m_published.
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> m_ivct;
    QByteArray m_plain;
    AesKey m_key{};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_published = 0;
    int64_t m_taken = 0;
    bool m_done = false;
    bool m_finished = false;
};

// Ends and joins the second thread on every way out of decodeAndUnpack, exceptions included.
class Worker
{
public:
    explicit Worker(StreamingExtractor& extractor) : m_extractor(extractor)
    {
        try {
            m_thread = std::thread([&extractor] { extractor.run(); });
        } catch (const std::system_error&) {
            // No thread to spare: the hidden data is read the plain way after the decode.
        }
    }
    ~Worker() { join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool running() const { return m_thread.joinable(); }
    void join() noexcept
    {
        m_extractor.finish();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    StreamingExtractor& m_extractor;
    std::thread m_thread;
};

} // namespace

namespace {

// Decodes with decodeRows (which passes its RowsReady on to the decoder) while a second thread
// takes the hidden bytes from the rows already decoded.
Result<RevealedCarrier> unpackWhileDecoding(const std::function<Result<Picture>(const RowsReady&)>& decodeRows,
                                            const Progress& progress)
{
    StreamingExtractor extractor;
    RowProgress shown(progress);
    Result<Picture> picture = Result<Picture>::failure(QString());
    bool streamed = false;
    {
        Worker worker(extractor);
        streamed = worker.running();
        RowsReady onRows = [&extractor, &shown, streamed](const Picture& partial, int rowsDone) {
            if (streamed)
                extractor.rowsReady(partial, rowsDone);
            shown.rowsDone(partial.height(), rowsDone);
        };
        picture = decodeRows(onRows);
        if (picture)
            shown.finish();
        worker.join();
    }
    if (!picture)
        return picture.status();

    RevealedCarrier out;
    const bool sameSize = extractor.width() == picture->width() && extractor.height() == picture->height();
    if (streamed && extractor.reported() && sameSize && extractor.noHiddenData()) {
        out.payload = payload::Unpacked{};
    } else if (streamed && extractor.complete() && sameSize) {
        out.payload = payload::openArchive(extractor.takePlain());
    } else {
        // The decoder reported no rows on the way, or something stopped the extraction: do it the
        // plain way from the finished picture.
        out.payload = payload::unpack(picture->rasterView());
    }
    out.picture = std::move(*picture);
    return out;
}

} // namespace

Result<RevealedCarrier> decodeAndUnpack(QByteArray file, const DecodeLimits& limits, const Progress& progress)
{
    return unpackWhileDecoding(
        [&file, &limits](const RowsReady& onRows) {
            Result<Picture> picture = decode(file, limits, onRows);
            file = QByteArray(); // the compressed bytes are not needed any more: give the memory back now
            return picture;
        },
        progress);
}

Result<RevealedCarrier> decodeFileAndUnpack(const QString& path, const DecodeLimits& limits, const Progress& progress)
{
    // The bounded read of every picture file (one larger than any picture within the limits is
    // refused before it is read); a PNG is decoded as it is read, never held whole.
    bool decoderFailed = false;
    Result<RevealedCarrier> r = unpackWhileDecoding(
        [&](const RowsReady& onRows) { return detail::decodeFileParts(path, limits, onRows, &decoderFailed); },
        progress);
    if (!r && decoderFailed)
        return Result<RevealedCarrier>::failure(QStringLiteral("%1: %2").arg(path, r.error()));
    return r;
}

bool isTextOnlyPlaceholder(const QByteArray& imageEntry)
{
    // The header answers for nearly every real picture, without decoding it.
    const Result<Probe> header = probe(imageEntry);
    if (!header || header->type != FileType::Png || header->size != QSize(5, 5))
        return false;
    const Result<Picture> picture = decode(imageEntry);
    if (!picture || !picture->hasAlpha())
        return false;
    const uint8_t* alpha = picture->alpha();
    return std::all_of(alpha, alpha + 25, [](uint8_t a) { return a == 0; });
}

} // namespace orvelle::imaging
