#include "reader/aboutwindow.h"

#include "common/language.h"

#include <QEvent>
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
    for (int i = -height; i < width; i += 26)
        p.drawLine(i, height, i + height, 0);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(235, 235, 235));
    p.drawText(pm.rect().adjusted(0, 0, 0, -height / 3), Qt::AlignCenter, QStringLiteral("Orvelle Reader"));
    return pm;
}

} // namespace

AboutWindow::AboutWindow(const InstallationConstants& constants, QWidget* parent)
    : QDialog(parent), m_constants(constants)
{
    setObjectName(QStringLiteral("Form4"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(qMax(200, constants.aboutWidth), qMax(150, constants.aboutHeight));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(6);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(banner(width(), height() * 2 / 3));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->installEventFilter(this);
    layout->addWidget(Image1);
    m_version = new QLabel(QStringLiteral("Orvelle Reader V1.0"), this);
    m_version->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_version);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    Link = new QLabel(this);
    Link->setObjectName(QStringLiteral("Link"));
    Link->setAlignment(Qt::AlignCenter);
    Link->setCursor(Qt::PointingHandCursor);
    Link->setStyleSheet(QStringLiteral("color: rgb(62, 158, 255);"));
    Link->setText(constants.webSite);
    Link->installEventFilter(this);
    layout->addWidget(Link);
    layout->addStretch(1);
}

void AboutWindow::showEvent(QShowEvent* event)
{
    const int language = currentLanguageIndex() == 1 ? TextCatalogue::French : TextCatalogue::English;
    setWindowTitle(programCatalogue().text(language, 19));
    Image1->setToolTip(programCatalogue().text(language, 381));
    m_title->setText(programCatalogue().text(language, 382));
    QDialog::showEvent(event);
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Image1) {
            accept();
            return true;
        }
        if (watched == Link && m_openPage) {
            m_openPage(currentLanguageIndex() == 1 ? QStringLiteral("/fr/accueil") : QString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvelle
