/*
 * Tests saving a main window's dock arrangement to an XML file and loading it back. Workspace
 * builds a shown window with three named docks in a designed left, right and bottom arrangement;
 * rearrange moves them the way a user's saved workspace might, and isDesigned and isRearranged
 * tell the two apart. saveAndLoad writes a rearranged layout, checks the file's XML head and
 * version, and loads it into a fresh window, then saves over the file. A table of missing and
 * damaged files checks that each load fails, names the file and leaves both the window and the
 * file as they were.
 */
#include "common/docklayout.h"
#include "support/testsupport.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;

namespace {

struct Workspace
{
    QMainWindow window;
    QDockWidget* DockImgV = new QDockWidget(QStringLiteral("Visible image"), &window);
    QDockWidget* DockImgH = new QDockWidget(QStringLiteral("Hidden image"), &window);
    QDockWidget* DockTxtH = new QDockWidget(QStringLiteral("Hidden Text"), &window);

    Workspace()
    {
        // QMainWindow::saveState keys each dock by its object name; restoreState cannot match
        // docks without names.
        DockImgV->setObjectName(QStringLiteral("DockImgV"));
        DockImgH->setObjectName(QStringLiteral("DockImgH"));
        DockTxtH->setObjectName(QStringLiteral("DockTxtH"));
        // A central widget gives the dock areas around it something to border.
        window.setCentralWidget(new QWidget);
        window.addDockWidget(Qt::LeftDockWidgetArea, DockImgV);
        window.addDockWidget(Qt::RightDockWidgetArea, DockImgH);
        window.addDockWidget(Qt::BottomDockWidgetArea, DockTxtH);
        window.resize(800, 600);
        // Shown so the docks are laid out before a layout is saved or compared.
        window.show();
    }

    // The designed arrangement moved about: what a user's saved workspace looks like.
    void rearrange()
    {
        window.addDockWidget(Qt::RightDockWidgetArea, DockImgV);
        window.addDockWidget(Qt::LeftDockWidgetArea, DockImgH);
        // Hidden rather than removed, so the saved state has to record visibility.
        DockTxtH->hide();
    }

    bool isDesigned() const
    {
        // isHidden tests only an explicit hide, so the result does not depend on whether the
        // window is exposed.
        return window.dockWidgetArea(DockImgV) == Qt::LeftDockWidgetArea &&
               window.dockWidgetArea(DockImgH) == Qt::RightDockWidgetArea && !DockTxtH->isHidden();
    }
    bool isRearranged() const
    {
        return window.dockWidgetArea(DockImgV) == Qt::RightDockWidgetArea &&
               window.dockWidgetArea(DockImgH) == Qt::LeftDockWidgetArea && DockTxtH->isHidden();
    }
};

} // namespace

class TestDockLayout : public QObject
{
    Q_OBJECT

private slots:
    void saveAndLoad();
    void missingOrDamagedFileKeepsTheArrangement_data();
    void missingOrDamagedFileKeepsTheArrangement();
};

void TestDockLayout::saveAndLoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OrvelleRCustom.xml"));
    {
        Workspace w;
        w.rearrange();
        QVERIFY(saveDockLayout(w.window, path).ok());
    }
    const QByteArray xml = test::readAll(path);
    QVERIFY(xml.startsWith("<?xml"));
    QVERIFY(xml.contains("<OrvelleLayout version=\"1\">"));
    // dockStateFromXml reads the bytes back on their own, telling a bad file apart from a failed
    // restore.
    QVERIFY(dockStateFromXml(xml).ok());

    Workspace w;
    // A fresh Workspace starts designed, so being rearranged after the load can only come from the
    // file.
    QVERIFY(w.isDesigned());
    const Status loaded = loadDockLayout(w.window, path);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error()));
    QVERIFY(w.isRearranged());

    // Saving over an existing layout replaces it whole.
    w.window.addDockWidget(Qt::LeftDockWidgetArea, w.DockImgV);
    w.DockTxtH->show();
    QVERIFY(saveDockLayout(w.window, path).ok());
    // again is rearranged before loading, so the load must move DockImgV back to the left and show
    // DockTxtH.
    Workspace again;
    again.rearrange();
    QVERIFY(loadDockLayout(again.window, path).ok());
    QCOMPARE(again.window.dockWidgetArea(again.DockImgV), Qt::LeftDockWidgetArea);
    QVERIFY(!again.DockTxtH->isHidden());
}

void TestDockLayout::missingOrDamagedFileKeepsTheArrangement_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::newRow("missing") << QByteArray();
    // The length 9 is given so the leading zero byte is kept instead of ending the string.
    QTest::newRow("not XML") << QByteArray("\x00\x01garbage", 9);
    QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?><workspace/>");
    QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?><OrvelleLayout version=\"1\"><State>AAAA");
    QTest::newRow("bad base64") << QByteArray("<OrvelleLayout version=\"1\"><State>***</State></OrvelleLayout>");
    QTest::newRow("no state") << QByteArray("<OrvelleLayout version=\"1\"></OrvelleLayout>");
    // A version other than 1 is refused even though its State is readable.
    QTest::newRow("other version") << QByteArray("<OrvelleLayout version=\"7\"><State>AAAA</State></OrvelleLayout>");
    // Well-formed in every other way: State holds 64 'x' bytes in base64, which restoreState
    // refuses, and that refusal must still be reported.
    QTest::newRow("state Qt refuses") << QByteArray("<OrvelleLayout version=\"1\"><State>") +
                                             QByteArray(64, 'x').toBase64() + QByteArray("</State></OrvelleLayout>");
}

void TestDockLayout::missingOrDamagedFileKeepsTheArrangement()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Workspace2.xml"));
    // A null QByteArray means no file is written, so that row tests a missing file rather than an
    // empty one.
    if (!content.isNull())
        QVERIFY(test::writeAll(path, content));
    Workspace w;
    w.rearrange();
    const Status loaded = loadDockLayout(w.window, path);
    QVERIFY(!loaded.ok());
    // The error names the file, so the message says which workspace failed to load.
    QVERIFY2(loaded.error().contains(QStringLiteral("Workspace2.xml")), qPrintable(loaded.error()));
    QVERIFY(w.isRearranged());
    // Reading never changes the file.
    if (!content.isNull())
        QCOMPARE(test::readAll(path), content);
}

QTEST_MAIN(TestDockLayout)
#include "test_docklayout.moc"
