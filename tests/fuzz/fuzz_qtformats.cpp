// The formats Qt's image plug-ins read for us (GIF, BMP, TGA, WBMP, ICO, CUR, PNM, WebP): the first
// byte chooses the plug-in, the rest is the file.
#include "formats_target.h"

#include <QBuffer>
#include <QImageReader>

#include <iterator>

using namespace orvelle;

namespace {
struct Plugin
{
    imaging::ImageFormat format;
    const char* name;
};
constexpr Plugin plugins[] = {
    {imaging::ImageFormat::Gif, "gif"}, {imaging::ImageFormat::Bmp, "bmp"},   {imaging::ImageFormat::Tga, "tga"},
    {imaging::ImageFormat::Wbmp, "wbmp"}, {imaging::ImageFormat::Ico, "ico"}, {imaging::ImageFormat::Cur, "cur"},
    {imaging::ImageFormat::Pnm, "ppm"}, {imaging::ImageFormat::WebP, "webp"},
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Plugin& p = plugins[data[0] % std::size(plugins)];
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    (void)imaging::formats::probeWithQt(&buffer, p.format, p.name);
    fuzz::checkWithinLimits(imaging::formats::decodeWithQt(bytes, p.format, p.name, fuzz::limits()));
    return 0;
}
