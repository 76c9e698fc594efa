/*
 * Shows a modal prompt with a masked field of at most 40 characters, a checkable button that
 * switches the field between masked and clear, and a default OK button that accepts the dialog.
 * The caller reads typedText() after it closes. reset() empties the field and releases the button,
 * which masks the field again through the button's toggled connection. The title and the button's
 * hints are taken from the composer catalogue each time the window is shown.
 */
#include "composer/passwordwindow.h"

#include "common/language.h"
#include "composer/composertext.h"
#include "composer/passwordtexts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvelle {

PasswordWindow::PasswordWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form10"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    passwordField = new QLineEdit(this);
    passwordField->setObjectName(QStringLiteral("Edit1"));
    passwordField->setMaxLength(40);
    passwordField->setEchoMode(QLineEdit::Password);
    passwordField->setAlignment(Qt::AlignCenter);
    passwordField->setMinimumWidth(260);

    ViewPassword = new QToolButton(this);
    ViewPassword->setObjectName(QStringLiteral("ViewPassword"));
    ViewPassword->setCheckable(true);
    ViewPassword->setText(QStringLiteral("\u25C9"));
    // Only this connection changes the echo mode, so unchecking the button, as reset() does, is
    // what masks the field again.
    connect(ViewPassword, &QToolButton::toggled, this,
            [this](bool down) { passwordField->setEchoMode(down ? QLineEdit::Normal : QLineEdit::Password); });

    BOK = new QPushButton(QStringLiteral("OK"), this);
    BOK->setObjectName(QStringLiteral("BOK"));
    BOK->setDefault(true);
    connect(BOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* field = new QHBoxLayout;
    field->addWidget(passwordField, 1);
    field->addWidget(ViewPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BOK);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(field);
    layout->addLayout(buttons);
    // The size is fixed before applyLanguage() runs; the title and hints it sets do not change the
    // layout's size hint.
    setFixedSize(sizeHint());
    applyLanguage();
}

QString PasswordWindow::typedText() const
{
    return passwordField->text();
}

void PasswordWindow::reset()
{
    passwordField->clear();
    ViewPassword->setChecked(false);
}

void PasswordWindow::showEvent(QShowEvent* event)
{
    // Texts are set again at each showing, so a language chosen after construction appears here.
    applyLanguage();
    // Focus goes to the field so typing starts there without a click.
    passwordField->setFocus();
    QDialog::showEvent(event);
}

void PasswordWindow::applyLanguage()
{
    setWindowTitle(composerText(passwordtext::PromptTitle));
    const QString hint = composerText(passwordtext::ViewHide);
    ViewPassword->setToolTip(hint);
    ViewPassword->setStatusTip(hint);
}

} // namespace orvelle
