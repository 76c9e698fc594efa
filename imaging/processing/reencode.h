#pragma once

#include "core/result.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"

#include <QByteArray>
#include <QColor>
#include <QSize>

#include <atomic>
#include <functional>

// Re-encoding a picture as JPEG or PNG with the options of the composer's image-processing window,
// the search for the best encoding that fits a byte budget, and the plain containers of the PNG
// container window. No widget here: the windows call these and show what they return.
namespace orvelle::imaging {

// What the JPEG page does to the picture before it encodes it. Crop and resize exclude each other
// in the window; here both may be set and crop comes first.
struct JpegPage
{
    JpegOptions encoder{85, DctMethod::Float, 20, ChromaSampling::S420, true, true, JpegColourSpace::YCbCr};
    QColor background = Qt::white; // what transparent pixels are blended onto
    bool cropAlphaEdges = true;
    bool resize = false;
    QSize target; // used when resize is on
};

enum class PngColours { BlackWhite, Palette256, Rgba };

struct PngPage
{
    PngColours colours = PngColours::Rgba;
    PngFilter filter = PngFilter::Sub;
    int level = 5;
    QColor alphaColour = Qt::white;
    bool colorizeAlpha = false; // blend the alpha channel into alphaColour and drop it
    bool cropAlphaEdges = true;
    bool resize = false;
    QSize target;
};

// PNG pictures narrower than this after crop and colouring are not encoded.
inline constexpr int kMinPngWidth = 10;

// The picture the page encodes: crop, alpha blending, resize (Lanczos-3). Returns source itself
// when nothing changes it, else a picture kept in scratch, so that a large source is not copied.
// A null result means the target size cannot be made.
const Picture& prepareJpeg(const Picture& source, const JpegPage& page, Picture& scratch);
// Crop and colouring only; the resize comes after the width check (see encodePngPage).
const Picture& preparePngBeforeResize(const Picture& source, const PngPage& page, Picture& scratch);

// The file the page writes for the source. The quality 0 of the window's scale is encoded as 1,
// as the JPEG library itself treats it.
Result<QByteArray> encodeJpegPage(const Picture& source, const JpegPage& page);
// An empty byte array (and no error) when the picture is narrower than kMinPngWidth.
Result<QByteArray> encodePngPage(const Picture& source, const PngPage& page);
// Encoding options only, for "Save As" of a picture that is already the result.
Result<QByteArray> encodeJpegOnly(const Picture& picture, const JpegOptions& options);
Result<QByteArray> encodePngOnly(const Picture& picture, const PngPage& page);

// a * numerator / denominator rounded to the nearest integer, halves to even; 0 when the
// denominator is not positive.
int scaleHalfEven(qint64 value, qint64 numerator, qint64 denominator);
// The other side of a size that keeps the source's aspect.
inline int heightForWidth(QSize source, int width)
{
    return scaleHalfEven(width, source.height(), source.width());
}
inline int widthForHeight(QSize source, int height)
{
    return scaleHalfEven(height, source.width(), source.height());
}

// The sizes the fit tries after the starting size: each width about 10 % below the previous one,
// heights keeping the aspect, the last one putting the shorter side at 200. Empty when the source
// is already 200 or less on a side.
QVector<QSize> reducedSizes(QSize source, QSize start);
inline constexpr int kMinFitSide = 200;
inline constexpr int kMinFitQuality = 30;

// How much room a payload would leave with this file as its image: capacity minus what the payload
// needs (negative: it does not fit). Called from the searching thread.
using RoomLeft = std::function<Result<qint64>(const QByteArray& file)>;

struct FitOutcome
{
    enum class Kind { Found, NothingFits, Cancelled, Failed };
    Kind kind = Kind::NothingFits;
    QString error;
    JpegPage jpeg; // the settings chosen (JPEG search)
    PngPage png;   // the settings chosen (PNG search)
    QByteArray bytes;
    QSize size;      // of the encoded picture
    qint64 room = 0; // the room an image could take: roomLeft of an empty file
    int encodes = 0; // full-size encodes made (the proxy's are not counted)
};

// The best JPEG under the budget: the highest quality (down to 30) at the starting size, then the
// same at smaller sizes. Qualities are chosen on a proxy made of evenly spread bands of the picture;
// the answer is encoded at full size and fits. One quality step higher is encoded at full size too,
// unless the proxy's model, scaled by the answer's full encode, puts it more than 2 % over the room.
FitOutcome fitJpeg(const Picture& source, const JpegPage& start, const RoomLeft& roomLeft,
                   const std::atomic_bool* cancel = nullptr);
// The best PNG: 16M colours, 256, black and white at the starting size, then the same at smaller sizes.
FitOutcome fitPng(const Picture& source, const PngPage& start, const RoomLeft& roomLeft,
                  const std::atomic_bool* cancel = nullptr);

// The PNG container: every pixel black and fully transparent (clear), or the colour and opaque.
Picture makeContainer(int width, int height, bool clear, const QColor& colour);
// What a container can carry, in KB: width x height x 0.375 / 1000, halves to even.
qint64 containerEstimateKb(int width, int height);

} // namespace orvelle::imaging
