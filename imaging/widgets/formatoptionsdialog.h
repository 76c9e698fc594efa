#pragma once

#include "imaging/formats/formats.h"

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
class QSlider;
class QSpinBox;
class QStackedWidget;

namespace orvelle::imaging {

// The options of the format a picture is about to be written in, asked once a save dialog has named
// the file. Only the page of that format is shown; the settings of every other format pass through
// untouched, so one WriteOptions can remember the last choice of each format.
//
// The defaults are lossless wherever the format has a lossless mode (PNG, TIFF, JPEG 2000 ratio 0,
// WebP 100): a saved visible image must keep its hidden data unless the user chooses otherwise.
class FormatOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    enum Page { PngPage, JpegPage, TiffPage, Jpeg2000Page, TgaPage, WebPPage, NoOptionsPage };

    explicit FormatOptionsDialog(QWidget* parent = nullptr);

    // Whether the format has anything to choose. The others (BMP, PCX, WBMP, PSD, PDF, GIF, PostScript,
    // PPM, HD Photo, which is always lossless) are written as they are, without a dialog.
    static bool hasOptions(ImageFormat format);

    // Shows the page of this format (a short note for a format without options).
    void setFormat(ImageFormat format);
    ImageFormat format() const { return m_format; }
    Page currentPage() const;

    // Fills every page from these options.
    void setOptions(const WriteOptions& options);
    // The options given to setOptions with the shown page's controls applied.
    WriteOptions options() const;

    // Interface language: 0 English, 1 French.
    void setLanguage(int language);
    int language() const { return m_language; }

    // Asks for the options of the format that the file name's extension names, starting from current.
    // The options to write with, or nothing when the user cancelled. A format without options gives
    // current back at once without showing anything.
    static std::optional<WriteOptions> ask(const QString& fileName, const WriteOptions& current, int language,
                                           QWidget* parent = nullptr);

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

    QWidget* buildPngPage();
    QWidget* buildJpegPage();
    QWidget* buildTiffPage();
    QWidget* buildJpeg2000Page();
    QWidget* buildTgaPage();
    QWidget* buildWebPPage();
    QWidget* buildNoOptionsPage();

    QLabel* addLabel(QWidget* parent, const char* english, const char* french);
    QCheckBox* addCheckBox(QWidget* parent, const char* name, const char* english, const char* french);
    QComboBox* addCombo(QWidget* parent, const char* name, std::vector<std::pair<QString, QString>> items);
    void addText(QObject* target, const char* english, const char* french);
    void retranslate();

    int m_language = 0;
    ImageFormat m_format = ImageFormat::Unknown;
    WriteOptions m_options;
    std::vector<Text> m_texts;
    std::vector<ComboTexts> m_comboTexts;

    QStackedWidget* m_pages = nullptr;
    QLabel* m_heading = nullptr;
    QAbstractButton* m_ok = nullptr;
    QAbstractButton* m_cancel = nullptr;

    QSpinBox* m_pngLevel = nullptr;
    QComboBox* m_pngFilter = nullptr;
    QCheckBox* m_pngAlpha = nullptr;
    QSpinBox* m_jpegQuality = nullptr;
    QSlider* m_jpegQualitySlider = nullptr;
    QComboBox* m_jpegDct = nullptr;
    QSpinBox* m_jpegSmoothing = nullptr;
    QComboBox* m_jpegSampling = nullptr;
    QCheckBox* m_jpegOptimize = nullptr;
    QCheckBox* m_jpegProgressive = nullptr;
    QComboBox* m_tiffCompression = nullptr;
    QCheckBox* m_jp2Lossless = nullptr;
    QDoubleSpinBox* m_jp2Ratio = nullptr;
    QCheckBox* m_tgaRle = nullptr;
    QSpinBox* m_webpQuality = nullptr;
    QLabel* m_webpNote = nullptr;
};

} // namespace orvelle::imaging
