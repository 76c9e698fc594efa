#pragma once

#include "common/textcatalogue.h"
#include "core/result.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvelle {

// "Passwords" (Form14): the four masked parts of the password that protects an exported key file.
// The composer asks for them when it exports a key (at least MinTotal characters in all, with a
// help button); the reader asks for the same four parts when it imports the file, and applies no
// rule, since the file itself says whether they are right. The parts are never stored.
class PasswordsDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxPartLength = 40;
    static constexpr int MinTotal = 10;

    // The program decides the rule, the help button, the layout and the buttons' object names
    // (composer "OkButton", "CancelButton", "HelpButton"; reader "OK", "Cancel"), as each program has
    // always had them. The texts come from that program's catalogue, loaded here when no window has
    // loaded it yet.
    explicit PasswordsDialog(TextCatalogue::Program program, QWidget* parent = nullptr);

    // 0 English, 1 French: the language of the next showing, in place of the program's current one.
    void setLanguageIndex(int index) { m_language = index; }
    // Opens a page of the maker's site (the help button); tests replace the browser.
    void setPageOpener(std::function<Status(const QString& page)> opener) { m_openPage = std::move(opener); }

    // True unless the last showing ended with an accepted OK.
    bool cancelled() const { return m_cancelled; }
    QStringList parts() const;
    // Wipes the four fields once the caller has used them, so the parts do not linger in the window.
    void clearParts();

    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The four fields of the key file's password, in order (object names "Edit1" to "Edit4").
    QLineEdit* partField(int index) const { return m_fields[index]; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void layOutForExport();
    void layOutForImport();
    void applyTexts();
    void okClicked();
    void helpClicked();
    QString text(int n) const;

    TextCatalogue::Program m_program;
    std::optional<int> m_language;
    bool m_cancelled = true;
    QLabel* m_labels[4] = {};
    QLineEdit* m_fields[4] = {};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr; // the composer's alone
    std::function<Status(const QString&)> m_openPage;
};

} // namespace orvelle
