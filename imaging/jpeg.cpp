#include "imaging/codecs_internal.h"

#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace orvelle::imaging {

namespace {

// libjpeg's default error handler ends the process; this one keeps the message and returns to
// the setjmp of the running operation instead. As with libpng, no object with a destructor may be
// alive between that setjmp and the libjpeg call that fails.
struct JpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

[[noreturn]] void jpegFail(j_common_ptr cinfo, const char* text)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    snprintf(err->message, sizeof err->message, "%s", text);
    longjmp(err->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    // libjpeg pads a file that ends early with grey and only warns; a picture with invented rows
    // is not the picture, so the end of the data is an error here. Other corrupt-data warnings
    // (stray bytes between segments) are common in files that otherwise display well.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegFail(cinfo, "the file is truncated");
    cinfo->err->num_warnings++;
}

struct JpegProgress
{
    jpeg_progress_mgr pub;
    int maxScans = 0;
};

void jpegProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const auto* progress = reinterpret_cast<const JpegProgress*>(cinfo->progress);
    // Each scan of a progressive file makes the decoder revisit every coefficient: a file with
    // thousands of tiny scans takes minutes to decode while being a few kilobytes long.
    if (d->input_scan_number > progress->maxScans)
        jpegFail(cinfo, "the file has more progressive scans than allowed");
}

struct JpegReadState
{
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    JpegProgress progress{};
    bool created = false;
    int scaleDenominator = 1; // 1, 2, 4 or 8: libjpeg's scaled DCT decodes straight at the smaller size
    QString error;
    Picture picture;
    std::vector<uint8_t> cmykRow;

    ~JpegReadState()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

bool allocateForRead(JpegReadState& s, int width, int height, bool cmyk)
{
    Result<Picture> made = Picture::createUninitialised(width, height);
    if (!made) {
        s.error = made.error();
        return false;
    }
    s.picture = std::move(made.value());
    s.picture.setSourceType(FileType::Jpeg);
    if (cmyk) {
        try {
            s.cmykRow.resize(size_t(width) * 4);
        } catch (const std::bad_alloc&) {
            s.error = QStringLiteral("Not enough memory for a picture of %1 x %2 pixels.").arg(width).arg(height);
            return false;
        }
    }
    return true;
}

void cmykToBgr(const uint8_t* cmyk, int width, bool inverted, uint8_t* bgr)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        // Files marked by Adobe store the inks inverted (255 = no ink), as Photoshop writes them.
        const int c = inverted ? cmyk[0] : 255 - cmyk[0];
        const int m = inverted ? cmyk[1] : 255 - cmyk[1];
        const int y = inverted ? cmyk[2] : 255 - cmyk[2];
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        bgr[0] = uint8_t((y * k + 127) / 255);
        bgr[1] = uint8_t((m * k + 127) / 255);
        bgr[2] = uint8_t((c * k + 127) / 255);
    }
}

// The working memory libjpeg may take beyond the picture itself: a progressive file keeps all of
// its coefficients (up to 8 bytes a pixel for CMYK), so the cap follows the pixel limit.
long memoryCap(const DecodeLimits& limits)
{
    const qint64 cap = limits.maxPixels > (qint64(1) << 56) ? std::numeric_limits<qint64>::max()
                                                            : limits.maxPixels * 8 + (qint64(64) << 20);
    return long(std::min<qint64>(cap, std::numeric_limits<long>::max()));
}

bool readJpeg(JpegReadState& s, const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows)
{
    j_decompress_ptr cinfo = &s.cinfo;
    cinfo->err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = jpegErrorExit;
    s.err.pub.emit_message = jpegEmitMessage;
    if (setjmp(s.err.jump))
        return false;
    jpeg_create_decompress(cinfo);
    s.created = true;
    cinfo->mem->max_memory_to_use = memoryCap(limits);
    s.progress.pub.progress_monitor = jpegProgress;
    s.progress.maxScans = limits.maxProgressiveScans;
    cinfo->progress = &s.progress.pub;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        jpegFail(reinterpret_cast<j_common_ptr>(cinfo), "the file holds no picture");

    if (const Status fits = detail::checkLimits("JPEG", cinfo->image_width, cinfo->image_height, limits); !fits) {
        s.error = fits.error();
        return false;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->scale_num = 1;
    cinfo->scale_denom = unsigned(s.scaleDenominator);
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != (cmyk ? 4 : 3))
        jpegFail(reinterpret_cast<j_common_ptr>(cinfo), "the colour space cannot be converted");

    const int width = int(cinfo->output_width);
    const int height = int(cinfo->output_height);
    if (!allocateForRead(s, width, height, cmyk))
        return false;
    const bool inverted = cinfo->saw_Adobe_marker;
    int reported = 0;
    while (int(cinfo->output_scanline) < height) {
        const int y = int(cinfo->output_scanline);
        if (cmyk) {
            JSAMPROW row = s.cmykRow.data();
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
                jpegFail(reinterpret_cast<j_common_ptr>(cinfo), "the decoder stopped early");
            cmykToBgr(s.cmykRow.data(), width, inverted, s.picture.row(y));
        } else {
            // Straight into the picture's rows, several at a time where the decoder has them.
            JSAMPROW rows[8];
            const int count = std::min(8, height - y);
            for (int i = 0; i < count; ++i)
                rows[i] = s.picture.row(y + i);
            if (jpeg_read_scanlines(cinfo, rows, JDIMENSION(count)) == 0)
                jpegFail(reinterpret_cast<j_common_ptr>(cinfo), "the decoder stopped early");
        }
        const int done = int(cinfo->output_scanline);
        if (onRows && (done - reported >= detail::kRowsPerReport || done == height)) {
            onRows(s.picture, done);
            reported = done;
        }
    }
    // jpeg_finish_decompress is left out on purpose: it would only read on to the end-of-image
    // marker, and every row is already decoded.
    return true;
}

struct JpegWriteState
{
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> inkRow; // one row as inverted CMYK, for the CMYK and YCCK colour spaces

    ~JpegWriteState()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        free(buffer); // libjpeg's memory destination leaves its buffer to the caller
    }
};

J_DCT_METHOD dctMethod(DctMethod method)
{
    switch (method) {
    case DctMethod::Fast:
        return JDCT_IFAST;
    case DctMethod::Float:
        return JDCT_FLOAT;
    case DctMethod::Slow:
        break;
    }
    return JDCT_ISLOW;
}

// Inverted inks (255 = no ink) with all of the black in K; the reader's cmykToBgr gives the same
// red, green and blue back up to rounding.
void bgrToInvertedCmyk(const uint8_t* bgr, int width, uint8_t* cmyk)
{
    for (int x = 0; x < width; ++x, bgr += 3, cmyk += 4) {
        const int b = bgr[0], g = bgr[1], r = bgr[2];
        const int most = std::max({r, g, b});
        if (most == 0) {
            cmyk[0] = cmyk[1] = cmyk[2] = 255;
            cmyk[3] = 0;
            continue;
        }
        cmyk[0] = uint8_t((r * 255 + most / 2) / most);
        cmyk[1] = uint8_t((g * 255 + most / 2) / most);
        cmyk[2] = uint8_t((b * 255 + most / 2) / most);
        cmyk[3] = uint8_t(most);
    }
}

bool writeJpeg(JpegWriteState& s, const Picture& picture, const JpegOptions& options)
{
    j_compress_ptr cinfo = &s.cinfo;
    cinfo->err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = jpegErrorExit;
    s.err.pub.emit_message = [](j_common_ptr, int) {};
    if (setjmp(s.err.jump))
        return false;
    jpeg_create_compress(cinfo);
    s.created = true;
    jpeg_mem_dest(cinfo, &s.buffer, &s.size);
    cinfo->image_width = JDIMENSION(picture.width());
    cinfo->image_height = JDIMENSION(picture.height());
    const bool inks = options.colourSpace == JpegColourSpace::Cmyk || options.colourSpace == JpegColourSpace::Ycck;
    cinfo->input_components = inks ? 4 : 3;
    cinfo->in_color_space = inks ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    switch (options.colourSpace) {
    case JpegColourSpace::Rgb:
        jpeg_set_colorspace(cinfo, JCS_RGB);
        break;
    case JpegColourSpace::Grey:
        jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
        break;
    case JpegColourSpace::Cmyk:
        jpeg_set_colorspace(cinfo, JCS_CMYK);
        break;
    case JpegColourSpace::Ycck:
        jpeg_set_colorspace(cinfo, JCS_YCCK);
        break;
    case JpegColourSpace::YCbCr:
        break;
    }
    jpeg_set_quality(cinfo, options.quality, TRUE);
    cinfo->dct_method = dctMethod(options.dct);
    cinfo->smoothing_factor = options.smoothing;
    cinfo->optimize_coding = options.optimizeHuffman ? TRUE : FALSE;
    // Chroma is sampled relative to luma: the luma component's factors say how many luma samples
    // share one chroma sample across and down.
    int h = 2, v = 2;
    switch (options.sampling) {
    case ChromaSampling::S444:
        h = 1, v = 1;
        break;
    case ChromaSampling::S422:
        h = 2, v = 1;
        break;
    case ChromaSampling::S420:
        h = 2, v = 2;
        break;
    case ChromaSampling::S411:
        h = 4, v = 1;
        break;
    }
    // Only luma-chroma spaces have chroma to sample down; RGB, grey and CMYK keep every component
    // at full resolution. In YCCK the black (K) is detail like luma and follows it.
    const bool chroma = options.colourSpace == JpegColourSpace::YCbCr || options.colourSpace == JpegColourSpace::Ycck;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const bool full = chroma && (c == 0 || c == 3);
        cinfo->comp_info[c].h_samp_factor = full ? h : 1;
        cinfo->comp_info[c].v_samp_factor = full ? v : 1;
    }
    if (options.progressive)
        jpeg_simple_progression(cinfo);
    if (inks)
        s.inkRow.resize(size_t(picture.width()) * 4);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        const uint8_t* source = picture.row(int(cinfo->next_scanline));
        if (inks) {
            bgrToInvertedCmyk(source, picture.width(), s.inkRow.data());
            source = s.inkRow.data();
        }
        // libjpeg reads the rows without changing them; its interface just predates const.
        JSAMPROW row = const_cast<uint8_t*>(source);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

namespace detail {

Result<Picture> decodeJpeg(const QByteArray& bytes, const DecodeLimits& limits, const RowsReady& onRows)
{
    JpegReadState s;
    if (!readJpeg(s, bytes, limits, onRows)) {
        if (!s.error.isEmpty())
            return Result<Picture>::failure(s.error);
        return Result<Picture>::failure(
            QStringLiteral("The JPEG picture cannot be decoded: %1").arg(QString::fromUtf8(s.err.message)));
    }
    return std::move(s.picture);
}

} // namespace detail

Result<Picture> decodeJpegScaled(const QByteArray& bytes, int denominator, const DecodeLimits& limits)
{
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
        return Result<Picture>::failure(QStringLiteral("A JPEG picture is decoded at 1/1, 1/2, 1/4 or 1/8 only."));
    JpegReadState s;
    s.scaleDenominator = denominator;
    if (!readJpeg(s, bytes, limits, {})) {
        if (!s.error.isEmpty())
            return Result<Picture>::failure(s.error);
        return Result<Picture>::failure(
            QStringLiteral("The JPEG picture cannot be decoded: %1").arg(QString::fromUtf8(s.err.message)));
    }
    return std::move(s.picture);
}

int jpegScaleDenominator(QSize original, QSize wanted)
{
    // The largest reduction whose result still covers the wanted size, so that the picture is only
    // ever shrunk afterwards. libjpeg rounds the scaled sides up.
    for (int d : {8, 4, 2}) {
        const qint64 w = (qint64(original.width()) + d - 1) / d;
        const qint64 h = (qint64(original.height()) + d - 1) / d;
        if (w >= wanted.width() && h >= wanted.height())
            return d;
    }
    return 1;
}

Result<QByteArray> encodeJpeg(const Picture& picture, const JpegOptions& options)
{
    if (picture.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to encode."));
    if (options.quality < 1 || options.quality > 100)
        return Result<QByteArray>::failure(
            QStringLiteral("The JPEG quality must be 1 to 100, not %1.").arg(options.quality));
    if (options.smoothing < 0 || options.smoothing > 100)
        return Result<QByteArray>::failure(
            QStringLiteral("The JPEG smoothing must be 0 to 100, not %1.").arg(options.smoothing));
    JpegWriteState s;
    if (!writeJpeg(s, picture, options))
        return Result<QByteArray>::failure(
            QStringLiteral("The JPEG picture cannot be encoded: %1").arg(QString::fromUtf8(s.err.message)));
    try {
        return QByteArray(reinterpret_cast<const char*>(s.buffer), qsizetype(s.size));
    } catch (const std::bad_alloc&) {
        return Result<QByteArray>::failure(QStringLiteral("Not enough memory to encode the JPEG picture."));
    }
}

} // namespace orvelle::imaging
