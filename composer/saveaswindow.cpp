#include "composer/saveaswindow.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/sizetext.h"
#include "common/textcatalogue.h"
#include "composer/saveastexts.h"
#include "common/settingsfile.h"
#include "common/webpages.h"
#include "composer/composerdocument.h"
#include "core/ansi.h"
#include "core/payload.h"
#include "core/seal.h"
#include "imaging/hide.h"
#include "imaging/codecs.h"
#include "imaging/widgets/imageview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <limits>

namespace orvelle {

namespace {

constexpr int FolderTreeMinimum = 70;
constexpr char SealItem[] = "SealBox.Checked";
constexpr char StealthItem[] = "StealthBox.Checked";
constexpr int FolderTreeHeight = 95;

} // namespace

SaveAsWindow::SaveAsWindow(ComposerDocument& document, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_document(document),
      m_installation(document.installationRoot()),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni))),
      m_store(m_installation.contactsDir(), m_constants.listFilePassword())
{
    setObjectName(QStringLiteral("Form13"));
    setModal(true);
    setFixedWidth(FixedWidth);
    setMinimumHeight(MinimumHeight);
    resize(FixedWidth, MinimumHeight);

    auto* layout = new QVBoxLayout(this);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setFixedHeight(10);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    layout->addWidget(m_progressBar);

    // The folder as a path that can be typed or pasted (completed from the file system); the tree
    // below follows it, and it follows the tree.
    FolderEdit = new QLineEdit(this);
    FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
    layout->addWidget(FolderEdit);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("sSplitter1"));
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter, 1);

    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_folders->setRootPath(QDir::rootPath());
    FolderView = new QTreeView(m_splitter);
    FolderView->setObjectName(QStringLiteral("FolderView"));
    FolderView->setModel(m_folders);
    for (int c = 1; c < m_folders->columnCount(); ++c)
        FolderView->hideColumn(c);
    FolderView->header()->hide();
    FolderView->setMinimumHeight(FolderTreeMinimum);
    m_splitter->addWidget(FolderView);

    auto* lower = new QWidget(m_splitter);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(lower);
    m_splitter->setSizes({FolderTreeHeight, 400});
    // The tree takes whatever height the window has beyond what the controls below it need.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    auto* completer = new QCompleter(m_folders, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    FolderEdit->setCompleter(completer);

    m_contactBox = new QGroupBox(lower);
    auto* contactLayout = new QVBoxLayout(m_contactBox);
    m_groupCombo = new QComboBox(m_contactBox);
    m_groupCombo->setObjectName(QStringLiteral("ComboBox1"));
    m_groupCombo->setMaxVisibleItems(30);
    ListContacts = new QListWidget(m_contactBox);
    ListContacts->setObjectName(QStringLiteral("ListContacts"));
    ListContacts->setSelectionMode(QAbstractItemView::NoSelection);
    ListContacts->setMaximumHeight(60);
    SealBox = new QCheckBox(m_contactBox);
    SealBox->setObjectName(QStringLiteral("SealBox"));
    SealBox->setChecked(true);
    contactLayout->addWidget(m_groupCombo);
    contactLayout->addWidget(ListContacts);
    // Stealth only ever goes with a seal: it sits under the seal box and follows it.
    StealthBox = new QCheckBox(m_contactBox);
    StealthBox->setObjectName(QStringLiteral("StealthBox"));
    StealthBox->setChecked(false);
    StealthBox->setEnabled(false);
    contactLayout->addWidget(SealBox);
    contactLayout->addWidget(StealthBox);
    lowerLayout->addWidget(m_contactBox);

    m_destinationLabel = new QLabel(lower);
    m_destinationLabel->setObjectName(QStringLiteral("Label4"));
    // A long path is cut at the window's fixed width; its hint shows it whole.
    m_destinationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_destinationLabel->setAutoFillBackground(true);
    {
        QPalette p = m_destinationLabel->palette();
        p.setColor(QPalette::Window, QColor(59, 59, 59));
        p.setColor(QPalette::WindowText, QColor(0, 128, 255));
        m_destinationLabel->setPalette(p);
        QFont f(QStringLiteral("Tahoma"));
        f.setPixelSize(12);
        m_destinationLabel->setFont(f);
    }
    lowerLayout->addWidget(m_destinationLabel);

    m_imageBox = new QGroupBox(lower);
    auto* imageLayout = new QGridLayout(m_imageBox);
    m_nameLabel = new QLabel(m_imageBox);
    m_fileNameEdit = new QLineEdit(m_imageBox);
    m_fileNameEdit->setObjectName(QStringLiteral("LMDLabeledEdit1"));
    m_nameLabel->setBuddy(m_fileNameEdit);
    imageLayout->addWidget(m_nameLabel, 0, 0);
    imageLayout->addWidget(m_fileNameEdit, 0, 1);

    m_compressionBox = new QGroupBox(m_imageBox);
    auto* compressionLayout = new QGridLayout(m_compressionBox);
    m_filterLabel = new QLabel(m_compressionBox);
    CBFilter = new QComboBox(m_compressionBox);
    CBFilter->setObjectName(QStringLiteral("CBFilter"));
    CBFilter->addItems({QString(), QString(), QString()}); // None, Sub, Paeth, named with the other texts
    CBFilter->setCurrentIndex(0);
    m_levelLabel = new QLabel(m_compressionBox);
    CompressV = new QSpinBox(m_compressionBox);
    CompressV->setObjectName(QStringLiteral("CompressV"));
    CompressV->setRange(0, 7);
    CompressV->setValue(5);
    m_trialSizeLabel = new QLabel(m_compressionBox);
    m_trialSizeLabel->setObjectName(QStringLiteral("Label3"));
    compressionLayout->addWidget(m_filterLabel, 0, 0);
    compressionLayout->addWidget(CBFilter, 0, 1);
    compressionLayout->addWidget(m_levelLabel, 1, 0);
    compressionLayout->addWidget(CompressV, 1, 1);
    compressionLayout->addWidget(m_trialSizeLabel, 2, 0, 1, 2);
    imageLayout->addWidget(m_compressionBox, 1, 0, 1, 2);

    m_twitterBox = new QGroupBox(m_imageBox);
    auto* twitterLayout = new QGridLayout(m_twitterBox);
    const auto corner = [this](const char* name, QToolButton** out) {
        auto* b = new QToolButton(m_twitterBox);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        *out = b;
        connect(b, &QToolButton::toggled, this, [this, b](bool down) { cornerToggled(b, down); });
        return b;
    };
    twitterLayout->addWidget(corner("TL", &TL), 0, 0);
    twitterLayout->addWidget(corner("TR", &TR), 0, 1);
    twitterLayout->addWidget(corner("BL", &BL), 1, 0);
    twitterLayout->addWidget(corner("BR", &BR), 1, 1);
    imageLayout->addWidget(m_twitterBox, 2, 0, 1, 2);
    lowerLayout->addWidget(m_imageBox);

    auto* bottom = new QHBoxLayout;
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("SpeedButton1"));
    RUN = new QPushButton(this);
    RUN->setObjectName(QStringLiteral("RUN"));
    RUN->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("SpeedButton2"));
    // A small button: three full buttons and the help one must fit the window's fixed width.
    HelpButton = new QToolButton(this);
    HelpButton->setText(QStringLiteral("?"));
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    bottom->addWidget(m_okButton);
    bottom->addWidget(RUN);
    bottom->addWidget(m_cancelButton);
    bottom->addStretch();
    bottom->addWidget(HelpButton);
    layout->addLayout(bottom);

    Path = new QLabel(startFolder(), this);
    Path->setObjectName(QStringLiteral("Path"));
    Path->hide();
    m_keyLabelList = new QListWidget(this);
    m_keyLabelList->setObjectName(QStringLiteral("ListBox2"));
    m_keyLabelList->hide();
    m_keyList = new QListWidget(this);
    m_keyList->setObjectName(QStringLiteral("ListBox3"));
    m_keyList->hide();

    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };

    connect(FolderView->selectionModel(), &QItemSelectionModel::currentChanged, this, &SaveAsWindow::folderChanged);
    connect(m_fileNameEdit, &QLineEdit::textChanged, this, &SaveAsWindow::fileNameChanged);
    // Return in the folder field goes to the folder; it must not also press OK, the default button.
    FolderEdit->installEventFilter(this);
    connect(m_groupCombo, &QComboBox::currentIndexChanged, this, &SaveAsWindow::groupChanged);
    connect(CBFilter, &QComboBox::currentIndexChanged, this, &SaveAsWindow::filterChanged);
    connect(SealBox, &QCheckBox::toggled, this, &SaveAsWindow::sealToggled);
    connect(StealthBox, &QCheckBox::toggled, this, &SaveAsWindow::stealthToggled);
    connect(RUN, &QPushButton::clicked, this, &SaveAsWindow::calculateClicked);
    connect(m_okButton, &QPushButton::clicked, this, &SaveAsWindow::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpButton, &QToolButton::clicked, this, &SaveAsWindow::help);

    m_storage = new FormStorage(this, QStringLiteral("Save As"), FormStorage::Placement::PositionSize);
    m_storage->addItem(Path, QStringLiteral("Caption"));
    m_storage->addItem(CompressV, QStringLiteral("Value"));
    m_storage->addValue(
        QStringLiteral("sSplitter1.Position"), [this] { return QString::number(m_splitter->sizes().value(0)); },
        [this](const QString& v) {
            bool ok = false;
            const int h = v.toInt(&ok);
            if (ok && h >= FolderTreeMinimum)
                m_splitter->setSizes({h, std::max(1, m_splitter->height() - h)});
        });
    m_storage->addValue(
        QStringLiteral("FolderView.Height"), [this] { return QString::number(FolderView->height()); },
        [this](const QString& v) {
            bool ok = false;
            const int h = v.toInt(&ok);
            if (ok && h >= FolderTreeMinimum)
                FolderView->resize(FolderView->width(), h);
        });
    // The choice, not the box: the box shows unticked while the reserved group is chosen.
    m_storage->addValue(
        QLatin1String(SealItem), [this] { return FormStorage::toStored(QVariant(m_sealPreferred)); },
        [this](const QString& v) {
            if (const std::optional<bool> on = SettingsFile::parseBool(v)) {
                m_sealPreferred = *on;
                updateSealBox();
            }
        });
    m_storage->addValue(
        QLatin1String(StealthItem), [this] { return FormStorage::toStored(QVariant(m_stealthPreferred)); },
        [this](const QString& v) {
            if (const std::optional<bool> on = SettingsFile::parseBool(v)) {
                m_stealthPreferred = *on;
                updateSealBox();
            }
        });
    // Values other parts of the program read under this path; this window only keeps them present.
    for (const char* name : {"Clipping", "MRU1", "MRU2", "MRU3", "MRU4"})
        m_storage->addValue(
            QLatin1String(name), [] { return QStringLiteral("0"); }, [](const QString&) {});

    // The window must show every control in either language: its height never goes below what the
    // layout needs, and it opens with the folder tree at its usual height.
    int needed = 0;
    int twoLineBoxes = 0;
    for (int language : {0, 1}) {
        applyTexts(language);
        twoLineBoxes = std::max<int>(twoLineBoxes, SealBox->text().contains(QLatin1Char('\n')) +
                                                       StealthBox->text().contains(QLatin1Char('\n')));
        // A caption that changed its number of lines reaches the window's layout only once the
        // splitter that holds it says its size changed.
        m_splitter->updateGeometry();
        layout->invalidate();
        layout->activate();
        needed = std::max({needed, layout->minimumSize().height(), minimumSizeHint().height()});
    }
    // The French seal and stealth captions take two lines each, and a check box measures its second
    // line only once it is polished on screen: keep a line of room for each.
    needed += twoLineBoxes * fontMetrics().lineSpacing();
    m_fitHeight = std::max(MinimumHeight, needed);
    setMinimumHeight(m_fitHeight);
    // It opens with room for about a dozen folders in the tree, as far as the screen allows.
    const int rows = FolderView->fontMetrics().height() + 6;
    int opening = needed + 12 * rows - FolderTreeMinimum;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        opening = std::min(opening, screen->availableGeometry().height() * 85 / 100);
    resize(FixedWidth, std::max({MinimumHeight, needed + FolderTreeHeight - FolderTreeMinimum, opening}));
    applyTexts();
    updateSaveEnabled();
}

SaveAsWindow::~SaveAsWindow()
{
    // Stored items read this window's members (the splitter, the seal choice).
    if (m_storage)
        m_storage->saveAndStopWatching();
}

QString SaveAsWindow::catalogueText(int n) const
{
    const int language = m_textLanguage >= 0 ? m_textLanguage : m_document.languageIndex();
    return programCatalogue().text(language == 1 ? TextCatalogue::French : TextCatalogue::English, n);
}

void SaveAsWindow::restoreStealthChoice()
{
    const SettingsFile& file = m_storage->file();
    const QString section = m_storage->section();
    if (const std::optional<QString> v = file.value(section, QLatin1String(SealItem)))
        m_sealPreferred = SettingsFile::parseBool(*v).value_or(m_sealPreferred);
    if (const std::optional<QString> v = file.value(section, QLatin1String(StealthItem)))
        m_stealthPreferred = SettingsFile::parseBool(*v).value_or(m_stealthPreferred);
    updateSealBox();
    tellDocumentStealth();
}

void SaveAsWindow::applyTexts(int language)
{
    m_textLanguage = language;
    applyTexts();
    m_textLanguage = -1;
}

void SaveAsWindow::applyTexts()
{
    setWindowTitle(catalogueText(saveastext::Title));
    RUN->setText(catalogueText(saveastext::Calculate));
    m_nameLabel->setText(catalogueText(saveastext::ImageName));
    m_filterLabel->setText(catalogueText(saveastext::Filter));
    m_levelLabel->setText(catalogueText(saveastext::Level));
    m_cancelButton->setText(catalogueText(saveastext::Cancel));
    HelpButton->setToolTip(catalogueText(saveastext::ViewHelp));
    m_contactBox->setTitle(catalogueText(saveastext::ContactBox));
    m_imageBox->setTitle(catalogueText(saveastext::ImageBox));
    m_compressionBox->setTitle(catalogueText(saveastext::CompressionBox));
    m_twitterBox->setTitle(catalogueText(saveastext::TwitterBox));
    // The filters in the order of imaging::PngFilter: the index is what a save reads.
    for (int i = 0; i < CBFilter->count(); ++i)
        CBFilter->setItemText(i, catalogueText(saveastext::FirstFilter + i));
    m_twitterBox->setToolTip(catalogueText(saveastext::TransparentCorner));
    TL->setText(catalogueText(saveastext::TopLeft));
    TR->setText(catalogueText(saveastext::TopRight));
    BL->setText(catalogueText(saveastext::BottomLeft));
    BR->setText(catalogueText(saveastext::BottomRight));
    setWrappedCaption(SealBox, catalogueText(saveastext::SealChoice));
    setWrappedCaption(StealthBox, catalogueText(saveastext::StealthChoice));
}

int SaveAsWindow::contactBoxRoom() const
{
    // The window's fixed width less the margins around the contact box's check boxes, read from the
    // layouts: a window not shown yet has not placed its controls.
    const QMargins outer = layout() ? layout()->contentsMargins() : QMargins();
    const QMargins frame = m_contactBox->contentsMargins();
    const QMargins inner = m_contactBox->layout()->contentsMargins();
    return FixedWidth - outer.left() - outer.right() - frame.left() - frame.right() - inner.left() - inner.right();
}

void SaveAsWindow::setWrappedCaption(QCheckBox* box, const QString& caption)
{
    box->setText(caption);
    // The window has a fixed width: a caption wider than its box goes on two lines, broken at the
    // space that leaves the longer line shortest.
    if (box->sizeHint().width() <= contactBoxRoom())
        return;
    const QFontMetrics metrics = box->fontMetrics();
    int best = -1;
    int bestWidth = std::numeric_limits<int>::max();
    for (int at = caption.indexOf(QLatin1Char(' ')); at > 0; at = caption.indexOf(QLatin1Char(' '), at + 1)) {
        const int wider = std::max(metrics.horizontalAdvance(caption.left(at)),
                                   metrics.horizontalAdvance(caption.mid(at + 1)));
        if (wider < bestWidth) {
            bestWidth = wider;
            best = at;
        }
    }
    if (best > 0)
        box->setText(caption.left(best) + QLatin1Char('\n') + caption.mid(best + 1));
}

void SaveAsWindow::paintField(QWidget* field, bool filled, const QColor& textColour)
{
    QPalette p = field->palette();
    const QColor background = filled ? FilledColour : EmptyColour;
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Button, background);
    p.setColor(QPalette::Text, textColour);
    p.setColor(QPalette::ButtonText, textColour);
    field->setPalette(p);
}

void SaveAsWindow::showEvent(QShowEvent* event)
{
    m_updating = true;
    for (QToolButton* b : {TL, TR, BL, BR})
        b->setChecked(false);
    m_updating = false;

    Result<QStringList> groups = m_store.groups();
    m_updating = true;
    m_groupCombo->clear();
    if (groups) {
        QStringList sorted = *groups;
        sorted.sort(Qt::CaseInsensitive);
        m_groupCombo->addItems(sorted);
    }
    m_groupCombo->setCurrentIndex(-1);
    m_updating = false;
    // No group is chosen yet, so no group's keys may be waiting from the last opening.
    clearGroupLists();
    if (!groups)
        dialogs().error(this, windowTitle(), groups.error());

    if (!m_document.hasImageToHide())
        makePlaceholder();
    updateSealBox();

    applyTexts();
    m_progressBar->setValue(0);
    paintField(m_fileNameEdit, false, m_fileNameEdit->palette().color(QPalette::Text));
    paintField(m_groupCombo, false, NoGroupText);
    m_trialSizeLabel->clear();
    m_fileNameEdit->clear();
    updateSaveEnabled();

    // The stored or the minimum height can be less than the controls need; they must not collapse.
    const int needed = minimumSizeHint().height();
    if (height() < needed)
        resize(width(), needed);
    QDialog::showEvent(event);
    m_open = true;
    tellDocumentStealth();
    // The settings storage has restored the last folder by now.
    setFolder(Path->text());
}

void SaveAsWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The report goes back to what it counts outside this window.
    if (std::exchange(m_open, false)) {
        if (willSeal())
            m_document.setSaveSeals(false);
        tellDocumentStealth();
    }
}

void SaveAsWindow::makePlaceholder()
{
    // A picture that hides only a text still carries an image entry: a 5 x 5 transparent one.
    const QString temp = m_installation.tempDir();
    QDir().mkpath(temp);
    const QString path = QDir(temp).filePath(QStringLiteral("Temp.png"));
    const Picture placeholder = transparentPicture(5, 5);
    Result<QByteArray> png = imaging::encodePng(placeholder);
    Status written = png ? imaging::writeFile(path, *png) : png.status();
    if (!written) {
        dialogs().error(this, windowTitle(), written.error());
        return;
    }
    m_document.setImageFormatCode(payload::FormatPng);
    m_document.replaceHiddenPicture(placeholder);
    m_document.setHiddenImagePath(path);
}

bool SaveAsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FolderEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            folderTyped();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString SaveAsWindow::startFolder()
{
    // Until a folder has been used (then the stored one is restored), where pictures usually go.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

bool SaveAsWindow::folderTyped()
{
    const QString typed = QDir::fromNativeSeparators(FolderEdit->text().trimmed());
    if (typed.isEmpty() || QDir::cleanPath(typed) == Path->text())
        return true;
    const QFileInfo info(QDir::isRelativePath(typed) ? QDir(Path->text()).filePath(typed) : typed);
    if (!info.isDir()) {
        dialogs().error(this, windowTitle(),
                        catalogueText(saveastext::FolderMissing)
                            .arg(QDir::toNativeSeparators(typed)));
        FolderEdit->setFocus();
        return false;
    }
    setFolder(info.absoluteFilePath());
    return true;
}

void SaveAsWindow::setFolder(const QString& folder)
{
    QString chosen = folder;
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        chosen = startFolder();
    const QModelIndex index = m_folders->index(QDir::cleanPath(chosen));
    if (index.isValid() && FolderView->currentIndex() != index) {
        FolderView->setCurrentIndex(index);
        FolderView->scrollTo(index);
    } else {
        Path->setText(QDir::cleanPath(chosen));
        folderChanged();
    }
}

QString SaveAsWindow::destinationPath() const
{
    const QString folder = Path->text();
    const QString name = m_fileNameEdit->text();
    if (name.isEmpty())
        return folder;
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

QString SaveAsWindow::calculateFile() const
{
    return QDir(m_installation.tempDir()).filePath(QStringLiteral("SizeTest.png"));
}

void SaveAsWindow::folderChanged()
{
    const QModelIndex index = FolderView->currentIndex();
    if (index.isValid())
        Path->setText(m_folders->filePath(index));
    FolderEdit->setText(QDir::toNativeSeparators(Path->text()));
    const QString dest = QDir::toNativeSeparators(destinationPath());
    m_destinationLabel->setText(dest);
    m_destinationLabel->setToolTip(dest);
}

void SaveAsWindow::fileNameChanged()
{
    paintField(m_fileNameEdit, !m_fileNameEdit->text().isEmpty(), m_fileNameEdit->palette().color(QPalette::Text));
    const QString dest = QDir::toNativeSeparators(destinationPath());
    m_destinationLabel->setText(dest);
    m_destinationLabel->setToolTip(dest);
    updateSaveEnabled();
}

void SaveAsWindow::updateSaveEnabled()
{
    const bool ready = !m_fileNameEdit->text().isEmpty() && m_groupCombo->currentIndex() >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{RUN, m_okButton, CBFilter, CompressV})
        w->setEnabled(ready);
    // A transparent corner is a mark anyone can see: a stealth carrier has none.
    const bool stealth = willStealth();
    const bool wasUpdating = std::exchange(m_updating, true);
    for (QToolButton* b : {TL, TR, BL, BR}) {
        if (stealth)
            b->setChecked(false);
        b->setEnabled(ready && !stealth);
    }
    m_updating = wasUpdating;
}

void SaveAsWindow::filterChanged(int index)
{
    if (m_updating)
        return;
    // A transparent corner and the Paeth filter are never chosen together.
    if (index == int(imaging::PngFilter::Paeth)) {
        m_updating = true;
        for (QToolButton* b : {TL, TR, BL, BR})
            b->setChecked(false);
        m_updating = false;
    }
    updateSaveEnabled();
}

void SaveAsWindow::cornerToggled(QToolButton* button, bool down)
{
    if (m_updating || !down)
        return;
    // One corner at most; all of them may be up.
    m_updating = true;
    for (QToolButton* b : {TL, TR, BL, BR}) {
        if (b != button)
            b->setChecked(false);
    }
    if (CBFilter->currentIndex() == int(imaging::PngFilter::Paeth))
        CBFilter->setCurrentIndex(int(imaging::PngFilter::Sub));
    m_updating = false;
}

imaging::Corner SaveAsWindow::chosenCorner() const
{
    if (TL->isChecked())
        return imaging::Corner::TopLeft;
    if (TR->isChecked())
        return imaging::Corner::TopRight;
    if (BL->isChecked())
        return imaging::Corner::BottomLeft;
    if (BR->isChecked())
        return imaging::Corner::BottomRight;
    return imaging::Corner::None;
}

GroupData SaveAsWindow::chosenGroup() const
{
    GroupData group;
    if (m_groupCombo->currentIndex() >= 0)
        group.name = m_groupCombo->currentText();
    for (int i = 0; i < m_keyList->count(); ++i)
        group.keys.append(m_keyList->item(i)->text());
    return group;
}

Status SaveAsWindow::encodeAndSave(const QString& path, Target target, payload::PackReport* used)
{
    Result<Document> document = m_document.document();
    if (!document)
        return document.status();
    const Picture& picture = document->visible;
    if (picture.isNull() || picture.width() < 1)
        return Status::failure(
            catalogueText(saveastext::NoVisibleImage));

    imaging::SaveOptions options;
    options.trial = target == Target::Trial;
    options.seal = !options.trial && willSeal();
    // "Calculate" measures the file OK would write. A stealth carrier keeps the picture's own low bits
    // where the ordinary writer clears them past the payload, so its file is a good deal larger: the
    // trial is a stealth carrier too.
    options.stealth = willStealth();
    options.corner = options.stealth ? imaging::Corner::None : chosenCorner();
    const QColor bg = m_document.viewBackgroundColour();
    options.cornerBgr = {uint8_t(bg.blue()), uint8_t(bg.green()), uint8_t(bg.red())};
    options.entropy = m_entropy;
    options.png.level = CompressV->value();
    options.png.filter = imaging::PngFilter(std::clamp(CBFilter->currentIndex(), 0, 2));
    // The write runs on this thread: the bar is painted at each step, not after the save.
    options.png.progress = [this](int percent) {
        m_progressBar->setValue(percent);
        if (m_progressBar->isVisible())
            m_progressBar->repaint();
    };
    if (const auto [x, y] = imaging::cornerPosition(options.corner, picture.width(), picture.height()); x >= 0) {
        // The corner is cut: what it held goes to the clipboard, as an image editor's cut does.
        const uint8_t* px = picture.row(y) + 3 * x;
        QImage cut(1, 1, QImage::Format_ARGB32);
        const uint8_t a = picture.hasAlpha() ? picture.alpha()[size_t(y) * size_t(picture.width()) + size_t(x)] : 255;
        cut.setPixel(0, 0, qRgba(px[2], px[1], px[0], a));
        if (QClipboard* clipboard = QApplication::clipboard())
            clipboard->setImage(cut);
    }

    payload::PackReport sizes;
    stealth::EmbedRefusal refused;
    Result<imaging::SaveReport> saved = imaging::hide(*document, chosenGroup(), options, path, &sizes, &refused);
    m_progressBar->setValue(0);
    if (used)
        *used = sizes;
    if (saved)
        return {};
    if (refused.refused())
        return Status::failure(stealthRefusalText(refused));
    if (sizes.hiddenSize > sizes.capacity)
        return Status::failure(catalogueText(saveastext::TooLarge)
                                   .arg(sizes.hiddenSize)
                                   .arg(sizes.capacity));
    return Status::failure((catalogueText(saveastext::NotSaved) + QStringLiteral("\n%2"))
                               .arg(QDir::toNativeSeparators(path), saved.error()));
}

Status SaveAsWindow::calculateTrialSize()
{
    BusyCursor busy;
    QDir().mkpath(m_installation.tempDir());
    const QString path = calculateFile();
    Status s = encodeAndSave(path, Target::Trial);
    if (!s)
        return s;
    const qint64 size = QFileInfo(path).size();
    m_trialSizeLabel->setText(catalogueText(saveastext::ImageSize) + kilobytesText(size, m_document.languageIndex()));
    return {};
}

Status SaveAsWindow::save()
{
    if (m_keyList->count() == 0)
        return Status::failure(QString());
    const QString path = destinationPath();
    payload::PackReport used;
    Status s = encodeAndSave(path, Target::Destination, &used);
    if (!s)
        return s;
    m_savedPath = path;
    m_savedMessage = catalogueText(saveastext::Saved)
                         .arg(QDir::toNativeSeparators(path))
                         .arg(wholeKilobytes(QFileInfo(path).size()))
                         .arg(used.hiddenSize)
                         .arg(used.capacity);
    return s;
}

void SaveAsWindow::calculateClicked()
{
    if (Status s = calculateTrialSize(); !s)
        dialogs().error(this, windowTitle(), s.error());
}

void SaveAsWindow::okClicked()
{
    // A folder typed but not yet confirmed with Return is the one meant.
    if (!folderTyped())
        return;
    if (m_keyList->count() == 0 || m_groupCombo->currentIndex() < 0 || m_fileNameEdit->text().isEmpty())
        return;
    if (!confirmUnmappable())
        return;
    if (Status s = save(); !s) {
        dialogs().error(this, windowTitle(), s.error());
        return;
    }
    accept();
    m_document.clearDocument();
    // The document is cleared, so the user learns here where the picture went.
    m_document.showStatus(m_savedMessage, SavedMessageMs);
}

bool SaveAsWindow::confirmUnmappable()
{
    // The text is stored in Windows-1252, the format's code page: what it lacks is lost, so the user
    // decides before it happens.
    const QString textToHide = m_document.textToHide();
    const int lost = ansi::countUnmappable(textToHide);
    if (lost == 0)
        return true;
    constexpr int Listed = 5;
    QStringList first = ansi::firstUnmappable(textToHide, Listed + 1);
    const bool more = first.size() > Listed;
    QString listed = first.mid(0, Listed).join(QStringLiteral("  "));
    if (more)
        listed += QStringLiteral("  \u2026");
    const QString question =
        catalogueText(saveastext::UnstorableCharacters)
            .arg(lost) +
        QStringLiteral("\n\n") + listed;
    return dialogs().question(this, windowTitle(), question);
}

void SaveAsWindow::help()
{
    const QString page =
        m_document.languageIndex() == 1 ? QStringLiteral("/fr/aide-enregistrer-sous") : QStringLiteral("/help-save-as");
    if (Status s = m_openPage(page); !s)
        dialogs().error(this, windowTitle(), s.error());
}

} // namespace orvelle
