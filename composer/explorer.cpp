// The composer main window's explorer pane: the folder shown, the recent folders, closing, the
// layouts, the count in its status bar, the preview of a file and the configuration's explorer page.
#include "composer/mainwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/mrumenu.h"
#include "common/preview.h"
#include "composer/configwindow.h"
#include "composer/explorerview.h"
#include "composer/maintexts.h"

#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

namespace orvelle {

void ComposerMainWindow::connectExplorer()
{
    connect(OpFolder, &QToolButton::clicked, this, &ComposerMainWindow::openFolder);
    connect(CloseFolder, &QToolButton::clicked, this, &ComposerMainWindow::closeFolder);
    connect(m_recentFolders, &MRUPair::chosen, this, &ComposerMainWindow::openRecentFolder);
    // The count and "Close folder" follow every listing of the folder: a reload that lists nothing
    // (every kind switched off, the folder emptied or deleted) places no thumbnail to say so.
    connect(Folder, &ExplorerView::listed, this, &ComposerMainWindow::showFolderCount);
    connect(Folder, &ExplorerView::thumbnailCreated, this, &ComposerMainWindow::showFolderCount);
    connect(Folder, &ExplorerView::fileActivated, this, [this](const QString& path) {
        if (Folder->imageCount() > 0)
            m_preview->showFile(path);
    });
    ConfigWindow* c = m_config;
    connect(c, &ConfigWindow::thumbnailHeightChanged, Folder, &ExplorerView::setThumbnailHeight);
    connect(c, &ConfigWindow::thumbnailWidthChanged, Folder, &ExplorerView::setThumbnailWidth);
    connect(c, &ConfigWindow::horizontalSpacingChanged, Folder, &ExplorerView::setHorizontalSpacing);
    connect(c, &ConfigWindow::verticalSpacingChanged, Folder, &ExplorerView::setVerticalSpacing);
    connect(c, &ConfigWindow::clippingChanged, Folder, &ExplorerView::setClipping);
    connect(c, &ConfigWindow::topTextChanged, Folder, &ExplorerView::setTopText);
    connect(c, &ConfigWindow::bottomTextChanged, Folder, &ExplorerView::setBottomText);
    connect(c, &ConfigWindow::sortingChanged, Folder, &ExplorerView::setSorting);
    connect(c, &ConfigWindow::qualityChanged, Folder, &ExplorerView::setQuality);
    connect(c, &ConfigWindow::regenerateThumbnails, Folder, &ExplorerView::regenerate);
}

void ComposerMainWindow::showFolder(const QString& folder)
{
    BusyCursor busy;
    Folder->setFolder(folder);
}

void ComposerMainWindow::showFolderCount(int count)
{
    CloseFolder->setEnabled(count > 0);
    if (count == 0)
        m_folderStatus->clear();
    else
        m_folderStatus->setText(QString::number(count) +
                                text(count == 1 ? maintext::ExplorerImage : maintext::ExplorerImages));
}

void ComposerMainWindow::openFolder()
{
    const QString folder = dialogs().folder(this, QStringLiteral("Open Folder"), Folder->folder());
    if (folder.isEmpty())
        return;
    showFolder(folder);
    m_recentFolders->add(folder);
}

void ComposerMainWindow::openRecentFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir()) {
        dialogs().information(this, QString(), text(maintext::FileGone));
        m_recentFolders->remove(folder);
        return;
    }
    showFolder(folder);
}

void ComposerMainWindow::closeFolder()
{
    if (!dialogs().question(this, QString(), QStringLiteral("Close ") + Folder->folder() + QStringLiteral(" ?")))
        return;
    Folder->clearFolder();
}

void ComposerMainWindow::setExplorerLayout(int layout)
{
    Folder->setLayoutMode(layout);
}

} // namespace orvelle
