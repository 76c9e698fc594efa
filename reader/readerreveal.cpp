// The reveal sequence of the reader main window: loading a picture into the staging view, showing
// what it hides, the key store check and what the panes and commands show afterwards.
#include "reader/readerwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/mrumenu.h"
#include "common/progress.h"
#include "core/admission.h"
#include "core/listfile.h"
#include "core/seal.h"
#include "core/thumblink.h"
#include "imaging/codecs.h"
#include "imaging/reveal.h"
#include "imaging/widgets/imageview.h"
#include "reader/download.h"
#include "reader/downloadfailure.h"
#include "reader/statuspanels.h"
#include "reader/thumbpanel.h"
#include "reader/urlwindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace orvelle {

using imaging::ImageView;

namespace {

// "No hidden image": the hidden pane's status for a picture that hides only a text.
constexpr int NoHiddenImageText = 341;
constexpr int SealedForAnotherKeyText = 360;
constexpr int ThumbLinkFileText = 362;

} // namespace

QString ReaderWindow::loadTimeText(int barWidth, double seconds, int languageId, const TextCatalogue& catalogue)
{
    const QString s = QLocale().toString(seconds, 'f', 3) + QStringLiteral(" s");
    if (barWidth >= 557)
        return catalogue.text(languageId, 156) + s;
    if (barWidth >= 391)
        return catalogue.text(languageId, 169) + s;
    if (barWidth >= 231)
        return s;
    return QString();
}

QString ReaderWindow::hiddenSizeText(int hiddenBarWidth, int visibleBarWidth, int width, int height,
                                     const TextCatalogue& catalogue, int languageId)
{
    const QString size = QStringLiteral("%1 x %2").arg(width).arg(height);
    if (hiddenBarWidth > 340)
        return catalogue.text(languageId, 162) + QLatin1Char(' ') + size;
    if (hiddenBarWidth > 246 && visibleBarWidth < 340)
        return size;
    return QString();
}

void ReaderWindow::openImageDialog()
{
    FileDialogOptions o;
    o.title = m_openImageAction->text().remove(QLatin1Char('&'));
    o.filters = {QStringLiteral("Portable Network Graphics (.png) (*.png)")};
    o.imagePreview = true;
    const QString path = dialogs().openFile(this, o);
    if (!path.isEmpty())
        openImageFile(path);
}

void ReaderWindow::openImageFile(const QString& path)
{
    reveal(OpenRequest{Origin::File, path, m_openedPair});
}

void ReaderWindow::openRecentImage(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        dialogs().information(this, QString(), text(159));
        m_openedPair->remove(path);
        return;
    }
    reveal(OpenRequest{Origin::File, path, nullptr});
}

void ReaderWindow::openUrl(const QString& url, bool feedRecent)
{
    reveal(OpenRequest{Origin::Url, url, feedRecent ? m_downloadedPair : nullptr});
}

void ReaderWindow::openThumbnailUrl(const QString& url)
{
    OpenRequest request{Origin::Url, url, nullptr};
    request.fromThumbnail = true;
    reveal(request);
}

void ReaderWindow::openUrlWindow()
{
    m_urlWindow->exec();
}

void ReaderWindow::openUrlFromWindow()
{
    m_urlOpenTimer->stop();
    openUrl(m_urlWindow->url(), true);
}

void ReaderWindow::stopProgress()
{
    m_progress->stop();
}

void ReaderWindow::reveal(const OpenRequest& request)
{
    if (m_busy)
        return;
    m_busy = true;
    const auto unbusy = qScopeGuard([this] { m_busy = false; });

    QString failure;
    bool cancelled = false;
    bool thumbLinkFile = false;
    bool ended = false;
    double seconds = 0;
    {
        BusyCursor busy;
        ProgressScope progress(m_progress, text(72));
        m_progress->repaint();
        QElapsedTimer clock;
        clock.start();

        // The decode runs on this thread: the panel is repainted from the decoder's reports.
        const imaging::Progress decoded = [this](int percent) { m_progress->showPercent(percent); };
        Result<imaging::RevealedCarrier> loaded = request.origin == Origin::File
                                                      ? imaging::decodeFileAndUnpack(request.location, {}, decoded)
                                                      : download(request.location, decoded, &cancelled);
        if (cancelled) {
            // The user stopped it: nothing to say, and the window stays as it was.
        } else if (!loaded) {
            // A download's failure is in the user's words already; a decoder's is led by them.
            failure = request.origin == Origin::File ? pictureFailureText(loaded.error(), m_texts.language())
                                                     : loaded.error();
        } else if (holdsThumbLinkSet(*loaded)) {
            thumbLinkFile = true;
        } else {
            // Something new has opened: only now does what was shown make way for it. A picture that
            // could not be had at all leaves the window as it was.
            clearRevealed();
            IEView1->setPicture(std::move(loaded->picture));
            if (request.origin == Origin::Url)
                VisibleImg->fit();
            ended = !showRevealed(std::move(loaded->payload));
            seconds = std::round(double(clock.elapsed())) / 1000.0;
        }
    }
    if (cancelled)
        return;
    if (!failure.isEmpty()) {
        dialogs().error(this, QString(), failure);
        return;
    }
    if (thumbLinkFile) {
        // The user chose the wrong command for the right file: offer the one that opens it.
        if (dialogs().question(this, QString(), text(ThumbLinkFileText))) {
            if (request.origin == Origin::File && request.feed == m_openedPair)
                m_thumbLink->openFile(request.location);
            else
                m_thumbLink->openLocation(request.location, request.origin == Origin::Url);
        }
        return;
    }
    if (ended)
        return;
    if (m_authorized && request.feed)
        request.feed->add(request.location);
    if (m_authorized) {
        const QString name =
            request.origin == Origin::File ? QFileInfo(request.location).fileName() : QUrl(request.location).fileName();
        showTitle(name.isEmpty() ? request.location : name);
    }
    writeLoadTime(seconds);
    if (m_access == payload::Access::KeySending && m_authorized && !request.fromThumbnail) {
        if (dialogs().question(this, QString(), text(41)))
            addOfferedKey();
        else
            clearRevealed();
    }
    if (!m_authorized)
        clearRevealed();
}

Result<imaging::RevealedCarrier> ReaderWindow::download(const QString& location, const imaging::Progress& decoded,
                                                        bool* cancelled)
{
    Result<QByteArray> bytes = downloadPicture(this, CancelDownload, m_urlOptions, QUrl(location),
                                               PictureDownloadFailedText, m_texts.language(), cancelled);
    if (!bytes)
        return Result<imaging::RevealedCarrier>::failure(bytes.error());
    Result<imaging::RevealedCarrier> carrier = imaging::decodeAndUnpack(*bytes, {}, decoded);
    if (!carrier)
        return Result<imaging::RevealedCarrier>::failure(pictureFailureText(carrier.error(), m_texts.language()));
    return carrier;
}

bool ReaderWindow::holdsThumbLinkSet(const imaging::RevealedCarrier& carrier) const
{
    // Only hidden data that is not ours is worth the second look: under the ThumbLink password a
    // ThumbLink file's deciphers to a TIFF, or to a seal for a sealed set.
    if (carrier.payload.status != payload::UnpackStatus::NotAnArchive)
        return false;
    const QByteArray set = thumblink::readHidden(const_cast<Picture&>(carrier.picture).rasterView(), m_constants);
    return thumblink::isSealed(set) || set.startsWith(QByteArrayLiteral("II*\0")) ||
           set.startsWith(QByteArrayLiteral("MM\0*"));
}

void ReaderWindow::writeLoadTime(double seconds)
{
    StatBar1->setPanelText(
        1, [this, seconds] { return loadTimeText(StatBar1->width(), seconds, m_texts.language(), programCatalogue()); });
}

bool ReaderWindow::showRevealed(std::optional<payload::Unpacked> pre)
{
    payload::Unpacked u;
    if (pre) {
        u = std::move(*pre);
    } else if (!IEView1->isBlank()) {
        // unpack only reads the raster; the staging view keeps its picture.
        Picture& staged = const_cast<Picture&>(IEView1->picture());
        u = payload::unpack(staged.rasterView());
    }

    // One rule for every road that shows hidden data: the seal, the access mode and the key store.
    KeyStore store = keyStore();
    Admission admitted =
        admit(std::move(u), store,
              IEView1->isBlank() ? CarrierPixels{}
                                 : CarrierPixels{const_cast<Picture&>(IEView1->picture()).rasterView(),
                                                 IEView1->picture().alpha()});
    using Verdict = Admission::Verdict;
    switch (admitted.verdict) {
    case Verdict::StoreError:
        stopProgress();
        m_authorized = false;
        dialogs().error(this, QString(), admissionFailureText(admitted.verdict, admitted.error, m_texts.language()));
        clearRevealed();
        return false;
    case Verdict::NotAnArchive:
        // Hidden data that is not ours: the archive reader's own words, and the window stays empty.
        stopProgress();
        dialogs().error(this, QString(), admissionFailureText(admitted.verdict, admitted.error, m_texts.language()));
        IEView1->clear();
        return false;
    case Verdict::NoHiddenData:
        stopProgress();
        dialogs().information(this, QString(), text(163));
        clearRevealed();
        return true;
    case Verdict::SealedForAnotherKey:
        // Said as it is, with what to do about it: the seal is recognisable to anyone anyway.
        stopProgress();
        dialogs().information(this, QString(), text(SealedForAnotherKeyText));
        clearRevealed();
        return true;
    default:
        break;
    }

    const payload::Unpacked& opened = admitted.payload;
    if (opened.ok()) {
        RichEdit3->clear();
        RichEdit1->clear();
        // Only the header lines before the key check: the text is split once the picture is admitted.
        RichEdit3->setPlainText(opened.header.join(QLatin1Char('\n')));
        m_access = opened.access();
        m_formatCode = opened.formatCode();
        if (admitted.access != payload::Access::Other)
            m_checkedId = admitted.checkedKey;
        if (admitted.access == payload::Access::KeySending)
            m_newIdKey = admitted.offeredKey;
    }
    checkKeyStore(admitted.verdict);

    const bool showOrdinary = admitted.shown && admitted.access == payload::Access::Ordinary;
    const bool showKeySending = admitted.shown && admitted.access == payload::Access::KeySending;
    if (m_authorized && (showOrdinary || showKeySending)) {
        // The staging view is cleared below in every case: its picture moves to the pane, uncopied.
        VisibleImg->takePictureFrom(*IEView1);
        VisibleImg->fit();
        m_placeholderFailed = false;
        if (!loadHiddenImage(opened, m_formatCode)) {
            clearRevealed();
            return true;
        }
        IEView2->fit();
        if (m_placeholderFailed) {
            // A placeholder that could not be read stops the reveal there: the picture stays, no
            // command applies, no recent list is fed and no key is offered.
            SVI->setEnabled(false);
            RichEdit3->clear();
            IEView1->clear();
            return false;
        }
        // The composer's stand-in for a text-only picture is no image of the sender's: the pane's
        // status says so, in place of the placeholder picture's size.
        if (showOrdinary && imaging::isTextOnlyPlaceholder(opened.imageBytes))
            StatBar2->setPanelText(1, [this] { return text(NoHiddenImageText); });
        if (showOrdinary)
            RichEdit1->setPlainText(opened.textLines().join(QLatin1Char('\n')));
        RichEdit3->clear();
        IEView1->clear();
        enableRevealedCommands();
        m_sealed = opened.sealed;
        showSealed();
    }
    RichEdit3->clear();
    QTextCursor caret = RichEdit1->textCursor();
    caret.movePosition(QTextCursor::Start);
    RichEdit1->setTextCursor(caret);
    return true;
}

// The format code says JPEG or PNG; the decoder recognises the bytes themselves, so an entry whose
// header names the other of the two formats is still shown as what it is.
bool ReaderWindow::loadHiddenImage(const payload::Unpacked& unpacked, const QString&)
{
    Result<Picture> hidden = imaging::decode(unpacked.imageBytes);
    if (!hidden) {
        stopProgress();
        dialogs().error(this, QString(), pictureFailureText(hidden.error(), m_texts.language()));
        return false;
    }
    IEView2->setPicture(std::move(*hidden));
    return true;
}

void ReaderWindow::checkKeyStore(Admission::Verdict verdict)
{
    switch (verdict) {
    case Admission::Verdict::EmptyStore:
        stopProgress();
        dialogs().information(this, QString(), text(165));
        m_authorized = false;
        break;
    case Admission::Verdict::Authorized:
        m_authorized = true;
        break;
    case Admission::Verdict::Unknown:
        // The same words as for a picture without hidden data: a picture made for another reader
        // must not be told from a plain one.
        stopProgress();
        dialogs().information(this, QString(), text(163));
        m_authorized = false;
        break;
    default:
        // An access mode that names no key: nothing is shown and nothing said.
        break;
    }
}

void ReaderWindow::addOfferedKey()
{
    Result<AddKeyResult> added = keyStore().addKey(m_newIdKey);
    if (!added) {
        dialogs().error(this, QString(), added.error());
        return;
    }
    if (*added == AddKeyResult::AlreadyPresent) {
        dialogs().information(this, QString(), text(167));
        clearRevealed();
        return;
    }
    dialogs().information(this, QString(), text(168));
}

void ReaderWindow::setVisibleResultsEnabled(bool enabled, bool reduced)
{
    for (QToolButton* b : {IMGSetting1, AdjW1, AdjH1, RealS1, SVI})
        b->setEnabled(enabled);
    const bool full = enabled && !reduced;
    for (QToolButton* b : {Center1, FullScr1})
        b->setEnabled(full);
    m_saveMenu->menuAction()->setEnabled(full);
    m_printMenu->menuAction()->setEnabled(full);
    for (QAction* a : {m_saveVisibleAction, m_saveVisibleClearedAction, m_printVisibleAction, m_visibleSettingsAction,
                       m_visibleFitHeightAction, m_visibleFitWidthAction, m_visibleCentreAction,
                       m_visibleFullSizeAction, m_visibleFullScreenAction})
        a->setEnabled(full);
}

void ReaderWindow::setHiddenResultsEnabled(bool enabled)
{
    for (QAction* a :
         {m_printHiddenImageAction, m_saveHiddenImageAction, m_hiddenSettingsAction, m_hiddenFitHeightAction,
          m_hiddenFitWidthAction, m_hiddenCentreAction, m_hiddenFullSizeAction, m_hiddenFullScreenAction})
        a->setEnabled(enabled);
    for (QToolButton* b : {IMGSetting2, AdjW2, AdjH2, RealS2, Center2, FullScr2, SHI})
        b->setEnabled(enabled);
    IEView2->setEnabled(enabled);
}

void ReaderWindow::enableRevealedCommands()
{
    if (IEView2->imageWidth() < 200) {
        setVisibleResultsEnabled(true, m_access == payload::Access::KeySending);
    } else {
        setVisibleResultsEnabled(true, false);
        setHiddenResultsEnabled(true);
    }
    const int count = int(RichEdit1->toPlainText().remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).size());
    const bool hasText = count > 0;
    m_saveHiddenTextAction->setEnabled(hasText);
    SaveText->setEnabled(hasText);
    RichEdit1->setVisible(hasText);
    FontDec->setEnabled(hasText);
    FontInc->setEnabled(hasText);
    if (hasText) {
        StatBar3->setPanelText(0, [this, count] { return text(160) + QString::number(count); });
        m_printHiddenTextAction->setEnabled(true);
        m_printTextAction->setEnabled(true);
        m_printMenu->menuAction()->setEnabled(true);
        m_saveMenu->menuAction()->setEnabled(true);
        Fsize->setEnabled(true);
    }
}

void ReaderWindow::clearRevealed()
{
    for (QAction* a :
         {m_visibleSettingsAction, m_undoVisibleAction, m_redoVisibleAction, m_visibleFitHeightAction,
          m_visibleFitWidthAction, m_visibleCentreAction, m_visibleFullSizeAction, m_visibleFullScreenAction,
          m_hiddenSettingsAction, m_undoHiddenAction, m_redoHiddenAction, m_hiddenFitHeightAction,
          m_hiddenFitWidthAction, m_hiddenCentreAction, m_hiddenFullSizeAction, m_hiddenFullScreenAction})
        a->setEnabled(false);
    const bool wasReady = m_ready;
    // The image-change handlers must not substitute placeholders for the blank pictures.
    m_ready = false;
    VisibleImg->clear();
    IEView2->clear();
    IEView1->clear();
    m_ready = wasReady;
    VisibleImg->clearHistory();
    IEView2->clearHistory();
    RichEdit1->clear();
    RichEdit1->hide();
    IEView2->fit();
    VisibleImg->setEnabled(true);
    IEView2->setEnabled(false);
    for (QToolButton* b : {SVI, SHI, FullScr1, AdjW1, AdjH1, RealS1, Center1, SaveText, IMGSetting1, IMGSetting2,
                           AdjW2, AdjH2, RealS2, Center2, FullScr2, Undo1, Redo1, Undo2, Redo2})
        b->setEnabled(false);
    m_saveMenu->menuAction()->setEnabled(false);
    m_printMenu->menuAction()->setEnabled(false);
    for (QAction* a : {m_saveHiddenImageAction, m_printHiddenImageAction, m_printHiddenTextAction, m_printTextAction,
                       m_saveHiddenTextAction, m_saveVisibleClearedAction, m_printVisibleAction, m_saveVisibleAction})
        a->setEnabled(false);
    StatBar1->clearPanels();
    StatBar2->clearPanels();
    StatBar3->clearPanels();
    Fsize->setEnabled(false);
    m_authorized = false;
    m_sealed = false;
    showTitle(QString());
    m_formatCode.clear();
    m_checkedId.clear();
    m_newIdKey.clear();
}

void ReaderWindow::showVisibleSize()
{
    StatBar1->setPanelText(1, [this, w = VisibleImg->imageWidth(), h = VisibleImg->imageHeight()] {
        return text(162) + QStringLiteral("%1 x %2").arg(w).arg(h);
    });
}

void ReaderWindow::showSealed()
{
    // The text pane's bar is the one bar whose panel spans the pane: the mark goes beside the count.
    if (!m_sealed)
        return;
    const std::function<QString()> composedCount = StatBar3->composer(0);
    const QString plainCount = StatBar3->panelText(0);
    StatBar3->setPanelText(0, [this, composedCount, plainCount] {
        const QString count = composedCount ? composedCount() : plainCount;
        return count.isEmpty() ? text(301) : count + QStringLiteral("   |   ") + text(301);
    });
}

void ReaderWindow::visibleImageChanged()
{
    refreshZoomText(VisibleImg, StatBar1);
    EmptyHint->setVisible(VisibleImg->isBlank());
    if (!m_ready)
        return;
    m_undoVisibleAction->setEnabled(VisibleImg->canUndo());
    Undo1->setEnabled(VisibleImg->canUndo());
    m_redoVisibleAction->setEnabled(VisibleImg->canRedo());
    Redo1->setEnabled(VisibleImg->canRedo());
}

void ReaderWindow::hiddenImageChanged()
{
    if (!m_ready)
        return;
    const int w = IEView2->imageWidth();
    if (w >= 2)
        StatBar2->setPanelText(1, [this, w, h = IEView2->imageHeight()] {
            return hiddenSizeText(StatBar2->width(), StatBar1->width(), w, h, programCatalogue(), m_texts.language());
        });
    const bool english = m_texts.language() == TextCatalogue::English;
    if (w == 5 && m_access == payload::Access::Ordinary) {
        SVI->setEnabled(true);
        loadPlaceholder(english ? QStringLiteral("Config/04.dat") : QStringLiteral("Config/03.dat"));
        StatBar2->setPanelText(1, QString());
        StatBar2->setPanelText(2, QString());
    } else if (w == 2 && m_access == payload::Access::KeySending) {
        SVI->setEnabled(true);
        loadPlaceholder(english ? QStringLiteral("Config/02.dat") : QStringLiteral("Config/01.dat"));
    }
    m_undoHiddenAction->setEnabled(IEView2->canUndo());
    Undo2->setEnabled(IEView2->canUndo());
    m_redoHiddenAction->setEnabled(IEView2->canRedo());
    Redo2->setEnabled(IEView2->canRedo());
}

void ReaderWindow::loadPlaceholder(const QString& relative)
{
    Result<QByteArray> png = listfile::readEncipheredBytes(m_installation.path(relative), m_assetPassword);
    Result<Picture> picture = png ? imaging::decode(*png) : Result<Picture>(png.status());
    if (!picture) {
        stopProgress();
        m_placeholderFailed = true;
        dialogs().error(this, QString(), picture.error());
        return;
    }
    IEView2->setPicture(std::move(*picture));
}

void ReaderWindow::refreshZoomText(ImageView* view, StatusPanels* bar)
{
    bar->setPanelText(2, QStringLiteral("Zoom: %1%").arg(qRound(view->zoom())));
}

void ReaderWindow::showMousePosition(ImageView* view, StatusPanels* bar, const QPoint& pixel)
{
    if (view->imageWidth() < 2) {
        bar->setPanelText(0, QString());
        return;
    }
    const int x = qBound(0, pixel.x(), view->imageWidth());
    const int y = qBound(0, pixel.y(), view->imageHeight());
    bar->setPanelText(0, QStringLiteral("X : %1  Y : %2").arg(x).arg(y));
}

} // namespace orvelle
