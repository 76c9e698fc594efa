/*
 * Adapts libtiff's client I/O to a QIODevice held in a Session. open hands the session to libtiff
 * as its handle, so each read, write, seek and size callback reaches session.device, and the error
 * handler keeps the first libtiff message in session.firstError. failure then adds that message to
 * the caller's own text. Warnings are swallowed, close leaves the device open for its owner, and
 * memory mapping is refused so every byte goes through the callbacks.
 */
#include "core/tiffdevice.h"

#include <cstdarg>
#include <cstdio>

namespace orvelle::tiffdevice {

namespace {

int onError(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* session = static_cast<Session*>(userData);
    // Only the first error is kept, since later ones usually follow from it; vsnprintf cuts a
    // message at 511 characters.
    if (session->firstError.isEmpty()) {
        char text[512];
        vsnprintf(text, sizeof text, format, args);
        session->firstError = module ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module), QString::fromUtf8(text))
                                     : QString::fromUtf8(text);
    }
    return 1; // handled: keeps libtiff's global handler (stderr) quiet
}

int onWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

tmsize_t deviceRead(thandle_t h, void* data, tmsize_t size)
{
    return tmsize_t(static_cast<Session*>(h)->device->read(static_cast<char*>(data), size));
}

tmsize_t deviceWrite(thandle_t h, void* data, tmsize_t size)
{
    return tmsize_t(static_cast<Session*>(h)->device->write(static_cast<const char*>(data), size));
}

toff_t deviceSeek(thandle_t h, toff_t offset, int whence)
{
    QIODevice* device = static_cast<Session*>(h)->device;
    qint64 target = qint64(offset);
    // The offset is relative to whence: SEEK_END with offset 0 on a 100-byte device gives target
    // 100.
    if (whence == SEEK_CUR)
        target += device->pos();
    else if (whence == SEEK_END)
        target += device->size();
    // A read-only device cannot go past its end (QBuffer would complain); the data is short.
    if (target < 0 || (!device->isWritable() && target > device->size()) || !device->seek(target))
        return toff_t(-1);
    return toff_t(target);
}

int deviceClose(thandle_t)
{
    // The device belongs to the caller; this reports success to TIFFClose without closing it.
    return 0;
}

toff_t deviceSize(thandle_t h)
{
    return toff_t(static_cast<Session*>(h)->device->size());
}

int noMap(thandle_t, void**, toff_t*)
{
    // Returning 0 says the data cannot be mapped, so libtiff reads through deviceRead instead.
    return 0;
}

void noUnmap(thandle_t, void*, toff_t) {}

} // namespace

Handle open(Session& session, const char* mode, const char* name, tmsize_t maxAllocation)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &session);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &session);
    if (maxAllocation > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAllocation);
    TIFF* tif = TIFFClientOpenExt(name, mode, &session, deviceRead, deviceWrite, deviceSeek, deviceClose, deviceSize,
                                  noMap, noUnmap, options);
    TIFFOpenOptionsFree(options);
    // The Handle is empty when opening failed; the caller checks it and can pass the session to
    // failure.
    return Handle(tif);
}

QString failure(const Session& session, const QString& text)
{
    // Text "Cannot read" with firstError "TIFFReadDirectory: bad" gives "Cannot read
    // (TIFFReadDirectory: bad)".
    return session.firstError.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, session.firstError);
}

} // namespace orvelle::tiffdevice
