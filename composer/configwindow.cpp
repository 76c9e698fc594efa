#include "composer/configwindow.h"

#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/settingsfile.h"
#include "common/preview.h"
#include "common/shortcutfield.h"
#include "composer/commands.h"
#include "composer/generatorwindow.h"
#include "composer/personalpart.h"
#include "core/ansi.h"
#include "core/listfile.h"
#include "imaging/widgets/imageview.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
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

template <typename T> T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

const QColor OriginalBackground(24, 24, 24);
constexpr int OriginalStyle = 1;       // "Cross"
constexpr int OriginalZoomFilter = 1;  // "Fast"

// Catalogue texts of the window's own messages.
constexpr int StoredPartKeptText = 631;
constexpr int RestoreExplorerText = 632;
constexpr int RestoreWorkspaceText = 633;

QString text(int n)
{
    const int language = currentLanguageIndex() == 1 ? TextCatalogue::French : TextCatalogue::English;
    return programCatalogue(TextCatalogue::Program::Composer).text(language, n);
}

// The extension text each file kind adds to the explorer's mask, in list order; the kinds' captions
// are catalogue texts FilterCaptions + kind.
constexpr int FilterCaptions = 690;

const char* const filterExtensions[explorerfilters::Count] = {
    " jpg, jpeg, jpe, jif,",
    " jp2,",
    " j2k, jpc, j2c,",
    " png,",
    " bmp, dib, rle,",
    " gif,",
    " crw, cr2, dng, nef, raw, raf, x3f, orf, srf, mrw, dcr, bay, pef, sr2, arw, kdc, mef, 3fr, k25, erf, cam, cs1, "
    "dc2, dcs, fff, mdc, mos, nrw, ptx, pxn, rdc, rw2, rwl, iiq, srw,",
    " psd, psb,",
    " tif, tiff, fax, g3n, g3f, xif,",
    " dcm, dic, dicom, v2,",
    " emf,",
    " ien, imageen, lyr,",
    " wdp, hdp, jxr,",
    " dcx,",
    " all,",
    " pcx,",
    " pxm, ppm, pgm, pbm,",
    " tga, targa, vda, icb, vst, pix,",
    " iev,",
    " cur,",
    " ico,",
    " wmf,",
    " wbmp,",
};

// A combo box at least as wide as its widest item needs: the style's own size hint falls a few
// pixels short of the text area for some items ("Diagonal Cross"), and the items change with the
// language.
void fitToItems(QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = QRect(0, 0, 400, combo->sizeHint().height());
    const int frame =
        400 - combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    combo->setMinimumWidth(widest + frame);
}

} // namespace

namespace explorerfilters {

QString caption(int kind)
{
    return kind >= 0 && kind < Count ? text(FilterCaptions + kind) : QString();
}

QString extensions(int kind)
{
    return kind >= 0 && kind < Count ? QString::fromLatin1(filterExtensions[kind]) : QString();
}

QStringList maskLines(const QList<bool>& on)
{
    QStringList lines;
    for (int i = 0; i < Count; ++i)
        lines.append(i < on.size() && on[i] ? extensions(i) : QString());
    return lines;
}

QStringList stateLines(const QList<bool>& on)
{
    QStringList lines;
    for (int i = 0; i < Count; ++i)
        lines.append(i < on.size() && on[i] ? QStringLiteral("1") : QStringLiteral("0"));
    return lines;
}

} // namespace explorerfilters

ConfigWindow::ConfigWindow(QString installationRoot, QWidget* parent)
    : QDialog(parent), m_installation(std::move(installationRoot)),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni)))
{
    setObjectName(QStringLiteral("Form9"));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    Workspace = buildWorkspacePage();
    PageControl1->addTab(Workspace, QString());
    ThumbExpl = buildExplorerPage();
    PageControl1->addTab(ThumbExpl, QString());
    layout->addWidget(PageControl1);
    PPK = new QLineEdit(this);
    PPK->setObjectName(QStringLiteral("PPK"));
    PPK->setMaxLength(personalpart::MaxLength);
    PPK->hide();

    SpeedButton2 = named(new QPushButton(this), "SpeedButton2");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(SpeedButton2);
    bottom->addStretch();
    bottom->addWidget(ok);
    layout->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(SpeedButton2, &QPushButton::clicked, this, &ConfigWindow::restoreOriginalSettings);

    m_generator = new GeneratorWindow(this);
    connect(PPGenerator, &QToolButton::clicked, this, &ConfigWindow::openGenerator);

    // Every text from the catalogue: the controls are made without any, and the language applied
    // below fills them in.
    m_texts.caption(GroupBox10, 149);
    m_texts.hint(PPIDK, 113);
    m_texts.text(160, [this](const QString& t) { PageControl1->setTabText(PageControl1->indexOf(Workspace), t); });
    m_texts.text(155, [this](const QString& t) { PageControl1->setTabText(PageControl1->indexOf(ThumbExpl), t); });
    for (const ShortcutRow& row : m_shortcuts)
        m_texts.caption(findChild<QLabel*>(QLatin1String(row.label)), row.text);
    const std::pair<const char*, int> captions[] = {
        {"GroupBox5", 108}, {"GroupBox8", 111}, {"GroupBox9", 112}, {"GroupBox6", 109}, {"GroupBox11", 114},
        {"GroupBox7", 110}, {"GroupBox13", 116}, {"Label12", 127},  {"Label13", 128},  {"Label24", 137},
        {"Label25", 138},   {"Label26", 139},   {"Label27", 140},   {"CheckBox1", 101}, {"CheckBox2", 102},
        {"CheckBox3", 103}, {"MRUV", 148},      {"MRUHP", 145},     {"MRUHT", 146},    {"MRUT", 147},
        {"GroupBox1", 104}, {"GroupBox2", 105}, {"GroupBox3", 106}, {"GroupBox4", 107}, {"Label1", 117},
        {"Label2", 118},    {"Label3", 119},    {"Label4", 120},    {"GroupTop", 156},  {"GroupBottom", 100},
        {"GroupLayout", 142}, {"GroupSorting", 154}, {"GroupQuality", 150}, {"SpeedButton1", 151},
        {"SpeedButton2", 152},
    };
    for (const auto& [name, n] : captions)
        m_texts.caption(findChild<QObject*>(QLatin1String(name)), n);
    m_texts.hint(Lock1, 143);
    m_texts.hint(Lock2, 144);
    for (QComboBox* group : {TopTextGrp1, BottomTextGrp1})
        for (int i = 0; i < 8; ++i)
            m_texts.item(group, i, 175 + i);
    for (int i = 0; i < 5; ++i)
        m_texts.item(SortingGrp1, i, 183 + i);
    for (int i = 0; i < 3; ++i) {
        m_texts.item(LayoutGrp1, i, 188 + i);
        m_texts.item(QualityGrp1, i, 191 + i);
    }
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 4; ++i)
            m_texts.item(ComboBox[c], i, 360 + i);
        for (int i = 0; i < 3; ++i)
            m_texts.item(ComboBox[c + 3], i, 364 + i);
    }
    for (int i = 0; i < explorerfilters::Count; ++i)
        m_texts.item(FiltersListBox1, i, FilterCaptions + i);
    m_texts.hint(PPGenerator, 367);
    m_texts.text(368, [this](const QString& t) { setWindowTitle(t); });
    LanguageSwitch::instance().addWindow(this, [this](int id) { setLanguage(id); });
    setLanguage(LanguageSwitch::instance().currentId());

    // Wide enough for the longest personal part a user sees here: the placeholder of either language.
    const QFontMetrics metrics(PPIDK->font());
    const int placeholderWidth =
        std::max(metrics.horizontalAdvance(personalpart::placeholder(0)),
                 metrics.horizontalAdvance(personalpart::placeholder(1)));
    PPIDK->setMinimumWidth(placeholderWidth + 4 * metrics.averageCharWidth());

    // Stored under "Gen2". The equal-value switches come before the sizes, so that restoring a size
    // does not overwrite its stored partner through a switch still in its default state.
    // The program's settings file, which the main window names before any window exists; a window made
    // on its own (without the main window) keeps its choices in its installation's file.
    SettingsFile* file = nullptr;
    if (programSettings().fileName().isEmpty()) {
        m_ownSettings = std::make_unique<SettingsFile>();
        (void)m_ownSettings->setFileName(m_installation.path(Installation::ComposerIni));
        file = m_ownSettings.get();
    }
    m_storage = new FormStorage(this, QStringLiteral("Gen2"), FormStorage::Placement::None, file);
    for (const ShortcutRow& row : m_shortcuts)
        m_storage->addItem(row.edit, QStringLiteral("HotKey"));
    for (QComboBox* c : ComboBox)
        m_storage->addItem(c, QStringLiteral("ItemIndex"));
    for (QCheckBox* c : CheckBox)
        m_storage->addItem(c, QStringLiteral("Checked"));
    for (QComboBox* c : {LayoutGrp1, SortingGrp1, QualityGrp1, TopTextGrp1, BottomTextGrp1})
        m_storage->addItem(c, QStringLiteral("ItemIndex"));
    m_storage->addItem(Lock1, QStringLiteral("Down"));
    m_storage->addItem(Lock2, QStringLiteral("Down"));
    for (QSpinBox* s : {SpinH, SpinW, SpinSH, SpinSV, SpinClipping})
        m_storage->addItem(s, QStringLiteral("Value"));
    for (QCheckBox* c : {MRUV, MRUHP, MRUHT, MRUT})
        m_storage->addItem(c, QStringLiteral("Checked"));
    m_storage->addItem(Translation, QStringLiteral("ItemIndex"));
    for (ColourButton* b : BackgroundColor)
        m_storage->addItems(b, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});

    Result<QString> stored = personalpart::load(m_installation, m_constants);
    if (!stored) {
        // A file that exists but cannot be read may still hold the user's part: it is kept until the
        // generator gives a new one, so that closing this window cannot erase it.
        m_keepStoredFile = QFileInfo::exists(personalpart::filePath(m_installation));
        QString message = stored.error();
        if (m_keepStoredFile)
            message += QLatin1Char('\n') + text(StoredPartKeptText);
        dialogs().error(this, windowTitle(), message);
    } else {
        PPK->setText(*stored);
        PPIDK->setText(*stored);
    }
}

ConfigWindow::~ConfigWindow()
{
    // The storage goes first: it may still write to the window's own settings file.
    delete m_storage;
}

QWidget* ConfigWindow::buildWorkspacePage()
{
    auto* page = named(new QWidget(PageControl1), "Workspace");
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
    static const Field fields[] = {
        {"GroupBox5", "ElHotKey1", "Label6", 121, "N2"},      {"GroupBox5", "ElHotKey2", "Label7", 122, "B1"},
        {"GroupBox5", "ElHotKey3", "Label8", 123, "B4"},      {"GroupBox5", "ElHotKey4", "Label9", 124, "B7"},
        {"GroupBox5", "ElHotKey6", "Label11", 126, "B20"},    {"GroupBox5", "ElHotKey5", "Label10", 125, "A6"},
        {"GroupBox8", "ElHotKey15", "Label16", 129, "C5"},    {"GroupBox8", "ElHotKey9", "Label23", 115, "A50"},
        {"GroupBox8", "ElHotKey17", "Label17", 130, "C4"},    {"GroupBox9", "ElHotKey7", "Label14", 17, "B11"},
        {"GroupBox9", "ElHotKey8", "Label15", 18, "B12"},     {"GroupBox9", "ElHotKey10", "Label18", 131, "D1"},
        {"GroupBox9", "ElHotKey11", "Label19", 132, "D2"},    {"GroupBox9", "ElHotKey12", "Label20", 133, "D4"},
        {"GroupBox9", "ElHotKey13", "Label21", 134, "D3"},    {"GroupBox9", "ElHotKey14", "Label22", 135, "D5"},
    };
    QGroupBox* group = nullptr;
    QGridLayout* grid = nullptr;
    for (const Field& f : fields) {
        if (!group || group->objectName() != QLatin1String(f.group)) {
            group = named(new QGroupBox(page), f.group);
            grid = new QGridLayout(group);
            grid->setColumnStretch(0, 1);
            left->addWidget(group);
        }
        auto* label = named(new QLabel(group), f.label);
        auto* edit = named(new ShortcutField(group), f.field);
        edit->setMinimumWidth(110);
        const int r = grid->rowCount();
        grid->addWidget(label, r, 0);
        grid->addWidget(edit, r, 1);
        m_shortcuts.append(ShortcutRow{f.field, f.label, f.text, f.command, edit});
        edit->setKeySequence(defaultShortcut(f.command));
    }
    left->addStretch();

    auto* background = named(new QGroupBox(page), "GroupBox6");
    auto* bg = new QGridLayout(background);
    auto* zoom = named(new QGroupBox(page), "GroupBox11");
    auto* zg = new QGridLayout(zoom);
    const char* bgLabels[] = {"Label12", "Label13", "Label24"};
    const char* zoomLabels[] = {"Label25", "Label26", "Label27"};
    for (int c = 0; c < 3; ++c) {
        bg->addWidget(named(new QLabel(background), bgLabels[c]), 0, c);
        ComboBox[c] = new QComboBox(background);
        ComboBox[c]->setObjectName(QStringLiteral("ComboBox%1").arg(c + 1));
        ComboBox[c]->addItems(QStringList(4, QString()));
        ComboBox[c]->setCurrentIndex(OriginalStyle);
        bg->addWidget(ComboBox[c], 1, c);
        BackgroundColor[c] = new ColourButton(background);
        BackgroundColor[c]->setMinimumSize(60, 22);
        BackgroundColor[c]->setColour(OriginalBackground);
        BackgroundColor[c]->setObjectName(QStringLiteral("BackgroundColor%1").arg(c + 1));
        bg->addWidget(BackgroundColor[c], 2, c);

        zg->addWidget(named(new QLabel(zoom), zoomLabels[c]), 0, c);
        ComboBox[c + 3] = new QComboBox(zoom);
        ComboBox[c + 3]->setObjectName(QStringLiteral("ComboBox%1").arg(c + 4));
        ComboBox[c + 3]->addItems(QStringList(3, QString()));
        ComboBox[c + 3]->setCurrentIndex(OriginalZoomFilter);
        zg->addWidget(ComboBox[c + 3], 1, c);
        CheckBox[c] = new QCheckBox(zoom);
        CheckBox[c]->setObjectName(QStringLiteral("CheckBox%1").arg(c + 1));
        CheckBox[c]->setChecked(true);
        zg->addWidget(CheckBox[c], 2, c);

        const auto apply = [this, c] { applyColumn(c); };
        connect(ComboBox[c], &QComboBox::currentIndexChanged, this, apply);
        connect(ComboBox[c + 3], &QComboBox::currentIndexChanged, this, apply);
        connect(CheckBox[c], &QCheckBox::toggled, this, apply);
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
    Translation->addItems({QStringLiteral("English"), QStringLiteral("Fran\u00E7ais")});
    Translation->setCurrentIndex(LanguageSwitch::instance().currentIndex());
    lg->addWidget(Translation);
    connect(Translation, &QComboBox::currentIndexChanged, this,
            [](int index) { (void)LanguageSwitch::instance().apply(index); });
    right->addWidget(language);

    GroupBox10 = named(new QGroupBox(page), "GroupBox10");
    auto* row = new QHBoxLayout(GroupBox10);
    PPIDK = named(new QLineEdit(GroupBox10), "PPIDK");
    PPIDK->setMaxLength(personalpart::MaxLength);
    PPGenerator = named(new QToolButton(GroupBox10), "PPGenerator");
    PPGenerator->setText(QStringLiteral("\u2026"));
    row->addWidget(PPIDK, 1);
    row->addWidget(PPGenerator);
    right->addWidget(GroupBox10);
    right->addStretch();
    return page;
}

QWidget* ConfigWindow::buildExplorerPage()
{
    auto* page = named(new QWidget(PageControl1), "ThumbExpl");
    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);

    auto lockButton = [](QWidget* parent, const char* name) {
        auto* b = named(new QToolButton(parent), name);
        b->setCheckable(true);
        b->setChecked(true);
        b->setText(QStringLiteral("="));
        return b;
    };
    auto spin = [](QWidget* parent, const char* name, int min, int max, int value) {
        auto* s = named(new QSpinBox(parent), name);
        s->setRange(min, max);
        s->setValue(value);
        return s;
    };
    auto pairGroup = [&](const char* groupName, const char* l1, QSpinBox*& s1, const char* n1, const char* l2,
                         QSpinBox*& s2, const char* n2, int min, int max, int value, QToolButton*& lock,
                         const char* lockName) {
        auto* g = named(new QGroupBox(page), groupName);
        auto* grid = new QGridLayout(g);
        s1 = spin(g, n1, min, max, value);
        s2 = spin(g, n2, min, max, value);
        lock = lockButton(g, lockName);
        grid->addWidget(named(new QLabel(g), l1), 0, 0);
        grid->addWidget(s1, 0, 1);
        grid->addWidget(named(new QLabel(g), l2), 1, 0);
        grid->addWidget(s2, 1, 1);
        grid->addWidget(lock, 0, 2, 2, 1);
        left->addWidget(g);
    };
    pairGroup("GroupBox1", "Label1", SpinH, "SpinH", "Label2", SpinW, "SpinW", 20, 300, 120, Lock1, "Lock1");
    pairGroup("GroupBox2", "Label3", SpinSH, "SpinSH", "Label4", SpinSV, "SpinSV", 0, 50, 4, Lock2, "Lock2");
    auto* clip = named(new QGroupBox(page), "GroupBox3");
    auto* cl = new QHBoxLayout(clip);
    cl->addWidget(named(new QLabel(QStringLiteral("% :"), clip), "Label5"));
    SpinClipping = spin(clip, "SpinClipping", 0, 100, 0);
    cl->addWidget(SpinClipping, 1);
    left->addWidget(clip);

    auto choice = [&](const char* groupName, const char* name, int count, int current) {
        auto* g = named(new QGroupBox(page), groupName);
        auto* l = new QHBoxLayout(g);
        auto* c = named(new QComboBox(g), name);
        for (int i = 0; i < count; ++i)
            c->addItem(QString());
        c->setCurrentIndex(current);
        l->addWidget(c);
        left->addWidget(g);
        return c;
    };
    TopTextGrp1 = choice("GroupTop", "TopTextGrp1", 8, DimensionsAndSize);
    BottomTextGrp1 = choice("GroupBottom", "BottomTextGrp1", 8, NoCaption);
    LayoutGrp1 = choice("GroupLayout", "LayoutGrp1", 3, Columns);
    SortingGrp1 = choice("GroupSorting", "SortingGrp1", 5, BySize);
    QualityGrp1 = choice("GroupQuality", "QualityGrp1", 3, LowQuality);
    left->addStretch();

    auto* filters = named(new QGroupBox(page), "GroupBox4");
    auto* fl = new QVBoxLayout(filters);
    FiltersListBox1 = named(new QListWidget(filters), "FiltersListBox1");
    for (int i = 0; i < explorerfilters::Count; ++i) {
        auto* item = new QListWidgetItem(FiltersListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    fl->addWidget(FiltersListBox1, 1);
    SpeedButton1 = named(new QPushButton(filters), "SpeedButton1");
    fl->addWidget(SpeedButton1);
    columns->addWidget(filters, 1);

    // Each size moves its partner while the switch is on; setting the partner's value applies it too.
    connect(SpinH, &QSpinBox::valueChanged, this, [this](int v) {
        emit thumbnailHeightChanged(v);
        if (Lock1->isChecked())
            SpinW->setValue(v);
    });
    connect(SpinW, &QSpinBox::valueChanged, this, [this](int v) {
        emit thumbnailWidthChanged(v);
        if (Lock1->isChecked())
            SpinH->setValue(v);
    });
    connect(SpinSH, &QSpinBox::valueChanged, this, [this](int v) {
        emit horizontalSpacingChanged(v);
        if (Lock2->isChecked())
            SpinSV->setValue(v);
    });
    connect(SpinSV, &QSpinBox::valueChanged, this, [this](int v) {
        emit verticalSpacingChanged(v);
        if (Lock2->isChecked())
            SpinSH->setValue(v);
    });
    connect(SpinClipping, &QSpinBox::valueChanged, this, &ConfigWindow::clippingChanged);
    connect(TopTextGrp1, &QComboBox::currentIndexChanged, this, &ConfigWindow::topTextChanged);
    connect(BottomTextGrp1, &QComboBox::currentIndexChanged, this, &ConfigWindow::bottomTextChanged);
    connect(LayoutGrp1, &QComboBox::currentIndexChanged, this, &ConfigWindow::layoutChanged);
    connect(SortingGrp1, &QComboBox::currentIndexChanged, this, &ConfigWindow::sortingChanged);
    connect(QualityGrp1, &QComboBox::currentIndexChanged, this, &ConfigWindow::qualityChanged);
    connect(FiltersListBox1, &QListWidget::itemChanged, this, [this] {
        if (!m_fillingFilters)
            filterChanged();
    });
    connect(SpeedButton1, &QPushButton::clicked, this, &ConfigWindow::regenerateThumbnails);
    return page;
}

void ConfigWindow::setTargets(Targets targets)
{
    m_targets = std::move(targets);
}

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
        (void)setBackgroundStyleByIndex(*view, ComboBox[column]->currentIndex());
        view->setBackgroundColour(BackgroundColor[column]->colour());
        view->setDelayedZoomFilter(CheckBox[column]->isChecked());
    }
    const int filter = ComboBox[column + 3]->currentIndex();
    if (filter >= int(imaging::ZoomFilter::None) && filter <= int(imaging::ZoomFilter::Best))
        for (imaging::ImageView* view : columnViews(column, true))
            view->setZoomFilter(imaging::ZoomFilter(filter));
}

void ConfigWindow::applyAllColumns()
{
    for (int c = 0; c < 3; ++c)
        applyColumn(c);
}

void ConfigWindow::applyFullScreenBackground(imaging::ImageView& view) const
{
    (void)setBackgroundStyleByIndex(view, ComboBox[2]->currentIndex());
    view.setBackgroundColour(BackgroundColor[2]->colour());
}

void ConfigWindow::applyFullScreenZoom(imaging::ImageView& view) const
{
    const int filter = ComboBox[5]->currentIndex();
    if (filter >= int(imaging::ZoomFilter::None) && filter <= int(imaging::ZoomFilter::Best))
        view.setZoomFilter(imaging::ZoomFilter(filter));
    view.setDelayedZoomFilter(CheckBox[2]->isChecked());
}

QKeySequence ConfigWindow::defaultShortcut(const char* command) const
{
    for (const ComposerCommand& row : composerCommands())
        if (row.name && qstrcmp(row.name, command) == 0)
            return row.defaultShortcut();
    return {};
}

void ConfigWindow::fillShortcutFields()
{
    if (!m_targets.command)
        return;
    for (const ShortcutRow& row : m_shortcuts)
        if (QAction* a = m_targets.command(QLatin1String(row.command)))
            row.edit->setKeySequence(a->shortcut());
}

void ConfigWindow::applyShortcuts()
{
    if (!m_targets.command)
        return;
    for (const ShortcutRow& row : m_shortcuts)
        if (QAction* a = m_targets.command(QLatin1String(row.command)))
            a->setShortcut(row.edit->keySequence());
}

QList<bool> ConfigWindow::filterStates() const
{
    QList<bool> on;
    for (int i = 0; i < FiltersListBox1->count(); ++i)
        on.append(FiltersListBox1->item(i)->checkState() == Qt::Checked);
    return on;
}

void ConfigWindow::readFilterFiles()
{
    const QString maskFile = m_installation.path(QStringLiteral("Config/Filter1.flt"));
    const QString stateFile = m_installation.path(QStringLiteral("Config/filter1B.flt"));
    const Result<QByteArray> mask = listfile::readFile(maskFile, listfile::MaxListFileSize);
    const Result<QByteArray> states = listfile::readFile(stateFile, listfile::MaxListFileSize);
    // A missing file is said; the list keeps the states it shows.
    if (!mask || !states) {
        dialogs().error(this, windowTitle(), !mask ? mask.error() : states.error());
        return;
    }
    const QStringList lines = ansi::splitLines(ansi::decodeStored(*states));
    m_fillingFilters = true;
    for (int i = 0; i < FiltersListBox1->count(); ++i)
        FiltersListBox1->item(i)->setCheckState(i < lines.size() && lines[i].trimmed() == QLatin1String("1")
                                                    ? Qt::Checked
                                                    : Qt::Unchecked);
    m_fillingFilters = false;
}

void ConfigWindow::filterChanged()
{
    const QList<bool> on = filterStates();
    const QStringList mask = explorerfilters::maskLines(on);
    const QString maskFile = m_installation.path(QStringLiteral("Config/Filter1.flt"));
    Status s = listfile::writeFileAtomic(maskFile, ansi::joinLinesCrLf(mask));
    if (s)
        s = listfile::writeFileAtomic(m_installation.path(QStringLiteral("Config/filter1B.flt")),
                                      ansi::joinLinesCrLf(explorerfilters::stateLines(on)));
    if (!s) {
        dialogs().error(this, windowTitle(), s.error());
        return;
    }
    // The explorer takes its mask from the file just written, as it does at start.
    const Result<QByteArray> written = listfile::readFile(maskFile, listfile::MaxListFileSize);
    if (written)
        emit maskChanged(ansi::splitLines(ansi::decodeStored(*written)).join(QLatin1Char('\n')));
}

void ConfigWindow::restoreOriginalSettings()
{
    const bool explorer = PageControl1->currentWidget() == ThumbExpl;
    if (!dialogs().question(this, windowTitle(), text(explorer ? RestoreExplorerText : RestoreWorkspaceText)))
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
        ComboBox[c]->setCurrentIndex(OriginalStyle);
        ComboBox[c + 3]->setCurrentIndex(OriginalZoomFilter);
        CheckBox[c]->setChecked(true);
    }
    applyAllColumns();
    for (QCheckBox* c : {MRUV, MRUHP, MRUHT, MRUT})
        c->setChecked(false);
}

void ConfigWindow::restoreExplorerDefaults()
{
    // The filters stay.
    Lock1->setChecked(true);
    Lock2->setChecked(true);
    SpinH->setValue(120);
    SpinW->setValue(120);
    SpinSH->setValue(4);
    SpinSV->setValue(4);
    SpinClipping->setValue(0);
    TopTextGrp1->setCurrentIndex(DimensionsAndSize);
    BottomTextGrp1->setCurrentIndex(NoCaption);
    SortingGrp1->setCurrentIndex(ByName);
    LayoutGrp1->setCurrentIndex(Columns);
    QualityGrp1->setCurrentIndex(MediumQuality);
}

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

void ConfigWindow::setLanguage(int id)
{
    // The file kinds' new captions are no change of the user's choice: the filter files stay.
    m_fillingFilters = true;
    m_texts.setLanguage(id);
    m_fillingFilters = false;
    for (QComboBox* c : findChildren<QComboBox*>())
        fitToItems(c);
    // Every file kind reads whole, with no scrolling across: the list is as wide as its widest
    // caption in this language, with room for the scroll bar its height may need.
    FiltersListBox1->setMinimumWidth(std::max(320, FiltersListBox1->sizeHintForColumn(0) +
                                                       2 * FiltersListBox1->frameWidth() +
                                                       FiltersListBox1->verticalScrollBar()->sizeHint().width()));
    // The placeholder follows the language while it is still the placeholder (it is never stored).
    if (const int index = id == TextCatalogue::French ? 1 : 0; PPIDK->text() == personalpart::placeholder(1 - index))
        PPIDK->setText(personalpart::placeholder(index));
    const QSignalBlocker block(Translation);
    Translation->setCurrentIndex(id == TextCatalogue::French ? 1 : 0);
}

QString ConfigWindow::personalPart() const
{
    return PPIDK->text();
}

void ConfigWindow::showEvent(QShowEvent* event)
{
    if (PPIDK->text().isEmpty())
        PPIDK->setText(personalpart::placeholder(currentLanguageIndex()));
    fillShortcutFields();
    readFilterFiles();
    QDialog::showEvent(event);
}

void ConfigWindow::hideEvent(QHideEvent* event)
{
    emit clippingStored(SpinClipping->value());
    applyShortcuts();
    if (m_keepStoredFile) {
        QDialog::hideEvent(event);
        return;
    }
    if (Status s = personalpart::save(m_installation, m_constants, PPK->text()); !s)
        dialogs().error(this, windowTitle(), s.error());
    QDialog::hideEvent(event);
}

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
