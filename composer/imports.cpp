// The roads by which the visible image, the image to hide and the text enter the document: the import
// dialogs, the recent lists, shell drops and the operations the image-processing and container
// windows call.
#include "composer/mainwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/mrumenu.h"
#include "common/progress.h"
#include "composer/maintexts.h"
#include "core/ansi.h"
#include "core/listfile.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

namespace orvelle {

namespace {

// Minimum width and height in pixels when readImport applies its size rule. The dialog,
// recent-list, drop and processed-visible roads apply it. The container file and the processed
// image to hide skip it.
constexpr int MinimumSide = 200;
// The text editor stays responsive up to a few megabytes; a text to hide is typed by a person.
constexpr qint64 MaxTextFileSize = 4LL * 1024 * 1024;

// Catalogue numbers of the messages of the import roads.
constexpr int MsgVisibleTooSmall = 301;
constexpr int MsgHideTooSmall = 302;
constexpr int MsgNotAnImage = 303;
constexpr int MsgTextUnreadable = 304;
constexpr int MsgNoPngCopy = 305;
constexpr int MsgNotText = 345;
constexpr int MsgTextTooLarge = 346;
constexpr int MsgLoadingImage = 347;

// Filters offered only by the image-to-hide dialog; the visible-image dialog takes
// imaging::openFileFilters(). A file of another type can still arrive by a drop or a recent entry,
// and importHide then packs it as a PNG copy.
QStringList hideFilters()
{
    return {QStringLiteral("All supported image formats (*.jpg *.jpeg *.jpe *.jif *.png)"),
            QStringLiteral("JPEG Image (jpg, jpeg, jpe, jif) (*.jpg *.jpeg *.jpe *.jif)"),
            QStringLiteral("Portable Network Graphics (png) (*.png)")};
}

// Restores the progress strip and the status bar on every way out of an import, errors included.
class StripScope
{
public:
    // The strip starts as soon as the scope exists. readImport creates it only after the probe
    // passes, so a refused file never shows it.
    StripScope(ProgressStrip* strip, QStatusBar* bar) : m_strip(strip), m_bar(bar) { m_strip->start(); }
    ~StripScope()
    {
        m_strip->stop();
        // The status bar is cleared only if show() ran, so a message left there by other code
        // survives an import that reported no progress.
        if (m_shown)
            m_bar->clearMessage();
    }

    // The share decoded: the strip fills to it and the status bar says it. Both are painted now, as
    // the decoder runs on this thread.
    void show(const QString& caption, int percent)
    {
        m_strip->setPercent(percent);
        m_bar->showMessage(QStringLiteral("%1 %2 %").arg(caption).arg(percent));
        m_bar->repaint();
        m_shown = true;
    }
    // Not copyable: a copy would stop the strip a second time from its own destructor.
    StripScope(const StripScope&) = delete;
    StripScope& operator=(const StripScope&) = delete;

private:
    ProgressStrip* m_strip;
    QStatusBar* m_bar;
    bool m_shown = false;
};

// The folder of the newest file of a recent list: where the user last took such a picture from.
QString lastFolderOf(const MRUPair* recent)
{
    const QStringList& files = recent->first()->files();
    // files.first() is the newest entry; an empty list yields an empty QString, which goes to
    // pictureDialogFolder as it is.
    return files.isEmpty() ? QString() : QFileInfo(files.first()).absolutePath();
}

} // namespace

void ComposerMainWindow::importVisibleImage()
{
    FileDialogOptions options;
    // Dropping '&' removes the mnemonic marker from the menu text, so "&Open" becomes "Open".
    options.title = m_importVisibleAction->text().remove(QLatin1Char('&'));
    options.filters = imaging::openFileFilters();
    options.directory = pictureDialogFolder(lastFolderOf(m_recentVisible));
    options.imagePreview = true;
    const QString path = dialogs().openFile(this, options);
    // An empty path ends the command without importing anything. A chosen file goes by the dialog
    // road with the size rule on, so it also enters the recent list.
    if (!path.isEmpty())
        importVisible(path, Road::Dialog, true);
}

void ComposerMainWindow::importImageToHide()
{
    FileDialogOptions options;
    options.title = m_importImageToHideAction->text().remove(QLatin1Char('&'));
    options.filters = hideFilters();
    options.directory = pictureDialogFolder(lastFolderOf(m_recentHide));
    options.imagePreview = true;
    const QString path = dialogs().openFile(this, options);
    if (!path.isEmpty())
        importHide(path, Road::Dialog, true);
}

// No size rule and no preview apply to text; the only filter is *.txt.
void ComposerMainWindow::importTextToHide()
{
    FileDialogOptions options;
    options.title = m_importTextAction->text().remove(QLatin1Char('&'));
    options.filters = {QStringLiteral("Text file (*.txt)")};
    const QString path = dialogs().openFile(this, options);
    if (!path.isEmpty())
        importText(path, Road::Dialog);
}

// Each refusal shows its own error and returns nullopt, so callers only need to return false.
// tooSmallMessage chooses the wording for the visible image or the image to hide.
std::optional<Picture> ComposerMainWindow::readImport(const QString& path, bool sizeRule, int tooSmallMessage)
{
    // The header tells the size without decoding the pixels, so a refused file costs nothing.
    const Result<imaging::Probe> probe = imaging::probeAnyFile(path);
    if (!probe) {
        dialogs().error(this, QString(), text(MsgNotAnImage) + QLatin1Char('\n') + probe.error());
        return std::nullopt;
    }
    // For example, a 640 × 150 file is refused because its height is 150 < 200, and the message
    // ends with its path and "(640 x 150)".
    if (sizeRule && (probe->size.width() < MinimumSide || probe->size.height() < MinimumSide)) {
        dialogs().error(this, QString(),
                        text(tooSmallMessage) + QStringLiteral("\n%1 (%2 x %3)")
                                                    .arg(QDir::toNativeSeparators(path))
                                                    .arg(probe->size.width())
                                                    .arg(probe->size.height()));
        return std::nullopt;
    }
    // Declared after the probe checks, its destructor stops the strip on every return below,
    // including a failed decode.
    StripScope strip(m_progressStrip, statusBar());
    const QString caption = text(MsgLoadingImage);
    Result<Picture> picture =
        imaging::readPictureFile(path, {}, [&strip, &caption](int percent) { strip.show(caption, percent); });
    if (!picture) {
        dialogs().error(this, QString(), text(MsgNotAnImage) + QLatin1Char('\n') + picture.error());
        return std::nullopt;
    }
    return std::move(*picture);
}

// Only the dialog road adds the path to the recent list. Recent entries, drops and the tool
// windows' roads leave the list as it is. The false return lets the processing and container
// windows know the file was refused.
bool ComposerMainWindow::importVisible(const QString& path, Road road, bool sizeRule)
{
    BusyCursor busy;
    std::optional<Picture> picture = readImport(path, sizeRule, MsgVisibleTooSmall);
    if (!picture)
        return false;
    loadVisible(std::move(*picture));
    m_visiblePath = path;
    if (road == Road::Dialog)
        m_recentVisible->add(path);
    return true;
}

bool ComposerMainWindow::importHide(const QString& path, Road road, bool sizeRule)
{
    BusyCursor busy;
    std::optional<Picture> picture = readImport(path, sizeRule, MsgHideTooSmall);
    if (!picture)
        return false;
    const int type = int(picture->sourceType());
    // The packed path is absolute, so it does not depend on the current directory.
    QString packed = QFileInfo(path).absoluteFilePath();
    int packedType = type;
    // The reader shows a hidden image only when it is a JPEG or a PNG, so anything else is packed as
    // a lossless PNG copy made in Temp.
    if (type != payload::FormatJpeg && type != payload::FormatPng) {
        // The copy is made in the installation's Temp folder, which deleteTempFiles empties at
        // close.
        Result<imaging::PngCopy> copy = imaging::writePngCopy(*picture, path, m_installation.tempDir());
        if (!copy) {
            dialogs().error(this, QString(), text(MsgNoPngCopy) + QLatin1Char('\n') + copy.error());
            return false;
        }
        packed = copy->path;
        packedType = payload::FormatPng;
    }
    // The decoded picture is shown whatever its type, while the payload takes the packed path and
    // type. The recent list records the original path, not the copy.
    loadHide(std::move(*picture), packed, packedType);
    if (road == Road::Dialog)
        m_recentHide->add(path);
    return true;
}

bool ComposerMainWindow::importText(const QString& path, Road road)
{
    BusyCursor busy;
    const QFileInfo info(path);
    // The size is checked before reading; a path that is not a file goes on to readFile, which
    // reports its own error. For example, 5 MB (5,242,880 bytes) is over 4,194,304 and is refused.
    if (info.isFile() && info.size() > MaxTextFileSize) {
        dialogs().error(this, QString(), text(MsgTextTooLarge) + QLatin1Char('\n') + QDir::toNativeSeparators(path));
        return false;
    }
    const Result<QByteArray> bytes = listfile::readFile(path, MaxTextFileSize);
    if (!bytes) {
        dialogs().error(this, QString(), text(MsgTextUnreadable) + QLatin1Char('\n') + bytes.error());
        return false;
    }
    // A picture or a program dropped by mistake would fill the editor with noise.
    if (!ansi::isUserText(*bytes)) {
        dialogs().error(this, QString(), text(MsgNotText) + QLatin1Char('\n') + QDir::toNativeSeparators(path));
        return false;
    }
    QString content = ansi::decodeUserText(*bytes);
    // The order matters: if lone CR were replaced first, each "\r\n" would become "\n\n".
    // "a\r\nb\rc" becomes "a\nb\nc".
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The editor's whole content is replaced; nothing typed before is kept.
    m_textEditor->setPlainText(content);
    if (road == Road::Dialog)
        m_recentTexts->add(path);
    return true;
}

// The hidden-image and text imports are enabled only with a visible picture at least 2 pixels wide
// and in ordinary access mode; otherwise the buttons and actions are disabled.
void ComposerMainWindow::loadVisible(Picture picture)
{
    replaceVisiblePicture(std::move(picture));
    VisibleImg->fit();
    Newdoc->setEnabled(true);
    m_newDocumentAction->setEnabled(true);
    setViewToolsEnabled(Pane::Visible, true);
    refreshZoomText(Pane::Visible);
    // The hide pane's zoom text is refreshed as well, even though only the visible picture
    // changed.
    refreshZoomText(Pane::Hide);
    updateSpaceReport();
    const bool canImport = m_document.visible.width() >= 2 && m_document.access == payload::AccessMode::Ordinary;
    for (QWidget* w : {static_cast<QWidget*>(ImportHI), static_cast<QWidget*>(LoadText)})
        w->setEnabled(canImport);
    m_importImageToHideAction->setEnabled(canImport);
    m_importTextAction->setEnabled(canImport);
}

// The format code and path are stored before the picture, and the space report is recomputed only
// after all three are in place.
void ComposerMainWindow::loadHide(Picture picture, const QString& path, int fileType)
{
    m_document.hidden.formatCode = fileType;
    setHiddenImagePath(path);
    replaceHiddenPicture(std::move(picture));
    HideImg->fit();
    setViewToolsEnabled(Pane::Hide, true);
    CloseHI->setEnabled(true);
    m_clearImageToHideAction->setEnabled(true);
    updateSpaceReport();
    refreshZoomText(Pane::Hide);
}

// A path that no longer names a file is removed from that list after the user is told. The caller
// imports only on true.
bool ComposerMainWindow::recentEntryExists(MRUPair* pair, const QString& path)
{
    if (QFileInfo(path).isFile())
        return true;
    dialogs().information(this, QString(), text(maintext::FileGone));
    pair->remove(path);
    return false;
}

void ComposerMainWindow::importRecentVisible(const QString& path)
{
    if (recentEntryExists(m_recentVisible, path))
        importVisible(path, Road::Recent, true);
}

void ComposerMainWindow::importRecentHide(const QString& path)
{
    if (recentEntryExists(m_recentHide, path))
        importHide(path, Road::Recent, true);
}

void ComposerMainWindow::importRecentText(const QString& path)
{
    if (recentEntryExists(m_recentTexts, path))
        importText(path, Road::Recent);
}

// The tool windows' roads never touch the recent lists. Of the three, only a processed visible
// image must meet the size rule.
bool ComposerMainWindow::importProcessedVisible(const QString& resultFile)
{
    return importVisible(resultFile, Road::Convert, true);
}

bool ComposerMainWindow::importProcessedImageToHide(const QString& resultCopy)
{
    return importHide(resultCopy, Road::Convert, false);
}

bool ComposerMainWindow::importContainer(const QString& containerFile)
{
    return importVisible(containerFile, Road::Convert, false);
}

// Takes the drop road with the size rule on; main uses it for a file named on the command line.
bool ComposerMainWindow::openVisibleImage(const QString& path)
{
    return importVisible(path, Road::Drop, true);
}

// Returning true consumes the event. Only drag enter, drag move and drop events on the viewports
// of the two image views and the text editor are handled; everything else returns false.
bool ComposerMainWindow::handleDrop(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // Until the views exist, nothing is intercepted.
    if (!VisibleImg || !HideImg || !m_textEditor)
        return false;
    const bool onVisible = watched == VisibleImg->viewport();
    const bool onHide = watched == HideImg->viewport();
    const bool onText = watched == m_textEditor->viewport();
    if (!onVisible && !onHide && !onText)
        return false;
    // The cast holds for all three types, because Qt's drag enter and drag move events derive from
    // QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* mime = drop->mimeData();
    QString file;
    if (mime && mime->hasUrls()) {
        // Several files dropped at once: the first local file is the one taken.
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                file = url.toLocalFile();
                break;
            }
        }
    }
    // On the image panes an event carrying no local file is still consumed, so it goes nowhere
    // else.
    if (file.isEmpty())
        return onText ? false : true; // plain text dragged inside the editor keeps its own behaviour
    // During enter and move the drop is only accepted as a copy so the cursor shows it; the import
    // happens on Drop alone.
    if (type != QEvent::Drop) {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (onVisible)
        importVisible(file, Road::Drop, true);
    else if (onHide)
        importHide(file, Road::Drop, true);
    else
        importText(file, Road::Drop);
    // The visible view is refitted after any image drop, including one on the hide pane, once a
    // visible picture exists.
    if (!onText && m_document.visible.width() >= 2)
        VisibleImg->fit();
    return true;
}

} // namespace orvelle
