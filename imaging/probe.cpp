#include "imaging/codecs.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

#include <cstring>
#include <functional>

// The header-only size probe of PNG and JPEG files, kept apart from the codecs: a program that only
// needs a picture's size (the command-line tool's capacity) links this alone, without the decoders
// and the libraries behind them.
namespace orvelle::imaging {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Signature, IHDR length and type, and the 13 bytes of IHDR data and its CRC.
constexpr int kPngHeaderBytes = 8 + 8 + 13 + 4;

// Where probeFile looks first: the headers of nearly every JPEG (APP segments with an EXIF
// thumbnail included) end well before this.
constexpr int kProbeReadAhead = 64 * 1024;

uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t bigEndian16(const unsigned char* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// Random access to the start of a picture, from memory or from an open file, so that the header
// walk below is written once. Returns fewer bytes than asked at the end of the data.
using ReadAt = std::function<QByteArray(qint64 offset, int length)>;

Result<Probe> probePng(const ReadAt& readAt)
{
    const QByteArray head = readAt(0, kPngHeaderBytes);
    if (head.size() < kPngHeaderBytes)
        return Result<Probe>::failure(QStringLiteral("The PNG picture is truncated before the end of its header."));
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    if (bigEndian32(p + 8) != 13 || memcmp(p + 12, "IHDR", 4) != 0)
        return Result<Probe>::failure(QStringLiteral("The PNG picture does not start with a valid IHDR chunk."));
    if (uint32_t(crc32(0, p + 12, 17)) != bigEndian32(p + 29))
        return Result<Probe>::failure(QStringLiteral("The PNG picture's IHDR chunk is damaged (bad CRC)."));
    const uint32_t width = bigEndian32(p + 16);
    const uint32_t height = bigEndian32(p + 20);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return Result<Probe>::failure(
            QStringLiteral("The PNG picture's header gives an invalid size (%1 x %2).").arg(width).arg(height));
    return Probe{FileType::Png, QSize(int(width), int(height))};
}

bool isStartOfFrame(int marker)
{
    // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments to the first frame header without decoding anything: APPn, COM,
// DQT, DHT and the like are skipped by their length.
Result<Probe> probeJpeg(const ReadAt& readAt)
{
    const auto truncated = [] {
        return Result<Probe>::failure(QStringLiteral("The JPEG picture is truncated before its frame header."));
    };
    qint64 pos = 2; // after SOI
    for (;;) {
        QByteArray m = readAt(pos, 2);
        if (m.size() < 2)
            return truncated();
        if (uchar(m[0]) != 0xFF)
            return Result<Probe>::failure(
                QStringLiteral("The JPEG picture is damaged: no marker at byte %1.").arg(pos));
        int marker = uchar(m[1]);
        // Any number of 0xFF fill bytes may precede a marker code.
        while (marker == 0xFF) {
            ++pos;
            m = readAt(pos, 2);
            if (m.size() < 2)
                return truncated();
            marker = uchar(m[1]);
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00)
            return Result<Probe>::failure(
                QStringLiteral("The JPEG picture has no frame header before its image data."));
        const QByteArray lengthBytes = readAt(pos, 2);
        if (lengthBytes.size() < 2)
            return truncated();
        const int length = bigEndian16(reinterpret_cast<const unsigned char*>(lengthBytes.constData()));
        if (length < 2)
            return Result<Probe>::failure(QStringLiteral("The JPEG picture is damaged: a segment length is invalid."));
        if (isStartOfFrame(marker)) {
            if (length < 8)
                return Result<Probe>::failure(QStringLiteral("The JPEG picture's frame header is damaged."));
            const QByteArray sof = readAt(pos, 8);
            if (sof.size() < 8)
                return truncated();
            const auto* p = reinterpret_cast<const unsigned char*>(sof.constData());
            const int height = bigEndian16(p + 3);
            const int width = bigEndian16(p + 5);
            // A height of 0 is legal (the DNL marker gives it later) but nothing here decodes such files.
            if (width == 0 || height == 0)
                return Result<Probe>::failure(
                    QStringLiteral("The JPEG picture's frame header gives an invalid size (%1 x %2).")
                        .arg(width)
                        .arg(height));
            return Probe{FileType::Jpeg, QSize(width, height)};
        }
        pos += length;
    }
}

Result<Probe> probeWith(const ReadAt& readAt)
{
    const QByteArray head = readAt(0, 8);
    switch (sniff(head)) {
    case FileType::Png:
        return probePng(readAt);
    case FileType::Jpeg:
        return probeJpeg(readAt);
    case FileType::Unknown:
        break;
    }
    return Result<Probe>::failure(QStringLiteral("The data is neither a PNG nor a JPEG picture."));
}

QString fileError(const QString& path, const QString& reason)
{
    return fileReadError(path, reason);
}

} // namespace

QString fileReadError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot read \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
}



FileType sniff(const QByteArray& head)
{
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    if (head.size() >= 8 && memcmp(p, kPngSignature, 8) == 0)
        return FileType::Png;
    if (head.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return FileType::Jpeg;
    return FileType::Unknown;
}

Result<Probe> probe(const QByteArray& bytes)
{
    return probeWith([&bytes](qint64 offset, int length) {
        if (offset >= bytes.size())
            return QByteArray();
        return bytes.mid(offset, length);
    });
}

Result<Probe> probeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<Probe>::failure(fileError(path, file.errorString()));
    const QByteArray ahead = file.read(kProbeReadAhead);
    bool readFailed = false;
    Result<Probe> result = probeWith([&](qint64 offset, int length) {
        if (offset + length <= ahead.size())
            return ahead.mid(offset, length);
        // Only a JPEG with unusually large segments before its frame header gets here.
        if (!file.seek(offset)) {
            readFailed = offset < file.size();
            return QByteArray();
        }
        QByteArray part = file.read(length);
        readFailed = readFailed || file.error() != QFileDevice::NoError;
        return part;
    });
    if (readFailed)
        return Result<Probe>::failure(fileError(path, file.errorString()));
    if (!result)
        return Result<Probe>::failure(fileError(path, result.error()));
    return result;
}

} // namespace orvelle::imaging
