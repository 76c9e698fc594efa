// The document of the main window: new document, clearing, the text, the occupied space report and
// the document value a save hands to the hide function.
#include "composer/mainwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/documenttext.h"
#include "common/language.h"
#include "common/sizetext.h"
#include "composer/configwindow.h"
#include "composer/maintexts.h"
#include "core/ansi.h"
#include "core/carrier.h"
#include "core/listfile.h"
#include "core/seal.h"
#include "core/stealth.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QStatusBar>
#include <QToolButton>

#include <array>
#include <utility>
#include <cmath>

namespace orvelle {

namespace {

// Figures shown to the user round halves to the even neighbour, as the report has always done.
qint64 roundHalfEven(double value)
{
    return qint64(std::nearbyint(value));
}

RasterView viewOf(const Picture& picture)
{
    // GetHiddenDataSpace only reads the dimensions; nothing is written through this view.
    return RasterView{const_cast<uint8_t*>(picture.bgr()), picture.width(), picture.height(), picture.stride(), 3};
}

} // namespace

void ComposerMainWindow::setViewToolsEnabled(Pane pane, bool enabled)
{
    const std::array<QToolButton*, 5> tools =
        pane == Pane::Visible ? std::array<QToolButton*, 5>{m_visibleFitWidth, m_visibleFitHeight, m_visibleFullSize,
                                                            m_visibleCentre, m_visibleFullScreen}
                              : std::array<QToolButton*, 5>{m_hiddenFitWidth, m_hiddenFitHeight, m_hiddenFullSize,
                                                            m_hiddenCentre, m_hiddenFullScreen};
    for (QToolButton* b : tools)
        b->setEnabled(enabled);
}

void ComposerMainWindow::refreshZoomText(Pane pane)
{
    imaging::ImageView* view = pane == Pane::Visible ? VisibleImg : HideImg;
    QLabel* label = pane == Pane::Visible ? m_visibleStatus[1] : m_hideStatus[1];
    if (view->imageWidth() < 2) {
        label->clear();
        return;
    }
    label->setText(QStringLiteral("Zoom : %1 %").arg(roundHalfEven(view->zoom())));
}

void ComposerMainWindow::setFreeColour(const QColor& colour)
{
    // The value's own colour: the style may paint the frame but never recolours this text.
    QPalette pal = m_freeValue->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    m_freeValue->setPalette(pal);
}

void ComposerMainWindow::clearDocument()
{
    // The view draws the document's own picture: the old one is kept until the view has let go of it.
    const Picture previous = std::exchange(m_document.visible, emptyDocument().visible);
    VisibleImg->clear();
    HideImg->clear();
    m_textEditor->clear();
    m_unusedTextControl->clear();

    for (QWidget* w : std::initializer_list<QWidget*>{Newdoc, SaveAs, CloseHI, ClearText, ImportHI, LoadText})
        w->setEnabled(false);
    setViewToolsEnabled(Pane::Visible, false);
    setViewToolsEnabled(Pane::Hide, false);
    for (QAction* a : {m_newDocumentAction, m_saveAsAction, m_importImageToHideAction, m_importTextAction,
                       m_clearImageToHideAction, m_clearTextAction})
        a->setEnabled(false);
    m_recentHideMenu->menuAction()->setEnabled(false);
    m_recentTextsMenu->menuAction()->setEnabled(false);

    for (QLabel* l : {m_occupiedValue, m_freeValue, m_availableValue, m_fitSentence, m_visibleStatus[0],
                      m_visibleStatus[1], m_hideStatus[0], m_hideStatus[1], m_textStatus})
        l->clear();
    m_textEditor->hide();
    HideImg->setEnabled(false);
    clearHiddenFile();
    m_visiblePath.clear();
    m_occupied = 0;
    m_document.access = payload::AccessMode::Ordinary;
}

void ComposerMainWindow::enterKeySendingMode()
{
    // The two generated pictures are in the views and their files in Temp; what is left is to make the
    // window a document that carries a key and nothing a user could add to it.
    m_unusedTextControl->clear();
    m_textEditor->hide();
    HideImg->setEnabled(false);
    m_document.access = payload::AccessMode::KeySending;

    Newdoc->setEnabled(true);
    m_newDocumentAction->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{ImportHI, LoadText})
        w->setEnabled(false);
    for (QAction* a : {m_importImageToHideAction, m_importTextAction, m_recentHideMenu->menuAction(),
                       m_recentTextsMenu->menuAction()})
        a->setEnabled(false);
    setViewToolsEnabled(Pane::Visible, true);

    updateSpaceReport();
    for (imaging::ImageView* view : {VisibleImg, HideImg})
        view->setZoom(100);
    refreshZoomText(Pane::Visible);
    refreshZoomText(Pane::Hide);
}

int ComposerMainWindow::languageIndex() const
{
    return currentLanguageIndex();
}

QString ComposerMainWindow::textToHide() const
{
    return m_document.text;
}

void ComposerMainWindow::replaceVisiblePicture(Picture picture)
{
    // The view draws the document's own picture, not a copy of it. The picture it drew until now
    // stays alive until the view has let go of it: its display worker may still be reading it.
    const Picture previous = std::exchange(m_document.visible, std::move(picture));
    VisibleImg->showKeptPicture(m_document.visible);
}

void ComposerMainWindow::replaceHiddenPicture(Picture picture)
{
    // Only shown: what a save archives is the file's bytes (setHiddenImagePath).
    HideImg->setPicture(std::move(picture));
}

void ComposerMainWindow::setHiddenImagePath(const QString& path)
{
    // Read once, when the file enters the document: the archive carries what the user loaded and saw.
    // A file that cannot be read (too large for an archive entry, say) still shows its picture; the
    // report counts its size and a save says why it cannot be packed.
    const QFileInfo info(path);
    Result<QByteArray> bytes = listfile::readFile(path, payload::MaxEntrySize);
    m_hidePath = path;
    m_hiddenUnreadable = bytes ? QString() : bytes.error();
    m_hiddenFileSize = bytes ? bytes->size() : (info.isFile() ? info.size() : 0);
    m_document.hidden = HiddenFile{info.fileName(), bytes ? std::move(*bytes) : QByteArray(), info.lastModified(),
                                   m_document.hidden.formatCode};
}

void ComposerMainWindow::clearHiddenFile()
{
    // The format code stays: the next file to hide sets its own, and nothing reads it meanwhile.
    HiddenFile none;
    none.formatCode = m_document.hidden.formatCode;
    m_document.hidden = std::move(none);
    m_hiddenUnreadable.clear();
    m_hiddenFileSize = 0;
    m_hidePath.clear();
}

void ComposerMainWindow::setTextEditorEnabled(bool enabled)
{
    m_textEditor->setEnabled(enabled);
}

QColor ComposerMainWindow::viewBackgroundColour() const
{
    return VisibleImg->backgroundColour();
}

void ComposerMainWindow::showStatus(const QString& message, int milliseconds)
{
    statusBar()->showMessage(message, milliseconds);
}

QString ComposerMainWindow::personalPart() const
{
    return m_config ? m_config->personalPart() : QString();
}

void ComposerMainWindow::confirmNewDocument()
{
    if (dialogs().question(this, QString(), text(maintext::ClearAllQuestion)))
        clearDocument();
}

void ComposerMainWindow::clearImageToHide()
{
    if (!dialogs().question(this, QString(), text(maintext::ClearImageToHideQuestion)))
        return;
    HideImg->clear();
    m_hideStatus[0]->clear();
    m_hideStatus[1]->clear();
    setViewToolsEnabled(Pane::Hide, false);
    CloseHI->setEnabled(false);
    SaveAs->setEnabled(false);
    m_saveAsAction->setEnabled(false);
    m_clearImageToHideAction->setEnabled(false);
    clearHiddenFile();
    updateSpaceReport();
}

void ComposerMainWindow::clearTextToHide()
{
    if (!dialogs().question(this, QString(), text(maintext::ClearTextQuestion)))
        return;
    BusyCursor busy;
    m_textEditor->clear();
    ClearText->setEnabled(false);
    m_clearTextAction->setEnabled(false);
}

void ComposerMainWindow::textToHideChanged()
{
    // The document keeps the editor's paragraphs, not its wrapped screen lines: a line ends only where
    // the user ended it. No-break spaces stay what they are (toPlainText would make them spaces).
    const QString typed = documentText(*m_textEditor->document());
    m_document.text = typed.isEmpty() ? QString() : typed + QLatin1Char('\n');
    const QString content = m_textEditor->toPlainText();
    const qsizetype breaks = content.count(QLatin1Char('\n'));
    const qsizetype characters = content.size() - breaks;
    const bool canClear = m_document.access == payload::AccessMode::Ordinary && !content.isEmpty();
    ClearText->setEnabled(canClear);
    m_clearTextAction->setEnabled(canClear);
    // The text is stored in Windows-1252: the user sees at once what would become "?", which
    // characters they are, and where (underlined in the editor).
    const QList<QPair<qsizetype, qsizetype>> lostAt = ansi::unmappableRanges(content);
    QString status = text(maintext::CharacterCountLabel) + QString::number(characters);
    if (!lostAt.isEmpty()) {
        constexpr int Named = 5;
        const QStringList first = ansi::firstUnmappable(content, Named + 1);
        const QString named =
            first.mid(0, Named).join(QLatin1Char(' ')) + (first.size() > Named ? QStringLiteral(" \u2026") : QString());
        status += QStringLiteral(" \u2013 ") + text(maintext::CharactersNotStored).arg(lostAt.size()).arg(named);
    }
    m_textStatus->setText(status);
    markUnmappable(lostAt);
    updateSpaceReport();
}

void ComposerMainWindow::updateSpaceReport()
{
    const Picture& visible = m_document.visible;
    m_ordinaryAvailable = GetHiddenDataSpace(viewOf(visible));
    // A stealth carrier holds only a share of the ordinary room (fully transparent pixels carry
    // nothing): that share is what the report measures against when stealth is chosen.
    m_available = stealthReport() && visible.width() > 0
                      ? qint32(stealth::capacity(viewOf(visible), visible.alpha()))
                      : m_ordinaryAvailable;
    showAvailableCaption();

    const qint64 kilobytes = roundHalfEven(double(m_available) / 1000.0);
    m_visibleStatus[0]->setText(
        text(maintext::ImageSizeLabel) + QStringLiteral("%1x%2  ").arg(visible.width()).arg(visible.height()) +
        text(maintext::SpaceAvailableLabel) + QString::number(kilobytes) + QStringLiteral(" KB"));

    const qint64 fileSize = m_hiddenFileSize;
    m_hideStatus[0]->setText(text(maintext::SpaceOccupiedLabel) + QString::number(fileSize / 1000) +
                             QStringLiteral(" KB"));
    m_availableValue->setText(QString::number(m_available) + QStringLiteral(" Bytes"));

    // The estimate counts each line break as the two characters CR LF it becomes in the payload.
    // The document's text ends with a line break that the editor does not show.
    const QString& hiddenText = m_document.text;
    const qint64 length =
        hiddenText.isEmpty() ? 0 : (hiddenText.size() - 1) + (hiddenText.count(QLatin1Char('\n')) - 1);
    qint64 estimate = fileSize + roundHalfEven(double(length) / 2.2);
    // Once Save As has chosen a group whose picture will be sealed, the seal's framing is part of it.
    // A stealth carrier holds the archive itself, its framing already off its budget.
    if (estimate > 0 && m_saveSeals && !stealthReport())
        estimate += seal::Framing;
    m_occupied = double(estimate);
    m_free = double(m_available) - m_occupied;
    m_freeValue->setText(QString::number(qint64(m_free)) + QStringLiteral(" Bytes"));
    m_occupiedValue->setText(QString::number(qint64(m_occupied)) + QStringLiteral(" Bytes"));
    showWhetherItFits();
}

void ComposerMainWindow::markUnmappable(const QList<QPair<qsizetype, qsizetype>>& ranges)
{
    QList<QTextEdit::ExtraSelection> marks;
    constexpr int MostMarked = 1000; // a pasted page of another script must not slow typing down
    for (const auto& [start, length] : ranges) {
        if (marks.size() >= MostMarked)
            break;
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(m_textEditor->document());
        mark.cursor.setPosition(int(start));
        mark.cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(QColor(220, 0, 0));
        marks.append(mark);
    }
    m_textEditor->setExtraSelections(marks);
}

QString ComposerMainWindow::fitSentence() const
{
    using namespace maintext;
    if (m_occupied <= 0 || m_available <= 0)
        return m_available > 0 ? text(NothingToHide) : QString();
    const qint64 missing = qint64(m_occupied) - m_available;
    const bool stealth = stealthReport();
    if (missing > 0) {
        const bool textAlone = !hasImageToHide();
        const Id sentence = stealth ? (textAlone ? TextOverStealthBudget : ImageToHideOverStealthBudget)
                                    : (textAlone ? TextTooLarge : ImageToHideTooLarge);
        return text(sentence).arg(sizeText(missing, currentLanguageIndex()));
    }
    return text(stealth ? HiddenDataFitStealthBudget : HiddenDataFit)
        .arg(sizeText(m_available - qint64(m_occupied), currentLanguageIndex()));
}

void ComposerMainWindow::showAvailableCaption()
{
    findChild<QLabel*>(QStringLiteral("LabelAvailable"))
        ->setText(text(stealthReport() ? maintext::StealthBudgetCaption : maintext::AvailableCaption));
    const QString hint = stealthReport() ? text(maintext::StealthBudgetHint) : QString();
    for (QWidget* w : {static_cast<QWidget*>(m_availableValue), findChild<QWidget*>(QStringLiteral("FrameAvailable"))})
        w->setToolTip(hint);
}

void ComposerMainWindow::showWhetherItFits()
{
    const bool fits = !(m_occupied > double(m_available) || m_occupied <= 0);
    setFreeColour(fits ? QColor(0, 255, 0) : QColor(255, 0, 0));
    // Over the stealth budget but within the ordinary room, Save As stays open to the user: that is
    // where the stealth choice is undone (and the save itself refuses what does not fit).
    const bool saveable = !(m_occupied > double(m_ordinaryAvailable) || m_occupied <= 0);
    // Said in words under the figures, red only when what is to be hidden does not fit.
    m_fitSentence->setText(fitSentence());
    QPalette pal = m_fitSentence->palette();
    pal.setColor(QPalette::WindowText,
                 m_occupied > double(m_available) && m_available > 0 ? QColor(220, 0, 0) : palette().color(QPalette::WindowText));
    m_fitSentence->setPalette(pal);
    SaveAs->setEnabled(saveable);
    m_saveAsAction->setEnabled(saveable);
    if (m_document.access == payload::AccessMode::Ordinary) {
        m_textEditor->show();
        HideImg->setEnabled(true);
    }
}

Result<Document> ComposerMainWindow::document() const
{
    if (!m_hiddenUnreadable.isEmpty())
        return Result<Document>::failure(m_hiddenUnreadable);
    return m_document;
}

} // namespace orvelle
