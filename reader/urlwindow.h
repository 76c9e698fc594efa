#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QTimer;
class QToolButton;

namespace orvelle {

// "Download image from URL" (Form3): one field for the address of a picture. OK only closes the
// window; the owner starts its own one-shot timer on accepted() so that the download runs after this
// modal window has gone.
class UrlWindow : public QDialog
{
    Q_OBJECT

public:
    explicit UrlWindow(QWidget* parent = nullptr);

    QString url() const;
    // True when the text names something we offer to download: it contains "http" and ".png",
    // both case-sensitive. The prompt itself does not qualify.
    static bool acceptsText(const QString& text);
    static QString prompt(int languageIndex);

    QLineEdit* urlField = nullptr;       // Edit1
    QToolButton* okButton = nullptr;     // SpeedButton1
    QToolButton* cancelButton = nullptr; // SpeedButton2
    QToolButton* pasteButton = nullptr;  // RzToolButton18: paste from the clipboard
    QToolButton* helpButton = nullptr;   // RzToolButton1: help page, no command attached
    QTimer* ClipboardTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // OK is available only for an address the window accepts.
    void addressChanged();
    void checkClipboard();
    void pasteFromClipboard();
};

} // namespace orvelle
