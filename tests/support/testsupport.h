#pragma once

#include <QByteArray>
#include <QString>

// Small helpers shared by the test programs.
namespace orvelle::test {

QByteArray fromHex(const char* hex);
QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& bytes);

} // namespace orvelle::test
