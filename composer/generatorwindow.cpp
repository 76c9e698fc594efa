#include "composer/generatorwindow.h"

#include "common/dialogs.h"
#include "common/language.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvelle {

namespace {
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
    QCheckBox** switches[] = {&Switch1, &Switch2, &Switch3, &Switch4};
    for (int i = 0; i < 4; ++i) {
        auto* s = new QCheckBox(this);
        s->setObjectName(QStringLiteral("Switch%1").arg(i + 1));
        s->setChecked(true);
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
    const bool fr = currentLanguageIndex() == 1;
    setWindowTitle(fr ? QStringLiteral("G\u00E9n\u00E9rateur de mot de passe") : QStringLiteral("Password Generator"));
    Generate->setText(fr ? QStringLiteral("G\u00E9n\u00E9rer") : QStringLiteral("Generate"));
    CancelButton->setText(fr ? QStringLiteral("Annuler") : QStringLiteral("Cancel"));
    QDialog::showEvent(event);
}

GeneratorClasses GeneratorWindow::classes() const
{
    return GeneratorClasses{Switch1->isChecked(), Switch2->isChecked(), Switch3->isChecked(), Switch4->isChecked()};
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
    const bool fr = currentLanguageIndex() == 1;
    const QString question =
        fr ? QStringLiteral("D\u00E9sirez-vous vraiment changer la partie personnelle des cl\u00E9s ?")
           : QStringLiteral("Do you really want to change the personal part of the keys?");
    if (dialogs().question(this, windowTitle(), question))
        accept();
}

} // namespace orvelle
