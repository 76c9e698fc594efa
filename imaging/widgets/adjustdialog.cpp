#include "imaging/widgets/adjustdialog.h"

#include "imaging/processing/processing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <new>

namespace orvelle::imaging {

namespace {

// The previews run the whole chain on a copy no larger than this, so that every slider move
// answers at once even on a 24 MP picture.
constexpr QSize kPreviewBox(310, 232);

struct Preset
{
    int kernel[9];
    int divisor;
};

// Presets of the user filter page, in the order of its list (after "Custom").
constexpr Preset kPresets[] = {
    {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1},         // identity
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},         // blur
    {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},     // sharpen
    {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1}, // edge detection
    {{-2, -1, 0, -1, 1, 1, 0, 1, 2}, 1},      // emboss
};

// Restores the normal cursor on every way out of a long operation.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QSize fitInto(QSize size, QSize box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

ImageSettingsDialog::ImageSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImageSettingsDialog"));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    m_pageList = new QListWidget(this);
    m_pageList->setObjectName(QStringLiteral("pageList"));
    m_pageList->setFixedWidth(170);
    for (int i = 0; i < PageCount; ++i)
        m_pageList->addItem(QString());
    body->addWidget(m_pageList);

    auto* right = new QVBoxLayout;
    body->addLayout(right, 1);

    auto* previews = new QHBoxLayout;
    right->addLayout(previews);
    auto makePreview = [&](const char* name, const char* english, const char* french, QLabel*& image, QLabel*& size) {
        auto* box = new QGroupBox(this);
        box->setObjectName(QString::fromLatin1(name) + QStringLiteral("Box"));
        addText(box, english, french);
        auto* layout = new QVBoxLayout(box);
        image = new QLabel(box);
        image->setObjectName(QString::fromLatin1(name));
        image->setAlignment(Qt::AlignCenter);
        image->setFixedSize(kPreviewBox);
        image->setStyleSheet(QStringLiteral("background-color: rgb(24, 24, 24);"));
        size = new QLabel(box);
        size->setObjectName(QString::fromLatin1(name) + QStringLiteral("Size"));
        size->setAlignment(Qt::AlignCenter);
        layout->addWidget(image);
        layout->addWidget(size);
        previews->addWidget(box);
    };
    makePreview("previewBefore", "Before", "Avant", m_previewBefore, m_beforeSize);
    makePreview("previewAfter", "After", "Après", m_previewAfter, m_afterSize);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pageStack"));
    m_pages->addWidget(buildContrastPage());
    m_pages->addWidget(buildHsvPage());
    m_pages->addWidget(buildHslPage());
    m_pages->addWidget(buildRgbPage());
    m_pages->addWidget(buildUserFilterPage());
    m_pages->addWidget(buildEqualizePage());
    m_pages->addWidget(buildMorphPage());
    m_pages->addWidget(buildRotatePage());
    m_pages->addWidget(buildGammaPage());
    m_pages->addWidget(buildSharpenPage());
    m_pages->addWidget(buildResizePage());
    m_pages->addWidget(buildAutoEnhancePage());
    m_pages->addWidget(buildCropPage());
    right->addWidget(m_pages, 1);
    connect(m_pageList, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setStyleSheet(QStringLiteral("color: rgb(220, 60, 60);"));
    m_message->setWordWrap(true);
    outer->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    outer->addLayout(buttons);
    auto* resetPageButton = new QPushButton(this);
    resetPageButton->setObjectName(QStringLiteral("resetPageButton"));
    addText(resetPageButton, "Reset this page", "Réinitialiser cette page");
    connect(resetPageButton, &QPushButton::clicked, this, [this] { resetPage(currentPage()); });
    auto* resetAllButton = new QPushButton(this);
    resetAllButton->setObjectName(QStringLiteral("resetAllButton"));
    addText(resetAllButton, "Reset all", "Tout réinitialiser");
    connect(resetAllButton, &QPushButton::clicked, this, &ImageSettingsDialog::resetAll);
    buttons->addWidget(resetPageButton);
    buttons->addWidget(resetAllButton);
    buttons->addStretch(1);
    auto* box = new QDialogButtonBox(this);
    m_ok = box->addButton(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("okButton"));
    addText(m_ok, "OK", "OK");
    m_cancel = box->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    addText(m_cancel, "Cancel", "Annuler");
    connect(box, &QDialogButtonBox::accepted, this, &ImageSettingsDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &ImageSettingsDialog::reject);
    buttons->addWidget(box);

    m_pageList->setCurrentRow(ContrastPage);
    resize(880, 680);
    retranslate();
    setPicture(Picture(1, 1));
}

QString ImageSettingsDialog::tr2(const char* english, const char* french) const
{
    return m_language == 1 ? QString::fromUtf8(french) : QString::fromUtf8(english);
}

void ImageSettingsDialog::addText(QObject* target, const char* english, const char* french)
{
    m_texts.push_back({target, QString::fromUtf8(english), QString::fromUtf8(french)});
}

void ImageSettingsDialog::addComboTexts(QComboBox* combo, std::vector<std::pair<QString, QString>> items)
{
    for (size_t i = 0; i < items.size(); ++i)
        combo->addItem(items[i].first);
    m_comboTexts.push_back({combo, std::move(items)});
}

QLabel* ImageSettingsDialog::addLabel(QWidget* page, const char* english, const char* french)
{
    auto* label = new QLabel(page);
    addText(label, english, french);
    return label;
}

QSlider* ImageSettingsDialog::addSliderRow(QWidget* page, int row, const QString& name, int minimum, int maximum,
                                           const char* english, const char* french)
{
    auto* grid = static_cast<QGridLayout*>(page->layout());
    auto* slider = new QSlider(Qt::Horizontal, page);
    slider->setObjectName(name + QStringLiteral("Slider"));
    slider->setRange(minimum, maximum);
    slider->setValue(0);
    auto* spin = new QSpinBox(page);
    spin->setObjectName(name + QStringLiteral("Spin"));
    spin->setRange(minimum, maximum);
    spin->setValue(0);
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    connect(slider, &QSlider::valueChanged, this, &ImageSettingsDialog::updatePreview);
    grid->addWidget(addLabel(page, english, french), row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(spin, row, 2);
    return slider;
}

namespace {

QWidget* newPage(const char* name)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(8, 1);
    return page;
}

} // namespace

QWidget* ImageSettingsDialog::buildContrastPage()
{
    QWidget* page = newPage("contrastPage");
    m_contrast = addSliderRow(page, 0, QStringLiteral("contrast"), -100, 100, "Contrast", "Contraste");
    m_brightness = addSliderRow(page, 1, QStringLiteral("brightness"), -100, 100, "Brightness", "Luminosité");
    return page;
}

QWidget* ImageSettingsDialog::buildHsvPage()
{
    QWidget* page = newPage("hsvPage");
    m_hsvHue = addSliderRow(page, 0, QStringLiteral("hsvHue"), -180, 180, "Hue", "Teinte");
    m_hsvSaturation = addSliderRow(page, 1, QStringLiteral("hsvSaturation"), -100, 100, "Saturation", "Saturation");
    m_hsvValue = addSliderRow(page, 2, QStringLiteral("hsvValue"), -100, 100, "Value", "Valeur");
    return page;
}

QWidget* ImageSettingsDialog::buildHslPage()
{
    QWidget* page = newPage("hslPage");
    m_hslHue = addSliderRow(page, 0, QStringLiteral("hslHue"), -180, 180, "Hue", "Teinte");
    m_hslSaturation = addSliderRow(page, 1, QStringLiteral("hslSaturation"), -100, 100, "Saturation", "Saturation");
    m_hslLightness = addSliderRow(page, 2, QStringLiteral("hslLightness"), -100, 100, "Lightness", "Luminosité");
    return page;
}

QWidget* ImageSettingsDialog::buildRgbPage()
{
    QWidget* page = newPage("rgbPage");
    m_red = addSliderRow(page, 0, QStringLiteral("red"), -255, 255, "Red", "Rouge");
    m_green = addSliderRow(page, 1, QStringLiteral("green"), -255, 255, "Green", "Vert");
    m_blue = addSliderRow(page, 2, QStringLiteral("blue"), -255, 255, "Blue", "Bleu");
    return page;
}

QWidget* ImageSettingsDialog::buildUserFilterPage()
{
    QWidget* page = newPage("userFilterPage");
    auto* grid = static_cast<QGridLayout*>(page->layout());

    m_filterPreset = new QComboBox(page);
    m_filterPreset->setObjectName(QStringLiteral("filterPreset"));
    addComboTexts(m_filterPreset, {{QStringLiteral("Custom"), QStringLiteral("Personnalisé")},
                                   {QStringLiteral("Identity"), QStringLiteral("Identité")},
                                   {QStringLiteral("Blur"), QStringLiteral("Flou")},
                                   {QStringLiteral("Sharpen"), QStringLiteral("Netteté")},
                                   {QStringLiteral("Edge detection"), QStringLiteral("Détection des contours")},
                                   {QStringLiteral("Emboss"), QStringLiteral("Relief")}});
    m_filterPreset->setCurrentIndex(1);
    grid->addWidget(addLabel(page, "Preset", "Modèle"), 0, 0);
    grid->addWidget(m_filterPreset, 0, 1);

    m_filterSize = new QComboBox(page);
    m_filterSize->setObjectName(QStringLiteral("filterSize"));
    m_filterSize->addItem(QStringLiteral("3 x 3"));
    m_filterSize->addItem(QStringLiteral("5 x 5"));
    grid->addWidget(addLabel(page, "Kernel size", "Taille du noyau"), 1, 0);
    grid->addWidget(m_filterSize, 1, 1);

    auto* cells = new QGridLayout;
    m_filterCells.resize(25);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            auto* cell = new QSpinBox(page);
            cell->setObjectName(QStringLiteral("filterCell%1%2").arg(r).arg(c));
            cell->setRange(-99, 99);
            cell->setValue(r == 2 && c == 2 ? 1 : 0);
            cells->addWidget(cell, r, c);
            m_filterCells[size_t(r * 5 + c)] = cell;
            connect(cell, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::onKernelEdited);
        }
    grid->addWidget(addLabel(page, "Kernel", "Noyau"), 2, 0, Qt::AlignTop);
    grid->addLayout(cells, 2, 1);

    m_filterDivisor = new QSpinBox(page);
    m_filterDivisor->setObjectName(QStringLiteral("filterDivisor"));
    m_filterDivisor->setRange(1, 9999);
    m_filterDivisor->setValue(1);
    grid->addWidget(addLabel(page, "Divisor", "Diviseur"), 3, 0);
    grid->addWidget(m_filterDivisor, 3, 1);
    m_filterBias = new QSpinBox(page);
    m_filterBias->setObjectName(QStringLiteral("filterBias"));
    m_filterBias->setRange(-255, 255);
    grid->addWidget(addLabel(page, "Bias", "Décalage"), 4, 0);
    grid->addWidget(m_filterBias, 4, 1);

    connect(m_filterPreset, qOverload<int>(&QComboBox::currentIndexChanged), this, &ImageSettingsDialog::applyPreset);
    connect(m_filterSize, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        // The outer ring only counts in a 5 x 5 kernel.
        const bool five = kernelSize() == 5;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                if (r == 0 || r == 4 || c == 0 || c == 4)
                    m_filterCells[size_t(r * 5 + c)]->setEnabled(five);
        onKernelEdited();
    });
    connect(m_filterDivisor, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::onKernelEdited);
    connect(m_filterBias, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::updatePreview);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            m_filterCells[size_t(r * 5 + c)]->setEnabled(r >= 1 && r <= 3 && c >= 1 && c <= 3);
    return page;
}

QWidget* ImageSettingsDialog::buildEqualizePage()
{
    QWidget* page = newPage("equalizePage");
    m_equalize = new QCheckBox(page);
    m_equalize->setObjectName(QStringLiteral("equalizeCheck"));
    addText(m_equalize, "Equalize the histogram", "Égaliser l'histogramme");
    connect(m_equalize, &QCheckBox::toggled, this, &ImageSettingsDialog::updatePreview);
    static_cast<QGridLayout*>(page->layout())->addWidget(m_equalize, 0, 0, 1, 3);
    return page;
}

QWidget* ImageSettingsDialog::buildMorphPage()
{
    QWidget* page = newPage("morphPage");
    auto* grid = static_cast<QGridLayout*>(page->layout());
    m_morphOperation = new QComboBox(page);
    m_morphOperation->setObjectName(QStringLiteral("morphOperation"));
    addComboTexts(m_morphOperation, {{QStringLiteral("None"), QStringLiteral("Aucune")},
                                     {QStringLiteral("Erode (darkest)"), QStringLiteral("Érosion (plus sombre)")},
                                     {QStringLiteral("Dilate (lightest)"), QStringLiteral("Dilatation (plus clair)")},
                                     {QStringLiteral("Open"), QStringLiteral("Ouverture")},
                                     {QStringLiteral("Close"), QStringLiteral("Fermeture")}});
    grid->addWidget(addLabel(page, "Operation", "Opération"), 0, 0);
    grid->addWidget(m_morphOperation, 0, 1);
    m_morphRadius = new QSpinBox(page);
    m_morphRadius->setObjectName(QStringLiteral("morphRadius"));
    m_morphRadius->setRange(1, 50);
    m_morphRadius->setValue(1);
    grid->addWidget(addLabel(page, "Radius (pixels)", "Rayon (pixels)"), 1, 0);
    grid->addWidget(m_morphRadius, 1, 1);
    connect(m_morphOperation, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ImageSettingsDialog::updatePreview);
    connect(m_morphRadius, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::updatePreview);
    return page;
}

QWidget* ImageSettingsDialog::buildRotatePage()
{
    QWidget* page = newPage("rotatePage");
    auto* grid = static_cast<QGridLayout*>(page->layout());
    m_rotateAngle = new QComboBox(page);
    m_rotateAngle->setObjectName(QStringLiteral("rotateAngle"));
    addComboTexts(m_rotateAngle, {{QStringLiteral("None"), QStringLiteral("Aucune")},
                                  {QStringLiteral("90° clockwise"), QStringLiteral("90° horaire")},
                                  {QStringLiteral("180°"), QStringLiteral("180°")},
                                  {QStringLiteral("90° counter-clockwise"), QStringLiteral("90° anti-horaire")}});
    grid->addWidget(addLabel(page, "Rotation", "Rotation"), 0, 0);
    grid->addWidget(m_rotateAngle, 0, 1);
    m_flipHorizontal = new QCheckBox(page);
    m_flipHorizontal->setObjectName(QStringLiteral("flipHorizontalCheck"));
    addText(m_flipHorizontal, "Flip horizontally", "Retourner horizontalement");
    m_flipVertical = new QCheckBox(page);
    m_flipVertical->setObjectName(QStringLiteral("flipVerticalCheck"));
    addText(m_flipVertical, "Flip vertically", "Retourner verticalement");
    grid->addWidget(m_flipHorizontal, 1, 0, 1, 2);
    grid->addWidget(m_flipVertical, 2, 0, 1, 2);
    connect(m_rotateAngle, qOverload<int>(&QComboBox::currentIndexChanged), this, &ImageSettingsDialog::followGeometry);
    connect(m_flipHorizontal, &QCheckBox::toggled, this, &ImageSettingsDialog::updatePreview);
    connect(m_flipVertical, &QCheckBox::toggled, this, &ImageSettingsDialog::updatePreview);
    return page;
}

QWidget* ImageSettingsDialog::buildGammaPage()
{
    QWidget* page = newPage("gammaPage");
    auto* grid = static_cast<QGridLayout*>(page->layout());
    m_gamma = new QSlider(Qt::Horizontal, page);
    m_gamma->setObjectName(QStringLiteral("gammaSlider"));
    m_gamma->setRange(10, 500);
    m_gamma->setValue(100);
    m_gammaSpin = new QDoubleSpinBox(page);
    m_gammaSpin->setObjectName(QStringLiteral("gammaSpin"));
    m_gammaSpin->setRange(0.1, 5.0);
    m_gammaSpin->setDecimals(2);
    m_gammaSpin->setSingleStep(0.05);
    m_gammaSpin->setValue(1.0);
    connect(m_gamma, &QSlider::valueChanged, this, [this](int v) {
        const QSignalBlocker block(m_gammaSpin);
        m_gammaSpin->setValue(v / 100.0);
        updatePreview();
    });
    connect(m_gammaSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { m_gamma->setValue(int(std::lround(v * 100.0))); });
    grid->addWidget(addLabel(page, "Gamma", "Gamma"), 0, 0);
    grid->addWidget(m_gamma, 0, 1);
    grid->addWidget(m_gammaSpin, 0, 2);
    grid->addWidget(addLabel(page, "Above 1 lightens the mid-tones, below 1 darkens them.",
                             "Au-dessus de 1 éclaircit les tons moyens, en dessous les assombrit."),
                    1, 0, 1, 3);
    return page;
}

QWidget* ImageSettingsDialog::buildSharpenPage()
{
    QWidget* page = newPage("sharpenPage");
    m_sharpen = addSliderRow(page, 0, QStringLiteral("sharpen"), 0, 100, "Amount", "Intensité");
    return page;
}

QWidget* ImageSettingsDialog::buildResizePage()
{
    QWidget* page = newPage("resizePage");
    auto* grid = static_cast<QGridLayout*>(page->layout());
    m_resizeWidth = new QSpinBox(page);
    m_resizeWidth->setObjectName(QStringLiteral("resizeWidth"));
    m_resizeWidth->setRange(1, kMaxResampleSide);
    m_resizeHeight = new QSpinBox(page);
    m_resizeHeight->setObjectName(QStringLiteral("resizeHeight"));
    m_resizeHeight->setRange(1, kMaxResampleSide);
    m_resizeKeepAspect = new QCheckBox(page);
    m_resizeKeepAspect->setObjectName(QStringLiteral("resizeKeepAspect"));
    m_resizeKeepAspect->setChecked(true);
    addText(m_resizeKeepAspect, "Keep the proportions", "Conserver les proportions");
    m_resizeFilter = new QComboBox(page);
    m_resizeFilter->setObjectName(QStringLiteral("resizeFilter"));
    addComboTexts(m_resizeFilter,
                  {{QStringLiteral("None (nearest pixel)"), QStringLiteral("Aucun (pixel le plus proche)")},
                   {QStringLiteral("Fast"), QStringLiteral("Rapide")},
                   {QStringLiteral("Best (Lanczos 3)"), QStringLiteral("Meilleur (Lanczos 3)")}});
    m_resizeFilter->setCurrentIndex(2);
    grid->addWidget(addLabel(page, "Width (pixels)", "Largeur (pixels)"), 0, 0);
    grid->addWidget(m_resizeWidth, 0, 1);
    grid->addWidget(addLabel(page, "Height (pixels)", "Hauteur (pixels)"), 1, 0);
    grid->addWidget(m_resizeHeight, 1, 1);
    grid->addWidget(m_resizeKeepAspect, 2, 0, 1, 2);
    grid->addWidget(addLabel(page, "Filter", "Filtre"), 3, 0);
    grid->addWidget(m_resizeFilter, 3, 1);
    connect(m_resizeWidth, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::onResizeWidthChanged);
    connect(m_resizeHeight, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::onResizeHeightChanged);
    connect(m_resizeFilter, qOverload<int>(&QComboBox::currentIndexChanged), this, &ImageSettingsDialog::updatePreview);
    return page;
}

QWidget* ImageSettingsDialog::buildAutoEnhancePage()
{
    QWidget* page = newPage("autoEnhancePage");
    m_autoEnhance = new QCheckBox(page);
    m_autoEnhance->setObjectName(QStringLiteral("autoEnhanceCheck"));
    addText(m_autoEnhance, "Enhance automatically (stretch each colour's levels)",
            "Améliorer automatiquement (étirer les niveaux de chaque couleur)");
    connect(m_autoEnhance, &QCheckBox::toggled, this, &ImageSettingsDialog::updatePreview);
    static_cast<QGridLayout*>(page->layout())->addWidget(m_autoEnhance, 0, 0, 1, 3);
    return page;
}

QWidget* ImageSettingsDialog::buildCropPage()
{
    QWidget* page = newPage("cropPage");
    auto* grid = static_cast<QGridLayout*>(page->layout());
    auto addSpin = [&](const char* name, int row, const char* english, const char* french) {
        auto* spin = new QSpinBox(page);
        spin->setObjectName(QString::fromLatin1(name));
        grid->addWidget(addLabel(page, english, french), row, 0);
        grid->addWidget(spin, row, 1);
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::followGeometry);
        return spin;
    };
    m_cropLeft = addSpin("cropLeft", 0, "Left", "Gauche");
    m_cropTop = addSpin("cropTop", 1, "Top", "Haut");
    m_cropWidth = addSpin("cropWidth", 2, "Width", "Largeur");
    m_cropHeight = addSpin("cropHeight", 3, "Height", "Hauteur");
    return page;
}

void ImageSettingsDialog::setPicture(const Picture& picture)
{
    m_original = picture;
    m_result.reset();
    // The previews work on a small copy; a picture that is already small is used as it is.
    const QSize full(std::max(1, picture.width()), std::max(1, picture.height()));
    const QSize small = fitInto(full, kPreviewBox);
    m_previewOriginal = small == full || picture.isNull() ? picture : resample(picture, small, ResampleFilter::Fast);
    {
        const QSignalBlocker b1(m_cropLeft), b2(m_cropTop), b3(m_cropWidth), b4(m_cropHeight);
        m_cropLeft->setRange(0, full.width() - 1);
        m_cropTop->setRange(0, full.height() - 1);
        m_cropWidth->setRange(1, full.width());
        m_cropHeight->setRange(1, full.height());
    }
    resetAll();
}

void ImageSettingsDialog::setLanguage(int language)
{
    m_language = language == 1 ? 1 : 0;
    retranslate();
}

void ImageSettingsDialog::setCaption(const QString& caption)
{
    m_caption = caption;
    retranslate();
}

void ImageSettingsDialog::setCurrentPage(Page page)
{
    m_pageList->setCurrentRow(page);
}

ImageSettingsDialog::Page ImageSettingsDialog::currentPage() const
{
    return Page(m_pages->currentIndex());
}

void ImageSettingsDialog::retranslate()
{
    setWindowTitle(m_caption.isEmpty() ? tr2("Image settings", "Réglages de l'image") : m_caption);
    static const char* const pages[PageCount][2] = {
        {"Contrast", "Contraste"},
        {"HSV", "TSV"},
        {"HSL", "TSL"},
        {"RGB", "RVB"},
        {"User filter", "Filtre utilisateur"},
        {"Equalize", "Égalisation"},
        {"Morph", "Morphologie"},
        {"Rotate", "Rotation"},
        {"Gamma", "Gamma"},
        {"Sharpen", "Netteté"},
        {"Resize", "Redimensionner"},
        {"Auto-enhance", "Amélioration automatique"},
        {"Crop", "Recadrer"},
    };
    for (int i = 0; i < PageCount; ++i)
        m_pageList->item(i)->setText(tr2(pages[i][0], pages[i][1]));
    for (const Text& text : m_texts) {
        if (!text.target)
            continue;
        const QString& value = m_language == 1 ? text.french : text.english;
        if (auto* label = qobject_cast<QLabel*>(text.target))
            label->setText(value);
        else if (auto* button = qobject_cast<QAbstractButton*>(text.target))
            button->setText(value);
        else if (auto* group = qobject_cast<QGroupBox*>(text.target))
            group->setTitle(value);
    }
    for (const ComboTexts& texts : m_comboTexts) {
        if (!texts.combo)
            continue;
        for (size_t i = 0; i < texts.items.size(); ++i)
            texts.combo->setItemText(int(i), m_language == 1 ? texts.items[i].second : texts.items[i].first);
    }
    updatePreview(); // the size captions and any message are language-dependent too
}

void ImageSettingsDialog::resetPage(Page page)
{
    m_updating = true;
    switch (page) {
    case ContrastPage:
        m_contrast->setValue(0);
        m_brightness->setValue(0);
        break;
    case HsvPage:
        m_hsvHue->setValue(0);
        m_hsvSaturation->setValue(0);
        m_hsvValue->setValue(0);
        break;
    case HslPage:
        m_hslHue->setValue(0);
        m_hslSaturation->setValue(0);
        m_hslLightness->setValue(0);
        break;
    case RgbPage:
        m_red->setValue(0);
        m_green->setValue(0);
        m_blue->setValue(0);
        break;
    case UserFilterPage:
        m_filterSize->setCurrentIndex(0);
        m_filterPreset->setCurrentIndex(1);
        applyPreset(1);
        m_filterBias->setValue(0);
        break;
    case EqualizePage:
        m_equalize->setChecked(false);
        break;
    case MorphPage:
        m_morphOperation->setCurrentIndex(0);
        m_morphRadius->setValue(1);
        break;
    case RotatePage:
        m_rotateAngle->setCurrentIndex(0);
        m_flipHorizontal->setChecked(false);
        m_flipVertical->setChecked(false);
        break;
    case GammaPage:
        m_gamma->setValue(100);
        break;
    case SharpenPage:
        m_sharpen->setValue(0);
        break;
    case ResizePage:
        m_resizeEdited = false;
        m_resizeKeepAspect->setChecked(true);
        m_resizeFilter->setCurrentIndex(2);
        break;
    case AutoEnhancePage:
        m_autoEnhance->setChecked(false);
        break;
    case CropPage:
        m_cropLeft->setValue(0);
        m_cropTop->setValue(0);
        m_cropWidth->setValue(m_cropWidth->maximum());
        m_cropHeight->setValue(m_cropHeight->maximum());
        break;
    case PageCount:
        break;
    }
    m_updating = false;
    followGeometry();
}

void ImageSettingsDialog::resetAll()
{
    for (int page = 0; page < PageCount; ++page)
        resetPage(Page(page));
}

std::vector<int> ImageSettingsDialog::kernel() const
{
    const int n = kernelSize(), offset = (5 - n) / 2;
    std::vector<int> k;
    k.reserve(size_t(n * n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            k.push_back(m_filterCells[size_t((r + offset) * 5 + c + offset)]->value());
    return k;
}

bool ImageSettingsDialog::filterRequested() const
{
    // A 5 x 5 identity is still the identity: only the values decide.
    std::vector<int> identity(size_t(kernelSize() * kernelSize()), 0);
    identity[identity.size() / 2] = 1;
    return kernel() != identity || m_filterDivisor->value() != 1 || m_filterBias->value() != 0;
}

int ImageSettingsDialog::kernelSize() const
{
    return m_filterSize->currentIndex() == 1 ? 5 : 3;
}

void ImageSettingsDialog::applyPreset(int preset)
{
    if (preset <= 0) // "Custom": the cells stay as the user typed them
        return;
    const Preset& p = kPresets[preset - 1];
    const bool wasUpdating = m_updating;
    m_updating = true;
    m_filterSize->setCurrentIndex(0);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            const bool inner = r >= 1 && r <= 3 && c >= 1 && c <= 3;
            m_filterCells[size_t(r * 5 + c)]->setValue(inner ? p.kernel[(r - 1) * 3 + c - 1] : 0);
        }
    m_filterDivisor->setValue(p.divisor);
    m_updating = wasUpdating;
    updatePreview();
}

void ImageSettingsDialog::onKernelEdited()
{
    if (m_updating)
        return;
    // A typed value no longer matches the preset's name.
    const QSignalBlocker block(m_filterPreset);
    m_filterPreset->setCurrentIndex(0);
    updatePreview();
}

QRect ImageSettingsDialog::cropRect() const
{
    return QRect(m_cropLeft->value(), m_cropTop->value(), m_cropWidth->value(), m_cropHeight->value())
        .intersected(QRect(0, 0, std::max(1, m_original.width()), std::max(1, m_original.height())));
}

QSize ImageSettingsDialog::rotatedSize() const
{
    const QSize cropped = cropRect().size();
    const int angle = m_rotateAngle->currentIndex();
    return angle == 1 || angle == 3 ? cropped.transposed() : cropped;
}

bool ImageSettingsDialog::resizeRequested() const
{
    return QSize(m_resizeWidth->value(), m_resizeHeight->value()) != rotatedSize();
}

void ImageSettingsDialog::followGeometry()
{
    if (m_updating)
        return;
    // Until the user types a size of their own, the resize page shows the size that crop and
    // rotation produce, so that it asks for no resampling.
    if (!m_resizeEdited) {
        const QSignalBlocker b1(m_resizeWidth), b2(m_resizeHeight);
        m_resizeWidth->setValue(rotatedSize().width());
        m_resizeHeight->setValue(rotatedSize().height());
    }
    updatePreview();
}

void ImageSettingsDialog::onResizeWidthChanged(int width)
{
    m_resizeEdited = true;
    if (m_resizeKeepAspect->isChecked()) {
        const QSize base = rotatedSize();
        const QSignalBlocker block(m_resizeHeight);
        m_resizeHeight->setValue(int(std::clamp<qint64>(
            std::llround(double(base.height()) * width / std::max(1, base.width())), 1, kMaxResampleSide)));
    }
    updatePreview();
}

void ImageSettingsDialog::onResizeHeightChanged(int height)
{
    m_resizeEdited = true;
    if (m_resizeKeepAspect->isChecked()) {
        const QSize base = rotatedSize();
        const QSignalBlocker block(m_resizeWidth);
        m_resizeWidth->setValue(int(std::clamp<qint64>(
            std::llround(double(base.width()) * height / std::max(1, base.height())), 1, kMaxResampleSide)));
    }
    updatePreview();
}

bool ImageSettingsDialog::hasChanges() const
{
    return m_contrast->value() || m_brightness->value() || m_hsvHue->value() || m_hsvSaturation->value() ||
           m_hsvValue->value() || m_hslHue->value() || m_hslSaturation->value() || m_hslLightness->value() ||
           m_red->value() || m_green->value() || m_blue->value() || filterRequested() || m_equalize->isChecked() ||
           m_morphOperation->currentIndex() != 0 || m_rotateAngle->currentIndex() != 0 ||
           m_flipHorizontal->isChecked() || m_flipVertical->isChecked() || m_gamma->value() != 100 ||
           m_sharpen->value() || resizeRequested() || m_autoEnhance->isChecked() ||
           cropRect() != QRect(0, 0, std::max(1, m_original.width()), std::max(1, m_original.height()));
}

QSize ImageSettingsDialog::resultSize() const
{
    return resizeRequested() ? QSize(m_resizeWidth->value(), m_resizeHeight->value()) : rotatedSize();
}

Picture ImageSettingsDialog::runChain(const Picture& source, double scale, bool preview) const
{
    Picture p = source;
    if (p.isNull())
        return p;
    const QRect full(0, 0, m_original.width(), m_original.height());
    const QRect wanted = cropRect();
    if (wanted != full) {
        // On the preview copy the rectangle shrinks with the picture but keeps at least one pixel.
        const QRect scaled(int(std::floor(wanted.x() * scale)), int(std::floor(wanted.y() * scale)),
                           std::max(1, int(std::lround(wanted.width() * scale))),
                           std::max(1, int(std::lround(wanted.height() * scale))));
        p = crop(p, scaled);
        if (p.isNull())
            return p;
    }
    switch (m_rotateAngle->currentIndex()) {
    case 1:
        p = rotate(p, Rotation::Rotate90);
        break;
    case 2:
        p = rotate(p, Rotation::Rotate180);
        break;
    case 3:
        p = rotate(p, Rotation::Rotate270);
        break;
    default:
        break;
    }
    if (m_flipHorizontal->isChecked())
        p = flipHorizontal(p);
    if (m_flipVertical->isChecked())
        p = flipVertical(p);
    if (resizeRequested()) {
        const QSize target(m_resizeWidth->value(), m_resizeHeight->value());
        if (qint64(target.width()) * target.height() > kMaxResamplePixels)
            return {};
        QSize size = target;
        if (preview) {
            // Only the proportions matter in the preview box.
            size = QSize(std::max(1, int(std::lround(target.width() * scale))),
                         std::max(1, int(std::lround(target.height() * scale))));
            size = fitInto(size, kPreviewBox);
        }
        p = resample(p, size, ResampleFilter(m_resizeFilter->currentIndex()));
        if (p.isNull())
            return p;
    }
    if (m_contrast->value() || m_brightness->value())
        p = adjustContrast(p, m_contrast->value(), m_brightness->value());
    if (m_hsvHue->value() || m_hsvSaturation->value() || m_hsvValue->value())
        p = adjustHsv(p, m_hsvHue->value(), m_hsvSaturation->value(), m_hsvValue->value());
    if (m_hslHue->value() || m_hslSaturation->value() || m_hslLightness->value())
        p = adjustHsl(p, m_hslHue->value(), m_hslSaturation->value(), m_hslLightness->value());
    if (m_red->value() || m_green->value() || m_blue->value())
        p = adjustRgb(p, m_red->value(), m_green->value(), m_blue->value());
    if (m_gamma->value() != 100)
        p = applyGamma(p, m_gamma->value() / 100.0);
    if (m_equalize->isChecked())
        p = equalize(p);
    if (m_autoEnhance->isChecked())
        p = autoEnhance(p);
    if (filterRequested())
        p = convolve(p, kernel(), kernelSize(), m_filterDivisor->value(), m_filterBias->value());
    if (m_morphOperation->currentIndex() > 0)
        p = morph(p, Morphology(m_morphOperation->currentIndex() - 1), m_morphRadius->value());
    if (m_sharpen->value())
        p = sharpen(p, m_sharpen->value());
    return p;
}

Picture ImageSettingsDialog::adjusted(const Picture& picture) const
{
    return runChain(picture, 1.0, false);
}

void ImageSettingsDialog::fillPreview(QLabel* label, const Picture& picture)
{
    if (picture.isNull()) {
        label->clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(picture.toQImage());
    if (pixmap.width() > label->width() || pixmap.height() > label->height())
        pixmap = pixmap.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(pixmap);
}

void ImageSettingsDialog::showMessage(const QString& text)
{
    m_message->setText(text);
}

void ImageSettingsDialog::updatePreview()
{
    if (m_updating || !m_previewAfter)
        return;
    const QString sizeText = tr2("%1 x %2 pixels", "%1 x %2 pixels");
    m_beforeSize->setText(sizeText.arg(m_original.width()).arg(m_original.height()));
    const QSize after = resultSize();
    m_afterSize->setText(sizeText.arg(after.width()).arg(after.height()));
    fillPreview(m_previewBefore, m_previewOriginal);
    if (qint64(after.width()) * after.height() > kMaxResamplePixels) {
        showMessage(tr2("A picture of %1 x %2 pixels is too large: choose at most %3 million pixels.",
                        "Une image de %1 x %2 pixels est trop grande : choisissez au plus %3 millions de pixels.")
                        .arg(after.width())
                        .arg(after.height())
                        .arg(kMaxResamplePixels / 1000000));
        m_previewAfter->clear();
        return;
    }
    showMessage(QString());
    const double scale = m_original.width() > 0 ? double(m_previewOriginal.width()) / m_original.width() : 1.0;
    fillPreview(m_previewAfter, runChain(m_previewOriginal, scale, true));
}

void ImageSettingsDialog::accept()
{
    if (!hasChanges()) {
        m_result = m_original;
        QDialog::accept();
        return;
    }
    Picture out;
    {
        const BusyCursor busy;
        try {
            out = adjusted(m_original);
        } catch (const std::bad_alloc&) {
            out = Picture(); // reported below like any other failure
        }
    }
    if (out.isNull()) {
        // Nothing is lost: the dialog stays open with its settings, and the picture is untouched.
        const QSize size = resultSize();
        showMessage(tr2("The adjustments could not be applied to a picture of %1 x %2 pixels (too large or not "
                        "enough memory). Choose a smaller size or cancel.",
                        "Les réglages n'ont pas pu être appliqués à une image de %1 x %2 pixels (trop grande ou "
                        "mémoire insuffisante). Choisissez une taille plus petite ou annulez.")
                        .arg(size.width())
                        .arg(size.height()));
        return;
    }
    m_result = std::move(out);
    QDialog::accept();
}

void ImageSettingsDialog::reject()
{
    m_result.reset();
    QDialog::reject();
}

std::optional<Picture> ImageSettingsDialog::adjust(const Picture& picture, int language, QWidget* parent,
                                                   const QString& caption)
{
    ImageSettingsDialog dialog(parent);
    dialog.setLanguage(language);
    if (!caption.isEmpty())
        dialog.setCaption(caption);
    dialog.setPicture(picture);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace orvelle::imaging
