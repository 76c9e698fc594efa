/*
 * Dialog that writes a new access-lock record. Two password fields drive the OK button through
 * updateOk. okClicked calls writeRecord, which reads the enciphered About picture back from the
 * record, hides either the password's lock text or the no-lock marker in its pixels, and enciphers
 * it again under the same installation password. The typed password is cleared once the record is
 * saved.
 */
#include "composer/changepasswordwindow.h"

#include "common/dialogs.h"
#include "common/language.h"
#include "composer/composertext.h"
#include "composer/passwordtexts.h"
#include "core/accesslock.h"
#include "core/carrier.h"
#include "core/listfile.h"
#include "imaging/codecs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvelle {

ChangePasswordWindow::ChangePasswordWindow(QString installationRoot, QWidget* parent)
    : QDialog(parent), m_installation(std::move(installationRoot)),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni)))
{
    setObjectName(QStringLiteral("Form11"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_newLabel = new QLabel(this);
    newPasswordField = new QLineEdit(this);
    newPasswordField->setObjectName(QStringLiteral("Edit2"));
    m_confirmLabel = new QLabel(this);
    confirmationField = new QLineEdit(this);
    confirmationField->setObjectName(QStringLiteral("Edit3"));
    for (QLineEdit* e : {newPasswordField, confirmationField}) {
        // MaxLength caps typing in both fields; MinLength is enforced only by updateOk.
        e->setMaxLength(MaxLength);
        e->setEchoMode(QLineEdit::Password);
        connect(e, &QLineEdit::textChanged, this, &ChangePasswordWindow::updateOk);
    }
    ViewPassword = new QToolButton(this);
    ViewPassword->setObjectName(QStringLiteral("ViewPassword"));
    ViewPassword->setCheckable(true);
    ViewPassword->setText(QStringLiteral("\U0001F441"));
    // Switches both fields at once, so the two are always shown or hidden together.
    connect(ViewPassword, &QToolButton::toggled, this, [this](bool down) {
        const auto mode = down ? QLineEdit::Normal : QLineEdit::Password;
        newPasswordField->setEchoMode(mode);
        confirmationField->setEchoMode(mode);
    });
    layout->addWidget(m_newLabel);
    auto* row = new QHBoxLayout;
    row->addWidget(newPasswordField, 1);
    row->addWidget(ViewPassword);
    layout->addLayout(row);
    layout->addWidget(m_confirmLabel);
    layout->addWidget(confirmationField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, &ChangePasswordWindow::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Texts are set here and again in showEvent, so a language change between openings appears on
    // the next show.
    applyTexts();
    updateOk();
}

void ChangePasswordWindow::applyTexts()
{
    setWindowTitle(composerText(passwordtext::ChangeTitle));
    m_newLabel->setText(composerText(passwordtext::EnterNew));
    m_confirmLabel->setText(composerText(passwordtext::ConfirmNew));
    ViewPassword->setToolTip(composerText(passwordtext::ViewHide));
    CancelButton->setText(composerText(passwordtext::Cancel));
}

void ChangePasswordWindow::showEvent(QShowEvent* event)
{
    applyTexts();
    QDialog::showEvent(event);
}

void ChangePasswordWindow::updateOk()
{
    const QString first = newPasswordField->text();
    const QString confirm = confirmationField->text();
    const bool bothEmpty = first.isEmpty() && confirm.isEmpty();
    // Both fields empty means "remove the lock" and is allowed. Otherwise the two must match and
    // have at least MinLength characters. Example: "abcdefghij" typed twice (10 characters)
    // enables OK, 9 characters do not, and an empty first field with "x" confirmed does not.
    OkButton->setEnabled(bothEmpty || (confirm.size() >= MinLength && confirm == first));
}

QString ChangePasswordWindow::recordPath() const
{
    return m_installation.path(QStringLiteral("Contacts/Contact.dll"));
}

Status ChangePasswordWindow::writeRecord(const QString& password)
{
    // The carrier is the record's own picture (the About picture); read it back rather than keep a
    // copy, so that the file stays the single source of that picture.
    const QString path = recordPath();
    // The record is read with the same installation password it is written with below, which is
    // also the password readAccessLock uses at start-up.
    Result<QByteArray> plain = listfile::readEncipheredBytes(path, m_constants.accessLockPassword());
    if (!plain)
        return plain.status();
    Result<Picture> picture = imaging::decode(*plain);
    if (!picture)
        return Status::failure(QStringLiteral("%1: %2").arg(path, picture.error()));
    // An empty lock text means the hash step failed, and it is refused here so that nothing is
    // written.
    QByteArray hidden = password.isEmpty() ? m_constants.noLockMarker().toLatin1() : accesslock::lockText(password);
    if (hidden.isEmpty())
        return Status::failure(QStringLiteral("The password could not be protected: the system's random source or "
                                              "hash failed. The lock was not changed."));
    picture->dropAlpha();
    const RasterView raster = picture->rasterView();
    // Capacity is checked before the raster is touched, so a picture that is too small returns
    // before anything is written.
    if (hidden.size() > GetHiddenDataSpace(raster))
        return Status::failure(QStringLiteral("%1: the picture is too small for the lock record.").arg(path));
    // Clears the hidden area first, so the new text is not written on top of the previous one.
    ClearHiddenText(raster);
    WriteHiddenText(raster, hidden);
    Result<QByteArray> png = imaging::encodePng(*picture, imaging::PngOptions{9, imaging::PngFilter::None, false, 1});
    if (!png)
        return png.status();
    // Every earlier failure returns before this call, so the file on disk changes only here.
    return listfile::writeEncipheredBytes(path, *png, m_constants.accessLockPassword());
}

void ChangePasswordWindow::okClicked()
{
    // Re-evaluates the fields, so the write goes ahead only when the current input is acceptable.
    updateOk();
    if (!OkButton->isEnabled())
        return;
    if (Status s = writeRecord(newPasswordField->text()); !s) {
        dialogs().error(this, windowTitle(), s.error());
        return;
    }
    dialogs().information(this, windowTitle(), composerText(passwordtext::NewSaved));
    // The record holds only the hash now; the typed text has no further use and must not wait in a
    // hidden window for the next opening.
    newPasswordField->clear();
    confirmationField->clear();
    ViewPassword->setChecked(false);
    accept();
}

} // namespace orvelle
