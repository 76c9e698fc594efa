// "Image processing" (Form3) over the fake document, and its result all the way through Save As
// into a carrier that orvelle reveal opens.
#include "common/colourbutton.h"
#include "common/progress.h"
#include "common/settingsfile.h"
#include "common/testdialogs.h"
#include "composer/imageprocessingwindow.h"
#include "composer/saveaswindow.h"
#include "common/textcatalogue.h"
#include "core/carrier.h"
#include "core/contacts.h"
#include "core/stealth.h"
#include "fakedocument.h"
#include "imaging/codecs.h"
#include "imaging/processing/reencode.h"
#include "imaging/widgets/imageview.h"
#include "support/testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvelle;

namespace {

// Builds a fixed picture from its size and seed: red follows x, green follows y, and blue follows
// x times y. A grain is added from the top five bits of a stepping seed, giving 0..31 minus 16, or
// -16..15. Each channel is clamped to 0..255. The same arguments always give the same pixels, so
// encodes can be compared byte for byte.
Picture photoLike(int width, int height, quint32 seed = 11)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            // The seed advances once per pixel, row by row, so the grain sequence depends only on
            // the seed and the picture size.
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 27) - 16;
            row[3 * x] = uint8_t(std::clamp(x * 255 / width + grain, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(y * 255 / height + grain, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp((x * y) % 256 / 2 + 64 + grain, 0, 255));
        }
    }
    return p;
}

QString writePicture(const QString& path, const Picture& p)
{
    imaging::PngOptions o;
    // Default PngOptions are used. qFatal ends the whole run if the test picture cannot be encoded
    // or written.
    Result<QByteArray> png = imaging::encodePng(p, o);
    if (!png || !test::writeAll(path, *png))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestImageProcessing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;
    QString m_reader;
    QString m_out;
    // Counts the cases run, so init gives each one a fresh folder named i1, i2 and so on.
    int m_case = 0;
    // Rebuilt by init for every case, so changes a case makes to the fake document never reach the
    // next one.
    std::unique_ptr<test::FakeDocument> m_doc;

    QString file(const QString& name) const { return m_out + '/' + name; }

    // Allows two minutes, far above the QTRY default, because apply and fit run their encodes off
    // the interface thread.
    void waitIdle(ImageProcessingWindow& w) { QTRY_VERIFY_WITH_TIMEOUT(!w.isBusy(), 120000); }

    // The window on a source picture of the given size, shown.
    std::unique_ptr<ImageProcessingWindow> opened(const Picture& source, const QString& name = "photo.png")
    {
        // The window is shown before the image is opened. Opening failure ends the run through
        // qFatal.
        auto w = std::make_unique<ImageProcessingWindow>(*m_doc);
        w->show();
        if (!w->openImage(writePicture(file(name), source)))
            qFatal("cannot open");
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Points the settings at m_dir before the catalogue loads. init then repoints them to each
        // case's own file.
        programSettings().setFileName(m_dir.filePath("settings.ini")).ok();
        QVERIFY(programCatalogue().loadProgram(TextCatalogue::Program::Composer).ok());
    }

    void init()
    {
        const QString base = m_dir.filePath(QStringLiteral("i%1").arg(++m_case));
        // Each case gets its own installation, with the free, reader and out folders below base.
        QVERIFY(test::makeInstallation(base));
        m_free = base + "/Orvelle Free";
        m_reader = base + "/Orvelle Reader";
        m_out = base + "/out";
        QVERIFY(QDir().mkpath(m_out));
        m_doc = std::make_unique<test::FakeDocument>(m_free);
        // A 400 x 300 visible picture is the default room; fit tests replace it to change the
        // budget.
        m_doc->visible.setPicture(photoLike(400, 300));
        // Each test starts from a settings file of its own.
        QVERIFY(programSettings().setFileName(base + "/settings.ini").ok());
    }

    void defaultsTextsAndEmptyState()
    {
        ScopedTestDialogs dialogs;
        ImageProcessingWindow w(*m_doc);
        QCOMPARE(w.objectName(), QStringLiteral("Form3"));
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Image processing"));
        QCOMPARE(w.TBQ->value(), 85);
        QCOMPARE(w.VQuality->value(), 85);
        QCOMPARE(w.CBDCT->currentText(), QStringLiteral("Float"));
        QCOMPARE(w.CBPhotoM->currentText(), QStringLiteral("YCbCr"));
        QCOMPARE(w.CBSub->currentText(), QStringLiteral("4:1:1"));
        QCOMPARE(w.SmoothV->value(), 20);
        QVERIFY(w.Huffman->isChecked() && w.Progressive->isChecked() && w.m_jpegCropBox->isChecked() &&
                w.CHKCrop->isChecked());
        QVERIFY(!w.m_jpegResizeBox->isChecked() && !w.CHKResize->isChecked() && !w.CHKColor->isChecked());
        QCOMPARE(w.ColorBackground->colour(), QColor(Qt::white));
        QCOMPARE(w.m_pngBackgroundColour->colour(), QColor(Qt::white));
        QCOMPARE(w.CBColor->currentText(), QStringLiteral("16M"));
        QCOMPARE(w.CBFilter->currentText(), QStringLiteral("Sub"));
        QCOMPARE(w.CompressV->value(), 5);
        QVERIFY(w.m_delayZoomFilterAction->isChecked());
        QCOMPARE(w.m_zoomFilterAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(w.m_delayZoomFilterAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
        // With no source open, every control that needs a picture is disabled, while ImportImg
        // stays enabled.
        for (QWidget* c :
             std::initializer_list<QWidget*>{w.RUN, w.FitFree, w.SaveImg, w.SendVI, w.SendHI, w.m_fitWidthButton, w.m_fullScreenButton,
                                             w.m_jpegWidth, w.m_pngHeight, w.m_jpegWidthDown, w.m_pngWidthUp})
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        QVERIFY(w.ImportImg->isEnabled());
        // The quality's two controls follow each other.
        w.VQuality->setValue(40);
        QCOMPARE(w.TBQ->value(), 40);
        w.TBQ->setValue(55);
        QCOMPARE(w.VQuality->value(), 55);

        // The same window built with language 1 must show the French texts.
        m_doc->language = 1;
        ImageProcessingWindow fr(*m_doc);
        fr.show();
        QCOMPARE(fr.windowTitle(), QStringLiteral("Traitement d'image"));
        QCOMPARE(fr.RUN->text(), QStringLiteral("Calculer"));
        QCOMPARE(fr.FitFree->text(), QStringLiteral("Ajuster \u00E0 l'espace libre"));
        QCOMPARE(fr.CBDCT->itemText(0), QStringLiteral("Rapide"));
        QCOMPARE(fr.CHKOriginal->text(), QStringLiteral("Reproduire les coordonn\u00E9es"));
    }

    void restoreOriginalSettings_data()
    {
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("JPG, OK") << true << true;
        QTest::newRow("JPG, Cancel") << true << false;
        QTest::newRow("PNG, OK") << false << true;
    }

    void restoreOriginalSettings()
    {
        QFETCH(bool, jpeg);
        QFETCH(bool, confirm);
        ScopedTestDialogs dialogs;
        ImageProcessingWindow w(*m_doc);
        w.show();
        // JPG rows select index 0 and the PNG row index 1. The confirmation names the format of
        // that index.
        w.PC->setCurrentIndex(jpeg ? 0 : 1);
        w.TBQ->setValue(12);
        w.CBDCT->setCurrentIndex(0);
        w.CBPhotoM->setCurrentIndex(3);
        w.CBSub->setCurrentIndex(2);
        w.SmoothV->setValue(70);
        w.Huffman->setChecked(false);
        w.Progressive->setChecked(false);
        w.m_jpegResizeBox->setChecked(true);
        w.ColorBackground->setColour(Qt::blue);
        w.CBColor->setCurrentIndex(0);
        w.CBFilter->setCurrentIndex(2);
        w.CompressV->setValue(1);
        w.CHKResize->setChecked(true);
        dialogs->answerQuestion(confirm);
        w.m_restoreButton->click();
        QCOMPARE(dialogs->lastText(), jpeg ? QStringLiteral("Restore original settings for JPG?")
                                           : QStringLiteral("Restore original settings for PNG?"));
        // Only the page asked about, and only after OK, is reset. Every other value keeps what was
        // set above.
        const bool jpgRestored = jpeg && confirm;
        QCOMPARE(w.TBQ->value(), jpgRestored ? 85 : 12);
        // The restored values are not those of a fresh window: CBDCT becomes "Slow" (the fresh
        // default is "Float"), SmoothV 0 (not 20), and CompressV 7 (not 5).
        QCOMPARE(w.CBDCT->currentText(), jpgRestored ? QStringLiteral("Slow") : QStringLiteral("Fast"));
        QCOMPARE(w.CBPhotoM->currentText(), jpgRestored ? QStringLiteral("YCbCr") : QStringLiteral("CMYK"));
        QCOMPARE(w.CBSub->currentText(), jpgRestored ? QStringLiteral("4:1:1") : QStringLiteral("4:4:4"));
        QCOMPARE(w.SmoothV->value(), jpgRestored ? 0 : 70);
        QCOMPARE(w.Huffman->isChecked(), jpgRestored);
        QCOMPARE(w.Progressive->isChecked(), jpgRestored);
        QCOMPARE(w.m_jpegCropBox->isChecked(), jpgRestored); // and with it Resize goes off
        QCOMPARE(w.m_jpegResizeBox->isChecked(), !jpgRestored);
        QCOMPARE(w.ColorBackground->colour(), QColor(Qt::blue)); // unchanged by a restore
        const bool pngRestored = !jpeg && confirm;
        QCOMPARE(w.CBColor->currentText(), pngRestored ? QStringLiteral("16M") : QStringLiteral("B/W"));
        QCOMPARE(w.CBFilter->currentText(), pngRestored ? QStringLiteral("Sub") : QStringLiteral("Paeth"));
        QCOMPARE(w.CompressV->value(), pngRestored ? 7 : 1);
        QCOMPARE(w.CHKCrop->isChecked(), pngRestored);
    }

    // Sizes count 1 000 bytes to the kilobyte, as the main window's report does: a file of 714 300
    // bytes is "714 KB" in both windows (a 1 024-byte kilobyte made it 697 here), rounded down.
    void sizesInTheMainWindowsUnit_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("expected");
        // 714 300 divided by 1000 gives 714. The 1 024-byte kilobyte would give 697.
        QTest::newRow("714 300 bytes") << qint64(714'300) << 0 << "714 KB";
        QTest::newRow("1 023 bytes") << qint64(1'023) << 0 << "1 KB";
        // Rounded down: 999 bytes show as 0 KB, 1 023 as 1 KB, and 2 047 999 as 2047 KB.
        QTest::newRow("999 bytes") << qint64(999) << 0 << "0 KB";
        QTest::newRow("2 047 999 bytes") << qint64(2'047'999) << 0 << "2047 KB";
        QTest::newRow("in French") << qint64(714'300) << 1 << "714 Ko";
    }

    void sizesInTheMainWindowsUnit()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, language);
        QFETCH(QString, expected);
        ScopedTestDialogs dialogs;
        m_doc->language = language;
        // A small PNG made up to the size with bytes after its end, which readers skip.
        const QString path = writePicture(file("sized.png"), photoLike(12, 12));
        // The target size minus the PNG's own size gives the padding. The 999-byte row therefore
        // needs the 12 x 12 PNG to be smaller than 999 bytes.
        const qint64 padding = bytes - QFileInfo(path).size();
        QVERIFY(padding >= 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        // Appends zero bytes after the PNG's end, so the decode is unchanged while the file size
        // hits the row's figure.
        QCOMPARE(f.write(QByteArray(padding, '\0')), padding);
        f.close();
        QCOMPARE(QFileInfo(path).size(), bytes);
        ImageProcessingWindow w(*m_doc);
        w.show();
        QVERIFY(w.openImage(path));
        QCOMPARE(w.m_originalSize->text(), expected);
        QCOMPARE(w.m_resultSize->text(), expected);
    }

    // The window opens on the main window's image to hide, the picture most often re-encoded, and
    // takes it again at each showing since closing empties it. A file since removed leaves the window
    // empty without a message (any dialog would fail the test).
    void preloadsTheImageToHide_data()
    {
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("no image to hide") << "" << false;
        QTest::newRow("an image to hide") << "tohide.png" << true;
        QTest::newRow("its file removed since") << "gone.png" << false;
    }

    void preloadsTheImageToHide()
    {
        QFETCH(QString, hidden);
        QFETCH(bool, loaded);
        ScopedTestDialogs dialogs;
        const QString path = writePicture(file("tohide.png"), photoLike(300, 200));
        // An empty row gives a null hiddenPath. "gone.png" names a file that is never written.
        m_doc->hiddenPath = hidden.isEmpty() ? QString() : file(hidden);
        ImageProcessingWindow w(*m_doc);
        // Two showings check that the preload repeats after reject has emptied the window.
        for (int showing = 0; showing < 2; ++showing) {
            w.show();
            QCOMPARE(w.sourcePath(), loaded ? path : QString());
            QCOMPARE(w.RUN->isEnabled(), loaded);
            QCOMPARE(w.m_originalName->text(), loaded ? QStringLiteral("tohide.png      300 X 200") : QString());
            // Without a source, the JPG height falls back to MinimumTarget.
            QCOMPARE(w.m_jpegHeight->value(), loaded ? 200 : ImageProcessingWindow::MinimumTarget);
            w.reject();
            QVERIFY(w.sourcePath().isEmpty());
        }
        QVERIFY(dialogs->shown().empty());
    }

    // The open and save dialogs start in the folder last chosen in either, kept from one run to the
    // next, else in the user's Pictures folder (the home folder without one): never in the program's
    // own folder.
    void dialogsStartWhereThePicturesAre_data()
    {
        QTest::addColumn<bool>("picturesFolder");
        QTest::newRow("with a Pictures folder") << true;
        QTest::newRow("without a Pictures folder") << false;
    }

    void dialogsStartWhereThePicturesAre()
    {
        QFETCH(bool, picturesFolder);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The guard restores HOME and XDG_CONFIG_HOME even when a QCOMPARE returns early.
        // XDG_CONFIG_HOME is unset again when it was absent.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        // Both HOME and the configuration folder point inside the temporary home, so the start
        // folder computed here is the one the dialogs should use.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        if (picturesFolder)
            QVERIFY(QDir(home.path()).mkpath("Pictures"));
        const QString start = picturesFolder ? home.filePath("Pictures") : home.path();
        const QString holiday = m_out + "/holiday";
        QVERIFY(QDir().mkpath(holiday));
        const QString sea = writePicture(holiday + "/sea.png", photoLike(300, 200));
        ScopedTestDialogs dialogs;
        // Queues path as the reply to the next open dialog, clicks ImportImg, and returns the
        // folder that dialog started in.
        const auto openDialogStartsIn = [&dialogs](ImageProcessingWindow& w, const QString& path = QString()) {
            dialogs->answerOpenFile(path);
            w.ImportImg->click();
            return dialogs->shown().back().options.directory;
        };
        {
            ImageProcessingWindow w(*m_doc);
            w.show();
            QCOMPARE(openDialogStartsIn(w), start);
            // The dialog that picks sea still starts in the default folder. Only the next dialog
            // starts in holiday.
            QCOMPARE(openDialogStartsIn(w, sea), start);
            QCOMPARE(w.sourcePath(), sea);
            QCOMPARE(openDialogStartsIn(w), holiday);
            w.RUN->click();
            waitIdle(w);
            // The save dialog shares the remembered folder with the open dialog.
            dialogs->answerSaveFile(QString());
            w.SaveImg->click();
            QCOMPARE(dialogs->shown().back().options.directory, holiday);
            w.reject();
        }
        {
            // A new window still starts in holiday, so the folder is kept in the settings, not in
            // the window.
            ImageProcessingWindow again(*m_doc);
            again.show();
            QCOMPARE(openDialogStartsIn(again), holiday);
            again.reject();
        }
        // Once holiday is deleted, the remembered folder is not used, and the start falls back to
        // Pictures or the home folder.
        QVERIFY(QDir(holiday).removeRecursively());
        ImageProcessingWindow third(*m_doc);
        third.show();
        QCOMPARE(openDialogStartsIn(third), start);
    }

    void openingSizesAndTheAspectRule()
    {
        ScopedTestDialogs dialogs;
        auto w = opened(photoLike(1000, 667));
        // The name and the size are separated by six spaces, with a capital X between the
        // dimensions.
        QCOMPARE(w->m_originalName->text(), QStringLiteral("photo.png      1000 X 667"));
        QCOMPARE(w->m_originalSize->text(), QString::number(QFileInfo(file("photo.png")).size() / 1000) + " KB");
        QCOMPARE(w->m_resultSize->text(), w->m_originalSize->text());
        QCOMPARE(w->ResultView->imageWidth(), 1000);
        QCOMPARE(w->m_jpegWidth->value(), 1000);
        QCOMPARE(w->m_jpegHeight->value(), 667);
        QCOMPARE(w->m_pngWidth->value(), 1000);
        QCOMPARE(w->m_pngHeight->value(), 667);
        QVERIFY(w->RUN->isEnabled());
        QVERIFY(w->FitFree->isEnabled());
        QVERIFY(!w->SaveImg->isEnabled() && !w->SendVI->isEnabled() && !w->SendHI->isEnabled());
        QVERIFY(w->m_fitWidthButton->isEnabled() && w->m_fullScreenButton->isEnabled());
        QVERIFY(w->m_jpegWidth->isReadOnly());
        QVERIFY(!w->m_pngWidth->isReadOnly());

        // CHKResize and CHKCrop exclude each other: checking one unchecks the other.
        w->CHKResize->setChecked(true);
        QVERIFY(!w->CHKCrop->isChecked());
        w->CHKCrop->setChecked(true);
        QVERIFY(!w->CHKResize->isChecked());
        w->CHKResize->setChecked(true);

        // The aspect is kept: 400 times 667 over 1000 is 266.8, rounded to 267. 300 times 1000
        // over 667 is 449.8, rounded to 450.
        w->m_pngWidth->setValue(400);
        QCOMPARE(w->m_pngHeight->value(), 267);
        w->m_pngHeight->setValue(300);
        QCOMPARE(w->m_pngWidth->value(), 450);
        // The arrows step the width by one, and the left one stops at 200 on either side.
        w->m_pngWidthUp->click();
        QCOMPARE(w->m_pngWidth->value(), 451);
        w->m_pngWidthDown->click();
        QCOMPARE(w->m_pngWidth->value(), 450);
        w->m_pngWidth->setValue(300);
        QCOMPARE(w->m_pngHeight->value(), 200);
        // At 300 x 200, one step down would make the height 199.4, below 200, so the click changes
        // nothing.
        w->m_pngWidthDown->click();
        QCOMPARE(w->m_pngWidth->value(), 300);
        QCOMPARE(w->m_pngHeight->value(), 200);
        // The JPG page: the height takes typing, the width only its arrows.
        w->m_jpegHeight->setValue(200);
        QCOMPARE(w->m_jpegWidth->value(), 300);
        w->m_jpegWidthDown->click();
        QCOMPARE(w->m_jpegWidth->value(), 300);
        // 301 times 667 over 1000 is 200.8, so the height follows to 201.
        w->m_jpegWidthUp->click();
        QCOMPARE(w->m_jpegWidth->value(), 301);
        QCOMPARE(w->m_jpegHeight->value(), 201);
        w->m_jpegWidthDown->click();
        QCOMPARE(w->m_jpegWidth->value(), 300);
        QCOMPARE(w->m_jpegHeight->value(), 200);
    }

    void unreadablePictureLeavesTheWindowEmpty()
    {
        ScopedTestDialogs dialogs;
        auto w = opened(photoLike(300, 200));
        // A short file named .png that cannot be decoded, opened through the import button.
        QVERIFY(test::writeAll(file("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnot really", 18)));
        dialogs->answerOpenFile(file("broken.png"));
        dialogs->expectError();
        w->ImportImg->click();
        // Two dialogs are shown: the open dialog, then the error.
        QCOMPARE(dialogs->shown().size(), 2);
        // Never the program's own folder (dialogsStartWhereThePicturesAre says where).
        QVERIFY(!dialogs->shown().front().options.directory.startsWith(m_free));
        QVERIFY2(dialogs->lastText().contains("PNG"), qPrintable(dialogs->lastText()));
        QVERIFY(w->sourcePath().isEmpty());
        QVERIFY(!w->RUN->isEnabled());
        QVERIFY(w->OriginalView->isBlank());
        QVERIFY(w->m_originalName->text().isEmpty());
    }

    void applyWritesTheResultOffTheInterfaceThread()
    {
        ScopedTestDialogs dialogs;
        const Picture source = photoLike(640, 480);
        auto w = opened(source);
        w->TBQ->setValue(70);
        // The spy counts workFinished emissions, to show that one apply finishes exactly once.
        QSignalSpy finished(w.get(), &ImageProcessingWindow::workFinished);
        w->RUN->click();
        // Straight after the click the window reports busy, with RUN and PC disabled. The encode
        // has not finished on this thread.
        QVERIFY(w->isBusy());
        QVERIFY(!w->RUN->isEnabled());
        QVERIFY(!w->PC->isEnabled());
        QVERIFY(w->WorkStrip->isRunning());
        waitIdle(*w);
        QCOMPARE(finished.size(), 1);
        // The result goes to the installation's Temp folder, named after the source with
        // "-opt.jpg" appended.
        const QString result = m_free + "/Temp/photo.png-opt.jpg";
        QCOMPARE(w->resultPath(), result);
        const QByteArray first = test::readAll(result);
        // The same bytes as an encode on this thread with the page's settings.
        QCOMPARE(first, imaging::encodeJpegPage(source, w->jpegPage()).value());
        QCOMPARE(w->m_resultSize->text(), QString::number(first.size() / 1000) + " KB");
        QVERIFY(w->m_processingTime->text().startsWith("Processing time: "));
        QVERIFY(w->m_processingTime->text().endsWith(" s"));
        QCOMPARE(w->ResultView->picture(), imaging::decode(first).value());
        // Save and both send buttons turn on only after a result exists, and PC is enabled again.
        QVERIFY(w->SaveImg->isEnabled() && w->SendVI->isEnabled() && w->SendHI->isEnabled() && w->PC->isEnabled());

        // Each pass starts from the source picture: the same settings give the same file.
        w->RUN->click();
        waitIdle(*w);
        QCOMPARE(test::readAll(result), first);

        // PNG page, every target size under 200 raised to 200 first.
        w->PC->setCurrentIndex(1);
        w->CHKResize->setChecked(true);
        // A width of 120 is under 200, so the height is raised to 200 first. The width then
        // follows: 200 times 640 over 480 is 266.7, rounded to 267.
        w->m_pngWidth->setValue(120);
        w->RUN->click();
        waitIdle(*w);
        QCOMPARE(w->m_pngHeight->value(), 200);
        QCOMPARE(w->m_pngWidth->value(), 267);
        QCOMPARE(w->resultPath(), m_free + "/Temp/photo.png-opt.png");
        Result<Picture> png = imaging::decodeFile(w->resultPath());
        QVERIFY(png.ok());
        QCOMPARE(QSize(png->width(), png->height()), QSize(267, 200));
        QVERIFY(dialogs->shown().empty());
    }

    void narrowPngIsNotSaved()
    {
        ScopedTestDialogs dialogs;
        Picture thin = photoLike(30, 40);
        // Only columns 10 to 17 are opaque. Cropping to them leaves a picture 8 pixels wide, which
        // the PNG page does not save.
        std::vector<uint8_t> alpha(30 * 40, 0);
        for (int y = 0; y < 40; ++y)
            for (int x = 10; x < 18; ++x)
                alpha[size_t(y * 30 + x)] = 255; // 8 columns left after the crop
        thin.setAlphaPlane(alpha);
        auto w = opened(thin);
        w->PC->setCurrentIndex(1);
        w->RUN->click();
        waitIdle(*w);
        // No result path, no file and no processing time: the narrow result is dropped without a
        // message.
        QVERIFY(w->resultPath().isEmpty());
        QVERIFY(!QFileInfo::exists(m_free + "/Temp/photo.png-opt.png"));
        QVERIFY(w->m_processingTime->text().isEmpty());
    }

    void saveAsUsesTheSettingsOfTheLastApply()
    {
        ScopedTestDialogs dialogs;
        auto w = opened(photoLike(320, 240));
        w->TBQ->setValue(60);
        w->RUN->click();
        waitIdle(*w);
        // Captures the options used by the last apply, before TBQ is changed.
        const imaging::JpegOptions applied = w->jpegPage().encoder;
        w->TBQ->setValue(5);
        dialogs->answerSaveFile(file("saved.jpg"));
        w->SaveImg->click();
        QCOMPARE(dialogs->shown().back().title, QStringLiteral("Save optimized image"));
        QCOMPARE(dialogs->shown().back().text, QStringLiteral("JPEG Image(*.jpg)"));
        QCOMPARE(dialogs->shown().back().options.defaultSuffix, QStringLiteral("jpg"));
        // The saved bytes equal an encode with the applied options, not with the quality of 5 set
        // afterwards.
        QCOMPARE(test::readAll(file("saved.jpg")), imaging::encodeJpegOnly(w->ResultView->picture(), applied).value());
        // The status gives the native path and the size divided by 1000, and is shown for 10 000
        // ms.
        QCOMPARE(m_doc->statusText, QStringLiteral("Saved %1: %2 KB")
                                        .arg(QDir::toNativeSeparators(file("saved.jpg")))
                                        .arg(QFileInfo(file("saved.jpg")).size() / 1000));
        QCOMPARE(m_doc->statusMs, 10000);

        // A save that fails says so and claims nothing in the status bar.
        m_doc->statusText.clear();
        // A folder path cannot be written as a file, so the save fails with an error and leaves
        // statusText empty.
        dialogs->answerSaveFile(m_free); // a folder: cannot be written as a file
        dialogs->expectError();
        w->SaveImg->click();
        QVERIFY(m_doc->statusText.isEmpty());

        m_doc->language = 1;
        dialogs->answerSaveFile(file("enregistre.jpg"));
        w->SaveImg->click();
        QCOMPARE(m_doc->statusText, QString::fromUtf16(u"Enregistr\u00E9 %1 : %2 Ko")
                                        .arg(QDir::toNativeSeparators(file("enregistre.jpg")))
                                        .arg(QFileInfo(file("enregistre.jpg")).size() / 1000));
    }

    void sendToTheMainWindow()
    {
        ScopedTestDialogs dialogs;
        auto w = opened(photoLike(320, 240));
        w->RUN->click();
        waitIdle(*w);
        const QString result = w->resultPath();
        w->SendVI->click();
        // Sending to the visible image imports the result path itself and leaves the window open.
        QCOMPARE(m_doc->visibleImports, QStringList{result});
        QVERIFY(w->isVisible());

        // No usable visible image: refused with the message, nothing copied.
        m_doc->visible.setPicture(photoLike(150, 300));
        dialogs->expectInformation();
        w->SendHI->click();
        QCOMPARE(dialogs->lastText(),
                 QStringLiteral("You must load a visible image before you can load an image to hide."));
        QVERIFY(m_doc->hiddenImports.isEmpty());
        QVERIFY(!QFileInfo::exists(result + "-hide"));

        m_doc->visible.setPicture(photoLike(400, 300));
        w->SendHI->click();
        // The image to hide is given a copy at result plus "-hide", with the same bytes. The
        // original result stays, and the window closes.
        QCOMPARE(m_doc->hiddenImports, QStringList{result + "-hide"});
        QCOMPARE(test::readAll(result + "-hide"), test::readAll(result));
        QVERIFY(QFileInfo::exists(result));
        QVERIFY(!w->isVisible());
        // Closing reset the window.
        QVERIFY(w->resultPath().isEmpty());
        QVERIFY(w->ResultView->isBlank());
        QVERIFY(!w->RUN->isEnabled());
    }

    void settingsAreStored()
    {
        ScopedTestDialogs dialogs;
        {
            ImageProcessingWindow w(*m_doc);
            w.show();
            w.TBQ->setValue(66);
            w.CBPhotoM->setCurrentIndex(1);
            w.m_jpegResizeBox->setChecked(true);
            w.CHKOriginal->setChecked(true);
            w.m_zoomFilterAction->setChecked(false);
            w.ColorBackground->setColour(QColor(1, 2, 3));
            w.PC->setCurrentIndex(1);
            // Closing stores the settings, so they must be on disk before the second window is
            // built.
            w.close();
        }
        SettingsFile& s = programSettings();
        QCOMPARE(s.value("ConvAndOpt", "TBQ.Position").value_or(""), QStringLiteral("66"));
        QCOMPARE(s.value("ConvAndOpt", "VQuality.Text").value_or(""), QStringLiteral("66"));
        QCOMPARE(s.value("ConvAndOpt", "CBPhotoM.ItemIndex").value_or(""), QStringLiteral("1"));
        QCOMPARE(s.value("ConvAndOpt", "PC.TabIndex").value_or(""), QStringLiteral("1"));
        // Check boxes are stored as "TRUE" or "FALSE". Because resize and crop exclude each other,
        // checking the JPG resize box leaves crop FALSE.
        QCOMPARE(s.value("ConvAndOpt", "CHKResize2.Checked").value_or(""), QStringLiteral("TRUE"));
        QCOMPARE(s.value("ConvAndOpt", "CHKCrop2.Checked").value_or(""), QStringLiteral("FALSE"));
        ImageProcessingWindow again(*m_doc);
        again.show();
        QCOMPARE(again.TBQ->value(), 66);
        QCOMPARE(again.CBPhotoM->currentIndex(), 1);
        QVERIFY(again.m_jpegResizeBox->isChecked());
        QVERIFY(again.CHKOriginal->isChecked());
        QVERIFY(!again.m_zoomFilterAction->isChecked());
        QCOMPARE(again.ColorBackground->colour(), QColor(1, 2, 3));
        QCOMPARE(again.PC->currentIndex(), 1);
    }

    // Fit: the result fits the room the payload leaves, and one quality step higher would not.
    void fitChoosesTheBestQualityThatFits()
    {
        ScopedTestDialogs dialogs;
        m_doc->text = QStringLiteral("a few words\nto hide\n");
        m_doc->visible.setPicture(photoLike(400, 300)); // 44 992 bytes of capacity
        const Picture source = photoLike(900, 600);
        auto w = opened(source);
        dialogs->expectInformation();
        // While a fit runs, FitFree turns into an enabled Cancel button and RUN is disabled.
        w->FitFree->click();
        QVERIFY(w->isBusy());
        QCOMPARE(w->FitFree->text(), QStringLiteral("Cancel"));
        QVERIFY(w->FitFree->isEnabled());
        QVERIFY(!w->RUN->isEnabled());
        waitIdle(*w);
        QCOMPARE(dialogs->shown().size(), 1);
        const QString report = dialogs->lastText();
        const int q = w->TBQ->value();
        // The report names the chosen quality, read back from TBQ, and the unchanged 900 by 600
        // size.
        QVERIFY2(report.startsWith(QStringLiteral("Quality %1, 900 \u00D7 600: ").arg(q)), qPrintable(report));
        QVERIFY(report.endsWith(" KB free"));
        QCOMPARE(w->FitFree->text(), QStringLiteral("Fit to free space"));

        const QString result = m_free + "/Temp/photo.png-opt.jpg";
        QCOMPARE(w->resultPath(), result);
        const QByteArray bytes = test::readAll(result);
        QCOMPARE(bytes, imaging::encodeJpegPage(source, w->jpegPage()).value());
        Result<payload::SaveBudget> budget = w->saveBudget();
        QVERIFY(budget.ok());
        // The fit is tight: quality q leaves room of zero or more, while q plus 1 overflows the
        // same budget.
        QVERIFY(payload::roomLeft(*budget, bytes).value() >= 0);
        QVERIFY(q < 100);
        imaging::JpegPage higher = w->jpegPage();
        higher.encoder.quality = q + 1;
        QVERIFY(payload::roomLeft(*budget, imaging::encodeJpegPage(source, higher).value()).value() < 0);

        // Sent as the image to hide and saved through Save As, the reader reveals it.
        w->SendHI->click();
        const QString copy = result + "-hide";
        m_doc->hiddenPath = copy;
        // The fake document is set up as the main window would be after the send, so that Save As
        // embeds the JPEG.
        m_doc->formatCode = payload::FormatJpeg;
        m_doc->hidden.setPicture(imaging::decode(bytes).value());
        SaveAsWindow save(*m_doc);
        save.show();
        save.setFolder(m_out);
        save.m_fileNameEdit->setText("fitted");
        save.m_groupCombo->setCurrentIndex(save.m_groupCombo->findText(ReservedGroup));
        save.m_okButton->click();
        QCOMPARE(m_doc->documentCalls, 1);
        // Runs the reveal command on the saved carrier, with this case's reader folder. Exit code
        // 0 and matching outputs prove the round trip.
        test::Run r = test::runOrvelle({"reveal", "--reader-dir", m_reader, "--image-out", file("got.jpg"),
                                        "--text-out", file("got.txt"), file("fitted.png")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(test::readAll(file("got.jpg")), bytes);
        QCOMPARE(test::readAll(file("got.txt")), QByteArray("a few words\nto hide\n"));
    }

    // With stealth chosen, Fit to free space aims at the stealth budget: the estimate the main
    // window's report makes of the result fits the budget, where the fit aimed at the ordinary room
    // would overflow it; one quality step higher does not fit.
    void fitAimsAtTheStealthBudget()
    {
        ScopedTestDialogs dialogs;
        const QString typed = QStringLiteral("a few words\nto hide\n");
        m_doc->text = typed;
        Picture visible = photoLike(800, 600);
        m_doc->visible.setPicture(visible);
        const Picture source = photoLike(900, 600);
        const qint64 budget = stealth::capacity(visible.rasterView(), visible.alpha());
        // Estimates the text's share of the budget: the characters plus an extra count for each
        // newline, divided by 2.2. The typed text has 20 characters and 2 newlines, so 22 divided
        // by 2.2 gives 10.
        const qint64 textEstimate = qRound64((typed.size() + typed.count('\n')) / 2.2);

        auto fitted = [&](bool stealth) {
            m_doc->stealth = stealth;
            auto w = opened(source);
            dialogs->expectInformation();
            w->FitFree->click();
            waitIdle(*w);
            // QCOMPARE returns from the function it is in, so it runs inside a void lambda. The
            // outer lambda returns a pair.
            [&] { QCOMPARE(dialogs->shown().size(), size_t(1)); }();
            dialogs->clearShown();
            return std::make_pair(w->jpegPage(), test::readAll(w->resultPath()));
        };
        const auto [ordinaryPage, ordinary] = fitted(false);
        // A precondition: the ordinary fit must overflow the stealth budget, or the case would
        // prove nothing.
        QVERIFY2(ordinary.size() + textEstimate > budget, "the ordinary room must hold more than the budget");
        const auto [stealthPage, bytes] = fitted(true);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(bytes.size() + textEstimate <= budget);
        // Aiming at the stealth budget forces a lower quality than the ordinary fit chose.
        QVERIFY(stealthPage.encoder.quality < ordinaryPage.encoder.quality);

        auto w = opened(source);
        Result<payload::SaveBudget> saved = w->saveBudget();
        QVERIFY(saved.ok());
        QVERIFY(payload::roomLeft(*saved, bytes).value() >= 0);
        imaging::JpegPage higher = stealthPage;
        higher.encoder.quality += 1;
        QVERIFY(payload::roomLeft(*saved, imaging::encodeJpegPage(source, higher).value()).value() < 0);
    }

    void fitWithNothingThatFitsTheStealthBudget()
    {
        ScopedTestDialogs dialogs;
        m_doc->stealth = true;
        // Stealth is on with a small visible picture, so even the smallest candidate fails and the
        // message names the stealth budget.
        m_doc->visible.setPicture(photoLike(200, 150)); // 11 242 bytes of room, far less of it for stealth
        auto w = opened(photoLike(600, 400));
        dialogs->expectInformation();
        w->FitFree->click();
        waitIdle(*w);
        QCOMPARE(dialogs->lastText(), QString::fromUtf8("Even at 200 \u00D7 200 the picture does not fit into the "
                                                        "stealth budget of the visible image. Nothing was changed."));
        QVERIFY(w->resultPath().isEmpty());
    }

    void fitOnThePngPageLowersTheColours()
    {
        ScopedTestDialogs dialogs;
        m_doc->visible.setPicture(photoLike(500, 400));
        auto w = opened(photoLike(300, 200));
        w->PC->setCurrentIndex(1);
        dialogs->expectInformation();
        w->FitFree->click();
        waitIdle(*w);
        // On the PNG page, the fit lowers CBColor instead of the quality, and reports the colour
        // count with the size.
        QVERIFY2(dialogs->shown().back().text.startsWith("Color 256, 300 \u00D7 200: "),
                 qPrintable(dialogs->lastText()));
        QCOMPARE(w->CBColor->currentText(), QStringLiteral("256"));
        QCOMPARE(w->resultPath(), m_free + "/Temp/photo.png-opt.png");
    }

    void fitWithNothingThatFitsChangesNothing()
    {
        ScopedTestDialogs dialogs;
        m_doc->visible.setPicture(photoLike(60, 40)); // 892 bytes: not even a 200 x 200 JPEG
        auto w = opened(photoLike(600, 400));
        w->TBQ->setValue(77);
        w->RUN->click();
        waitIdle(*w);
        const QByteArray before = test::readAll(w->resultPath());
        const QString label = w->m_resultSize->text();
        dialogs->expectInformation();
        w->FitFree->click();
        waitIdle(*w);
        QCOMPARE(dialogs->shown().size(), 1);
        QVERIFY(dialogs->lastText().startsWith("Even at 200 \u00D7 200"));
        // A fit that finds nothing keeps the earlier quality, resize box, result file and size
        // label exactly as they were.
        QCOMPARE(w->TBQ->value(), 77);
        QVERIFY(!w->m_jpegResizeBox->isChecked());
        QCOMPARE(test::readAll(w->resultPath()), before);
        QCOMPARE(w->m_resultSize->text(), label);
    }

    void cancelledFitLeavesTheWindowAsItWas()
    {
        ScopedTestDialogs dialogs;
        m_doc->visible.setPicture(photoLike(400, 300));
        auto w = opened(photoLike(1600, 1200));
        w->FitFree->click();
        QVERIFY(w->isBusy());
        // The second click is the Cancel. The window must then show no message, no result and the
        // settings it had before.
        w->FitFree->click(); // Cancel
        waitIdle(*w);
        QVERIFY(dialogs->shown().empty());
        QCOMPARE(w->TBQ->value(), 85);
        QVERIFY(!w->m_jpegResizeBox->isChecked());
        QVERIFY(w->resultPath().isEmpty());
        QVERIFY(!QFileInfo::exists(m_free + "/Temp/photo.png-opt.jpg"));
        QCOMPARE(w->FitFree->text(), QStringLiteral("Fit to free space"));
        QVERIFY(w->RUN->isEnabled() && w->FitFree->isEnabled() && w->PC->isEnabled());
    }

    void viewButtonsHelpAndFullScreen()
    {
        ScopedTestDialogs dialogs;
        auto w = opened(photoLike(800, 600));
        w->RUN->click();
        waitIdle(*w);
        w->CHKOriginal->setChecked(true);
        // With CHKOriginal checked, full size applies to both views.
        w->m_fullSizeButton->click();
        QCOMPARE(w->ResultView->zoom(), 100.0);
        QCOMPARE(w->OriginalView->zoom(), 100.0);
        w->CHKOriginal->setChecked(false);
        // With CHKOriginal unchecked, fit width changes only the result view.
        w->m_fitWidthButton->click();
        QVERIFY(w->ResultView->zoom() < 100.0);
        QCOMPARE(w->OriginalView->zoom(), 100.0);
        w->m_fullScreenButton->click();
        QCOMPARE(m_doc->fullScreenCalls, 1);
        QStringList pages;
        // Replaces the page opener, so the help button records its page instead of opening one.
        w->setPageOpener([&pages](const QString& page) {
            pages << page;
            return Status();
        });
        w->m_helpButton->click();
        QCOMPARE(pages, QStringList{"/help-3-1"});
    }
};

QTEST_MAIN(TestImageProcessing)
#include "test_imageprocessing.moc"
