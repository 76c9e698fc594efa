/*
 * A modal window for managing contact groups, each with its contacts and its keys, all read from
 * and written to `m_store`. That store is opened on the installation's contacts folder with the
 * list-file password from the composer's ini. Choosing a group drives the rest: `groupChanged`
 * loads the group's contacts, key labels and keys into three lists, and a key's row in the shown
 * label list is also its index in the hidden key list. `m_updating` marks combo-box and field
 * changes the code makes itself, so `groupChanged` ignores them. Each command writes to the store
 * first and changes the lists only when the store succeeds.
 */
#include "composer/contactwindow.h"

#include "imaging/document.h"

#include "common/dialogs.h"
#include "common/passwordsdialog.h"
#include "common/textcatalogue.h"
#include "common/webpages.h"
#include "composer/composerdocument.h"
#include "imaging/codecs.h"
#include "imaging/widgets/imageview.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvelle {

namespace {

// The window's texts, in the composer's catalogue.
QString pick(int n, bool french)
{
    // Reads entry `n` of the composer's catalogue, in French when the flag is set and in English
    // otherwise.
    return programCatalogue(TextCatalogue::Program::Composer)
        .text(french ? TextCatalogue::French : TextCatalogue::English, n);
}

// Entry numbers in the composer catalogue, passed to `pick` with the language flag.
constexpr int Caption = 608;
constexpr int AddKeyHint = 609;
constexpr int AddGroupHint = 610;
constexpr int DeleteGroupHint = 611;
constexpr int AddContactHint = 612;
constexpr int DeleteContactHint = 613;
constexpr int SaveKeyCaption = 614;
constexpr int SaveKeyHint = 615;
constexpr int SendKeyCaption = 616;
constexpr int SendKeyHint = 617;
constexpr int NewGroupHint = 618;
constexpr int NewContactHint = 619;
constexpr int NewGroupPlaceholder = 620;
constexpr int NewContactPlaceholder = 621;
constexpr int CurrentKeySuffix = 622;
constexpr int CancelCaption = 623;
constexpr int ContactsLabel = 624;
constexpr int KeysLabel = 625;
constexpr int HelpHint = 626;
constexpr int DeleteGroupQuestion = 627;
constexpr int SaveKeyTitle = 628;
constexpr int KeyFileFilter = 629;
constexpr int KeySaved = 630;
constexpr int AddKeyCaption = 680;

// Both name fields stop typing at this length through `setMaxLength`.
constexpr int MaxNameLength = 30;

// Case-insensitive, so an existing "Family" blocks adding "family" or "FAMILY".
bool containsName(const QStringList& names, const QString& name)
{
    for (const QString& n : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The texts of every row in order; new contacts are checked against what the list shows.
QStringList itemTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// An encoding failure comes back as "path: error"; a write failure comes back as `writeFile`
// returned it.
Status writeTransparentPng(const QString& path, const Picture& picture)
{
    Result<QByteArray> png = imaging::encodePng(picture);
    if (!png)
        return Status::failure(QStringLiteral("%1: %2").arg(path, png.error()));
    return imaging::writeFile(path, *png);
}

} // namespace

// The newest key guards the pictures saved now; an older exported key opens only older pictures.
// The mark is drawn by the list: the label file keeps the labels as they were made.
class CurrentKeyDelegate : public QStyledItemDelegate
{
public:
    // Parented to the list, which therefore deletes it. It keeps the list to know which row is
    // last.
    explicit CurrentKeyDelegate(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

    void setSuffix(const QString& suffix) { m_suffix = suffix; }

    // Only the last row gets the suffix: with three labels, rows 0 and 1 show their label and row
    // 2 shows its label plus the suffix.
    QString shownText(const QModelIndex& index) const
    {
        const QString label = index.data(Qt::DisplayRole).toString();
        return index.row() == m_list->count() - 1 ? label + m_suffix : label;
    }

protected:
    // The text is replaced after the base class has filled the option, so painting and size hints
    // both use the suffixed text.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shownText(index);
    }

private:
    QListWidget* m_list;
    QString m_suffix;
};

// The widgets are built top to bottom, the signals are connected, then the groups are read before
// the texts are set. `applyTexts` measures the laid-out window, so it must come last.
ContactWindow::ContactWindow(ComposerDocument& document, QWidget* parent)
    : QDialog(parent), m_document(document), m_installation(document.installationRoot()),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni))),
      m_store(m_installation.contactsDir(), m_constants.listFilePassword())
{
    setObjectName(QStringLiteral("Form2"));
    setModal(true);
    resize(OuterWidth, OuterHeight);

    // Makes a button, stores it in the member pointed to and returns it for the layout, so those
    // members are set before the lines below use them.
    const auto tool = [this](const char* name, QToolButton** out) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        *out = b;
        return b;
    };
    auto* layout = new QVBoxLayout(this);

    auto* groupRow = new QHBoxLayout;
    groupChoice = new QComboBox(this);
    groupChoice->setObjectName(QStringLiteral("ComboBox1"));
    groupChoice->setMaxVisibleItems(30);
    groupChoice->setInsertPolicy(QComboBox::NoInsert);
    groupRow->addWidget(groupChoice, 1);
    groupRow->addWidget(tool("RzToolButton7", &deleteGroupButton));
    layout->addLayout(groupRow);

    auto* newGroupRow = new QHBoxLayout;
    newGroupField = new QLineEdit(this);
    newGroupField->setObjectName(QStringLiteral("Edit1"));
    newGroupField->setMaxLength(MaxNameLength);
    newGroupRow->addWidget(newGroupField, 1);
    newGroupRow->addWidget(tool("RzToolButton6", &addGroupButton));
    layout->addLayout(newGroupRow);

    m_contactsLabel = new QLabel(this);
    m_contactsLabel->setObjectName(QStringLiteral("LabelContacts"));
    layout->addWidget(m_contactsLabel);
    contactList = new QListWidget(this);
    contactList->setObjectName(QStringLiteral("ListBox1"));
    m_contactsLabel->setBuddy(contactList);
    layout->addWidget(contactList, 1);

    auto* newContactRow = new QHBoxLayout;
    newContactField = new QLineEdit(this);
    newContactField->setObjectName(QStringLiteral("Edit2"));
    newContactField->setMaxLength(MaxNameLength);
    newContactRow->addWidget(newContactField, 1);
    newContactRow->addWidget(tool("RzToolButton8", &addContactButton));
    newContactRow->addWidget(tool("RzToolButton9", &deleteContactButton));
    layout->addLayout(newContactRow);

    m_keysLabel = new QLabel(this);
    m_keysLabel->setObjectName(QStringLiteral("LabelKeys"));
    layout->addWidget(m_keysLabel);
    keyLabelList = new QListWidget(this);
    keyLabelList->setObjectName(QStringLiteral("ListBox2"));
    m_keysLabel->setBuddy(keyLabelList);
    m_keyDelegate = new CurrentKeyDelegate(keyLabelList);
    keyLabelList->setItemDelegate(m_keyDelegate);
    layout->addWidget(keyLabelList, 1);
    // Holds the keys themselves, row for row with `keyLabelList`. It is hidden and in no layout,
    // so only the code reads it.
    keyList = new QListWidget(this);
    keyList->setObjectName(QStringLiteral("ListBox3"));
    keyList->hide();

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(tool("RzToolButton1", &addKeyButton));
    keyRow->addWidget(tool("RzToolButton4", &saveKeyButton));
    keyRow->addWidget(tool("RzToolButton3", &sendLastKeyButton));
    keyRow->addStretch();
    layout->addLayout(keyRow);
    saveKeyButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sendLastKeyButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addGroupButton->setText(QStringLiteral("+"));
    deleteGroupButton->setText(QStringLiteral("\u2212"));
    addContactButton->setText(QStringLiteral("+"));
    deleteContactButton->setText(QStringLiteral("\u2212"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(tool("RzToolButton2", &helpButton));
    helpButton->setText(QStringLiteral("?"));
    bottom->addStretch();
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("SpeedButton3"));
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("SpeedButton4"));
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    layout->addLayout(bottom);

    // Made once and reused for every export; its parts are cleared after each one.
    m_passwords = new PasswordsDialog(TextCatalogue::Program::Composer, this);
    // Defaults: no personal part for new keys and groups, and help pages opened from the
    // installation constants. Both are called through these members at the moment they are needed.
    m_personalPart = [] { return QString(); };
    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };
    // Its help page opens as this window's own do.
    m_passwords->setPageOpener([this](const QString& page) { return m_openPage(page); });

    // `currentIndexChanged` also fires on `clear`, `addItems` and `setCurrentIndex` calls made by
    // code, which is why those calls are wrapped in `m_updating`.
    connect(groupChoice, &QComboBox::currentIndexChanged, this, &ContactWindow::groupChanged);
    connect(newGroupField, &QLineEdit::textChanged, this, &ContactWindow::updateAddGroup);
    connect(newContactField, &QLineEdit::textChanged, this, &ContactWindow::updateAddContact);
    connect(addGroupButton, &QToolButton::clicked, this, &ContactWindow::addGroup);
    connect(deleteGroupButton, &QToolButton::clicked, this, &ContactWindow::deleteGroup);
    connect(addContactButton, &QToolButton::clicked, this, &ContactWindow::addContact);
    connect(deleteContactButton, &QToolButton::clicked, this, &ContactWindow::deleteContact);
    connect(addKeyButton, &QToolButton::clicked, this, &ContactWindow::addKey);
    connect(saveKeyButton, &QToolButton::clicked, this, &ContactWindow::saveSelectedKey);
    connect(sendLastKeyButton, &QToolButton::clicked, this, &ContactWindow::sendLastKey);
    connect(helpButton, &QToolButton::clicked, this, &ContactWindow::help);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(contactList, &QListWidget::itemClicked, this, &ContactWindow::contactClicked);
    connect(keyLabelList, &QListWidget::itemClicked, this, &ContactWindow::keyLabelClicked);
    // The filters let a click in either name field drop the current selection (see `eventFilter`).
    newGroupField->installEventFilter(this);
    newContactField->installEventFilter(this);

    reloadGroups();
    applyTexts();
}

Language ContactWindow::language() const
{
    // Language index 1 is French; every other index is English.
    return m_document.languageIndex() == 1 ? Language::French : Language::English;
}

void ContactWindow::showError(const QString& text)
{
    dialogs().error(this, windowTitle(), text);
}

// On a read failure the old list and combo box stay as they were. On success both are replaced and
// no group is left chosen.
void ContactWindow::reloadGroups()
{
    Result<QStringList> groups = m_store.groups();
    if (!groups) {
        showError(groups.error());
        return;
    }
    m_groups = *groups;
    // Adding items to an empty combo box makes item 0 current and emits the signal. Without this
    // flag, `groupChanged` would load the first group.
    m_updating = true;
    groupChoice->clear();
    groupChoice->addItems(m_groups);
    groupChoice->setCurrentIndex(-1);
    m_updating = false;
}

void ContactWindow::applyTexts()
{
    const bool fr = language() == Language::French;
    setWindowTitle(pick(Caption, fr));
    addKeyButton->setText(pick(AddKeyCaption, fr));
    addKeyButton->setToolTip(pick(AddKeyHint, fr));
    addGroupButton->setToolTip(pick(AddGroupHint, fr));
    deleteGroupButton->setToolTip(pick(DeleteGroupHint, fr));
    addContactButton->setToolTip(pick(AddContactHint, fr));
    deleteContactButton->setToolTip(pick(DeleteContactHint, fr));
    saveKeyButton->setText(pick(SaveKeyCaption, fr));
    saveKeyButton->setToolTip(pick(SaveKeyHint, fr));
    sendLastKeyButton->setText(pick(SendKeyCaption, fr));
    sendLastKeyButton->setToolTip(pick(SendKeyHint, fr));
    helpButton->setToolTip(pick(HelpHint, fr));
    newGroupField->setToolTip(pick(NewGroupHint, fr));
    newContactField->setToolTip(pick(NewContactHint, fr));
    // The hints alone leave the empty fields unexplained until the mouse rests on them.
    newGroupField->setPlaceholderText(pick(NewGroupPlaceholder, fr));
    newContactField->setPlaceholderText(pick(NewContactPlaceholder, fr));
    // The suffix lives only in the delegate, not in the model, so the list is repainted to show
    // the new one.
    m_keyDelegate->setSuffix(pick(CurrentKeySuffix, fr));
    keyLabelList->viewport()->update();
    cancelButton->setText(pick(CancelCaption, fr));
    m_contactsLabel->setText(pick(ContactsLabel, fr));
    m_keysLabel->setText(pick(KeysLabel, fr));
    // Wide enough for a whole key line and the whole key row in this language, so that neither
    // scrolls nor clips: the window opens at least that wide. The rows' layouts still hold the
    // sizes of the texts they were last laid out with (the language may have changed since), so
    // they measure again first.
    for (QLayout* l : findChildren<QLayout*>())
        l->invalidate();
    setMinimumWidth(fittedWidth());
}

// The wider of one full key line and the layout's content width, plus the layout's side margins.
// For example, a key line of 300 and a layout minimum of 400 with margins of 10 on each side give
// max(300, 380) + 20 = 400.
int ContactWindow::fittedWidth() const
{
    const bool fr = language() == Language::French;
    // A label of the widest date and time, as the store writes them, with the current key's mark.
    const QString longest =
        keyLabel(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), language()) + pick(CurrentKeySuffix, fr);
    // The text, the item's own margins, the list's frame and a vertical scroll bar for long lists.
    const int keyLine = keyLabelList->fontMetrics().horizontalAdvance(longest) + 4 * keyLabelList->spacing() + 12 +
                        2 * keyLabelList->frameWidth() + keyLabelList->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    const int lines = std::max(keyLine, layout()->minimumSize().width() - margins.left() - margins.right());
    // Never less than 1.
    return std::max(lines + margins.left() + margins.right(), 1);
}

// Each showing starts with every command disabled, both fields empty and the lists cleared. Then
// the remembered or first group is chosen.
void ContactWindow::showEvent(QShowEvent* event)
{
    // Each opening starts from nothing chosen: the user first picks a group or types a new one.
    for (QToolButton* b : {addGroupButton, deleteGroupButton, addContactButton, deleteContactButton, addKeyButton,
                           saveKeyButton, sendLastKeyButton})
        b->setEnabled(false);
    m_updating = true;
    groupChoice->setCurrentIndex(-1);
    newGroupField->clear();
    newContactField->clear();
    m_updating = false;
    contactList->clear();
    keyLabelList->clear();
    keyList->clear();
    applyTexts();
    // The group chosen when the window last closed, else the first: groups exist, so one is shown
    // with its contacts and keys, and the commands it allows are enabled.
    if (groupChoice->count() > 0) {
        // `MatchFixedString` compares without case. A group deleted since the last close gives -1,
        // which falls back to row 0.
        const int last = m_lastGroup.isEmpty() ? -1 : groupChoice->findText(m_lastGroup, Qt::MatchFixedString);
        // The index was set to -1 just above, so this always changes it, and `groupChanged` runs
        // outside `m_updating` to load the group and enable its commands.
        groupChoice->setCurrentIndex(last >= 0 ? last : 0);
    }
    QDialog::showEvent(event);
}

// Runs for OK, Cancel and both commands that close the window. It records the chosen group for the
// next `showEvent`.
void ContactWindow::done(int result)
{
    m_lastGroup = selectedGroup();
    // A key-sending document keeps its text editor out of reach: such a picture carries no text.
    if (m_document.visiblePicture().width() >= 2 && m_document.accessMode() == payload::AccessMode::Ordinary)
        m_document.setTextEditorEnabled(true);
    QDialog::done(result);
}

// The press is only watched: after the selection is cleared it is handed on to the base filter.
bool ContactWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == newGroupField || watched == newContactField) && event->type() == QEvent::MouseButtonPress) {
        // Typing a new name is not an action on the selected contact or key.
        contactList->clearSelection();
        keyLabelList->clearSelection();
        keyList->clearSelection();
        contactList->setCurrentRow(-1);
        keyLabelList->setCurrentRow(-1);
        deleteContactButton->setEnabled(false);
        saveKeyButton->setEnabled(false);
    }
    return QDialog::eventFilter(watched, event);
}

// The label as the list draws it, including the current key's suffix on the last row.
QString ContactWindow::shownKeyLabel(int row) const
{
    return m_keyDelegate->shownText(keyLabelList->model()->index(row, 0));
}

// With nothing chosen (index -1) this is empty, which every command treats as "no group".
QString ContactWindow::selectedGroup() const
{
    return groupChoice->currentIndex() >= 0 ? groupChoice->currentText() : QString();
}

// Compared without case. The reserved group takes no new contacts or keys, loses no contacts and
// cannot be deleted.
bool ContactWindow::reservedSelected() const
{
    return selectedGroup().compare(ReservedGroup, Qt::CaseInsensitive) == 0;
}

// Enabled only for a non-empty name not already among the groups in any letter case.
void ContactWindow::updateAddGroup()
{
    const QString name = newGroupField->text();
    addGroupButton->setEnabled(!name.isEmpty() && !containsName(m_groups, name));
}

// Also needs a chosen group other than the reserved one, and a name not already shown in its
// contact list.
void ContactWindow::updateAddContact()
{
    const QString name = newContactField->text();
    addContactButton->setEnabled(!selectedGroup().isEmpty() && !reservedSelected() && !name.isEmpty() &&
                                 !containsName(itemTexts(contactList), name));
}

// On a read failure the error is shown and the three lists keep what they held. `sendLastKey`
// needs at least two keys, so its button follows the same count.
bool ContactWindow::loadGroup(const QString& name)
{
    Result<GroupData> data = m_store.group(name);
    if (!data) {
        showError(data.error());
        return false;
    }
    contactList->clear();
    contactList->addItems(data->contacts);
    keyLabelList->clear();
    keyLabelList->addItems(data->keyLabels);
    keyList->clear();
    keyList->addItems(data->keys);
    sendLastKeyButton->setEnabled(data->keys.size() >= 2);
    // The lists are new: nothing in them is selected, so nothing can be exported or deleted yet.
    saveKeyButton->setEnabled(false);
    deleteContactButton->setEnabled(false);
    return true;
}

// Ignores changes the code makes itself and the "nothing chosen" index.
void ContactWindow::groupChanged(int index)
{
    if (m_updating || index < 0)
        return;
    // Clearing the fields also fires `textChanged`; the add buttons are then disabled outright
    // just below.
    m_updating = true;
    newGroupField->clear();
    newContactField->clear();
    m_updating = false;
    addGroupButton->setEnabled(false);
    addContactButton->setEnabled(false);
    // A click in the new group's lists chooses what these act on.
    deleteContactButton->setEnabled(false);
    saveKeyButton->setEnabled(false);
    const bool reserved = reservedSelected();
    addKeyButton->setEnabled(!reserved);
    deleteGroupButton->setEnabled(!reserved);
    // A read failure has already been reported inside `loadGroup`.
    loadGroup(selectedGroup());
}

// The store is asked first, with the current personal part and language. Only on success is the
// name added and chosen in the combo box, under `m_updating`, and the group then loaded directly.
void ContactWindow::addGroup()
{
    const QString name = newGroupField->text();
    if (name.isEmpty() || containsName(m_groups, name))
        return;
    if (Status s = m_store.addGroup(name, m_personalPart(), language()); !s) {
        showError(s.error());
        return;
    }
    contactList->clear();
    keyLabelList->clear();
    keyList->clear();
    m_groups.append(name);
    m_updating = true;
    groupChoice->addItem(name);
    groupChoice->setCurrentIndex(groupChoice->count() - 1);
    newGroupField->clear();
    m_updating = false;
    loadGroup(name);
    addKeyButton->setEnabled(true);
    // The new group is the selected one, so it can be deleted as any chosen group can.
    deleteGroupButton->setEnabled(true);
    addGroupButton->setEnabled(false);
}

// After confirmation, a failure rereads the store's group list and a success removes the group
// here. Either way nothing is left chosen and every group command is disabled until another group
// is picked.
void ContactWindow::deleteGroup()
{
    const QString name = selectedGroup();
    if (name.isEmpty() || reservedSelected())
        return;
    const bool fr = language() == Language::French;
    if (!dialogs().question(this, windowTitle(), pick(DeleteGroupQuestion, fr)))
        return;
    if (Status s = m_store.deleteGroup(name); !s) {
        showError(s.error());
        // The store removes the group from its list before its files; follow the list it left.
        reloadGroups();
    } else {
        m_groups.removeAt(m_groups.indexOf(name));
        m_updating = true;
        groupChoice->removeItem(groupChoice->currentIndex());
        groupChoice->setCurrentIndex(-1);
        m_updating = false;
    }
    contactList->clear();
    keyLabelList->clear();
    keyList->clear();
    for (QToolButton* b :
         {deleteGroupButton, addKeyButton, sendLastKeyButton, addContactButton, deleteContactButton, saveKeyButton})
        b->setEnabled(false);
}

// The same checks as `updateAddContact`. Only after the store accepts the contact is it appended
// and the field cleared.
void ContactWindow::addContact()
{
    const QString group = selectedGroup();
    const QString name = newContactField->text();
    if (group.isEmpty() || reservedSelected() || name.isEmpty() || containsName(itemTexts(contactList), name))
        return;
    if (Status s = m_store.addContact(group, name); !s) {
        showError(s.error());
        return;
    }
    contactList->addItem(name);
    m_updating = true;
    newContactField->clear();
    m_updating = false;
    addContactButton->setEnabled(false);
}

// The store deletes first; `takeItem` then hands over the row, which is deleted here.
void ContactWindow::deleteContact()
{
    QListWidgetItem* item = contactList->currentItem();
    if (!item || reservedSelected())
        return;
    if (Status s = m_store.deleteContact(selectedGroup(), item->text()); !s) {
        showError(s.error());
        return;
    }
    delete contactList->takeItem(contactList->row(item));
    deleteContactButton->setEnabled(false);
}

// Rereads the whole group, so the new key appears last, takes the current-key suffix, and the send
// button's two-key rule is checked again.
void ContactWindow::addKey()
{
    const QString group = selectedGroup();
    if (group.isEmpty() || reservedSelected())
        return;
    if (Status s = m_store.addKey(group, m_personalPart(), language()); !s) {
        showError(s.error());
        return;
    }
    loadGroup(group);
}

// Enables deleting only when a row is current in a non-reserved group.
void ContactWindow::contactClicked()
{
    deleteContactButton->setEnabled(contactList->count() > 0 && !reservedSelected() && contactList->currentRow() >= 0);
}

void ContactWindow::keyLabelClicked()
{
    saveKeyButton->setEnabled(keyLabelList->count() > 0 && keyLabelList->currentRow() >= 0);
}

// The label list's current row is used as the key index and must also be a valid row of the hidden
// key list.
void ContactWindow::saveSelectedKey()
{
    const QString group = selectedGroup();
    const int index = keyLabelList->currentRow();
    if (group.isEmpty() || index < 0 || index >= keyList->count())
        return;
    const bool fr = language() == Language::French;
    FileDialogOptions options;
    options.title = pick(SaveKeyTitle, fr);
    options.filters = QStringList{pick(KeyFileFilter, fr)};
    // The file name proposed is the group's name, with the "cc" suffix added if none is typed.
    options.defaultSuffix = QStringLiteral("cc");
    options.fileName = group;
    const QString path = dialogs().saveFile(this, options);
    // An empty path means the file dialog was cancelled: no password is asked and nothing is
    // written.
    if (!path.isEmpty()) {
        m_passwords->setLanguageIndex(m_document.languageIndex());
        m_passwords->exec();
        if (!m_passwords->cancelled()) {
            const Status s = m_store.exportKey(group, index, m_passwords->parts(), path);
            // The entered parts are dropped right after the export, whether it succeeded or not.
            m_passwords->clearParts();
            if (!s)
                showError(s.error());
            else
                dialogs().information(this, windowTitle(), pick(KeySaved, fr) + QDir::toNativeSeparators(path));
        }
    }
    // The command ends the session with the window whatever happened, as a finished export does.
    reject();
}

void ContactWindow::sendLastKey()
{
    const QString group = selectedGroup();
    // Needs at least two keys, the count the send button is enabled for.
    if (group.isEmpty() || keyList->count() < 2)
        return;
    // The two stand-in pictures are written before the document is touched: when the Temp folder
    // cannot be written, the document the user had stays as it was.
    const QString temp = m_installation.tempDir();
    // The Temp folder is created if missing; a folder that cannot be made shows up as the first
    // write failure below.
    QDir().mkpath(temp);
    const QString hiddenPath = QDir(temp).filePath(QStringLiteral("Temp.png"));
    const QString visiblePath = QDir(temp).filePath(QStringLiteral("Temp2.png"));
    const Picture hidden = transparentPicture(2, 2);
    const Picture visible = transparentPicture(200, 200);
    // Stops at the first picture that cannot be written, before the document is touched.
    for (const auto& [path, picture] : {std::pair{hiddenPath, &hidden}, std::pair{visiblePath, &visible}}) {
        if (Status s = writeTransparentPng(path, *picture); !s) {
            showError(s.error());
            return;
        }
    }
    // The document is emptied, then given PNG format, the 2×2 hidden and 200×200 visible
    // transparent pictures with their Temp paths, and key-sending mode.
    m_document.clearDocument();
    m_document.setImageFormatCode(payload::FormatPng);
    m_document.replaceHiddenPicture(hidden);
    m_document.setHiddenImagePath(hiddenPath);
    m_document.replaceVisiblePicture(visible);
    m_document.setVisibleImagePath(visiblePath);
    m_document.enterKeySendingMode();
    // Closes through `done`, which records the chosen group.
    accept();
}

void ContactWindow::help()
{
    // The page path depends on the language; a failure to open it is shown as an error.
    const QString page = language() == Language::French ? QStringLiteral("/fr/aide-1-2") : QStringLiteral("/help-1-2");
    if (Status s = m_openPage(page); !s)
        showError(s.error());
}

} // namespace orvelle
