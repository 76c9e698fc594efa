// Apply and "Fit to free space" of the image-processing window: the encoding runs on a worker thread
// while the window waits with its inputs disabled, then the result is written into Temp and shown.
#include "composer/imageprocessingwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/progress.h"
#include "common/sizetext.h"
#include "common/textcatalogue.h"
#include "composer/composerdocument.h"
#include "composer/processingtexts.h"
#include "core/ansi.h"
#include "core/carrier.h"
#include "core/contacts.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "imaging/widgets/imageview.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace orvelle {

namespace {

// payload::hiddenSize counts the 8-byte nonce of the ordinary cipher layer beside the archive.
constexpr qint64 OrdinaryNonceBytes = 8;

QString seconds(qint64 milliseconds)
{
    return QString::number(double(milliseconds) / 1000.0, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace

orvelle::Result<payload::SaveBudget> ImageProcessingWindow::saveBudget() const
{
    const Picture& visible = m_document.visiblePicture();
    if (visible.width() < 2)
        return orvelle::Result<payload::SaveBudget>::failure(text(processingtext::NoVisibleImage));
    const RasterView view{const_cast<uint8_t*>(visible.bgr()), visible.width(), visible.height(), visible.stride(), 3};
    payload::SaveBudget budget;
    budget.capacity = GetHiddenDataSpace(view);
    // The name the image will have in the archive: the copy "Send to image to hide" makes.
    budget.imageName = QFileInfo(resultFileFor(onJpegPage())).fileName() + QStringLiteral("-hide");
    // A save writes the four header lines with two keys of the chosen group; fresh keys stand in for
    // them (200 generated characters and the personal part), the reserve covers another group's.
    const QString key1 = generateKey(200) + m_document.personalPart();
    const QString key2 = generateKey(200) + m_document.personalPart();
    QStringList lines = payload::headerLines(payload::AccessMode::Ordinary,
                                             onJpegPage() ? payload::FormatJpeg : payload::FormatPng, key1, key2);
    const QString typed = m_document.textToHide();
    lines += ansi::splitLines(typed);
    budget.textEntry = payload::textEntry(lines);
    QString content = typed;
    if (content.endsWith(QLatin1Char('\n')))
        content.chop(1);
    budget.textLength = content.size() + content.count(QLatin1Char('\n'));
    budget.reserve = KeyReserve;
    // The save seals by default (the Save As window's choice is not known yet): a result fitted
    // without the seal's framing could then fail to save.
    budget.sealed = true;
    if (m_document.saveStealth()) {
        // A stealth carrier holds the plain archive within its budget (its own framing is already
        // off it). The exact size counts the ordinary layer's nonce, which a stealth carrier does not
        // write: the capacity gains it back, and the reserve takes it off again so that the estimate
        // is held to the budget exactly as the main window's report holds it.
        budget.capacity = stealth::capacity(view, visible.alpha()) + OrdinaryNonceBytes;
        budget.reserve = KeyReserve + OrdinaryNonceBytes;
        budget.sealed = false;
    }
    return budget;
}

void ImageProcessingWindow::apply()
{
    if (isBusy() || !m_source)
        return;
    ResultView->setPictureFrom(*OriginalView);
    ResultView->fit();
    m_resultSize->setText(kilobytesText(m_sourceBytes, m_document.languageIndex()));
    for (EncoderPage* page : {TabJPG, TabPNG})
        page->raiseTargetsToLeast();
    Work work;
    work.jpeg = onJpegPage();
    work.jpegPage = jpegPage();
    work.pngPage = pngPage();
    startWork(std::move(work));
}

void ImageProcessingWindow::fitToFreeSpace()
{
    if (m_cancel) {
        cancelWork();
        return;
    }
    if (isBusy() || !m_source)
        return;
    orvelle::Result<payload::SaveBudget> budget = saveBudget();
    if (!budget) {
        dialogs().error(this, windowTitle(), budget.error());
        return;
    }
    Work work;
    work.fit = true;
    work.stealth = m_document.saveStealth();
    work.jpeg = onJpegPage();
    work.jpegPage = jpegPage();
    work.pngPage = pngPage();
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const payload::SaveBudget fixed = *budget;
    auto source = m_source;
    auto cancel = m_cancel;
    m_working = true;
    m_busyCursor = std::make_unique<BusyCursor>();
    setInputsEnabled(false);
    WorkStrip->start();
    FitFree->setText(text(processingtext::Cancel));
    FitFree->setEnabled(true);
    m_clock.start();
    m_watcher.setFuture(QtConcurrent::run([work, fixed, source, cancel]() mutable {
        const imaging::RoomLeft room = [&fixed](const QByteArray& file) { return payload::roomLeft(fixed, file); };
        work.outcome = work.jpeg ? imaging::fitJpeg(*source, work.jpegPage, room, cancel.get())
                                 : imaging::fitPng(*source, work.pngPage, room, cancel.get());
        if (work.outcome.kind == imaging::FitOutcome::Kind::Found && !cancel->load()) {
            work.jpegPage = work.outcome.jpeg;
            work.pngPage = work.outcome.png;
            work.bytes = work.outcome.bytes;
            work.size = work.outcome.size;
            orvelle::Result<Picture> decoded = imaging::decode(work.bytes);
            if (decoded)
                work.decoded = std::move(*decoded);
            else
                work.error = decoded.error();
        }
        return work;
    }));
}

void ImageProcessingWindow::startWork(Work work)
{
    auto source = m_source;
    m_working = true;
    m_busyCursor = std::make_unique<BusyCursor>();
    setInputsEnabled(false);
    FitFree->setEnabled(false);
    WorkStrip->start();
    m_clock.start();
    m_watcher.setFuture(QtConcurrent::run([work, source]() mutable {
        orvelle::Result<QByteArray> bytes =
            work.jpeg ? imaging::encodeJpegPage(*source, work.jpegPage) : imaging::encodePngPage(*source, work.pngPage);
        if (!bytes) {
            work.error = bytes.error();
            return work;
        }
        work.bytes = std::move(*bytes);
        if (work.bytes.isEmpty())
            return work; // too narrow for a PNG: nothing is saved
        orvelle::Result<Picture> decoded = imaging::decode(work.bytes);
        if (!decoded) {
            work.error = decoded.error();
            return work;
        }
        work.decoded = std::move(*decoded);
        work.size = QSize(work.decoded.width(), work.decoded.height());
        return work;
    }));
}

void ImageProcessingWindow::cancelWork()
{
    if (m_cancel)
        m_cancel->store(true);
}

void ImageProcessingWindow::waitForWork()
{
    m_watcher.waitForFinished();
    if (m_working)
        workDone();
}

void ImageProcessingWindow::workDone()
{
    if (!m_working)
        return;
    Work work = m_watcher.result();
    const bool cancelled = m_cancel && m_cancel->load();
    m_cancel.reset();
    WorkStrip->stop();
    FitFree->setText(text(processingtext::FitToFreeSpace));
    m_working = false;
    m_busyCursor.reset();
    setInputsEnabled(true);

    if (work.fit && !cancelled) {
        using Kind = imaging::FitOutcome::Kind;
        const imaging::FitOutcome& outcome = work.outcome;
        if (outcome.kind == Kind::Failed || (outcome.kind == Kind::Found && !work.error.isEmpty())) {
            dialogs().error(this, windowTitle(), work.error.isEmpty() ? outcome.error : work.error);
        } else if (outcome.kind == Kind::NothingFits) {
            dialogs().information(this, windowTitle(),
                                  work.stealth ? text(processingtext::StealthNothingFits)
                                               : text(processingtext::NothingFits));
        } else if (outcome.kind == Kind::Found) {
            if (work.jpeg)
                TabJPG->showFitted(work.jpegPage);
            else
                TabPNG->showFitted(work.pngPage);
            if (installResult(work)) {
                const QString what =
                    work.jpeg ? text(processingtext::QualityPrefix) + QString::number(work.jpegPage.encoder.quality)
                              : text(processingtext::ColorPrefix) + CBColor->currentText();
                const QString sep = text(processingtext::Separator);
                dialogs().information(
                    this, windowTitle(),
                    what + QStringLiteral(", %1 \u00D7 %2").arg(work.size.width()).arg(work.size.height()) + sep +
                        kilobytesText(work.bytes.size(), m_document.languageIndex()) + text(processingtext::Of) +
                        kilobytesText(outcome.room, m_document.languageIndex()) + text(processingtext::Free));
            }
        }
    } else if (!work.fit) {
        if (!work.error.isEmpty())
            dialogs().error(this, windowTitle(), work.error);
        else if (!work.bytes.isEmpty())
            installResult(work);
        applyViewBackgrounds();
    }
    updateCommands();
    emit workFinished();
}

bool ImageProcessingWindow::installResult(const Work& work)
{
    const QString path = resultFileFor(work.jpeg);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const Status written = imaging::writeFile(path, work.bytes); !written) {
        dialogs().error(this, windowTitle(), written.error());
        return false;
    }
    ResultView->setPicture(work.decoded);
    ResultView->fit();
    m_resultPath = path;
    m_lastJpegPage = work.jpegPage;
    m_lastPngPage = work.pngPage;
    m_resultSize->setText(kilobytesText(work.bytes.size(), m_document.languageIndex()));
    const QString elapsed = seconds(m_clock.elapsed());
    m_processingTime->setText(text(processingtext::ProcessingTime) + elapsed + QStringLiteral(" s"));
    followOriginal();
    return true;
}

} // namespace orvelle
