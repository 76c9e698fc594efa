/*
 * The composer's About window shows the access-lock picture, scaled to fit, with texts from the
 * composer catalogue. The constructor makes sure the catalogue is filled before applyTexts reads
 * it. The picture is laid out again each time the window is shown, once its size is known.
 */
#include "composer/aboutwindow.h"

#include "common/language.h"
#include "common/textcatalogue.h"

#include <QLabel>
#include <QPixmap>

namespace orvelle {

namespace {

constexpr int TitleText = 606;
constexpr int PictureHintText = 607;
constexpr int VersionText = 634; // the same in both languages: the product's name

} // namespace

ComposerAboutWindow::ComposerAboutWindow(const InstallationConstants& constants, QWidget* parent)
    : AboutDialog(constants, QString(), parent)
{
    (void)programCatalogue(TextCatalogue::Program::Composer);
    // With an ignored size policy, the label's pixmap does not set the window's size; showPicture
    // fits the pixmap to the window instead.
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    applyTexts();
}

void ComposerAboutWindow::setPicture(const Picture& picture)
{
    m_picture = picture;
    showPicture();
}

void ComposerAboutWindow::showPicture()
{
    if (m_picture.isNull()) {
        Image1->clear();
        return;
    }
    // The picture is scaled down, never up, to the room the window leaves it.
    QPixmap pm = QPixmap::fromImage(m_picture.toQImage());
    // Example: in a 400 x 300 window, an 800 x 600 picture gets a room of 400 x 240 and is scaled
    // to 320 x 240. A 100 x 100 picture stays as it is.
    const QSize room(width(), std::max(1, height() - 60));
    if (pm.width() > room.width() || pm.height() > room.height())
        pm = pm.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Image1->setPixmap(pm);
}

void ComposerAboutWindow::applyTexts()
{
    // Language index 1 selects French; any other index selects English.
    const int language = currentLanguageIndex() == 1 ? TextCatalogue::French : TextCatalogue::English;
    setWindowTitle(programCatalogue().text(language, TitleText));
    Image1->setToolTip(programCatalogue().text(language, PictureHintText));
    versionLine()->setText(programCatalogue().text(language, VersionText));
}

void ComposerAboutWindow::showEvent(QShowEvent* event)
{
    showPicture();
    AboutDialog::showEvent(event);
}

} // namespace orvelle
