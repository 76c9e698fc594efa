#pragma once
// libtiff over a QIODevice: the thumbnail sets and the image library's TIFF reader both read and
// write TIFF in memory or through an open device, and both want libtiff's messages as error text
// rather than on stderr.
#include <QIODevice>
#include <QString>

#include <tiffio.h>

#include <memory>

namespace orvelle::tiffdevice {

// libtiff's messages land here; the first error becomes part of our own error text.
struct Session
{
    QIODevice* device = nullptr;
    QString firstError;
};

struct Closer
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Handle = std::unique_ptr<TIFF, Closer>;

// Opens a TIFF over session.device in libtiff's mode ("r", "w", "wl"...). maxAllocation bounds
// every single allocation libtiff makes on our behalf (strip buffers, tag arrays), so a header
// that declares a huge strip cannot make it reserve gigabytes; 0 keeps libtiff's own bound.
// Warnings are dropped: the unknown tags they are about are expected.
Handle open(Session& session, const char* mode, const char* name, tmsize_t maxAllocation);

// text, followed by libtiff's first error in brackets when there was one.
QString failure(const Session& session, const QString& text);

} // namespace orvelle::tiffdevice
