/*
 * Shows a modal dialog that collects four masked password parts, checks on OK that together they
 * hold at least MinTotal characters, and opens a help page on request. Each showing wipes the
 * fields, marks the dialog cancelled and reapplies English or French texts from m_language. Only
 * an OK that passes the length check clears the cancelled flag and accepts, so callers read
 * parts() only when cancelled() is false.
 */
#include "composer/passwordswindow.h"

#include "common/dialogs.h"
#include "common/webpages.h"
#include "core/installation.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvelle {

PasswordsWindow::PasswordsWindow(QString installationRoot, QWidget* parent)
    : QDialog(parent), m_root(std::move(installationRoot))
{
    setObjectName(QStringLiteral("Form14"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Pointers to the public Edit members let the loop store each new field in Edit1 to Edit4 in
    // order.
    QLineEdit** edits[] = {&Edit1, &Edit2, &Edit3, &Edit4};
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = new QLabel(this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setMaxLength(MaxPartLength);
        edit->setEchoMode(QLineEdit::Password);
        *edits[i] = edit;
        // Two columns with each label above its field: i=0 and i=1 use rows 0 and 1, while i=2 and
        // i=3 use rows 2 and 3.
        grid->addWidget(m_labels[i], 2 * (i / 2), i % 2);
        grid->addWidget(edit, 2 * (i / 2) + 1, i % 2);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("OkButton"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_help = new QPushButton(QStringLiteral("?"), this);
    m_help->setObjectName(QStringLiteral("HelpButton"));
    buttons->addWidget(m_help);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &PasswordsWindow::okClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, &PasswordsWindow::helpClicked);
    // Sets texts before the first showing; showEvent applies them again, so a language change
    // takes effect on the next show.
    applyTexts();
}

QStringList PasswordsWindow::parts() const
{
    return {Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text()};
}

void PasswordsWindow::clearParts()
{
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
        e->clear();
}

void PasswordsWindow::showEvent(QShowEvent* event)
{
    // Nothing of an earlier export may be offered again.
    clearParts();
    // Closing by Cancel, Escape or the window frame leaves this true, because only okClicked sets
    // it false.
    m_cancelled = true;
    applyTexts();
    Edit1->setFocus();
    QDialog::showEvent(event);
}

void PasswordsWindow::applyTexts()
{
    // Any index other than 1 falls back to English.
    const bool fr = m_language == 1;
    setWindowTitle(fr ? QStringLiteral("Mots de passe") : QStringLiteral("Passwords"));
    for (int i = 0; i < 4; ++i)
        m_labels[i]->setText((fr ? QStringLiteral("Partie %1") : QStringLiteral("Part %1")).arg(i + 1));
    m_ok->setText(QStringLiteral("OK"));
    m_cancel->setText(fr ? QStringLiteral("Annuler") : QStringLiteral("Cancel"));
    m_help->setToolTip(fr ? QStringLiteral("Voir la page d'aide") : QStringLiteral("View help page"));
}

void PasswordsWindow::okClicked()
{
    qsizetype total = 0;
    // Counts characters across all parts, so empty parts are allowed: 3+0+4+2=9 is refused, while
    // 10+0+0+0=10 passes.
    for (const QString& p : parts())
        total += p.size();
    if (total < MinTotal) {
        const QString text =
            m_language == 1
                ? QStringLiteral(
                      "Le total de caract\u00E8res pr\u00E9sent dans les 4 champs de saisis doit etre compris "
                      "entre 10 et 320.\nINFO : Il n'est pas obligatoire de remplir tous les champs tant que "
                      "le total des caract\u00E8res des 4 champs d\u00E9passe 9. ")
                : QStringLiteral("The total of characters present in the 4 input fields must be between 10 and 320.\n"
                                 "INFO: It is not obligatory to fill all the fields as long as the total of characters "
                                 "of the 4 fields exceeds 9.");
        dialogs().information(this, windowTitle(), text);
        // Returns without accepting, so the dialog stays open with the typed parts kept.
        return;
    }
    m_cancelled = false;
    accept();
}

void PasswordsWindow::helpClicked()
{
    // Reads the installation constants afresh on each click; if the page cannot be opened, the
    // returned status's error is shown.
    const InstallationConstants k = InstallationConstants::load(Installation(m_root).path(Installation::ComposerIni));
    const QString page = m_language == 1 ? QStringLiteral("/fr/tutoriel-2-2") : QStringLiteral("/tutorial-2-2");
    if (Status s = openMakerPage(k, page); !s)
        dialogs().error(this, windowTitle(), s.error());
}

} // namespace orvelle
