/*
 * Tests RecentFileList, a most-recently-used list whose fields are set directly before its methods
 * are called. add puts a path at the front, moving an existing match, and trims to maxEntries.
 * remove and rename find entries with ASCII-only case folding, and caption and hint turn an entry
 * into menu text. loadFromFile replaces the list with a file's lines, accepting byte-order marks
 * and CR LF or LF line ends. saveToFile writes single-byte text with CR LF.
 */
#include "core/mru.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;

namespace {

// Builds a list with the given entries and limit; 19 is only this helper's default.
RecentFileList listOf(const QStringList& files, int maxEntries = 19)
{
    RecentFileList m;
    m.maxEntries = maxEntries;
    m.files = files;
    return m;
}

// Numbering starts at 1, so numbered(3) gives /p/f1, /p/f2, /p/f3.
QStringList numbered(int count, const QString& stem = QStringLiteral("/p/f"))
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(stem + QString::number(i));
    return out;
}

} // namespace

class TestMru : public QObject
{
    Q_OBJECT

private slots:
    void add_data();
    void add();
    void removeAndRename_data();
    void removeAndRename();
    void longFileLoadsWholeThenAddTrims();
    void entryOfTheListItselfAddedOrRemoved();
    void captions_data();
    void captions();
    void hints();
    void loadReadsMarksAndLineEnds_data();
    void loadReadsMarksAndLineEnds();
    void saveLoadRoundTrip();
    void pathsOutsideTheCodePageSurvive();
    void missingFileIsEmptyListAndError();
};

void TestMru::add_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("into empty") << QStringList{} << 19 << "/a" << QStringList{"/a"};
    QTest::newRow("empty path ignored") << QStringList{"/a"} << 19 << "" << QStringList{"/a"};
    // A match ignores ASCII case, and the entry moves to the front in the spelling just added,
    // replacing the stored one.
    QTest::newRow("other case moves to front with new case")
        << QStringList{"/x", "/Photos/A.png", "/y"} << 19 << "/photos/a.PNG"
        << QStringList{"/photos/a.PNG", "/x", "/y"};
    // Only ASCII letters fold: these are two different paths.
    QTest::newRow("non-ASCII case is distinct")
        << QStringList{QStringLiteral("/\u00E9")} << 19 << QStringLiteral("/\u00C9")
        << QStringList{QStringLiteral("/\u00C9"), QStringLiteral("/\u00E9")};
    // Adding to a full list of 19 drops /p/f19 to make room. Re-adding /p/f19 only moves it to the
    // front and drops nothing.
    QStringList full = numbered(19);
    QStringList dropped = full.mid(0, 18);
    dropped.prepend("/new");
    QTest::newRow("19 entries drop the last") << full << 19 << "/new" << dropped;
    QStringList moved = full;
    moved.move(18, 0);
    QTest::newRow("19 entries, last re-added") << full << 19 << "/p/f19" << moved;
    QTest::newRow("default of nine") << numbered(9) << 9 << "/n" << (QStringList{"/n"} + numbered(8));
    // A limit of zero still keeps the path just added.
    QTest::newRow("limit zero keeps the new path") << QStringList{"/a"} << 0 << "/b" << QStringList{"/b"};
}

void TestMru::add()
{
    QFETCH(QStringList, before);
    QFETCH(int, maxEntries);
    QFETCH(QString, path);
    QFETCH(QStringList, after);
    RecentFileList m = listOf(before, maxEntries);
    m.add(path);
    QCOMPARE(m.files, after);
}

void TestMru::removeAndRename_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("after");
    // The starting list holds /b twice, and remove acts on the first match only. Removing /B
    // therefore leaves /a, /c, /b.
    QTest::newRow("remove, other case") << "remove"
                                        << "/B"
                                        << "" << QStringList{"/a", "/c", "/b"};
    QTest::newRow("remove empty") << "remove"
                                  << ""
                                  << "" << QStringList{"/a", "/b", "/c", "/b"};
    QTest::newRow("remove absent") << "remove"
                                   << "/z"
                                   << "" << QStringList{"/a", "/b", "/c", "/b"};
    // rename replaces the entry where it stands rather than moving it to the front.
    QTest::newRow("rename in place") << "rename"
                                     << "/C"
                                     << "/d" << QStringList{"/a", "/b", "/d", "/b"};
    QTest::newRow("rename equal") << "rename"
                                  << "/c"
                                  << "/c" << QStringList{"/a", "/b", "/c", "/b"};
    // Renaming from an empty path behaves like add of /c: /c moves to the front, and the duplicate
    // /b entries are not merged.
    QTest::newRow("rename from empty adds") << "rename"
                                            << ""
                                            << "/c" << QStringList{"/c", "/a", "/b", "/b"};
    // Renaming to an empty path behaves like remove. Renaming a path that is not listed changes
    // nothing and adds nothing.
    QTest::newRow("rename to empty removes") << "rename"
                                             << "/a"
                                             << "" << QStringList{"/b", "/c", "/b"};
    QTest::newRow("rename absent") << "rename"
                                   << "/z"
                                   << "/y" << QStringList{"/a", "/b", "/c", "/b"};
}

void TestMru::removeAndRename()
{
    QFETCH(QString, operation);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, after);
    RecentFileList m = listOf({"/a", "/b", "/c", "/b"});
    if (operation == QLatin1String("remove"))
        m.remove(first);
    else
        m.rename(first, second);
    QCOMPARE(m.files, after);
}

// A clicked menu item hands its own entry of the list back to Add or Remove, which erase it on the
// way: the path must be read before that, not after (the later entries shift into its place).
void TestMru::entryOfTheListItselfAddedOrRemoved()
{
    const QStringList abc{QStringLiteral("/p/a"), QStringLiteral("/p/b"), QStringLiteral("/p/c")};
    RecentFileList m = listOf(abc);
    // After this add the order is b, a, c, so files[2] below is /p/c and moves to the front.
    m.add(m.files[1]);
    QCOMPARE(m.files, (QStringList{QStringLiteral("/p/b"), QStringLiteral("/p/a"), QStringLiteral("/p/c")}));
    m.add(m.files[2]);
    QCOMPARE(m.files, (QStringList{QStringLiteral("/p/c"), QStringLiteral("/p/b"), QStringLiteral("/p/a")}));
    m.remove(m.files[0]);
    QCOMPARE(m.files, (QStringList{QStringLiteral("/p/b"), QStringLiteral("/p/a")}));
}

void TestMru::longFileLoadsWholeThenAddTrims()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("01.mru"));
    QStringList lines = numbered(25);
    // Makes /p/f2 appear at indexes 1 and 3.
    lines[3] = lines[1]; // duplicates are loaded as they are
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toLatin1() + "\r\n";
    QVERIFY(test::writeAll(path, bytes));

    RecentFileList m;
    m.maxEntries = 19;
    // maxEntries does not cap loading: all 25 lines, the duplicate too, are kept until the next
    // add.
    QVERIFY(m.loadFromFile(path).ok());
    QCOMPARE(m.files, lines);
    m.add(QStringLiteral("/new"));
    // add trims to 19 entries: the new path, then the first 18 loaded lines, with the duplicate
    // still in place.
    QCOMPARE(m.files.size(), 19);
    QCOMPARE(m.files.first(), QStringLiteral("/new"));
    QCOMPARE(m.files.mid(1), lines.mid(0, 18));
}

void TestMru::captions_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("isNumbered");
    QTest::addColumn<bool>("fullPath");
    QTest::addColumn<QString>("caption");
    // Only the accelerator keeps a single "&".
    QTest::newRow("first") << 0 << true << true << "&1 /home/u/Tom && Jerry/a&&b.png";
    QTest::newRow("file name only") << 0 << true << false << "&1 a&&b.png";
    QTest::newRow("unnumbered") << 0 << false << false << "a&&b.png";
    QTest::newRow("ninth") << 8 << true << true << "&9 /f9";
    // Accelerators run up to &10 for the tenth entry. The eleventh gets two spaces instead of a
    // number, and an index past the end gives an empty caption.
    QTest::newRow("tenth") << 9 << true << true << "&10 /f10";
    QTest::newRow("eleventh") << 10 << true << true << "  /f11";
    QTest::newRow("eleventh, unnumbered") << 10 << false << true << "/f11";
    QTest::newRow("past the end") << 11 << true << true << "";
}

void TestMru::captions()
{
    QFETCH(int, index);
    QFETCH(bool, isNumbered);
    QFETCH(bool, fullPath);
    QFETCH(QString, caption);
    QStringList files = numbered(11, QStringLiteral("/f"));
    // Replaces /f1 with a path holding ampersands; /f2 to /f11 keep their numbered names.
    files[0] = QStringLiteral("/home/u/Tom & Jerry/a&b.png");
    RecentFileList m = listOf(files);
    m.numbered = isNumbered;
    m.fullPath = fullPath;
    QCOMPARE(m.caption(index), caption);
}

void TestMru::hints()
{
    RecentFileList m = listOf({QStringLiteral("/a/Tom & Jerry.png")});
    m.fullPath = false;
    // The hint shows the full path even with fullPath off, and its ampersands are not doubled.
    QCOMPARE(m.hint(0), QStringLiteral("Opens /a/Tom & Jerry.png"));
    // hintFormat takes %s for the path and %% for a literal percent sign.
    m.hintFormat = QStringLiteral("100%% %s");
    QCOMPARE(m.hint(0), QStringLiteral("100% /a/Tom & Jerry.png"));
    // On an empty list, both the caption and the hint of index 0 are empty strings.
    QCOMPARE(RecentFileList().caption(0), QString());
    QCOMPARE(RecentFileList().hint(0), QString());
}

void TestMru::loadReadsMarksAndLineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("files");
    // Without a mark, bytes are read as Windows-1252, as the expected é and € show.
    QTest::newRow("Windows-1252") << QByteArray("/caf\xE9\r\n/\x80\r\n") << QStringList{"/caf\u00E9", "/\u20AC"};
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF/caf\xC3\xA9\r\n/\xE4\xB8\x80")
                                << QStringList{"/caf\u00E9", "/\u4E00"};
    // The length of 12 is passed because the literal contains zero bytes.
    QTest::newRow("UTF-16BE mark") << QByteArray("\xFE\xFF\0/\0a\0\n\0/\x4E\x00", 12) << QStringList{"/a", "/\u4E00"};
    QTest::newRow("LF only") << QByteArray("/a\n/b\n") << QStringList{"/a", "/b"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestMru::loadReadsMarksAndLineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0001.mru"));
    QVERIFY(test::writeAll(path, bytes));
    // The list starts non-empty, so each row shows that loading replaces the entries; the empty
    // file leaves none.
    RecentFileList m = listOf({"/stale"});
    QVERIFY(m.loadFromFile(path).ok());
    QCOMPARE(m.files, files);
}

void TestMru::saveLoadRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("02.mru"));
    const RecentFileList m = listOf({QStringLiteral("/Bilder/\u00C9t\u00E9 \u20AC.jpg"), QStringLiteral("/b & c")});
    QVERIFY(m.saveToFile(path).ok());
    // Plain single-byte text, CR LF after every line, no mark.
    QCOMPARE(test::readAll(path), QByteArray("/Bilder/\xC9t\xE9 \x80.jpg\r\n/b & c\r\n"));
    RecentFileList back;
    QVERIFY(back.loadFromFile(path).ok());
    QCOMPARE(back.files, m.files);

    // Saving an empty list truncates the file to zero bytes.
    QVERIFY(RecentFileList().saveToFile(path).ok());
    QCOMPARE(test::readAll(path), QByteArray());
}

void TestMru::pathsOutsideTheCodePageSurvive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("03.mru"));
    // The CJK path has no single-byte form, yet it comes back unchanged. In ListFile, such
    // characters turn into '?'.
    const RecentFileList m = listOf({QStringLiteral("/\u5199\u771F/a.png"), QStringLiteral("/caf\u00E9")});
    QVERIFY(m.saveToFile(path).ok());
    RecentFileList back;
    QVERIFY(back.loadFromFile(path).ok());
    QCOMPARE(back.files, m.files);
}

void TestMru::missingFileIsEmptyListAndError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("04.mru"));
    RecentFileList m = listOf({"/a"});
    // The failed load still clears the list, so no stale /a is left, and the error names the path.
    const Status s = m.loadFromFile(path);
    QVERIFY(!s.ok());
    QVERIFY(s.error().contains(path));
    QVERIFY(m.files.isEmpty());
}

QTEST_GUILESS_MAIN(TestMru)
#include "test_mru.moc"
