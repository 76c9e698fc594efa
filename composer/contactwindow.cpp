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
    return programCatalogue(TextCatalogue::Program::Composer)
        .text(french ? TextCatalogue::French : TextCatalogue::English, n);
}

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
constexpr int Edit1Hint = 618;
constexpr int Edit2Hint = 619;
constexpr int Edit1Placeholder = 620;
constexpr int Edit2Placeholder = 621;
constexpr int CurrentKeySuffix = 622;
constexpr int CancelCaption = 623;
constexpr int ContactsLabel = 624;
constexpr int KeysLabel = 625;
constexpr int HelpHint = 626;
constexpr int DeleteGroupQuestion = 627;
constexpr int SaveKeyTitle = 628;
constexpr int KeyFileFilter = 629;
constexpr int KeySaved = 630;

constexpr int MaxNameLength = 30;

bool containsName(const QStringList& names, const QString& name)
{
    for (const QString& n : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList itemTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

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
    explicit CurrentKeyDelegate(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

    void setSuffix(const QString& suffix) { m_suffix = suffix; }

    QString shownText(const QModelIndex& index) const
    {
        const QString label = index.data(Qt::DisplayRole).toString();
        return index.row() == m_list->count() - 1 ? label + m_suffix : label;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shownText(index);
    }

private:
    QListWidget* m_list;
    QString m_suffix;
};

ContactWindow::ContactWindow(ComposerDocument& document, QWidget* parent)
    : QDialog(parent), m_document(document), m_installation(document.installationRoot()),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni))),
      m_store(m_installation.contactsDir(), m_constants.listFilePassword())
{
    setObjectName(QStringLiteral("Form2"));
    setModal(true);
    resize(OuterWidth, OuterHeight);

    const auto tool = [this](const char* name, QToolButton** out) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        *out = b;
        return b;
    };
    auto* layout = new QVBoxLayout(this);

    auto* groupRow = new QHBoxLayout;
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMaxVisibleItems(30);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    groupRow->addWidget(ComboBox1, 1);
    groupRow->addWidget(tool("RzToolButton7", &RzToolButton7));
    layout->addLayout(groupRow);

    auto* newGroupRow = new QHBoxLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(MaxNameLength);
    newGroupRow->addWidget(Edit1, 1);
    newGroupRow->addWidget(tool("RzToolButton6", &RzToolButton6));
    layout->addLayout(newGroupRow);

    m_contactsLabel = new QLabel(this);
    m_contactsLabel->setObjectName(QStringLiteral("LabelContacts"));
    layout->addWidget(m_contactsLabel);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    m_contactsLabel->setBuddy(ListBox1);
    layout->addWidget(ListBox1, 1);

    auto* newContactRow = new QHBoxLayout;
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(MaxNameLength);
    newContactRow->addWidget(Edit2, 1);
    newContactRow->addWidget(tool("RzToolButton8", &RzToolButton8));
    newContactRow->addWidget(tool("RzToolButton9", &RzToolButton9));
    layout->addLayout(newContactRow);

    m_keysLabel = new QLabel(this);
    m_keysLabel->setObjectName(QStringLiteral("LabelKeys"));
    layout->addWidget(m_keysLabel);
    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    m_keysLabel->setBuddy(ListBox2);
    m_keyDelegate = new CurrentKeyDelegate(ListBox2);
    ListBox2->setItemDelegate(m_keyDelegate);
    layout->addWidget(ListBox2, 1);
    ListBox3 = new QListWidget(this);
    ListBox3->setObjectName(QStringLiteral("ListBox3"));
    ListBox3->hide();

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(tool("RzToolButton1", &RzToolButton1));
    keyRow->addWidget(tool("RzToolButton4", &RzToolButton4));
    keyRow->addWidget(tool("RzToolButton3", &RzToolButton3));
    keyRow->addStretch();
    layout->addLayout(keyRow);
    RzToolButton4->setToolButtonStyle(Qt::ToolButtonTextOnly);
    RzToolButton3->setToolButtonStyle(Qt::ToolButtonTextOnly);
    RzToolButton6->setText(QStringLiteral("+"));
    RzToolButton7->setText(QStringLiteral("\u2212"));
    RzToolButton8->setText(QStringLiteral("+"));
    RzToolButton9->setText(QStringLiteral("\u2212"));
    RzToolButton1->setText(QStringLiteral("+ ID"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(tool("RzToolButton2", &RzToolButton2));
    RzToolButton2->setText(QStringLiteral("?"));
    bottom->addStretch();
    SpeedButton3 = new QPushButton(QStringLiteral("OK"), this);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton4 = new QPushButton(this);
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    bottom->addWidget(SpeedButton3);
    bottom->addWidget(SpeedButton4);
    layout->addLayout(bottom);

    m_passwords = new PasswordsDialog(TextCatalogue::Program::Composer, this);
    m_personalPart = [] { return QString(); };
    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };
    // Its help page opens as this window's own do.
    m_passwords->setPageOpener([this](const QString& page) { return m_openPage(page); });

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &ContactWindow::groupChanged);
    connect(Edit1, &QLineEdit::textChanged, this, &ContactWindow::updateAddGroup);
    connect(Edit2, &QLineEdit::textChanged, this, &ContactWindow::updateAddContact);
    connect(RzToolButton6, &QToolButton::clicked, this, &ContactWindow::addGroup);
    connect(RzToolButton7, &QToolButton::clicked, this, &ContactWindow::deleteGroup);
    connect(RzToolButton8, &QToolButton::clicked, this, &ContactWindow::addContact);
    connect(RzToolButton9, &QToolButton::clicked, this, &ContactWindow::deleteContact);
    connect(RzToolButton1, &QToolButton::clicked, this, &ContactWindow::addKey);
    connect(RzToolButton4, &QToolButton::clicked, this, &ContactWindow::saveSelectedKey);
    connect(RzToolButton3, &QToolButton::clicked, this, &ContactWindow::sendLastKey);
    connect(RzToolButton2, &QToolButton::clicked, this, &ContactWindow::help);
    connect(SpeedButton3, &QPushButton::clicked, this, &QDialog::accept);
    connect(SpeedButton4, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListBox1, &QListWidget::itemClicked, this, &ContactWindow::contactClicked);
    connect(ListBox2, &QListWidget::itemClicked, this, &ContactWindow::keyLabelClicked);
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);

    reloadGroups();
    applyTexts();
}

Language ContactWindow::language() const
{
    return m_document.languageIndex() == 1 ? Language::French : Language::English;
}

void ContactWindow::showError(const QString& text)
{
    dialogs().error(this, windowTitle(), text);
}

void ContactWindow::reloadGroups()
{
    Result<QStringList> groups = m_store.groups();
    if (!groups) {
        showError(groups.error());
        return;
    }
    m_groups = *groups;
    m_updating = true;
    ComboBox1->clear();
    ComboBox1->addItems(m_groups);
    ComboBox1->setCurrentIndex(-1);
    m_updating = false;
}

void ContactWindow::applyTexts()
{
    const bool fr = language() == Language::French;
    setWindowTitle(pick(Caption, fr));
    RzToolButton1->setToolTip(pick(AddKeyHint, fr));
    RzToolButton6->setToolTip(pick(AddGroupHint, fr));
    RzToolButton7->setToolTip(pick(DeleteGroupHint, fr));
    RzToolButton8->setToolTip(pick(AddContactHint, fr));
    RzToolButton9->setToolTip(pick(DeleteContactHint, fr));
    RzToolButton4->setText(pick(SaveKeyCaption, fr));
    RzToolButton4->setToolTip(pick(SaveKeyHint, fr));
    RzToolButton3->setText(pick(SendKeyCaption, fr));
    RzToolButton3->setToolTip(pick(SendKeyHint, fr));
    RzToolButton2->setToolTip(pick(HelpHint, fr));
    Edit1->setToolTip(pick(Edit1Hint, fr));
    Edit2->setToolTip(pick(Edit2Hint, fr));
    // The hints alone leave the empty fields unexplained until the mouse rests on them.
    Edit1->setPlaceholderText(pick(Edit1Placeholder, fr));
    Edit2->setPlaceholderText(pick(Edit2Placeholder, fr));
    m_keyDelegate->setSuffix(pick(CurrentKeySuffix, fr));
    ListBox2->viewport()->update();
    SpeedButton4->setText(pick(CancelCaption, fr));
    m_contactsLabel->setText(pick(ContactsLabel, fr));
    m_keysLabel->setText(pick(KeysLabel, fr));
    // Wide enough for a whole key line and the whole key row in this language, so that neither
    // scrolls nor clips: the window opens at least that wide.
    setMinimumWidth(fittedWidth());
}

int ContactWindow::fittedWidth() const
{
    const bool fr = language() == Language::French;
    // A label of the widest date and time, as the store writes them, with the current key's mark.
    const QString longest =
        keyLabel(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), language()) + pick(CurrentKeySuffix, fr);
    // The text, the item's own margins, the list's frame and a vertical scroll bar for long lists.
    const int keyLine = ListBox2->fontMetrics().horizontalAdvance(longest) + 4 * ListBox2->spacing() + 12 +
                        2 * ListBox2->frameWidth() + ListBox2->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    const int lines = std::max(keyLine, layout()->minimumSize().width() - margins.left() - margins.right());
    return std::max(lines + margins.left() + margins.right(), 1);
}

void ContactWindow::showEvent(QShowEvent* event)
{
    // Each opening starts from nothing chosen: the user first picks a group or types a new one.
    for (QToolButton* b :
         {RzToolButton6, RzToolButton7, RzToolButton8, RzToolButton9, RzToolButton1, RzToolButton4, RzToolButton3})
        b->setEnabled(false);
    m_updating = true;
    ComboBox1->setCurrentIndex(-1);
    Edit1->clear();
    Edit2->clear();
    m_updating = false;
    ListBox1->clear();
    ListBox2->clear();
    ListBox3->clear();
    applyTexts();
    // The group chosen when the window last closed, else the first: groups exist, so one is shown
    // with its contacts and keys, and the commands it allows are enabled.
    if (ComboBox1->count() > 0) {
        const int last = m_lastGroup.isEmpty() ? -1 : ComboBox1->findText(m_lastGroup, Qt::MatchFixedString);
        ComboBox1->setCurrentIndex(last >= 0 ? last : 0);
    }
    QDialog::showEvent(event);
}

void ContactWindow::done(int result)
{
    m_lastGroup = selectedGroup();
    // A key-sending document keeps its text editor out of reach: such a picture carries no text.
    if (m_document.visiblePicture().width() >= 2 && m_document.accessMode() == payload::AccessMode::Ordinary)
        m_document.setTextEditorEnabled(true);
    QDialog::done(result);
}

bool ContactWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Edit1 || watched == Edit2) && event->type() == QEvent::MouseButtonPress) {
        // Typing a new name is not an action on the selected contact or key.
        ListBox1->clearSelection();
        ListBox2->clearSelection();
        ListBox3->clearSelection();
        ListBox1->setCurrentRow(-1);
        ListBox2->setCurrentRow(-1);
        RzToolButton9->setEnabled(false);
        RzToolButton4->setEnabled(false);
    }
    return QDialog::eventFilter(watched, event);
}

QString ContactWindow::shownKeyLabel(int row) const
{
    return m_keyDelegate->shownText(ListBox2->model()->index(row, 0));
}

QString ContactWindow::selectedGroup() const
{
    return ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
}

bool ContactWindow::reservedSelected() const
{
    return selectedGroup().compare(ReservedGroup, Qt::CaseInsensitive) == 0;
}

void ContactWindow::updateAddGroup()
{
    const QString name = Edit1->text();
    RzToolButton6->setEnabled(!name.isEmpty() && !containsName(m_groups, name));
}

void ContactWindow::updateAddContact()
{
    const QString name = Edit2->text();
    RzToolButton8->setEnabled(!selectedGroup().isEmpty() && !reservedSelected() && !name.isEmpty() &&
                              !containsName(itemTexts(ListBox1), name));
}

bool ContactWindow::loadGroup(const QString& name)
{
    Result<GroupData> data = m_store.group(name);
    if (!data) {
        showError(data.error());
        return false;
    }
    ListBox1->clear();
    ListBox1->addItems(data->contacts);
    ListBox2->clear();
    ListBox2->addItems(data->keyLabels);
    ListBox3->clear();
    ListBox3->addItems(data->keys);
    RzToolButton3->setEnabled(data->keys.size() >= 2);
    // The lists are new: nothing in them is selected, so nothing can be exported or deleted yet.
    RzToolButton4->setEnabled(false);
    RzToolButton9->setEnabled(false);
    return true;
}

void ContactWindow::groupChanged(int index)
{
    if (m_updating || index < 0)
        return;
    m_updating = true;
    Edit1->clear();
    Edit2->clear();
    m_updating = false;
    RzToolButton6->setEnabled(false);
    RzToolButton8->setEnabled(false);
    // A click in the new group's lists chooses what these act on.
    RzToolButton9->setEnabled(false);
    RzToolButton4->setEnabled(false);
    const bool reserved = reservedSelected();
    RzToolButton1->setEnabled(!reserved);
    RzToolButton7->setEnabled(!reserved);
    loadGroup(selectedGroup());
}

void ContactWindow::addGroup()
{
    const QString name = Edit1->text();
    if (name.isEmpty() || containsName(m_groups, name))
        return;
    if (Status s = m_store.addGroup(name, m_personalPart(), language()); !s) {
        showError(s.error());
        return;
    }
    ListBox1->clear();
    ListBox2->clear();
    ListBox3->clear();
    m_groups.append(name);
    m_updating = true;
    ComboBox1->addItem(name);
    ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
    Edit1->clear();
    m_updating = false;
    loadGroup(name);
    RzToolButton1->setEnabled(true);
    // The new group is the selected one, so it can be deleted as any chosen group can.
    RzToolButton7->setEnabled(true);
    RzToolButton6->setEnabled(false);
}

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
        ComboBox1->removeItem(ComboBox1->currentIndex());
        ComboBox1->setCurrentIndex(-1);
        m_updating = false;
    }
    ListBox1->clear();
    ListBox2->clear();
    ListBox3->clear();
    for (QToolButton* b : {RzToolButton7, RzToolButton1, RzToolButton3, RzToolButton8, RzToolButton9, RzToolButton4})
        b->setEnabled(false);
}

void ContactWindow::addContact()
{
    const QString group = selectedGroup();
    const QString name = Edit2->text();
    if (group.isEmpty() || reservedSelected() || name.isEmpty() || containsName(itemTexts(ListBox1), name))
        return;
    if (Status s = m_store.addContact(group, name); !s) {
        showError(s.error());
        return;
    }
    ListBox1->addItem(name);
    m_updating = true;
    Edit2->clear();
    m_updating = false;
    RzToolButton8->setEnabled(false);
}

void ContactWindow::deleteContact()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item || reservedSelected())
        return;
    if (Status s = m_store.deleteContact(selectedGroup(), item->text()); !s) {
        showError(s.error());
        return;
    }
    delete ListBox1->takeItem(ListBox1->row(item));
    RzToolButton9->setEnabled(false);
}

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

void ContactWindow::contactClicked()
{
    RzToolButton9->setEnabled(ListBox1->count() > 0 && !reservedSelected() && ListBox1->currentRow() >= 0);
}

void ContactWindow::keyLabelClicked()
{
    RzToolButton4->setEnabled(ListBox2->count() > 0 && ListBox2->currentRow() >= 0);
}

void ContactWindow::saveSelectedKey()
{
    const QString group = selectedGroup();
    const int index = ListBox2->currentRow();
    if (group.isEmpty() || index < 0 || index >= ListBox3->count())
        return;
    const bool fr = language() == Language::French;
    FileDialogOptions options;
    options.title = pick(SaveKeyTitle, fr);
    options.filters = QStringList{pick(KeyFileFilter, fr)};
    options.defaultSuffix = QStringLiteral("cc");
    options.fileName = group;
    const QString path = dialogs().saveFile(this, options);
    if (!path.isEmpty()) {
        m_passwords->setLanguageIndex(m_document.languageIndex());
        m_passwords->exec();
        if (!m_passwords->cancelled()) {
            const Status s = m_store.exportKey(group, index, m_passwords->parts(), path);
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
    if (group.isEmpty() || ListBox3->count() < 2)
        return;
    // The two stand-in pictures are written before the document is touched: when the Temp folder
    // cannot be written, the document the user had stays as it was.
    const QString temp = m_installation.tempDir();
    QDir().mkpath(temp);
    const QString hiddenPath = QDir(temp).filePath(QStringLiteral("Temp.png"));
    const QString visiblePath = QDir(temp).filePath(QStringLiteral("Temp2.png"));
    const Picture hidden = transparentPicture(2, 2);
    const Picture visible = transparentPicture(200, 200);
    for (const auto& [path, picture] : {std::pair{hiddenPath, &hidden}, std::pair{visiblePath, &visible}}) {
        if (Status s = writeTransparentPng(path, *picture); !s) {
            showError(s.error());
            return;
        }
    }
    m_document.NewDocument();
    m_document.setImageFormatCode(payload::FormatPng);
    m_document.replaceHiddenPicture(hidden);
    m_document.setHiddenImagePath(hiddenPath);
    m_document.replaceVisiblePicture(visible);
    m_document.setVisibleImagePath(visiblePath);
    m_document.enterKeySendingMode();
    accept();
}

void ContactWindow::help()
{
    const QString page = language() == Language::French ? QStringLiteral("/fr/aide-1-2") : QStringLiteral("/help-1-2");
    if (Status s = m_openPage(page); !s)
        showError(s.error());
}

} // namespace orvelle
