#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace orvelle {

// "Password" (Form10): asked once at start when the access lock is on. Whatever way it closes, the
// caller checks typedText() against the access-lock record; there is no second attempt.
class PasswordWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordWindow(QWidget* parent = nullptr);

    QString typedText() const;
    // Empties the field and masks it again, so that nothing typed at one start is offered at the next.
    void reset();

    QLineEdit* passwordField = nullptr;  // "Edit1": the masked password field, at most 40 characters
    QToolButton* ViewPassword = nullptr; // shows the field in clear while it is down
    QPushButton* BOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyLanguage();
};

} // namespace orvelle
