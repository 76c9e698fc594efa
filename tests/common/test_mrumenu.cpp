/*
 * Checks MRUMenu and MRUPair. MRUMenu puts a separator and numbered recent-file items right after
 * an anchor action in a QMenu and raises chosen with the clicked path. MRUPair keeps two MRUMenus
 * equal, saves and loads the first one's list through a list file, and turns anchors into clear
 * items that ask before clearing. MenuFixture builds the menu around the anchor and reads back
 * what was placed between the anchor and "After"; each test drives setFiles, add, remove or the
 * list file and checks captions, item data, status tips, signals and bytes on disk.
 * ScopedTestDialogs answers the clear question and catches error messages.
 */
#include "common/mrumenu.h"
#include "common/testdialogs.h"
#include "core/listfile.h"
#include "support/testsupport.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;

namespace {

// Builds count paths numbered from 1, so numbered(3) gives p1, p2 and p3, and index i of the list
// holds p(i+1).
QStringList numbered(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(QStringLiteral("/pictures/p%1.png").arg(i));
    return out;
}

// A menu laid out as the windows lay theirs out: an item before, the anchor ("Click here to clear
// the list"), an item after.
struct MenuFixture
{
    // Members are initialised in declaration order, so the menu exists before the three actions
    // are added, and the anchor exists before mru is built around it.
    QMenu menu;
    QAction* before = menu.addAction(QStringLiteral("Before"));
    QAction* anchor = menu.addAction(QStringLiteral("Click here to clear the list"));
    QAction* after = menu.addAction(QStringLiteral("After"));
    MRUMenu mru{&menu, anchor};

    // The items between the anchor and "After".
    QList<QAction*> inserted() const
    {
        const QList<QAction*> all = menu.actions();
        // The items strictly between the anchor and "After" are mid(a + 1, b - a - 1); with
        // nothing inserted b is a + 1 and the result is empty.
        const qsizetype a = all.indexOf(anchor);
        const qsizetype b = all.indexOf(after);
        return all.mid(a + 1, b - a - 1);
    }
};

} // namespace

class TestMRUMenu : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void itemsFollowTheAnchor();
    void captions_data();
    void captions();
    void emptyListInsertsNothing();
    void clickRaisesChosenWithThePath();
    void removingTheClickedEntryInsideChosen();
    void maxEntries19AndLongFiles();
    void listFileEncodings_data();
    void listFileEncodings();
    void pairKeepsBothListsEqual();
    void pairRemovesTheClickedEntryFromBothLists();
    void clearWithCancelKeepsEverything();
    void clearWithOkEmptiesBothListsAndTheFile();
    void clearThatCannotWriteKeepsTheLists();
    void unreadableListFileIsKept();
    void enablingFollowsTheList();

private:
    QString file(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};

void TestMRUMenu::itemsFollowTheAnchor()
{
    // Two files give three items: a separator, then one item per file whose data is its 0-based
    // index in the list and whose caption carries a 1-based accelerator.
    MenuFixture f;
    f.mru.setFiles({QStringLiteral("/a/one.png"), QStringLiteral("/b/two.png")});
    const QList<QAction*> items = f.inserted();
    QCOMPARE(items.size(), 3);
    QVERIFY(items[0]->isSeparator());
    QCOMPARE(items[1]->text(), QStringLiteral("&1 /a/one.png"));
    QCOMPARE(items[2]->text(), QStringLiteral("&2 /b/two.png"));
    QCOMPARE(items[1]->data().toInt(), 0);
    QCOMPARE(items[2]->data().toInt(), 1);
    QCOMPARE(items[2]->statusTip(), QStringLiteral("Opens /b/two.png"));
    QCOMPARE(f.menu.actions().first(), f.before);
    QCOMPARE(f.menu.actions().last(), f.after);

    // A rebuild replaces the items; it never piles new ones on the old.
    f.mru.add(QStringLiteral("/c/three.png"));
    // The list now holds three files, newest first, so a separator and three items, and the menu's
    // three own actions are still there alongside them.
    QCOMPARE(f.inserted().size(), 4);
    QCOMPARE(f.inserted()[1]->text(), QStringLiteral("&1 /c/three.png"));
    QCOMPARE(f.menu.actions().size(), 3 + 4);

    // The anchor at the very end of its menu.
    QMenu menu;
    // With the anchor as the last action, the separator and the item are appended after it:
    // anchor, separator, "&1 /x".
    QAction* anchor = menu.addAction(QStringLiteral("anchor"));
    MRUMenu last(&menu, anchor);
    last.setFiles({QStringLiteral("/x")});
    QCOMPARE(menu.actions().size(), 3);
    QCOMPARE(menu.actions()[2]->text(), QStringLiteral("&1 /x"));
}

void TestMRUMenu::captions_data()
{
    // The index is 0-based in a list of 19 files; indexes 0 to 9 get "&N " with N from 1 to 10,
    // while index 10 and above get two blanks and no accelerator; ampersands in the path are
    // doubled in every case.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown"); // the plain text Qt derives (no accelerator, trimmed)
    QTest::newRow("ampersand shown literally") << 0 << "/m/Tom & Jerry.png"
                                               << "&1 /m/Tom && Jerry.png"
                                               << "1 /m/Tom & Jerry.png";
    QTest::newRow("ninth") << 8 << "/p9"
                           << "&9 /p9"
                           << "9 /p9";
    QTest::newRow("tenth: accelerator 1") << 9 << "/p10"
                                          << "&10 /p10"
                                          << "10 /p10";
    QTest::newRow("eleventh: two blanks") << 10 << "/p11"
                                          << "  /p11"
                                          << "/p11";
    QTest::newRow("nineteenth with ampersand") << 18 << "/a&b"
                                               << "  /a&&b"
                                               << "/a&b";
}

void TestMRUMenu::captions()
{
    QFETCH(int, index);
    QFETCH(QString, path);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    MenuFixture f;
    // All 19 entries are filled so that every row's index exists; the item sits at index + 1
    // because inserted()[0] is the separator.
    QStringList files = numbered(19);
    files[index] = path;
    f.mru.setFiles(files);
    QAction* item = f.inserted().at(index + 1);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->data().toInt(), index);
    QCOMPARE(item->statusTip(), QStringLiteral("Opens ") + path);
    QCOMPARE(item->iconText(), shown);
}

void TestMRUMenu::emptyListInsertsNothing()
{
    MenuFixture f;
    QVERIFY(test::writeAll(file("empty.mru"), QByteArray()));
    // An empty list file loads without error and inserts nothing, not even the separator.
    QVERIFY(f.mru.loadFromFile(file("empty.mru")).ok());
    QCOMPARE(f.menu.actions().size(), 3);
    QVERIFY(f.inserted().isEmpty());

    f.mru.setFiles({QStringLiteral("/a")});
    QCOMPARE(f.inserted().size(), 2);
    // Removing the only entry takes the separator away as well, which leaves nothing between the
    // anchor and "After".
    f.mru.remove(QStringLiteral("/A")); // ASCII case does not matter
    QVERIFY(f.inserted().isEmpty());

    // A list file that does not exist yet: an empty list, and the caller hears why.
    f.mru.setFiles({QStringLiteral("/b")});
    // The list loaded just before is emptied even though loading fails, so no stale entries stay
    // in the menu.
    QVERIFY(!f.mru.loadFromFile(file("never-written.mru")).ok());
    QVERIFY(f.mru.isEmpty());
    QVERIFY(f.inserted().isEmpty());
}

void TestMRUMenu::clickRaisesChosenWithThePath()
{
    MenuFixture f;
    f.mru.setFiles(numbered(12));
    QSignalSpy clicks(&f.mru, &MRUMenu::chosen);
    // Item 11 of inserted() is the eleventh entry because of the separator at 0, and numbered puts
    // p11 at list index 10.
    f.inserted().at(11)->trigger(); // the eleventh entry
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toString(), QStringLiteral("/pictures/p11.png"));
    // The anchor shares the menu but is not a list item, so triggering it raises no chosen.
    f.anchor->trigger();
    QCOMPARE(clicks.count(), 1);
}

void TestMRUMenu::removingTheClickedEntryInsideChosen()
{
    // The owner removes an entry whose file is gone while the click on that entry is being handled.
    MenuFixture f;
    f.mru.setFiles(numbered(3));
    // The slot removes the clicked entry while the click on that very item is still being
    // delivered.
    connect(&f.mru, &MRUMenu::chosen, &f.mru, [&f](const QString& path) { f.mru.remove(path); });
    f.inserted().at(2)->trigger();
    QCOMPARE(f.mru.files(), QStringList({"/pictures/p1.png", "/pictures/p3.png"}));
    // Right after the removal the menu holds a separator and two items, one per remaining file.
    QCOMPARE(f.inserted().size(), 3);
    // Flushing DeferredDelete runs any deleteLater posted during the click, so the check below
    // sees the menu once those deletions are done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.inserted().at(2)->text(), QStringLiteral("&2 /pictures/p3.png"));
}

void TestMRUMenu::maxEntries19AndLongFiles()
{
    MenuFixture f;
    // Adding 20 files one at a time keeps the newest 19: p20 ends up first and p1 is the one
    // dropped, so p2 is last.
    QCOMPARE(f.mru.maxEntries(), 19);
    for (const QString& p : numbered(20))
        f.mru.add(p);
    QCOMPARE(f.mru.count(), 19);
    QCOMPARE(f.inserted().size(), 20);
    QCOMPARE(f.mru.files().first(), QStringLiteral("/pictures/p20.png"));
    QCOMPARE(f.mru.files().last(), QStringLiteral("/pictures/p2.png"));

    // A list file of 25 lines loads whole; the next Add leaves 19.
    QVERIFY(test::writeAll(file("long.mru"), numbered(25).join(QStringLiteral("\r\n")).toLatin1() + "\r\n"));
    QVERIFY(f.mru.loadFromFile(file("long.mru")).ok());
    QCOMPARE(f.mru.count(), 25);
    QCOMPARE(f.inserted().size(), 26);
    f.mru.add(QStringLiteral("/new.png"));
    QCOMPARE(f.mru.count(), 19);
    QCOMPARE(f.inserted().size(), 20);
}

void TestMRUMenu::listFileEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row holds the same two entries, encoded as its name says; in the UTF-16 row, sizeof
    // minus 2 leaves out the literal's 2-byte terminating zero.
    QTest::newRow("Windows-1252") << QByteArray("C:/Images/\xE9t\xE9.png\r\n/b\r\n");
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF"
                                                   "C:/Images/\xC3\xA9t\xC3\xA9.png\r\n/b\r\n");
    QTest::newRow("UTF-16LE with mark") << QByteArray("\xFF\xFE") +
                                               QByteArray(reinterpret_cast<const char*>(
                                                              u"C:/Images/\u00E9t\u00E9.png\r\n/b\r\n"),
                                                          sizeof(u"C:/Images/\u00E9t\u00E9.png\r\n/b\r\n") - 2);
}

void TestMRUMenu::listFileEncodings()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(test::writeAll(file("enc.mru"), bytes));
    MenuFixture f;
    QVERIFY(f.mru.loadFromFile(file("enc.mru")).ok());
    QCOMPARE(f.mru.files(), QStringList({QString::fromUtf8("C:/Images/été.png"), QStringLiteral("/b")}));
    // Written back in the 8-bit code page, without a mark.
    QVERIFY(f.mru.saveToFile(file("out.mru")).ok());
    // The result does not depend on the input encoding: the saved bytes equal the Windows-1252
    // row's input.
    QCOMPARE(test::readAll(file("out.mru")), QByteArray("C:/Images/\xE9t\xE9.png\r\n/b\r\n"));
}

void TestMRUMenu::pairKeepsBothListsEqual()
{
    MenuFixture fileMenu, dropDown;
    // The pair relays add, remove and chosen to and from both menus. "/A.PNG" matches "/a.png"
    // regardless of ASCII case, so it replaces it with the newer spelling, and removing "/b.png"
    // leaves only "/A.PNG".
    MRUPair pair(&fileMenu.mru, &dropDown.mru, file("01.mru"));
    QSignalSpy clicks(&pair, &MRUPair::chosen);
    pair.add(QStringLiteral("/a.png"));
    pair.add(QStringLiteral("/b.png"));
    pair.add(QStringLiteral("/A.PNG"));
    pair.remove(QStringLiteral("/b.png"));
    QCOMPARE(fileMenu.mru.files(), QStringList({"/A.PNG"}));
    QCOMPARE(dropDown.mru.files(), fileMenu.mru.files());
    // Item 1 of the drop-down is its first entry; a click in either menu comes out as the pair's
    // chosen.
    dropDown.inserted().at(1)->trigger();
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toString(), QStringLiteral("/A.PNG"));

    // Only the first list is written; loading fills both.
    dropDown.mru.add(QStringLiteral("/only-in-second.png"));
    QVERIFY(pair.save().ok());
    QCOMPARE(test::readAll(file("01.mru")), QByteArray("/A.PNG\r\n"));
    QVERIFY(pair.load().ok());
    QCOMPARE(dropDown.mru.files(), QStringList({"/A.PNG"}));
    // No list file yet is not an error worth a message.
    MRUPair fresh(&fileMenu.mru, &dropDown.mru, file("02.mru"));
    // Unlike MRUMenu::loadFromFile, which reports a missing file as a failure, the pair's load
    // treats a list file that does not exist yet as success with an empty list.
    QVERIFY(fresh.load().ok());
    QVERIFY(fileMenu.mru.isEmpty());
}

// The composer removes a vanished file's entry from both lists while the click on it is handled: the
// second list must lose that entry, not the one that moved into its place in the first.
void TestMRUMenu::pairRemovesTheClickedEntryFromBothLists()
{
    MenuFixture fileMenu, dropDown;
    MRUPair pair(&fileMenu.mru, &dropDown.mru, file("04.mru"));
    for (const QString& p : numbered(3))
        pair.add(p);
    QCOMPARE(fileMenu.mru.files(), QStringList({"/pictures/p3.png", "/pictures/p2.png", "/pictures/p1.png"}));
    // The list is p3, p2, p1, so item 2 of the file menu is p2. Removal goes by path, so the
    // second list also loses p2 and not p1, which moves into p2's place in the first list.
    connect(&pair, &MRUPair::chosen, &pair, [&pair](const QString& path) { pair.remove(path); });
    fileMenu.inserted().at(2)->trigger();
    QCOMPARE(fileMenu.mru.files(), QStringList({"/pictures/p3.png", "/pictures/p1.png"}));
    QCOMPARE(dropDown.mru.files(), fileMenu.mru.files());
}

void TestMRUMenu::clearWithCancelKeepsEverything()
{
    ScopedTestDialogs dialogs;
    MenuFixture fileMenu, dropDown;
    MRUPair pair(&fileMenu.mru, &dropDown.mru, file("03.mru"));
    // Each anchor passed to addClearItem becomes a clear item that asks before clearing; either
    // menu's anchor works.
    pair.addClearItem(fileMenu.anchor);
    pair.addClearItem(dropDown.anchor);
    pair.add(QStringLiteral("/x.png"));
    QVERIFY(pair.save().ok());

    // Answering No shows exactly one question with the default text and leaves both lists and the
    // saved file as they were.
    dialogs->answerQuestion(false);
    dropDown.anchor->trigger();
    QCOMPARE(int(dialogs->shown().size()), 1);
    QCOMPARE(dialogs->shown()[0].kind, TestDialogs::Kind::Question);
    QCOMPARE(dialogs->lastText(), QStringLiteral("Are you sure you want to clear the list ?"));
    QCOMPARE(fileMenu.mru.files(), QStringList({"/x.png"}));
    QCOMPARE(dropDown.mru.files(), QStringList({"/x.png"}));
    QCOMPARE(test::readAll(file("03.mru")), QByteArray("/x.png\r\n"));
}

void TestMRUMenu::clearWithOkEmptiesBothListsAndTheFile()
{
    ScopedTestDialogs dialogs;
    MenuFixture fileMenu, dropDown;
    MRUPair pair(&fileMenu.mru, &dropDown.mru, file("0001.mru"));
    pair.addClearItem(fileMenu.anchor);
    // setClearQuestion replaces the default question text, which differs from this one only by the
    // blank before "?".
    pair.setClearQuestion(QStringLiteral("Are you sure you want to clear the list?"));
    pair.add(QStringLiteral("/x.png"));
    pair.add(QStringLiteral("/y.png"));
    QVERIFY(pair.save().ok());

    dialogs->answerQuestion(true);
    fileMenu.anchor->trigger();
    QCOMPARE(dialogs->lastText(), QStringLiteral("Are you sure you want to clear the list?"));
    QVERIFY(fileMenu.mru.isEmpty());
    QVERIFY(dropDown.mru.isEmpty());
    QVERIFY(fileMenu.inserted().isEmpty());
    QVERIFY(dropDown.inserted().isEmpty());
    // Cleared at once, not at the next close.
    QVERIFY(QFileInfo::exists(file("0001.mru")));
    QCOMPARE(QFileInfo(file("0001.mru")).size(), 0);
}

void TestMRUMenu::clearThatCannotWriteKeepsTheLists()
{
    ScopedTestDialogs dialogs;
    MenuFixture fileMenu;
    // The second menu may be null. The list file's folder does not exist, so clearing cannot
    // write: clear returns false, an error naming the file is shown and the list stays.
    MRUPair pair(&fileMenu.mru, nullptr, file("no-such-folder/02.mru"));
    pair.add(QStringLiteral("/folder"));
    dialogs->answerQuestion(true);
    dialogs->expectError();
    QVERIFY(!pair.clear());
    QCOMPARE(fileMenu.mru.files(), QStringList({"/folder"}));
    QVERIFY(dialogs->lastText().contains(QStringLiteral("02.mru")));
}

// A list file that exists but cannot be read (here: past the size limit of list files) may hold
// entries this run never saw; closing must not write the few entries of this run over it.
void TestMRUMenu::unreadableListFileIsKept()
{
    const QString path = file("0002.mru");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("/kept.png\r\n") > 0);
        // The file keeps its first line but is grown one byte past MaxListFileSize, so loading
        // refuses it.
        QVERIFY(f.resize(listfile::MaxListFileSize + 1));
    }
    MenuFixture fileMenu, dropDown;
    MRUPair pair(&fileMenu.mru, &dropDown.mru, path);
    // Load fails and marks the file unreadable, and the list stays empty; save then refuses to
    // overwrite, its error names the file and says it is kept, and loadError joins the load error
    // with the save error, in that order.
    const Status loaded = pair.load();
    QVERIFY(!loaded.ok());
    QVERIFY(pair.fileUnreadable());
    QVERIFY(fileMenu.mru.isEmpty());
    pair.add(QStringLiteral("/new.png"));
    const Status saved = pair.save();
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error().contains(QStringLiteral("0002.mru")), qPrintable(saved.error()));
    QVERIFY(saved.error().contains(QStringLiteral("kept as it is")));
    QVERIFY(pair.loadError().startsWith(loaded.error()));
    QVERIFY(pair.loadError().endsWith(saved.error()));
    // Neither the size nor the first line of the file has changed.
    QCOMPARE(QFileInfo(path).size(), listfile::MaxListFileSize + 1);
    QVERIFY(test::readAll(path).startsWith("/kept.png\r\n"));

    // Clearing is the user's choice: the file is emptied and the list is usable again.
    ScopedTestDialogs dialogs;
    pair.addClearItem(fileMenu.anchor);
    dialogs->answerQuestion(true);
    // A confirmed clear empties the file, drops the unreadable mark and the stored error, and a
    // later save writes just the new entry.
    fileMenu.anchor->trigger();
    QVERIFY(!pair.fileUnreadable());
    QVERIFY(pair.loadError().isEmpty());
    pair.add(QStringLiteral("/after.png"));
    QVERIFY(pair.save().ok());
    QCOMPARE(test::readAll(path), QByteArray("/after.png\r\n"));
}

void TestMRUMenu::enablingFollowsTheList()
{
    ScopedTestDialogs dialogs;
    QMenu file;
    QMenu* recent = file.addMenu(QStringLiteral("Open recent visible image"));
    QAction* clear = recent->addAction(QStringLiteral("Click here to clear the list"));
    MRUMenu inFile(recent, clear);
    MenuFixture dropDown;
    // The file menu's list lives in the "recent" submenu, whose anchor is also its clear item.
    MRUPair pair(&inFile, &dropDown.mru, this->file("01.mru"));
    pair.addClearItem(clear);
    pair.addClearItem(dropDown.anchor);
    // setSubMenu lets the pair enable the submenu's own action only while the list has entries;
    // the clear items follow the same rule.
    pair.setSubMenu(recent);

    QVERIFY(!recent->menuAction()->isEnabled());
    QVERIFY(!clear->isEnabled());
    QVERIFY(!dropDown.anchor->isEnabled());

    pair.add(QStringLiteral("/a.png"));
    QVERIFY(recent->menuAction()->isEnabled());
    QVERIFY(clear->isEnabled());
    QVERIFY(dropDown.anchor->isEnabled());

    pair.remove(QStringLiteral("/a.png"));
    QVERIFY(!recent->menuAction()->isEnabled());
    QVERIFY(!dropDown.anchor->isEnabled());

    pair.add(QStringLiteral("/b.png"));
    dialogs->answerQuestion(true);
    // clear can be called directly; with Yes answered it empties the list, and both the submenu
    // and its clear item end up disabled.
    QVERIFY(pair.clear());
    QVERIFY(!recent->menuAction()->isEnabled());
    QVERIFY(!clear->isEnabled());
}

QTEST_MAIN(TestMRUMenu)
#include "test_mrumenu.moc"
