// The image view: its picture, the copy it draws from (made off the paint path for large
// pictures) and the undo and redo history of the pictures set through it.
#include "imaging/widgets/imageview_internal.h"

#include <QScrollBar>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>
#include <vector>

namespace orvelle::imaging {

namespace {

// Pictures of at least this many pixels are converted for display off the paint path: split
// across threads when they have alpha, in the background when they are opaque.
constexpr qint64 kLargePicturePixels = 1 << 20;

// The fixed 1 x 1 picture of the blank state.
Picture blankPicture()
{
    return Picture(1, 1);
}

// The raster's own bytes rather than its Picture: a kept picture's owner may move the Picture while
// a worker still reads its raster (ImageView::showKeptPicture).
struct OpaqueRaster
{
    const uint8_t* bgr;
    int width;
    int height;
    std::ptrdiff_t stride;
};

void convertOpaqueRows(const OpaqueRaster& picture, uchar* bits, qsizetype bytesPerLine, int top, int bottom)
{
    const int width = picture.width;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* source = picture.bgr + y * picture.stride;
        auto* target = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
        for (int x = 0; x < width; ++x, source += 3)
            target[x] = 0xff000000u | (uint32_t(source[2]) << 16) | (uint32_t(source[1]) << 8) | source[0];
    }
}

} // namespace

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    m_picture = blankPicture();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::OpenHandCursor);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);

    m_smoothTimer.setSingleShot(true);
    m_smoothTimer.setInterval(200);
    connect(&m_smoothTimer, &QTimer::timeout, this, [this] {
        if (m_cache.quality < wantedQuality())
            viewport()->update();
    });

    connect(&m_conversion, &QFutureWatcher<QImage>::finished, this, [this] {
        if (m_conversionGeneration != m_generation || m_blank)
            return;
        const QImage converted = m_conversion.result();
        if (!converted.isNull())
            m_display = converted; // the cached zoomed copy is unchanged: same pixels
        m_cancelConversion.reset();
        emit progress(100);
    });

    m_horizontalRuler = new ImageRuler(this, Qt::Horizontal);
    m_verticalRuler = new ImageRuler(this, Qt::Vertical);
    m_horizontalRuler->hide();
    m_verticalRuler->hide();
}

ImageView::~ImageView()
{
    stopConversion();
}

QImage ImageView::convertForDisplay(const Picture& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    const bool alpha = picture.hasAlpha();
    // Premultiplied and 32-bit opaque are the formats the raster painter draws and scales fastest,
    // which is what keeps every later paint cheap.
    QImage image(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) {
        qWarning("ImageView: no memory to display a %d x %d picture", width, height);
        return {};
    }
    uchar* bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    auto convertRows = [&](int top, int bottom) {
        if (!alpha) {
            convertOpaqueRows({picture.bgr(), width, height, picture.stride()}, bits, bytesPerLine, top, bottom);
            return;
        }
        for (int y = top; y < bottom; ++y) {
            const uint8_t* source = picture.row(y);
            const uint8_t* a = picture.alpha() + qsizetype(y) * width;
            auto* target = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
            for (int x = 0; x < width; ++x, source += 3)
                target[x] = qPremultiply(qRgba(source[2], source[1], source[0], a[x]));
        }
    };

    if (qint64(width) * height < kLargePicturePixels) {
        convertRows(0, height);
        return image;
    }
    // Large pictures: bands on the thread pool, a progress report after each group of bands.
    constexpr int groups = 10;
    const int bandsPerGroup = std::max(1, QThread::idealThreadCount()) * 2;
    const int bandCount = groups * bandsPerGroup;
    const int rowsPerBand = (height + bandCount - 1) / bandCount;
    emit progress(0);
    for (int group = 0; group < groups; ++group) {
        std::vector<int> bands(bandsPerGroup);
        std::iota(bands.begin(), bands.end(), group * bandsPerGroup);
        QtConcurrent::blockingMap(bands, [&](int band) {
            const int top = std::min(height, band * rowsPerBand);
            convertRows(top, std::min(height, top + rowsPerBand));
        });
        if (group + 1 < groups) // install reports the end, after the picture is in place
            emit progress((group + 1) * 100 / groups);
    }
    return image;
}

QImage ImageView::prepareDisplay(const Picture& picture, bool* convertLater)
{
    *convertLater = false;
    if (picture.hasAlpha() || qint64(picture.width()) * picture.height() < kLargePicturePixels)
        return convertForDisplay(picture);
    // Converting 24 MP takes about as long as a tenth of decoding it, which the first paint must
    // not wait for: the raster is drawn as it is (it is already blue-green-red, 3 bytes a pixel)
    // until the worker's copy is ready. The Picture's buffer does not move when the Picture is
    // moved into m_picture, so the image stays valid as long as that picture is current.
    *convertLater = true;
    return QImage(picture.bgr(), picture.width(), picture.height(), picture.stride(), QImage::Format_BGR888);
}

void ImageView::startConversion()
{
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancelConversion = cancel;
    m_conversionGeneration = m_generation;
    const OpaqueRaster raster{picture().bgr(), picture().width(), picture().height(), picture().stride()};
    // Every picture change stops this worker (stopConversion) before the raster can go, so the
    // raster it reads stays put for as long as it runs.
    m_conversion.setFuture(QtConcurrent::run([this, raster, cancel]() -> QImage {
        const int height = raster.height;
        QImage image(raster.width, height, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        uchar* bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        constexpr int steps = 10;
        for (int step = 0; step < steps; ++step) {
            if (cancel->load())
                return {};
            convertOpaqueRows(raster, bits, bytesPerLine, height * step / steps, height * (step + 1) / steps);
            const int percent = (step + 1) * 100 / steps;
            if (percent < 100)
                QMetaObject::invokeMethod(
                    this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
        }
        return image;
    }));
}

void ImageView::stopConversion()
{
    if (m_cancelConversion)
        m_cancelConversion->store(true);
    m_conversion.waitForFinished();
    m_cancelConversion.reset();
}

void ImageView::install(Snapshot snapshot, QImage display, bool convertLater, const Picture* kept)
{
    m_picture = std::move(snapshot.picture);
    m_kept = kept;
    m_blank = snapshot.blank;
    m_display = m_blank ? QImage() : std::move(display);
    ++m_generation;
    // The picture can be drawn now; its copy is made when a paint needs it, and the progress of
    // that conversion is what reports 100.
    m_conversionDeferred = convertLater && !m_blank;
    m_cache = Cache();
    if (!m_selection.isEmpty()) {
        m_selection = QRect();
        emit selectionChanged();
    }
    if (m_delayedFilter && m_zoomFilter != ZoomFilter::None)
        m_smoothTimer.start();
    // The zoom and scroll position stay, held inside what the new picture allows.
    const double zoom = clampZoom(m_zoom);
    const QPointF scroll = clampScroll(m_scroll, zoom);
    if (zoom != m_zoom || scroll != m_scroll) {
        m_zoom = zoom;
        m_scroll = scroll;
        emit viewChanged();
    }
    syncScrollBars();
    viewport()->update();
    m_horizontalRuler->update();
    m_verticalRuler->update();
    emit imageChanged();
    if (!convertLater)
        emit progress(100);
}

void ImageView::setPicture(Picture picture, History history)
{
    stopConversion();
    Snapshot next{std::move(picture), false};
    if (next.picture.isNull())
        next = Snapshot{blankPicture(), true};
    bool convertLater = false;
    QImage display = next.blank ? QImage() : prepareDisplay(next.picture, &convertLater);
    if (history == History::Record)
        pushUndo();
    else
        clearHistory();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::showKeptPicture(const Picture& picture)
{
    if (picture.isNull()) {
        setPicture(Picture());
        return;
    }
    stopConversion();
    bool convertLater = false;
    QImage display = prepareDisplay(picture, &convertLater);
    clearHistory();
    install(Snapshot{Picture(), false}, std::move(display), convertLater, &picture);
}

Picture ImageView::takeShownPicture()
{
    if (!m_kept)
        return std::move(m_picture);
    // The owner's picture stays the owner's: the list gets a copy, and this view shows nothing of
    // the owner's from here on (the caller installs another picture next).
    Picture copy = *m_kept;
    m_kept = nullptr;
    return copy;
}

void ImageView::setPictureFrom(const ImageView& other, History history)
{
    if (&other == this)
        return;
    stopConversion();
    Snapshot next{other.picture(), other.m_blank};
    bool convertLater = false;
    QImage display;
    if (!next.blank) {
        // A finished 32-bit copy is shared as it is; one that still draws from the other view's
        // raster must not, since that raster goes when the other view changes picture.
        if (other.m_display.format() == QImage::Format_BGR888)
            display = prepareDisplay(next.picture, &convertLater);
        else
            display = other.m_display;
    }
    if (history == History::Record)
        pushUndo();
    else
        clearHistory();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::takePictureFrom(ImageView& other)
{
    if (&other == this)
        return;
    stopConversion();
    // The other view's conversion is let finish rather than stopped: it has been running since the
    // picture arrived, and its result is the copy this view would make again.
    other.m_conversion.waitForFinished();
    const bool converted = other.m_cancelConversion && other.m_conversionGeneration == other.m_generation &&
                           !other.m_conversion.result().isNull();
    QImage display = converted ? other.m_conversion.result() : other.m_display;
    other.m_cancelConversion.reset();
    const bool kept = other.m_kept != nullptr;
    Snapshot next{other.takeShownPicture(), other.m_blank};
    // The raster keeps its address when the Picture moves, so a display that still draws from it
    // stays valid; it is swapped for a 32-bit copy by this view's own worker. A kept picture is
    // copied, and a display drawing from the owner's raster must draw from the copy.
    bool convertLater = !next.blank && display.format() == QImage::Format_BGR888;
    if (kept && convertLater)
        display = prepareDisplay(next.picture, &convertLater);
    if (next.blank)
        display = QImage();
    other.m_display = QImage();
    other.clear();
    clearHistory();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::clear()
{
    stopConversion();
    clearHistory();
    install(Snapshot{blankPicture(), true}, QImage(), false);
}

void ImageView::pushUndo()
{
    m_redo.clear();
    if (m_undoLimit <= 0)
        return;
    // The replaced picture is not needed any more as the current one, so it moves into the list.
    m_undo.push_back(Snapshot{takeShownPicture(), m_blank});
    trimUndo();
}

void ImageView::trimUndo()
{
    while (int(m_undo.size()) > std::max(0, m_undoLimit))
        m_undo.pop_front();
}

void ImageView::undo()
{
    if (m_undo.empty())
        return;
    stopConversion();
    Snapshot previous = std::move(m_undo.back());
    m_undo.pop_back();
    bool convertLater = false;
    QImage display = previous.blank ? QImage() : prepareDisplay(previous.picture, &convertLater);
    m_redo.push_back(Snapshot{takeShownPicture(), m_blank});
    install(std::move(previous), std::move(display), convertLater);
}

void ImageView::redo()
{
    if (m_redo.empty())
        return;
    stopConversion();
    Snapshot next = std::move(m_redo.back());
    m_redo.pop_back();
    bool convertLater = false;
    QImage display = next.blank ? QImage() : prepareDisplay(next.picture, &convertLater);
    m_undo.push_back(Snapshot{takeShownPicture(), m_blank});
    trimUndo();
    install(std::move(next), std::move(display), convertLater);
}

void ImageView::clearHistory()
{
    m_undo.clear();
    m_redo.clear();
}

void ImageView::setUndoLimit(int steps)
{
    m_undoLimit = std::max(0, steps);
    trimUndo();
}

} // namespace orvelle::imaging
