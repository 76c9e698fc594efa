/*
 * Builds the composer's modal configuration dialog: a workspace page made here and an explorer
 * page, both created without text and captioned from the catalogue on each language change. A
 * FormStorage restores and stores the controls' states under "Gen2", in the program's settings
 * file or, when none is named yet, in the installation's own file. Every change in the workspace's
 * three background and zoom columns is pushed to the image views given through setTargets. Showing
 * the window pulls the commands' live shortcuts and the stored filter states; hiding it pushes the
 * shortcuts back, reports the clipping and saves the personal part.
 */
#include "composer/configwindow.h"

#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/objectname.h"
#include "common/preview.h"
#include "common/settingsfile.h"
#include "common/shortcutfield.h"
#include "composer/commands.h"
#include "composer/composertext.h"
#include "composer/configtexts.h"
#include "composer/generatorwindow.h"
#include "composer/personalpart.h"
#include "core/ansi.h"
#include "core/listfile.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvelle {

namespace {

using namespace configtext;

// Default background of every column, also put back by restoreWorkspaceDefaults.
const QColor OriginalBackground(24, 24, 24);
constexpr int OriginalStyle = 1;      // "Cross"
constexpr int OriginalZoomFilter = 1; // "Fast"

// A combo box at least as wide as its widest item needs: the style's own size hint falls a few
// pixels short of the text area for some items ("Diagonal Cross"), and the items change with the
// language.
void fitToItems(QComboBox* combo)
{
    // initFrom copies the combo's state, palette and font, so the style measures it as it is
    // drawn.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = QRect(0, 0, 400, combo->sizeHint().height());
    // The edit field is measured inside a 400-pixel box, so the difference is what the style
    // spends around it. With an edit field of 370 pixels the frame is 30, and a widest item of 95
    // pixels gives a minimum width of 125.
    const int frame =
        400 - combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
    int widest = 0;
    // Measured in the combo's current font. An empty combo gets just the frame as its minimum.
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    combo->setMinimumWidth(widest + frame);
}

} // namespace

// Both pages are built before any text or stored item is registered, because those steps reach
// controls by member or by object name.
ConfigWindow::ConfigWindow(QString installationRoot, QWidget* parent)
    : QDialog(parent), m_installation(std::move(installationRoot)),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni)))
{
    setObjectName(QStringLiteral("Form9"));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    pages = named(new QTabWidget(this), "PageControl1");
    workspacePage = buildWorkspacePage();
    pages->addTab(workspacePage, QString());
    explorerPage = buildExplorerPage();
    pages->addTab(explorerPage, QString());
    layout->addWidget(pages);
    // A hidden field holding the part that hideEvent saves. It takes text only from the loaded
    // file and from the generator, while PPIDK is the field the user sees.
    PPK = new QLineEdit(this);
    PPK->setObjectName(QStringLiteral("PPK"));
    PPK->setMaxLength(personalpart::MaxLength);
    PPK->hide();

    restoreButton = named(new QPushButton(this), "SpeedButton2");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(restoreButton);
    bottom->addStretch();
    bottom->addWidget(ok);
    layout->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(restoreButton, &QPushButton::clicked, this, &ConfigWindow::restoreOriginalSettings);

    // A single generator window, owned by this dialog and reused by each openGenerator call.
    m_generator = new GeneratorWindow(this);
    connect(PPGenerator, &QToolButton::clicked, this, &ConfigWindow::openGenerator);

    // Every text from the catalogue: the controls are made without any, and the language applied
    // below fills them in.
    m_texts.caption(personalPartGroup, PersonalPartTitle);
    m_texts.hint(PPIDK, PersonalPartHint);
    m_texts.text(WorkspacePageCaption,
                 [this](const QString& t) { pages->setTabText(pages->indexOf(workspacePage), t); });
    m_texts.text(ExplorerPageCaption, [this](const QString& t) { pages->setTabText(pages->indexOf(explorerPage), t); });
    // Shortcut labels are found by object name, so each label name in the field table must be
    // unique in the window.
    for (const ShortcutRow& row : m_shortcuts)
        m_texts.caption(findChild<QLabel*>(QLatin1String(row.label)), row.text);
    // Object name to catalogue text for the remaining captions. findChild returns the first child
    // with a name, so these names must be unique across both pages; the explorer's groups are
    // GroupBox1 to GroupBox4, the workspace's GroupBox5 and up.
    const std::pair<const char*, int> captions[] = {
        {"GroupBox5", FileShortcutsTitle},
        {"GroupBox8", ToolsShortcutsTitle},
        {"GroupBox9", WorkspaceShortcutsTitle},
        {"GroupBox6", BackgroundTitle},
        {"GroupBox11", ZoomFilterTitle},
        {"GroupBox7", RecentListsTitle},
        {"GroupBox13", LanguageTitle},
        {"Label12", BackgroundVisible},
        {"Label13", BackgroundHide},
        {"Label24", BackgroundFullScreen},
        {"Label25", ZoomVisible},
        {"Label26", ZoomHide},
        {"Label27", ZoomFullScreen},
        {"CheckBox1", DelayingVisible},
        {"CheckBox2", DelayingHide},
        {"CheckBox3", DelayingFullScreen},
        {"MRUV", ClearVisibleAtClose},
        {"MRUHP", ClearHideAtClose},
        {"MRUHT", ClearTextsAtClose},
        {"MRUT", ClearFoldersAtClose},
        {"GroupBox1", SizeTitle},
        {"GroupBox2", SpacingTitle},
        {"GroupBox3", ClippingTitle},
        {"GroupBox4", FiltersTitle},
        {"Label1", HeightCaption},
        {"Label2", WidthCaption},
        {"Label3", HorizontalCaption},
        {"Label4", VerticalCaption},
        {"GroupTop", TopCaptionTitle},
        {"GroupBottom", BottomCaptionTitle},
        {"GroupLayout", LayoutTitle},
        {"GroupSorting", SortingTitle},
        {"GroupQuality", QualityTitle},
        {"SpeedButton1", RegenerateCaption},
        {"SpeedButton2", OriginalSettingsCaption},
    };
    for (const auto& [name, n] : captions)
        m_texts.caption(findChild<QObject*>(QLatin1String(name)), n);
    m_texts.hint(sizeLock, SizeLockHint);
    m_texts.hint(spacingLock, SpacingLockHint);
    // Both caption lists share the same run of 8 items.
    for (QComboBox* group : {topCaption, bottomCaption})
        for (int i = 0; i < 8; ++i)
            m_texts.item(group, i, CaptionItems + i);
    for (int i = 0; i < 5; ++i)
        m_texts.item(sortingChoice, i, SortingItems + i);
    for (int i = 0; i < 3; ++i) {
        m_texts.item(layoutChoice, i, LayoutItems + i);
        m_texts.item(qualityChoice, i, QualityItems + i);
    }
    // Per column: 4 background styles and 3 zoom filters, matching the empty items
    // buildWorkspacePage creates.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 4; ++i)
            m_texts.item(backgroundStyle[c], i, BackgroundStyleItems + i);
        for (int i = 0; i < 3; ++i)
            m_texts.item(zoomFilter[c], i, ZoomFilterItems + i);
    }
    for (int i = 0; i < explorerfilters::Count; ++i)
        m_texts.item(fileKinds, i, FilterCaptions + i);
    m_texts.hint(PPGenerator, GeneratorHint);
    m_texts.text(WindowTitle, [this](const QString& t) { setWindowTitle(t); });
    // The switch calls setLanguage for this window on each later change; the next call fills every
    // registered text now.
    LanguageSwitch::instance().addWindow(this, [this](int id) { setLanguage(id); });
    setLanguage(LanguageSwitch::instance().currentId());

    // Wide enough for the longest personal part a user sees here: the placeholder of either language.
    const QFontMetrics metrics(PPIDK->font());
    // Both placeholders are measured in PPIDK's font, with four average character widths added as
    // margin.
    const int placeholderWidth = std::max(metrics.horizontalAdvance(personalpart::placeholder(0)),
                                          metrics.horizontalAdvance(personalpart::placeholder(1)));
    PPIDK->setMinimumWidth(placeholderWidth + 4 * metrics.averageCharWidth());

    // Stored under "Gen2". The equal-value switches come before the sizes, so that restoring a size
    // does not overwrite its stored partner through a switch still in its default state.
    // The program's settings file, which the main window names before any window exists; a window made
    // on its own (without the main window) keeps its choices in its installation's file.
    SettingsFile* file = nullptr;
    // m_ownSettings owns the fallback file for the window's lifetime; otherwise `file` stays null
    // when handed to FormStorage.
    if (programSettings().fileName().isEmpty()) {
        m_ownSettings = std::make_unique<SettingsFile>();
        (void)m_ownSettings->setFileName(m_installation.path(Installation::ComposerIni));
        file = m_ownSettings.get();
    }
    // Each addItem names the property kept for its control, such as "ItemIndex" for a combo box or
    // "Value" for a spin box.
    m_storage = new FormStorage(this, QStringLiteral("Gen2"), FormStorage::Placement::None, file);
    for (const ShortcutRow& row : m_shortcuts)
        m_storage->addItem(row.edit, QStringLiteral("HotKey"));
    for (QComboBox* c : backgroundStyle)
        m_storage->addItem(c, QStringLiteral("ItemIndex"));
    for (QComboBox* c : zoomFilter)
        m_storage->addItem(c, QStringLiteral("ItemIndex"));
    for (QCheckBox* c : delayedZoom)
        m_storage->addItem(c, QStringLiteral("Checked"));
    for (QComboBox* c : {layoutChoice, sortingChoice, qualityChoice, topCaption, bottomCaption})
        m_storage->addItem(c, QStringLiteral("ItemIndex"));
    m_storage->addItem(sizeLock, QStringLiteral("Down"));
    m_storage->addItem(spacingLock, QStringLiteral("Down"));
    for (QSpinBox* s : {SpinH, SpinW, SpinSH, SpinSV, SpinClipping})
        m_storage->addItem(s, QStringLiteral("Value"));
    for (QCheckBox* c : {MRUV, MRUHP, MRUHT, MRUT})
        m_storage->addItem(c, QStringLiteral("Checked"));
    m_storage->addItem(Translation, QStringLiteral("ItemIndex"));
    // Each colour button keeps both its colour and its custom colours.
    for (ColourButton* b : BackgroundColor)
        m_storage->addItems(b, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});

    // Loaded after setLanguage, so an error dialog already carries the window's catalogue title.
    Result<QString> stored = personalpart::load(m_installation, m_constants);
    if (!stored) {
        // A file that exists but cannot be read may still hold the user's part: it is kept until the
        // generator gives a new one, so that closing this window cannot erase it.
        m_keepStoredFile = QFileInfo::exists(personalpart::filePath(m_installation));
        QString message = stored.error();
        if (m_keepStoredFile)
            message += QLatin1Char('\n') + composerText(StoredPartKeptText);
        dialogs().error(this, windowTitle(), message);
    } else {
        // Both fields start from the stored part; the placeholder is used only if PPIDK is empty
        // at show time.
        PPK->setText(*stored);
        PPIDK->setText(*stored);
    }
}

// m_ownSettings, a member, is destroyed only after this body, so the fallback file still exists
// while the storage is deleted.
ConfigWindow::~ConfigWindow()
{
    // The storage goes first: it may still write to the window's own settings file.
    delete m_storage;
}

// Builds the workspace page and fills the shortcut rows, the three column arrays, the
// clear-at-close boxes, the language box and the personal-part row; the constructor's later steps
// rely on all of them.
QWidget* ConfigWindow::buildWorkspacePage()
{
    auto* page = named(new QWidget(pages), "Workspace");
    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // The shortcut fields: group, field, label, label's catalogue number, command.
    struct Field
    {
        const char* group;
        const char* field;
        const char* label;
        int text;
        const char* command;
    };
    // The command names are the ones composerCommands() and m_targets.command look up; the table's
    // order sets the rows' order within each group.
    static const Field fields[] = {
        {"GroupBox5", "ElHotKey1", "Label6", NewDocumentShortcut, "N2"},
        {"GroupBox5", "ElHotKey2", "Label7", ImportVisibleShortcut, "B1"},
        {"GroupBox5", "ElHotKey3", "Label8", ImportHideShortcut, "B4"},
        {"GroupBox5", "ElHotKey4", "Label9", ImportTextShortcut, "B7"},
        {"GroupBox5", "ElHotKey6", "Label11", SaveAsShortcut, "B20"},
        {"GroupBox5", "ElHotKey5", "Label10", CloseShortcut, "A6"},
        {"GroupBox8", "ElHotKey15", "Label16", ImageProcessingShortcut, "C5"},
        {"GroupBox8", "ElHotKey9", "Label23", ContainerShortcut, "A50"},
        {"GroupBox8", "ElHotKey17", "Label17", ContactsShortcut, "C4"},
        {"GroupBox9", "ElHotKey7", "Label14", ClearHideShortcut, "B11"},
        {"GroupBox9", "ElHotKey8", "Label15", ClearTextShortcut, "B12"},
        {"GroupBox9", "ElHotKey10", "Label18", LoadWorkspace1Shortcut, "D1"},
        {"GroupBox9", "ElHotKey11", "Label19", LoadWorkspace2Shortcut, "D2"},
        {"GroupBox9", "ElHotKey12", "Label20", LoadWorkspace3Shortcut, "D4"},
        {"GroupBox9", "ElHotKey13", "Label21", SaveWorkspace2Shortcut, "D3"},
        {"GroupBox9", "ElHotKey14", "Label22", SaveWorkspace3Shortcut, "D5"},
    };
    QGroupBox* group = nullptr;
    QGridLayout* grid = nullptr;
    for (const Field& f : fields) {
        // A new group box starts whenever the group name differs from the previous row's, so a
        // group split across the table would produce two boxes with the same name.
        if (!group || group->objectName() != QLatin1String(f.group)) {
            group = named(new QGroupBox(page), f.group);
            grid = new QGridLayout(group);
            grid->setColumnStretch(0, 1);
            left->addWidget(group);
        }
        auto* label = named(new QLabel(group), f.label);
        auto* edit = named(new ShortcutField(group), f.field);
        edit->setMinimumWidth(110);
        // Each field goes on a new row below the rows already in the grid.
        const int r = grid->rowCount();
        grid->addWidget(label, r, 0);
        grid->addWidget(edit, r, 1);
        m_shortcuts.append(ShortcutRow{f.field, f.label, f.text, f.command, edit});
        // The command's default shortcut, shown until showEvent replaces it with the live action's
        // shortcut.
        edit->setKeySequence(defaultShortcut(f.command));
    }
    left->addStretch();

    auto* background = named(new QGroupBox(page), "GroupBox6");
    auto* bg = new QGridLayout(background);
    auto* zoom = named(new QGroupBox(page), "GroupBox11");
    auto* zg = new QGridLayout(zoom);
    const char* bgLabels[] = {"Label12", "Label13", "Label24"};
    const char* zoomLabels[] = {"Label25", "Label26", "Label27"};
    // Column 0 drives the visible view, 1 the hide view and 2 full screen (the preview, plus the
    // processing views), matching columnViews.
    for (int c = 0; c < 3; ++c) {
        bg->addWidget(named(new QLabel(background), bgLabels[c]), 0, c);
        backgroundStyle[c] = new QComboBox(background);
        // Background boxes are ComboBox1 to ComboBox3 and zoom-filter boxes ComboBox4 to
        // ComboBox6, keeping names unique across the window.
        backgroundStyle[c]->setObjectName(QStringLiteral("ComboBox%1").arg(c + 1));
        backgroundStyle[c]->addItems(QStringList(4, QString()));
        backgroundStyle[c]->setCurrentIndex(OriginalStyle);
        bg->addWidget(backgroundStyle[c], 1, c);
        BackgroundColor[c] = new ColourButton(background);
        BackgroundColor[c]->setMinimumSize(60, 22);
        BackgroundColor[c]->setColour(OriginalBackground);
        BackgroundColor[c]->setObjectName(QStringLiteral("BackgroundColor%1").arg(c + 1));
        bg->addWidget(BackgroundColor[c], 2, c);

        zg->addWidget(named(new QLabel(zoom), zoomLabels[c]), 0, c);
        zoomFilter[c] = new QComboBox(zoom);
        zoomFilter[c]->setObjectName(QStringLiteral("ComboBox%1").arg(c + 4));
        zoomFilter[c]->addItems(QStringList(3, QString()));
        zoomFilter[c]->setCurrentIndex(OriginalZoomFilter);
        zg->addWidget(zoomFilter[c], 1, c);
        delayedZoom[c] = new QCheckBox(zoom);
        delayedZoom[c]->setObjectName(QStringLiteral("CheckBox%1").arg(c + 1));
        delayedZoom[c]->setChecked(true);
        zg->addWidget(delayedZoom[c], 2, c);

        // c is captured by value, so each control applies only its own column. Views come from
        // m_targets at each call, so changes made before setTargets reach none.
        const auto apply = [this, c] { applyColumn(c); };
        connect(backgroundStyle[c], &QComboBox::currentIndexChanged, this, apply);
        connect(zoomFilter[c], &QComboBox::currentIndexChanged, this, apply);
        connect(delayedZoom[c], &QCheckBox::toggled, this, apply);
        connect(BackgroundColor[c], &ColourButton::colourChanged, this, apply);
    }
    right->addWidget(background);
    right->addWidget(zoom);

    auto* mru = named(new QGroupBox(page), "GroupBox7");
    auto* mg = new QGridLayout(mru);
    MRUV = named(new QCheckBox(mru), "MRUV");
    MRUHP = named(new QCheckBox(mru), "MRUHP");
    MRUHT = named(new QCheckBox(mru), "MRUHT");
    MRUT = named(new QCheckBox(mru), "MRUT");
    mg->addWidget(MRUV, 0, 0);
    mg->addWidget(MRUHP, 0, 1);
    mg->addWidget(MRUHT, 1, 0);
    mg->addWidget(MRUT, 1, 1);
    right->addWidget(mru);

    auto* language = named(new QGroupBox(page), "GroupBox13");
    auto* lg = new QHBoxLayout(language);
    Translation = named(new QComboBox(language), "Translation");
    // Index 0 is English and 1 French, the mapping setLanguage uses when it syncs this box.
    Translation->addItems({QStringLiteral("English"), QStringLiteral("Fran\u00E7ais")});
    Translation->setCurrentIndex(LanguageSwitch::instance().currentIndex());
    lg->addWidget(Translation);
    // Choosing an entry applies the language to every registered window, this one included through
    // setLanguage. That call sets this box under a signal blocker, so the choice is not applied a
    // second time.
    connect(Translation, &QComboBox::currentIndexChanged, this,
            [](int index) { (void)LanguageSwitch::instance().apply(index); });
    right->addWidget(language);

    personalPartGroup = named(new QGroupBox(page), "GroupBox10");
    auto* row = new QHBoxLayout(personalPartGroup);
    PPIDK = named(new QLineEdit(personalPartGroup), "PPIDK");
    PPIDK->setMaxLength(personalpart::MaxLength);
    PPGenerator = named(new QToolButton(personalPartGroup), "PPGenerator");
    PPGenerator->setText(QStringLiteral("\u2026"));
    row->addWidget(PPIDK, 1);
    row->addWidget(PPGenerator);
    right->addWidget(personalPartGroup);
    right->addStretch();
    return page;
}

void ConfigWindow::setTargets(Targets targets)
{
    m_targets = std::move(targets);
}

// Returns the views one column drives: the visible, hide or preview view, each only if set. Column
// 2 also adds processingViews() except for the zoom filter, so columnViews(2, true) gives only the
// preview. The column must be 0 to 2.
QList<imaging::ImageView*> ConfigWindow::columnViews(int column, bool zoom) const
{
    QList<imaging::ImageView*> views;
    imaging::ImageView* main[3] = {m_targets.visibleView, m_targets.hideView, m_targets.previewView};
    if (main[column])
        views.append(main[column]);
    if (column == 2 && !zoom && m_targets.processingViews)
        views.append(m_targets.processingViews());
    return views;
}

void ConfigWindow::applyColumn(int column)
{
    // The "Full screen" column's background and "Delaying" reach the image-processing window's views as
    // well; its zoom filter only the preview.
    for (imaging::ImageView* view : columnViews(column, false)) {
        (void)setBackgroundStyleByIndex(*view, backgroundStyle[column]->currentIndex());
        view->setBackgroundColour(BackgroundColor[column]->colour());
        view->setDelayedZoomFilter(delayedZoom[column]->isChecked());
    }
    // An index outside ZoomFilter's None..Best, such as -1 from an empty combo, leaves the views'
    // filter as it was.
    const int filter = zoomFilter[column]->currentIndex();
    if (filter >= int(imaging::ZoomFilter::None) && filter <= int(imaging::ZoomFilter::Best))
        for (imaging::ImageView* view : columnViews(column, true))
            view->setZoomFilter(imaging::ZoomFilter(filter));
}

// Pushes every column to its views, including settings whose controls already held the value and
// emitted nothing.
void ConfigWindow::applyAllColumns()
{
    for (int c = 0; c < 3; ++c)
        applyColumn(c);
}

// Gives any view the full-screen column's background without touching its zoom settings.
void ConfigWindow::applyFullScreenBackground(imaging::ImageView& view) const
{
    (void)setBackgroundStyleByIndex(view, backgroundStyle[2]->currentIndex());
    view.setBackgroundColour(BackgroundColor[2]->colour());
}

// An out-of-range filter index leaves the view's filter as it was, but the delaying setting still
// applies.
void ConfigWindow::applyFullScreenZoom(imaging::ImageView& view) const
{
    const int filter = zoomFilter[2]->currentIndex();
    if (filter >= int(imaging::ZoomFilter::None) && filter <= int(imaging::ZoomFilter::Best))
        view.setZoomFilter(imaging::ZoomFilter(filter));
    view.setDelayedZoomFilter(delayedZoom[2]->isChecked());
}

// Searches composerCommands() linearly by name, skipping rows without one. An unknown name gives
// an empty sequence, so its field starts blank.
QKeySequence ConfigWindow::defaultShortcut(const char* command) const
{
    for (const ComposerCommand& row : composerCommands())
        if (row.name && qstrcmp(row.name, command) == 0)
            return row.defaultShortcut();
    return {};
}

// Without a command lookup the fields keep what they hold; a command the lookup does not find
// keeps its field's value.
void ConfigWindow::fillShortcutFields()
{
    if (!m_targets.command)
        return;
    for (const ShortcutRow& row : m_shortcuts)
        if (QAction* a = m_targets.command(QLatin1String(row.command)))
            row.edit->setKeySequence(a->shortcut());
}

// The reverse of fillShortcutFields: each found action takes its field's sequence, and an empty
// field clears the action's shortcut.
void ConfigWindow::applyShortcuts()
{
    if (!m_targets.command)
        return;
    for (const ShortcutRow& row : m_shortcuts)
        if (QAction* a = m_targets.command(QLatin1String(row.command)))
            a->setShortcut(row.edit->keySequence());
}

// After a confirmation, resets only the page on show; the other page keeps its values.
void ConfigWindow::restoreOriginalSettings()
{
    const bool explorer = pages->currentWidget() == explorerPage;
    if (!dialogs().question(this, windowTitle(), composerText(explorer ? RestoreExplorerText : RestoreWorkspaceText)))
        return;
    if (explorer)
        restoreExplorerDefaults();
    else
        restoreWorkspaceDefaults();
}

void ConfigWindow::restoreWorkspaceDefaults()
{
    // The commands receive the shortcuts when the window closes; the language and the personal part stay.
    for (const ShortcutRow& row : m_shortcuts)
        row.edit->setKeySequence(defaultShortcut(row.command));
    for (int c = 0; c < 3; ++c) {
        BackgroundColor[c]->setColour(OriginalBackground);
        backgroundStyle[c]->setCurrentIndex(OriginalStyle);
        zoomFilter[c]->setCurrentIndex(OriginalZoomFilter);
        delayedZoom[c]->setChecked(true);
    }
    // Needed because a control already at its default emits no change, and its column would
    // otherwise keep the views as they were.
    applyAllColumns();
    // The four clear-at-close boxes go back to unchecked.
    for (QCheckBox* c : {MRUV, MRUHP, MRUHT, MRUT})
        c->setChecked(false);
}

// This getter and the next three report the workspace's clear-at-close boxes, as FormStorage
// restored them or the user set them.
bool ConfigWindow::clearVisibleAtClose() const
{
    return MRUV->isChecked();
}

bool ConfigWindow::clearHideAtClose() const
{
    return MRUHP->isChecked();
}

bool ConfigWindow::clearTextsAtClose() const
{
    return MRUHT->isChecked();
}

bool ConfigWindow::clearFoldersAtClose() const
{
    return MRUT->isChecked();
}

// Called from the constructor and then by LanguageSwitch on each change.
void ConfigWindow::setLanguage(int id)
{
    // The file kinds' new captions are no change of the user's choice: the filter files stay.
    m_fillingFilters = true;
    // Setting item captions emits itemChanged on the file-kind list; the flag keeps that from
    // rewriting the filter files.
    m_texts.setLanguage(id);
    m_fillingFilters = false;
    // Combo widths are recomputed because the item texts just changed.
    for (QComboBox* c : findChildren<QComboBox*>())
        fitToItems(c);
    // Every file kind reads whole, with no scrolling across: the list is as wide as its widest
    // caption in this language, with room for the scroll bar its height may need.
    fileKinds->setMinimumWidth(std::max(320, fileKinds->sizeHintForColumn(0) + 2 * fileKinds->frameWidth() +
                                                 fileKinds->verticalScrollBar()->sizeHint().width()));
    // The placeholder follows the language while it is still the placeholder (it is never stored).
    if (const int index = id == TextCatalogue::French ? 1 : 0; PPIDK->text() == personalpart::placeholder(1 - index))
        PPIDK->setText(personalpart::placeholder(index));
    // Blocked so that syncing the box does not call LanguageSwitch::apply again from inside a
    // language change.
    const QSignalBlocker block(Translation);
    Translation->setCurrentIndex(id == TextCatalogue::French ? 1 : 0);
}

// Reports the visible field's text, which may still be the placeholder.
QString ConfigWindow::personalPart() const
{
    return PPIDK->text();
}

// Runs on each show. An empty part gets the placeholder in the current language, shortcuts come
// from the live actions and filter states from the files, replacing whatever the controls held
// since the last show.
void ConfigWindow::showEvent(QShowEvent* event)
{
    if (PPIDK->text().isEmpty())
        PPIDK->setText(personalpart::placeholder(currentLanguageIndex()));
    fillShortcutFields();
    readFilterFiles();
    QDialog::showEvent(event);
}

// Runs on each hide, OK included: the clipping is reported and shortcuts go to the actions, then
// PPK is saved unless m_keepStoredFile leaves the unreadable file as it is.
void ConfigWindow::hideEvent(QHideEvent* event)
{
    emit clippingStored(SpinClipping->value());
    applyShortcuts();
    if (m_keepStoredFile) {
        QDialog::hideEvent(event);
        return;
    }
    // A save error is shown, but the window still hides.
    if (Status s = personalpart::save(m_installation, m_constants, PPK->text()); !s)
        dialogs().error(this, windowTitle(), s.error());
    QDialog::hideEvent(event);
}

// Only an accepted generator changes anything. Both fields take its result, so the next hide saves
// it.
void ConfigWindow::openGenerator()
{
    if (m_generator->exec() != QDialog::Accepted)
        return;
    PPIDK->setText(m_generator->result());
    PPK->setText(m_generator->result());
    // The user chose to replace the part, so the file that could not be read may go.
    m_keepStoredFile = false;
}

} // namespace orvelle
