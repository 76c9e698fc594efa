// "Contact management" (Form2) driven by object name over a fresh installation: groups, contacts,
// keys, the key export that a reader imports, and "Send last key".
#include "common/passwordsdialog.h"
#include "common/testdialogs.h"
#include "composer/contactwindow.h"
#include "core/installation.h"
#include "core/listfile.h"
#include "fakedocument.h"
#include "imaging/codecs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace orvelle;

// Every test slot gets a new installation from init, drives ContactWindow through its public
// widget members, and checks both the widgets and the encrypted list files the window writes under
// Contacts.
class TestContactWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Root of the Free installation for the current case; Contacts, Temp and the exported key
    // paths are built from it.
    QString m_free;
    // Reader installation of the same case, passed to the command-line key import so the exported
    // file is checked by the reading side.
    QString m_reader;
    // Raised in init, so each test function and each data row gets its own folder i1, i2, ...
    // inside the one temporary directory that lives for the whole run.
    int m_case = 0;
    // Replaced in init. Tests set its language before showing the window and read back what the
    // window did to it, such as new-document calls, paths, format and editor state.
    std::unique_ptr<test::FakeDocument> m_doc;

    // Decrypts a list file with the installation's list-file password. On a read failure it
    // returns one "<unreadable>" line, so a check that expects an empty list, such as a new
    // group's contact file, fails instead of passing.
    QStringList readList(const QString& relative)
    {
        Result<QStringList> lines =
            listfile::ListFile(InstallationConstants().listFilePassword()).read(m_free + "/Contacts/" + relative);
        return lines ? *lines : QStringList{"<unreadable>"};
    }

    // Reads the enabled flags of the seven tool buttons in a fixed order, so one comparison with
    // QList<bool>(7, false) checks them all.
    QList<bool> enabledStates(ContactWindow& w)
    {
        QList<bool> out;
        for (QToolButton* b : {w.addGroupButton, w.deleteGroupButton, w.addContactButton, w.deleteContactButton,
                               w.addKeyButton, w.saveKeyButton, w.sendLastKeyButton})
            out << b->isEnabled();
        return out;
    }

    // Looks the group up by its shown text and fails with that name in the message if the combo
    // does not hold it.
    void selectGroup(ContactWindow& w, const QString& name)
    {
        const int i = w.groupChoice->findText(name);
        QVERIFY2(i >= 0, qPrintable(name));
        w.groupChoice->setCurrentIndex(i);
    }

    // Sets the current row first and then clicks the row's centre in the viewport. A handler bound
    // to either the row change or the click therefore sees the row as a user would leave it.
    void clickRow(QListWidget* list, int row)
    {
        list->setCurrentRow(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    // The add button is expected to be on before the click. The window turns it off for names it
    // would not take, such as a name already known in any letter case.
    void addGroup(ContactWindow& w, const QString& name)
    {
        w.newGroupField->setText(name);
        QVERIFY(w.addGroupButton->isEnabled());
        w.addGroupButton->click();
    }

    // Fills the Passwords window once it is up, then presses OK (or Cancel).
    void answerPasswords(ContactWindow& w, const QStringList& parts, bool ok = true)
    {
        // A zero-delay single shot fires on the next event-loop pass. Here that is the modal loop
        // of the Passwords dialog opened by the following click, so the fields are filled while
        // the dialog is up. parts must hold four entries. With &w as context the lambda is dropped
        // if the window is destroyed first.
        QTimer::singleShot(0, &w, [&w, parts, ok] {
            PasswordsDialog* p = w.passwordsDialog();
            QVERIFY(p->isVisible());
            p->partField(0)->setText(parts[0]);
            p->partField(1)->setText(parts[1]);
            p->partField(2)->setText(parts[2]);
            p->partField(3)->setText(parts[3]);
            // The button is found by object name, so renaming OkButton or CancelButton in the
            // dialog breaks these tests.
            p->findChild<QPushButton*>(ok ? "OkButton" : "CancelButton")->click();
        });
    }

private slots:
    // Runs before each test and each data row. A fresh installation means no case sees groups,
    // keys or contacts left by another.
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString base = m_dir.filePath(QStringLiteral("i%1").arg(++m_case));
        QVERIFY(test::makeInstallation(base));
        m_free = base + "/Orvelle Free";
        m_reader = base + "/Orvelle Reader";
        m_doc = std::make_unique<test::FakeDocument>(m_free);
    }

    // The texts follow the document's language when the window is shown, not when it is built. The
    // same window shown again after switching to 0 comes up in English.
    void openingInEitherLanguage()
    {
        m_doc->language = 1;
        ContactWindow w(*m_doc);
        QCOMPARE(w.objectName(), QStringLiteral("Form2"));
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Gestion des contacts"));
        QCOMPARE(w.sendLastKeyButton->text(), QStringLiteral("Envoyer la derni\u00E8re cl\u00E9"));
        QCOMPARE(w.cancelButton->text(), QStringLiteral("Annuler"));
        w.close();
        m_doc->language = 0;
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Contact management"));
        QCOMPARE(w.saveKeyButton->text(), QStringLiteral("Save selected key..."));
        QCOMPARE(w.saveKeyButton->toolTip(), QStringLiteral("Save selected key As..."));
        QCOMPARE(w.newGroupField->toolTip(), QStringLiteral("Input field for new groups"));
        QCOMPARE(w.groupChoice->count(), 1); // the delivered reserved group, shown at once
        QCOMPARE(w.groupChoice->currentIndex(), 0);
        QCOMPARE(w.keyLabelList->count(), 1);
        // It takes no new key, contact or deletion, and nothing is clicked yet.
        QCOMPARE(enabledStates(w), QList<bool>(7, false));
    }

    // Reopening shows the group chosen when the window closed, else the first one: never an empty
    // window while groups exist.
    void reopeningShowsAGroup_data()
    {
        QTest::addColumn<QString>("chosen"); // the group chosen when the window closes
        QTest::addColumn<bool>("deleted");   // that group deleted before closing
        QTest::addColumn<QString>("shown");
        // Club is added last, so it is current when Alice is added; only Club ends up with a
        // contact.
        QTest::newRow("a group of the user's") << "Club" << false << "Club";
        QTest::newRow("the reserved group") << ReservedGroup << false << ReservedGroup;
        // Deleting the chosen group leaves the reserved group, the first left, to be shown on
        // reopening.
        QTest::newRow("a deleted group") << "Club" << true << ReservedGroup;
    }

    void reopeningShowsAGroup()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, deleted);
        QFETCH(QString, shown);
        ScopedTestDialogs d;
        ContactWindow w(*m_doc);
        w.show();
        addGroup(w, "Family");
        addGroup(w, "Club");
        w.newContactField->setText("Alice");
        w.addContactButton->click();
        // The group chosen here is what the window must remember across the close and show below.
        selectGroup(w, chosen);
        if (deleted) {
            // Queues a Yes for the confirmation that the delete button asks before removing a
            // group.
            d->answerQuestion(true);
            w.deleteGroupButton->click();
        }
        w.close();
        w.show();
        QCOMPARE(w.groupChoice->currentText(), shown);
        // Only Club holds a contact: Alice, added while Club was current.
        QCOMPARE(w.contactList->count(), shown == QLatin1String("Club") ? 1 : 0);
        QCOMPARE(w.keyLabelList->count(), 1);
        const bool ownGroup = shown != ReservedGroup;
        QCOMPARE(w.addKeyButton->isEnabled(), ownGroup);      // a new key
        QCOMPARE(w.deleteGroupButton->isEnabled(), ownGroup); // delete the group
        QVERIFY(!w.saveKeyButton->isEnabled());               // export: a key is clicked first
    }

    // Both lists are named, and at the size the main window opens it with, a whole key line and the
    // whole key row show without scrolling or clipping, in either language, also when the language
    // changed after the window was made (the main window makes it at start, before the stored
    // language is applied).
    void namedListsAndWholeKeyLines_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("madeIn");
        QTest::addColumn<QString>("contacts");
        QTest::addColumn<QString>("keys");
        const QString frenchKeys = QString::fromUtf16(u"Cl\u00E9s ID");
        // madeIn is the language when the window is built and language is the one when it is
        // shown. The mixed rows check that the labels and widths are redone on show.
        QTest::newRow("English") << 0 << 0 << "Contacts"
                                 << "ID keys";
        QTest::newRow("French") << 1 << 1 << "Contacts" << frenchKeys;
        QTest::newRow("French, made in English") << 1 << 0 << "Contacts" << frenchKeys;
        QTest::newRow("English, made in French") << 0 << 1 << "Contacts"
                                                 << "ID keys";
    }

    void namedListsAndWholeKeyLines()
    {
        QFETCH(int, language);
        QFETCH(int, madeIn);
        QFETCH(QString, contacts);
        QFETCH(QString, keys);
        m_doc->language = madeIn;
        ContactWindow w(*m_doc);
        m_doc->language = language;
        // The size the main window opens it with; all the width checks below are measured at this
        // size.
        w.resize(ContactWindow::OuterWidth, ContactWindow::OuterHeight);
        w.show();
        addGroup(w, "Family");
        // A new group brings one key, and this adds a second. The newest row's shown text is then
        // longer by the current-key mark, the widest line to fit.
        w.addKeyButton->click(); // two keys: the newest carries the current key's mark
        // Lets layout and resize events run so the viewport and button widths are final before
        // they are measured.
        QApplication::processEvents();
        auto* contactsLabel = w.findChild<QLabel*>("LabelContacts");
        auto* keysLabel = w.findChild<QLabel*>("LabelKeys");
        QVERIFY(contactsLabel && keysLabel);
        QCOMPARE(contactsLabel->text(), contacts);
        QCOMPARE(keysLabel->text(), keys);
        QCOMPARE(contactsLabel->buddy(), w.contactList);
        QCOMPARE(keysLabel->buddy(), w.keyLabelList);
        QVERIFY(contactsLabel->isVisible() && keysLabel->isVisible());
        for (int row = 0; row < w.keyLabelList->count(); ++row) {
            // Measures the drawn text from shownKeyLabel, which includes the mark, rather than the
            // stored item text. It must be strictly narrower than the viewport.
            const int needed = w.keyLabelList->fontMetrics().horizontalAdvance(w.shownKeyLabel(row));
            QVERIFY2(needed < w.keyLabelList->viewport()->width(),
                     qPrintable(QStringLiteral("\"%1\" needs %2 px of %3")
                                    .arg(w.shownKeyLabel(row))
                                    .arg(needed)
                                    .arg(w.keyLabelList->viewport()->width())));
        }
        QVERIFY(!w.keyLabelList->horizontalScrollBar()->isVisible());
        // A button narrower than its size hint would clip its text. That is checked for the three
        // key buttons, whose texts differ most between languages.
        for (QToolButton* b : {w.addKeyButton, w.saveKeyButton, w.sendLastKeyButton})
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->objectName() + ": " + b->text()));
    }

    void addGroupMakesOneKeyAndEmptyContacts()
    {
        ContactWindow w(*m_doc);
        // 200 copies of a non-ASCII letter as the personal part check the length and the character
        // handling of the stored key.
        const QString personal = QString(200, QChar(0x00E9));
        // Replaces the window's source of the personal part, so the end of the key is known and
        // can be checked.
        w.setPersonalPartSource([&] { return personal; });
        w.show();
        addGroup(w, "Family");
        QCOMPARE(w.groupChoice->currentText(), QStringLiteral("Family"));
        QCOMPARE(w.keyLabelList->count(), 1);
        QVERIFY(w.keyLabelList->item(0)->text().startsWith("Key generated on "));
        QCOMPARE(w.keyList->count(), 1);
        const QString key = w.keyList->item(0)->text();
        // 400 characters, of which the last 200 are the personal part, so the key puts 200 other
        // characters before it.
        QCOMPARE(key.size(), 400);
        QVERIFY(key.endsWith(personal));
        QVERIFY(w.newGroupField->text().isEmpty());
        QVERIFY(!w.addGroupButton->isEnabled());
        QVERIFY(w.addKeyButton->isEnabled());
        QVERIFY(!w.sendLastKeyButton->isEnabled()); // one key: nothing to send yet
        // Groups.cc lists the reserved group first and appends new groups after it.
        QCOMPARE(readList("Groups.cc"), (QStringList{ReservedGroup, "Family"}));
        QCOMPARE(readList("Family.cc"), QStringList{});
        // The -key2 file holds the key texts and the -key1 file the matching labels, one line per
        // key.
        QCOMPARE(readList("Family-key2.cc"), QStringList{key});
        QCOMPARE(readList("Family-key1.cc").size(), 1);

        // A second key is appended to both files and keeps the first in place, which makes "Send
        // last key" possible.
        w.addKeyButton->click();
        QCOMPARE(w.keyList->count(), 2);
        QCOMPARE(w.keyList->item(0)->text(), key); // keys keep their order
        QVERIFY(w.sendLastKeyButton->isEnabled());
        QCOMPARE(readList("Family-key2.cc").size(), 2);
        QCOMPARE(readList("Family-key1.cc").size(), 2);

        // Known to this window from now on, whatever the letter case.
        w.newGroupField->setText("FAMILY");
        QVERIFY(!w.addGroupButton->isEnabled());
        // This name is refused too, with the add button off.
        w.newGroupField->setText("visible by all reader");
        QVERIFY(!w.addGroupButton->isEnabled());
    }

    void fieldPlaceholdersAndCurrentKeyMark_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("groupField");
        QTest::addColumn<QString>("contactField");
        QTest::addColumn<QString>("mark");
        QTest::newRow("English") << 0 << "New group name"
                                 << "New contact name" << QStringLiteral(" \u2014 current");
        QTest::newRow("French") << 1 << "Nom du nouveau groupe"
                                << "Nom du nouveau contact" << QStringLiteral(" \u2014 actuelle");
    }

    // The newest key is marked as the one that guards the pictures saved now; the mark is drawn,
    // not stored, and moves to a key added later.
    void fieldPlaceholdersAndCurrentKeyMark()
    {
        QFETCH(int, language);
        QFETCH(QString, groupField);
        QFETCH(QString, contactField);
        QFETCH(QString, mark);
        m_doc->language = language;
        ContactWindow w(*m_doc);
        w.show();
        QCOMPARE(w.newGroupField->placeholderText(), groupField);
        QCOMPARE(w.newContactField->placeholderText(), contactField);
        addGroup(w, "Marked");
        // Right after the group is made its only key is the newest, so row 0 carries the mark.
        QCOMPARE(w.shownKeyLabel(0), w.keyLabelList->item(0)->text() + mark);
        w.addKeyButton->click();
        QCOMPARE(w.keyLabelList->count(), 2);
        QCOMPARE(w.shownKeyLabel(0), w.keyLabelList->item(0)->text());
        // The mark moves to the added key at row 1, and row 0 shows its stored label alone.
        QCOMPARE(w.shownKeyLabel(1), w.keyLabelList->item(1)->text() + mark);
        // The label file never stores the mark. Its prefix follows the language the key was made
        // in.
        const QStringList labels = readList("Marked-key1.cc");
        QCOMPARE(labels.size(), 2);
        for (const QString& label : labels) {
            QVERIFY(!label.contains(mark));
            QVERIFY(label.startsWith(language == 1 ? QStringLiteral("Cl\u00E9 g\u00E9n\u00E9r\u00E9e le ")
                                                   : QStringLiteral("Key generated on ")));
        }
    }

    // Adding a key rebuilds the key list without a selection: nothing is there to export.
    void addingAKeyEndsTheKeySelection()
    {
        ContactWindow w(*m_doc);
        w.show();
        addGroup(w, "Selection");
        // Selecting a key row is what turns export on.
        clickRow(w.keyLabelList, 0);
        QVERIFY(w.saveKeyButton->isEnabled());
        w.addKeyButton->click();
        // After the rebuild no row is current, so export is off again until a row is clicked.
        QCOMPARE(w.keyLabelList->currentRow(), -1);
        QVERIFY(!w.saveKeyButton->isEnabled());
        clickRow(w.keyLabelList, 1);
        QVERIFY(w.saveKeyButton->isEnabled());
    }

    void refusedGroupNameShowsTheStoreError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // The error text comes from the store and is matched by a fragment. "groups" hits the rule
        // for "Groups", so the check ignores letter case.
        QTest::newRow("Groups") << "groups"
                                << "cannot be named \"Groups\"";
        QTest::newRow("slash") << "a/b"
                               << "not allowed";
        QTest::newRow("dots") << "x..y"
                              << "\"..\"";
        // A group named like this would clash with the key files of a group "team", which are
        // named team-key1.cc and team-key2.cc.
        QTest::newRow("key file collision") << "team-key1"
                                            << "-key1";
        QTest::newRow("leading blank") << " team"
                                       << "begins or ends";
    }

    void refusedGroupNameShowsTheStoreError()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        ScopedTestDialogs d;
        ContactWindow w(*m_doc);
        w.show();
        // Tells the dialog harness that an error box comes next, so it is answered instead of
        // blocking.
        d->expectError();
        addGroup(w, name);
        QVERIFY2(d->lastText().contains(error), qPrintable(d->lastText()));
        // Nothing is added: the combo still holds only the reserved group and Groups.cc is
        // unchanged.
        QCOMPARE(w.groupChoice->count(), 1);
        QCOMPARE(readList("Groups.cc"), QStringList{ReservedGroup});
    }

    void contactsAddDeleteAndRefusals()
    {
        ScopedTestDialogs d;
        ContactWindow w(*m_doc);
        w.show();
        addGroup(w, "Club");
        w.close();
        w.show();
        QCOMPARE(w.groupChoice->currentText(), QStringLiteral("Club")); // chosen again on reopening
        // Adding is off while the new contact field is empty.
        QVERIFY(!w.addContactButton->isEnabled());
        selectGroup(w, ReservedGroup);
        w.newContactField->setText("Alice");
        QVERIFY(!w.addContactButton->isEnabled()); // the reserved group takes no contact
        selectGroup(w, "Club");
        QVERIFY(w.newContactField->text().isEmpty()); // choosing a group clears the fields
        QVERIFY(w.deleteGroupButton->isEnabled());
        QVERIFY(w.addKeyButton->isEnabled());
        w.newContactField->setText("Alice");
        QVERIFY(w.addContactButton->isEnabled());
        w.addContactButton->click();
        w.newContactField->setText("Bob");
        w.addContactButton->click();
        QCOMPARE(readList("Club.cc"), (QStringList{"Alice", "Bob"}));
        // A name already in the group, in any letter case, keeps adding off.
        w.newContactField->setText("aLiCe");
        QVERIFY(!w.addContactButton->isEnabled());
        // This name passes the window's own check, so the button is on, but the store refuses it
        // with an error and Club.cc stays as it was.
        w.newContactField->setText("Eve:1");
        d->expectError();
        w.addContactButton->click();
        QVERIFY(d->lastText().contains("not allowed"));
        QCOMPARE(readList("Club.cc"), (QStringList{"Alice", "Bob"}));

        QVERIFY(!w.deleteContactButton->isEnabled());
        clickRow(w.contactList, 0);
        QVERIFY(w.deleteContactButton->isEnabled());
        w.deleteContactButton->click(); // no confirmation for a contact
        QCOMPARE(readList("Club.cc"), QStringList{"Bob"});
        // Deleting leaves no contact selected, so delete turns off until another row is clicked.
        QVERIFY(!w.deleteContactButton->isEnabled());
        clickRow(w.contactList, 0);
        // Clicking into the new contact field clears the contact selection, and with it the delete
        // button.
        QTest::mouseClick(w.newContactField, Qt::LeftButton);
        QVERIFY(!w.deleteContactButton->isEnabled());
        QCOMPARE(w.contactList->selectedItems().size(), 0);
    }

    // The reserved group is read-only here: no key, contact or deletion. Its one key can still be
    // exported, but with one key there is nothing to send.
    void reservedGroupOnlyExports()
    {
        ContactWindow w(*m_doc);
        w.show();
        selectGroup(w, ReservedGroup);
        QVERIFY(!w.addKeyButton->isEnabled());
        QVERIFY(!w.deleteGroupButton->isEnabled());
        QCOMPARE(w.keyLabelList->count(), 1);
        w.newContactField->setText("Someone");
        QVERIFY(!w.addContactButton->isEnabled());
        clickRow(w.keyLabelList, 0);
        QVERIFY(w.saveKeyButton->isEnabled());
        QVERIFY(!w.sendLastKeyButton->isEnabled());
    }

    void deleteGroupAsksFirst()
    {
        ScopedTestDialogs d;
        ContactWindow w(*m_doc);
        w.show();
        addGroup(w, "Old");
        w.newContactField->setText("Zed");
        w.addContactButton->click();
        selectGroup(w, "Old");
        // Answering No keeps the group and its files.
        d->answerQuestion(false);
        w.deleteGroupButton->click();
        QCOMPARE(d->lastText(), QStringLiteral("Do you really want to delete this group ?"));
        QCOMPARE(readList("Groups.cc"), (QStringList{ReservedGroup, "Old"}));
        d->answerQuestion(true);
        w.deleteGroupButton->click();
        QCOMPARE(readList("Groups.cc"), QStringList{ReservedGroup});
        // Deleting removes the group's contact file and both key files.
        for (const char* f : {"/Contacts/Old.cc", "/Contacts/Old-key1.cc", "/Contacts/Old-key2.cc"})
            QVERIFY(!QFile::exists(m_free + f));
        // After a deletion no group is current and every list is empty. Unlike reopening, deleting
        // does not pick another group.
        QCOMPARE(w.groupChoice->currentIndex(), -1);
        QCOMPARE(w.groupChoice->findText("Old"), -1);
        QCOMPARE(w.contactList->count() + w.keyLabelList->count() + w.keyList->count(), 0);
        QCOMPARE(enabledStates(w), QList<bool>(7, false));
        // The name is free again.
        w.newGroupField->setText("old");
        QVERIFY(w.addGroupButton->isEnabled());
    }

    // The exported file opens in the reader with exactly the four parts, and with nothing else.
    void exportedKeyIsImportedByTheReader()
    {
        ScopedTestDialogs d;
        ContactWindow w(*m_doc);
        w.show();
        addGroup(w, "Friends");
        // Two keys, so row 1 is the newest one and the one exported.
        w.addKeyButton->click();
        clickRow(w.keyLabelList, 1);
        QVERIFY(w.saveKeyButton->isEnabled());
        const QString out = m_dir.filePath(QStringLiteral("friends%1.cc").arg(m_case));
        // A non-ASCII part and an empty part check that both reach the file and the reader
        // unchanged.
        const QStringList parts{"p\u00E4rt-one", "", "three", "4"};
        // The harness answers the save dialog with out, the timer fills the Passwords dialog, and
        // an information box is expected at the end.
        d->answerSaveFile(out);
        answerPasswords(w, parts);
        d->expectInformation();
        w.saveKeyButton->click();
        // The first dialog shown is the save dialog. It suggests the group's name with the cc
        // suffix.
        QCOMPARE(d->shown().front().title, QStringLiteral("Save ID key As..."));
        QCOMPARE(d->shown().front().options.fileName, QStringLiteral("Friends"));
        QCOMPARE(d->shown().front().options.defaultSuffix, QStringLiteral("cc"));
        QCOMPARE(d->shown().front().text, QStringLiteral("Key file (*.cc)"));
        QCOMPARE(d->lastText(), "The ID key has been saved as " + out);
        // A finished export closes the window.
        QVERIFY(!w.isVisible());

        Result<QStringList> lines = listfile::ListFile(InstallationConstants().listFilePassword()).read(out);
        QVERIFY(lines.ok());
        // The file holds five lines: the four parts in order, then the key text.
        QCOMPARE(lines->size(), 5);
        QCOMPARE(lines->mid(0, 4), parts);
        const QString newest = readList("Friends-key2.cc").at(1);
        QCOMPARE(lines->at(4), newest);

        // What a user types at the import: the four parts, each ending with a newline.
        const QByteArray typed = parts.join('\n').toUtf8() + '\n';
        // The same answers with the last part changed from 4 to 5 must make the import fail with a
        // non-zero exit code.
        test::Run wrong = test::runOrvelle({"key", "import", "--reader-dir", m_reader, out},
                                           QString("p\u00E4rt-one\n\nthree\n5\n").toUtf8());
        QVERIFY(wrong.code != 0);
        test::Run right = test::runOrvelle({"key", "import", "--reader-dir", m_reader, out}, typed);
        QVERIFY2(right.code == 0, qPrintable(right.err));
        QVERIFY(right.out.contains("The ID key has been saved."));
        // A successful import stores the key in the reader's IDKey.cc.
        Result<QStringList> store =
            listfile::ListFile(InstallationConstants().listFilePassword()).read(m_reader + "/Config/IDKey.cc");
        QVERIFY(store.ok());
        QVERIFY(store->contains(newest));
    }

    void cancelledExportWritesNothingAndCloses_data()
    {
        QTest::addColumn<bool>("cancelDialog");
        // An empty answer to the save dialog counts as cancelling it. In the other row the file is
        // chosen and the Passwords dialog is cancelled.
        QTest::newRow("save dialog cancelled") << true;
        QTest::newRow("passwords cancelled") << false;
    }

    void cancelledExportWritesNothingAndCloses()
    {
        QFETCH(bool, cancelDialog);
        ScopedTestDialogs d;
        ContactWindow w(*m_doc);
        w.show();
        selectGroup(w, ReservedGroup);
        clickRow(w.keyLabelList, 0);
        const QString out = m_dir.filePath(QStringLiteral("never%1.cc").arg(m_case));
        d->answerSaveFile(cancelDialog ? QString() : out);
        if (!cancelDialog)
            answerPasswords(w, {"1234567890", "", "", ""}, false);
        w.saveKeyButton->click();
        // Either way no file is written, and the window still closes.
        QVERIFY(!QFile::exists(out));
        QVERIFY(!w.isVisible());
    }

    void sendLastKeyMakesAKeySendingDocument()
    {
        ContactWindow w(*m_doc);
        // The document starts with a visible picture, text and JPEG format, so the test shows that
        // sending a key replaces all three.
        m_doc->visible.setPicture(Picture(64, 64));
        m_doc->text = "old text";
        m_doc->formatCode = payload::FormatJpeg;
        w.show();
        addGroup(w, "Crew");
        QVERIFY(!w.sendLastKeyButton->isEnabled());
        w.addKeyButton->click();
        QVERIFY(w.sendLastKeyButton->isEnabled());
        // Sending starts exactly one new document in key-sending mode, switched to PNG.
        w.sendLastKeyButton->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_doc->newDocumentCalls, 1);
        QVERIFY(m_doc->access == payload::AccessMode::KeySending);
        QCOMPARE(m_doc->formatCode, payload::FormatPng);
        QVERIFY(!m_doc->textEditorEnabled); // closing does not give the editor back in this mode
        QCOMPARE(m_doc->hiddenPath, m_free + "/Temp/Temp.png");
        QCOMPARE(m_doc->visiblePath, m_free + "/Temp/Temp2.png");
        // Two pictures are written to Temp: a 2 x 2 hidden one and a 200 x 200 visible one, and
        // the document loads both.
        for (auto [path, size] : {std::pair{m_doc->hiddenPath, 2}, std::pair{m_doc->visiblePath, 200}}) {
            Result<Picture> p = imaging::decodeFile(path);
            QVERIFY(p.ok());
            QCOMPARE(p->width(), size);
            QCOMPARE(p->height(), size);
            QVERIFY(p->hasAlpha());
            // Every alpha byte is zero, so both pictures are fully transparent.
            QVERIFY(std::all_of(p->alpha(), p->alpha() + size * size, [](uint8_t a) { return a == 0; }));
        }
        QCOMPARE(m_doc->visible.imageWidth(), 200);
        QCOMPARE(m_doc->hidden.imageWidth(), 2);
    }

    void closingGivesTheTextEditorBack()
    {
        ContactWindow w(*m_doc);
        w.show();
        // With no visible image, closing leaves the text editor off.
        w.okButton->click();
        QVERIFY(!m_doc->textEditorEnabled); // no visible image
        m_doc->visible.setPicture(Picture(10, 10));
        w.show();
        // With a visible picture loaded, closing gives the editor back, here through Cancel.
        w.cancelButton->click();
        QVERIFY(m_doc->textEditorEnabled);
    }

    void helpOpensTheContactPage()
    {
        QStringList opened;
        ContactWindow w(*m_doc);
        // The page opener is replaced, so help calls only record the page path and report success.
        w.setPageOpener([&](const QString& page) {
            opened << page;
            return Status();
        });
        w.show();
        w.helpButton->click();
        m_doc->language = 1;
        w.helpButton->click();
        // The path follows the language at click time: 0 gives /help-1-2 and 1 gives /fr/aide-1-2.
        QCOMPARE(opened, (QStringList{"/help-1-2", "/fr/aide-1-2"}));
    }
};

// QTEST_MAIN makes the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestContactWindow)
#include "test_contactwindow.moc"
