#include "common/dialogs.h"

#include "imaging/filethumbs/filethumbnail.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>

namespace orvelle {

namespace {

std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> d;
    return d;
}

QString titleOr(const QString& title)
{
    return title.isEmpty() ? defaultDialogTitle() : title;
}

// A small thumbnail of the highlighted file beside the file list.
void addImagePreview(QFileDialog& dialog)
{
    auto* preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("Preview"));
    preview->setFixedSize(160, 160);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        // Through the picture library, as the explorer's thumbnails: decoded at the preview's size,
        // under the same limits (a hostile file highlighted here costs what it costs there).
        QImage image;
        if (QFileInfo(path).isFile()) {
            const int side = std::max(preview->width(), preview->height());
            if (Result<imaging::FileThumbnail> thumb = imaging::decodeFileThumbnail(path, side))
                image = thumb->image.scaled(preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        preview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    });
}

QString runFileDialog(QWidget* parent, const FileDialogOptions& o, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, o.title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!o.directory.isEmpty())
        dialog.setDirectory(o.directory);
    if (!o.filters.isEmpty())
        dialog.setNameFilters(o.filters);
    if (!o.selectedFilter.isEmpty())
        dialog.selectNameFilter(o.selectedFilter);
    if (!o.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(o.defaultSuffix);
    if (!o.fileName.isEmpty())
        dialog.selectFile(o.fileName);
    if (o.imagePreview) {
        // The preview needs Qt's own dialog; the platform one cannot host it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        addImagePreview(dialog);
    }
    // QFileDialog asks before replacing an existing file unless told otherwise.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString defaultDialogTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

int messageBoxLeastWidth(const QString& title)
{
    // The title bar holds the title beside the window's icon and its buttons; a bold face stands
    // for the title bar's own, which is often bolder than the box's text.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(title) + MessageBoxTitleBarRoom;
}

void fitMessageBoxTitle(QMessageBox& box)
{
    // A message box sizes itself to its text and buttons only, so a short question under a long
    // title had its title cut in the title bar: a spacer across the box's grid keeps it wider.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(messageBoxLeastWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {

QMessageBox::StandardButton runMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton byDefault)
{
    QMessageBox box(icon, titleOr(title), text, buttons, parent);
    box.setDefaultButton(byDefault);
    fitMessageBoxTitle(box);
    const int answer = box.exec();
    return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::StandardButton(answer);
}

} // namespace

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    runMessageBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text)
{
    runMessageBox(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    return runMessageBox(parent, QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                         QMessageBox::Ok) == QMessageBox::Ok;
}

QString QtDialogs::openFile(QWidget* parent, const FileDialogOptions& options)
{
    return runFileDialog(parent, options, QFileDialog::AcceptOpen);
}

QString QtDialogs::saveFile(QWidget* parent, const FileDialogOptions& options)
{
    return runFileDialog(parent, options, QFileDialog::AcceptSave);
}

QString QtDialogs::folder(QWidget* parent, const QString& title, const QString& directory)
{
    return QFileDialog::getExistingDirectory(parent, title, directory);
}

QColor QtDialogs::colour(QWidget* parent, const QString& title, const QColor& initial, QList<QColor>* customColours)
{
    // Qt keeps one set of spare colours for the whole application: the caller's go in for this
    // showing and are read back after it, so that each caller keeps a set of its own.
    if (customColours) {
        for (int i = 0; i < QColorDialog::customCount(); ++i) {
            const QColor c = customColours->value(i);
            QColorDialog::setCustomColor(i, c.isValid() ? c : QColor(Qt::white));
        }
    }
    const QColor chosen = QColorDialog::getColor(initial, parent, title);
    if (customColours) {
        customColours->clear();
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            customColours->append(QColorDialog::customColor(i));
    }
    return chosen;
}

Dialogs& dialogs()
{
    std::unique_ptr<Dialogs>& d = current();
    if (!d)
        d = std::make_unique<QtDialogs>();
    return *d;
}

std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> implementation)
{
    std::unique_ptr<Dialogs> previous = std::move(current());
    current() = std::move(implementation);
    return previous;
}

QString pictureDialogFolder(const QString& lastFolder)
{
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

} // namespace orvelle
