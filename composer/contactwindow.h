#pragma once

#include "core/contacts.h"
#include "core/installation.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class QPushButton;

namespace orvelle {

class ComposerDocument;
class PasswordsDialog;
class CurrentKeyDelegate;

// "Contact management" (Form2): groups, their contacts and their ID keys, the export of a key to a
// key file and "Send last key". Every change is stored at once by the contacts store; the window
// holds no unsaved state, so OK and Cancel only close it.
class ContactWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int OuterWidth = 334;
    static constexpr int OuterHeight = 393;

    // The group list is read here, once: this window is the only writer of the contact files.
    explicit ContactWindow(ComposerDocument& document, QWidget* parent = nullptr);

    // Where new keys take their personal part from: the configuration window's field.
    void setPersonalPartSource(std::function<QString()> source) { m_personalPart = std::move(source); }
    // How the help page is opened (tests record the page instead of starting a browser).
    void setPageOpener(std::function<Status(const QString& page)> opener) { m_openPage = std::move(opener); }

    PasswordsDialog* passwordsDialog() const { return m_passwords; }
    ContactsStore& store() { return m_store; }
    // The key label as the list shows it: the newest key carries the mark of the current key.
    QString shownKeyLabel(int row) const;
    // The least width that shows a whole key line and the whole key row in the current language.
    int fittedWidth() const;

    QComboBox* ComboBox1;
    QListWidget* ListBox1;      // contacts
    QListWidget* ListBox2;      // key labels
    QListWidget* ListBox3;      // key values, hidden, line for line with ListBox2
    QLineEdit* Edit1;           // new group
    QLineEdit* Edit2;           // new contact
    QToolButton* RzToolButton6; // add group
    QToolButton* RzToolButton7; // delete group
    QToolButton* RzToolButton8; // add contact
    QToolButton* RzToolButton9; // delete contact
    QToolButton* RzToolButton1; // add key
    QToolButton* RzToolButton4; // save selected key
    QToolButton* RzToolButton3; // send last key
    QToolButton* RzToolButton2; // help
    QPushButton* SpeedButton3;  // OK
    QPushButton* SpeedButton4;  // Cancel

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTexts();
    void reloadGroups();
    QString selectedGroup() const;
    bool reservedSelected() const;
    bool loadGroup(const QString& name);
    void updateAddGroup();
    void updateAddContact();
    Language language() const;
    void showError(const QString& text);

    void groupChanged(int index);
    void addGroup();
    void deleteGroup();
    void addContact();
    void deleteContact();
    void addKey();
    void saveSelectedKey();
    void sendLastKey();
    void contactClicked();
    void keyLabelClicked();
    void help();

    ComposerDocument& m_document;
    Installation m_installation;
    InstallationConstants m_constants;
    ContactsStore m_store;
    QStringList m_groups;
    std::function<QString()> m_personalPart;
    std::function<Status(const QString&)> m_openPage;
    PasswordsDialog* m_passwords;
    CurrentKeyDelegate* m_keyDelegate;
    bool m_updating = false;
    QLabel* m_contactsLabel;
    QLabel* m_keysLabel;
    // The group selected when the window last closed: the next showing selects it again.
    QString m_lastGroup;
};

} // namespace orvelle
