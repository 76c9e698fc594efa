#pragma once

#include "imaging/picture.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QSlider;
class QSpinBox;
class QStackedWidget;

namespace orvelle::imaging {

// The adjustment dialog behind "Visible image settings..." and "Hidden image settings...": before
// and after previews over a list of pages (contrast, HSV, HSL, RGB, user filter, equalize, morph,
// rotate, gamma, sharpen, resize, auto-enhance, crop). It works on a Picture handed to it and hands
// back the adjusted Picture; the caller puts it into its view, which records the undo step.
//
// The settings of every page apply together, in a fixed order: crop, rotate, resize (the picture's
// geometry, so crop coordinates are those of the picture as given), then the tonal adjustments and
// the neighbourhood filters on the final pixels. The previews run the same chain on a small copy;
// OK runs it once on the full picture.
class ImageSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    enum Page {
        ContrastPage,
        HsvPage,
        HslPage,
        RgbPage,
        UserFilterPage,
        EqualizePage,
        MorphPage,
        RotatePage,
        GammaPage,
        SharpenPage,
        ResizePage,
        AutoEnhancePage,
        CropPage,
        PageCount
    };

    explicit ImageSettingsDialog(QWidget* parent = nullptr);

    // The picture to adjust; every page returns to "no change".
    void setPicture(const Picture& picture);
    const Picture& picture() const { return m_original; }

    // Interface language: 0 English, 1 French.
    void setLanguage(int language);
    int language() const { return m_language; }
    // A caption to use instead of the built-in one (e.g. the command that opened the dialog).
    void setCaption(const QString& caption);

    void setCurrentPage(Page page);
    Page currentPage() const;

    // The adjusted picture once the dialog was closed with OK; nothing after Cancel or before closing.
    const std::optional<Picture>& result() const { return m_result; }
    // The chain of every page's settings run on a picture (what OK applies). A null Picture when an
    // operation cannot be done (a target size over the limits, or not enough memory).
    Picture adjusted(const Picture& picture) const;
    // Whether any page asks for a change.
    bool hasChanges() const;
    // The size OK would produce.
    QSize resultSize() const;

    // Shows the dialog modally on a picture: the adjusted picture, or nothing when cancelled.
    static std::optional<Picture> adjust(const Picture& picture, int language, QWidget* parent = nullptr,
                                         const QString& caption = {});

public slots:
    void accept() override;
    void reject() override;

private:
    struct Text
    {
        QPointer<QObject> target;
        QString english;
        QString french;
    };
    struct ComboTexts
    {
        QPointer<QComboBox> combo;
        std::vector<std::pair<QString, QString>> items;
    };

    // Page construction; each returns the page widget.
    QWidget* buildContrastPage();
    QWidget* buildHsvPage();
    QWidget* buildHslPage();
    QWidget* buildRgbPage();
    QWidget* buildUserFilterPage();
    QWidget* buildEqualizePage();
    QWidget* buildMorphPage();
    QWidget* buildRotatePage();
    QWidget* buildGammaPage();
    QWidget* buildSharpenPage();
    QWidget* buildResizePage();
    QWidget* buildAutoEnhancePage();
    QWidget* buildCropPage();

    // A slider with a linked number field on a grid row; returns the slider.
    QSlider* addSliderRow(QWidget* page, int row, const QString& name, int minimum, int maximum, const char* english,
                          const char* french);
    QLabel* addLabel(QWidget* page, const char* english, const char* french);
    void addText(QObject* target, const char* english, const char* french);
    void addComboTexts(QComboBox* combo, std::vector<std::pair<QString, QString>> items);
    QString tr2(const char* english, const char* french) const;
    void retranslate();

    void resetPage(Page page);
    void resetAll();
    void updatePreview();
    void showMessage(const QString& text);
    void fillPreview(QLabel* label, const Picture& picture);

    // The geometry chain's sizes for the current settings.
    QRect cropRect() const;
    QSize rotatedSize() const;
    bool resizeRequested() const;
    // Runs the chain; scale maps full-picture coordinates to those of `picture` (1 on OK).
    Picture runChain(const Picture& picture, double scale, bool preview) const;
    std::vector<int> kernel() const;
    int kernelSize() const;
    bool filterRequested() const;
    void applyPreset(int preset);
    void onKernelEdited();
    void onResizeWidthChanged(int width);
    void onResizeHeightChanged(int height);
    void followGeometry();

    int m_language = 0;
    QString m_caption;
    Picture m_original;
    Picture m_previewOriginal; // small copy for the previews
    std::optional<Picture> m_result;
    bool m_updating = false;     // set while controls are changed programmatically
    bool m_resizeEdited = false; // the user chose a size: crop and rotation stop overwriting it

    std::vector<Text> m_texts;
    std::vector<ComboTexts> m_comboTexts;

    QListWidget* m_pageList = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_previewBefore = nullptr;
    QLabel* m_previewAfter = nullptr;
    QLabel* m_beforeSize = nullptr;
    QLabel* m_afterSize = nullptr;
    QLabel* m_message = nullptr;
    QAbstractButton* m_ok = nullptr;
    QAbstractButton* m_cancel = nullptr;

    QSlider* m_contrast = nullptr;
    QSlider* m_brightness = nullptr;
    QSlider* m_hsvHue = nullptr;
    QSlider* m_hsvSaturation = nullptr;
    QSlider* m_hsvValue = nullptr;
    QSlider* m_hslHue = nullptr;
    QSlider* m_hslSaturation = nullptr;
    QSlider* m_hslLightness = nullptr;
    QSlider* m_red = nullptr;
    QSlider* m_green = nullptr;
    QSlider* m_blue = nullptr;
    QComboBox* m_filterSize = nullptr;
    QComboBox* m_filterPreset = nullptr;
    std::vector<QSpinBox*> m_filterCells; // 5 x 5, row-major
    QSpinBox* m_filterDivisor = nullptr;
    QSpinBox* m_filterBias = nullptr;
    QCheckBox* m_equalize = nullptr;
    QComboBox* m_morphOperation = nullptr;
    QSpinBox* m_morphRadius = nullptr;
    QComboBox* m_rotateAngle = nullptr;
    QCheckBox* m_flipHorizontal = nullptr;
    QCheckBox* m_flipVertical = nullptr;
    QSlider* m_gamma = nullptr; // hundredths
    QDoubleSpinBox* m_gammaSpin = nullptr;
    QSlider* m_sharpen = nullptr;
    QSpinBox* m_resizeWidth = nullptr;
    QSpinBox* m_resizeHeight = nullptr;
    QCheckBox* m_resizeKeepAspect = nullptr;
    QComboBox* m_resizeFilter = nullptr;
    QCheckBox* m_autoEnhance = nullptr;
    QSpinBox* m_cropLeft = nullptr;
    QSpinBox* m_cropTop = nullptr;
    QSpinBox* m_cropWidth = nullptr;
    QSpinBox* m_cropHeight = nullptr;
};

} // namespace orvelle::imaging
