#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvelle {

// "Passwords" (Form14): the four parts that unlock an exported key file. The parts are masked and
// never stored; the reader applies no length rule to them.
class PasswordsWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordsWindow(QWidget* parent = nullptr);

    // 1 whenever the window opens; 0 only after OK.
    int cancelled() const { return m_cancelled; }
    QStringList parts() const;
    // Empties the typed parts once the caller has used them.
    void forgetParts();

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_cancelled = 1;
    QLabel* m_labels[4] = {};
};

} // namespace orvelle
