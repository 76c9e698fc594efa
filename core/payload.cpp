#include "core/payload.h"

#include "core/ansi.h"
#include "core/codec.h"
#include "core/seal.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zip.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orvelle::payload {

QString payloadPassword(int32_t width, int32_t height)
{
    // The products wrap like the original 32-bit arithmetic: the password must be the same
    // on every installation, whatever the picture size.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    const int32_t wh = wrap(int64_t(width) * height);
    const int32_t ww = wrap(int64_t(width) * width);
    const int32_t sum = wrap(int64_t(width) + height);
    const int32_t hh = wrap(int64_t(height) * height);
    return QString::number(wh) + QString::number(ww) + QString::number(sum) + QString::number(hh);
}

QByteArray textEntry(const QStringList& lines)
{
    QByteArray out = ansi::joinLinesCrLf(lines);
    out.append("\r\n");
    return out;
}

QStringList headerLines(AccessMode mode, int formatCode, const QString& firstKey, const QString& newestKey)
{
    return {QString::number(static_cast<int>(mode)), QString::number(formatCode), firstKey, newestKey};
}

namespace {

// Splits off up to count lines at the start of text, with the rules of ansi::splitLines, and says
// where the rest begins.
QStringList splitHead(const QString& text, int count, qsizetype* rest)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n && lines.size() < count; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (lines.size() < count && start < n) {
        lines.append(text.mid(start));
        start = n;
    }
    *rest = start;
    return lines;
}

} // namespace

QStringList Unpacked::lines() const
{
    return header + ansi::splitLines(QStringView(text).mid(bodyStart).toString());
}

QStringList Unpacked::textLines() const
{
    if (header.size() < 4)
        return {};
    QStringList out = ansi::splitLines(QStringView(text).mid(bodyStart).toString());
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

namespace {

// An entry is written once in full as it is inflated. A picture entry is megabytes, and each 4 KB
// page of fresh memory faulted in on its own costs a virtual machine dearly (about a tenth of a
// reveal's time): the entry's pages are asked for in one call, on 2 MB pages where the system gives
// them on request. Advice only: where either is refused, the pages come one fault at a time.
void prepareEntryPages(char* data, size_t bytes)
{
    constexpr size_t kWorthIt = size_t(4) << 20;
    if (bytes < kWorthIt)
        return;
    constexpr uintptr_t HugePage = uintptr_t(2) << 20, Page = 4096;
    const auto begin = reinterpret_cast<uintptr_t>(data), end = begin + bytes;
    const uintptr_t hugeFrom = (begin + HugePage - 1) & ~(HugePage - 1), hugeTo = end & ~(HugePage - 1);
    if (hugeTo > hugeFrom)
        (void)madvise(reinterpret_cast<void*>(hugeFrom), hugeTo - hugeFrom, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    const uintptr_t from = (begin + Page - 1) & ~(Page - 1), to = end & ~(Page - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

struct ZipDeleter
{
    void operator()(zip_t* z) const
    {
        if (z)
            zip_discard(z);
    }
};
struct SourceDeleter
{
    void operator()(zip_source_t* s) const
    {
        if (s)
            zip_source_free(s);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;
using SourcePtr = std::unique_ptr<zip_source_t, SourceDeleter>;

QString zipErrorText(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString zipErrorText(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

time_t toTimeT(const QDateTime& when)
{
    return static_cast<time_t>((when.isValid() ? when : QDateTime::currentDateTime()).toSecsSinceEpoch());
}

// JPEG and PNG files are compressed already; Deflate finds almost nothing left in them.
bool alreadyCompressed(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")) || bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1A\n"));
}

// An entry's data Deflated by our own engines rather than libzip's zlib: ISA-L for what is
// compressed already (it only has to wrap the bytes, and does so several times faster), libdeflate
// for the rest (zlib's size or smaller, in less time). libzip copies data whose source says it is
// Deflated as it stands, with the size and CRC-32 the source gives.
struct Deflated
{
    std::vector<uint8_t> data;
    zip_uint64_t size = 0; // uncompressed
    zip_uint32_t crc = 0;
    zip_uint64_t offset = 0; // read so far
    zip_error_t error;
};

bool deflateEntry(const QByteArray& bytes, bool alreadyCompressed, Deflated& out)
{
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t length = size_t(bytes.size());
    out.size = length;
    out.crc = crc32_gzip_refl(0, in, length);
    if (alreadyCompressed) {
        isal_zstream z{}; // zeroed: the stateless deflate reads fields of the state that its init leaves as they were
        isal_deflate_stateless_init(&z);
        std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
        z.level = 1;
        z.level_buf = levelBuffer.data();
        z.level_buf_size = uint32_t(levelBuffer.size());
        // Stored blocks cost 5 bytes in 65 535; ISA-L falls back to them when nothing compresses.
        out.data.resize(length + length / 16000 * 5 + 1024);
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = uint32_t(length);
        z.next_out = out.data.data();
        z.avail_out = uint32_t(out.data.size());
        z.end_of_stream = 1;
        z.flush = NO_FLUSH;
        if (isal_deflate_stateless(&z) != COMP_OK)
            return false;
        out.data.resize(size_t(z.total_out));
        return true;
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6); // libzip's default level
    if (!compressor)
        return false;
    out.data.resize(libdeflate_deflate_compress_bound(compressor, length));
    const size_t written = libdeflate_deflate_compress(compressor, in, length, out.data.data(), out.data.size());
    libdeflate_free_compressor(compressor);
    out.data.resize(written);
    return written > 0;
}

zip_int64_t readDeflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* d = static_cast<Deflated*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        d->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t n = std::min<zip_uint64_t>(length, d->data.size() - d->offset);
        std::memcpy(data, d->data.data() + d->offset, size_t(n));
        d->offset += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &d->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = d->size;
        st->comp_size = d->data.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = d->crc;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&d->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&d->error);
        delete d;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The entry's bytes already Deflated, or null (libzip then compresses them itself).
zip_source_t* deflatedSource(zip_t* archive, const QByteArray& bytes, bool alreadyCompressed)
{
    if (bytes.isEmpty())
        return nullptr;
    std::unique_ptr<Deflated> d;
    try {
        d = std::make_unique<Deflated>();
        if (!deflateEntry(bytes, alreadyCompressed, *d))
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    zip_error_init(&d->error);
    zip_source_t* source = zip_source_function(archive, readDeflated, d.get());
    if (source)
        d.release(); // freed by ZIP_SOURCE_FREE
    else
        zip_error_fini(&d->error);
    return source;
}

// Adds one Deflate entry whose bytes stay owned by the caller until the archive is closed.
Status addEntry(zip_t* archive, const QString& name, const QByteArray& bytes, const QDateTime& when)
{
    const bool compressed = alreadyCompressed(bytes);
    zip_source_t* deflated = deflatedSource(archive, bytes, compressed);
    zip_source_t* source = deflated ? deflated
                                    : zip_source_buffer(archive, bytes.constData(),
                                                        static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!source)
        return Status::failure(QStringLiteral("Cannot build the archive: %1").arg(zipErrorText(archive)));
    const QByteArray utf8 = name.toUtf8();
    // Never ZIP_FL_OVERWRITE: entries are found by position, and an image to hide named "Temp"
    // must stay entry 0 beside the text entry, not be replaced by it.
    const zip_int64_t index = zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return Status::failure(QStringLiteral("Cannot add %1 to the archive: %2").arg(name, zipErrorText(archive)));
    }
    const zip_uint32_t level = compressed ? 1 : 0; // 0: libzip's default level
    if ((!deflated && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, level) < 0) ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), toTimeT(when), 0) < 0)
        return Status::failure(QStringLiteral("Cannot add %1 to the archive: %2").arg(name, zipErrorText(archive)));
    return {};
}

// Readers find the two entries by position and may rely on the UTF-8 flag (general-purpose bit 11)
// to decode the names; libzip only sets it for names that are not plain ASCII, so it is set here
// for every entry. renameFirst, when not empty, replaces entry 0's name by one of the same length
// (see buildArchive). Only header fields change; the data and its checksums do not.
void markNamesUtf8(QByteArray& zipBytes, const QByteArray& renameFirst = {})
{
    auto u16 = [&](qsizetype at) {
        return uint16_t(uint8_t(zipBytes[at]) | (uint8_t(zipBytes[at + 1]) << 8));
    };
    auto u32 = [&](qsizetype at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
    auto setBit11 = [&](qsizetype at) { zipBytes[at + 1] = char(uint8_t(zipBytes[at + 1]) | 0x08); };

    // The end-of-central-directory record has no comment in what we write: it is the last 22 bytes.
    const qsizetype eocd = zipBytes.size() - 22;
    if (eocd < 0 || u32(eocd) != 0x06054b50)
        return;
    const uint16_t count = u16(eocd + 10);
    qsizetype at = u32(eocd + 16);
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > eocd || u32(at) != 0x02014b50)
            return;
        setBit11(at + 8);
        const qsizetype local = u32(at + 42);
        const bool rename = i == 0 && !renameFirst.isEmpty() && u16(at + 28) == renameFirst.size() &&
                            at + 46 + renameFirst.size() <= eocd;
        if (rename)
            std::memcpy(zipBytes.data() + at + 46, renameFirst.constData(), size_t(renameFirst.size()));
        if (local + 30 <= zipBytes.size() && u32(local) == 0x04034b50) {
            setBit11(local + 6);
            if (rename && u16(local + 26) == renameFirst.size() && local + 30 + renameFirst.size() <= zipBytes.size())
                std::memcpy(zipBytes.data() + local + 30, renameFirst.constData(), size_t(renameFirst.size()));
        }
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
}

} // namespace

Result<QByteArray> buildArchive(const PackInput& input)
{
    if (input.textEntry.size() > MaxTextEntrySize)
        return Result<QByteArray>::failure(
            QStringLiteral("The text to hide takes %1 bytes; a picture can carry at most %2 bytes of text.")
                .arg(input.textEntry.size())
                .arg(MaxTextEntrySize));
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        return Result<QByteArray>::failure(QStringLiteral("Cannot build the archive: %1").arg(zipErrorText(&error)));
    ZipPtr archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        return Result<QByteArray>::failure(QStringLiteral("Cannot build the archive: %1").arg(text));
    }
    zip_source_keep(buffer.get()); // the archive releases its reference on close; we read the bytes after

    // libzip keeps names unique, but an image to hide may well be called "Temp" like the text
    // entry. It is then added under a stand-in of the same length and gets its own name back in
    // the finished bytes, so both entries stay, in their places.
    const QString textName = QStringLiteral("Temp");
    const bool sameName = input.imageName == textName;
    if (Status s = addEntry(archive.get(), sameName ? QStringLiteral("TEMP") : input.imageName, input.imageBytes,
                            input.imageTime);
        !s)
        return s;
    if (Status s = addEntry(archive.get(), textName, input.textEntry,
                            input.encodeTime.isValid() ? input.encodeTime : QDateTime::currentDateTime());
        !s)
        return s;
    if (zip_close(archive.get()) < 0)
        return Result<QByteArray>::failure(
            QStringLiteral("Cannot build the archive: %1").arg(zipErrorText(archive.get())));
    archive.release(); // closed successfully: zip_close freed it

    if (zip_source_open(buffer.get()) < 0)
        return Result<QByteArray>::failure(QStringLiteral("Cannot read the built archive"));
    zip_source_seek(buffer.get(), 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer.get());
    zip_source_seek(buffer.get(), 0, SEEK_SET);
    QByteArray out;
    if (size > 0) {
        out.resize(static_cast<qsizetype>(size));
        if (zip_source_read(buffer.get(), out.data(), static_cast<zip_uint64_t>(size)) != size) {
            zip_source_close(buffer.get());
            return Result<QByteArray>::failure(QStringLiteral("Cannot read the built archive"));
        }
    }
    zip_source_close(buffer.get());
    markNamesUtf8(out, sameName ? textName.toUtf8() : QByteArray());
    return out;
}

Result<qint64> hiddenSize(const PackInput& input)
{
    Result<QByteArray> archive = buildArchive(input);
    if (!archive)
        return archive.status();
    // A seal encloses the archive with a fixed framing, and CFB-8 enciphers byte for byte: the
    // cipher text is that length plus the 8-byte nonce.
    return qint64(archive->size()) + (input.sealKey.isEmpty() ? 0 : seal::Framing) + 8;
}

Result<qint64> roomLeft(const SaveBudget& budget, const QByteArray& imageBytes)
{
    // The estimate: file size + length / 2.2 rounded half to even (length * 5 / 11 exactly).
    const qint64 numerator = budget.textLength * 5;
    qint64 text = numerator / 11;
    const qint64 r = numerator % 11;
    if (2 * r > 11 || (2 * r == 11 && (text & 1)))
        ++text;
    const qint64 estimate = imageBytes.size() + text;
    // A file the estimate already refuses needs no archive built (deflating a large file is the
    // costly part): the answer is negative either way.
    if (budget.capacity - estimate - budget.reserve < 0)
        return budget.capacity - estimate - budget.reserve;

    PackInput input;
    input.imageName = budget.imageName;
    input.imageBytes = imageBytes;
    input.imageTime = QDateTime::currentDateTime();
    input.textEntry = budget.textEntry;
    const Result<qint64> exact = hiddenSize(input);
    if (!exact)
        return exact;
    const qint64 needed = *exact + (budget.sealed ? seal::Framing : 0);
    return budget.capacity - std::max(needed, estimate) - budget.reserve;
}

Result<QByteArray> archiveToHide(const PackInput& input)
{
    Result<QByteArray> archive = buildArchive(input);
    if (!archive || input.sealKey.isEmpty())
        return archive;
    return seal::seal(*archive, input.sealKey);
}

Result<PackReport> pack(const RasterView& carrier, const PackInput& input, PackReport* sizes)
{
    if (carrier.isNull())
        return Result<PackReport>::failure(QStringLiteral("There is no visible image to hide the data in."));
    Result<QByteArray> archive = archiveToHide(input);
    if (!archive)
        return archive.status();
    return packArchive(carrier, std::move(*archive), sizes);
}

Result<PackReport> packArchive(const RasterView& carrier, QByteArray archive, PackReport* sizes,
                               const std::array<uint8_t, 8>* givenIv)
{
    Result<PayloadRows> rows = PayloadRows::prepare(carrier, std::move(archive), sizes, givenIv);
    if (!rows)
        return rows.status();
    rows->write();
    return rows->report();
}

Result<PayloadRows> PayloadRows::prepare(const RasterView& carrier, QByteArray archive, PackReport* sizes,
                                         const std::array<uint8_t, 8>* givenIv)
{
    if (carrier.isNull())
        return Result<PayloadRows>::failure(QStringLiteral("There is no visible image to hide the data in."));
    PayloadRows rows;
    rows.m_carrier = carrier;
    PackReport& report = rows.m_report;
    report.archiveSize = archive.size();
    report.sealed = seal::isSealed(archive);

    // The nonce goes in front of the archive, which write() enciphers where it lies (what
    // TCodec::encrypt gives, without a second copy of a payload that may be most of a picture's
    // capacity): an archive handed over with std::move is never copied.
    QByteArray& hidden = rows.m_hidden;
    hidden = std::move(archive);
    if (!hidden.isEmpty()) {
        const qsizetype plainSize = hidden.size();
        hidden.resize(plainSize + 8);
        auto* bytes = reinterpret_cast<uint8_t*>(hidden.data());
        std::memmove(bytes + 8, bytes, size_t(plainSize));
        if (givenIv)
            std::memcpy(bytes, givenIv->data(), 8);
        else
            ProcessRandom::instance().fill(bytes, 8);
    }
    report.hiddenSize = hidden.size();
    report.capacity = GetHiddenDataSpace(carrier);
    if (sizes)
        *sizes = report;
    // The space estimate the composer shows can accept a payload that does not quite fit; writing
    // it anyway would silently cut it off and save a picture that cannot be revealed.
    if (report.hiddenSize > report.capacity) {
        return Result<PayloadRows>::failure(
            QStringLiteral("The data to hide needs %1 bytes but the visible image can only hold %2 bytes.")
                .arg(report.hiddenSize)
                .arg(qMax<qint64>(report.capacity, 0)));
    }
    return rows;
}

void PayloadRows::write(const std::function<void(int)>& rowsFinal)
{
    // Pieces small enough that the first rows are final within a few milliseconds, large enough
    // that the cipher's set-up per piece costs nothing measurable.
    constexpr int64_t kCipherPiece = 64 * 1024;
    constexpr int64_t kClearPiece = 512 * 1024; // carrier bytes per piece below the stream
    auto* bytes = reinterpret_cast<uint8_t*>(m_hidden.data());
    const auto count = static_cast<int32_t>(m_hidden.size());
    const int64_t rowBytes = int64_t(m_carrier.width) * 3;
    int done = 0;
    const auto rowsUpTo = [&](int rows) {
        rows = std::min(rows, m_carrier.height);
        if (rows <= done)
            return;
        WriteHiddenRows(m_carrier, bytes, count, done, rows);
        done = rows;
        if (rowsFinal)
            rowsFinal(done);
    };
    if (count > 8) {
        const AesKey key = deriveKey(payloadPassword(m_carrier.width, m_carrier.height));
        // CFB-8's register is the last 16 bytes of nonce (zero-padded) and cipher text, so the
        // stream enciphered piece by piece is the one enciphered at once.
        uint8_t reg[16] = {};
        std::memcpy(reg, bytes, 8);
        for (int64_t at = 8; at < count;) {
            const int64_t n = std::min<int64_t>(kCipherPiece, count - at);
            cfb8Encrypt(key, reg, bytes + at, bytes + at, size_t(n));
            at += n;
            if (at < count)
                std::memcpy(reg, bytes + at - 16, 16);
            // Stream bytes [0, 8 + at) are known now: the rows made only of their carrier bytes are final.
            rowsUpTo(int(8 * (8 + at) / rowBytes));
        }
    }
    // What is left only loses its low bits (or holds the header of an empty stream).
    const int rowsPerPiece = int(std::max<int64_t>(1, kClearPiece / rowBytes));
    while (done < m_carrier.height)
        rowsUpTo(done + rowsPerPiece);
    // In the carrier now: the copy need not wait for the caller to finish with the picture.
    m_hidden = QByteArray();
}

Access accessOf(const QString& line)
{
    if (line == QLatin1String("0"))
        return Access::Ordinary;
    if (line == QLatin1String("1"))
        return Access::KeySending;
    return Access::Other;
}

Access Unpacked::access() const
{
    return accessOf(accessMode());
}

int Unpacked::format() const
{
    const QString code = formatCode();
    if (code == QLatin1String("3"))
        return FormatJpeg;
    if (code == QLatin1String("8"))
        return FormatPng;
    return 0;
}

Unpacked unpack(const RasterView& carrier)
{
    return unpackHidden(ExtractHiddenData(carrier), carrier.width, carrier.height);
}

Unpacked unpackHidden(const QByteArray& hidden, int32_t width, int32_t height)
{
    if (hidden.isEmpty())
        return {};
    TCodec codec;
    codec.reset();
    codec.setPassword(payloadPassword(width, height));
    return openArchive(codec.decrypt(hidden));
}

Unpacked openArchive(const QByteArray& archiveBytes)
{
    Unpacked out;
    auto fail = [&out](UnpackStatus status, const QString& text) {
        out.status = status;
        out.error = text;
        out.header.clear();
        out.text.clear();
        out.bodyStart = 0;
        out.imageBytes.clear();
        out.imageName.clear();
        return out;
    };

    if (seal::isSealed(archiveBytes)) {
        out.status = UnpackStatus::Sealed;
        out.sealedBytes = archiveBytes;
        return out;
    }

    zip_error_t error;
    zip_error_init(&error);
    SourcePtr source(zip_source_buffer_create(archiveBytes.constData(), static_cast<zip_uint64_t>(archiveBytes.size()),
                                              0, &error));
    if (!source)
        return fail(UnpackStatus::NotAnArchive, zipErrorText(&error));
    ZipPtr archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        return fail(UnpackStatus::NotAnArchive, text);
    }
    source.release(); // owned by the archive now

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count != 2)
        return fail(UnpackStatus::EntriesMissing,
                    QStringLiteral("The archive holds %1 entries instead of two.").arg(count < 0 ? 0 : count));

    QByteArray entries[2];
    QString imageName;
    for (zip_uint64_t i = 0; i < 2; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) < 0)
            return fail(UnpackStatus::EntriesMissing, zipErrorText(archive.get()));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return fail(UnpackStatus::EntriesMissing, QStringLiteral("An entry of the archive is encrypted."));
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            return fail(UnpackStatus::EntriesMissing, QStringLiteral("An entry of the archive has no size."));
        // Declared sizes are checked before anything is inflated: a few kilobytes of hidden data
        // must not expand into gigabytes.
        if (st.size > zip_uint64_t(i == 0 ? MaxEntrySize : MaxTextEntrySize))
            return fail(UnpackStatus::EntriesMissing, QStringLiteral("An entry of the archive is too large."));
        if (st.size > 1024 * 1024 && st.size / qMax<zip_uint64_t>(st.comp_size, 1) > zip_uint64_t(MaxCompressionRatio))
            return fail(UnpackStatus::EntriesMissing,
                        QStringLiteral("An entry of the archive has an implausible compression ratio."));
        if (i == 0 && (st.valid & ZIP_STAT_NAME))
            imageName = QString::fromUtf8(st.name);

        zip_file_t* file = zip_fopen_index(archive.get(), i, 0);
        if (!file)
            return fail(UnpackStatus::EntriesMissing, zipErrorText(archive.get()));
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        prepareEntryPages(data.data(), size_t(data.size()));
        zip_int64_t got = st.size ? zip_fread(file, data.data(), st.size) : 0;
        // One more read must report the end: it makes libzip verify the CRC and tells us the entry
        // holds nothing beyond its declared size.
        char probe;
        const zip_int64_t extra = got >= 0 ? zip_fread(file, &probe, 1) : 0;
        QString fileError = QString::fromLocal8Bit(zip_file_strerror(file));
        zip_fclose(file);
        if (got != zip_int64_t(st.size) || extra != 0)
            return fail(UnpackStatus::EntriesMissing,
                        got < 0 || extra < 0 ? fileError : QStringLiteral("An entry of the archive is damaged."));
        entries[i] = std::move(data);
    }

    out.status = UnpackStatus::Ok;
    out.imageName = imageName;
    out.imageBytes = std::move(entries[0]);
    out.text = ansi::decodeStored(entries[1]);
    entries[1] = QByteArray();
    out.header = splitHead(out.text, 4, &out.bodyStart);
    return out;
}

} // namespace orvelle::payload
