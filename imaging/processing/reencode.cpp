#include "imaging/processing/reencode.h"

#include "imaging/processing/processing.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace orvelle::imaging {

namespace {

// Keeps the picture a step made in scratch; the caller's reference may point at scratch itself.
const Picture& keep(Picture made, Picture& scratch)
{
    scratch = std::move(made);
    return scratch;
}

bool hasTransparentEdge(const Picture& p)
{
    if (!p.hasAlpha())
        return false;
    const int w = p.width(), h = p.height();
    const uint8_t* a = p.alpha();
    for (int x = 0; x < w; ++x)
        if (a[x] == 0 || a[size_t(h - 1) * size_t(w) + size_t(x)] == 0)
            return true;
    for (int y = 0; y < h; ++y)
        if (a[size_t(y) * size_t(w)] == 0 || a[size_t(y) * size_t(w) + size_t(w - 1)] == 0)
            return true;
    return false;
}

const Picture& cropped(const Picture& current, bool crop, Picture& scratch)
{
    // A picture without a transparent pixel on its border has nothing to crop: no copy then.
    if (!crop || !hasTransparentEdge(current))
        return current;
    return keep(cropTransparentEdges(current), scratch);
}

const Picture& resized(const Picture& current, bool resize, QSize target, Picture& scratch)
{
    if (!resize || target == QSize(current.width(), current.height()))
        return current;
    return keep(resample(current, target, ResampleFilter::Lanczos3), scratch);
}

JpegOptions effective(JpegOptions options)
{
    options.quality = std::clamp(options.quality, 1, 100);
    options.smoothing = std::clamp(options.smoothing, 0, 100);
    return options;
}

Result<QByteArray> resizeError(QSize target)
{
    return Result<QByteArray>::failure(
        QStringLiteral("The picture cannot be resized to %1 x %2 pixels.").arg(target.width()).arg(target.height()));
}

} // namespace

const Picture& prepareJpeg(const Picture& source, const JpegPage& page, Picture& scratch)
{
    const Picture* current = &cropped(source, page.cropAlphaEdges, scratch);
    if (current->hasAlpha())
        current = &keep(flattenAlpha(*current, page.background), scratch);
    return resized(*current, page.resize, page.target, scratch);
}

const Picture& preparePngBeforeResize(const Picture& source, const PngPage& page, Picture& scratch)
{
    const Picture* current = &cropped(source, page.cropAlphaEdges, scratch);
    if (page.colorizeAlpha && current->hasAlpha())
        current = &keep(flattenAlpha(*current, page.alphaColour), scratch);
    return *current;
}

Result<QByteArray> encodeJpegOnly(const Picture& picture, const JpegOptions& options)
{
    return encodeJpeg(picture, effective(options));
}

Result<QByteArray> encodePngOnly(const Picture& picture, const PngPage& page)
{
    switch (page.colours) {
    case PngColours::BlackWhite:
        return encodePngPalette1(picture, page.level, page.filter);
    case PngColours::Palette256: {
        Result<QByteArray> bytes = encodePngPalette8(reduceTo256Colours(picture), page.level, page.filter);
        if (bytes || !picture.hasAlpha())
            return bytes;
        // 256 colours, each with several degrees of transparency, can exceed the palette: the
        // partly transparent pixels are blended onto the alpha colour then, as "Colorize" would.
        return encodePngPalette8(reduceTo256Colours(flattenAlpha(picture, page.alphaColour)), page.level, page.filter);
    }
    case PngColours::Rgba:
        break;
    }
    PngOptions options;
    options.level = page.level;
    options.filter = page.filter;
    options.withAlpha = true;
    if (picture.hasAlpha())
        return encodePng(picture, options);
    Picture withAlpha = picture;
    withAlpha.addOpaqueAlpha();
    return encodePng(withAlpha, options);
}

Result<QByteArray> encodeJpegPage(const Picture& source, const JpegPage& page)
{
    if (source.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to encode."));
    Picture scratch;
    const Picture& prepared = prepareJpeg(source, page, scratch);
    if (prepared.isNull())
        return resizeError(page.target);
    return encodeJpegOnly(prepared, page.encoder);
}

Result<QByteArray> encodePngPage(const Picture& source, const PngPage& page)
{
    if (source.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no picture to encode."));
    Picture scratch;
    const Picture& before = preparePngBeforeResize(source, page, scratch);
    if (before.width() < kMinPngWidth)
        return QByteArray();
    const Picture& prepared = resized(before, page.resize, page.target, scratch);
    if (prepared.isNull())
        return resizeError(page.target);
    return encodePngOnly(prepared, page);
}

int scaleHalfEven(qint64 value, qint64 numerator, qint64 denominator)
{
    if (denominator <= 0)
        return 0;
    const qint64 product = value * numerator;
    qint64 q = product / denominator;
    const qint64 r = product % denominator;
    if (2 * r > denominator || (2 * r == denominator && (q & 1)))
        ++q;
    return int(q);
}

QVector<QSize> reducedSizes(QSize source, QSize start)
{
    QVector<QSize> out;
    if (source.width() <= kMinFitSide || source.height() <= kMinFitSide)
        return out;
    // The smallest size: the shorter side at 200, the other keeping the aspect.
    const QSize smallest = source.width() <= source.height() ? QSize(kMinFitSide, heightForWidth(source, kMinFitSide))
                                                             : QSize(widthForHeight(source, kMinFitSide), kMinFitSide);
    int width = start.width();
    for (;;) {
        width = scaleHalfEven(width, 9, 10);
        const QSize next(width, heightForWidth(source, width));
        if (next.width() <= smallest.width() || next.height() <= smallest.height())
            break;
        out.append(next);
    }
    if (out.isEmpty() || out.last() != smallest)
        if (smallest.width() < start.width())
            out.append(smallest);
    return out;
}

namespace {

bool cancelled(const std::atomic_bool* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Bands of 16 rows (a whole number of JPEG blocks in every sampling) taken evenly from the picture:
// the detail per pixel stays that of the full picture, so the file size per row carries over.
struct Proxy
{
    Picture picture;
    double scale = 1.0; // full rows / proxy rows
};

Proxy makeProxy(const Picture& full)
{
    constexpr qint64 proxyPixels = 1500 * 1000;
    constexpr int band = 16;
    Proxy proxy;
    const qint64 pixels = qint64(full.width()) * full.height();
    const int bands = (full.height() + band - 1) / band;
    const int every = int(std::min<qint64>(bands, std::max<qint64>(1, pixels / proxyPixels)));
    if (every <= 2) {
        proxy.picture = full; // small enough to search on itself
        return proxy;
    }
    const int taken = (bands + every - 1) / every;
    Result<Picture> made = Picture::createUninitialised(full.width(), taken * band);
    if (!made)
        return proxy;
    int rows = 0;
    for (int b = 0; b < bands; b += every) {
        const int first = b * band;
        const int count = std::min(band, full.height() - first);
        std::memcpy(made->row(rows), full.row(first), size_t(count) * size_t(full.stride()));
        rows += count;
    }
    if (rows < made->height()) {
        Result<Picture> exact = Picture::createUninitialised(full.width(), rows);
        if (!exact)
            return proxy;
        std::memcpy(exact->bgr(), made->bgr(), size_t(rows) * size_t(full.stride()));
        made = std::move(exact);
    }
    proxy.picture = std::move(*made);
    proxy.scale = double(full.height()) / double(rows);
    return proxy;
}

// How far over the room the scaled model must put the next quality for the search to take its word
// without a full encode. Between neighbouring qualities of one picture the scaled model is off by a
// fraction of this.
constexpr double kModelMargin = 0.02;

// The JPEG search at one size. The proxy's qualities are tried two at a time: the machine usually
// has a second core, and each encode is single-threaded.
class JpegSearch
{
public:
    JpegSearch(const Picture& picture, const JpegPage& page, const RoomLeft& roomLeft, qint64 room,
               const std::atomic_bool* cancel)
        : m_picture(picture), m_page(page), m_roomLeft(roomLeft), m_room(room), m_cancel(cancel)
    {
        m_proxy = makeProxy(picture);
        JpegOptions tiny = effective(page.encoder);
        Picture small(16, 16);
        m_header = m_proxy.scale > 1.0 ? qint64(encodeJpeg(small, tiny).value().size()) : 0;
    }

    // The model's file size at quality q (from the proxy).
    qint64 predicted(int q)
    {
        auto it = m_predicted.find(q);
        if (it != m_predicted.end())
            return it->second;
        predictPair(q, -1);
        return m_predicted[q];
    }
    void predictPair(int a, int b)
    {
        auto one = [this](int q) -> qint64 {
            JpegOptions o = effective(m_page.encoder);
            o.quality = q;
            Result<QByteArray> bytes = encodeJpeg(m_proxy.picture, o);
            if (!bytes)
                return std::numeric_limits<qint64>::max() / 4;
            return qint64(double(bytes->size() - m_header) * m_proxy.scale) + m_header;
        };
        if (b >= 0 && !m_predicted.count(b) && !m_predicted.count(a)) {
            QFuture<qint64> second = QtConcurrent::run(one, b);
            m_predicted[a] = one(a);
            m_predicted[b] = second.result();
        } else {
            if (!m_predicted.count(a))
                m_predicted[a] = one(a);
            if (b >= 0 && !m_predicted.count(b))
                m_predicted[b] = one(b);
        }
    }

    struct Full
    {
        bool ok = false;
        QString error;
        QByteArray bytes;
        qint64 left = -1;
    };
    // The full-size file at quality q and the room it leaves.
    const Full& full(int q)
    {
        auto it = m_full.find(q);
        if (it != m_full.end())
            return it->second;
        Full& f = m_full[q];
        ++m_encodes;
        JpegOptions o = effective(m_page.encoder);
        o.quality = q;
        Result<QByteArray> bytes = encodeJpeg(m_picture, o);
        if (!bytes) {
            f.error = bytes.error();
            return f;
        }
        Result<qint64> left = m_roomLeft(*bytes);
        if (!left) {
            f.error = left.error();
            return f;
        }
        f.ok = true;
        f.bytes = std::move(*bytes);
        f.left = *left;
        return f;
    }

    // The best quality that fits, 0 when even 30 does not, -1 on an error or a cancel.
    int best(QString* error)
    {
        // Largest q the model accepts. The file's size grows smoothly with the quality, nearly
        // exponentially: interpolating its logarithm between the bounds lands next to the answer, and
        // each round tries the guess and the quality above it side by side.
        int lo = kMinFitQuality, hi = 100;
        predictPair(lo, hi);
        if (m_predicted[lo] > m_room + m_room / 20)
            return 0; // far over even at the lowest quality: no full encode needed
        if (m_predicted[hi] <= m_room) {
            lo = hi;
        } else {
            // Invariant: predicted(lo) fits or lo is the floor; predicted(hi) does not.
            while (hi - lo > 1) {
                if (cancelled(m_cancel))
                    return -1;
                const double low = std::log(double(std::max<qint64>(1, m_predicted[lo])));
                const double high = std::log(double(std::max<qint64>(1, m_predicted[hi])));
                const double goal = std::log(double(std::max<qint64>(1, m_room)));
                const double share = high > low ? (goal - low) / (high - low) : 0.5;
                const int a = std::clamp(lo + int(share * (hi - lo)), lo + 1, hi - 1);
                const int b = a + 1 < hi ? a + 1 : -1;
                predictPair(a, b);
                if (m_predicted[a] > m_room) {
                    hi = a;
                } else {
                    lo = a;
                    if (b > 0)
                        (m_predicted[b] <= m_room ? lo : hi) = b;
                }
            }
        }
        // Check at full size: q must fit and q + 1 must not. Full encodes are what the search costs,
        // so q + 1 is encoded only when the model, scaled by what q's full encode measured, does not
        // put it clearly over the room.
        int q = lo;
        for (;;) {
            if (cancelled(m_cancel))
                return -1;
            const Full& here = full(q);
            if (!here.ok) {
                *error = here.error;
                return -1;
            }
            if (here.left < 0) {
                if (q == kMinFitQuality)
                    return 0;
                --q; // the model was optimistic: go down
                continue;
            }
            if (q == 100)
                return q;
            if (!m_full.count(q + 1)) {
                const double measured = double(here.bytes.size()) / double(std::max<qint64>(1, predicted(q)));
                const double next = double(predicted(q + 1)) * measured;
                const double allowed = double(here.bytes.size() + here.left);
                if (next > allowed * (1.0 + kModelMargin))
                    return q;
            }
            const Full& above = full(q + 1);
            if (!above.ok) {
                *error = above.error;
                return -1;
            }
            if (above.left < 0)
                return q;
            q += 1; // the model was cautious: go up
        }
    }

    const QByteArray& bytesAt(int q) { return m_full[q].bytes; }
    qint64 leftAt(int q) { return m_full[q].left; }
    int encodes() const { return m_encodes; }

private:
    const Picture& m_picture;
    JpegPage m_page;
    const RoomLeft& m_roomLeft;
    qint64 m_room;
    const std::atomic_bool* m_cancel;
    Proxy m_proxy;
    qint64 m_header = 0;
    std::map<int, qint64> m_predicted;
    std::map<int, Full> m_full;
    int m_encodes = 0;
};

// The sizes of the search: the starting one (as the page stands), then the reduced ones with
// "Resize" on (which switches crop off in the window, so it is off here too).
struct SizeStep
{
    bool resize = false;
    QSize size;
};

template <typename Page> QVector<SizeStep> sizeSteps(const Picture& source, const Page& start, QSize startSize)
{
    QVector<SizeStep> steps;
    steps.append(SizeStep{start.resize, startSize});
    const QSize src(source.width(), source.height());
    for (const QSize& s : reducedSizes(src, startSize))
        steps.append(SizeStep{true, s});
    return steps;
}

// Asks how much room the empty picture leaves and records it in out. False when there is nothing
// to search: the question failed (out says why) or there is no room at all.
bool measureRoom(const RoomLeft& roomLeft, FitOutcome& out)
{
    const Result<qint64> room = roomLeft(QByteArray());
    if (!room) {
        out.kind = FitOutcome::Kind::Failed;
        out.error = room.error();
        return false;
    }
    out.room = *room;
    return *room > 0;
}

} // namespace

FitOutcome fitJpeg(const Picture& source, const JpegPage& start, const RoomLeft& roomLeft,
                   const std::atomic_bool* cancel)
{
    FitOutcome out;
    if (!measureRoom(roomLeft, out))
        return out;
    const qint64 room = out.room;

    Picture scratch;
    const Picture& first = prepareJpeg(source, start, scratch);
    if (first.isNull()) {
        out.kind = FitOutcome::Kind::Failed;
        out.error = QStringLiteral("The picture cannot be resized.");
        return out;
    }
    const QVector<SizeStep> steps = sizeSteps(source, start, QSize(first.width(), first.height()));
    // Bytes at quality 30 per pixel of the last size measured: sizes the area model says are far
    // too large are skipped without resampling.
    double bytesPerPixel30 = 0;
    for (int i = 0; i < steps.size(); ++i) {
        if (cancelled(cancel)) {
            out.kind = FitOutcome::Kind::Cancelled;
            return out;
        }
        const SizeStep& step = steps[i];
        if (bytesPerPixel30 > 0 && i + 1 < steps.size() &&
            bytesPerPixel30 * step.size.width() * step.size.height() > 1.3 * double(room))
            continue;
        JpegPage page = start;
        if (i > 0) {
            page.resize = true;
            page.cropAlphaEdges = false;
            page.target = step.size;
        }
        Picture stepScratch;
        const Picture& picture = i == 0 ? first : prepareJpeg(source, page, stepScratch);
        if (picture.isNull())
            continue;
        JpegSearch search(picture, page, roomLeft, room, cancel);
        QString error;
        const int q = search.best(&error);
        out.encodes += search.encodes();
        if (q < 0) {
            out.kind = error.isEmpty() ? FitOutcome::Kind::Cancelled : FitOutcome::Kind::Failed;
            out.error = error;
            return out;
        }
        if (q == 0) {
            bytesPerPixel30 = double(search.predicted(kMinFitQuality)) / (double(picture.width()) * picture.height());
            continue;
        }
        page.encoder.quality = q;
        out.kind = FitOutcome::Kind::Found;
        out.jpeg = page;
        out.bytes = search.bytesAt(q);
        out.size = QSize(picture.width(), picture.height());
        return out;
    }
    out.kind = FitOutcome::Kind::NothingFits;
    return out;
}

FitOutcome fitPng(const Picture& source, const PngPage& start, const RoomLeft& roomLeft, const std::atomic_bool* cancel)
{
    FitOutcome out;
    if (!measureRoom(roomLeft, out))
        return out;
    const qint64 room = out.room;

    Picture scratch;
    const Picture& before = preparePngBeforeResize(source, start, scratch);
    if (before.width() < kMinPngWidth)
        return out;
    const QSize startSize = start.resize ? start.target : QSize(before.width(), before.height());
    const QVector<SizeStep> steps = sizeSteps(source, start, startSize);
    const PngColours order[] = {PngColours::Rgba, PngColours::Palette256, PngColours::BlackWhite};
    // The smallest bytes per pixel measured so far (black and white, usually): sizes the area model
    // puts far over the budget are skipped.
    double leastPerPixel = 0;
    for (int i = 0; i < steps.size(); ++i) {
        const SizeStep& step = steps[i];
        if (leastPerPixel > 0 && i + 1 < steps.size() &&
            leastPerPixel * step.size.width() * step.size.height() > 1.3 * double(room))
            continue;
        PngPage page = start;
        if (i > 0) {
            page.resize = true;
            page.cropAlphaEdges = false;
            page.target = step.size;
        }
        for (PngColours colours : order) {
            if (cancelled(cancel)) {
                out.kind = FitOutcome::Kind::Cancelled;
                return out;
            }
            page.colours = colours;
            Result<QByteArray> bytes = encodePngPage(source, page);
            ++out.encodes;
            if (!bytes) {
                out.kind = FitOutcome::Kind::Failed;
                out.error = bytes.error();
                return out;
            }
            if (bytes->isEmpty())
                return out; // narrower than a PNG is made for
            Result<qint64> left = roomLeft(*bytes);
            if (!left) {
                out.kind = FitOutcome::Kind::Failed;
                out.error = left.error();
                return out;
            }
            const double perPixel = double(bytes->size()) / (double(step.size.width()) * step.size.height());
            leastPerPixel = leastPerPixel > 0 ? std::min(leastPerPixel, perPixel) : perPixel;
            if (*left >= 0) {
                out.kind = FitOutcome::Kind::Found;
                out.png = page;
                out.bytes = std::move(*bytes);
                out.size = step.size;
                return out;
            }
        }
    }
    out.kind = FitOutcome::Kind::NothingFits;
    return out;
}

Picture makeContainer(int width, int height, bool clear, const QColor& colour)
{
    Result<Picture> made = Picture::create(width, height, true);
    if (!made)
        return {};
    Picture p = std::move(*made);
    const size_t pixels = size_t(width) * size_t(height);
    if (clear) {
        // create() made the raster black; every pixel fully transparent.
        p.setAlphaPlane(std::vector<uint8_t>(pixels, 0));
        return p;
    }
    const uint8_t bgr[3] = {uint8_t(colour.blue()), uint8_t(colour.green()), uint8_t(colour.red())};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(row + 3 * x, bgr, 3);
    }
    p.setAlphaPlane(std::vector<uint8_t>(pixels, 255));
    return p;
}

qint64 containerEstimateKb(int width, int height)
{
    // w * h * 0.375 / 1000 = w * h * 3 / 8000, rounded with halves to even.
    return scaleHalfEven(qint64(width) * height, 3, 8000);
}

} // namespace orvelle::imaging
