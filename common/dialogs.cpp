#include "common/dialogs.h"

#include "imaging/filethumbs/filethumbnail.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, titleOr(title), text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, titleOr(title), text);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, titleOr(title), text, QMessageBox::Ok | QMessageBox::Cancel,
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
