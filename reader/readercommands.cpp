// The commands of the reader main window that work on what a reveal has shown: saving, printing,
// adjusting and previewing, the text's font size, rulers, workspaces and the ID-key import.
#include "reader/readerwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/docklayout.h"
#include "common/documenttext.h"
#include "common/passwordsdialog.h"
#include "common/preview.h"
#include "common/progress.h"
#include "core/carrier.h"
#include "core/listfile.h"
#include "imaging/formats/formats.h"
#include "imaging/widgets/adjustdialog.h"
#include "imaging/widgets/formatoptionsdialog.h"
#include "imaging/widgets/imageview.h"
#include "imaging/widgets/printpreview.h"
#include "reader/readertexts.h"
#include "reader/statuspanels.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace orvelle {

using imaging::ImageView;

namespace {

QStringList imageSaveFilters(QString* pngFilter)
{
    QStringList filters;
    for (const imaging::SaveFormat& f : imaging::saveFormats()) {
        QStringList patterns;
        for (const QString& e : f.extensions)
            patterns.append(QStringLiteral("*.") + e);
        const QString filter = QStringLiteral("%1 (%2)").arg(f.name, patterns.join(QLatin1Char(' ')));
        if (f.format == imaging::ImageFormat::Png)
            *pngFilter = filter;
        filters.append(filter);
    }
    return filters;
}

} // namespace

void ReaderWindow::saveVisibleImage()
{
    savePicture(VisibleImg, QStringLiteral("Visible-Image.png"));
}

void ReaderWindow::saveVisibleWithoutHiddenData()
{
    if (VisibleImg->isBlank())
        return;
    // Every bit of the capacity is overwritten, not only the header: a cleared picture must not keep
    // any of the cipher text that a later tool could recover.
    Picture cleared = VisibleImg->picture();
    ClearHiddenText(cleared.rasterView());
    VisibleImg->setPicture(std::move(cleared));
    saveVisibleImage();
}

void ReaderWindow::saveHiddenImage()
{
    savePicture(hiddenView, QStringLiteral("Hidden-Image.png"));
}

void ReaderWindow::savePicture(ImageView* view, const QString& defaultName)
{
    if (view->isBlank())
        return;
    FileDialogOptions o;
    o.fileName = defaultName;
    o.filters = imageSaveFilters(&o.selectedFilter);
    o.defaultSuffix = QStringLiteral("png");
    o.imagePreview = true;
    const QString path = dialogs().saveFile(this, o);
    if (path.isEmpty())
        return;
    // The options of the format the extension names; each format keeps the user's last choice for the
    // rest of the session. Cancel here writes nothing.
    const std::optional<imaging::WriteOptions> options = imaging::FormatOptionsDialog::ask(
        path, m_writeOptions, languageId() == TextCatalogue::French ? 1 : 0, this);
    if (!options)
        return;
    m_writeOptions = *options;
    Status written;
    {
        BusyCursor busy;
        ProgressScope progress(m_progress, text(readertext::SavingImage));
        m_progress->repaint();
        written = imaging::writePictureFile(path, view->picture(), *options);
    }
    if (!written)
        dialogs().error(this, QString(), written.error());
}

void ReaderWindow::saveHiddenText()
{
    FileDialogOptions o;
    o.fileName = QStringLiteral("Hidden-Text.txt");
    o.filters = {QStringLiteral("Text file (*.txt)")};
    o.defaultSuffix = QStringLiteral("txt");
    const QString path = dialogs().saveFile(this, o);
    if (path.isEmpty())
        return;
    // Text files on this system are UTF-8: every character of the hidden text survives, and no
    // byte-order mark is written since Linux tools neither need nor expect one.
    // No-break spaces stay what they are (toPlainText would make them spaces).
    QString plain = documentText(*hiddenText->document());
    if (!plain.isEmpty() && !plain.endsWith(QLatin1Char('\n')))
        plain += QLatin1Char('\n');
    Status written = listfile::writeFileAtomic(path, plain.toUtf8());
    if (!written)
        dialogs().error(this, QString(), written.error());
}

void ReaderWindow::printImage(ImageView* view)
{
    if (view->isBlank())
        return;
    imaging::PicturePrintPreview preview(view->picture(), this);
    preview.setWindowState(Qt::WindowMaximized);
    preview.exec();
}

void ReaderWindow::printHiddenText()
{
    if (hiddenText->toPlainText().isEmpty())
        return;
    // The pane's light text on paper would be unreadable: the printed copy is black.
    QTextDocument document;
    document.setDefaultFont(hiddenText->font());
    document.setPlainText(hiddenText->toPlainText());
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&document](QPrinter* p) { document.print(p); });
    preview.setWindowState(Qt::WindowMaximized);
    preview.exec();
}

void ReaderWindow::imageSettings(ImageView* view)
{
    if (view->isBlank())
        return;
    imaging::ImageSettingsDialog dialog(this);
    dialog.resize(880, 680);
    dialog.setLanguage(currentLanguageIndex());
    dialog.setCaption(text(view == VisibleImg ? readertext::VisibleImageSettings : readertext::HiddenImageSettings));
    dialog.setPicture(view->picture());
    if (dialog.exec() != QDialog::Accepted || !dialog.result())
        return;
    view->setPicture(*dialog.result(), ImageView::History::Record);
    view->fit();
    if (view == VisibleImg)
        showVisibleSize();
    else
        view->viewport()->update();
}

void ReaderWindow::undoRedo(ImageView* view, bool undo)
{
    if (undo ? !view->canUndo() : !view->canRedo())
        return;
    undo ? view->undo() : view->redo();
    if (view == VisibleImg)
        showVisibleSize();
}

void ReaderWindow::previewFullScreen(Pane pane)
{
    ImageView* view = pane == Pane::Visible ? VisibleImg : hiddenView;
    if (view->isBlank())
        return;
    m_previewedPane = pane;
    m_preview->showView(*view);
}

void ReaderWindow::reopenPreview(QTimer* timer)
{
    timer->stop();
    m_preview->reopen(m_previewedPane == Pane::Visible ? *VisibleImg : *hiddenView);
}

void ReaderWindow::changeFontSize(int delta)
{
    FontSize->setValue(FontSize->value() + delta);
    applyFontSize();
}

void ReaderWindow::applyFontSize()
{
    Fsize->setText(QString::number(FontSize->value()));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(FontSize->value());
    hiddenText->setFont(f);
}

void ReaderWindow::showRulers(bool on)
{
    VisibleImg->setRulersVisible(on);
    hiddenView->setRulersVisible(on);
    VisibleImg->fit();
    hiddenView->fit();
}

void ReaderWindow::setRulerUnit(int unit)
{
    static constexpr imaging::RulerUnit units[] = {imaging::RulerUnit::Pixels, imaging::RulerUnit::Inches,
                                                   imaging::RulerUnit::Millimetres, imaging::RulerUnit::Centimetres};
    if (unit < 0 || unit > 3)
        return;
    VisibleImg->setRulerUnit(units[unit]);
    hiddenView->setRulerUnit(units[unit]);
}

void ReaderWindow::importIdKey()
{
    FileDialogOptions o;
    o.title = text(readertext::ImportIdKeyTitle);
    o.filters = {text(readertext::KeyFileFilter)};
    o.defaultSuffix = QStringLiteral("cc");
    const QString path = dialogs().openFile(this, o);
    if (path.isEmpty())
        return;
    {
        // Both files are read before the passwords are asked for, so that an unreadable file is told
        // at once and not after the user has typed four parts for nothing.
        BusyCursor busy;
        listfile::ListFile reader(m_listPassword);
        Result<QStringList> keyFile = reader.read(path);
        Result<QStringList> store = keyFile ? keyStore().entries() : Result<QStringList>(keyFile.status());
        if (!store) {
            dialogs().error(this, QString(), store.error());
            return;
        }
    }
    m_passwordsDialog->exec();
    const QStringList parts = m_passwordsDialog->parts();
    m_passwordsDialog->clearParts();
    if (m_passwordsDialog->cancelled())
        return;
    Result<ImportResult> imported = [&] {
        BusyCursor busy;
        return keyStore().importKeyFile(path, parts);
    }();
    if (!imported) {
        dialogs().error(this, QString(), imported.error());
        return;
    }
    switch (*imported) {
    case ImportResult::PartsDiffer:
        break;
    case ImportResult::AlreadyPresent:
        dialogs().information(this, QString(), text(readertext::KeyAlreadyPresent));
        break;
    case ImportResult::Added:
        dialogs().information(this, QString(), text(readertext::KeySaved));
        break;
    }
}

void ReaderWindow::loadWorkspace(bool custom, bool report)
{
    // The loaded layout decides the arrangement; a maximised panel has nothing left to restore.
    endMaximise(false);
    (custom ? m_customWorkspaceAction : m_defaultWorkspaceAction)->setChecked(true);
    const QString file =
        m_installation.path(custom ? QStringLiteral("Config/OrvelleRCustom.xml") : QStringLiteral("Config/OrvelleRDefault.xml"));
    if (!custom && !QFileInfo::exists(file)) {
        // No default layout file in this installation: the arrangement the window was designed with
        // is the default.
        HITReader->restoreState(m_designedLayout);
    } else {
        Status loaded = loadDockLayout(*HITReader, file);
        if (!loaded && report)
            dialogs().error(this, QString(), loaded.error());
    }
    // At start-up the Workspace items decide which panels show (step after the layout); a workspace
    // the user loads decides it itself.
    if (report) {
        m_visiblePaneAction->setChecked(!DockImgV->isHidden());
        m_hiddenPaneAction->setChecked(!DockImgH->isHidden());
        m_textPaneAction->setChecked(!DockTxtH->isHidden());
    }
    VisibleImg->fit();
    hiddenView->fit();
}

void ReaderWindow::saveCustomWorkspace()
{
    if (!dialogs().question(this, QString(), text(readertext::OverwriteCustomWorkspace)))
        return;
    Status saved = saveDockLayout(*HITReader, m_installation.path(QStringLiteral("Config/OrvelleRCustom.xml")));
    if (!saved)
        dialogs().error(this, QString(), saved.error());
}

} // namespace orvelle
