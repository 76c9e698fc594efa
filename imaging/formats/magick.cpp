// ImageMagick, only for the formats that no dedicated library and no Qt plug-in covers.
#include "imaging/formats/formats_internal.h"

#include <Magick++.h>
#include <magick/policy.h>

#include <QMutex>
#include <QMutexLocker>

#include <mutex>
#include <vector>

namespace orvelle::imaging::formats {

namespace {

// Every coder we ever name, and those ImageMagick calls by itself while reading them (DICOM
// stores JPEG and JPEG 2000 frames). Nothing else may run, whatever the content says.
constexpr const char* kOurCoders[] = {"PCX", "DCX", "PSD", "PSB",  "TGA", "DCM", "WMF",
                                      "GIF", "PS",  "EPS", "JPEG", "JP2", "J2K"};

// Whether the installation's own policy lets a coder read or write, taken before we add ours so
// that we never grant what the administrator refused.
struct CoderRights
{
    // Entry i of the rights table holds the rights for kOurCoders[i]. Both stay false until
    // initialise fills them, and a false right makes magickCanWrite and decodeWithMagick refuse
    // the coder.
    bool read = false;
    bool write = false;
};

// Probe, decode and encode hold this lock for all of their ImageMagick work. magickCanWrite and
// initialise run without it; initialise relies on its once flag instead.
QMutex& magickMutex()
{
    // Resource limits are process-wide in ImageMagick; one decode at a time keeps each call's
    // limits its own.
    static QMutex mutex;
    return mutex;
}

std::vector<CoderRights>& rights()
{
    // Sized to kOurCoders once, on the first call, so that index i always has an entry.
    static std::vector<CoderRights> table(std::size(kOurCoders));
    return table;
}

void initialise()
{
    static std::once_flag once;
    // The body runs once per process, whichever thread calls first. Every public function here
    // calls initialise before using ImageMagick, because the rights table, the coder policy and
    // the global limits are all set only here.
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        QByteArray allow;
        for (size_t i = 0; i < std::size(kOurCoders); ++i) {
            CoderRights& r = rights()[i];
            r.read = MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights,
                                                    kOurCoders[i]);
            r.write = MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::WritePolicyRights,
                                                     kOurCoders[i]);
            // Turns the installation's answer into a rights string: read allowed and write refused
            // gives "read", both allowed gives "read|write", neither gives "none".
            const char* granted = r.read && r.write ? "read|write" : r.read ? "read" : r.write ? "write" : "none";
            // One rule per coder, added after the catch-all refusals, so it decides that coder's
            // access.
            allow +=
                QByteArray("<policy domain=\"coder\" rights=\"") + granted + "\" pattern=\"" + kOurCoders[i] + "\"/>";
        }
        // The last matching rule wins: refuse every coder, then give ours back what they had.
        const QByteArray policy = "<policymap><policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>"
                                  "<policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>" +
                                  allow + "</policymap>";
        // The policy call needs an exception record; it is released right after the call.
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        MagickCore::SetMagickSecurityPolicy(policy.constData(), exception);
        MagickCore::DestroyExceptionInfo(exception);
        // These are process-wide and fixed for the whole run: 256 << 20 is 256 MiB of memory, 512
        // MiB of map, 1 GiB of disk, and 256 images in a list. Width, height and area are set per
        // decode by applyLimits.
        Magick::ResourceLimits::memory(MagickCore::MagickSizeType(256) << 20);
        Magick::ResourceLimits::map(MagickCore::MagickSizeType(512) << 20);
        Magick::ResourceLimits::disk(MagickCore::MagickSizeType(1) << 30);
        Magick::ResourceLimits::listLength(256);
    });
}

// Exact, case-sensitive match against the list, so "jpeg" gives -1. Callers treat -1 as a coder
// they may not use.
int coderIndex(const char* coder)
{
    for (size_t i = 0; i < std::size(kOurCoders); ++i)
        if (qstrcmp(kOurCoders[i], coder) == 0)
            return int(i);
    return -1;
}

// These limits are process-wide. decodeWithMagick calls this only while holding magickMutex, so
// the limits stay the current decode's until its read is done. probeWithMagick never sets them.
void applyLimits(const DecodeLimits& limits)
{
    Magick::ResourceLimits::width(MagickCore::MagickSizeType(limits.maxWidth));
    Magick::ResourceLimits::height(MagickCore::MagickSizeType(limits.maxHeight));
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(limits.maxPixels));
}

// For example, "prog: no decode delegate" becomes "no decode delegate". A message with no ": ", or
// one starting with it, is returned whole.
QString magickMessage(const std::exception& e)
{
    // ImageMagick prefixes its messages with the program name; the reason follows.
    QString text = QString::fromLocal8Bit(e.what());
    const int colon = text.indexOf(QLatin1String(": "));
    return colon > 0 ? text.mid(colon + 2) : text;
}

} // namespace

// Writing needs two things: the installation's policy, as recorded before our rules, and
// ImageMagick's own coder table. CoderInfo throws for a coder the build lacks, and that becomes
// false.
bool magickCanWrite(const char* coder)
{
    initialise();
    const int i = coderIndex(coder);
    if (i < 0 || !rights()[i].write)
        return false;
    try {
        const Magick::CoderInfo info(coder);
        return info.isWritable();
    } catch (const std::exception&) {
        return false;
    }
}

Result<QSize> probeWithMagick(const QByteArray& bytes, ImageFormat format, const char* coder)
{
    initialise();
    QMutexLocker lock(&magickMutex());
    try {
        // ping reads only the header. subImage(0) with subRange(1) limits it to the first frame of
        // a multi-frame file.
        Magick::Image image;
        image.quiet(true);
        image.magick(coder);
        image.subImage(0);
        image.subRange(1);
        image.ping(Magick::Blob(bytes.constData(), size_t(bytes.size())));
        // 0x7fffffff is the largest int, so both sides fit QSize's int fields without wrapping.
        if (image.columns() == 0 || image.rows() == 0 || image.columns() > 0x7fffffff || image.rows() > 0x7fffffff)
            return Result<QSize>::failure(
                QStringLiteral("The %1 picture's header gives no valid size.").arg(formatName(format)));
        return QSize(int(image.columns()), int(image.rows()));
    } catch (const std::exception& e) {
        return Result<QSize>::failure(
            QStringLiteral("The %1 picture's header cannot be read (%2).").arg(formatName(format), magickMessage(e)));
    }
}

Result<Picture> decodeWithMagick(const QByteArray& bytes, ImageFormat format, const char* coder,
                                 const DecodeLimits& limits)
{
    initialise();
    const int i = coderIndex(coder);
    // Checked before the lock is taken, so a refused format never waits on another decode.
    if (i < 0 || !rights()[i].read)
        return Result<Picture>::failure(
            QStringLiteral("Reading %1 pictures is not allowed by this system's ImageMagick policy.")
                .arg(formatName(format)));
    QMutexLocker lock(&magickMutex());
    const QString name = formatName(format);
    try {
        const Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
        // The header first, so that an oversized picture is refused in our words before any pixel.
        Magick::Image header;
        header.quiet(true);
        header.magick(coder);
        header.subImage(0);
        header.subRange(1);
        header.ping(blob);
        // checkSize runs on the header's size before any pixel is read. It runs again after the
        // full read, because the buffers are allocated from the image that was actually read.
        if (Status s = checkSize(format, qint64(header.columns()), qint64(header.rows()), limits); !s)
            return s;

        applyLimits(limits);
        Magick::Image image;
        image.quiet(false); // warnings are thrown: a cut-off file shows up only as one
        image.magick(coder);
        image.subImage(0);
        image.subRange(1);
        // WarningCorruptImage is a kind of Magick::Warning, so its handler must come first or a
        // cut-off file would count as read.
        try {
            image.read(blob);
        } catch (const Magick::WarningCorruptImage& e) {
            return Result<Picture>::failure(
                QStringLiteral("The %1 picture is truncated or damaged (%2).").arg(name, magickMessage(e)));
        } catch (const Magick::Warning&) {
            // Unknown tags and the like: the picture itself was read.
        }
        const qint64 width = qint64(image.columns()), height = qint64(image.rows());
        if (Status s = checkSize(format, width, height, limits); !s)
            return s;
        // matte() tells whether the image has an alpha channel. allocate then gives the picture a
        // separate alpha plane.
        const bool alpha = image.matte();
        Result<Picture> made = allocate(format, int(width), int(height), alpha);
        if (!made)
            return made;
        Picture& picture = made.value();
        // Exports interleaved 8-bit BGR, 3 bytes per pixel, into the picture's colour buffer.
        // Alpha goes into its own plane, one byte per pixel.
        image.write(0, 0, size_t(width), size_t(height), "BGR", Magick::CharPixel, picture.bgr());
        if (alpha)
            image.write(0, 0, size_t(width), size_t(height), "A", Magick::CharPixel, picture.alpha());
        return made;
    } catch (const std::bad_alloc&) {
        return Result<Picture>::failure(QStringLiteral("Not enough memory to decode the %1 picture.").arg(name));
    } catch (const std::exception& e) {
        const QString why = magickMessage(e);
        // Only ImageMagick's message text tells a resource-limit refusal from other failures, so
        // this depends on that wording.
        if (why.contains(QLatin1String("exceeds limit")))
            return Result<Picture>::failure(
                QStringLiteral("The %1 picture is too large for this system's ImageMagick limits (%2).")
                    .arg(name, why));
        return Result<Picture>::failure(QStringLiteral("The %1 picture cannot be decoded (%2).").arg(name, why));
    }
}

Result<QByteArray> encodeWithMagick(const Picture& picture, const char* coder, bool rle)
{
    if (picture.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to write."));
    // magickCanWrite also runs initialise, which must happen before the lock is taken and any
    // ImageMagick call is made.
    if (!magickCanWrite(coder))
        return Result<QByteArray>::failure(
            QStringLiteral("Writing %1 pictures is not available on this system (ImageMagick's policy or build "
                           "does not allow it).")
                .arg(QString::fromLatin1(coder)));
    QMutexLocker lock(&magickMutex());
    try {
        const int width = picture.width(), height = picture.height();
        Magick::Image image;
        if (picture.hasAlpha()) {
            std::vector<uint8_t> bgra(size_t(width) * height * 4);
            const uint8_t* in = picture.bgr();
            const uint8_t* a = picture.alpha();
            // Joins the picture's two planes into the BGRA layout ImageMagick expects. For pixel p
            // = 2, colour bytes 6, 7 and 8 go to 8, 9 and 10, and alpha byte 2 goes to 11.
            for (size_t p = 0, n = size_t(width) * height; p < n; ++p) {
                bgra[4 * p + 0] = in[3 * p + 0];
                bgra[4 * p + 1] = in[3 * p + 1];
                bgra[4 * p + 2] = in[3 * p + 2];
                bgra[4 * p + 3] = a[p];
            }
            image = Magick::Image(size_t(width), size_t(height), "BGRA", Magick::CharPixel, bgra.data());
        } else {
            image = Magick::Image(size_t(width), size_t(height), "BGR", Magick::CharPixel, picture.bgr());
        }
        image.quiet(true);
        image.magick(coder);
        // Photoshop files are far smaller run-length coded, and every reader knows that coding.
        if (rle || qstrcmp(coder, "PSD") == 0)
            image.compressType(Magick::RLECompression);
        Magick::Blob blob;
        image.write(&blob);
        // A write that throws nothing but produces no bytes is still reported as a failure rather
        // than returned as an empty file.
        if (blob.length() == 0)
            return Result<QByteArray>::failure(
                QStringLiteral("ImageMagick wrote nothing for %1.").arg(QString::fromLatin1(coder)));
        return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the picture."));
    } catch (const std::exception& e) {
        return Result<QByteArray>::failure(
            QStringLiteral("ImageMagick cannot write %1 (%2).").arg(QString::fromLatin1(coder), magickMessage(e)));
    }
}

} // namespace orvelle::imaging::formats
