#pragma once

#include "core/installation.h"
#include "core/result.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orvelle {

// "Change password" (Form11): sets or removes the access lock. The record "Contacts/Contact.dll" is
// the About picture, enciphered, whose hidden text is the hash of the lock password (or the no-lock
// marker). No current password is asked: the window is reached only from a running, unlocked
// composer.
class ChangePasswordWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MinLength = 10;
    static constexpr int MaxLength = 40;

    explicit ChangePasswordWindow(QString installationRoot, QWidget* parent = nullptr);

    QString recordPath() const;
    // Writes the record for a password, or for no lock when password is empty.
    Status writeRecord(const QString& password);

    QLineEdit* newPasswordField;  // "Edit2": the new password
    QLineEdit* confirmationField; // "Edit3": its confirmation
    QToolButton* ViewPassword;
    QPushButton* OkButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateOk();
    void okClicked();
    void applyTexts();

    Installation m_installation;
    InstallationConstants m_constants;
    QLabel* m_newLabel;
    QLabel* m_confirmLabel;
};

} // namespace orvelle
