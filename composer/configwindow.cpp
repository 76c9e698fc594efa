#include "composer/configwindow.h"

#include "common/dialogs.h"
#include "composer/generatorwindow.h"
#include "composer/personalpart.h"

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

    Result<QString> stored = personalpart::load(m_installation, m_constants);
    if (!stored) {
        dialogs().error(this, windowTitle(), stored.error());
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
}

} // namespace orvelle
