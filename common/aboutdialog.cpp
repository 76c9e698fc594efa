/*
 * Builds the fixed-size About window shared by both programs: a picture label, a version line and
 * a link label laid out in a column. Clicks on the two labels arrive through eventFilter. The
 * picture closes the window, and the link goes through a replaceable page opener. Subclasses
 * supply the texts in applyTexts, called on every show.
 */
#include "common/aboutdialog.h"

#include "common/dialogs.h"
#include "common/language.h"
#include "common/webpages.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace orvelle {

AboutDialog::AboutDialog(const InstallationConstants& constants, const QString& version, QWidget* parent)
    : QDialog(parent), m_constants(constants)
{
    setObjectName(QStringLiteral("Form4"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The passwords derived from this size are only as stable as the size itself: no resizing, and a
    // damaged setting cannot shrink the window below something that still shows its content.
    setFixedSize(qMax(200, constants.aboutWidth), qMax(150, constants.aboutHeight));

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 8);
    m_column->setSpacing(4);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so clicks on both labels are caught by this dialog's
    // eventFilter.
    Image1->installEventFilter(this);
    m_column->addWidget(Image1, 1);
    m_versionLine = new QLabel(version, this);
    m_versionLine->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_versionLine);
    Link = new QLabel(this);
    Link->setObjectName(QStringLiteral("Link"));
    Link->setAlignment(Qt::AlignCenter);
    Link->setCursor(Qt::PointingHandCursor);
    Link->setStyleSheet(QStringLiteral("color: rgb(62, 158, 255);"));
    Link->setText(constants.webSite);
    Link->installEventFilter(this);
    m_column->addWidget(Link);

    // Captures the member copy of the constants, not the constructor argument, which may not
    // outlive the window.
    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };
}

QString AboutDialog::linkPage(int languageIndex)
{
    // Index 1 gets its own page; every other index, including -1, opens the site root.
    return languageIndex == 1 ? QStringLiteral("/fr/accueil") : QString();
}

void AboutDialog::showEvent(QShowEvent* event)
{
    // Texts are applied before the base class shows the window, so it never appears with old
    // wording.
    applyTexts();
    QDialog::showEvent(event);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Acting on release matches a normal click.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Image1) {
            accept();
            return true;
        }
        if (watched == Link) {
            // The language is read at click time, so a change made while the window is open is
            // used.
            if (Status opened = m_openPage(linkPage(currentLanguageIndex())); !opened)
                dialogs().error(this, windowTitle(), opened.error());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvelle
