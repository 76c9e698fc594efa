// What the adjustment dialog's pages ask for: resetting them, the user filter's kernel and
// presets, the geometry that crop, rotation and resize give, and the chain that applies it all.
#include "imaging/widgets/adjustdialog.h"

#include "imaging/processing/processing.h"
#include "imaging/widgets/adjustdialog_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace orvelle::imaging {

namespace {

// One user-filter preset: a 3 x 3 kernel and the value that applyPreset puts in the divisor field.
struct Preset
{
    // Row-major; applyPreset writes it onto the cells at rows and columns 1 to 3. The blur's
    // divisor 9 is the sum of its nine 1s, the sharpen and emboss kernels sum to 1, and edge
    // detection sums to 0.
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

} // namespace

void ImageSettingsDialog::resetPage(Page page)
{
    // While this is set, onKernelEdited and followGeometry return at once, so they do not act on
    // each control as it is reset; one followGeometry runs at the end instead.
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
        // Called directly because setCurrentIndex(1) emits nothing when Identity is already
        // selected.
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
        // Resetting the slider also puts the field back to 1.00 through the slider's lambda.
        m_gamma->setValue(100);
        break;
    case SharpenPage:
        m_sharpen->setValue(0);
        break;
    case ResizePage:
        // Clears only the user-chosen mark; the closing followGeometry then refills width and
        // height from the crop and rotation.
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
        // Setting the field's maximum means the whole picture, because cropRect clips the
        // rectangle to the picture.
        m_cropWidth->setValue(m_cropWidth->maximum());
        m_cropHeight->setValue(m_cropHeight->maximum());
        break;
    case PageCount:
        break;
    }
    m_updating = false;
    // Called after m_updating is cleared; otherwise followGeometry would return without refreshing
    // the resize fields and the preview.
    followGeometry();
}

void ImageSettingsDialog::resetAll()
{
    // The resize page is reset before the crop page, whose closing followGeometry then sizes the
    // resize fields from the restored crop.
    for (int page = 0; page < PageCount; ++page)
        resetPage(Page(page));
}

std::vector<int> ImageSettingsDialog::kernel() const
{
    // The offset centres the kernel in the 5 x 5 cells: 1 for 3 x 3 and 0 for 5 x 5. For 3 x 3,
    // element (0, 0) comes from cell 6 and (2, 2) from cell 18.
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
    // The centre index is size / 2: 4 for 3 x 3 and 12 for 5 x 5. With 3 x 3, the outer cells are
    // not read, so their values do not count.
    identity[identity.size() / 2] = 1;
    return kernel() != identity || m_filterDivisor->value() != 1 || m_filterBias->value() != 0;
}

int ImageSettingsDialog::kernelSize() const
{
    return m_filterSize->currentIndex() == 1 ? 5 : 3;
}

void ImageSettingsDialog::applyPreset(int preset)
{
    // Also covers the index -1 that a combo box reports when nothing is selected.
    if (preset <= 0) // "Custom": the cells stay as the user typed them
        return;
    const Preset& p = kPresets[preset - 1];
    // The flag is saved because resetPage calls this inside its own guarded section; restoring it,
    // rather than clearing it, keeps that guard in place.
    const bool wasUpdating = m_updating;
    m_updating = true;
    // Presets are 3 x 3; the size lambda's onKernelEdited sees m_updating and leaves the preset
    // name alone.
    m_filterSize->setCurrentIndex(0);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            const bool inner = r >= 1 && r <= 3 && c >= 1 && c <= 3;
            // The outer ring is zeroed, so a later switch to 5 x 5 still gives the preset's
            // result.
            m_filterCells[size_t(r * 5 + c)]->setValue(inner ? p.kernel[(r - 1) * 3 + c - 1] : 0);
        }
    m_filterDivisor->setValue(p.divisor);
    m_updating = wasUpdating;
    // One preview after all 25 cells and the divisor are set, not one for each cell.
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
    // Clipped to the picture, with bounds of at least 1 x 1. On a 4000 x 3000 picture, left 3900,
    // width 500 and height 3000 give (3900, 0, 100, 3000).
    return QRect(m_cropLeft->value(), m_cropTop->value(), m_cropWidth->value(), m_cropHeight->value())
        .intersected(QRect(0, 0, std::max(1, m_original.width()), std::max(1, m_original.height())));
}

QSize ImageSettingsDialog::rotatedSize() const
{
    const QSize cropped = cropRect().size();
    const int angle = m_rotateAngle->currentIndex();
    // A quarter turn swaps the sides: an 800 x 600 crop rotated 90° gives 600 x 800.
    return angle == 1 || angle == 3 ? cropped.transposed() : cropped;
}

bool ImageSettingsDialog::resizeRequested() const
{
    // Resampling is asked for only when the fields differ from the crop-and-rotation size;
    // followGeometry keeps them equal until the user types a size.
    return QSize(m_resizeWidth->value(), m_resizeHeight->value()) != rotatedSize();
}

void ImageSettingsDialog::followGeometry()
{
    if (m_updating)
        return;
    // Until the user types a size of their own, the resize page shows the size that crop and
    // rotation produce, so that it asks for no resampling.
    if (!m_resizeEdited) {
        // Blocked so the resize handlers neither mark the size as user-chosen nor reapply the
        // proportions.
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
        // Scales the other side from the crop-and-rotation size: with 600 x 800 and a width of
        // 300, the height becomes 800 * 300 / 600 = 400. Blocking stops the height handler from
        // rescaling the width in turn.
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
        // Same as the width handler, the other way round: with 600 x 800 and a height of 400, the
        // width becomes 300.
        m_resizeWidth->setValue(int(std::clamp<qint64>(
            std::llround(double(base.width()) * height / std::max(1, base.height())), 1, kMaxResampleSide)));
    }
    updatePreview();
}

bool ImageSettingsDialog::hasChanges() const
{
    // Checks the same neutral values that runChain skips; the crop is compared with bounds built
    // the same way as in cropRect.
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
    // Without resampling, the result has the cropped size, with its sides swapped by a quarter
    // turn.
    return resizeRequested() ? QSize(m_resizeWidth->value(), m_resizeHeight->value()) : rotatedSize();
}

Picture ImageSettingsDialog::runChain(const Picture& source, double scale, bool preview) const
{
    Picture p = source;
    // A null source comes back unchanged, before any control is read.
    if (p.isNull())
        return p;
    const QRect full(0, 0, m_original.width(), m_original.height());
    const QRect wanted = cropRect();
    // Compared with m_original's size even for the preview, because the crop fields hold
    // full-picture coordinates.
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
    // The flips come after the rotation, so they act on the rotated picture.
    if (m_flipHorizontal->isChecked())
        p = flipHorizontal(p);
    if (m_flipVertical->isChecked())
        p = flipVertical(p);
    if (resizeRequested()) {
        const QSize target(m_resizeWidth->value(), m_resizeHeight->value());
        // Over the pixel limit, a null Picture comes back, in the preview too, so the preview
        // fails where OK would.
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
    // Each tonal step is skipped at its neutral value and runs after the geometry steps, so on OK
    // it only touches the final pixels.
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
    // The neighbourhood filters run last, on the tonally adjusted pixels.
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
    // Scale 1 and no preview: the crop rectangle and the target size are used exactly as entered.
    return runChain(picture, 1.0, false);
}

} // namespace orvelle::imaging
