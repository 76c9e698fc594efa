#pragma once

#include "core/codec.h"
#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small protected data files: encrypted list files, the XOR-protected personal part and
// enciphered pictures. Everything is deciphered in memory; no plain copy ever reaches the disk.
namespace orvelle::listfile {

// Passwords built from the About window's fixed outer size (W x H).
// List files: decimal(W) + decimal(H) + decimal(H) + decimal(W) + decimal(H*W).
QString listFilePassword(int32_t aboutWidth, int32_t aboutHeight);
// Access-lock record: W*W+H, H*(W+1), W*(H+1), H+W, H div 2, W div 2.
QString accessLockPassword(int32_t aboutWidth, int32_t aboutHeight);
// "#" + decimal(w*h) + "#" from the access-mode window's client size.
QString noLockMarker(int32_t clientWidth, int32_t clientHeight);

// Largest file we agree to read as a list, key file or enciphered picture.
constexpr qint64 MaxListFileSize = 16LL * 1024 * 1024;
constexpr qint64 MaxPictureFileSize = 64LL * 1024 * 1024;

// Plain list text <-> lines (every line + CR LF, Windows-1252; BOM-aware reading).
QByteArray encodeLines(const QStringList& lines);
QStringList decodeLines(const QByteArray& plain);

// Writes the whole file atomically: on any failure the previous file is left whole.
Status writeFileAtomic(const QString& path, const QByteArray& bytes);
// Reads a whole file, refusing one larger than maxSize. The error names the file and the reason.
Result<QByteArray> readFile(const QString& path, qint64 maxSize);

// Enciphered list files under a password (normally the list-file password).
class ListFile
{
public:
    explicit ListFile(const QString& password);
    // A missing or unreadable file is an error; a file shorter than 9 bytes is an empty list.
    Result<QStringList> read(const QString& path);
    // Refuses (and leaves the old file whole) a list that would be larger than read() accepts.
    Status write(const QString& path, const QStringList& lines);
    QByteArray encipher(const QStringList& lines);
    QStringList decipher(const QByteArray& fileBytes);

private:
    QByteArray encipherPlain(const QByteArray& plain);
    TCodec m_codec;
};

// out[j] = in[j] XOR key[j mod keylen].
QByteArray applyXor(const QByteArray& data, const QByteArray& key);
Result<QString> readXorFile(const QString& path, const QByteArray& key);
Status writeXorFile(const QString& path, const QString& text, const QByteArray& key);

// Enciphered pictures: the bytes of a complete PNG file enciphered as a whole.
Result<QByteArray> readEncipheredBytes(const QString& path, const QString& password);
Status writeEncipheredBytes(const QString& path, const QByteArray& plain, const QString& password);

} // namespace orvelle::listfile
