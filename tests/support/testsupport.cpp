/*
 * Reads and writes whole files and turns hex text into bytes for the tests, showing failure as an
 * empty array or false rather than an error.
 */
#include "support/testsupport.h"

#include <QFile>

namespace orvelle::test {

QByteArray fromHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads back as empty, so the result alone cannot tell it from an
    // empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opened, was truncated and took every byte.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace orvelle::test
