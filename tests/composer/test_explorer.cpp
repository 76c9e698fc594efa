// The composer's explorer pane driven through the main window: folders, counts, mask, orders, the
// recent folders, closing, unreadable files and dragging a thumbnail onto the image views.
#include "common/mrumenu.h"
#include "composer/configwindow.h"
#include "composer/explorerview.h"
#include "composerfixture.h"
#include "imaging/filethumbs/filethumbnail.h"
#include "imaging/widgets/imageview.h"

#include <QBuffer>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QToolButton>

#include <QtTest>

#include <sys/stat.h>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Reads the text of the window's child label named "StatusFolder". The result of findChild is used
// without a null check, so the window must always create that label.
QString statusOf(ComposerMainWindow& w)
{
    return w.findChild<QLabel*>(QStringLiteral("StatusFolder"))->text();
}

// A PNG of one colour, written into the file that is already there (same folder entry, same inode),
// as an editor that saves in place does.
void rewriteInPlace(const QString& path, QSize size, QColor colour, qint64 mtimeSecs)
{
    // The PNG is encoded into memory first, so the target file is opened only once its new bytes
    // are ready.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(image.save(&buffer, "PNG"));
    QFile file(path);
    // ReadWrite with Truncate empties the existing entry rather than removing and recreating it.
    // This keeps the inode that inodeOf compares in rewrittenFileIsRemade.
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    // An explicit modification time gives each rewrite a known, distinct mtime. The tests step it
    // by 100 seconds, so a change never hides inside the same second as the previous write.
    QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(mtimeSecs), QFileDevice::FileModificationTime));
}

// Calls POSIX stat on the path in the file-system encoding. It returns -1 when stat fails, so a
// missing file never compares equal to a real inode.
qint64 inodeOf(const QString& path)
{
    struct stat s {};
    return ::stat(QFile::encodeName(path).constData(), &s) == 0 ? qint64(s.st_ino) : -1;
}

QColor cellCentre(const ExplorerView& view, int row)
{
    // Renders the cell's icon at the view's thumbnail size and samples its middle pixel. For the
    // one-colour PNGs that rewriteInPlace writes, that pixel is expected to carry the picture's
    // colour.
    const QImage image = view.item(row)->icon().pixmap(view.thumbnailSize()).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Reduces full paths to bare file names, keeping their order, so that listings compare against
// short literal lists.
QStringList names(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        out.append(QFileInfo(p).fileName());
    return out;
}

} // namespace

// Each slot builds its own folder, view or started composer. Only m_cache is shared, and it lives
// as long as the test object, so the cache path set in initTestCase stays valid for every slot.
class TestExplorer : public QObject
{
    Q_OBJECT

private slots:
    // The thumbnails the explorer makes go to a cache of this test's own, never the user's.
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        // This must run before any ExplorerView exists. thumbnailsReachTheSharedCache then expects
        // the provider's disk root to be m_cache plus "thumbnails".
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    }

    // The desktop's shared cache receives the thumbnails; the next showing of the folder reads them.
    void thumbnailsReachTheSharedCache()
    {
        ScopedTestDialogs dialogs;
        QTemporaryDir dir;
        writePng(dir.filePath(QStringLiteral("a.png")), 300, 200);
        writeJpeg(dir.filePath(QStringLiteral("b.jpg")), 400, 100);
        ExplorerView view;
        view.setFolder(dir.path());
        // QTRY_VERIFY keeps processing events until the thumbnail work reports done, or until the
        // default QTRY timeout fails the test.
        QTRY_VERIFY(view.thumbnailsDone());
        // Proves the environment variable was honoured: the cache root lies inside this test's
        // temporary folder.
        QCOMPARE(view.thumbnailProvider().disk().root(), m_cache.filePath(QStringLiteral("thumbnails")));
        // Written by the workers once every cell is made.
        for (const QString& name : {QStringLiteral("a.png"), QStringLiteral("b.jpg")})
            QTRY_VERIFY(QFileInfo::exists(view.thumbnailProvider().disk().entryPath(
                dir.filePath(name), imaging::sharedthumbnails::Flavour::Normal)));
        // Once the view reports done, every row must also report its own cell as done. There is no
        // partly made cell left behind.
        for (int row = 0; row < view.count(); ++row)
            QVERIFY(view.isCellDone(row));
        // Checks that the view reports at least one row in visibleRows once the thumbnails are
        // done.
        QVERIFY(!view.visibleRows().isEmpty());
    }

    void countsAndMask_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("status");
        // A null mask leaves the view's own default. That default lists the three picture files
        // but never notes.txt, giving a count of 3 and the plural "images".
        QTest::newRow("every kind") << QString() << QStringList{"a.png", "b.jpg", "c.bmp"} << "3 images";
        // Masks are comma-separated extensions; the leading space and trailing comma are
        // tolerated. Only a.png matches, so the status uses the singular "1 image".
        QTest::newRow("png only") << " png," << QStringList{"a.png"} << "1 image";
        // Line breaks inside the mask are tolerated too. The jpg entry admits b.jpg and png admits
        // a.png; c.bmp is left out, giving "2 images".
        QTest::newRow("jpeg kind") << " jpg, jpeg, jpe, jif,\n\n png," << QStringList{"a.png", "b.jpg"} << "2 images";
        // Blank lines name no extension, so nothing is listed. The status is then empty rather
        // than a zero count.
        QTest::newRow("no extension named") << "\n\n" << QStringList{} << "";
    }
    void countsAndMask()
    {
        QFETCH(QString, mask);
        QFETCH(QStringList, expected);
        QFETCH(QString, status);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        writePng(c.file(QStringLiteral("a.png")), 40, 30);
        writeJpeg(c.file(QStringLiteral("b.jpg")), 60, 20);
        writeBmp(c.file(QStringLiteral("c.bmp")), 10, 10);
        QVERIFY(writeAll(c.file(QStringLiteral("notes.txt")), "text"));
        ExplorerView* view = c.window->Folder;
        // isNull separates the "every kind" row from the others. "\n\n" is empty-looking but not
        // null, so it is still applied as a mask.
        if (!mask.isNull())
            view->setMask(mask);
        // Name order makes the listing match the alphabetical expected lists.
        view->setSorting(ExplorerView::ByName);
        // Queues the reply to the next folder dialog, so openFolder picks c.files.path() with no
        // user.
        dialogs->answerFolder(c.files.path());
        c.window->openFolder();
        QTRY_VERIFY(view->thumbnailsDone());
        QCOMPARE(names(view->files()), expected);
        QCOMPARE(statusOf(*c.window), status);
        // Close folder is enabled only when at least one file is listed, so a mask that hides
        // everything disables it.
        QCOMPARE(c.window->CloseFolder->isEnabled(), !expected.isEmpty());
        // The opened folder heads the recent list even when the mask leaves it showing nothing.
        QCOMPARE(c.window->recentPair(2)->first()->files().value(0), c.files.path());
    }

    void sortingOrders_data()
    {
        QTest::addColumn<int>("sorting");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("name") << int(ExplorerView::ByName) << QStringList{"a.png", "b.jpg", "c.bmp"};
        // Ascending size puts b.jpg first (an 8 x 8 JPEG from writeJpegOfSize), then the 40 x 40
        // PNG, then the 200 x 200 BMP.
        QTest::newRow("size") << int(ExplorerView::BySize) << QStringList{"b.jpg", "a.png", "c.bmp"};
        // Extension order is alphabetical on the extension alone: bmp, then jpg, then png, the
        // reverse of the name order here.
        QTest::newRow("extension") << int(ExplorerView::ByExtension) << QStringList{"c.bmp", "b.jpg", "a.png"};
    }
    void sortingOrders()
    {
        QFETCH(int, sorting);
        QFETCH(QStringList, expected);
        ScopedTestDialogs dialogs;
        QTemporaryDir dir;
        writePng(dir.filePath(QStringLiteral("a.png")), 40, 40);
        writeJpegOfSize(dir.filePath(QStringLiteral("b.jpg")), 8, 8, 900);
        writeBmp(dir.filePath(QStringLiteral("c.bmp")), 200, 200);
        ExplorerView view;
        // Sorting is set before the folder, so the very first listing already comes out in that
        // order.
        view.setSorting(sorting);
        view.setFolder(dir.path());
        // The order is compared before the thumbnails finish, so sorting must not depend on any
        // cell being made.
        QCOMPARE(names(view.files()), expected);
        // Waits for the thumbnail work to finish before the view and its temporary folder go out
        // of scope.
        QTRY_VERIFY(view.thumbnailsDone());
    }

    void unreadableFileGetsPlainCell()
    {
        ScopedTestDialogs dialogs; // any message box fails the test
        QTemporaryDir dir;
        // A file named .jpg whose twelve bytes cannot be decoded as a picture. It stands beside
        // one readable PNG.
        QVERIFY(writeAll(dir.filePath(QStringLiteral("broken.jpg")), QByteArray("\xFF\xD8\xFF garbage", 12)));
        writePng(dir.filePath(QStringLiteral("fine.png")), 30, 30);
        ExplorerView view;
        QList<int> counts;
        // Records the argument of every thumbnailCreated emission, in the order they arrive.
        connect(&view, &ExplorerView::thumbnailCreated, this, [&](int n) { counts.append(n); });
        view.setFolder(dir.path());
        QTRY_VERIFY(view.thumbnailsDone());
        QCOMPARE(view.count(), 2);
        // Two emissions, each carrying 2: the unreadable file still counts as a made cell rather
        // than stopping the run.
        QCOMPARE(counts, QList<int>({2, 2}));
        for (int i = 0; i < view.count(); ++i)
            QVERIFY(!view.item(i)->icon().isNull());
    }

    void vanishedRecentFolderIsRemoved()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        QTemporaryDir kept, gone;
        writePng(kept.filePath(QStringLiteral("a.png")), 20, 20);
        // The empty folder is opened first and kept second, so both enter the recent list with
        // kept at its head.
        dialogs->answerFolder(gone.path());
        c.window->openFolder();
        dialogs->answerFolder(kept.path());
        c.window->openFolder();
        QTRY_VERIFY(c.window->Folder->thumbnailsDone());
        const QString gonePath = gone.path();
        // The folder is deleted only after it went into the recent list, so the list holds a path
        // that no longer exists.
        QVERIFY(gone.remove());
        // Allows exactly one information box. Without this call, ScopedTestDialogs would fail the
        // test on the message.
        dialogs->expectInformation();
        c.window->openRecentFolder(gonePath);
        QVERIFY(dialogs->texts().last().contains(QStringLiteral("no longer exists")));
        // The vanished entry is dropped, leaving kept as the only recent folder.
        QCOMPARE(c.window->recentPair(2)->first()->files(), QStringList{kept.path()});
        // Refusing the vanished folder leaves the explorer on kept, with its one file still
        // listed.
        QCOMPARE(c.window->Folder->folder(), kept.path());
        QCOMPARE(c.window->Folder->count(), 1);
    }

    void closeFolderAsks_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("cancel") << false;
        QTest::newRow("ok") << true;
    }
    void closeFolderAsks()
    {
        QFETCH(bool, ok);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        writePng(c.file(QStringLiteral("a.png")), 20, 20);
        dialogs->answerFolder(c.files.path());
        c.window->openFolder();
        QTRY_VERIFY(c.window->Folder->thumbnailsDone());
        // Queues the answer to the confirmation that the Close folder click raises.
        dialogs->answerQuestion(ok);
        c.window->CloseFolder->click();
        // The question quotes the folder path, with a space before the question mark.
        QCOMPARE(dialogs->texts().last(), QStringLiteral("Close ") + c.files.path() + QStringLiteral(" ?"));
        // Cancel keeps the listing, the enabled button and the "1 image" status. OK empties all
        // three.
        QCOMPARE(c.window->Folder->count(), ok ? 0 : 1);
        QCOMPARE(c.window->CloseFolder->isEnabled(), !ok);
        QCOMPARE(statusOf(*c.window), ok ? QString() : QStringLiteral("1 image"));
    }

    // The count and "Close folder" follow what the explorer lists after each change, also when the
    // new listing is empty and so places no thumbnail.
    void statusFollowsTheListing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("status");
        QTest::newRow("one file removed") << "remove one"
                                          << "1 image";
        QTest::newRow("every kind switched off") << "kinds off"
                                                 << "";
        QTest::newRow("folder emptied") << "empty"
                                        << "";
        QTest::newRow("folder deleted while shown") << "delete"
                                                    << "";
    }
    void statusFollowsTheListing()
    {
        QFETCH(QString, change);
        QFETCH(QString, status);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        // A subfolder of its own, so the "delete" row can remove it whole without touching
        // c.files.
        const QString folder = c.file(QStringLiteral("shown"));
        QVERIFY(QDir().mkpath(folder));
        writePng(folder + QStringLiteral("/a.png"), 40, 30);
        writeJpeg(folder + QStringLiteral("/b.jpg"), 60, 20);
        ExplorerView* view = c.window->Folder;
        dialogs->answerFolder(folder);
        c.window->openFolder();
        QTRY_VERIFY(view->thumbnailsDone());
        QCOMPARE(statusOf(*c.window), QStringLiteral("2 images"));
        QVERIFY(c.window->CloseFolder->isEnabled());

        if (change == QLatin1String("remove one")) {
            QVERIFY(QFile::remove(folder + QStringLiteral("/b.jpg")));
        } else if (change == QLatin1String("kinds off")) {
            ConfigWindow* config = c.window->configWindow();
            config->show();
            // Unchecks every entry in the configuration's file kinds. The explorer is expected to
            // relist once the window closes.
            for (int i = 0; i < config->fileKinds->count(); ++i)
                config->fileKinds->item(i)->setCheckState(Qt::Unchecked);
            config->close();
        } else if (change == QLatin1String("empty")) {
            QVERIFY(QFile::remove(folder + QStringLiteral("/a.png")));
            QVERIFY(QFile::remove(folder + QStringLiteral("/b.jpg")));
        } else {
            // The only branch that removes the shown folder itself, not just its files.
            QVERIFY(QDir(folder).removeRecursively());
        }
        // Every row with a status keeps one image ("remove one" drops b.jpg from two). Rows with
        // an empty status expect 0 cells.
        const int left = status.isEmpty() ? 0 : 1;
        // QTRY_COMPARE waits for the explorer to notice the change on its own; the test never asks
        // it to reload.
        QTRY_COMPARE(view->count(), left);
        QTRY_VERIFY(view->thumbnailsDone());
        QTRY_COMPARE(statusOf(*c.window), status);
        // With 0 cells the Close folder button goes off, even though no thumbnail was placed to
        // trigger an update.
        QCOMPARE(c.window->CloseFolder->isEnabled(), left > 0);
    }

    // A thumbnail dropped on a view goes through that view's import road.
    void dragIntoEachView()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        writePng(c.file(QStringLiteral("big.png")), 600, 500);
        writePng(c.file(QStringLiteral("small.png")), 250, 210);
        ExplorerView* view = c.window->Folder;
        // Size order puts small.png in row 0 and big.png in row 1, which the two drops rely on.
        view->setSorting(ExplorerView::BySize);
        dialogs->answerFolder(c.files.path());
        c.window->openFolder();
        QTRY_VERIFY(view->thumbnailsDone());
        auto drop = [&](int row, imaging::ImageView* target) {
            // dragData returns a new QMimeData, held by unique_ptr so it is freed after both
            // events have used it.
            std::unique_ptr<QMimeData> mime(view->dragData(view->item(row)));
            // The enter event is sent and must be accepted before the drop, as a real drag would
            // require.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target->viewport(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target->viewport(), &event);
        };
        // Row 1, the 600-pixel-wide picture, goes to VisibleImg.
        drop(1, c.window->VisibleImg);
        QCOMPARE(c.window->VisibleImg->imageWidth(), 600);
        // Row 0 goes to HideImg, which also records its path as hidePath.
        drop(0, c.window->HideImg);
        QCOMPARE(c.window->HideImg->imageWidth(), 250);
        QCOMPARE(c.window->hidePath(), c.file(QStringLiteral("small.png")));
    }

    // A file added to the folder shows without a refresh.
    void folderChangesAppear()
    {
        ScopedTestDialogs dialogs;
        QTemporaryDir dir;
        writePng(dir.filePath(QStringLiteral("a.png")), 20, 20);
        ExplorerView view;
        view.setFolder(dir.path());
        QTRY_VERIFY(view.thumbnailsDone());
        // Adding b.png is seen without calling setFolder again, raising the count to 2.
        writePng(dir.filePath(QStringLiteral("b.png")), 20, 20);
        QTRY_COMPARE(view.count(), 2);
        // Removing a.png is likewise seen, and the count drops back to 1.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("a.png"))));
        QTRY_COMPARE(view.count(), 1);
        QTRY_VERIFY(view.thumbnailsDone());
    }

    void captionsFitTheirCells_data()
    {
        QTest::addColumn<int>("caption");
        QTest::addColumn<QSize>("thumbnail");
        // Each row pairs a caption kind with a thumbnail size. The small sizes make a cell
        // narrower than a figure caption would be at thumbnail width.
        QTest::newRow("dimensions and size, 96") << int(ExplorerView::DimensionsAndSize) << QSize(96, 96);
        QTest::newRow("dimensions and size, 40") << int(ExplorerView::DimensionsAndSize) << QSize(40, 40);
        QTest::newRow("dimensions, 40") << int(ExplorerView::Dimensions) << QSize(40, 40);
        QTest::newRow("size, 20") << int(ExplorerView::FileSize) << QSize(20, 20);
    }

    // Captions made of figures ("1200 x 800 - 391.0 KB") are shown whole, whatever the thumbnail's
    // width; a long name is cut in its middle and never widens the cells.
    void captionsFitTheirCells()
    {
        QFETCH(int, caption);
        QFETCH(QSize, thumbnail);
        ScopedTestDialogs dialogs;
        QTemporaryDir dir;
        // A camera-sized file: what follows the end of the picture is data readers skip.
        const QString photo = writeJpeg(dir.filePath(QStringLiteral("a.jpg")), 1200, 800);
        {
            QFile f(photo);
            QVERIFY(f.open(QIODevice::Append));
            // Appends 400 000 zero bytes, so the size part of the caption grows to a six-figure
            // byte count.
            QVERIFY(f.write(QByteArray(400'000, '\0')) == 400'000);
        }
        writePng(dir.filePath(QStringLiteral("IMG_20261216_a_rather_long_name_for_a_cell.png")), 1800, 1200);
        ExplorerView view;
        // Gives the list a fixed area, so visualItemRect reports laid-out cells once it is shown.
        view.resize(800, 600);
        view.setSorting(ExplorerView::ByName);
        view.setThumbnailSize(thumbnail.width(), thumbnail.height());
        view.setTopText(caption);
        view.setFolder(dir.path());
        view.show();
        QTRY_VERIFY(view.thumbnailsDone());
        for (int row = 0; row < view.count(); ++row) {
            const QListWidgetItem* it = view.item(row);
            // Measures the caption with the view's own font and compares it with the cell
            // rectangle. A cut caption would not need more than the cell, but the text is checked
            // whole.
            const int needed = view.fontMetrics().horizontalAdvance(it->text());
            QVERIFY2(needed <= view.visualItemRect(it).width(),
                     qPrintable(QStringLiteral("\"%1\" needs %2 pixels, the cell has %3")
                                    .arg(it->text())
                                    .arg(needed)
                                    .arg(view.visualItemRect(it).width())));
        }
        // Only the FileSize caption lacks dimensions. Every other kind must begin with the JPEG's
        // "1200 x 800" in full.
        if (caption != ExplorerView::FileSize)
            QVERIFY(view.item(0)->text().startsWith(QStringLiteral("1200 x 800")));

        // Records the first cell's width under a figure caption, before switching to names.
        const int width = view.visualItemRect(view.item(0)).width();
        view.setTopText(ExplorerView::FileName);
        // Under file names both cells share one width, so the long name does not widen its own
        // cell.
        QCOMPARE(view.visualItemRect(view.item(1)).width(), view.visualItemRect(view.item(0)).width());
        // The cell is bounded by the larger of the recorded width and the thumbnail plus 8. For a
        // 40 pixel thumbnail, that allows at least 48.
        QVERIFY(view.visualItemRect(view.item(1)).width() <= std::max(width, thumbnail.width() + 8));
        // The long name needs more pixels than its cell has, so the shown text must have been
        // shortened.
        QVERIFY(view.fontMetrics().horizontalAdvance(view.item(1)->text()) > view.visualItemRect(view.item(1)).width());
    }

    // A file rewritten in place under the same name shows its new picture and caption without a
    // reload; the other cells stay as they were.
    void rewrittenFileIsRemade()
    {
        ScopedTestDialogs dialogs;
        QTemporaryDir dir;
        const QString changed = dir.filePath(QStringLiteral("a.png"));
        // Both files start with the same mtime; only a.png is rewritten later.
        rewriteInPlace(changed, QSize(40, 20), QColor(220, 20, 20), 1'600'000'000);
        rewriteInPlace(dir.filePath(QStringLiteral("b.png")), QSize(30, 30), QColor(20, 200, 20), 1'600'000'000);
        ExplorerView view;
        view.setSorting(ExplorerView::ByName);
        view.setTopText(ExplorerView::Dimensions);
        view.setFolder(dir.path());
        QTRY_VERIFY(view.thumbnailsDone());
        QCOMPARE(view.item(0)->text(), QStringLiteral("40 x 20"));
        QCOMPARE(cellCentre(view, 0), QColor(220, 20, 20));
        const QListWidgetItem* first = view.item(0);
        const QListWidgetItem* second = view.item(1);
        // The inode is taken before the rewrite, so the check afterwards proves the rewrite kept
        // the same file entry.
        const qint64 inode = inodeOf(changed);

        rewriteInPlace(changed, QSize(60, 30), QColor(20, 20, 220), 1'600'000'100);
        QCOMPARE(inodeOf(changed), inode);
        // The caption follows the new 60 x 30 size without setFolder being called again.
        QTRY_COMPARE(view.item(0)->text(), QStringLiteral("60 x 30"));
        QTRY_VERIFY(view.thumbnailsDone());
        QCOMPARE(cellCentre(view, 0), QColor(20, 20, 220));
        // The cell was made again where it stood, not by reloading the folder.
        QCOMPARE(view.item(0), first);
        QCOMPARE(view.item(1), second);
        QCOMPARE(cellCentre(view, 1), QColor(20, 200, 20));

        // A second rewrite is seen too: the file is still watched.
        rewriteInPlace(changed, QSize(50, 50), QColor(200, 200, 20), 1'600'000'200);
        QTRY_COMPARE(view.item(0)->text(), QStringLiteral("50 x 50"));
        QTRY_VERIFY(view.thumbnailsDone());
        QCOMPARE(cellCentre(view, 0), QColor(200, 200, 20));
    }

private:
    // Lives for the whole test object, so the cache path exported in initTestCase stays on disk
    // until the run ends.
    QTemporaryDir m_cache;
};

QTEST_MAIN(TestExplorer)
#include "test_explorer.moc"
