// The picture named on the composer's command line (a file manager's "Open with"): it becomes the
// visible image under the same rules as a dropped file.
#include "composerfixture.h"

#include "common/mrumenu.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

class TestComposerCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void pictureArgument_data();
    void pictureArgument();
};

void TestComposerCommandLine::pictureArgument_data()
{
    QTest::addColumn<QString>("kind"); // png, jpeg, garbage, missing
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    QTest::newRow("PNG") << "png" << QSize(320, 240) << true << "";
    QTest::newRow("JPEG") << "jpeg" << QSize(200, 200) << true << "";
    QTest::newRow("too small") << "png" << QSize(120, 300) << false
                               << "The visible image must measure at least 200 x 200 pixels.";
    QTest::newRow("not a picture") << "garbage" << QSize() << false << "This file cannot be opened as an image:";
    QTest::newRow("missing file") << "missing" << QSize() << false << "This file cannot be opened as an image:";
}

void TestComposerCommandLine::pictureArgument()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    ScopedTestDialogs dialogs;
    StartedComposer c;
    QVERIFY(c.start());
    ComposerMainWindow& w = *c.window;
    QString file = c.file(QStringLiteral("given picture.png"));
    if (kind == QLatin1String("png"))
        writePng(file, size.width(), size.height());
    else if (kind == QLatin1String("jpeg"))
        file = writeJpeg(c.file(QStringLiteral("given.jpg")), size.width(), size.height());
    else if (kind == QLatin1String("garbage"))
        QVERIFY(writeAll(file, QByteArray(300, 'x')));

    if (!accepted)
        dialogs->expectError();
    QCOMPARE(w.openVisibleImage(file), accepted);
    QCOMPARE(w.VisibleImg->imageWidth(), accepted ? size.width() : 1);
    QCOMPARE(w.VisibleImg->imageHeight(), accepted ? size.height() : 1);
    QCOMPARE(w.visibleImagePath(), accepted ? file : QString());
    // The document is ready for the next steps exactly as after any other import.
    QCOMPARE(w.command("N2")->isEnabled(), accepted);
    QCOMPARE(w.command("B4")->isEnabled(), accepted);
    // Like a drop, a picture from outside does not enter the recent list of the import dialog.
    QCOMPARE(w.recentPair(1)->first()->count(), 0);
    if (!accepted) {
        QVERIFY2(dialogs->lastText().startsWith(message), qPrintable(dialogs->lastText()));
        QVERIFY(dialogs->lastText().contains(QDir::toNativeSeparators(file)));
    }
}

QTEST_MAIN(TestComposerCommandLine)
#include "test_commandline.moc"
