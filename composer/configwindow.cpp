#include "composer/configwindow.h"

#include "common/dialogs.h"
#include "composer/generatorwindow.h"
#include "composer/personalpart.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvelle {

ConfigWindow::ConfigWindow(QString installationRoot, QWidget* parent)
    : QDialog(parent), m_installation(std::move(installationRoot)),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni)))
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Configuration"));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    Workspace = new QWidget(PageControl1);
    Workspace->setObjectName(QStringLiteral("Workspace"));
    PageControl1->addTab(Workspace, QStringLiteral("Workspace"));
    layout->addWidget(PageControl1);

    auto* page = new QVBoxLayout(Workspace);
    GroupBox10 = new QGroupBox(Workspace);
    GroupBox10->setObjectName(QStringLiteral("GroupBox10"));
    auto* row = new QHBoxLayout(GroupBox10);
    PPIDK = new QLineEdit(GroupBox10);
    PPIDK->setObjectName(QStringLiteral("PPIDK"));
    PPIDK->setMaxLength(personalpart::MaxLength);
    PPGenerator = new QToolButton(GroupBox10);
    PPGenerator->setObjectName(QStringLiteral("PPGenerator"));
    PPGenerator->setText(QStringLiteral("\u2026"));
    row->addWidget(PPIDK, 1);
    row->addWidget(PPGenerator);
    page->addWidget(GroupBox10);
    page->addStretch();
    PPK = new QLineEdit(this);
    PPK->setObjectName(QStringLiteral("PPK"));
    PPK->setMaxLength(personalpart::MaxLength);
    PPK->hide();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok);
    layout->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    m_generator = new GeneratorWindow(this);
    connect(PPGenerator, &QToolButton::clicked, this, &ConfigWindow::openGenerator);

    m_texts.caption(GroupBox10, 149);
    m_texts.hint(PPIDK, 113);
    m_texts.text(160, [this](const QString& t) { PageControl1->setTabText(PageControl1->indexOf(Workspace), t); });
    LanguageSwitch::instance().addWindow(this, [this](int id) { SetLangue(id); });
    SetLangue(LanguageSwitch::instance().currentId());

    // Wide enough for the longest personal part a user sees here: the placeholder of either language.
    const QFontMetrics metrics(PPIDK->font());
    const int placeholderWidth =
        std::max(metrics.horizontalAdvance(personalpart::placeholder(0)),
                 metrics.horizontalAdvance(personalpart::placeholder(1)));
    PPIDK->setMinimumWidth(placeholderWidth + 4 * metrics.averageCharWidth());

    Result<QString> stored = personalpart::load(m_installation, m_constants);
    if (!stored) {
        // A file that exists but cannot be read may still hold the user's part: it is kept until the
        // generator gives a new one, so that closing this window cannot erase it.
        m_keepStoredFile = QFileInfo::exists(personalpart::filePath(m_installation));
        QString message = stored.error();
        if (m_keepStoredFile)
            message += QLatin1Char('\n') +
                       (currentLanguageIndex() == 1
                            ? QStringLiteral("Le fichier est conserv\u00E9 tel quel : il ne sera remplac\u00E9 que "
                                             "par une nouvelle partie personnelle du g\u00E9n\u00E9rateur.")
                            : QStringLiteral("The file is kept as it is: only a new personal part from the "
                                             "generator will replace it."));
        dialogs().error(this, windowTitle(), message);
    } else {
        PPK->setText(*stored);
        PPIDK->setText(*stored);
    }
}

void ConfigWindow::SetLangue(int id)
{
    m_texts.SetLangue(id);
    // The generator button has no catalogue entry of its own.
    PPGenerator->setToolTip(id == TextCatalogue::French ? QStringLiteral("G\u00E9n\u00E9rateur de partie personnelle")
                                                        : QStringLiteral("Personal part Generator"));
}

QString ConfigWindow::personalPart() const
{
    return PPIDK->text();
}

void ConfigWindow::showEvent(QShowEvent* event)
{
    if (PPIDK->text().isEmpty())
        PPIDK->setText(personalpart::placeholder(currentLanguageIndex()));
    QDialog::showEvent(event);
}

void ConfigWindow::hideEvent(QHideEvent* event)
{
    if (m_keepStoredFile) {
        QDialog::hideEvent(event);
        return;
    }
    if (Status s = personalpart::save(m_installation, m_constants, PPK->text()); !s)
        dialogs().error(this, windowTitle(), s.error());
    QDialog::hideEvent(event);
}

void ConfigWindow::openGenerator()
{
    if (m_generator->exec() != QDialog::Accepted)
        return;
    PPIDK->setText(m_generator->result());
    PPK->setText(m_generator->result());
    // The user chose to replace the part, so the file that could not be read may go.
    m_keepStoredFile = false;
}

} // namespace orvelle
