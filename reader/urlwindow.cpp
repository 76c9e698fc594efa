/*
 * A modal dialog that collects a picture address and returns it through url(). OK and Return are
 * enabled only while the field's text passes acceptsText. Each time the dialog is shown, it
 * reloads its translated texts and the prompt, then starts a one-second timer. While the dialog
 * stays on screen, that timer keeps the paste button in step with the clipboard.
 */
#include "reader/urlwindow.h"

#include "common/language.h"
#include "common/textcatalogue.h"
#include "reader/readertexts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvelle {

namespace {

QToolButton* makeButton(QWidget* parent, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    return b;
}

} // namespace

UrlWindow::UrlWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(328, 61);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    urlField = new QLineEdit(this);
    urlField->setObjectName(QStringLiteral("Edit1"));
    // The dialog filters its own field's events; this is what lets eventFilter see mouse presses
    // in the field.
    urlField->installEventFilter(this);
    layout->addWidget(urlField);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    okButton = makeButton(this, "SpeedButton1");
    okButton->setText(QStringLiteral("OK"));
    // OK starts off. Only addressChanged turns it on, once the field's text passes acceptsText.
    okButton->setEnabled(false);
    okButton->setMinimumWidth(80);
    cancelButton = makeButton(this, "SpeedButton2");
    cancelButton->setMinimumWidth(80);
    pasteButton = makeButton(this, "RzToolButton18");
    pasteButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    pasteButton->setEnabled(false);
    helpButton = makeButton(this, "RzToolButton1");
    helpButton->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    bar->addWidget(okButton);
    bar->addWidget(cancelButton);
    bar->addStretch(1);
    bar->addWidget(pasteButton);
    bar->addWidget(helpButton);
    layout->addLayout(bar);

    ClipboardTimer = new QTimer(this);
    ClipboardTimer->setObjectName(QStringLiteral("ClipboardTimer"));
    // The timer is started in showEvent and stopped in hideEvent, so the clipboard is polled only
    // while the dialog is visible.
    ClipboardTimer->setInterval(1000);

    connect(urlField, &QLineEdit::textChanged, this, &UrlWindow::addressChanged);
    // Return in the field does what OK does, once the address is one OK would take.
    connect(urlField, &QLineEdit::returnPressed, this, [this] {
        if (okButton->isEnabled())
            accept();
    });
    connect(okButton, &QToolButton::clicked, this, &UrlWindow::accept);
    connect(cancelButton, &QToolButton::clicked, this, &UrlWindow::reject);
    connect(pasteButton, &QToolButton::clicked, this, &UrlWindow::pasteFromClipboard);
    connect(ClipboardTimer, &QTimer::timeout, this, &UrlWindow::checkClipboard);
}

QString UrlWindow::url() const
{
    return urlField->text();
}

bool UrlWindow::acceptsText(const QString& text)
{
    return text.contains(QLatin1String("http")) && text.contains(QLatin1String(".png"));
}

QString UrlWindow::prompt(int languageIndex)
{
    // The language is passed in explicitly; showEvent passes the current one.
    return catalogueText(TextCatalogue::Program::Reader, languageIndex, readertext::UrlPrompt);
}

void UrlWindow::showEvent(QShowEvent* event)
{
    // The texts are read at each showing, so a language changed while the dialog was hidden
    // appears the next time it opens.
    const auto text = [](int id) { return currentLanguageText(TextCatalogue::Program::Reader, id); };
    setWindowTitle(text(readertext::UrlWindowTitle));
    cancelButton->setText(text(readertext::Cancel));
    pasteButton->setToolTip(text(readertext::PasteFromClipboard));
    helpButton->setToolTip(text(readertext::ViewHelpPage));
    // Setting the prompt fires textChanged, so OK's state is recomputed for the prompt itself.
    urlField->setText(prompt(currentLanguageIndex()));
    // The field is where the user goes first: it takes the focus with the prompt selected, so that
    // typing or pasting replaces it.
    urlField->setFocus(Qt::OtherFocusReason);
    urlField->selectAll();
    // Checked once at once, so the paste button is right before the timer's first tick.
    checkClipboard();
    ClipboardTimer->start();
    QDialog::showEvent(event);
}

void UrlWindow::hideEvent(QHideEvent* event)
{
    ClipboardTimer->stop();
    QDialog::hideEvent(event);
}

bool UrlWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A click into the field clears it, so that the prompt or an earlier address never has to be
    // deleted by hand.
    if (watched == urlField && event->type() == QEvent::MouseButtonPress)
        urlField->clear();
    // The press is passed on to the base filter rather than stopped here.
    return QDialog::eventFilter(watched, event);
}

void UrlWindow::addressChanged()
{
    okButton->setEnabled(acceptsText(urlField->text()));
}

void UrlWindow::checkClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // A null mime data or empty text keeps the button disabled.
    pasteButton->setEnabled(data && data->hasText() && !data->text().isEmpty());
}

void UrlWindow::pasteFromClipboard()
{
    // Selecting everything first makes the paste replace the whole field instead of inserting at
    // the cursor.
    urlField->selectAll();
    urlField->paste();
}

} // namespace orvelle
