/*
 * Builds a modal dialog with one stacked page of save settings for each image format, shows the
 * page that matches a format, and reads back only that page's controls. setOptions fills every
 * page and keeps the whole WriteOptions in m_options. options() starts from that copy and
 * overwrites only the fields of the shown page, so the other formats' settings pass through. Every
 * visible string is stored with its English and French text in m_texts or m_comboTexts, and
 * retranslate rewrites them all whenever the language or the format changes. ask runs the full
 * sequence: it finds the format from the file extension, then calls setOptions, setLanguage,
 * setFormat, exec and options().
 */
#include "imaging/widgets/formatoptionsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvelle::imaging {

namespace {

// A JPEG 2000 ratio of 1 or less means "keep every bit" to the encoder; the lossy choice starts above.
constexpr double kMinimumJp2Ratio = 2;
// Used when JPEG 2000 is lossless: setOptions puts it in the ratio field so that unticking
// Lossless offers 10 rather than a ratio that would mean lossless.
constexpr double kDefaultLossyJp2Ratio = 10;

// The returned Page doubles as the stack index, so these values must match the order in which the
// constructor adds pages. Jp2 and J2k share one page, and every format not listed falls to
// NoOptionsPage, which is what hasOptions tests.
FormatOptionsDialog::Page pageFor(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Png:
        return FormatOptionsDialog::PngPage;
    case ImageFormat::Jpeg:
        return FormatOptionsDialog::JpegPage;
    case ImageFormat::Tiff:
        return FormatOptionsDialog::TiffPage;
    case ImageFormat::Jp2:
    case ImageFormat::J2k:
        return FormatOptionsDialog::Jpeg2000Page;
    case ImageFormat::Tga:
        return FormatOptionsDialog::TgaPage;
    case ImageFormat::WebP:
        return FormatOptionsDialog::WebPPage;
    default:
        return FormatOptionsDialog::NoOptionsPage;
    }
}

// FieldsStayAtSizeHint keeps spin boxes and combos at their natural width instead of stretching
// them across the dialog.
QFormLayout* formLayout(QWidget* page)
{
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    return form;
}

} // namespace

FormatOptionsDialog::FormatOptionsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormatOptionsDialog"));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("heading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    outer->addWidget(m_heading);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));
    // Insertion order makes stack index equal Page value (PngPage 0 through NoOptionsPage 6);
    // pageFor and currentPage both depend on it.
    m_pages->addWidget(buildPngPage());
    m_pages->addWidget(buildJpegPage());
    m_pages->addWidget(buildTiffPage());
    m_pages->addWidget(buildJpeg2000Page());
    m_pages->addWidget(buildTgaPage());
    m_pages->addWidget(buildWebPPage());
    m_pages->addWidget(buildNoOptionsPage());
    outer->addWidget(m_pages, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Registered like every other text so that retranslate sets the button captions; OK reads the
    // same in both languages.
    addText(m_ok, "OK", "OK");
    addText(m_cancel, "Cancel", "Annuler");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    // Labels are created empty and get their text only from retranslate, which setFormat calls, so
    // the dialog has text even if setLanguage is never called.
    setOptions(WriteOptions{});
    setFormat(ImageFormat::Png);
}

bool FormatOptionsDialog::hasOptions(ImageFormat format)
{
    return pageFor(format) != NoOptionsPage;
}

QWidget* FormatOptionsDialog::buildPngPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pngPage"));
    auto* form = formLayout(page);
    m_pngLevel = new QSpinBox(page);
    m_pngLevel->setObjectName(QStringLiteral("pngLevel"));
    // QSpinBox clamps setValue to this range, so a stored level of 12 would show, and be read
    // back, as 9.
    m_pngLevel->setRange(0, 9);
    form->addRow(addLabel(page, "Compression level (0-9):", "Niveau de compression (0-9) :"), m_pngLevel);
    // Item order is the enum order: options() reads index i back as PngFilter(i) and setOptions
    // selects int(filter).
    m_pngFilter = addCombo(page, "pngFilter", {{"None", "Aucun"}, {"Sub", "Sub"}, {"Paeth", "Paeth"}});
    form->addRow(addLabel(page, "Row filter:", "Filtre des lignes :"), m_pngFilter);
    m_pngAlpha = addCheckBox(page, "pngAlpha", "Keep the alpha channel", "Conserver la couche alpha");
    form->addRow(m_pngAlpha);
    return page;
}

QWidget* FormatOptionsDialog::buildJpegPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("jpegPage"));
    auto* form = formLayout(page);

    auto* qualityRow = new QHBoxLayout;
    m_jpegQualitySlider = new QSlider(Qt::Horizontal, page);
    m_jpegQualitySlider->setObjectName(QStringLiteral("jpegQualitySlider"));
    m_jpegQualitySlider->setRange(1, 100);
    m_jpegQualitySlider->setMinimumWidth(160);
    m_jpegQuality = new QSpinBox(page);
    m_jpegQuality->setObjectName(QStringLiteral("jpegQuality"));
    m_jpegQuality->setRange(1, 100);
    // The slider and spin box mirror each other. The loop ends because each emits valueChanged
    // only when its value actually changes. options() reads only the spin box.
    connect(m_jpegQualitySlider, &QSlider::valueChanged, m_jpegQuality, &QSpinBox::setValue);
    connect(m_jpegQuality, &QSpinBox::valueChanged, m_jpegQualitySlider, &QSlider::setValue);
    qualityRow->addWidget(m_jpegQualitySlider, 1);
    qualityRow->addWidget(m_jpegQuality);
    form->addRow(addLabel(page, "Quality (1-100):", "Qualité (1-100) :"), qualityRow);

    // Item index i is read back as DctMethod(i), so the order must follow that enum.
    m_jpegDct = addCombo(
        page, "jpegDct",
        {{"Fast integer", "Entier rapide"}, {"Slow integer", "Entier lent"}, {"Floating point", "Virgule flottante"}});
    form->addRow(addLabel(page, "DCT method:", "Méthode DCT :"), m_jpegDct);
    m_jpegSmoothing = new QSpinBox(page);
    m_jpegSmoothing->setObjectName(QStringLiteral("jpegSmoothing"));
    m_jpegSmoothing->setRange(0, 100);
    form->addRow(addLabel(page, "Smoothing (0-100):", "Lissage (0-100) :"), m_jpegSmoothing);
    // Item index i is read back as ChromaSampling(i), so the order must follow that enum.
    m_jpegSampling =
        addCombo(page, "jpegSampling",
                 {{"4:4:4 (none)", "4:4:4 (aucun)"}, {"4:2:2", "4:2:2"}, {"4:2:0", "4:2:0"}, {"4:1:1", "4:1:1"}});
    form->addRow(addLabel(page, "Chroma sampling:", "Sous-échantillonnage de la chrominance :"), m_jpegSampling);
    m_jpegOptimize = addCheckBox(page, "jpegOptimize", "Optimised Huffman tables", "Tables de Huffman optimisées");
    form->addRow(m_jpegOptimize);
    m_jpegProgressive = addCheckBox(page, "jpegProgressive", "Progressive", "Progressif");
    form->addRow(m_jpegProgressive);
    return page;
}

QWidget* FormatOptionsDialog::buildTiffPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tiffPage"));
    auto* form = formLayout(page);
    // Item index i is read back as TiffCompression(i), so the order must follow that enum.
    m_tiffCompression =
        addCombo(page, "tiffCompression",
                 {{"None", "Aucune"}, {"LZW", "LZW"}, {"Deflate (ZIP)", "Deflate (ZIP)"}, {"PackBits", "PackBits"}});
    form->addRow(addLabel(page, "Compression:", "Compression :"), m_tiffCompression);
    return page;
}

QWidget* FormatOptionsDialog::buildJpeg2000Page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("jpeg2000Page"));
    auto* form = formLayout(page);
    m_jp2Lossless = addCheckBox(page, "jp2Lossless", "Lossless", "Sans perte");
    form->addRow(m_jp2Lossless);
    m_jp2Ratio = new QDoubleSpinBox(page);
    m_jp2Ratio->setObjectName(QStringLiteral("jp2Ratio"));
    // The lower bound of 2 keeps the ratio field from ever holding a ratio of 1 or less, so
    // lossless can be chosen only through the check box.
    m_jp2Ratio->setRange(kMinimumJp2Ratio, 1000);
    m_jp2Ratio->setDecimals(1);
    m_jp2Ratio->setValue(kDefaultLossyJp2Ratio);
    form->addRow(addLabel(page, "Compression ratio:", "Taux de compression :"), m_jp2Ratio);
    // Greys out the ratio while Lossless is ticked. setOptions also sets the enabled state
    // directly, because setChecked emits toggled only when the state changes.
    connect(m_jp2Lossless, &QCheckBox::toggled, m_jp2Ratio,
            [this](bool lossless) { m_jp2Ratio->setEnabled(!lossless); });
    return page;
}

QWidget* FormatOptionsDialog::buildTgaPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tgaPage"));
    auto* form = formLayout(page);
    m_tgaRle = addCheckBox(page, "tgaRle", "RLE compression", "Compression RLE");
    form->addRow(m_tgaRle);
    return page;
}

QWidget* FormatOptionsDialog::buildWebPPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("webpPage"));
    auto* form = formLayout(page);
    m_webpQuality = new QSpinBox(page);
    m_webpQuality->setObjectName(QStringLiteral("webpQuality"));
    m_webpQuality->setRange(0, 100);
    form->addRow(addLabel(page, "Quality (0-100):", "Qualité (0-100) :"), m_webpQuality);
    // The note is stored as a text target like any label, so it follows language changes.
    m_webpNote = addLabel(page, "100 is lossless.", "100 : sans perte.");
    m_webpNote->setObjectName(QStringLiteral("webpNote"));
    form->addRow(m_webpNote);
    return page;
}

QWidget* FormatOptionsDialog::buildNoOptionsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("noOptionsPage"));
    auto* form = formLayout(page);
    form->addRow(addLabel(page, "This format has no options.", "Ce format n'a pas d'options."));
    return page;
}

// The label stays empty until the next retranslate fills it from the pair registered here.
QLabel* FormatOptionsDialog::addLabel(QWidget* parent, const char* english, const char* french)
{
    auto* label = new QLabel(parent);
    addText(label, english, french);
    return label;
}

QCheckBox* FormatOptionsDialog::addCheckBox(QWidget* parent, const char* name, const char* english, const char* french)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    addText(box, english, french);
    return box;
}

// Items are added with their English text. The pairs are kept by index so that retranslate can
// swap each item's text without changing the selection.
QComboBox* FormatOptionsDialog::addCombo(QWidget* parent, const char* name,
                                         std::vector<std::pair<QString, QString>> items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    for (const auto& item : items)
        combo->addItem(item.first);
    // Held through QPointer, so retranslate skips a combo that has already been destroyed.
    m_comboTexts.push_back(ComboTexts{combo, std::move(items)});
    return combo;
}

void FormatOptionsDialog::addText(QObject* target, const char* english, const char* french)
{
    // fromUtf8 keeps the accented letters of the French literals intact.
    m_texts.push_back(Text{target, QString::fromUtf8(english), QString::fromUtf8(french)});
}

void FormatOptionsDialog::setLanguage(int language)
{
    // Any value other than 1 falls back to English; for example, 2 gives 0.
    m_language = language == 1 ? 1 : 0;
    retranslate();
}

void FormatOptionsDialog::retranslate()
{
    const bool french = m_language == 1;
    for (const Text& t : m_texts) {
        const QString& s = french ? t.french : t.english;
        // A target destroyed since registration reads as null through QPointer, and qobject_cast
        // then yields null, so it is skipped. Targets that are neither labels nor buttons get no
        // text.
        if (auto* label = qobject_cast<QLabel*>(t.target))
            label->setText(s);
        else if (auto* button = qobject_cast<QAbstractButton*>(t.target))
            button->setText(s);
    }
    for (const ComboTexts& c : m_comboTexts) {
        if (!c.combo)
            continue;
        // Bounded by both lists, so a combo with fewer items than stored pairs is never given an
        // out-of-range index.
        for (int i = 0; i < int(c.items.size()) && i < c.combo->count(); ++i)
            c.combo->setItemText(i, french ? c.items[i].second : c.items[i].first);
    }
    // Title and heading name the current format, which is why setFormat must retranslate after
    // changing m_format.
    const QString name = formatName(m_format);
    setWindowTitle(french ? QStringLiteral("Options %1").arg(name) : QStringLiteral("%1 options").arg(name));
    m_heading->setText(french ? QStringLiteral("Options d'enregistrement : %1").arg(name)
                              : QStringLiteral("Save options: %1").arg(name));
}

void FormatOptionsDialog::setFormat(ImageFormat format)
{
    m_format = format;
    m_pages->setCurrentIndex(pageFor(format));
    retranslate();
    // Resizes the dialog to its size hint once the page and texts have changed.
    adjustSize();
}

FormatOptionsDialog::Page FormatOptionsDialog::currentPage() const
{
    // Valid only because stack index and Page value coincide (see the constructor).
    return Page(m_pages->currentIndex());
}

void FormatOptionsDialog::setOptions(const WriteOptions& options)
{
    // The stored copy is the base for options(), so the formats whose page is not shown keep these
    // values.
    m_options = options;
    m_pngLevel->setValue(options.png.level);
    m_pngFilter->setCurrentIndex(int(options.png.filter));
    m_pngAlpha->setChecked(options.png.withAlpha);
    m_jpegQuality->setValue(options.jpeg.quality);
    m_jpegDct->setCurrentIndex(int(options.jpeg.dct));
    m_jpegSmoothing->setValue(options.jpeg.smoothing);
    m_jpegSampling->setCurrentIndex(int(options.jpeg.sampling));
    m_jpegOptimize->setChecked(options.jpeg.optimizeHuffman);
    m_jpegProgressive->setChecked(options.jpeg.progressive);
    m_tiffCompression->setCurrentIndex(int(options.tiffCompression));
    // A ratio of 1 or less means lossless. For example, 0 ticks the box, disables the field and
    // shows 10, while 25 leaves the box unticked and shows 25.
    const bool lossless = options.jpeg2000Ratio <= 1;
    m_jp2Lossless->setChecked(lossless);
    m_jp2Ratio->setEnabled(!lossless);
    // A lossless choice keeps the field on a sensible lossy ratio for when the box is unticked.
    m_jp2Ratio->setValue(lossless ? kDefaultLossyJp2Ratio : double(options.jpeg2000Ratio));
    m_tgaRle->setChecked(options.tgaRle);
    m_webpQuality->setValue(options.webpQuality);
}

WriteOptions FormatOptionsDialog::options() const
{
    // Starting from the stored copy is what lets every format except the shown one pass through
    // unchanged.
    WriteOptions o = m_options;
    switch (currentPage()) {
    case PngPage:
        o.png.level = m_pngLevel->value();
        o.png.filter = PngFilter(m_pngFilter->currentIndex());
        o.png.withAlpha = m_pngAlpha->isChecked();
        break;
    case JpegPage:
        o.jpeg.quality = m_jpegQuality->value();
        o.jpeg.dct = DctMethod(m_jpegDct->currentIndex());
        o.jpeg.smoothing = m_jpegSmoothing->value();
        o.jpeg.sampling = ChromaSampling(m_jpegSampling->currentIndex());
        o.jpeg.optimizeHuffman = m_jpegOptimize->isChecked();
        o.jpeg.progressive = m_jpegProgressive->isChecked();
        break;
    case TiffPage:
        o.tiffCompression = TiffCompression(m_tiffCompression->currentIndex());
        break;
    case Jpeg2000Page:
        // Lossless is written as ratio 0, which setOptions reads back as ticked because 0 is at
        // most 1.
        o.jpeg2000Ratio = m_jp2Lossless->isChecked() ? 0.0f : float(m_jp2Ratio->value());
        break;
    case TgaPage:
        o.tgaRle = m_tgaRle->isChecked();
        break;
    case WebPPage:
        o.webpQuality = m_webpQuality->value();
        break;
    // Nothing to read: the stored options come back as given.
    case NoOptionsPage:
        break;
    }
    return o;
}

std::optional<WriteOptions> FormatOptionsDialog::ask(const QString& fileName, const WriteOptions& current, int language,
                                                     QWidget* parent)
{
    // The suffix alone picks the format. For a suffix that pageFor does not list, hasOptions is
    // false.
    const ImageFormat format = formatForExtension(QFileInfo(fileName).suffix());
    // No dialog is shown, and current is returned unchanged as an engaged optional, not as a
    // cancellation.
    if (!hasOptions(format))
        return current;
    FormatOptionsDialog dialog(parent);
    dialog.setOptions(current);
    dialog.setLanguage(language);
    dialog.setFormat(format);
    // Cancel or closing the dialog gives nullopt, which sets a cancellation apart from accepting
    // options that were left unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Read before the local dialog is destroyed on return.
    return dialog.options();
}

} // namespace orvelle::imaging
