/*
 * Builds the four-field password dialog used by both programs when a key file is exported or
 * imported. The constructor creates the labels, masked fields and buttons, then picks one of two
 * layouts by program and applies the catalogue texts. Each showing clears the fields, marks the
 * dialog cancelled and reapplies the texts in the chosen or current language. OK checks the
 * composer's minimum total length before accepting. The help button opens a tutorial page, either
 * through the injected opener or through the maker's site.
 */
#include "common/passwordsdialog.h"

#include "common/dialogs.h"
#include "common/language.h"
#include "common/webpages.h"
#include "core/installation.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvelle {

namespace {

// The same numbers in both programs' catalogues.
constexpr int TitleText = 600;
constexpr int PartText = 601; // "Part %1"
constexpr int CancelText = 602;
constexpr int HelpHintText = 603;
constexpr int TotalRuleText = 604; // and its second line, the advice
constexpr int TotalRuleInfoText = 605;

} // namespace

PasswordsDialog::PasswordsDialog(TextCatalogue::Program program, QWidget* parent) : QDialog(parent), m_program(program)
{
    setObjectName(QStringLiteral("Form14"));
    setModal(true);
    (void)programCatalogue(program);
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = new QLabel(this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setMaxLength(MaxPartLength);
        edit->setEchoMode(QLineEdit::Password);
        m_fields[i] = edit;
    }
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    if (program == TextCatalogue::Program::Composer)
        layOutForExport();
    else
        layOutForImport();
    connect(m_ok, &QPushButton::clicked, this, &PasswordsDialog::okClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    applyTexts();
}

void PasswordsDialog::layOutForExport()
{
    m_ok->setObjectName(QStringLiteral("OkButton"));
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_help = new QPushButton(QStringLiteral("?"), this);
    m_help->setObjectName(QStringLiteral("HelpButton"));
    connect(m_help, &QPushButton::clicked, this, &PasswordsDialog::helpClicked);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        // Two columns of two. Part 1 has its label on row 0 and its field on row 1 of column 0.
        // Part 2 uses the same rows in column 1. Parts 3 and 4 fill rows 2 and 3.
        grid->addWidget(m_labels[i], 2 * (i / 2), i % 2);
        grid->addWidget(m_fields[i], 2 * (i / 2) + 1, i % 2);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_help);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
}

void PasswordsDialog::layOutForImport()
{
    m_ok->setObjectName(QStringLiteral("OK"));
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    // The import layout has no context-help button in the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        m_fields[i]->setMinimumWidth(260);
        layout->addWidget(m_labels[i]);
        layout->addWidget(m_fields[i]);
    }
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // Without this, sizeHint would measure empty labels and a blank Cancel button.
    applyTexts(); // the fixed size fits the texts
    setFixedSize(sizeHint());
}

QStringList PasswordsDialog::parts() const
{
    return {m_fields[0]->text(), m_fields[1]->text(), m_fields[2]->text(), m_fields[3]->text()};
}

void PasswordsDialog::clearParts()
{
    for (QLineEdit* e : m_fields)
        e->clear();
}

void PasswordsDialog::showEvent(QShowEvent* event)
{
    // Nothing typed for an earlier file may be offered again.
    clearParts();
    // Any close other than OK counts as cancelled; only okClicked clears this flag.
    m_cancelled = true;
    // The language may have changed since the last showing, through setLanguageIndex or the
    // program's own switch.
    applyTexts();
    m_fields[0]->setFocus();
    QDialog::showEvent(event);
}

QString PasswordsDialog::text(int n) const
{
    // An index set with setLanguageIndex wins over the program's current language. 1 means French
    // and any other value means English.
    const int index = m_language.value_or(currentLanguageIndex());
    return programCatalogue().text(index == 1 ? TextCatalogue::French : TextCatalogue::English, n);
}

void PasswordsDialog::applyTexts()
{
    setWindowTitle(text(TitleText));
    for (int i = 0; i < 4; ++i)
        m_labels[i]->setText(text(PartText).arg(i + 1));
    m_cancel->setText(text(CancelText));
    if (m_help)
        m_help->setToolTip(text(HelpHintText));
}

void PasswordsDialog::okClicked()
{
    if (m_program == TextCatalogue::Program::Composer) {
        // For example, parts "abc", "defg", "" and "12" total 9, which is below MinTotal (10). The
        // rule text is shown, the dialog stays open and m_cancelled stays true.
        qsizetype total = 0;
        for (const QString& p : parts())
            total += p.size();
        if (total < MinTotal) {
            dialogs().information(this, windowTitle(),
                                  text(TotalRuleText) + QLatin1Char('\n') + text(TotalRuleInfoText));
            return;
        }
    }
    m_cancelled = false;
    accept();
}

void PasswordsDialog::helpClicked()
{
    const bool french = m_language.value_or(currentLanguageIndex()) == 1;
    const QString page = french ? QStringLiteral("/fr/tutoriel-2-2") : QStringLiteral("/tutorial-2-2");
    // An injected opener replaces the default call to the maker's site.
    const Status opened = m_openPage ? m_openPage(page) : openMakerPage(InstallationConstants(), page);
    // A failed open is reported but leaves the dialog open.
    if (!opened)
        dialogs().error(this, windowTitle(), opened.error());
}

} // namespace orvelle
