// Camera raw files through LibRaw.
#include "imaging/formats/formats_internal.h"

#include <libraw/libraw.h>

#include <memory>

namespace orvelle::imaging::formats {

namespace {

// LibRaw, with what its parser learnt of the stored preview before the preview is read: LibRaw's
// own preview reader trusts the file's figures (a bitmap preview whose strips disagree with its
// size overruns LibRaw's buffer), so the preview is read only when those figures agree.
class RawFile : public LibRaw
{
public:
    explicit RawFile(unsigned options) : LibRaw(options), defaults(imgdata.params) {}

    // The settings as made, put back before the object reads another file.
    const libraw_output_params_t defaults;

    bool previewLooksSound(qint64 fileSize) const
    {
        const auto& t = imgdata.thumbnail;
        const qint64 offset = libraw_internal_data.internal_data.toffset;
        if (t.tlength == 0 || offset <= 0 || offset > fileSize || qint64(t.tlength) > fileSize - offset)
            return false;
        if (write_thumb == &RawFile::jpeg_thumb)
            return true;
        // An 8-bit RGB bitmap stored in one piece: exactly width x height x 3 bytes.
        return write_thumb == &RawFile::ppm_thumb && t.twidth > 0 && t.theight > 0 &&
               qint64(t.tlength) == qint64(t.twidth) * t.theight * 3;
    }
};

// LibRaw keeps several hundred kilobytes of state in the object itself, cleared when it is made: making
// one for every file cost more than reading a small one (a folder of thumbnails reads many). Each thread
// keeps one, recycled after every file (which frees everything the file made it allocate) and set back
// to the settings it was made with; a second use on the same thread while the first is open gets its own.
class RawLease
{
public:
    RawLease()
    {
        std::unique_ptr<RawFile>& spare = threadSpare();
        m_raw = spare ? std::move(spare) : std::make_unique<RawFile>(LIBRAW_OPTIONS_NONE);
    }
    ~RawLease()
    {
        m_raw->recycle();
        m_raw->imgdata.params = m_raw->defaults;
        std::unique_ptr<RawFile>& spare = threadSpare();
        if (!spare)
            spare = std::move(m_raw);
    }
    RawLease(const RawLease&) = delete;
    RawLease& operator=(const RawLease&) = delete;

    RawFile* operator->() const { return m_raw.get(); }
    RawFile& operator*() const { return *m_raw; }

private:
    static std::unique_ptr<RawFile>& threadSpare()
    {
        thread_local std::unique_ptr<RawFile> spare;
        return spare;
    }
    std::unique_ptr<RawFile> m_raw;
};

int openRaw(RawLease& raw, const QByteArray& bytes)
{
    // Raw data beyond this is refused by LibRaw before it allocates it.
    raw->imgdata.params.max_raw_memory_mb = 2048;
    // LibRaw only reads from the buffer; its interface is not const-correct.
    return raw->open_buffer(const_cast<char*>(bytes.constData()), size_t(bytes.size()));
}

QString rawError(const QString& what, int code)
{
    return QStringLiteral("%1 (%2)").arg(what, QString::fromUtf8(libraw_strerror(code)));
}

// The size of the developed picture: a quarter turn swaps the sides.
QSize outputSize(const LibRaw& raw)
{
    const auto& s = raw.imgdata.sizes;
    const bool turned = s.flip & 4;
    return turned ? QSize(s.height, s.width) : QSize(s.width, s.height);
}

} // namespace

Result<QSize> probeCameraRaw(const QByteArray& bytes)
{
    RawLease raw;
    int code = openRaw(raw, bytes);
    if (code != LIBRAW_SUCCESS)
        return Result<QSize>::failure(
            rawError(QStringLiteral("The file is not a camera raw picture LibRaw knows"), code));
    const QSize size = outputSize(*raw);
    if (size.isEmpty())
        return Result<QSize>::failure(QStringLiteral("The camera raw picture's header gives no valid size."));
    return size;
}

Result<Picture> decodeCameraRaw(const QByteArray& bytes, const DecodeLimits& limits)
{
    RawLease raw;
    int code = openRaw(raw, bytes);
    if (code != LIBRAW_SUCCESS)
        return Result<Picture>::failure(
            rawError(QStringLiteral("The file is not a camera raw picture LibRaw knows"), code));
    const QSize size = outputSize(*raw);
    if (Status s = checkSize(ImageFormat::CameraRaw, size.width(), size.height(), limits); !s)
        return s;
    const auto& s = raw->imgdata.sizes;
    if (Status st = checkSize(ImageFormat::CameraRaw, s.raw_width, s.raw_height, limits); !st)
        return st;
    raw->imgdata.params.output_bps = 8;
    raw->imgdata.params.use_camera_wb = 1;
    if ((code = raw->unpack()) != LIBRAW_SUCCESS)
        return Result<Picture>::failure(rawError(QStringLiteral("The camera raw picture cannot be read"), code));
    if ((code = raw->dcraw_process()) != LIBRAW_SUCCESS)
        return Result<Picture>::failure(rawError(QStringLiteral("The camera raw picture cannot be developed"), code));
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&code);
    if (!image)
        return Result<Picture>::failure(rawError(QStringLiteral("The camera raw picture cannot be developed"), code));
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owner(image,
                                                                                         LibRaw::dcraw_clear_mem);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1))
        return Result<Picture>::failure(
            QStringLiteral("LibRaw developed the camera raw picture in an unexpected form."));
    if (Status st = checkSize(ImageFormat::CameraRaw, image->width, image->height, limits); !st)
        return st;
    Result<Picture> made = allocate(ImageFormat::CameraRaw, image->width, image->height, false);
    if (!made)
        return made;
    Picture& picture = made.value();
    const int colours = image->colors;
    for (int y = 0; y < int(image->height); ++y) {
        const uint8_t* in = image->data + size_t(y) * image->width * colours;
        uint8_t* out = picture.row(y);
        for (int x = 0; x < int(image->width); ++x, in += colours, out += 3) {
            if (colours == 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            } else {
                out[0] = out[1] = out[2] = in[0];
            }
        }
    }
    return made;
}

} // namespace orvelle::imaging::formats

namespace orvelle::imaging {

Result<CameraRawPreview> cameraRawPreview(const QByteArray& bytes, const DecodeLimits& limits)
{
    formats::RawLease raw;
    int code = formats::openRaw(raw, bytes);
    if (code != LIBRAW_SUCCESS)
        return Result<CameraRawPreview>::failure(
            formats::rawError(QStringLiteral("The file is not a camera raw picture LibRaw knows"), code));
    CameraRawPreview preview;
    preview.size = formats::outputSize(*raw);
    preview.flip = raw->imgdata.sizes.flip;
    if (!raw->previewLooksSound(bytes.size()) || raw->unpack_thumb() != LIBRAW_SUCCESS)
        return preview; // no preview stored, or none we can trust: the caller develops the raw data
    libraw_processed_image_t* image = raw->dcraw_make_mem_thumb(&code);
    if (!image)
        return preview;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owner(image,
                                                                                         LibRaw::dcraw_clear_mem);
    if (image->type == LIBRAW_IMAGE_JPEG) {
        preview.jpeg = QByteArray(reinterpret_cast<const char*>(image->data), qsizetype(image->data_size));
        return preview;
    }
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1))
        return preview;
    if (Status st = formats::checkSize(ImageFormat::CameraRaw, image->width, image->height, limits); !st)
        return st;
    if (qint64(image->data_size) < qint64(image->width) * image->height * image->colors)
        return preview;
    Result<Picture> made = formats::allocate(ImageFormat::CameraRaw, image->width, image->height, false);
    if (!made)
        return Result<CameraRawPreview>::failure(made.error());
    Picture& picture = made.value();
    const int colours = image->colors;
    for (int y = 0; y < int(image->height); ++y) {
        const uint8_t* in = image->data + size_t(y) * image->width * colours;
        uint8_t* out = picture.row(y);
        for (int x = 0; x < int(image->width); ++x, in += colours, out += 3) {
            out[0] = in[colours == 3 ? 2 : 0];
            out[1] = in[colours == 3 ? 1 : 0];
            out[2] = in[0];
        }
    }
    preview.bitmap = std::move(picture);
    return preview;
}

} // namespace orvelle::imaging
