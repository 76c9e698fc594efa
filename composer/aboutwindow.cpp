#include "composer/aboutwindow.h"

#include "common/dialogs.h"
#include "common/language.h"
#include "common/webpages.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace orvelle {

ComposerAboutWindow::ComposerAboutWindow(const InstallationConstants& constants, QWidget* parent)
    : QDialog(parent), m_constants(constants)
{
    setObjectName(QStringLiteral("Form4"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The passwords derived from this size are only as stable as the size itself: no resizing, and a
    // damaged setting cannot shrink the window below something that still shows its content.
    setFixedSize(qMax(200, constants.aboutWidth), qMax(150, constants.aboutHeight));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(4);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Image1->installEventFilter(this);
    layout->addWidget(Image1, 1);
    m_version = new QLabel(QStringLiteral("Kestrane Orvelle Free Edition 1.0"), this);
    m_version->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_version);
    Link = new QLabel(this);
    Link->setObjectName(QStringLiteral("Link"));
    Link->setAlignment(Qt::AlignCenter);
    Link->setCursor(Qt::PointingHandCursor);
    Link->setStyleSheet(QStringLiteral("color: rgb(62, 158, 255);"));
    Link->setText(constants.webSite);
    Link->installEventFilter(this);
    layout->addWidget(Link);

    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };
    applyTexts();
}

void ComposerAboutWindow::setPicture(const Picture& picture)
{
    m_picture = picture;
    showPicture();
}

QString ComposerAboutWindow::linkPage(int languageIndex)
{
    return languageIndex == 1 ? QStringLiteral("/fr/accueil") : QString();
}

void ComposerAboutWindow::showPicture()
{
    if (m_picture.isNull()) {
        Image1->clear();
        return;
    }
    // The picture is scaled down, never up, to the room the window leaves it.
    QPixmap pm = QPixmap::fromImage(m_picture.toQImage());
    const QSize room(width(), std::max(1, height() - 60));
    if (pm.width() > room.width() || pm.height() > room.height())
        pm = pm.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Image1->setPixmap(pm);
}

void ComposerAboutWindow::applyTexts()
{
    const bool french = currentLanguageIndex() == 1;
    setWindowTitle(french ? QStringLiteral("\u00C0 propos d'Orvelle") : QStringLiteral("About Orvelle"));
    Image1->setToolTip(french ? QStringLiteral("Cliquez sur l'image pour fermer \u00C0 propos d'Orvelle")
                              : QStringLiteral("Click on the image to close About Orvelle"));
}

void ComposerAboutWindow::showEvent(QShowEvent* event)
{
    applyTexts();
    showPicture();
    QDialog::showEvent(event);
}

void ComposerAboutWindow::openLink()
{
    if (Status opened = m_openPage(linkPage(currentLanguageIndex())); !opened)
        dialogs().error(this, windowTitle(), opened.error());
}

bool ComposerAboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Image1) {
            accept();
            return true;
        }
        if (watched == Link) {
            openLink();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvelle
