/*
 * Builds the reader's about window on AboutDialog: a banner drawn in code on Image1, a
 * word-wrapped title label placed just before Link, and captions taken from the catalogue in
 * English or French.
 */
#include "reader/aboutwindow.h"

#include "common/language.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace orvelle {

namespace {

QPixmap banner(int width, int height)
{
    QPixmap pm(width, height);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(18, 28, 44));
    g.setColorAt(1, QColor(42, 78, 120));
    p.fillRect(pm.rect(), g);
    p.setPen(QPen(QColor(62, 158, 255, 90), 2));
    // Lines at 45 degrees every 26 pixels. Starting at minus the height lets the first lines reach
    // into the left corner, so the stripes cover the whole banner.
    for (int i = -height; i < width; i += 26)
        p.drawLine(i, height, i + height, 0);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(235, 235, 235));
    // The bottom third is cut from the text rectangle, so on a 200-pixel banner the name is
    // centred in the top 134 pixels.
    p.drawText(pm.rect().adjusted(0, 0, 0, -height / 3), Qt::AlignCenter, QStringLiteral("Orvelle Reader"));
    return pm;
}

} // namespace

ReaderAboutWindow::ReaderAboutWindow(const InstallationConstants& constants, QWidget* parent)
    : AboutDialog(constants, QStringLiteral("Orvelle Reader V1.0"), parent)
{
    QVBoxLayout* layout = column();
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(6);
    layout->setStretchFactor(Image1, 0);
    Image1->setPixmap(banner(width(), height() * 2 / 3));
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    layout->insertWidget(layout->indexOf(Link), m_title);
    layout->addStretch(1);
}

void ReaderAboutWindow::applyTexts()
{
    // Language index 1 selects French; any other index falls back to English.
    const int language = currentLanguageIndex() == 1 ? TextCatalogue::French : TextCatalogue::English;
    setWindowTitle(programCatalogue().text(language, 19));
    Image1->setToolTip(programCatalogue().text(language, 381));
    m_title->setText(programCatalogue().text(language, 382));
}

} // namespace orvelle
