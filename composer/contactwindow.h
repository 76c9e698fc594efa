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

    // The controls, named by role; each keeps its object name (in brackets).
    QComboBox* groupChoice;           // (ComboBox1)
    QListWidget* contactList;         // (ListBox1)
    QListWidget* keyLabelList;        // (ListBox2)
    QListWidget* keyList;             // (ListBox3) the keys, hidden, line for line with the labels
    QLineEdit* newGroupField;         // (Edit1)
    QLineEdit* newContactField;       // (Edit2)
    QToolButton* addGroupButton;      // (RzToolButton6)
    QToolButton* deleteGroupButton;   // (RzToolButton7)
    QToolButton* addContactButton;    // (RzToolButton8)
    QToolButton* deleteContactButton; // (RzToolButton9)
    QToolButton* addKeyButton;        // (RzToolButton1)
    QToolButton* saveKeyButton;       // (RzToolButton4) save the selected key
    QToolButton* sendLastKeyButton;   // (RzToolButton3)
    QToolButton* helpButton;          // (RzToolButton2)
    QPushButton* okButton;            // (SpeedButton3)
    QPushButton* cancelButton;        // (SpeedButton4)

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
