/*
 * Builds the modal four-part password dialog and tracks whether it was closed with OK. The
 * constructor lays out the four masked fields and the two buttons once. On every opening,
 * showEvent relabels them in the current language, empties the fields and sets the cancelled flag
 * back to 1. A caller therefore reads parts() and cancelled() after exec() returns, then calls
 * forgetParts() once the parts are used.
 */
#include "reader/passwordswindow.h"

#include "common/language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvelle {

PasswordsWindow::PasswordsWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form14"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    // Pointers to the public members let one loop create each field and store it in Edit1 to Edit4
    // in turn.
    QLineEdit** fields[4] = {&Edit1, &Edit2, &Edit3, &Edit4};
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = new QLabel(this);
        layout->addWidget(m_labels[i]);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setMaxLength(40);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumWidth(260);
        layout->addWidget(edit);
        *fields[i] = edit;
    }
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    Cancel = new QPushButton(this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    buttons->addWidget(OK);
    buttons->addStretch(1);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
    // The size is taken once, before any label or Cancel text is set, and stays fixed afterwards.
    setFixedSize(sizeHint());

    // Only OK clears the flag; Cancel, the close button and Escape all leave the 1 that showEvent
    // set.
    connect(OK, &QPushButton::clicked, this, [this] {
        m_cancelled = 0;
        accept();
    });
    connect(Cancel, &QPushButton::clicked, this, [this] {
        m_cancelled = 1;
        reject();
    });
}

QStringList PasswordsWindow::parts() const
{
    return {Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text()};
}

void PasswordsWindow::forgetParts()
{
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
        e->clear();
}

void PasswordsWindow::showEvent(QShowEvent* event)
{
    // Language index 1 gets French; every other index gets English.
    const bool french = currentLanguageIndex() == 1;
    setWindowTitle(french ? QStringLiteral("Mots de passe") : QStringLiteral("Passwords"));
    for (int i = 0; i < 4; ++i)
        m_labels[i]->setText((french ? QStringLiteral("Partie %1") : QStringLiteral("Part %1")).arg(i + 1));
    Cancel->setText(french ? QStringLiteral("Annuler") : QStringLiteral("Cancel"));
    // Clearing here means each opening starts with empty fields, even if the caller never called
    // forgetParts.
    forgetParts();
    m_cancelled = 1;
    Edit1->setFocus();
    QDialog::showEvent(event);
}

} // namespace orvelle
