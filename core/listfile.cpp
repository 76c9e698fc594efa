#include "core/listfile.h"

#include "core/ansi.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace orvelle::listfile {

// Products are taken in 64 bits: the sizes come from a settings file and must not overflow into
// a different password.
QString listFilePassword(int32_t aboutWidth, int32_t aboutHeight)
{
    const QString w = QString::number(aboutWidth);
    const QString h = QString::number(aboutHeight);
    return w + h + h + w + QString::number(qint64(aboutHeight) * aboutWidth);
}

QString accessLockPassword(int32_t aboutWidth, int32_t aboutHeight)
{
    const qint64 w = aboutWidth;
    const qint64 h = aboutHeight;
    // C++ division truncates toward zero, which is the rounding the password is defined with.
    return QString::number(w * w + h) + QString::number(h * (w + 1)) + QString::number(w * (h + 1)) +
           QString::number(h + w) + QString::number(h / 2) + QString::number(w / 2);
}

QString noLockMarker(int32_t clientWidth, int32_t clientHeight)
{
    return QLatin1Char('#') + QString::number(qint64(clientWidth) * clientHeight) + QLatin1Char('#');
}

QByteArray encodeLines(const QStringList& lines)
{
    return ansi::joinLinesCrLf(lines);
}

QStringList decodeLines(const QByteArray& plain)
{
    return ansi::splitLines(ansi::decodeStored(plain));
}

Status writeFileAtomic(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Never fall back to writing the target in place: a failure half-way would destroy the old file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Status::failure(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, reason));
    }
    // A small file sits in the device's buffer until commit(), and commit() does not report a
    // failure to write that buffer out (a full disk): it would rename a cut-off file over the old
    // one and call it done. Flushing first makes such a failure ours to see.
    if (!file.flush()) {
        file.cancelWriting();
        return Status::failure(
            QStringLiteral("Cannot write the file \"%1\": it could not be written whole (is the disk full?)").arg(path));
    }
    if (!file.commit())
        return Status::failure(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
    return {};
}

Result<QByteArray> readFile(const QString& path, qint64 maxSize)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Result<QByteArray>::failure(QStringLiteral("The file \"%1\" does not exist.").arg(path));
    if (info.isDir())
        return Result<QByteArray>::failure(QStringLiteral("\"%1\" is a folder, not a file.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(
            QStringLiteral("Cannot open the file \"%1\": %2").arg(path, file.errorString()));
    const auto tooLarge = [&] {
        return Result<QByteArray>::failure(
            QStringLiteral("The file \"%1\" is too large (the limit is %2 bytes).").arg(path).arg(maxSize));
    };
    if (file.size() > maxSize)
        return tooLarge();
    // Read what size() announces, then one byte more to catch a file that grew meanwhile: devices
    // and growing files lie. Asking read() for the whole limit at once would reserve the limit.
    QByteArray bytes = file.read(file.size());
    if (!file.atEnd() || file.size() == 0) {
        // The rest in pieces: read(n) sets n bytes aside before it reads, so asking for what is left
        // of the limit cost the whole limit for every empty file (an empty list is an empty file).
        QByteArray piece(64 * 1024, Qt::Uninitialized);
        while (bytes.size() <= maxSize) {
            const qint64 n = file.read(piece.data(), std::min<qint64>(piece.size(), maxSize + 1 - bytes.size()));
            if (n <= 0)
                break;
            bytes.append(piece.constData(), n);
        }
    }
    if (bytes.size() > maxSize)
        return tooLarge();
    if (file.error() != QFileDevice::NoError)
        return Result<QByteArray>::failure(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(path, file.errorString()));
    return bytes;
}

ListFile::ListFile(const QString& password)
{
    m_codec.setPassword(password);
}

Result<QStringList> ListFile::read(const QString& path)
{
    Result<QByteArray> bytes = readFile(path, MaxListFileSize);
    if (!bytes)
        return bytes.status();
    return decipher(*bytes);
}

Status ListFile::write(const QString& path, const QStringList& lines)
{
    const QByteArray plain = encodeLines(lines);
    // read() refuses anything above the limit; writing such a file would leave one that every
    // later read fails on (a key store no reveal gets past). The old file is kept instead.
    if (plain.size() + 8 > MaxListFileSize)
        return Status::failure(
            QStringLiteral("The file \"%1\" would grow to %2 bytes, beyond the limit of %3 bytes that can be read "
                           "back; it was left as it was.")
                .arg(path)
                .arg(plain.size() + 8)
                .arg(MaxListFileSize));
    return writeFileAtomic(path, encipherPlain(plain));
}

QByteArray ListFile::encipher(const QStringList& lines)
{
    return encipherPlain(encodeLines(lines));
}

QByteArray ListFile::encipherPlain(const QByteArray& plain)
{
    if (plain.isEmpty())
        return {}; // an empty list is an empty file, without even a nonce
    m_codec.reset();
    return m_codec.encrypt(plain);
}

QStringList ListFile::decipher(const QByteArray& fileBytes)
{
    // The nonce alone (or less) carries no text.
    if (fileBytes.size() < 9)
        return {};
    m_codec.reset();
    return decodeLines(m_codec.decrypt(fileBytes));
}

QByteArray applyXor(const QByteArray& data, const QByteArray& key)
{
    QByteArray out(data);
    if (key.isEmpty())
        return out;
    const qsizetype keyLength = key.size();
    for (qsizetype j = 0; j < out.size(); ++j)
        out[j] = char(uchar(out[j]) ^ uchar(key[j % keyLength]));
    return out;
}

Result<QString> readXorFile(const QString& path, const QByteArray& key)
{
    if (key.isEmpty())
        return Result<QString>::failure(QStringLiteral("The key of the personal-part file is empty."));
    Result<QByteArray> bytes = readFile(path, MaxListFileSize);
    if (!bytes)
        return bytes.status();
    // This file holds one single-byte text and never a byte-order mark; decoding it plainly keeps
    // every stored text intact, even one that happens to start like a mark.
    return ansi::toUnicode(applyXor(*bytes, key));
}

Status writeXorFile(const QString& path, const QString& text, const QByteArray& key)
{
    // Without a key the XOR form would store the text in the clear.
    if (key.isEmpty())
        return Status::failure(QStringLiteral("The key of the personal-part file is empty."));
    return writeFileAtomic(path, applyXor(ansi::fromUnicode(text), key));
}

Result<QByteArray> readEncipheredBytes(const QString& path, const QString& password)
{
    Result<QByteArray> bytes = readFile(path, MaxPictureFileSize);
    if (!bytes)
        return bytes.status();
    if (bytes->size() < 9)
        return QByteArray();
    TCodec codec;
    codec.setPassword(password);
    return codec.decrypt(*bytes);
}

Status writeEncipheredBytes(const QString& path, const QByteArray& plain, const QString& password)
{
    TCodec codec;
    codec.setPassword(password);
    return writeFileAtomic(path, plain.isEmpty() ? QByteArray() : codec.encrypt(plain));
}

} // namespace orvelle::listfile
