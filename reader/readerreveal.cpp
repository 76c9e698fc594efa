// The reveal sequence of the reader main window: the open roads, the download, showing what the reveal
// controller decided (reader/revealcontroller.h), the key question, the placeholders of an edited
// hidden image and what the panes and commands show afterwards.
#include "reader/readerwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/mrumenu.h"
#include "common/progress.h"
#include "imaging/widgets/imageview.h"
#include "reader/download.h"
#include "reader/downloadfailure.h"
#include "reader/readertexts.h"
#include "reader/statuspanels.h"
#include "reader/thumbpanel.h"
#include "reader/urlwindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace orvelle {

using imaging::ImageView;

QString ReaderWindow::loadTimeText(int barWidth, double seconds, int languageId, const TextCatalogue& catalogue)
{
    const QString s = QLocale().toString(seconds, 'f', 3) + QStringLiteral(" s");
    if (barWidth >= 557)
        return catalogue.text(languageId, readertext::LoadTimeLong) + s;
    if (barWidth >= 391)
        return catalogue.text(languageId, readertext::LoadTimeMedium) + s;
    if (barWidth >= 231)
        return s;
    return QString();
}

// A hidden bar wider than 340 gets the lead and the size, e.g. a 640 x 480 picture on a 400-pixel
// bar. From 247 to 340 the bare size shows, but only while the visible bar is under 340 pixels
// wide. Otherwise the text is empty.
QString ReaderWindow::hiddenSizeText(int hiddenBarWidth, int visibleBarWidth, int width, int height,
                                     const TextCatalogue& catalogue, int languageId)
{
    const QString size = QStringLiteral("%1 x %2").arg(width).arg(height);
    if (hiddenBarWidth > 340)
        return catalogue.text(languageId, readertext::ImageSize) + QLatin1Char(' ') + size;
    if (hiddenBarWidth > 246 && visibleBarWidth < 340)
        return size;
    return QString();
}

void ReaderWindow::openImageDialog()
{
    FileDialogOptions o;
    // The dialog title is the action's text with its & mnemonic markers removed.
    o.title = m_openImageAction->text().remove(QLatin1Char('&'));
    o.filters = {QStringLiteral("Portable Network Graphics (.png) (*.png)")};
    o.imagePreview = true;
    const QString path = dialogs().openFile(this, o);
    if (!path.isEmpty())
        openImageFile(path);
}

void ReaderWindow::openImageFile(const QString& path)
{
    // A file chosen here is added to the opened-files list once the reveal is authorized.
    reveal(OpenRequest{Origin::File, path, m_openedPair});
}

void ReaderWindow::openRecentImage(const QString& path)
{
    // A recent entry whose file no longer exists is reported and dropped from the list, and no
    // reveal starts.
    if (!QFileInfo::exists(path)) {
        dialogs().information(this, QString(), text(readertext::FileGone));
        m_openedPair->remove(path);
        return;
    }
    // The null feed means reopening from the recent list does not add the path again.
    reveal(OpenRequest{Origin::File, path, nullptr});
}

void ReaderWindow::openUrl(const QString& url, bool feedRecent)
{
    // Only when feedRecent is set does an authorized reveal add the address to the downloaded
    // list.
    reveal(OpenRequest{Origin::Url, url, feedRecent ? m_downloadedPair : nullptr});
}

void ReaderWindow::openThumbnailUrl(const QString& url)
{
    // A thumbnail link is downloaded like any address, but it is revealed as a thumbnail-link
    // source and feeds no list.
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
    // The timer is stopped first so that it does not fire again for the same request.
    m_urlOpenTimer->stop();
    openUrl(m_urlWindow->url(), true);
}

void ReaderWindow::stopProgress()
{
    m_progress->stop();
}

void ReaderWindow::reveal(const OpenRequest& request)
{
    // A reveal asked for while another is running is ignored. The scope guard clears m_busy on
    // every return, including a cancelled download.
    if (m_busy)
        return;
    m_busy = true;
    const auto unbusy = qScopeGuard([this] { m_busy = false; });

    RevealOutcome outcome;
    QString downloadFailure;
    double seconds = 0;
    {
        BusyCursor busy;
        // The progress panel and the busy cursor live only for this block, so both end before any
        // dialog is shown.
        ProgressScope progress(m_progress, text(readertext::LoadingImage));
        m_progress->repaint();
        QElapsedTimer clock;
        clock.start();

        // The decode runs on this thread: the panel is repainted from the decoder's reports.
        const imaging::Progress decoded = [this](int percent) { m_progress->showPercent(percent); };
        if (request.origin == Origin::File) {
            outcome = m_revealer.reveal(RevealSource::file(request.location), decoded);
        } else {
            bool cancelled = false;
            Result<QByteArray> bytes = downloadPicture(this, CancelDownload, m_urlOptions, QUrl(request.location),
                                                       PictureDownloadFailedText, m_texts.language(), &cancelled);
            if (cancelled)
                return; // the user stopped it: nothing to say, and the window stays as it was
            if (!bytes)
                downloadFailure = bytes.error(); // in the user's words already
            else
                outcome = m_revealer.reveal(request.fromThumbnail
                                                ? RevealSource::thumbnailLink(request.location, std::move(*bytes))
                                                : RevealSource::download(request.location, std::move(*bytes)),
                                            decoded);
        }
        // The elapsed milliseconds of the download and the decode together become seconds, e.g.
        // 1234 ms gives 1.234.
        seconds = std::round(double(clock.elapsed())) / 1000.0;
    }
    // A failed download is reported after the progress has ended, and the panes keep what they
    // showed.
    if (!downloadFailure.isEmpty()) {
        dialogs().error(this, QString(), downloadFailure);
        return;
    }
    showOutcome(request, std::move(outcome), seconds);
}

void ReaderWindow::showOutcome(const OpenRequest& request, RevealOutcome outcome, double seconds)
{
    using Screen = RevealOutcome::Screen;
    // A thumbnail-link offer is only a question. On yes, a path chosen in the open dialog goes to
    // the thumbnail panel as a file. Anything else goes as a location, flagged when it came from
    // the network.
    if (outcome.message.kind == RevealMessage::Kind::ThumbLinkOffer) {
        if (dialogs().question(this, QString(), text(outcome.message.id))) {
            if (request.origin == Origin::File && request.feed == m_openedPair)
                m_thumbLink->openFile(request.location);
            else
                m_thumbLink->openLocation(request.location, request.origin == Origin::Url);
        }
        return;
    }
    if (outcome.screen == Screen::Unchanged) {
        // A picture that could not be had at all leaves the window as it was.
        say(outcome.message);
        return;
    }

    // Something new has opened: only now does what was shown make way for it.
    clearRevealed();
    // Only a downloaded picture fits the visible pane here; the panes are fitted again when the
    // pictures are shown.
    if (request.origin == Origin::Url)
        VisibleImg->fit();
    // Without a read header, the format code and both keys stay as clearRevealed emptied them.
    if (outcome.headerRead) {
        m_access = outcome.access;
        m_formatCode = outcome.formatCode;
        m_checkedId = outcome.checkedKey;
        m_newIdKey = outcome.offeredKey;
    }
    m_authorized = outcome.authorized;
    if (outcome.screen == Screen::Revealed || outcome.screen == Screen::VisibleOnly)
        showRevealedPictures(outcome);
    say(outcome.message);
    // An ended reveal shows its pictures and message only: no list entry, title, load time or key
    // offer.
    if (outcome.ended)
        return;

    // Only an authorized reveal feeds its list and sets the title. The title falls back to the
    // whole location when that has no file name, e.g. an address ending in a slash.
    if (m_authorized && request.feed)
        request.feed->add(request.location);
    if (m_authorized) {
        const QString name =
            request.origin == Origin::File ? QFileInfo(request.location).fileName() : QUrl(request.location).fileName();
        showTitle(name.isEmpty() ? request.location : name);
    }
    writeLoadTime(seconds);
    // Declining the offered key clears what was shown. Accepting can still clear it when
    // addOfferedKey reports keepShown false.
    if (outcome.offerKey) {
        if (dialogs().question(this, QString(), text(readertext::AddOfferedKeyQuestion)))
            addOfferedKey();
        else
            clearRevealed();
    }
    // An unauthorized reveal is cleared only after its message has been said and its load time
    // written.
    if (!m_authorized)
        clearRevealed();
}

void ReaderWindow::showRevealedPictures(RevealOutcome& outcome)
{
    VisibleImg->setPicture(std::move(outcome.visible));
    VisibleImg->fit();
    {
        // The controller has put any placeholder in already: the pane must not look for one again.
        const QScopedValueRollback placing(m_placingRevealed, true);
        // The rollback resets m_placingRevealed to its earlier value when the block ends, so later
        // edits of the hidden image get their placeholder check again.
        hiddenView->setPicture(std::move(outcome.hidden));
    }
    // A text-only placeholder leaves panels 1 and 2 of the hidden bar empty.
    if (outcome.placeholder == RevealOutcome::Placeholder::TextOnly) {
        hiddenStatus->setPanelText(1, QString());
        hiddenStatus->setPanelText(2, QString());
    }
    hiddenView->fit();
    if (outcome.screen == RevealOutcome::Screen::VisibleOnly)
        return; // no command applies to a reveal that stopped at its placeholder
    // Set as a function, so the words are composed again in whatever language is current when the
    // panel is drawn.
    if (outcome.noHiddenImage)
        hiddenStatus->setPanelText(1, [this] { return text(readertext::NoHiddenImage); });
    hiddenText->setPlainText(outcome.text);
    // The caret moves to the start so the pane shows the beginning of the text, not its end.
    QTextCursor caret = hiddenText->textCursor();
    caret.movePosition(QTextCursor::Start);
    hiddenText->setTextCursor(caret);
    // Commands are enabled before the seal is marked, because showSealed wraps the count panel
    // that enableRevealedCommands has just set.
    enableRevealedCommands();
    m_sealed = outcome.sealed;
    showSealed();
}

void ReaderWindow::say(const RevealMessage& message)
{
    // A message with a catalogue id is said in the current language; an id of 0 uses the message's
    // own text. Kinds other than information and error show no dialog.
    const QString words = message.id ? text(message.id) : message.text;
    if (message.kind == RevealMessage::Kind::Information)
        dialogs().information(this, QString(), words);
    else if (message.kind == RevealMessage::Kind::Error)
        dialogs().error(this, QString(), words);
}

void ReaderWindow::writeLoadTime(double seconds)
{
    // Kept as a function so the text is composed again from the bar's current width, e.g. the
    // seconds alone once the bar narrows below 391 pixels.
    visibleStatus->setPanelText(1, [this, seconds] {
        return loadTimeText(visibleStatus->width(), seconds, m_texts.language(), programCatalogue());
    });
}

void ReaderWindow::addOfferedKey()
{
    const OfferedKeyOutcome added = m_revealer.addOfferedKey(m_newIdKey);
    say(added.message);
    if (!added.keepShown)
        clearRevealed();
}

void ReaderWindow::setVisibleResultsEnabled(bool enabled, bool reduced)
{
    for (QToolButton* b : {IMGSetting1, AdjW1, AdjH1, RealS1, SVI})
        b->setEnabled(enabled);
    // A reduced result keeps the settings, size and save-image buttons on, but leaves centring,
    // full screen, the save and print menus and the visible menu actions off.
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
    hiddenView->setEnabled(enabled);
}

void ReaderWindow::enableRevealedCommands()
{
    // A hidden image under 200 pixels wide enables only the visible commands, reduced when access
    // is key sending. From 200 pixels up, the commands of both panes are enabled.
    if (hiddenView->imageWidth() < 200) {
        setVisibleResultsEnabled(true, m_access == payload::Access::KeySending);
    } else {
        setVisibleResultsEnabled(true, false);
        setHiddenResultsEnabled(true);
    }
    // Line breaks are not counted: "ab\r\ncd" gives 4.
    const int count = int(hiddenText->toPlainText().remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).size());
    const bool hasText = count > 0;
    m_saveHiddenTextAction->setEnabled(hasText);
    SaveText->setEnabled(hasText);
    hiddenText->setVisible(hasText);
    FontDec->setEnabled(hasText);
    FontInc->setEnabled(hasText);
    // Without text, the count panel and the text print actions stay as clearRevealed left them,
    // and the menus keep what setVisibleResultsEnabled chose.
    if (hasText) {
        textStatus->setPanelText(
            0, [this, count] { return text(readertext::TextCharacterCount) + QString::number(count); });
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
    hiddenView->clear();
    stagingView->clear();
    // The earlier value comes back instead of true, so a clear made before the window is ready
    // does not make it ready.
    m_ready = wasReady;
    // Histories are cleared after the pictures, so undo cannot bring back a picture from an
    // earlier reveal.
    VisibleImg->clearHistory();
    hiddenView->clearHistory();
    hiddenText->clear();
    hiddenText->hide();
    hiddenView->fit();
    VisibleImg->setEnabled(true);
    hiddenView->setEnabled(false);
    for (QToolButton* b : {SVI, SHI, FullScr1, AdjW1, AdjH1, RealS1, Center1, SaveText, IMGSetting1, IMGSetting2,
                           AdjW2, AdjH2, RealS2, Center2, FullScr2, Undo1, Redo1, Undo2, Redo2})
        b->setEnabled(false);
    m_saveMenu->menuAction()->setEnabled(false);
    m_printMenu->menuAction()->setEnabled(false);
    for (QAction* a : {m_saveHiddenImageAction, m_printHiddenImageAction, m_printHiddenTextAction, m_printTextAction,
                       m_saveHiddenTextAction, m_saveVisibleClearedAction, m_printVisibleAction, m_saveVisibleAction})
        a->setEnabled(false);
    visibleStatus->clearPanels();
    hiddenStatus->clearPanels();
    textStatus->clearPanels();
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
    // Width and height are captured now, so the panel keeps showing this size even when it is
    // composed again later.
    visibleStatus->setPanelText(1, [this, w = VisibleImg->imageWidth(), h = VisibleImg->imageHeight()] {
        return text(readertext::ImageSize) + QStringLiteral("%1 x %2").arg(w).arg(h);
    });
}

void ReaderWindow::showSealed()
{
    // The text pane's bar is the one bar whose panel spans the pane: the mark goes beside the count.
    if (!m_sealed)
        return;
    // The mark wraps whatever panel 0 held, a composer or plain text: "count   |   mark", or the
    // mark alone when the count is empty.
    const std::function<QString()> composedCount = textStatus->composer(0);
    const QString plainCount = textStatus->panelText(0);
    textStatus->setPanelText(0, [this, composedCount, plainCount] {
        const QString count = composedCount ? composedCount() : plainCount;
        return count.isEmpty() ? text(readertext::Sealed)
                               : count + QStringLiteral("   |   ") + text(readertext::Sealed);
    });
}

void ReaderWindow::visibleImageChanged()
{
    refreshZoomText(VisibleImg, visibleStatus);
    // The hint is updated before the m_ready check, so it also follows the clears made inside
    // clearRevealed.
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
    const int w = hiddenView->imageWidth();
    // Pictures narrower than 2 pixels set no size panel; the bar keeps its earlier text.
    if (w >= 2)
        hiddenStatus->setPanelText(1, [this, w, h = hiddenView->imageHeight()] {
            return hiddenSizeText(hiddenStatus->width(), visibleStatus->width(), w, h, programCatalogue(),
                                  m_texts.language());
        });
    // A hidden image that the composer made as a stand-in shows the reader's own picture in its place,
    // also after an edit; a reveal has put its placeholder in already.
    const QString placeholder = m_placingRevealed ? QString() : m_revealer.placeholderFile(m_access, w);
    // The revealer chooses a placeholder from the access and the width; an empty name means the
    // picture stays as it is.
    if (!placeholder.isEmpty()) {
        SVI->setEnabled(true);
        loadPlaceholder(placeholder);
        // For ordinary access the placeholder's size panel and panel 2 are emptied; other access
        // keeps them.
        if (m_access == payload::Access::Ordinary) {
            hiddenStatus->setPanelText(1, QString());
            hiddenStatus->setPanelText(2, QString());
        }
    }
    m_undoHiddenAction->setEnabled(hiddenView->canUndo());
    Undo2->setEnabled(hiddenView->canUndo());
    m_redoHiddenAction->setEnabled(hiddenView->canRedo());
    Redo2->setEnabled(hiddenView->canRedo());
}

void ReaderWindow::loadPlaceholder(const QString& relative)
{
    Result<Picture> picture = m_revealer.readPlaceholder(relative);
    // An unreadable placeholder stops the progress panel before the error is reported, and the
    // hidden pane keeps its picture.
    if (!picture) {
        stopProgress();
        dialogs().error(this, QString(), picture.error());
        return;
    }
    hiddenView->setPicture(std::move(*picture));
}

void ReaderWindow::refreshZoomText(ImageView* view, StatusPanels* bar)
{
    // Zoom is rounded to a whole percent, e.g. 66.6 shows "Zoom: 67%".
    bar->setPanelText(2, QStringLiteral("Zoom: %1%").arg(qRound(view->zoom())));
}

void ReaderWindow::showMousePosition(ImageView* view, StatusPanels* bar, const QPoint& pixel)
{
    // A blank or one-pixel-wide picture shows no position.
    if (view->imageWidth() < 2) {
        bar->setPanelText(0, QString());
        return;
    }
    // Coordinates are clamped to 0 through the image size inclusive, e.g. x of -5 shows 0 and 700
    // on a 640-pixel picture shows 640.
    const int x = qBound(0, pixel.x(), view->imageWidth());
    const int y = qBound(0, pixel.y(), view->imageHeight());
    bar->setPanelText(0, QStringLiteral("X : %1  Y : %2").arg(x).arg(y));
}

} // namespace orvelle
