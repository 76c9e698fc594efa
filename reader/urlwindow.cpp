#include "reader/urlwindow.h"

#include "common/language.h"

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
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->installEventFilter(this);
    layout->addWidget(Edit1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    SpeedButton1 = makeButton(this, "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("OK"));
    SpeedButton1->setEnabled(false);
    SpeedButton1->setMinimumWidth(80);
    SpeedButton2 = makeButton(this, "SpeedButton2");
    SpeedButton2->setMinimumWidth(80);
    RzToolButton18 = makeButton(this, "RzToolButton18");
    RzToolButton18->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    RzToolButton18->setEnabled(false);
    RzToolButton1 = makeButton(this, "RzToolButton1");
    RzToolButton1->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    bar->addWidget(SpeedButton1);
    bar->addWidget(SpeedButton2);
    bar->addStretch(1);
    bar->addWidget(RzToolButton18);
    bar->addWidget(RzToolButton1);
    layout->addLayout(bar);

    ClipboardTimer = new QTimer(this);
    ClipboardTimer->setObjectName(QStringLiteral("ClipboardTimer"));
    ClipboardTimer->setInterval(1000);

    connect(Edit1, &QLineEdit::textChanged, this, &UrlWindow::addressChanged);
    // Return in the field does what OK does, once the address is one OK would take.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        if (SpeedButton1->isEnabled())
            accept();
    });
    connect(SpeedButton1, &QToolButton::clicked, this, &UrlWindow::accept);
    connect(SpeedButton2, &QToolButton::clicked, this, &UrlWindow::reject);
    connect(RzToolButton18, &QToolButton::clicked, this, &UrlWindow::pasteFromClipboard);
    connect(ClipboardTimer, &QTimer::timeout, this, &UrlWindow::checkClipboard);
}

QString UrlWindow::url() const
{
    return Edit1->text();
}

bool UrlWindow::acceptsText(const QString& text)
{
    return text.contains(QLatin1String("http")) && text.contains(QLatin1String(".png"));
}

QString UrlWindow::prompt(int languageIndex)
{
    return languageIndex == 1 ? QStringLiteral("Collez l'URL de l'image ici...")
                              : QStringLiteral("Paste the URL of the image here...");
}

void UrlWindow::showEvent(QShowEvent* event)
{
    const bool french = currentLanguageIndex() == 1;
    setWindowTitle(french ? QStringLiteral("Télécharger l'image à partir de l'URL")
                          : QStringLiteral("Download image from URL"));
    SpeedButton2->setText(french ? QStringLiteral("Annuler") : QStringLiteral("Cancel"));
    RzToolButton18->setToolTip(french ? QStringLiteral("Coller à partir du presse-papiers")
                                      : QStringLiteral("Paste from clipboard"));
    RzToolButton1->setToolTip(french ? QStringLiteral("Voir la page d'aide") : QStringLiteral("View help page"));
    Edit1->setText(prompt(currentLanguageIndex()));
    // The field is where the user goes first: it takes the focus with the prompt selected, so that
    // typing or pasting replaces it.
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->selectAll();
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
    if (watched == Edit1 && event->type() == QEvent::MouseButtonPress)
        Edit1->clear();
    return QDialog::eventFilter(watched, event);
}

void UrlWindow::addressChanged()
{
    SpeedButton1->setEnabled(acceptsText(Edit1->text()));
}

void UrlWindow::checkClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    RzToolButton18->setEnabled(data && data->hasText() && !data->text().isEmpty());
}

void UrlWindow::pasteFromClipboard()
{
    Edit1->selectAll();
    Edit1->paste();
}

} // namespace orvelle
