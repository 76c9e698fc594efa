// The composer main window's arrangement: the docking layouts behind the three workspaces, the
// default arrangement, the text pane's height and fitting the views when the window changes size.
#include "composer/mainwindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/docklayout.h"
#include "common/formstorage.h"
#include "common/language.h"
#include "common/mrumenu.h"
#include "common/preview.h"
#include "common/progress.h"
#include "common/settingsfile.h"
#include "common/textcatalogue.h"
#include "common/webpages.h"
#include "composer/aboutwindow.h"
#include "composer/accessmodewindow.h"
#include "composer/changepasswordwindow.h"
#include "composer/configwindow.h"
#include "composer/contactwindow.h"
#include "composer/passwordwindow.h"
#include "composer/saveaswindow.h"
#include "core/accesslock.h"
#include "core/ansi.h"
#include "core/listfile.h"
#include "imaging/widgets/imageview.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace orvelle {

namespace {

// "Adjust to workspace height" leaves this much of the workspace to the image panes.
constexpr int ImagePanesReserve = 60;

} // namespace

QSize ComposerMainWindow::firstOpeningSize(const QSize& available)
{
    return QSize(std::max(900, available.width() * 4 / 5), std::max(620, available.height() * 17 / 20));
}

bool ComposerMainWindow::docksSideBySide() const
{
    const Qt::DockWidgetArea workspace = dockWidgetArea(DockHide), explorer = dockWidgetArea(DockHideThumb);
    const bool across = (workspace == Qt::LeftDockWidgetArea && explorer == Qt::RightDockWidgetArea) ||
                        (workspace == Qt::RightDockWidgetArea && explorer == Qt::LeftDockWidgetArea);
    return across && !DockHide->isHidden() && !DockHideThumb->isHidden() && !DockHide->isFloating() &&
           !DockHideThumb->isFloating();
}

void ComposerMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Without a central widget the main window gives a change of width to the explorer alone; the
    // workspace with its two pictures keeps its share instead. The docks already have their new
    // widths here: the layout ran before this handler.
    if (m_layoutSettled && docksSideBySide() && event->oldSize().width() > 0 &&
        event->oldSize().width() != event->size().width()) {
        const int total = DockHide->width() + DockHideThumb->width();
        const int workspace = int(std::lround(total * m_workspaceShare));
        resizeDocks({DockHide, DockHideThumb}, {workspace, total - workspace}, Qt::Horizontal);
    }
    m_laidOutSize = size();
    // The panes take their new size once the layout has run.
    QTimer::singleShot(0, this, [this] { fitViews(); });
}

void ComposerMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_layoutSettled) {
        QTimer::singleShot(0, this, [this] {
            if (m_builtInLayout)
                applyDefaultArrangement();
            setTextPaneHeight(m_textPaneHeight);
            m_layoutSettled = true;
        });
    }
}

void ComposerMainWindow::fitViews()
{
    for (imaging::ImageView* v : {VisibleImg, HideImg}) {
        if (v->imageWidth() >= 2)
            v->fit();
    }
}

int ComposerMainWindow::textPaneHeight() const
{
    return m_textPane->height();
}

void ComposerMainWindow::setTextPaneHeight(int height)
{
    const int total = m_workspaceSplitter->height() - m_workspaceSplitter->handleWidth();
    if (total <= 0) {
        m_textPane->resize(m_textPane->width(), height);
        return;
    }
    m_workspaceSplitter->setSizes({std::max(0, total - height), height});
}

void ComposerMainWindow::toggleTextPaneHeight()
{
    // The workspace here is the area below the workspace tool bar, which the splitter shares between
    // the image panes and the text pane.
    const int workspace = m_workspaceSplitter->height();
    if (workspace == textPaneHeight() + ImagePanesReserve)
        setTextPaneHeight(TextPaneDefaultHeight);
    else
        setTextPaneHeight(workspace - ImagePanesReserve);
}

bool ComposerMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_workspaceSplitter && event->type() == QEvent::Resize) {
        auto* resize = static_cast<QResizeEvent*>(event);
        // Until the window has been laid out on screen the pane keeps the height it starts with (the
        // stored one); afterwards every resize of the workspace puts it back to its default height.
        if (!m_layoutSettled)
            QTimer::singleShot(0, this, [this] { setTextPaneHeight(m_textPaneHeight); });
        else if (resize->oldSize().height() != resize->size().height())
            QTimer::singleShot(0, this, [this] { setTextPaneHeight(TextPaneDefaultHeight); });
        return false;
    }
    if ((watched == DockHide || watched == DockHideThumb) && event->type() == QEvent::Resize) {
        // The docks change width while the window keeps its size: the user moved the separator or
        // loaded a layout, and that share is the one to keep from now on.
        if (size() == m_laidOutSize && docksSideBySide()) {
            const int total = DockHide->width() + DockHideThumb->width();
            if (total > 0)
                m_workspaceShare = double(DockHide->width()) / total;
        }
        return false;
    }
    if (handleDrop(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void ComposerMainWindow::loadLayout(int number)
{
    const QString file = layoutFile(number);
    // The first layout is the window's own arrangement until the user saves another over it.
    if (number == 1 && !QFileInfo::exists(file)) {
        m_builtInLayout = true;
        if (isVisible())
            applyDefaultArrangement();
        return;
    }
    const Status loaded = loadDockLayout(*this, file);
    if (!loaded)
        dialogs().error(this, QString(), loaded.error());
    else
        m_builtInLayout = false;
}

void ComposerMainWindow::applyDefaultArrangement()
{
    // The workspace takes about four fifths of the width, the explorer the rest.
    for (QDockWidget* d : {DockHide, DockHideThumb}) {
        d->setFloating(false);
        d->show();
    }
    addDockWidget(Qt::LeftDockWidgetArea, DockHide);
    addDockWidget(Qt::RightDockWidgetArea, DockHideThumb);
    const int explorer = std::max(200, width() / 5);
    resizeDocks({DockHide, DockHideThumb}, {width() - explorer, explorer}, Qt::Horizontal);
}

void ComposerMainWindow::saveLayout(int number, int question)
{
    if (!dialogs().question(this, QString(), text(question)))
        return;
    const Status saved = saveDockLayout(*this, layoutFile(number));
    if (!saved)
        dialogs().error(this, QString(), saved.error());
}

QString ComposerMainWindow::layoutFile(int number) const
{
    return m_installation.path(QStringLiteral("Config/Workspace%1.xml").arg(number));
}

void ComposerMainWindow::loadWorkspace(int number)
{
    QAction* items[] = {m_workspace1Action, m_workspace2Action, m_workspace3Action};
    if (number < 1 || number > 3)
        return;
    items[number - 1]->setChecked(true);
    loadLayout(number);
}

void ComposerMainWindow::saveWorkspace(int number)
{
    // The first workspace is the window's own: only the second and third can be saved over.
    if (number == 2)
        saveLayout(2, 205);
    else if (number == 3)
        saveLayout(3, 204);
}

} // namespace orvelle
