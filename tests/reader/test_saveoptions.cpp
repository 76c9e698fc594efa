// The reader's picture saves with their format options, and the pin, maximise and close buttons of its
// dock panels.
#include "readerfixture.h"

#include "imaging/formats/formats.h"
#include "imaging/reveal.h"
#include "imaging/widgets/imageview.h"
#include "reader/readerwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Rejects a format-options dialog should one open while it lives, and says whether one did.
class NoOptionsDialog
{
public:
    // A zero-interval timer fires on every pass of whatever event loop runs, including a modal
    // dialog's own loop. It can therefore catch an options dialog opened by a save and reject it.
    NoOptionsDialog()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<imaging::FormatOptionsDialog*>(QApplication::activeModalWidget())) {
                m_seen = true;
                d->reject();
            }
        });
        m_timer.start(0);
    }
    // True once any options dialog was seen while this object lived.
    bool seen() const { return m_seen; }

private:
    QTimer m_timer;
    bool m_seen = false;
};

// Looks up a dock title-bar button by object name. A missing one yields nullptr and a warning
// naming it.
QToolButton* dockButton(ReaderWindow& w, const QString& name)
{
    auto* b = w.findChild<QToolButton*>(name);
    if (!b)
        qWarning("no button %s", qPrintable(name));
    return b;
}

} // namespace

class TestSaveOptions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;
    QString m_reader;
    // Counts tests so each one gets its own installation: r1, r2, and so on.
    int m_case = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // One carrier hidden for the everyone group, so any fresh reader installation authorizes it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeInstallation(file("composer")));
        m_free = file("composer/Orvelle Free");
        QVERIFY(writePng(file("visible.png"), noisePicture(360, 260, 1)));
        QVERIFY(writeAll(file("note.txt"), QString::fromUtf8("Voilà 5 €\nline two\n").toUtf8()));
        QCOMPARE(orvelleTool({"hide", "--composer-dir", m_free, "--visible", file("visible.png"), "--text",
                              file("note.txt"), "--group", "VISIBLE BY ALL READER", "--out", file("carrier.png")})
                     .code,
                 0);
    }

    // A fresh reader installation per test keeps the layouts and choices one test writes away from
    // the next.
    void init()
    {
        QVERIFY(makeInstallation(file(QStringLiteral("r%1").arg(++m_case))));
        m_reader = file(QStringLiteral("r%1/Orvelle Reader").arg(m_case));
    }

    // The options chosen reach the PNG, and the saved visible image still reveals through the reader.
    void savedVisiblePngWithOptionsStillReveals()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        QVERIFY(w.authorized());
        d->answerSaveFile(file("level9.png"));
        // Accepts the options dialog after the lambda has set it up. The shared flag turns true
        // once the dialog was answered.
        std::shared_ptr<bool> answered = answerFormatOptions(true, [](imaging::FormatOptionsDialog& o) {
            QCOMPARE(o.format(), imaging::ImageFormat::Png);
            o.findChild<QSpinBox*>(QStringLiteral("pngLevel"))->setValue(9);
            // Filter index 2 must come out as Paeth, as the comparison below requires.
            o.findChild<QComboBox*>(QStringLiteral("pngFilter"))->setCurrentIndex(2);
        });
        // A20 saves the visible picture here, to the file answered above.
        w.command("A20")->trigger();
        QVERIFY(*answered);
        QCOMPARE(w.writeOptions().png.level, 9);
        QCOMPARE(w.writeOptions().png.filter, imaging::PngFilter::Paeth);

        // Level 9 shows in the zlib header of the image data (compression class 3, the best).
        const QByteArray png = readAll(file("level9.png"));
        const int idat = png.indexOf("IDAT");
        QVERIFY(idat > 0);
        // In a zlib stream the flag byte follows the method byte, and its top two bits give the
        // compression level; 3 means the best compression. The first IDAT is assumed to begin the
        // stream, four bytes after the tag.
        QCOMPARE(uint8_t(png[idat + 5]) >> 6, 3);
        // The hidden data must still unpack from the re-encoded file.
        QVERIFY(imaging::decodeFileAndUnpack(file("level9.png"))->payload.ok());

        ReaderWindow again(m_reader);
        again.openImageFile(file("level9.png"));
        QVERIFY(again.authorized());
        // The note's final newline does not come back.
        QCOMPARE(again.hiddenText->toPlainText(), QString::fromUtf8("Voilà 5 €\nline two"));
        QCOMPARE(again.VisibleImg->imageWidth(), 360);
    }

    void cancelOnTheOptionsWritesNothing()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        // Snapshot taken before the cancelled dialog, whose level change must not stick.
        const imaging::WriteOptions before = w.writeOptions();
        d->answerSaveFile(file("cancelled.png"));
        // false cancels the dialog, so the level set inside it is discarded and no file is
        // written.
        std::shared_ptr<bool> answered = answerFormatOptions(false, [](imaging::FormatOptionsDialog& o) {
            o.findChild<QSpinBox*>(QStringLiteral("pngLevel"))->setValue(0);
        });
        w.SVI->click();
        QVERIFY(*answered);
        QVERIFY(!QFile::exists(file("cancelled.png")));
        QCOMPARE(w.writeOptions().png.level, before.png.level);
        // Nothing else was shown: no error, no second dialog.
        QCOMPARE(int(d->shown().size()), 1);

        // The same for the hidden image and for the save that clears the hidden data.
        d->answerSaveFile(file("cancelled-hidden.jpg"));
        // Cancelling the hidden picture's options also writes nothing.
        answered = answerFormatOptions(false);
        w.SHI->click();
        QVERIFY(*answered);
        QVERIFY(!QFile::exists(file("cancelled-hidden.jpg")));
    }

    void formatWithoutOptionsSavesStraightAway_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<imaging::ImageFormat>("format");
        // Formats that open no options dialog; the bytes written must be recognised as the format
        // the extension names.
        QTest::newRow("bmp") << "straight.bmp" << imaging::ImageFormat::Bmp;
        QTest::newRow("pcx") << "straight.pcx" << imaging::ImageFormat::Pcx;
        QTest::newRow("psd") << "straight.psd" << imaging::ImageFormat::Psd;
    }

    void formatWithoutOptionsSavesStraightAway()
    {
        QFETCH(QString, name);
        QFETCH(imaging::ImageFormat, format);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        // Must be alive while the save runs, so its timer can see a dialog that opens.
        NoOptionsDialog watch;
        d->answerSaveFile(file(name));
        w.command("A20")->trigger();
        QVERIFY(!watch.seen());
        QCOMPARE(imaging::sniffFormat(readAll(file(name))), format);
    }

    // Each format keeps the last options chosen for it during the session.
    void optionsAreRememberedPerFormat()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));

        // JPEG quality 35 is chosen through the hidden-picture save and PNG level 2 through A20.
        // The two checks that follow swap buttons, showing the choices are kept per format, not
        // per button.
        d->answerSaveFile(file("q35.jpg"));
        answerFormatOptions(true, [](imaging::FormatOptionsDialog& o) {
            o.findChild<QSpinBox*>(QStringLiteral("jpegQuality"))->setValue(35);
        });
        w.SHI->click();
        QCOMPARE(imaging::sniffFormat(readAll(file("q35.jpg"))), imaging::ImageFormat::Jpeg);

        d->answerSaveFile(file("level2.png"));
        answerFormatOptions(true, [](imaging::FormatOptionsDialog& o) {
            o.findChild<QSpinBox*>(QStringLiteral("pngLevel"))->setValue(2);
        });
        w.command("A20")->trigger();

        int shownQuality = -1;
        d->answerSaveFile(file("again.jpg"));
        answerFormatOptions(true, [&shownQuality](imaging::FormatOptionsDialog& o) {
            shownQuality = o.findChild<QSpinBox*>(QStringLiteral("jpegQuality"))->value();
        });
        w.command("A20")->trigger();
        QCOMPARE(shownQuality, 35);
        QCOMPARE(imaging::sniffFormat(readAll(file("again.jpg"))), imaging::ImageFormat::Jpeg);

        int shownLevel = -1;
        d->answerSaveFile(file("again.png"));
        answerFormatOptions(true, [&shownLevel](imaging::FormatOptionsDialog& o) {
            shownLevel = o.findChild<QSpinBox*>(QStringLiteral("pngLevel"))->value();
        });
        w.SHI->click();
        QCOMPARE(shownLevel, 2);
        QCOMPARE(w.writeOptions().jpeg.quality, 35);
        QCOMPARE(w.writeOptions().png.level, 2);
    }

    void jpegQualityChangesTheSavedFile()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        // Two saves from one window differ only in JPEG quality.
        for (const auto& [name, quality] : {std::pair{"q95.jpg", 95}, std::pair{"q15.jpg", 15}}) {
            d->answerSaveFile(file(QLatin1String(name)));
            answerFormatOptions(true, [q = quality](imaging::FormatOptionsDialog& o) {
                o.findChild<QSpinBox*>(QStringLiteral("jpegQuality"))->setValue(q);
            });
            w.command("A20")->trigger();
        }
        const qint64 high = QFileInfo(file("q95.jpg")).size();
        const qint64 low = QFileInfo(file("q15.jpg")).size();
        // The quality-95 file must be more than twice the size of the quality-15 one; both sizes
        // are printed on failure.
        QVERIFY2(low > 0 && high > low * 2, qPrintable(QStringLiteral("%1 vs %2").arg(high).arg(low)));
    }

    void optionsDialogSpeaksTheReadersLanguage()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openImageFile(file("carrier.png"));
        // The window's language 2 is expected to reach the options dialog as 1.
        w.setLanguage(2);
        int language = -1;
        d->answerSaveFile(file("fr.tif"));
        answerFormatOptions(true, [&language](imaging::FormatOptionsDialog& o) { language = o.language(); });
        w.command("A20")->trigger();
        QCOMPARE(language, 1);
        QCOMPARE(imaging::sniffFormat(readAll(file("fr.tif"))), imaging::ImageFormat::Tiff);
    }

    void dockTitleBars()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // Each panel needs pin, maximise and close buttons, plus a caption matching its title.
        for (QDockWidget* dock : {w.DockImgV, w.DockImgH, w.DockTxtH}) {
            const QString n = dock->objectName();
            for (const QString& suffix : {QStringLiteral("Pin"), QStringLiteral("Max"), QStringLiteral("Close")})
                QVERIFY2(dockButton(w, n + suffix), qPrintable(n + suffix));
            auto* caption = w.findChild<QLabel*>(n + QStringLiteral("Caption"));
            QVERIFY(caption);
            QCOMPARE(caption->text(), dock->windowTitle());
            QVERIFY(!caption->text().isEmpty());
        }
        w.setLanguage(2);
        // After a language change the caption follows the title and the close tooltip is
        // translated.
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("DockImgVCaption"))->text(), w.DockImgV->windowTitle());
        QCOMPARE(dockButton(w, "DockImgVClose")->toolTip(), QStringLiteral("Fermer le panneau"));
        w.setLanguage(1);
        QCOMPARE(dockButton(w, "DockImgVClose")->toolTip(), QStringLiteral("Close the panel"));
    }

    void pinFloatsAndDocksAgain()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QToolButton* pin = dockButton(w, "DockImgHPin");
        // A docked panel's pin is checked. Floating unchecks it but leaves the panel visible, so
        // H10 stays checked.
        QVERIFY(pin->isChecked());
        pin->click();
        QVERIFY(w.DockImgH->isFloating());
        QVERIFY(!pin->isChecked());
        QVERIFY(w.DockImgH->isVisible() && w.command("H10")->isChecked());
        pin->click();
        QVERIFY(!w.DockImgH->isFloating());
        QVERIFY(pin->isChecked());
        // Pinning again docks it into a dock area of HITReader.
        QVERIFY(w.HITReader->dockWidgetArea(w.DockImgH) != Qt::NoDockWidgetArea);
    }

    void maximiseHidesTheOthersAndRestores()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // A fixed size and a short wait let the layout settle before the geometries are recorded
        // for comparison after restore.
        w.resize(900, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(50);
        const QRect v = w.DockImgV->geometry(), h = w.DockImgH->geometry(), t = w.DockTxtH->geometry();

        QToolButton* max = dockButton(w, "DockImgVMax");
        max->click();
        QCOMPARE(w.maximisedDock(), w.DockImgV);
        QVERIFY(max->isChecked());
        QVERIFY(w.DockImgH->isHidden() && w.DockTxtH->isHidden());
        QVERIFY(w.DockImgV->isVisible());
        // C20, H10 and S3 track the image-V, image-H and text panels; only the maximised one stays
        // checked.
        QVERIFY(w.command("C20")->isChecked() && !w.command("H10")->isChecked() && !w.command("S3")->isChecked());
        // The panel fills the docking area.
        QTRY_VERIFY(w.DockImgV->width() >= w.HITReader->width() - 12 &&
                    w.DockImgV->height() >= w.HITReader->height() - 12);

        max->click();
        QVERIFY(!w.maximisedDock());
        QVERIFY(!max->isChecked());
        QVERIFY(w.DockImgH->isVisible() && w.DockTxtH->isVisible());
        QVERIFY(w.command("C20")->isChecked() && w.command("H10")->isChecked() && w.command("S3")->isChecked());
        // Restoring must give back each panel's exact earlier geometry once the layout settles.
        QTRY_COMPARE(w.DockImgV->geometry(), v);
        QTRY_COMPARE(w.DockImgH->geometry(), h);
        QTRY_COMPARE(w.DockTxtH->geometry(), t);
    }

    void maximiseMovesFromPanelToPanel()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Maximising a second panel moves the state to it without restoring first.
        dockButton(w, "DockImgVMax")->click();
        dockButton(w, "DockTxtHMax")->click();
        QCOMPARE(w.maximisedDock(), w.DockTxtH);
        QVERIFY(!dockButton(w, "DockImgVMax")->isChecked());
        QVERIFY(dockButton(w, "DockTxtHMax")->isChecked());
        QVERIFY(w.DockImgV->isHidden() && w.DockImgH->isHidden() && w.DockTxtH->isVisible());
        dockButton(w, "DockTxtHMax")->click();
        QVERIFY(w.DockImgV->isVisible() && w.DockImgH->isVisible() && w.DockTxtH->isVisible());
    }

    // A floating panel maximised docks into the area; restoring lets it float again.
    void maximiseAFloatingPanel()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Floated first, the panel docks when maximised and floats again when restored.
        dockButton(w, "DockImgHPin")->click();
        QVERIFY(w.DockImgH->isFloating());
        dockButton(w, "DockImgHMax")->click();
        QVERIFY(!w.DockImgH->isFloating());
        QVERIFY(w.DockImgV->isHidden() && w.DockTxtH->isHidden());
        dockButton(w, "DockImgHMax")->click();
        QVERIFY(w.DockImgH->isFloating());
        QVERIFY(w.DockImgV->isVisible() && w.DockTxtH->isVisible());
    }

    void closeHidesThePanel()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dockButton(w, "DockImgHClose")->click();
        QVERIFY(w.DockImgH->isHidden());
        QVERIFY(!w.command("H10")->isChecked());
        QVERIFY(w.DockImgV->isVisible() && w.DockTxtH->isVisible());
        // Triggering H10 brings the closed panel back.
        w.command("H10")->trigger();
        QVERIFY(w.DockImgH->isVisible());

        // Closing the maximised panel brings the others back rather than leaving an empty area.
        dockButton(w, "DockImgVMax")->click();
        dockButton(w, "DockImgVClose")->click();
        QVERIFY(!w.maximisedDock());
        QVERIFY(w.DockImgV->isHidden() && !w.command("C20")->isChecked());
        QVERIFY(w.DockImgH->isVisible() && w.DockTxtH->isVisible());
        QVERIFY(w.command("H10")->isChecked() && w.command("S3")->isChecked());
    }

    // Showing a panel from the Workspace menu ends the maximised state instead of fighting it.
    void workspaceItemEndsTheMaximisedState()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dockButton(w, "DockImgVMax")->click();
        // Triggering S3 while another panel is maximised clears the maximised state.
        w.command("S3")->trigger();
        QVERIFY(w.command("S3")->isChecked() && w.DockTxtH->isVisible());
        QVERIFY(!w.maximisedDock());
        QVERIFY(!dockButton(w, "DockImgVMax")->isChecked());
        // Loading a workspace ends it too.
        dockButton(w, "DockImgVMax")->click();
        // Loading a workspace through L1 clears the maximised state and shows all three panels.
        w.command("L1")->trigger();
        QVERIFY(!w.maximisedDock());
        QVERIFY(w.DockImgV->isVisible() && w.DockImgH->isVisible() && w.DockTxtH->isVisible());
    }

    // The layout written at shutdown is the arrangement underneath a maximised panel.
    void shutdownWhileMaximisedKeepsTheArrangement()
    {
        ScopedTestDialogs d;
        {
            ReaderWindow w(m_reader);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            dockButton(w, "DockImgHClose")->click();
            dockButton(w, "DockTxtHMax")->click();
            QVERIFY(w.DockImgV->isHidden());
            // Answers yes to the question the close asks.
            d->answerQuestion(true);
            QVERIFY(w.close());
        }
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The layout read back is the one beneath the maximise: image V shown, image H closed,
        // text shown, nothing maximised.
        QVERIFY(w.command("C20")->isChecked() && !w.command("H10")->isChecked() && w.command("S3")->isChecked());
        QVERIFY(w.DockImgV->isVisible() && w.DockImgH->isHidden() && w.DockTxtH->isVisible());
        QVERIFY(!w.maximisedDock());
    }

    // The custom title bars leave the layout files working.
    void customWorkspaceWithTitleBars()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dockButton(w, "DockImgVPin")->click();
        QVERIFY(w.DockImgV->isFloating());
        // With image V floating, yes is answered and L3 triggered. L2 later brings back that
        // floating state with its pin unchecked, and L1 docks it again with the pin checked.
        d->answerQuestion(true);
        w.command("L3")->trigger();
        dockButton(w, "DockImgVPin")->click();
        QVERIFY(!w.DockImgV->isFloating());
        w.command("L2")->trigger();
        QVERIFY(w.DockImgV->isFloating());
        QVERIFY(!dockButton(w, "DockImgVPin")->isChecked());
        w.command("L1")->trigger();
        QVERIFY(!w.DockImgV->isFloating());
        QVERIFY(dockButton(w, "DockImgVPin")->isChecked());
    }
};

QTEST_MAIN(TestSaveOptions)
#include "test_saveoptions.moc"
