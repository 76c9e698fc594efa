/*
 * Builds one encoder settings page, for JPG or PNG, and turns its controls into imaging settings.
 * The constructor lays the format's own rows into a grid, then the shared target block (Crop,
 * Resize, the width and height fields with their arrows), then a stretch row. Once setSourceSize
 * has given a non-empty size, widthChanged and heightChanged keep the two fields to the source's
 * aspect, and m_linking stops a field that was set by the other from setting it back. jpegSettings
 * and pngSettings read the controls; showFitted and restoreOriginalSettings write them; applyTexts
 * fills captions from the composer's catalogue.
 */
#include "composer/encoderpage.h"

#include "common/colourbutton.h"
#include "common/textcatalogue.h"
#include "composer/processingtexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace orvelle {

namespace {

// The values a fresh page starts with. The Restored values are what restoreOriginalSettings sets,
// so a restore changes smoothing from 20 to 0 and compression from 5 to 7.
constexpr int DefaultQuality = 85;
constexpr int DefaultSmoothing = 20;
constexpr int RestoredSmoothing = 0;
constexpr int DefaultCompression = 5;
constexpr int RestoredCompression = 7;
// Indexes into the combo boxes' item lists below; they must stay in step with the order of those
// lists and of the value tables in jpegSettings and pngSettings.
enum DctIndex { DctFast = 0, DctSlow = 1, DctFloat = 2 };
enum PhotometricIndex { PhotoYCbCr = 2 };
enum SamplingIndex { Sub411 = 0 };
enum ColourIndex { ColourBw = 0, Colour256 = 1, Colour16M = 2 };
enum FilterIndex { FilterSub = 1 };

// The object names that differ between the two pages; every other control belongs to one format.
struct PageNames
{
    const char* page;
    const char* background;
    const char* crop;
    const char* resize;
    const char* widthDown;
    const char* width;
    const char* widthUp;
    const char* height;
};

// Both tables give their names in field order: page, background, crop, resize, widthDown, width,
// widthUp, height.
constexpr PageNames JpegNames{"TabJPG",     "ColorBackground", "CHKCrop2", "CHKResize2",
                              "WidthDown1", "cyEditInteger1",  "WidthUp1", "cyEditInteger2"};
constexpr PageNames PngNames{"TabPNG",     "ColorBackground2", "CHKCrop",  "CHKResize",
                             "WidthDown2", "cyEditInteger3",   "WidthUp2", "cyEditInteger4"};

// Any format other than Jpeg gets the PNG names.
const PageNames& namesOf(EncoderPage::Format format)
{
    return format == EncoderPage::Format::Jpeg ? JpegNames : PngNames;
}

// The labels' captions in the composer's catalogue (a page has only the labels of its format).
constexpr std::pair<const char*, int> Captions[] = {
    {"LabelQuality", processingtext::Quality},         {"LabelPhotometric", processingtext::Photometric},
    {"LabelSampling", processingtext::Sampling},       {"LabelSmoothing", processingtext::Smoothing},
    {"LabelColor", processingtext::EncoderColor},      {"LabelFilter", processingtext::Filter},
    {"LabelCompression", processingtext::Compression},
};

// A spin box from 0 to top that starts at value; the range is set first, so QSpinBox clamps a
// value above top down to top.
QSpinBox* numberField(QWidget* parent, const char* name, int top, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, top);
    s->setValue(value);
    return s;
}

QCheckBox* checkBox(QWidget* parent, const char* name, bool checked)
{
    auto* c = new QCheckBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(checked);
    return c;
}

// A target-size field without step buttons. Its range starts at 1, not MinimumTarget, so a linked
// side can fall under 200 until raiseTargetsToLeast lifts it. With keyboard tracking off,
// valueChanged fires only when editing ends, so the other side is never computed from a half-typed
// number.
QSpinBox* sizeField(QWidget* parent, const char* name)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(1, EncoderPage::MaximumTarget);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    s->setValue(EncoderPage::MinimumTarget);
    s->setKeyboardTracking(false);
    return s;
}

QToolButton* arrow(QWidget* parent, const char* name, Qt::ArrowType type)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setArrowType(type);
    return b;
}

// Returns values[index] with the index clamped to the table: an index of -1 (no current item)
// gives the first entry, and index 5 in a three-entry table gives values[2].
template <typename T, std::size_t N> T pick(const T (&values)[N], int index)
{
    return values[std::clamp(index, 0, int(N) - 1)];
}

} // namespace

// A drop-down setting of one format: its label, its choices, the choice a fresh installation starts
// with and the one "Restore original settings" gives.
struct EncoderPage::Choice
{
    const char* label; // the label's object name; null for a caption of its own
    // The label's text at build time. An empty caption is filled later by applyTexts through
    // Captions; "DCT" has no label name, so it keeps its fixed text.
    const char* caption;
    const char* name;
    QStringList items;
    int initial;
};

EncoderPage::EncoderPage(Format format, QWidget* parent) : QWidget(parent), m_format(format)
{
    const PageNames& names = namesOf(format);
    setObjectName(QLatin1String(names.page));
    auto* form = new QGridLayout(this);
    int row = 0;
    if (format == Format::Jpeg)
        buildJpegSettings(form, row);
    else
        buildPngSettings(form, row);
    buildTarget(form, row);
    // The stretch goes on the first unused row and takes all the spare height, so the controls
    // stay packed at the top.
    form->setRowStretch(row, 1);
}

// Puts the label in column 0 and the combo box in column 1 of the current row, then moves row on
// by one. The initial index is set after the items are added, so it selects an existing item.
QComboBox* EncoderPage::addChoice(QGridLayout* form, int& row, const Choice& choice)
{
    auto* label = new QLabel(QLatin1String(choice.caption), this);
    if (choice.label)
        label->setObjectName(QLatin1String(choice.label));
    auto* field = new QComboBox(this);
    field->setObjectName(QLatin1String(choice.name));
    field->addItems(choice.items);
    field->setCurrentIndex(choice.initial);
    form->addWidget(label, row, 0);
    form->addWidget(field, row++, 1);
    return field;
}

void EncoderPage::buildJpegSettings(QGridLayout* form, int& row)
{
    auto* qualityLabel = new QLabel(this);
    qualityLabel->setObjectName(QStringLiteral("LabelQuality"));
    quality = new QSlider(Qt::Horizontal, this);
    quality->setObjectName(QStringLiteral("TBQ"));
    quality->setRange(0, 100);
    quality->setValue(DefaultQuality);
    qualityField = numberField(this, "VQuality", 100, DefaultQuality);
    // The slider and the field set each other, and the loop ends because each setValue emits
    // valueChanged only when the value actually changes.
    connect(quality, &QSlider::valueChanged, qualityField, &QSpinBox::setValue);
    connect(qualityField, &QSpinBox::valueChanged, quality, &QSlider::setValue);
    form->addWidget(qualityLabel, row, 0);
    form->addWidget(qualityField, row++, 1);
    // The slider takes a whole row of its own under its label and field, spanning both columns.
    form->addWidget(quality, row++, 0, 1, 2);

    dct = addChoice(form, row, {nullptr, "DCT", "CBDCT", {"Fast", "Slow", "Float"}, DctFloat});
    photometric = addChoice(
        form, row, {"LabelPhotometric", "", "CBPhotoM", {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"}, PhotoYCbCr});
    sampling = addChoice(form, row, {"LabelSampling", "", "CBSub", {"4:1:1", "4:2:2", "4:4:4"}, Sub411});
    auto* smoothLabel = new QLabel(this);
    smoothLabel->setObjectName(QStringLiteral("LabelSmoothing"));
    smoothing = numberField(this, "SmoothV", 100, DefaultSmoothing);
    form->addWidget(smoothLabel, row, 0);
    form->addWidget(smoothing, row++, 1);

    huffman = checkBox(this, "Huffman", true);
    // Huffman's caption is set only here; applyTexts never touches it, unlike Progressive's.
    huffman->setText(QStringLiteral("Huffman"));
    progressive = checkBox(this, "Progressive", true);
    form->addWidget(huffman, row, 0);
    form->addWidget(progressive, row++, 1);
    background = new ColourButton(this);
    background->setObjectName(QLatin1String(JpegNames.background));
    form->addWidget(background, row++, 0, 1, 2);
}

void EncoderPage::buildPngSettings(QGridLayout* form, int& row)
{
    colours = addChoice(form, row, {"LabelColor", "", "CBColor", {"B/W", "256", "16M"}, Colour16M});
    filter = addChoice(form, row, {"LabelFilter", "", "CBFilter", {"None", "Sub", "Paeth"}, FilterSub});
    auto* levelLabel = new QLabel(this);
    levelLabel->setObjectName(QStringLiteral("LabelCompression"));
    // The zlib-style level field runs from 0 to 9 and starts at 5.
    compression = numberField(this, "CompressV", 9, DefaultCompression);
    form->addWidget(levelLabel, row, 0);
    form->addWidget(compression, row++, 1);

    background = new ColourButton(this);
    background->setObjectName(QLatin1String(PngNames.background));
    form->addWidget(background, row++, 0, 1, 2);
    colorizeAlpha = checkBox(this, "CHKColor", false);
    form->addWidget(colorizeAlpha, row++, 0, 1, 2);
}

void EncoderPage::buildTarget(QGridLayout* form, int& row)
{
    const PageNames& names = namesOf(m_format);
    // Crop starts checked and Resize unchecked.
    crop = checkBox(this, names.crop, true);
    resize = checkBox(this, names.resize, false);
    form->addWidget(crop, row++, 0, 1, 2);
    form->addWidget(resize, row++, 0, 1, 2);
    // Checking either box unchecks the other, but unchecking one leaves the other alone, so both
    // may end up off.
    connect(crop, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            resize->setChecked(false);
    });
    connect(resize, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            crop->setChecked(false);
    });

    widthDown = arrow(this, names.widthDown, Qt::LeftArrow);
    width = sizeField(this, names.width);
    widthUp = arrow(this, names.widthUp, Qt::RightArrow);
    height = sizeField(this, names.height);
    auto* line = new QHBoxLayout;
    line->addWidget(widthDown);
    line->addWidget(width);
    line->addWidget(widthUp);
    line->addWidget(new QLabel(QStringLiteral("X"), this));
    line->addWidget(height);
    form->addLayout(line, row++, 0, 1, 2);
    // The JPG width changes only by its arrows.
    width->setReadOnly(m_format == Format::Jpeg);

    connect(width, &QSpinBox::valueChanged, this, &EncoderPage::widthChanged);
    connect(height, &QSpinBox::valueChanged, this, &EncoderPage::heightChanged);
    // Each arrow moves the width by one; widthChanged then makes the height follow.
    connect(widthDown, &QToolButton::clicked, this, [this] { stepWidth(-1); });
    connect(widthUp, &QToolButton::clicked, this, [this] { stepWidth(+1); });
}

void EncoderPage::setSourceSize(QSize size)
{
    m_source = size;
    if (size.isEmpty())
        return;
    // m_linking is raised while the width is set, so the signal it fires does nothing.
    // widthChanged is then called directly, which makes the height follow even when the width
    // already equalled the source's width and no signal fired.
    m_linking = true;
    width->setValue(size.width());
    m_linking = false;
    widthChanged();
}

void EncoderPage::setTargetEnabled(bool enabled)
{
    // Only the size fields and the arrows change; Crop and Resize keep their state.
    for (QWidget* w : std::initializer_list<QWidget*>{width, height, widthDown, widthUp})
        w->setEnabled(enabled);
}

void EncoderPage::raiseTargetsToLeast()
{
    // With a source set, each raise goes through the link. Raising the width to 200 recomputes the
    // height; if that height is still under 200, the second pass raises it and the width is
    // recomputed from it.
    for (QSpinBox* s : {width, height})
        if (s->value() < MinimumTarget)
            s->setValue(MinimumTarget);
}

void EncoderPage::widthChanged()
{
    // Nothing links before a source size is known.
    if (m_linking || m_source.isEmpty())
        return;
    // A field set by the other one does not answer back: the pair settles at once, and the arrows
    // step the width by exactly one.
    m_linking = true;
    // Whatever the helper returns, the height is kept at least 1, the field's own minimum.
    height->setValue(std::max(1, imaging::heightForWidth(m_source, width->value())));
    m_linking = false;
}

void EncoderPage::heightChanged()
{
    if (m_linking || m_source.isEmpty())
        return;
    m_linking = true;
    width->setValue(std::max(1, imaging::widthForHeight(m_source, height->value())));
    m_linking = false;
}

void EncoderPage::stepWidth(int delta)
{
    // The left arrow does nothing once either side is at or under MinimumTarget; with 200 x 150
    // neither side can step down. The right arrow is stopped only by the field's maximum.
    if (delta < 0 && (width->value() <= MinimumTarget || height->value() <= MinimumTarget))
        return;
    // setValue works on a read-only field, so the JPG width still moves by its arrows.
    width->setValue(width->value() + delta);
}

void EncoderPage::setTarget(QSize target)
{
    // Linking is off, so both sides land exactly as given even when they do not keep the source's
    // aspect; the fields clamp anything outside 1 to MaximumTarget.
    m_linking = true;
    width->setValue(target.width());
    height->setValue(target.height());
    m_linking = false;
}

imaging::JpegPage EncoderPage::jpegSettings() const
{
    imaging::JpegPage page;
    page.background = background->colour();
    page.cropAlphaEdges = crop->isChecked();
    page.resize = resize->isChecked();
    page.target = QSize(width->value(), height->value());
    // On the PNG page the JPG controls are null, so only the shared part is filled and the encoder
    // keeps JpegPage's defaults.
    if (m_format != Format::Jpeg)
        return page;
    page.encoder.quality = quality->value();
    // Table order matches the combo box items: index 0 Fast, 1 Slow, 2 Float.
    static const imaging::DctMethod methods[] = {imaging::DctMethod::Fast, imaging::DctMethod::Slow,
                                                 imaging::DctMethod::Float};
    // No choice at all (an index of -1) is the fast method, as a showing selects then.
    page.encoder.dct = dct->currentIndex() < 0 ? imaging::DctMethod::Fast : pick(methods, dct->currentIndex());
    static const imaging::JpegColourSpace spaces[] = {imaging::JpegColourSpace::Rgb, imaging::JpegColourSpace::Grey,
                                                      imaging::JpegColourSpace::YCbCr, imaging::JpegColourSpace::Cmyk,
                                                      imaging::JpegColourSpace::Ycck};
    // For example, photometric index 2, the initial choice, gives YCbCr.
    page.encoder.colourSpace = pick(spaces, photometric->currentIndex());
    static const imaging::ChromaSampling samplings[] = {imaging::ChromaSampling::S420, imaging::ChromaSampling::S422,
                                                        imaging::ChromaSampling::S444};
    page.encoder.sampling = pick(samplings, sampling->currentIndex());
    page.encoder.smoothing = smoothing->value();
    page.encoder.optimizeHuffman = huffman->isChecked();
    page.encoder.progressive = progressive->isChecked();
    return page;
}

imaging::PngPage EncoderPage::pngSettings() const
{
    imaging::PngPage page;
    // The PNG page's colour button gives the colour for transparent pixels.
    page.alphaColour = background->colour();
    page.cropAlphaEdges = crop->isChecked();
    page.resize = resize->isChecked();
    page.target = QSize(width->value(), height->value());
    if (m_format != Format::Png)
        return page;
    static const imaging::PngColours kinds[] = {imaging::PngColours::BlackWhite, imaging::PngColours::Palette256,
                                                imaging::PngColours::Rgba};
    page.colours = pick(kinds, colours->currentIndex());
    static const imaging::PngFilter filters[] = {imaging::PngFilter::None, imaging::PngFilter::Sub,
                                                 imaging::PngFilter::Paeth};
    page.filter = pick(filters, filter->currentIndex());
    page.level = compression->value();
    page.colorizeAlpha = colorizeAlpha->isChecked();
    return page;
}

void EncoderPage::showFitted(const imaging::JpegPage& settings)
{
    // Only the quality, the two boxes and, when resized, the target are shown; the other encoder
    // settings stay as the user left them. Crop is set last, so when both flags are on, Crop ends
    // checked and Resize unchecked.
    quality->setValue(settings.encoder.quality);
    resize->setChecked(settings.resize);
    crop->setChecked(settings.cropAlphaEdges);
    if (settings.resize)
        setTarget(settings.target);
}

void EncoderPage::showFitted(const imaging::PngPage& settings)
{
    // Any value other than BlackWhite or Palette256 shows as 16M.
    colours->setCurrentIndex(settings.colours == imaging::PngColours::BlackWhite   ? ColourBw
                             : settings.colours == imaging::PngColours::Palette256 ? Colour256
                                                                                   : Colour16M);
    resize->setChecked(settings.resize);
    crop->setChecked(settings.cropAlphaEdges);
    if (settings.resize)
        setTarget(settings.target);
}

void EncoderPage::restoreOriginalSettings()
{
    if (m_format == Format::Jpeg) {
        quality->setValue(DefaultQuality);
        // A restore gives the Slow method, while a fresh page starts at Float.
        dct->setCurrentIndex(DctSlow);
        photometric->setCurrentIndex(PhotoYCbCr);
        sampling->setCurrentIndex(Sub411);
        smoothing->setValue(RestoredSmoothing);
        huffman->setChecked(true);
        progressive->setChecked(true);
    } else {
        colours->setCurrentIndex(Colour16M);
        filter->setCurrentIndex(FilterSub);
        compression->setValue(RestoredCompression);
    }
    // If Crop was off, checking it also unchecks Resize through the link made in buildTarget.
    crop->setChecked(true);
}

void EncoderPage::applyTexts(int language)
{
    const auto text = [language](int id) { return catalogueText(TextCatalogue::Program::Composer, language, id); };
    resize->setText(text(processingtext::Resize));
    crop->setText(text(processingtext::CropAlphaEdges));
    // findChild finds no label for the other format's captions, and those are skipped.
    for (const auto& [name, id] : Captions)
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setText(text(id));
    // The PNG page has no Progressive box and no DCT list, so it returns after its two captions.
    if (m_format == Format::Png) {
        background->setText(text(processingtext::AlphaChannelColor));
        colorizeAlpha->setText(text(processingtext::ColorizeAlphaChannel));
        return;
    }
    background->setText(text(processingtext::BackgroundColor));
    progressive->setText(text(processingtext::Progressive));
    // The three DCT items take consecutive catalogue ids starting at DctMethods, in the order
    // Fast, Slow, Float.
    for (int i = 0; i < 3; ++i)
        dct->setItemText(i, text(processingtext::DctMethods + i));
}

} // namespace orvelle
