// The configuration window's "Explorer" page: the explorer's thumbnail settings, applied at once
// through the window's signals, and the file kinds it lists, kept in "Config/Filter1.flt" (the mask)
// and "Config/filter1B.flt" (the list's states).

#include "composer/configwindow.h"

#include "common/dialogs.h"
#include "common/objectname.h"
#include "composer/composertext.h"
#include "composer/configtexts.h"
#include "core/ansi.h"
#include "core/listfile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvelle {

namespace {

// The extension text each file kind adds to the explorer's mask, in list order; the kinds' captions
// are catalogue texts FilterCaptions + kind.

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

} // namespace

namespace explorerfilters {

// Caption of file kind `kind` in the current language. A kind outside 0..Count-1 gives an empty
// string instead of reading a catalogue text past the file kinds' run.
QString caption(int kind)
{
    return kind >= 0 && kind < Count ? composerText(configtext::FilterCaptions + kind) : QString();
}

// The fixed extension text of one kind, the same in every language. An out-of-range kind gives an
// empty string.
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

// Has the same shape as maskLines, with "1" for a checked kind and "0" otherwise. readFilterFiles
// reads these lines back and treats anything but a trimmed "1" as unchecked.
QStringList stateLines(const QList<bool>& on)
{
    QStringList lines;
    for (int i = 0; i < Count; ++i)
        lines.append(i < on.size() && on[i] ? QStringLiteral("1") : QStringLiteral("0"));
    return lines;
}

} // namespace explorerfilters

// Builds the page's controls with no texts; the constructor's catalogue entries fill them in. The
// members assigned here must exist before the constructor registers texts and stored items for
// them. Signals are connected only at the end, so the starting values set here emit nothing to the
// window's listeners.
QWidget* ConfigWindow::buildExplorerPage()
{
    auto* page = named(new QWidget(pages), "ThumbExpl");
    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);

    // A toggle, on by default, that ties the two spin boxes of a pair to one value.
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
    // Builds one group of two spin boxes sharing range and start value, plus a lock spanning both
    // rows. The spin boxes and the lock come back through the reference parameters, which are the
    // window's members.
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
    // Thumbnail height and width: 20 to 300, both starting at 120, the value
    // restoreExplorerDefaults also uses.
    pairGroup("GroupBox1", "Label1", SpinH, "SpinH", "Label2", SpinW, "SpinW", 20, 300, 120, sizeLock, "Lock1");
    // Horizontal and vertical spacing: 0 to 50, both starting at 4.
    pairGroup("GroupBox2", "Label3", SpinSH, "SpinSH", "Label4", SpinSV, "SpinSV", 0, 50, 4, spacingLock, "Lock2");
    auto* clip = named(new QGroupBox(page), "GroupBox3");
    auto* cl = new QHBoxLayout(clip);
    cl->addWidget(named(new QLabel(QStringLiteral("% :"), clip), "Label5"));
    SpinClipping = spin(clip, "SpinClipping", 0, 100, 0);
    cl->addWidget(SpinClipping, 1);
    left->addWidget(clip);

    // A combo box of `count` empty items with `current` selected. The counts must match the item
    // runs the constructor fills from the catalogue: 8 for each caption list, 5 sortings, 3
    // layouts and 3 qualities.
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
    topCaption = choice("GroupTop", "TopTextGrp1", 8, DimensionsAndSize);
    bottomCaption = choice("GroupBottom", "BottomTextGrp1", 8, NoCaption);
    layoutChoice = choice("GroupLayout", "LayoutGrp1", 3, Columns);
    sortingChoice = choice("GroupSorting", "SortingGrp1", 5, BySize);
    qualityChoice = choice("GroupQuality", "QualityGrp1", 3, LowQuality);
    left->addStretch();

    auto* filters = named(new QGroupBox(page), "GroupBox4");
    auto* fl = new QVBoxLayout(filters);
    fileKinds = named(new QListWidget(filters), "FiltersListBox1");
    // One checkable row per file kind, unchecked until readFilterFiles sets the stored states on
    // show. Row i is kind i throughout.
    for (int i = 0; i < explorerfilters::Count; ++i) {
        auto* item = new QListWidgetItem(fileKinds);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    fl->addWidget(fileKinds, 1);
    regenerateButton = named(new QPushButton(filters), "SpeedButton1");
    fl->addWidget(regenerateButton);
    columns->addWidget(filters, 1);

    // Each size moves its partner while the switch is on; setting the partner's value applies it too.
    connect(SpinH, &QSpinBox::valueChanged, this, [this](int v) {
        // The mutual update ends because QSpinBox emits valueChanged only on a real change.
        // Raising SpinH to 150 sets SpinW to 150; its handler sets SpinH to 150 again, which
        // already holds that value and emits nothing.
        emit thumbnailHeightChanged(v);
        if (sizeLock->isChecked())
            SpinW->setValue(v);
    });
    // Mirror of the height handler, so either size can drive the pair.
    connect(SpinW, &QSpinBox::valueChanged, this, [this](int v) {
        emit thumbnailWidthChanged(v);
        if (sizeLock->isChecked())
            SpinH->setValue(v);
    });
    // Spacings follow the same pattern under their own lock.
    connect(SpinSH, &QSpinBox::valueChanged, this, [this](int v) {
        emit horizontalSpacingChanged(v);
        if (spacingLock->isChecked())
            SpinSV->setValue(v);
    });
    connect(SpinSV, &QSpinBox::valueChanged, this, [this](int v) {
        emit verticalSpacingChanged(v);
        if (spacingLock->isChecked())
            SpinSH->setValue(v);
    });
    // The clipping and the five choices pass their new value or index unchanged to the window's
    // own signals.
    connect(SpinClipping, &QSpinBox::valueChanged, this, &ConfigWindow::clippingChanged);
    connect(topCaption, &QComboBox::currentIndexChanged, this, &ConfigWindow::topTextChanged);
    connect(bottomCaption, &QComboBox::currentIndexChanged, this, &ConfigWindow::bottomTextChanged);
    connect(layoutChoice, &QComboBox::currentIndexChanged, this, &ConfigWindow::layoutChanged);
    connect(sortingChoice, &QComboBox::currentIndexChanged, this, &ConfigWindow::sortingChanged);
    connect(qualityChoice, &QComboBox::currentIndexChanged, this, &ConfigWindow::qualityChanged);
    // A check-state change rewrites both filter files at once. Changes the window makes itself
    // while filling the list (stored states, new captions) are skipped through m_fillingFilters.
    connect(fileKinds, &QListWidget::itemChanged, this, [this] {
        if (!m_fillingFilters)
            filterChanged();
    });
    connect(regenerateButton, &QPushButton::clicked, this, &ConfigWindow::regenerateThumbnails);
    return page;
}

// One entry per list row in kind order, true for a checked row; this is the input maskLines and
// stateLines expect.
QList<bool> ConfigWindow::filterStates() const
{
    QList<bool> on;
    for (int i = 0; i < fileKinds->count(); ++i)
        on.append(fileKinds->item(i)->checkState() == Qt::Checked);
    return on;
}

// Runs on every show. The mask's content is not used here, but it must read as well as the state
// file, or the update stops; the check states come only from filter1B.
void ConfigWindow::readFilterFiles()
{
    const QString maskFile = m_installation.path(QStringLiteral("Config/Filter1.flt"));
    const QString stateFile = m_installation.path(QStringLiteral("Config/filter1B.flt"));
    const Result<QByteArray> mask = listfile::readFile(maskFile, listfile::MaxListFileSize);
    const Result<QByteArray> states = listfile::readFile(stateFile, listfile::MaxListFileSize);
    // A missing file is said; the list keeps the states it shows.
    if (!mask || !states) {
        // When both reads fail, the mask's error is the one shown.
        dialogs().error(this, windowTitle(), !mask ? mask.error() : states.error());
        return;
    }
    // Line i checks kind i only if, trimmed, it is exactly "1"; kinds past the file's last line
    // stay unchecked. The flag keeps the itemChanged handler from writing the files back while
    // they are being applied.
    const QStringList lines = ansi::splitLines(ansi::decodeStored(*states));
    m_fillingFilters = true;
    for (int i = 0; i < fileKinds->count(); ++i)
        fileKinds->item(i)->setCheckState(i < lines.size() && lines[i].trimmed() == QLatin1String("1") ? Qt::Checked
                                                                                                       : Qt::Unchecked);
    m_fillingFilters = false;
}

// Runs on every user check change. It writes the mask, then the states, each replaced whole by
// writeFileAtomic with CRLF line ends.
void ConfigWindow::filterChanged()
{
    const QList<bool> on = filterStates();
    const QStringList mask = explorerfilters::maskLines(on);
    const QString maskFile = m_installation.path(QStringLiteral("Config/Filter1.flt"));
    Status s = listfile::writeFileAtomic(maskFile, ansi::joinLinesCrLf(mask));
    // The state file is written only if the mask was. On the first failure the error is shown and
    // no mask is sent.
    if (s)
        s = listfile::writeFileAtomic(m_installation.path(QStringLiteral("Config/filter1B.flt")),
                                      ansi::joinLinesCrLf(explorerfilters::stateLines(on)));
    if (!s) {
        dialogs().error(this, windowTitle(), s.error());
        return;
    }
    // The explorer takes its mask from the file just written, as it does at start.
    const Result<QByteArray> written = listfile::readFile(maskFile, listfile::MaxListFileSize);
    // If the read-back fails, nothing is sent and no error is shown. A success goes out with '\n'
    // between the lines instead of the stored CRLF.
    if (written)
        emit maskChanged(ansi::splitLines(ansi::decodeStored(*written)).join(QLatin1Char('\n')));
}

void ConfigWindow::restoreExplorerDefaults()
{
    // The filters stay.
    sizeLock->setChecked(true);
    spacingLock->setChecked(true);
    // Each changed value reaches the explorer through the signals connected in buildExplorerPage.
    // With the size lock on, setting SpinH already moves SpinW to 120, so the next call changes
    // nothing.
    SpinH->setValue(120);
    SpinW->setValue(120);
    SpinSH->setValue(4);
    SpinSV->setValue(4);
    SpinClipping->setValue(0);
    topCaption->setCurrentIndex(DimensionsAndSize);
    bottomCaption->setCurrentIndex(NoCaption);
    // A choice that already holds its default emits no currentIndexChanged, so the explorer hears
    // only real changes.
    sortingChoice->setCurrentIndex(ByName);
    layoutChoice->setCurrentIndex(Columns);
    qualityChoice->setCurrentIndex(MediumQuality);
}

} // namespace orvelle
