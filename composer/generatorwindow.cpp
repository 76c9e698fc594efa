/*
 * Builds the modal personal-part generator: a read-only line for the generated text, four
 * character-class switches that start checked and stay hidden, and Generate, OK and Cancel
 * buttons. Generate fills the line from generatePersonalPart with the classes the switches give.
 * OK accepts only after the user confirms, and result() then reads the line. The translated texts
 * are set on each showing rather than at construction.
 */
#include "composer/generatorwindow.h"

#include "common/dialogs.h"
#include "common/language.h"
#include "composer/composertext.h"
#include "composer/passwordtexts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvelle {

namespace {
// Used both as the length asked of the generator and as the line's maximum length; QLineEdit cuts
// any longer text set into it to this many characters.
constexpr int GeneratedLength = 200;
}

GeneratorWindow::GeneratorWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form16"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    GeneratedText = new QLineEdit(this);
    GeneratedText->setObjectName(QStringLiteral("GeneratedText"));
    GeneratedText->setReadOnly(true);
    GeneratedText->setMaxLength(GeneratedLength);
    GeneratedText->setMinimumWidth(420);
    layout->addWidget(GeneratedText);
    // Pointers to the member pointers let one loop create all four switches and store each in its
    // field; index 0 to 3 gives the names Switch1 to Switch4.
    QCheckBox** switches[] = {&digitsSwitch, &capitalsSwitch, &smallLettersSwitch, &symbolsSwitch};
    for (int i = 0; i < 4; ++i) {
        auto* s = new QCheckBox(this);
        s->setObjectName(QStringLiteral("Switch%1").arg(i + 1));
        s->setChecked(true);
        // Hidden but checked, so classes() always reports all four classes unless other code
        // changes the switches.
        s->hide();
        *switches[i] = s;
    }
    auto* buttons = new QHBoxLayout;
    Generate = new QPushButton(this);
    Generate->setObjectName(QStringLiteral("Generate"));
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(Generate);
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(Generate, &QPushButton::clicked, this, &GeneratorWindow::generate);
    connect(OkButton, &QPushButton::clicked, this, &GeneratorWindow::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void GeneratorWindow::showEvent(QShowEvent* event)
{
    // Set on every showing, so a language change made while the dialog was closed appears the next
    // time it opens.
    setWindowTitle(composerText(passwordtext::GeneratorTitle));
    Generate->setText(composerText(passwordtext::Generate));
    CancelButton->setText(composerText(passwordtext::Cancel));
    QDialog::showEvent(event);
}

GeneratorClasses GeneratorWindow::classes() const
{
    return GeneratorClasses{digitsSwitch->isChecked(), capitalsSwitch->isChecked(), smallLettersSwitch->isChecked(),
                            symbolsSwitch->isChecked()};
}

QString GeneratorWindow::result() const
{
    return GeneratedText->text();
}

void GeneratorWindow::generate()
{
    GeneratedText->clear();
    // The characters come from the operating system's random source, which needs no seeding.
    GeneratedText->setText(generatePersonalPart(GeneratedLength, classes()));
}

void GeneratorWindow::okClicked()
{
    // If the user answers no, the dialog stays open and the generated text stays in the line.
    if (dialogs().question(this, windowTitle(), composerText(passwordtext::ConfirmPersonalPart)))
        accept();
}

} // namespace orvelle
