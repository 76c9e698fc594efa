// "PNG Container" (Form8) over the fake document.
#include "common/colourbutton.h"
#include "common/settingsfile.h"
#include "common/testdialogs.h"
#include "composer/containerwindow.h"
#include "fakedocument.h"
#include "imaging/codecs.h"
#include "imaging/widgets/imageview.h"
#include "support/testsupport.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvelle;

// Each case gets its own installation and its own settings file, so values a window stores on
// closing reach only the case that wrote them.
class TestContainer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;
    int m_case = 0;
    std::unique_ptr<test::FakeDocument> m_doc;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString base = m_dir.filePath(QStringLiteral("i%1").arg(++m_case));
        QVERIFY(test::makeInstallation(base));
        m_free = base + "/Orvelle Free";
        m_doc = std::make_unique<test::FakeDocument>(m_free);
        // programSettings is shared by the whole process. Pointing it at a per-case file keeps
        // each case's stored sizes and choices apart.
        QVERIFY(programSettings().setFileName(base + "/settings.ini").ok());
    }

    void estimateFollowsTheSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("line");
        // The estimate is width x height x 0.375 bytes, shown in KB of 1000 and rounded: 500 x 500
        // gives 93750, which is 94 KB.
        QTest::newRow("500 x 500") << 500 << 500 << "Available space = 94 KB";
        QTest::newRow("200 x 200") << 200 << 200 << "Available space = 15 KB";
        // 9999 x 9999 x 0.375 = 37492500.4 bytes, which rounds up to 37493 KB.
        QTest::newRow("9999 x 9999") << 9999 << 9999 << "Available space = 37493 KB";
    }

    void estimateFollowsTheSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, line);
        ScopedTestDialogs dialogs;
        ContainerWindow w(*m_doc);
        QCOMPARE(w.objectName(), QStringLiteral("Form8"));
        w.show();
        // Before any size changes, the label shows 0 KB.
        QCOMPARE(w.LabelSpace->text(), QStringLiteral("Available space = 0 KB"));
        // 500 is the starting value. Stepping through 501 makes the spin box report a change even
        // when the wanted size equals it.
        w.SpinW->setValue(width == 500 ? 501 : width);
        w.SpinW->setValue(width);
        w.SpinH->setValue(height == 500 ? 501 : height);
        w.SpinH->setValue(height);
        QCOMPARE(w.LabelSpace->text(), line);
    }

    void generateMakesTheContainerFile_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("clear") << true;
        QTest::newRow("solid") << false;
    }

    void generateMakesTheContainerFile()
    {
        QFETCH(bool, clear);
        ScopedTestDialogs dialogs;
        ContainerWindow w(*m_doc);
        w.show();
        QVERIFY(w.RUN->isEnabled());
        QVERIFY(!w.SaveImg->isEnabled() && !w.SendVI->isEnabled());
        (clear ? w.RBClear : w.RBPlain)->setChecked(true);
        w.ColorBackground->setColour(QColor(200, 100, 50));
        w.SpinW->setValue(150);
        w.SpinH->setValue(260);
        w.RUN->click();
        // A width of 150 comes back as 200 while 260 stays, so the container is 200 x 260.
        QCOMPARE(w.SpinW->value(), 200);
        QCOMPARE(w.SpinH->value(), 260);
        const QString path = m_free + (clear ? "/Temp/Transparent-img.png" : "/Temp/PlainColour-img.png");
        QCOMPARE(w.containerPath(), path);
        QVERIFY(w.SaveImg->isEnabled() && w.SendVI->isEnabled());
        QCOMPARE(w.LabelSpace->text(), QStringLiteral("Available space = 20 KB")); // 200 x 260 x 0.375 / 1000 = 19.5
        const QByteArray bytes = test::readAll(path);
        // In a PNG file, byte 24 is the IHDR bit depth and byte 25 the colour type: 8 signature
        // bytes, 8 bytes of chunk length and type, then 4 bytes each for width and height.
        QCOMPARE(uchar(bytes[25]), uchar(6)); // RGBA
        QCOMPARE(uchar(bytes[24]), uchar(8)); // 8 bits a sample
        Result<Picture> p = imaging::decode(bytes);
        QVERIFY(p.ok());
        QCOMPARE(QSize(p->width(), p->height()), QSize(200, 260));
        QVERIFY(p->hasAlpha());
        for (int i = 0; i < 200 * 260; ++i) {
            // bgr holds three bytes a pixel in blue, green, red order, so the colour (200, 100,
            // 50) reads as 50, 100, 200.
            const uint8_t* px = p->bgr() + 3 * i;
            // A clear container is fully transparent black, and a solid one is opaque background
            // colour.
            if (clear)
                QVERIFY(p->alpha()[i] == 0 && px[0] == 0 && px[1] == 0 && px[2] == 0);
            else
                QVERIFY(p->alpha()[i] == 255 && px[0] == 50 && px[1] == 100 && px[2] == 200);
        }
        QCOMPARE(w.Preview->imageWidth(), 200);

        // Save As writes the preview's picture; Send closes and hands the file to the main window.
        dialogs->answerSaveFile(m_dir.filePath("copy.png"));
        w.SaveImg->click();
        QCOMPARE(dialogs->shown().back().title, QStringLiteral("Save optimized image"));
        QCOMPARE(dialogs->shown().back().options.defaultSuffix, QStringLiteral("png"));
        QCOMPARE(imaging::decodeFile(m_dir.filePath("copy.png")).value(), *p);
        // The main window's status bar says where the copy went.
        QCOMPARE(m_doc->statusText, QStringLiteral("Saved %1: %2 KB")
                                        .arg(QDir::toNativeSeparators(m_dir.filePath("copy.png")))
                                        .arg(QFileInfo(m_dir.filePath("copy.png")).size() / 1000));
        QCOMPARE(m_doc->statusMs, 10000);
        w.SendVI->click();
        QVERIFY(!w.isVisible());
        // Send hands over the path exactly once, and the file stays on disk for the main window.
        QCOMPARE(m_doc->containerImports, QStringList{path});
        QVERIFY(QFileInfo::exists(path));
        // Closed: cleared, and showing again enables only Generate.
        QVERIFY(w.Preview->isBlank());
        QVERIFY(w.containerPath().isEmpty());
        w.show();
        QVERIFY(w.RUN->isEnabled());
        QVERIFY(!w.SaveImg->isEnabled() && !w.SendVI->isEnabled());
    }

    void unwritableContainerIsNotOffered_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("reason");
        // A folder where the file should go: the finished file cannot take its place.
        QTest::newRow("folder in the file's place") << "Temp/Transparent-img.png"
                                                    << "refers to a directory";
        // A file where the folder should be: nothing can be written under it.
        QTest::newRow("file in the folder's place") << "Temp"
                                                    << "Cannot create the folder";
    }

    // A container that cannot be written is not offered: the commands stay off, the path of the
    // previous container is dropped, and the message says why.
    void unwritableContainerIsNotOffered()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, reason);
        ScopedTestDialogs dialogs;
        ContainerWindow w(*m_doc);
        w.show();
        w.RBPlain->setChecked(true);
        // A first container is written successfully, so there is an earlier path that the failed
        // run must drop.
        w.RUN->click();
        const QString earlier = m_free + "/Temp/PlainColour-img.png";
        QCOMPARE(w.containerPath(), earlier);
        QVERIFY(w.SendVI->isEnabled());

        const QString blocked = m_free + '/' + blocker;
        // The Temp row puts a file where the folder should be. The other row makes a folder at the
        // transparent container's own path.
        if (blocker == QLatin1String("Temp")) {
            QVERIFY(QDir(blocked).removeRecursively());
            QVERIFY(test::writeAll(blocked, "not a folder"));
        } else {
            QVERIFY(QDir().mkpath(blocked));
        }
        // Switching to Transparent aims the next run at Transparent-img.png, the path the folder
        // row blocks.
        w.RBClear->setChecked(true);
        dialogs->expectError();
        w.RUN->click();
        QVERIFY(!w.SaveImg->isEnabled());
        QVERIFY(!w.SendVI->isEnabled());
        QVERIFY(w.containerPath().isEmpty());
        QVERIFY(w.Preview->isBlank());
        QVERIFY2(dialogs->lastText().startsWith(QStringLiteral("The container could not be written.\n")),
                 qPrintable(dialogs->lastText()));
        QVERIFY2(dialogs->lastText().contains(reason), qPrintable(dialogs->lastText()));
        // Nothing is sent, least of all the earlier file.
        w.sendToVisible();
        QVERIFY(m_doc->containerImports.isEmpty());
        QVERIFY(w.isVisible());

        // Once the way is clear the next container is written and offered again.
        if (blocker == QLatin1String("Temp"))
            QVERIFY(QFile::remove(blocked));
        else
            QVERIFY(QDir(blocked).removeRecursively());
        // With the blocker gone, the same window writes and offers the container again without
        // being reopened.
        w.RUN->click();
        QCOMPARE(w.containerPath(), m_free + "/Temp/Transparent-img.png");
        QVERIFY(w.SaveImg->isEnabled() && w.SendVI->isEnabled());
    }

    void equalValueSwitch()
    {
        ScopedTestDialogs dialogs;
        ContainerWindow w(*m_doc);
        w.show();
        w.SpinW->setValue(320);
        // While not locked, the height keeps its starting value of 500.
        QCOMPARE(w.SpinH->value(), 500);
        // Turning the lock on copies the width into the height at once.
        w.m_keepRatioButton->click();
        QVERIFY(w.m_keepRatioButton->isChecked());
        QCOMPARE(w.SpinH->value(), 320);
        w.SpinW->setValue(640);
        QCOMPARE(w.SpinH->value(), 640);
        // A height change does not move the width. 640 x 480 x 0.375 = 115200 bytes, which is 115
        // KB.
        w.SpinH->setValue(480);
        QCOMPARE(w.SpinW->value(), 640);
        QCOMPARE(w.LabelSpace->text(), QStringLiteral("Available space = 115 KB"));
        w.m_keepRatioButton->click();
        // Once unlocked again, a width change no longer moves the height.
        w.SpinW->setValue(700);
        QCOMPARE(w.SpinH->value(), 480);
    }

    void restoreTextsAndStoredSettings()
    {
        ScopedTestDialogs dialogs;
        {
            ContainerWindow w(*m_doc);
            w.show();
            w.SpinW->setValue(800);
            w.SpinH->setValue(300);
            w.RBClear->setChecked(true);
            w.ColorBackground->setColour(Qt::black);
            // Answering No leaves every value as it was.
            dialogs->answerQuestion(false);
            w.m_restoreButton->click();
            QCOMPARE(w.SpinW->value(), 800);
            dialogs->answerQuestion(true);
            w.m_restoreButton->click();
            QCOMPARE(dialogs->lastText(), QStringLiteral("Restore original settings for PNG Container?"));
            // Yes brings back the starting values: 500 x 500, a solid fill and white.
            QCOMPARE(w.SpinW->value(), 500);
            QCOMPARE(w.SpinH->value(), 500);
            QVERIFY(w.RBPlain->isChecked());
            QCOMPARE(w.ColorBackground->colour(), QColor(Qt::white));
            w.SpinW->setValue(640);
            // The lock copies 640 into the height, which is why both sizes are stored as 640.
            w.m_keepRatioButton->click();
            w.close();
        }
        SettingsFile& s = programSettings();
        // Values are stored under ConvAndOpt, keyed by widget name and property, with booleans
        // written as TRUE.
        QCOMPARE(s.value("ConvAndOpt", "SpinW.Value").value_or(""), QStringLiteral("640"));
        QCOMPARE(s.value("ConvAndOpt", "SpinH.Value").value_or(""), QStringLiteral("640"));
        QCOMPARE(s.value("ConvAndOpt", "Lock1.Down").value_or(""), QStringLiteral("TRUE"));
        QCOMPARE(s.value("ConvAndOpt", "RBPlain.Checked").value_or(""), QStringLiteral("TRUE"));
        QVERIFY(s.value("ConvAndOpt", "ColorBackground.ColorValue").has_value());

        m_doc->language = 1;
        ContainerWindow fr(*m_doc);
        fr.show();
        // A new window reads the stored sizes and the lock back.
        QCOMPARE(fr.SpinW->value(), 640);
        QVERIFY(fr.m_keepRatioButton->isChecked());
        QCOMPARE(fr.windowTitle(), QStringLiteral("Contenant PNG"));
        QCOMPARE(fr.RUN->text(), QStringLiteral("G\u00E9n\u00E9rer"));
        QCOMPARE(fr.RBClear->text(), QStringLiteral("Transparent"));
        // The estimate again reads 0 KB on opening, even with stored sizes.
        QCOMPARE(fr.LabelSpace->text(), QStringLiteral("Espace disponible = 0 KB"));
        QStringList pages;
        fr.setPageOpener([&pages](const QString& page) {
            pages << page;
            return Status();
        });
        fr.m_helpButton->click();
        // In French, the help button asks for /fr/aide-2-2.
        QCOMPARE(pages, QStringList{"/fr/aide-2-2"});
    }
};

// The moc include is needed for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TestContainer)
#include "test_container.moc"
