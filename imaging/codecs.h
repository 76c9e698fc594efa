#pragma once

#include "core/result.h"
#include "imaging/picture.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <algorithm>
#include <functional>

namespace orvelle::imaging {

// Limits applied to every untrusted picture. A picture over a limit is a clear error, never an
// allocation of gigabytes.
struct DecodeLimits
{
    int maxWidth = 65535;
    int maxHeight = 65535;
    qint64 maxPixels = 300LL * 1000 * 1000; // 300 MP: 900 MB of raster at most
    int maxProgressiveScans = 1000;         // JPEG scans (a progressive-scan bomb is refused)

    // Whether a picture of this size may be decoded at all.
    bool allow(QSize size) const
    {
        return size.width() > 0 && size.height() > 0 && size.width() <= maxWidth && size.height() <= maxHeight &&
               qint64(size.width()) * size.height() <= maxPixels;
    }
};

// Recognises the format from the content, not the file name.
FileType sniff(const QByteArray& head);

struct Probe
{
    FileType type = FileType::Unknown;
    QSize size;
};
// Reads only the header (PNG IHDR, JPEG SOF) to tell the dimensions.
Result<Probe> probe(const QByteArray& bytes);
Result<Probe> probeFile(const QString& path);

// Called on the decoding thread each time more rows of the picture are final (rows 0 to
// rowsDone - 1), so that a caller can work on the top of a large picture while the rest is still
// being decoded. The Picture's size is already set on the first call. Interlaced files report
// only at the end.
using RowsReady = std::function<void(const Picture& partial, int rowsDone)>;

// The share of a picture decoded or encoded so far, 0 to 100, on the thread that does the work.
using Progress = std::function<void(int percent)>;

// Turns row counts (of a decoder's reports, or of an encoder's work) into percentages: each value is passed on once and never lower than
// the one before, and finish() reports 100. Without a callback it does nothing and rows() is empty.
class RowProgress
{
public:
    explicit RowProgress(Progress progress) : m_progress(std::move(progress)) {}

    RowsReady rows()
    {
        if (!m_progress)
            return {};
        return [this](const Picture& partial, int done) { rowsDone(partial.height(), done); };
    }
    void rowsDone(int height, int done)
    {
        report(height > 0 ? int(qint64(std::clamp(done, 0, height)) * 100 / height) : 100);
    }
    void report(int percent)
    {
        if (m_progress && percent > m_last) {
            m_last = percent;
            m_progress(percent);
        }
    }
    void finish() { report(100); }

private:
    Progress m_progress;
    int m_last = -1;
};

// Decodes a PNG or JPEG into a Picture (24-bit BGR + optional alpha); palette, grey, 16-bit,
// interlaced and transparent PNGs included. The error names what failed.
Result<Picture> decode(const QByteArray& bytes, const DecodeLimits& limits = {}, const RowsReady& onRows = {});
// The same from a file; the error names the file. A PNG is read a block at a time as it is decoded
// (never held whole in memory), with the same results and errors.
Result<Picture> decodeFile(const QString& path, const DecodeLimits& limits = {}, const RowsReady& onRows = {});

// A JPEG decoded at 1/denominator of its size (1, 2, 4 or 8) through libjpeg's scaled DCT: the
// picture never exists at full size, which makes a thumbnail of a photo several times cheaper. The
// limits apply to the full size the file states.
Result<Picture> decodeJpegScaled(const QByteArray& bytes, int denominator, const DecodeLimits& limits = {});
// The largest of 8, 4 and 2 (else 1) whose scaled picture still covers wanted on both sides.
int jpegScaleDenominator(QSize original, QSize wanted);

enum class PngFilter { None, Sub, Paeth };

struct PngOptions
{
    int level = 5;                 // 0 (stored) to 9 (smallest); the engine per level: pngparallel.h
    PngFilter filter = PngFilter::None;
    bool withAlpha = true;         // write RGBA when the picture has an alpha plane
    int threads = 0;               // 0: as many as the machine has; rows compressed in parallel
    Progress progress;             // called on the calling thread as the rows are compressed
};

// RGB or RGBA PNG.
Result<QByteArray> encodePng(const Picture& picture, const PngOptions& options = {});
// The same PNG, byte for byte, written to a file as it is compressed rather than gathered in memory
// first: the file is replaced atomically, and on any failure the previous file stays whole. Errors
// name the file.
Status writePngFile(const QString& path, const Picture& picture, const PngOptions& options = {});
// The same, while another piece of work is still writing the picture's rows from the top down (the
// hide's hidden bits): fillRows runs on the calling thread and calls rowsFinal(n) each time rows
// [0, n) hold their final bytes; no row is compressed before it is final, and the rows already
// final are compressed on the other threads meanwhile. The file is the one writePngFile writes once
// fillRows has returned.
using RowFiller = std::function<void(const std::function<void(int)>& rowsFinal)>;
Status writePngFile(const QString& path, const Picture& picture, const PngOptions& options, const RowFiller& fillRows);
// Palette PNGs: 1-bit (black and white, threshold at mid grey) and 8-bit (up to 256 colours
// taken from the picture; pictures with more colours are refused).
Result<QByteArray> encodePngPalette1(const Picture& picture, int level = 9, PngFilter filter = PngFilter::None);
Result<QByteArray> encodePngPalette8(const Picture& picture, int level = 9, PngFilter filter = PngFilter::None);

enum class DctMethod { Fast, Slow, Float };
enum class ChromaSampling { S444, S422, S420, S411 };
// The colour space of the stored components. CMYK and YCCK files carry an Adobe marker and store
// the inks inverted, as the usual desktop programs write and read them; the ink is computed from
// the red, green and blue values with all of the black in K.
enum class JpegColourSpace { YCbCr, Rgb, Grey, Cmyk, Ycck };

struct JpegOptions
{
    int quality = 90;
    DctMethod dct = DctMethod::Slow;
    int smoothing = 0;             // 0-100
    ChromaSampling sampling = ChromaSampling::S420;
    bool optimizeHuffman = false;
    bool progressive = false;
    JpegColourSpace colourSpace = JpegColourSpace::YCbCr;
};
Result<QByteArray> encodeJpeg(const Picture& picture, const JpegOptions& options = {});

// Reads a picture file whole, refusing one larger than any picture within the limits could be
// (8 bytes a pixel stored uncompressed) before it is read into memory. Errors name the file.
Result<QByteArray> readPictureBytes(const QString& path, const DecodeLimits& limits = {});
// "Cannot read <path>: <reason>", the wording of every picture-file error.
QString fileReadError(const QString& path, const QString& reason);

// Writes bytes atomically, naming the file in the error.
Status writeFile(const QString& path, const QByteArray& bytes);

// Saves a lossless PNG copy of a picture into folder, named after sourcePath's base name
// (base.png, or base-2.png, base-3.png ... when taken). Returns the copy's path. Used for an image
// to hide that is neither JPEG nor PNG: every reader can show a PNG.
struct PngCopy
{
    QString path;
    QByteArray bytes; // what was written, so the caller need not read it back
};
Result<PngCopy> writePngCopy(const Picture& picture, const QString& sourcePath, const QString& folder);

} // namespace orvelle::imaging
