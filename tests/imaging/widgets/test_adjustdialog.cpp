/*
 * Drives the image settings dialog through its named child widgets, the way a user would, and
 * checks the picture it hands back against the processing functions called directly. Controls are
 * found by object name and set by value. The outcome is read through result(), hasChanges(),
 * resultSize() and the preview labels. Tests of the modal path post a zero-delay timer before
 * calling the static adjust(), so the timer's lambda runs inside the dialog's own event loop,
 * finds it as the active modal widget and presses a button. The other tests build a dialog
 * directly, call setPicture() first and then click OK or call accept().
 */
#include "imaging/processing/processing.h"
#include "imaging/widgets/adjustdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// A small picture with every channel varying, so that each adjustment changes something.
Picture testPicture(bool withAlpha = false)
{
    Picture p(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Pixels are three bytes each, so a pixel starts at x * 3 in its row. Red runs 30..186
            // across, green falls from 200 to 55 down the rows, and blue mixes both, so no channel
            // is flat.
            uint8_t* px = p.row(y) + x * 3;
            px[0] = uint8_t(30 + x * 4);
            px[1] = uint8_t(200 - y * 5);
            px[2] = uint8_t((x * 7 + y * 11) % 256);
        }
    if (withAlpha) {
        // One alpha byte per pixel, 1200 in all, counting 0..255 and wrapping, so the plane is not
        // constant and a lost or reordered alpha would show in the picture comparisons.
        std::vector<uint8_t> alpha(40 * 30);
        for (size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = uint8_t(i % 256);
        p.setAlphaPlane(std::move(alpha));
    }
    return p;
}

// Finds a descendant by object name. A missing name only prints a warning and yields null, so
// callers that dereference the result straight away depend on the name existing.
template <typename T> T* child(QWidget* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Reads the pixmap a preview label shows. An absent label and an empty pixmap both give a null
// QImage, which callers check with isNull().
QImage previewImage(QWidget* dialog, const char* name)
{
    QLabel* label = child<QLabel>(dialog, name);
    return label && !label->pixmap().isNull() ? label->pixmap().toImage() : QImage();
}

} // namespace

// QtTest runs each private slot as one test. The _data slot supplies the rows that eachPageAdjusts
// runs once each.
class TestAdjustDialog : public QObject
{
    Q_OBJECT

private slots:
    void shapeAndPages();
    void languages();
    void contrastSliderThenOkReturnsChangedPicture();
    void cancelReturnsNothing();
    void okWithoutChangesReturnsThePicture();
    void eachPageAdjusts_data();
    void eachPageAdjusts();
    void geometryChain();
    void resizeKeepsProportions();
    void oversizedResizeIsRefusedAndKeepsTheDialog();
    void userFilterPresets();
    void previewFollowsTheSettings();
    void resetAllUndoesEveryPage();
};

void TestAdjustDialog::shapeAndPages()
{
    ImageSettingsDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("ImageSettingsDialog"));
    dialog.show();
    // The size is checked after show(), when the layout has been applied. A page whose minimum
    // width exceeded 880 would make the dialog wider and fail this check.
    QCOMPARE(dialog.size(), QSize(880, 680)); // every page fits: the layout does not push it wider
    auto* list = child<QListWidget>(&dialog, "pageList");
    auto* stack = child<QStackedWidget>(&dialog, "pageStack");
    QVERIFY(list && stack);
    const QStringList pages = {"contrastPage", "hsvPage",         "hslPage",    "rgbPage",   "userFilterPage",
                               "equalizePage", "morphPage",       "rotatePage", "gammaPage", "sharpenPage",
                               "resizePage",   "autoEnhancePage", "cropPage"};
    // Thirteen pages, in the order that list rows and stack indices share. Page enum values are
    // used as list rows elsewhere, so this order matters.
    QCOMPARE(list->count(), pages.size());
    QCOMPARE(stack->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(stack->widget(i)->objectName(), pages[i]);
    // Selecting a list row switches the stack and currentPage() alike, which shows the three are
    // kept in step.
    list->setCurrentRow(ImageSettingsDialog::ResizePage);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("resizePage"));
    QCOMPARE(dialog.currentPage(), ImageSettingsDialog::ResizePage);
}

void TestAdjustDialog::languages()
{
    ImageSettingsDialog dialog;
    auto* list = child<QListWidget>(&dialog, "pageList");
    auto* cancel = child<QAbstractButton>(&dialog, "cancelButton");
    auto* keep = child<QCheckBox>(&dialog, "resizeKeepAspect");
    auto* filter = child<QComboBox>(&dialog, "resizeFilter");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Image settings"));
    QCOMPARE(list->item(0)->text(), QStringLiteral("Contrast"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(keep->text(), QStringLiteral("Keep the proportions"));

    // Language 1 gives the French texts and 0 the English ones. Each widget read above is checked
    // again, so retranslation must reach list items, buttons, check boxes and combo items.
    dialog.setLanguage(1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Réglages de l'image"));
    QCOMPARE(list->item(0)->text(), QStringLiteral("Contraste"));
    QCOMPARE(list->item(ImageSettingsDialog::CropPage)->text(), QStringLiteral("Recadrer"));
    QCOMPARE(cancel->text(), QStringLiteral("Annuler"));
    QCOMPARE(keep->text(), QStringLiteral("Conserver les proportions"));
    QCOMPARE(filter->itemText(1), QStringLiteral("Rapide"));
    QCOMPARE(filter->currentIndex(), 2); // retranslating keeps the choices

    dialog.setLanguage(0);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Contrast"));
    // setCaption replaces the window title outright, even after a language switch.
    dialog.setCaption(QStringLiteral("Visible image settings..."));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Visible image settings..."));
}

void TestAdjustDialog::contrastSliderThenOkReturnsChangedPicture()
{
    const Picture source = testPicture(true);
    bool acted = false;
    // adjust() runs the dialog modally and returns only when it closes, so this zero-delay timer
    // fires inside that modal loop. acted shows that the lambda really ran before adjust()
    // returned.
    QTimer::singleShot(0, this, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("ImageSettingsDialog"));
        child<QSlider>(dialog, "contrastSlider")->setValue(40);
        QCOMPARE(child<QSpinBox>(dialog, "contrastSpin")->value(), 40); // the number field follows
        child<QAbstractButton>(dialog, "okButton")->click();
        acted = true;
    });
    const std::optional<Picture> result = ImageSettingsDialog::adjust(source, 0);
    QVERIFY(acted);
    QVERIFY(result.has_value());
    QVERIFY(!(*result == source));
    // The expected output is contrast 40 with brightness 0, and the alpha plane of the source must
    // survive the adjustment.
    QCOMPARE(*result, adjustContrast(source, 40, 0));
    QVERIFY(result->hasAlpha());
}

void TestAdjustDialog::cancelReturnsNothing()
{
    const Picture source = testPicture();
    QTimer::singleShot(0, this, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        child<QSlider>(dialog, "contrastSlider")->setValue(70);
        child<QAbstractButton>(dialog, "cancelButton")->click();
    });
    // A cancelled dialog yields an empty optional even though a slider was moved first.
    QVERIFY(!ImageSettingsDialog::adjust(source, 1).has_value());

    // Closing with Escape is a cancel as well.
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    dialog.show();
    child<QSlider>(&dialog, "brightnessSlider")->setValue(30);
    // The brightness change is made before Escape so that the check below shows a pending setting
    // is dropped, not returned.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.result().has_value());
}

void TestAdjustDialog::okWithoutChangesReturnsThePicture()
{
    const Picture source = testPicture(true);
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    // A fresh setPicture() counts as no change. OK then hands back the source itself rather than
    // an empty result, so callers can tell OK from cancel even when nothing was touched.
    QVERIFY(!dialog.hasChanges());
    dialog.show();
    child<QAbstractButton>(&dialog, "okButton")->click();
    QVERIFY(dialog.result().has_value());
    QCOMPARE(*dialog.result(), source);
}

void TestAdjustDialog::eachPageAdjusts_data()
{
    // value is the slider or spin value, the combo index, or, for check boxes, non-zero meaning
    // checked. eachPageAdjusts chooses by widget type.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value");

    QTest::newRow("brightness") << int(ImageSettingsDialog::ContrastPage) << "brightnessSlider" << 25;
    QTest::newRow("hsv hue") << int(ImageSettingsDialog::HsvPage) << "hsvHueSlider" << 60;
    QTest::newRow("hsv value") << int(ImageSettingsDialog::HsvPage) << "hsvValueSlider" << -30;
    QTest::newRow("hsl saturation") << int(ImageSettingsDialog::HslPage) << "hslSaturationSlider" << -50;
    QTest::newRow("hsl lightness") << int(ImageSettingsDialog::HslPage) << "hslLightnessSlider" << 20;
    QTest::newRow("red") << int(ImageSettingsDialog::RgbPage) << "redSlider" << -40;
    QTest::newRow("blue") << int(ImageSettingsDialog::RgbPage) << "blueSlider" << 90;
    // Preset index 2 is the expected 3 x 3 kernel of ones divided by 9. The bias row is checked
    // against the identity kernel with the bias of 12 added.
    QTest::newRow("user filter blur") << int(ImageSettingsDialog::UserFilterPage) << "filterPreset" << 2;
    QTest::newRow("user filter bias") << int(ImageSettingsDialog::UserFilterPage) << "filterBias" << 12;
    QTest::newRow("equalize") << int(ImageSettingsDialog::EqualizePage) << "equalizeCheck" << 1;
    // Operation index 2 is expected to equal Dilate at size 1. Angle indices 1 and 3 are expected
    // to equal quarter turns of 90 and 270.
    QTest::newRow("dilate") << int(ImageSettingsDialog::MorphPage) << "morphOperation" << 2;
    QTest::newRow("rotate 90") << int(ImageSettingsDialog::RotatePage) << "rotateAngle" << 1;
    QTest::newRow("rotate 270") << int(ImageSettingsDialog::RotatePage) << "rotateAngle" << 3;
    QTest::newRow("flip vertically") << int(ImageSettingsDialog::RotatePage) << "flipVerticalCheck" << 1;
    // The gamma slider works in hundredths: 220 gives a gamma of 2.2 in the expected picture.
    QTest::newRow("gamma") << int(ImageSettingsDialog::GammaPage) << "gammaSlider" << 220;
    QTest::newRow("sharpen") << int(ImageSettingsDialog::SharpenPage) << "sharpenSlider" << 60;
    QTest::newRow("auto-enhance") << int(ImageSettingsDialog::AutoEnhancePage) << "autoEnhanceCheck" << 1;
    QTest::newRow("crop left") << int(ImageSettingsDialog::CropPage) << "cropLeft" << 5;
}

// Each page's control, set through the window, gives what the processing function gives.
void TestAdjustDialog::eachPageAdjusts()
{
    QFETCH(int, page);
    QFETCH(QString, control);
    QFETCH(int, value);
    const Picture source = testPicture(true);
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    dialog.show();
    // The page is chosen through the list, as a user would. The isVisible check then confirms that
    // the control lives on that page.
    child<QListWidget>(&dialog, "pageList")->setCurrentRow(page);
    QWidget* widget = dialog.findChild<QWidget*>(control);
    QVERIFY(widget);
    QVERIFY(widget->isVisible()); // it is on the page that is shown
    if (auto* slider = qobject_cast<QSlider*>(widget))
        slider->setValue(value);
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(value);
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentIndex(value);
    else if (auto* check = qobject_cast<QCheckBox*>(widget))
        check->setChecked(value != 0);
    QVERIFY(dialog.hasChanges());
    child<QAbstractButton>(&dialog, "okButton")->click();
    QVERIFY(dialog.result().has_value());
    const Picture& out = *dialog.result();
    QVERIFY(!(out == source));

    // The expected picture applies only the one setting, with every other parameter at its neutral
    // value, so any other stage acting on untouched controls breaks the match. For crop, moving
    // the left edge keeps the right edge: 5 gives a 35 x 30 rectangle starting at x = 5.
    Picture expected;
    if (control == "brightnessSlider")
        expected = adjustContrast(source, 0, value);
    else if (control == "hsvHueSlider")
        expected = adjustHsv(source, value, 0, 0);
    else if (control == "hsvValueSlider")
        expected = adjustHsv(source, 0, 0, value);
    else if (control == "hslSaturationSlider")
        expected = adjustHsl(source, 0, value, 0);
    else if (control == "hslLightnessSlider")
        expected = adjustHsl(source, 0, 0, value);
    else if (control == "redSlider")
        expected = adjustRgb(source, value, 0, 0);
    else if (control == "blueSlider")
        expected = adjustRgb(source, 0, 0, value);
    else if (control == "filterPreset")
        expected = convolve(source, std::vector<int>(9, 1), 3, 9, 0);
    else if (control == "filterBias")
        expected = convolve(source, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 1, value);
    else if (control == "equalizeCheck")
        expected = equalize(source);
    else if (control == "morphOperation")
        expected = morph(source, Morphology::Dilate, 1);
    else if (control == "rotateAngle")
        expected = rotate(source, value == 1 ? Rotation::Rotate90 : Rotation::Rotate270);
    else if (control == "flipVerticalCheck")
        expected = flipVertical(source);
    else if (control == "gammaSlider")
        expected = applyGamma(source, value / 100.0);
    else if (control == "sharpenSlider")
        expected = sharpen(source, value);
    else if (control == "autoEnhanceCheck")
        expected = autoEnhance(source);
    else if (control == "cropLeft")
        expected = crop(source, QRect(value, 0, source.width() - value, source.height()));
    // A null expected means no branch matched the control name, so a new data row without a branch
    // fails here.
    QVERIFY(!expected.isNull());
    QCOMPARE(out, expected);
}

void TestAdjustDialog::geometryChain()
{
    // Crop, then a quarter turn, then a resize, as one OK.
    const Picture source = testPicture();
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    child<QSpinBox>(&dialog, "cropLeft")->setValue(4);
    child<QSpinBox>(&dialog, "cropTop")->setValue(2);
    child<QSpinBox>(&dialog, "cropWidth")->setValue(20);
    child<QSpinBox>(&dialog, "cropHeight")->setValue(10);
    // The crop gives 20 x 10. Angle index 1 turns it a quarter, so the resize page shows 10 x 20.
    child<QComboBox>(&dialog, "rotateAngle")->setCurrentIndex(1);
    // The resize page follows the cropped and turned size until a size is typed.
    QCOMPARE(child<QSpinBox>(&dialog, "resizeWidth")->value(), 10);
    QCOMPARE(child<QSpinBox>(&dialog, "resizeHeight")->value(), 20);
    // With proportions kept, width 5 out of 10 halves the height too, so 20 becomes 10.
    child<QSpinBox>(&dialog, "resizeWidth")->setValue(5);
    QCOMPARE(child<QSpinBox>(&dialog, "resizeHeight")->value(), 10);
    QCOMPARE(dialog.resultSize(), QSize(5, 10));
    QCOMPARE(child<QLabel>(&dialog, "previewAfterSize")->text(), QStringLiteral("5 x 10 pixels"));
    // accept() works without show(). The expected chain is crop, then rotate, then resample with
    // Lanczos3, the filter choice left at its initial index.
    dialog.accept();
    QVERIFY(dialog.result().has_value());
    const Picture expected =
        resample(rotate(crop(source, QRect(4, 2, 20, 10)), Rotation::Rotate90), QSize(5, 10), ResampleFilter::Lanczos3);
    QCOMPARE(*dialog.result(), expected);

    // A crop rectangle running past the picture keeps only the part inside it.
    ImageSettingsDialog clipped;
    clipped.setPicture(source);
    child<QSpinBox>(&clipped, "cropLeft")->setValue(30);
    // The width spin keeps 40 although only 10 columns lie right of x = 30. The result size clips
    // it to 40 - 30 = 10 wide by the full 30 high.
    QCOMPARE(child<QSpinBox>(&clipped, "cropWidth")->value(), 40);
    QCOMPARE(clipped.resultSize(), QSize(10, 30));
    clipped.accept();
    QCOMPARE(clipped.result()->width(), 10);
}

void TestAdjustDialog::resizeKeepsProportions()
{
    Picture source(1000, 667);
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    auto* width = child<QSpinBox>(&dialog, "resizeWidth");
    auto* height = child<QSpinBox>(&dialog, "resizeHeight");
    QCOMPARE(width->value(), 1000);
    QCOMPARE(height->value(), 667);
    // With proportions kept, 400 x 667 / 1000 = 266.8 rounds to 267. Then 300 x 1000 / 667 = 449.8
    // rounds to 450, so either field drives the other.
    width->setValue(400);
    QCOMPARE(height->value(), 267);
    height->setValue(300);
    QCOMPARE(width->value(), 450);
    // With the box cleared the fields are independent: width 10 leaves height at 300, giving a
    // stretched 10 x 300 result.
    child<QCheckBox>(&dialog, "resizeKeepAspect")->setChecked(false);
    width->setValue(10);
    QCOMPARE(height->value(), 300);
    // Filter index 0 is picked here, but only the output size is compared, not the pixels.
    child<QComboBox>(&dialog, "resizeFilter")->setCurrentIndex(0);
    dialog.accept();
    QCOMPARE(dialog.result()->width(), 10);
    QCOMPARE(dialog.result()->height(), 300);
}

void TestAdjustDialog::oversizedResizeIsRefusedAndKeepsTheDialog()
{
    const Picture source = testPicture();
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    dialog.show();
    // Proportions are off so both sides can be set to kMaxResampleSide on their own. The message
    // label reports "too large" before OK is pressed.
    child<QCheckBox>(&dialog, "resizeKeepAspect")->setChecked(false);
    child<QSpinBox>(&dialog, "resizeWidth")->setValue(kMaxResampleSide);
    child<QSpinBox>(&dialog, "resizeHeight")->setValue(kMaxResampleSide);
    auto* message = child<QLabel>(&dialog, "messageLabel");
    QVERIFY(message->text().contains(QStringLiteral("too large")));
    // OK is refused: the dialog stays open, no result is set, the message remains and the held
    // picture is unchanged.
    child<QAbstractButton>(&dialog, "okButton")->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.result().has_value());
    QVERIFY(!message->text().isEmpty());
    QCOMPARE(dialog.picture(), source);

    // Back to a sensible size, the same dialog completes.
    child<QSpinBox>(&dialog, "resizeWidth")->setValue(20);
    child<QSpinBox>(&dialog, "resizeHeight")->setValue(15);
    QVERIFY(message->text().isEmpty());
    child<QAbstractButton>(&dialog, "okButton")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result()->width(), 20);
}

void TestAdjustDialog::userFilterPresets()
{
    ImageSettingsDialog dialog;
    dialog.setPicture(testPicture());
    // Kernel cells are named by row and column, so filterCell22 is the centre of a 5 x 5 grid and
    // filterCell00 its top-left corner.
    auto* preset = child<QComboBox>(&dialog, "filterPreset");
    auto* centre = child<QSpinBox>(&dialog, "filterCell22");
    auto* corner = child<QSpinBox>(&dialog, "filterCell00");
    QCOMPARE(preset->currentIndex(), 1); // identity
    QVERIFY(!corner->isEnabled());       // outer ring unused in a 3 x 3 kernel
    preset->setCurrentIndex(4);          // edge detection
    QCOMPARE(centre->value(), 8);
    QCOMPARE(child<QSpinBox>(&dialog, "filterCell11")->value(), -1);
    QCOMPARE(child<QSpinBox>(&dialog, "filterDivisor")->value(), 1);
    centre->setValue(9);
    QCOMPARE(preset->currentIndex(), 0); // typed values make it a custom kernel
    // Size index 1 switches to 5 x 5. This enables the outer ring and keeps the values already in
    // the inner cells.
    child<QComboBox>(&dialog, "filterSize")->setCurrentIndex(1);
    QVERIFY(corner->isEnabled());
    corner->setValue(1);
    dialog.accept();
    // The 5 x 5 kernel is row-major, so cell (r, c) is index r * 5 + c. The inner ring of -1 spans
    // rows and columns 1..3, the centre at 2 * 5 + 2 = 12 holds the typed 9, and index 0 holds the
    // corner's 1. Divisor 1 and bias 0 stay from the edge preset.
    std::vector<int> expected(25, 0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            expected[size_t(r * 5 + c)] = -1;
    expected[12] = 9;
    expected[0] = 1;
    QCOMPARE(*dialog.result(), convolve(testPicture(), expected, 5, 1, 0));
}

void TestAdjustDialog::previewFollowsTheSettings()
{
    // A large picture: the previews are small copies, and the dialog still answers each change.
    Picture source(1600, 1200);
    // Only the green byte is set, in steps of 8 pixels, so the picture is not flat and darkening
    // it changes the preview.
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x)
            source.row(y)[x * 3 + 1] = uint8_t((x / 8 + y / 8) % 256);
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    dialog.show();
    const QImage before = previewImage(&dialog, "previewBefore");
    QVERIFY(!before.isNull());
    // The 1600 x 1200 picture is shown at most 310 x 232. Before any change both previews are
    // identical.
    QVERIFY(before.width() <= 310 && before.height() <= 232);
    QCOMPARE(previewImage(&dialog, "previewAfter"), before);
    QCOMPARE(child<QLabel>(&dialog, "previewBeforeSize")->text(), QStringLiteral("1600 x 1200 pixels"));

    child<QSlider>(&dialog, "hsvValueSlider")->setValue(-100); // everything black
    const QImage after = previewImage(&dialog, "previewAfter");
    QVERIFY(after != before);
    // Value -100 turns everything black, checked at the preview's centre, while the left preview
    // still shows the original.
    QCOMPARE(after.pixelColor(after.width() / 2, after.height() / 2), QColor(Qt::black));
    QCOMPARE(previewImage(&dialog, "previewBefore"), before); // the original stays on the left

    // A quarter turn makes the preview taller than wide and swaps the reported size to 1200 x
    // 1600.
    child<QComboBox>(&dialog, "rotateAngle")->setCurrentIndex(1);
    const QImage turned = previewImage(&dialog, "previewAfter");
    QVERIFY(turned.height() > turned.width());
    QCOMPARE(child<QLabel>(&dialog, "previewAfterSize")->text(), QStringLiteral("1200 x 1600 pixels"));
}

void TestAdjustDialog::resetAllUndoesEveryPage()
{
    const Picture source = testPicture();
    ImageSettingsDialog dialog;
    dialog.setPicture(source);
    // Settings go onto four different pages plus the resize width, and Reset all must undo every
    // one of them.
    child<QSlider>(&dialog, "contrastSlider")->setValue(10);
    child<QCheckBox>(&dialog, "equalizeCheck")->setChecked(true);
    child<QSpinBox>(&dialog, "cropTop")->setValue(3);
    child<QSpinBox>(&dialog, "resizeWidth")->setValue(7);
    child<QComboBox>(&dialog, "filterPreset")->setCurrentIndex(2);
    QVERIFY(dialog.hasChanges());
    child<QAbstractButton>(&dialog, "resetAllButton")->click();
    QVERIFY(!dialog.hasChanges());
    // The resize width returns to the picture's own width of 40, not to zero.
    QCOMPARE(child<QSpinBox>(&dialog, "resizeWidth")->value(), 40);

    // Reset of one page leaves the others.
    child<QSlider>(&dialog, "contrastSlider")->setValue(10);
    child<QSlider>(&dialog, "redSlider")->setValue(10);
    // resetPageButton acts on the current page only: the red slider returns to 0 and the contrast
    // slider keeps 10.
    dialog.setCurrentPage(ImageSettingsDialog::RgbPage);
    child<QAbstractButton>(&dialog, "resetPageButton")->click();
    QCOMPARE(child<QSlider>(&dialog, "redSlider")->value(), 0);
    QCOMPARE(child<QSlider>(&dialog, "contrastSlider")->value(), 10);

    // A new picture starts from no change.
    dialog.setPicture(testPicture(true));
    // Loading another picture through setPicture clears the settings left from the earlier one,
    // including the contrast still at 10.
    QVERIFY(!dialog.hasChanges());
}

// Creates the QApplication that the dialogs need and runs every test slot. The moc include
// supplies the meta-object for the class declared in this file.
QTEST_MAIN(TestAdjustDialog)
#include "test_adjustdialog.moc"
