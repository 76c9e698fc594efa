#pragma once

#include "core/contacts.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orvelle {

// The personal-part generator (Form16): makes a 200-character personal part. OK asks before it
// changes the personal part of all keys made from then on.
class GeneratorWindow : public QDialog
{
    Q_OBJECT

public:
    explicit GeneratorWindow(QWidget* parent = nullptr);

    // The text accepted by OK.
    QString result() const;
    // Which character classes the generator draws from (switches 1-4; all on, not shown).
    GeneratorClasses classes() const;

    QLineEdit* GeneratedText;
    QPushButton* Generate;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QCheckBox* digitsSwitch;       // "Switch1": digits
    QCheckBox* capitalsSwitch;     // "Switch2": capital letters
    QCheckBox* smallLettersSwitch; // "Switch3": small letters
    QCheckBox* symbolsSwitch;      // "Switch4": punctuation, symbols and U+00A1-U+00FF

protected:
    void showEvent(QShowEvent* event) override;

private:
    void generate();
    void okClicked();
};

} // namespace orvelle
