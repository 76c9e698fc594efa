/*
 * Builds the reader's modal settings window, with a workspace tab (view backgrounds, zoom filters,
 * recent lists cleared at close, ThumbLink panel side, language) and a shortcuts tab.
 * connectEffects wires each workspace control to an apply method that writes the main window's
 * configuration and, for display choices, updates its views at once. Shortcut edits stay in the
 * fields until OK copies them onto the window's actions. FormStorage restores the controls in the
 * constructor with m_restoring set, so restored values fill the controls without touching the
 * window. Captions come from the text catalogue through m_texts, and each language change refits
 * the fixed window size to the new texts.
 */
#include "reader/configwindow.h"

#include "common/colourbutton.h"
#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/preview.h"
#include "common/shortcutfield.h"
#include "imaging/widgets/imageview.h"
#include "reader/readerwindow.h"
#include "reader/thumbpanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvelle {

namespace {

const QColor DefaultBackground(24, 24, 24);
constexpr int DefaultPattern = 1; // cross-hatch
constexpr int DefaultFilter = 1;  // fast
constexpr int CancelText = 363;
constexpr int RestoreWorkspaceQuestion = 364;
constexpr int RestoreShortcutsQuestion = 365;

imaging::ZoomFilter filterFromIndex(int index)
{
    // Index 0 gives None and 2 gives Best. Any other index, including the -1 a combo reports when
    // it has no current item, gives Fast.
    return index == 0 ? imaging::ZoomFilter::None : index == 2 ? imaging::ZoomFilter::Best : imaging::ZoomFilter::Fast;
}

} // namespace

ReaderConfigWindow::ReaderConfigWindow(ReaderWindow& window) : QDialog(&window), m_window(window)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Configuration"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Modal and kept on top, so the main window cannot be used while this window is open.
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PC1"));
    TSWorkspace = buildWorkspaceTab();
    TSShortcuts = buildShortcutsTab();
    pages->addTab(TSWorkspace, QStringLiteral("Workspace"));
    pages->addTab(TSShortcuts, QStringLiteral("Shortcuts"));
    column->addWidget(pages, 1);
    auto* buttons = new QHBoxLayout;
    OK = new QToolButton(this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setText(QStringLiteral("OK"));
    OK->setMinimumWidth(90);
    Cancel = new QToolButton(this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setMinimumWidth(90);
    OSettings = new QToolButton(this);
    OSettings->setObjectName(QStringLiteral("OSettings"));
    OSettings->setMinimumWidth(160);
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    buttons->addStretch(1);
    buttons->addWidget(OSettings);
    column->addLayout(buttons);
    // The designed size. setLanguage, at the end of the constructor, widens it through fitToTexts
    // as far as the captions need.
    setFixedSize(627, 288);

    // Connected before restore() below, so the restored values do fire the signals but find
    // m_restoring set and change only the controls.
    connectEffects();
    connect(OK, &QToolButton::clicked, this, [this] {
        // Shortcuts reach the actions only here. Cancel leaves the actions untouched, and the
        // fields are refilled from the actions each time the window is shown, so abandoned edits
        // do not come back.
        applyShortcuts();
        accept();
    });
    connect(Cancel, &QToolButton::clicked, this, &QDialog::reject);
    connect(OSettings, &QToolButton::clicked, this, &ReaderConfigWindow::askRestoreOriginalSettings);

    // Each control is registered with the properties that FormStorage keeps for it. The combo
    // boxes keep an ItemIndex, so a stored value means whatever item sits at that position, and
    // reordering the items changes what old settings select.
    m_storage = new FormStorage(this, QStringLiteral("SETUP"));
    for (int i = 0; i < 3; ++i) {
        m_storage->addItem(BG[i], QStringLiteral("ItemIndex"));
        m_storage->addItem(ZF[i], QStringLiteral("ItemIndex"));
        m_storage->addItem(Delay[i], QStringLiteral("Checked"));
    }
    m_storage->addItems(BackgroundColor, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});
    for (QCheckBox* b : {MRUROTF, MRURDI, MRUROI})
        m_storage->addItem(b, QStringLiteral("Checked"));
    for (ShortcutField* f : HotKey)
        m_storage->addItem(f, QStringLiteral("HotKey"));
    m_storage->addItem(RBLeft, QStringLiteral("Checked"));
    m_storage->addItem(RBRight, QStringLiteral("Checked"));
    m_storage->addItem(pages, QStringLiteral("ActivePage"));
    m_storage->addItem(Translation, QStringLiteral("ItemIndex"));
    // The stored choices are known before the window is first shown; the main window has applied
    // the same items to its views itself.
    m_restoring = true;
    m_storage->restore();
    m_restoring = false;

    // The controls are listed by pointer, so both tab builders must have run first, since they
    // create every one of these.
    const std::pair<QObject*, int> captions[] = {
        {backgroundGroup, 102}, {languageGroup, 103}, {zoomFilterGroup, 104}, {autoClearGroup, 105},
        {fileShortcutsGroup, 106}, {workspaceShortcutsGroup, 107}, {thumbPanelSideGroup, 137}, {TSShortcuts, 128},
        {TSWorkspace, 129}, {Delay[0], 130}, {Delay[1], 131}, {Delay[2], 132}, {MRUROTF, 133}, {MRURDI, 134},
        {MRUROI, 135}, {OSettings, 136}, {RBLeft, 138}, {RBRight, 139}, {Cancel, CancelText},
    };
    for (const auto& [control, n] : captions)
        m_texts.caption(control, n);
    // The two arrays are matched by index and must keep one length and order: Label1 takes 109,
    // through to Label27, which takes 127.
    const char* const labelNames[] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7",
                                      "Label8", "Label9", "Label10", "Label11", "Label12", "Label13", "Label14",
                                      "Label15", "Label24", "Label25", "Label26", "Label27"};
    const int labelNumbers[] = {109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
                                119, 120, 121, 122, 123, 124, 125, 126, 127};
    for (size_t i = 0; i < std::size(labelNames); ++i)
        m_texts.caption(findChild<QLabel*>(QLatin1String(labelNames[i])), labelNumbers[i]);
    m_texts.text(384, [this](const QString& t) { setWindowTitle(t); });
    // The panes' own shortcuts are named as the panes' captions are.
    m_texts.caption(toolsShortcutsGroup, 370);
    // Label16 and Label17 reuse 120 and 121, the numbers that Label12 and Label13 carry on the
    // workspace tab.
    m_texts.caption(findChild<QLabel*>(QStringLiteral("Label16")), 120);
    m_texts.caption(findChild<QLabel*>(QStringLiteral("Label17")), 121);
    m_texts.caption(findChild<QLabel*>(QStringLiteral("Label18")), 371);
    // Items are numbered by position: the four patterns of each BG box take 372 to 375, and the
    // three filters of each ZF box take 376 to 378, the same in all three columns.
    for (int i = 0; i < 3; ++i) {
        for (int item = 0; item < 4; ++item)
            m_texts.item(BG[i], item, 372 + item);
        for (int item = 0; item < 3; ++item)
            m_texts.item(ZF[i], item, 376 + item);
    }
    LanguageSwitch::instance().addWindow(this, [this](int id) { setLanguage(id); });
    // The restored language is applied once here; the id passed is the combo index plus one.
    setLanguage(Translation->currentIndex() + 1);
}

QWidget* ReaderConfigWindow::buildWorkspaceTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSWorkspace"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);

    // Puts the three column headings in row 0, with the object names the constructor later finds
    // them by to caption them.
    auto viewLabels = [](QWidget* parent, const char* a, const char* b, const char* c, QGridLayout* g) {
        const char* names[] = {a, b, c};
        const char* texts[] = {"Visible image", "Hidden image", "Full screen"};
        for (int i = 0; i < 3; ++i) {
            auto* l = new QLabel(QLatin1String(texts[i]), parent);
            l->setObjectName(QLatin1String(names[i]));
            g->addWidget(l, 0, i);
        }
    };

    backgroundGroup = new QGroupBox(page);
    backgroundGroup->setObjectName(QStringLiteral("GB1"));
    auto* g1 = new QGridLayout(backgroundGroup);
    viewLabels(backgroundGroup, "Label12", "Label13", "Label24", g1);
    for (int i = 0; i < 3; ++i) {
        BG[i] = new QComboBox(backgroundGroup);
        BG[i]->setObjectName(QStringLiteral("BG%1").arg(i + 1));
        BG[i]->addItems({QStringLiteral("Chessboard"), QStringLiteral("Cross"), QStringLiteral("Diagonal Cross"),
                         QStringLiteral("Solid Color")});
        BG[i]->setCurrentIndex(DefaultPattern);
        BG[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        g1->addWidget(BG[i], 1, i);
    }
    BackgroundColor = new ColourButton(backgroundGroup);
    BackgroundColor->setObjectName(QStringLiteral("BackgroundColor"));
    BackgroundColor->setIconSize(QSize(28, 14));
    BackgroundColor->setColour(DefaultBackground);
    g1->addWidget(BackgroundColor, 1, 3);

    zoomFilterGroup = new QGroupBox(page);
    zoomFilterGroup->setObjectName(QStringLiteral("GB3"));
    auto* g3 = new QGridLayout(zoomFilterGroup);
    viewLabels(zoomFilterGroup, "Label25", "Label26", "Label27", g3);
    for (int i = 0; i < 3; ++i) {
        ZF[i] = new QComboBox(zoomFilterGroup);
        ZF[i]->setObjectName(QStringLiteral("ZF%1").arg(i + 1));
        ZF[i]->addItems({QStringLiteral("None"), QStringLiteral("Fast"), QStringLiteral("Best")});
        ZF[i]->setCurrentIndex(DefaultFilter);
        ZF[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        g3->addWidget(ZF[i], 1, i);
        Delay[i] = new QCheckBox(QStringLiteral("Delaying"), zoomFilterGroup);
        Delay[i]->setObjectName(QStringLiteral("Delay%1").arg(i + 1));
        Delay[i]->setChecked(true);
        g3->addWidget(Delay[i], 2, i);
    }

    autoClearGroup = new QGroupBox(page);
    autoClearGroup->setObjectName(QStringLiteral("GB4"));
    auto* g4 = new QVBoxLayout(autoClearGroup);
    // As applyAutoClear reads them, MRUROI clears the opened-image list at close, MRUROTF the
    // ThumbLink list and MRURDI the downloaded list.
    MRUROI = new QCheckBox(autoClearGroup);
    MRUROI->setObjectName(QStringLiteral("MRUROI"));
    MRUROTF = new QCheckBox(autoClearGroup);
    MRUROTF->setObjectName(QStringLiteral("MRUROTF"));
    MRURDI = new QCheckBox(autoClearGroup);
    MRURDI->setObjectName(QStringLiteral("MRURDI"));
    for (QCheckBox* b : {MRUROI, MRUROTF, MRURDI})
        g4->addWidget(b);

    thumbPanelSideGroup = new QGroupBox(page);
    thumbPanelSideGroup->setObjectName(QStringLiteral("GB8"));
    auto* g8 = new QHBoxLayout(thumbPanelSideGroup);
    RBLeft = new QRadioButton(thumbPanelSideGroup);
    RBLeft->setObjectName(QStringLiteral("RBLeft"));
    RBRight = new QRadioButton(thumbPanelSideGroup);
    RBRight->setObjectName(QStringLiteral("RBRight"));
    // The panel defaults to the right. The two buttons share a parent, so checking one unchecks
    // the other.
    RBRight->setChecked(true);
    g8->addWidget(RBLeft);
    g8->addWidget(RBRight);

    languageGroup = new QGroupBox(page);
    languageGroup->setObjectName(QStringLiteral("GB2"));
    auto* g2 = new QVBoxLayout(languageGroup);
    Translation = new QComboBox(languageGroup);
    Translation->setObjectName(QStringLiteral("Translation"));
    Translation->addItems({QStringLiteral("English"), QString::fromUtf8("Français")});
    g2->addWidget(Translation);

    g2->setContentsMargins(6, 2, 6, 2);
    // The window's height is fixed: every group keeps to tight margins so that nothing is squeezed.
    for (QGroupBox* box : {backgroundGroup, zoomFilterGroup, autoClearGroup, thumbPanelSideGroup, languageGroup}) {
        box->layout()->setContentsMargins(6, 2, 6, 2);
        box->layout()->setSpacing(2);
    }
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    auto* left = new QVBoxLayout;
    left->addWidget(backgroundGroup);
    left->addWidget(zoomFilterGroup);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(autoClearGroup);
    right->addWidget(thumbPanelSideGroup);
    right->addWidget(languageGroup);
    right->addStretch(1);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    // The left column gets 3 parts of any spare width and the right column 2, so 100 extra pixels
    // go about 60 and 40.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    return page;
}

QWidget* ReaderConfigWindow::buildShortcutsTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSShortcuts"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(4, 4, 4, 4);
    // The fields are created on the page first and moved into their groups by the lambda below, so
    // each index has its field before any group takes it.
    for (int i = 0; i < ShortcutCount; ++i) {
        HotKey[i] = new ShortcutField(page);
        HotKey[i]->setObjectName(QStringLiteral("HotKey%1").arg(i + 1));
        HotKey[i]->setFixedWidth(84);
    }
    struct Field
    {
        // The HotKey index is hotKey - 1, the same position that defaultShortcuts and
        // shortcutCommands use: entry 9 is HotKey[8], which defaults to F9 and is bound to the S1
        // command.
        int hotKey; // 1-based
        const char* label;
        const char* text;
    };
    auto group = [&](QGroupBox*& box, const char* name, const QString& title, std::initializer_list<Field> fields) {
        box = new QGroupBox(title, page);
        box->setObjectName(QLatin1String(name));
        auto* form = new QGridLayout(box);
        form->setContentsMargins(6, 2, 6, 2);
        form->setVerticalSpacing(1);
        int r = 0;
        for (const Field& f : fields) {
            auto* l = new QLabel(QLatin1String(f.text), box);
            l->setObjectName(QLatin1String(f.label));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            HotKey[f.hotKey - 1]->setParent(box);
            form->addWidget(l, r, 0);
            form->addWidget(HotKey[f.hotKey - 1], r, 1);
            ++r;
        }
        // A stretching row after the last field keeps the fields packed at the top of the group.
        form->setRowStretch(r, 1);
        return box;
    };
    group(fileShortcutsGroup, "GB5", QStringLiteral("Shortcuts [File]"),
          {{1, "Label6", "Open image"},
           {2, "Label14", "Open a ThumbLink file"},
           {3, "Label7", "Download image from URL"},
           {4, "Label8", "Save visible image"},
           {5, "Label9", "Save visible image without hidden data"},
           {6, "Label11", "Save hidden image"},
           {7, "Label10", "Save hidden text"},
           {8, "Label1", "Close Orvelle Reader"}});
    group(toolsShortcutsGroup, "GB7", QStringLiteral("Shortcuts [Tools]"),
          {{10, "Label3", "Show rulers"}, {13, "Label15", "New ID key"}});
    group(workspaceShortcutsGroup, "GB6", QStringLiteral("Shortcuts [Workspace]"),
          {{14, "Label16", "Visible image"},
           {15, "Label17", "Hidden image"},
           {16, "Label18", "Hidden text"},
           {9, "Label2", "ThumbLink panel"},
           {11, "Label4", "Load default workspace"},
           {12, "Label5", "Load Custom workspace"}});
    row->addWidget(fileShortcutsGroup, 5);
    auto* right = new QVBoxLayout;
    right->addWidget(toolsShortcutsGroup);
    right->addWidget(workspaceShortcutsGroup, 1);
    row->addLayout(right, 3);
    // Defaults fill the fields at build time; restore() and each showing then overwrite them.
    const std::array<QKeySequence, ShortcutCount> defaults = defaultShortcuts();
    for (int i = 0; i < ShortcutCount; ++i)
        HotKey[i]->setKeySequence(defaults[i]);
    return page;
}

std::array<QKeySequence, ReaderConfigWindow::ShortcutCount> ReaderConfigWindow::defaultShortcuts()
{
    // Position i here pairs with position i of the names in shortcutCommands, and each key matches
    // the key that row has in the command table.
    const char* const keys[ShortcutCount] = {"Ctrl+O", "Ctrl+T", "Ctrl+U", "Ctrl+S", "Ctrl+Alt+S", "Ctrl+I",
                                             "Ctrl+Shift+T", "Ctrl+Q", "F9", "Ctrl+R", "F1", "F2",
                                             "Ctrl+K", "F6", "F7", "F8"};
    std::array<QKeySequence, ShortcutCount> out;
    for (int i = 0; i < ShortcutCount; ++i)
        out[i] = QKeySequence(QLatin1String(keys[i]));
    return out;
}

std::array<QAction*, ReaderConfigWindow::ShortcutCount> ReaderConfigWindow::shortcutCommands() const
{
    const char* const names[ShortcutCount] = {"A1", "A40", "A12", "A20", "A10", "A6", "H4", "A3",
                                              "S1", "T1", "L1", "L2", "T39", "C20", "H10", "S3"};
    std::array<QAction*, ShortcutCount> out{};
    for (int i = 0; i < ShortcutCount; ++i)
        out[i] = m_window.command(QLatin1String(names[i]));
    return out;
}

void ReaderConfigWindow::connectEffects()
{
    for (int i = 0; i < 3; ++i) {
        // i is captured by value so that each lambda keeps its column: 0 is the visible image, 1
        // the hidden image and 2 the full-screen preview.
        connect(BG[i], &QComboBox::currentIndexChanged, this, [this, i](int index) { applyBackground(i, index); });
        connect(ZF[i], &QComboBox::currentIndexChanged, this, [this, i](int index) { applyFilter(i, index); });
        connect(Delay[i], &QCheckBox::toggled, this, [this, i](bool on) { applyDelay(i, on); });
    }
    // The button opens the colour dialog itself, with its own custom colours.
    connect(BackgroundColor, &ColourButton::colourChanged, this, &ReaderConfigWindow::applyColour);
    for (QCheckBox* b : {MRUROI, MRUROTF, MRURDI})
        connect(b, &QCheckBox::toggled, this, &ReaderConfigWindow::applyAutoClear);
    connect(RBLeft, &QRadioButton::toggled, this, &ReaderConfigWindow::applyPanelSide);
    connect(Translation, &QComboBox::currentIndexChanged, this, &ReaderConfigWindow::applyLanguage);
}

void ReaderConfigWindow::applyBackground(int view, int index)
{
    if (m_restoring)
        return;
    ReaderConfiguration& c = m_window.configuration();
    // Only the two pane views are restyled now; for column 2 the choice is only stored.
    c.background[view] = index;
    // The full-screen preview takes its pattern again each time it is shown.
    if (view == 0)
        setBackgroundStyleByIndex(*m_window.VisibleImg, index);
    else if (view == 1)
        setBackgroundStyleByIndex(*m_window.hiddenView, index);
}

void ReaderConfigWindow::applyFilter(int view, int index)
{
    if (m_restoring)
        return;
    m_window.configuration().zoomFilter[view] = index;
    // Unlike the background, the filter for column 2 goes straight onto the full-screen view.
    imaging::ImageView* target = view == 0   ? m_window.VisibleImg
                                 : view == 1 ? m_window.hiddenView
                                             : m_window.preview()->ImgFS;
    target->setZoomFilter(filterFromIndex(index));
}

void ReaderConfigWindow::applyDelay(int view, bool on)
{
    if (m_restoring)
        return;
    m_window.configuration().delay[view] = on;
    imaging::ImageView* target = view == 0   ? m_window.VisibleImg
                                 : view == 1 ? m_window.hiddenView
                                             : m_window.preview()->ImgFS;
    target->setDelayedZoomFilter(on);
}

void ReaderConfigWindow::applyColour()
{
    if (m_restoring)
        return;
    // The configuration gets colorValue() while the views get colour(). Only the two pane views
    // are recoloured here.
    m_window.configuration().backgroundColour = BackgroundColor->colorValue();
    m_window.VisibleImg->setBackgroundColour(BackgroundColor->colour());
    m_window.hiddenView->setBackgroundColour(BackgroundColor->colour());
}

void ReaderConfigWindow::applyAutoClear()
{
    if (m_restoring)
        return;
    ReaderConfiguration& c = m_window.configuration();
    // All three boxes are read on every call, so one handler serves the toggles of each.
    c.clearOpenedAtClose = MRUROI->isChecked();
    c.clearThumbLinkAtClose = MRUROTF->isChecked();
    c.clearDownloadedAtClose = MRURDI->isChecked();
}

void ReaderConfigWindow::applyPanelSide()
{
    if (m_restoring)
        return;
    m_window.configuration().thumbPanelLeft = RBLeft->isChecked();
    ThumbLinkPanel::moveToSide(m_window.ThumbPanel, RBLeft->isChecked());
}

void ReaderConfigWindow::applyLanguage(int index)
{
    // Only indices 0 and 1 exist. The -1 that a combo reports with no current item is ignored.
    if (m_restoring || index < 0 || index > 1)
        return;
    m_window.configuration().language = index;
    LanguageSwitch::instance().apply(index);
}

void ReaderConfigWindow::applyShortcuts()
{
    // Fields and actions are paired by index. An empty field sets an empty key sequence, which
    // leaves the command with no key.
    const std::array<QAction*, ShortcutCount> commands = shortcutCommands();
    for (int i = 0; i < ShortcutCount; ++i)
        commands[i]->setShortcut(HotKey[i]->keySequence());
}

void ReaderConfigWindow::askRestoreOriginalSettings()
{
    // Only the tab on view is restored: the question says which settings that is, and what stays.
    const int question = pages->currentWidget() == TSShortcuts ? RestoreShortcutsQuestion : RestoreWorkspaceQuestion;
    if (dialogs().question(this, QString(), programCatalogue().text(m_texts.language(), question)))
        restoreOriginalSettings();
}

void ReaderConfigWindow::restoreOriginalSettings()
{
    if (pages->currentWidget() == TSShortcuts) {
        // Into the fields only: the commands get them through OK.
        const std::array<QKeySequence, ShortcutCount> defaults = defaultShortcuts();
        for (int i = 0; i < ShortcutCount; ++i)
            HotKey[i]->setKeySequence(defaults[i]);
        return;
    }
    // A combo or check box set to the value it already shows emits no signal, so the apply call
    // after each setter makes sure the window takes the defaults even then. The language choice is
    // not touched.
    BackgroundColor->setColour(DefaultBackground);
    applyColour();
    for (int i = 0; i < 3; ++i) {
        BG[i]->setCurrentIndex(DefaultPattern);
        BG[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        applyBackground(i, DefaultPattern);
        ZF[i]->setCurrentIndex(DefaultFilter);
        ZF[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        applyFilter(i, DefaultFilter);
        Delay[i]->setChecked(true);
        applyDelay(i, true);
    }
    for (QCheckBox* b : {MRUROI, MRUROTF, MRURDI})
        b->setChecked(false);
    // Checking RBRight unchecks RBLeft, so applyPanelSide then reads false and moves the panel to
    // the right.
    RBRight->setChecked(true);
    applyAutoClear();
    applyPanelSide();
}

void ReaderConfigWindow::showEvent(QShowEvent* event)
{
    // The fields show what the commands have now; edits reach them only through OK.
    const std::array<QAction*, ShortcutCount> commands = shortcutCommands();
    for (int i = 0; i < ShortcutCount; ++i)
        HotKey[i]->setKeySequence(commands[i]->shortcut());
    QDialog::showEvent(event);
}

void ReaderConfigWindow::setLanguage(int id)
{
    m_texts.setLanguage(id);
    // The texts change first, and then the size is refitted to them.
    fitToTexts();
}

void ReaderConfigWindow::fitToTexts()
{
    // The designed size, widened as far as a language's captions and choices need to show whole: the
    // tabs share out the width by their stretch, so the room is measured on the laid-out controls.
    QSize size(627, 288);
    // At most six passes. After the sixth, the window keeps the size that pass tried, even if
    // something still does not fit.
    for (int pass = 0; pass < 6; ++pass) {
        setFixedSize(size);
        // Both tab pages are laid out at the tried size, the hidden one included, so the widths
        // measured below are current.
        layout()->activate();
        for (QWidget* page : {TSWorkspace, TSShortcuts})
            if (page->layout()) {
                page->layout()->invalidate();
                page->layout()->activate();
            }
        int missing = 0;
        for (const QLabel* l : findChildren<QLabel*>())
            if (!l->wordWrap() && !l->text().isEmpty())
                missing = std::max(missing, l->fontMetrics().horizontalAdvance(l->text()) - l->contentsRect().width());
        for (const QComboBox* c : findChildren<QComboBox*>()) {
            QStyleOptionComboBox o;
            o.initFrom(c);
            // Each item's text is measured against the combo's edit field rather than its whole
            // width, which also holds the frame and the arrow.
            const int field = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c).width();
            for (int i = 0; i < c->count(); ++i)
                missing = std::max(missing, c->fontMetrics().horizontalAdvance(c->itemText(i)) - field);
        }
        // Done once nothing is short. Otherwise, a label 30 pixels short makes the next pass try
        // 627 + 60 = 687 pixels wide.
        if (missing <= 0)
            return;
        // A column gets only its share of what the window gains.
        size.rwidth() += 2 * missing;
    }
}

} // namespace orvelle
