#include "imaging/reveal.h"

#include "core/carrier.h"
#include "core/codec.h"
#include "core/listfile.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvelle::imaging {

namespace {

// Follows the decoder down the picture: as soon as rows are final, their hidden bits are gathered
// and deciphered. CFB-8 decryption of a byte needs only the 16 cipher bytes before it, so the
// plaintext can be produced in step with the extraction.
class StreamingExtractor
{
public:
    // Called on the decoding thread.
    void rowsReady(const Picture& partial, int rowsDone)
    {
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            m_view = RasterView{const_cast<uint8_t*>(partial.bgr()), partial.width(), partial.height(),
                                partial.stride(), 3};
            m_started = true;
        }
        m_rows = rowsDone;
        m_wake.notify_one();
    }

    void finish(bool decoded)
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_decoded = decoded;
        m_wake.notify_one();
    }

    void run()
    {
        int64_t streamDone = 0; // stream bytes extracted so far (header included)
        int64_t streamEnd = -1; // known once the header is read
        for (;;) {
            int rows = 0;
            bool finished = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_finished || (m_started && m_rows > m_rowsSeen); });
                rows = m_rows;
                finished = m_finished;
                m_rowsSeen = rows;
            }
            if (finished && !m_decoded)
                return;
            if (!m_started) // finished without a single row: nothing to extract
                return;
            const int64_t available = int64_t(m_view.width) * 3 * rows / 8;
            if (streamEnd < 0) {
                if (available < 8) {
                    if (finished)
                        return;
                    continue;
                }
                if (!readHeader())
                    return;
                streamDone = 8;
                streamEnd = 8 + m_length;
            }
            const int64_t upTo = std::min(available, streamEnd);
            if (upTo > streamDone) {
                extract(streamDone, upTo);
                streamDone = upTo;
            }
            if (streamDone >= streamEnd || finished) {
                m_complete = true;
                return;
            }
        }
    }

    // The hidden bytes: nonce then cipher text. Valid after run() returned with complete().
    bool complete() const { return m_complete; }
    bool hasData() const { return m_length > 0; }
    int width() const { return m_view.width; }
    int height() const { return m_view.height; }
    QByteArray takePlain()
    {
        m_plain.resize(std::max<qsizetype>(0, m_length - 8));
        return std::move(m_plain);
    }

private:
    bool readHeader()
    {
        uint8_t header[8];
        if (ReadStreamBytes(m_view, 0, header, 8) != 8)
            return false;
        if (header[0] | header[1] | header[2] | header[3])
            return false;
        const auto n = int32_t(uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                               uint32_t(header[7]) << 24);
        // The same check as ReadHiddenData: below the number of carrier bytes, as a wrapped 32-bit value.
        const auto carrierBytes = int32_t(uint32_t(3) * uint32_t(m_view.width) * uint32_t(m_view.height));
        if (n >= carrierBytes || n <= 0)
            return false;
        m_length = n;
        // Register and cipher text side by side: [nonce][8 zero bytes][cipher text]. Decrypting
        // byte j then reads its 16-byte register straight from ivct[j .. j+16).
        m_ivct.assign(size_t(16) + size_t(std::max(0, n - 8)), 0);
        m_plain = QByteArray(qsizetype(std::max(0, n - 8)), '\0');
        m_key = deriveKey(payload::payloadPassword(m_view.width, m_view.height));
        return true;
    }

    // Extracts stream bytes [from, to) and deciphers the cipher bytes among them.
    void extract(int64_t from, int64_t to)
    {
        // Stream byte 8 + k is hidden byte k: k < 8 is the nonce, k >= 8 cipher text.
        for (int64_t s = from; s < to;) {
            const int64_t k = s - 8;
            if (k < 8) {
                const int64_t n = std::min<int64_t>(to, 16) - s;
                ReadStreamBytes(m_view, s, m_ivct.data() + k, n);
                s += n;
                continue;
            }
            const int64_t c = k - 8; // cipher byte index
            const int64_t n = to - s;
            ReadStreamBytes(m_view, s, m_ivct.data() + 16 + c, n);
            cfb8Decrypt(m_key, m_ivct.data() + c, m_ivct.data() + 16 + c,
                        reinterpret_cast<uint8_t*>(m_plain.data()) + c, size_t(n));
            s = to;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_finished = false;
    bool m_decoded = false;
    int m_rows = 0;
    int m_rowsSeen = 0;

    RasterView m_view;
    int32_t m_length = 0;
    std::vector<uint8_t> m_ivct;
    QByteArray m_plain;
    AesKey m_key{};
    bool m_complete = false;
};

} // namespace

Result<RevealedCarrier> decodeAndUnpack(QByteArray file, const DecodeLimits& limits, const Progress& progress)
{
    StreamingExtractor extractor;
    RowProgress shown(progress);
    std::thread worker([&] { extractor.run(); });
    Result<Picture> picture = decode(file, limits, [&](const Picture& partial, int rowsDone) {
        extractor.rowsReady(partial, rowsDone);
        shown.rowsDone(partial.height(), rowsDone);
    });
    if (picture)
        shown.finish();
    file = QByteArray(); // the compressed bytes are not needed any more: give the memory back now
    extractor.finish(picture.ok());
    worker.join();
    if (!picture)
        return picture.status();

    RevealedCarrier out;
    if (extractor.complete() && extractor.hasData() && extractor.width() == picture->width() &&
        extractor.height() == picture->height()) {
        out.payload = payload::openArchive(extractor.takePlain());
    } else if (!extractor.complete()) {
        // The decoder reported no rows on the way (or stopped early): do it the plain way.
        out.payload = payload::unpack(picture->rasterView());
    }
    out.picture = std::move(*picture);
    return out;
}

Result<RevealedCarrier> decodeFileAndUnpack(const QString& path, const DecodeLimits& limits, const Progress& progress)
{
    Result<QByteArray> bytes = listfile::readFile(path, qint64(4) * 1024 * 1024 * 1024);
    if (!bytes)
        return bytes.status();
    Result<RevealedCarrier> r = decodeAndUnpack(std::move(*bytes), limits, progress);
    if (!r)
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
