// The adjustment dialog's pages: one builder a page, and the labelled rows they are made of.
#include "imaging/widgets/adjustdialog.h"

#include "imaging/processing/processing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace orvelle::imaging {

// Hands the English and French texts to addText instead of setting one text on the label; the
// caller places the label in the grid.
QLabel* ImageSettingsDialog::addLabel(QWidget* page, const char* english, const char* french)
{
    auto* label = new QLabel(page);
    addText(label, english, french);
    return label;
}

// Builds one labelled row of a slider page: label in column 0, slider in column 1, number field in
// column 2. The slider is returned because it is the control the rest of the dialog reads and
// resets.
QSlider* ImageSettingsDialog::addSliderRow(QWidget* page, int row, const QString& name, int minimum, int maximum,
                                           const char* english, const char* french)
{
    // The cast relies on the page's layout being a QGridLayout, which newPage gives every page.
    auto* grid = static_cast<QGridLayout*>(page->layout());
    auto* slider = new QSlider(Qt::Horizontal, page);
    slider->setObjectName(name + QStringLiteral("Slider"));
    slider->setRange(minimum, maximum);
    // Every slider row starts at 0, the value that runChain treats as no change and skips.
    slider->setValue(0);
    auto* spin = new QSpinBox(page);
    spin->setObjectName(name + QStringLiteral("Spin"));
    spin->setRange(minimum, maximum);
    spin->setValue(0);
    // The slider and the field set each other; this does not loop, because both setValue calls
    // emit valueChanged only when the value actually changes.
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    // Only the slider drives the preview, so an edit in the number field reaches the preview
    // through the slider, once per change.
    connect(slider, &QSlider::valueChanged, this, &ImageSettingsDialog::updatePreview);
    grid->addWidget(addLabel(page, english, french), row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(spin, row, 2);
    return slider;
}

namespace {

// Every page starts from this: a widget created without a parent, holding a grid that the builders
// and addSliderRow cast back to QGridLayout.
QWidget* newPage(const char* name)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(page);
    // Column 1 takes the spare width, so sliders and lists grow while labels and number fields
    // keep their size.
    grid->setColumnStretch(1, 1);
    // Row 8 lies below every row the pages fill (the deepest is row 4), so its stretch keeps the
    // rows packed at the top.
    grid->setRowStretch(8, 1);
    return page;
}

} // namespace

QWidget* ImageSettingsDialog::buildContrastPage()
{
    QWidget* page = newPage("contrastPage");
    // Both run from -100 to 100; runChain calls adjustContrast only when either value is not 0.
    m_contrast = addSliderRow(page, 0, QStringLiteral("contrast"), -100, 100, "Contrast", "Contraste");
    m_brightness = addSliderRow(page, 1, QStringLiteral("brightness"), -100, 100, "Brightness", "Luminosité");
    return page;
}

QWidget* ImageSettingsDialog::buildHsvPage()
{
    QWidget* page = newPage("hsvPage");
    // Hue spans -180 to 180, saturation and value -100 to 100.
    m_hsvHue = addSliderRow(page, 0, QStringLiteral("hsvHue"), -180, 180, "Hue", "Teinte");
    m_hsvSaturation = addSliderRow(page, 1, QStringLiteral("hsvSaturation"), -100, 100, "Saturation", "Saturation");
    m_hsvValue = addSliderRow(page, 2, QStringLiteral("hsvValue"), -100, 100, "Value", "Valeur");
    return page;
}

QWidget* ImageSettingsDialog::buildHslPage()
{
    QWidget* page = newPage("hslPage");
    // The same ranges as the HSV page, but separate sliders; runChain applies adjustHsl after
    // adjustHsv.
    m_hslHue = addSliderRow(page, 0, QStringLiteral("hslHue"), -180, 180, "Hue", "Teinte");
    m_hslSaturation = addSliderRow(page, 1, QStringLiteral("hslSaturation"), -100, 100, "Saturation", "Saturation");
    m_hslLightness = addSliderRow(page, 2, QStringLiteral("hslLightness"), -100, 100, "Lightness", "Luminosité");
    return page;
}

QWidget* ImageSettingsDialog::buildRgbPage()
{
    QWidget* page = newPage("rgbPage");
    // Each channel runs from -255 to 255; runChain skips adjustRgb when all three are 0.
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
    // Index 0 is Custom; indices 1 to 5 are looked up as kPresets[index - 1] by applyPreset, so
    // this list and that table must keep the same order.
    addComboTexts(m_filterPreset, {{QStringLiteral("Custom"), QStringLiteral("Personnalisé")},
                                   {QStringLiteral("Identity"), QStringLiteral("Identité")},
                                   {QStringLiteral("Blur"), QStringLiteral("Flou")},
                                   {QStringLiteral("Sharpen"), QStringLiteral("Netteté")},
                                   {QStringLiteral("Edge detection"), QStringLiteral("Détection des contours")},
                                   {QStringLiteral("Emboss"), QStringLiteral("Relief")}});
    // Identity is chosen before currentIndexChanged is connected below, so applyPreset does not
    // run here; the cells' starting values already form the identity.
    m_filterPreset->setCurrentIndex(1);
    grid->addWidget(addLabel(page, "Preset", "Modèle"), 0, 0);
    grid->addWidget(m_filterPreset, 0, 1);

    m_filterSize = new QComboBox(page);
    m_filterSize->setObjectName(QStringLiteral("filterSize"));
    // Index 0 is 3 x 3 and index 1 is 5 x 5; kernelSize reads only this index.
    m_filterSize->addItem(QStringLiteral("3 x 3"));
    m_filterSize->addItem(QStringLiteral("5 x 5"));
    grid->addWidget(addLabel(page, "Kernel size", "Taille du noyau"), 1, 0);
    grid->addWidget(m_filterSize, 1, 1);

    auto* cells = new QGridLayout;
    // All 25 cells always exist, stored row-major at r * 5 + c; a 3 x 3 kernel uses the middle
    // nine, rows and columns 1 to 3.
    m_filterCells.resize(25);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            auto* cell = new QSpinBox(page);
            cell->setObjectName(QStringLiteral("filterCell%1%2").arg(r).arg(c));
            cell->setRange(-99, 99);
            // Only the centre cell (2, 2) is 1, which is the identity whether the cells are read
            // as 3 x 3 or as 5 x 5.
            cell->setValue(r == 2 && c == 2 ? 1 : 0);
            cells->addWidget(cell, r, c);
            m_filterCells[size_t(r * 5 + c)] = cell;
            // Every cell edit goes through onKernelEdited, which switches the preset list to
            // Custom unless applyPreset is the one filling the cells.
            connect(cell, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::onKernelEdited);
        }
    grid->addWidget(addLabel(page, "Kernel", "Noyau"), 2, 0, Qt::AlignTop);
    grid->addLayout(cells, 2, 1);

    m_filterDivisor = new QSpinBox(page);
    m_filterDivisor->setObjectName(QStringLiteral("filterDivisor"));
    // The range keeps the divisor from ever being 0; it starts at 1, the value filterRequested
    // treats as neutral.
    m_filterDivisor->setRange(1, 9999);
    m_filterDivisor->setValue(1);
    grid->addWidget(addLabel(page, "Divisor", "Diviseur"), 3, 0);
    grid->addWidget(m_filterDivisor, 3, 1);
    m_filterBias = new QSpinBox(page);
    m_filterBias->setObjectName(QStringLiteral("filterBias"));
    m_filterBias->setRange(-255, 255);
    grid->addWidget(addLabel(page, "Bias", "Décalage"), 4, 0);
    grid->addWidget(m_filterBias, 4, 1);

    // These connections come after the controls are filled, so setting the starting values above
    // triggers no preset or preview.
    connect(m_filterPreset, qOverload<int>(&QComboBox::currentIndexChanged), this, &ImageSettingsDialog::applyPreset);
    connect(m_filterSize, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        // The outer ring only counts in a 5 x 5 kernel.
        const bool five = kernelSize() == 5;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                if (r == 0 || r == 4 || c == 0 || c == 4)
                    m_filterCells[size_t(r * 5 + c)]->setEnabled(five);
        // A size change counts as an edit: the preset becomes Custom unless applyPreset made the
        // change while m_updating is set.
        onKernelEdited();
    });
    connect(m_filterDivisor, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::onKernelEdited);
    // The bias goes straight to the preview, so changing it keeps the preset name; no preset sets
    // a bias.
    connect(m_filterBias, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::updatePreview);
    // The enabled state must match the starting 3 x 3 size here, because the size lambda only runs
    // when the index changes.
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
    // The check box spans all three grid columns, like the auto-enhance one.
    static_cast<QGridLayout*>(page->layout())->addWidget(m_equalize, 0, 0, 1, 3);
    return page;
}

QWidget* ImageSettingsDialog::buildMorphPage()
{
    QWidget* page = newPage("morphPage");
    auto* grid = static_cast<QGridLayout*>(page->layout());
    m_morphOperation = new QComboBox(page);
    m_morphOperation->setObjectName(QStringLiteral("morphOperation"));
    // Index 0 means no operation; runChain passes index - 1 as the Morphology value, so the other
    // items must follow that enum's order.
    addComboTexts(m_morphOperation, {{QStringLiteral("None"), QStringLiteral("Aucune")},
                                     {QStringLiteral("Erode (darkest)"), QStringLiteral("Érosion (plus sombre)")},
                                     {QStringLiteral("Dilate (lightest)"), QStringLiteral("Dilatation (plus clair)")},
                                     {QStringLiteral("Open"), QStringLiteral("Ouverture")},
                                     {QStringLiteral("Close"), QStringLiteral("Fermeture")}});
    grid->addWidget(addLabel(page, "Operation", "Opération"), 0, 0);
    grid->addWidget(m_morphOperation, 0, 1);
    m_morphRadius = new QSpinBox(page);
    m_morphRadius->setObjectName(QStringLiteral("morphRadius"));
    // The radius runs from 1 to 50 and is only read when an operation other than None is chosen.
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
    // runChain maps indices 1, 2 and 3 to Rotate90, Rotate180 and Rotate270; rotatedSize swaps
    // width and height for 1 and 3.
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
    // The angle goes through followGeometry because a quarter turn changes the size the resize
    // page follows; flips keep the size, so they go straight to the preview.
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
    // The slider counts hundredths, so 10 to 500 matches the field's 0.1 to 5.0, and 100 is the
    // neutral gamma that runChain skips.
    m_gamma->setRange(10, 500);
    m_gamma->setValue(100);
    m_gammaSpin = new QDoubleSpinBox(page);
    m_gammaSpin->setObjectName(QStringLiteral("gammaSpin"));
    m_gammaSpin->setRange(0.1, 5.0);
    m_gammaSpin->setDecimals(2);
    m_gammaSpin->setSingleStep(0.05);
    m_gammaSpin->setValue(1.0);
    connect(m_gamma, &QSlider::valueChanged, this, [this](int v) {
        // Blocking the field's signals stops the value set here from running the field's own
        // lambda and writing back into the slider.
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
    // 0 to 100, where 0 turns sharpening off.
    m_sharpen = addSliderRow(page, 0, QStringLiteral("sharpen"), 0, 100, "Amount", "Intensité");
    return page;
}

QWidget* ImageSettingsDialog::buildResizePage()
{
    QWidget* page = newPage("resizePage");
    auto* grid = static_cast<QGridLayout*>(page->layout());
    m_resizeWidth = new QSpinBox(page);
    m_resizeWidth->setObjectName(QStringLiteral("resizeWidth"));
    // Both sides are capped at kMaxResampleSide, the same bound onResizeWidthChanged and
    // onResizeHeightChanged clamp a computed side to.
    m_resizeWidth->setRange(1, kMaxResampleSide);
    m_resizeHeight = new QSpinBox(page);
    m_resizeHeight->setObjectName(QStringLiteral("resizeHeight"));
    m_resizeHeight->setRange(1, kMaxResampleSide);
    m_resizeKeepAspect = new QCheckBox(page);
    m_resizeKeepAspect->setObjectName(QStringLiteral("resizeKeepAspect"));
    // Keeping the proportions is on by default, so typing one side sets the other from the cropped
    // and rotated size.
    m_resizeKeepAspect->setChecked(true);
    addText(m_resizeKeepAspect, "Keep the proportions", "Conserver les proportions");
    m_resizeFilter = new QComboBox(page);
    m_resizeFilter->setObjectName(QStringLiteral("resizeFilter"));
    addComboTexts(m_resizeFilter,
                  {{QStringLiteral("None (nearest pixel)"), QStringLiteral("Aucun (pixel le plus proche)")},
                   {QStringLiteral("Fast"), QStringLiteral("Rapide")},
                   {QStringLiteral("Best (Lanczos 3)"), QStringLiteral("Meilleur (Lanczos 3)")}});
    // Best is the default; runChain casts this index straight to ResampleFilter, so the items must
    // follow that enum's order.
    m_resizeFilter->setCurrentIndex(2);
    grid->addWidget(addLabel(page, "Width (pixels)", "Largeur (pixels)"), 0, 0);
    grid->addWidget(m_resizeWidth, 0, 1);
    grid->addWidget(addLabel(page, "Height (pixels)", "Hauteur (pixels)"), 1, 0);
    grid->addWidget(m_resizeHeight, 1, 1);
    grid->addWidget(m_resizeKeepAspect, 2, 0, 1, 2);
    grid->addWidget(addLabel(page, "Filter", "Filtre"), 3, 0);
    grid->addWidget(m_resizeFilter, 3, 1);
    // Typing a size goes through these handlers, which mark it as chosen by the user;
    // followGeometry fills these fields with their signals blocked, so only user edits set that
    // mark.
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
    // The lambda captures the page and its grid by reference and is only called within this
    // function; the fields' ranges are not set here.
    auto addSpin = [&](const char* name, int row, const char* english, const char* french) {
        auto* spin = new QSpinBox(page);
        spin->setObjectName(QString::fromLatin1(name));
        grid->addWidget(addLabel(page, english, french), row, 0);
        grid->addWidget(spin, row, 1);
        // Each crop field goes through followGeometry, because the crop changes the size the
        // resize page follows.
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, &ImageSettingsDialog::followGeometry);
        return spin;
    };
    m_cropLeft = addSpin("cropLeft", 0, "Left", "Gauche");
    m_cropTop = addSpin("cropTop", 1, "Top", "Haut");
    m_cropWidth = addSpin("cropWidth", 2, "Width", "Largeur");
    m_cropHeight = addSpin("cropHeight", 3, "Height", "Hauteur");
    return page;
}

} // namespace orvelle::imaging
