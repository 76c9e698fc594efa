#pragma once

#include "imaging/processing/reencode.h"

#include <QSize>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QSlider;
class QSpinBox;
class QToolButton;

namespace orvelle {

class ColourButton;

// One settings page of the image-processing window, the JPG page or the PNG page. Both pages end
// alike: the colour that transparent pixels take, "Crop alpha edges" and "Resize" (each switching
// the other off), and the target size, two fields kept to the source picture's aspect whose width
// the arrows step. They differ only in their encoder's settings, which the format chooses.
// Controls keep the object names that settings files and tests find them by.
class EncoderPage : public QWidget
{
    Q_OBJECT

public:
    enum class Format { Jpeg, Png };
    // The target size's bounds: Apply raises a smaller side to the least, and the left arrow stops there.
    static constexpr int MinimumTarget = 200;
    static constexpr int MaximumTarget = 20000;

    EncoderPage(Format format, QWidget* parent);

    Format format() const { return m_format; }

    // The source picture's size, which the target fields follow: both widths become the source's
    // width and the heights follow. An empty size forgets the source (the fields keep their values).
    void setSourceSize(QSize size);
    void setTargetEnabled(bool enabled);
    // What Apply does first: a target side under the least size becomes the least size.
    void raiseTargetsToLeast();

    // The page's settings as its controls show them now (the encoder's side of the other format is
    // left at its defaults).
    imaging::JpegPage jpegSettings() const;
    imaging::PngPage pngSettings() const;
    // Shows what "Fit to free space" chose: the quality or colours, and the size when it resized.
    void showFitted(const imaging::JpegPage& settings);
    void showFitted(const imaging::PngPage& settings);
    // The values "Restore original settings" gives; colours and Resize stay as they are.
    void restoreOriginalSettings();
    // language: 0 English, 1 French.
    void applyTexts(int language);

    // JPG page (null on the PNG page)
    QSlider* quality = nullptr;       // TBQ
    QSpinBox* qualityField = nullptr; // VQuality, linked to the track bar both ways
    QComboBox* dct = nullptr;         // CBDCT
    QComboBox* photometric = nullptr; // CBPhotoM
    QComboBox* sampling = nullptr;    // CBSub
    QSpinBox* smoothing = nullptr;    // SmoothV
    QCheckBox* huffman = nullptr;
    QCheckBox* progressive = nullptr;
    // PNG page (null on the JPG page)
    QComboBox* colours = nullptr;       // CBColor
    QComboBox* filter = nullptr;        // CBFilter
    QSpinBox* compression = nullptr;    // CompressV
    QCheckBox* colorizeAlpha = nullptr; // CHKColor
    // Both pages
    ColourButton* background = nullptr; // ColorBackground / ColorBackground2
    QCheckBox* crop = nullptr;          // CHKCrop2 / CHKCrop
    QCheckBox* resize = nullptr;        // CHKResize2 / CHKResize
    QToolButton* widthDown = nullptr;   // WidthDown1 / WidthDown2
    QSpinBox* width = nullptr;          // cyEditInteger1 / cyEditInteger3
    QToolButton* widthUp = nullptr;     // WidthUp1 / WidthUp2
    QSpinBox* height = nullptr;         // cyEditInteger2 / cyEditInteger4

private:
    struct Choice;
    void buildJpegSettings(QGridLayout* form, int& row);
    void buildPngSettings(QGridLayout* form, int& row);
    QComboBox* addChoice(QGridLayout* form, int& row, const Choice& choice);
    void buildTarget(QGridLayout* form, int& row);
    void widthChanged();
    void heightChanged();
    void stepWidth(int delta);
    void setTarget(QSize target);

    Format m_format;
    QSize m_source;
    // Set while one target field is set from the other, so that the pair settles at once.
    bool m_linking = false;
};

} // namespace orvelle
