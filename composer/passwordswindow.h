#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvelle {

// "Passwords" (Form14): the four password parts that protect an exported key file. The recipient
// types the same four parts when the reader imports the file.
class PasswordsWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxPartLength = 40;
    static constexpr int MinTotal = 10;

    explicit PasswordsWindow(QString installationRoot, QWidget* parent = nullptr);

    // 0 English, 1 French; applied when the window is next shown.
    void setLanguageIndex(int index) { m_language = index; }
    // True unless the last showing ended with an accepted OK.
    bool cancelled() const { return m_cancelled; }
    QStringList parts() const;
    // Wipes the four fields once the caller has used them, so the parts do not linger in the window.
    void clearParts();

    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void okClicked();
    void helpClicked();
    void applyTexts();

    QString m_root;
    int m_language = 0;
    bool m_cancelled = true;
    QLabel* m_labels[4];
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_help;
};

} // namespace orvelle
