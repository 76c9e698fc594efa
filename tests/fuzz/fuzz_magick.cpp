// The formats left to ImageMagick (PSD, PSB, PCX, DCX, DICOM, WMF and the TGA files Qt refuses):
// the first byte chooses the coder, as our own dispatch always names it, the rest is the file.
#include "formats_target.h"

#include <iterator>

using namespace orvelle;

namespace {
struct Coder
{
    imaging::ImageFormat format;
    const char* name;
};
constexpr Coder coders[] = {
    {imaging::ImageFormat::Psd, "PSD"}, {imaging::ImageFormat::Psd, "PSB"},    {imaging::ImageFormat::Pcx, "PCX"},
    {imaging::ImageFormat::Dcx, "DCX"}, {imaging::ImageFormat::Dicom, "DCM"}, {imaging::ImageFormat::Wmf, "WMF"},
    {imaging::ImageFormat::Tga, "TGA"},
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // One thread: ImageMagick's OpenMP pool would only add noise to a single-input run.
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Coder& c = coders[data[0] % std::size(coders)];
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    (void)imaging::formats::probeWithMagick(bytes, c.format, c.name);
    fuzz::checkWithinLimits(imaging::formats::decodeWithMagick(bytes, c.format, c.name, fuzz::limits()));
    return 0;
}
