// Where the programs keep their data: the portable/installed choice, the XDG folders, the first-start
// copy of the delivered data, and what the rest of the system asks of the choice (Temp, the reader).
#include "core/datafolders.h"
#include "core/installation.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orvelle;
using namespace orvelle::datafolders;

namespace {

// Root may write into any folder whatever its mode bits; when the tests run as root a folder counts
// as read-only by its bits, so the read-only case is still decided by the folder itself.
bool testWritable(const QString& folder)
{
    if (::geteuid() == 0)
        return QFileInfo(folder).permissions().testFlag(QFile::WriteOwner);
    return canWrite(folder);
}

void makeTree(const QString& root, const QStringList& files)
{
    for (const QString& f : files) {
        const QString path = root + QLatin1Char('/') + f;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(test::writeAll(path, "delivered " + f.toUtf8()));
    }
}

QProcessEnvironment environment(const QString& home, const QString& dataHome = {}, const QString& cacheHome = {})
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    if (!dataHome.isNull())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    if (!cacheHome.isNull())
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    return env;
}

// Restores the process's choice whatever a test does with it.
struct ForgetChoice
{
    ~ForgetChoice() { setCurrent(std::nullopt); }
};

} // namespace

class TestDataFolders : public QObject
{
    Q_OBJECT

private slots:
    void modeChoice_data();
    void modeChoice();
    void xdgFolders_data();
    void xdgFolders();
    void firstStartCopiesTheDeliveredData();
    void seedingNeverOverwritesUserData();
    void seedingErrors();
    void preparedChoiceMovesTempAndFindsTheReader();
};

void TestDataFolders::modeChoice_data()
{
    QTest::addColumn<int>("program");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("expected");

    const int composer = int(Program::Composer), reader = int(Program::Reader);
    const int portable = int(Mode::Portable), installed = int(Mode::Installed);
    QTest::newRow("composer folder with its data") << composer << QStringList{"Config", "Contacts", "Temp"} << false
                                                   << portable;
    QTest::newRow("composer without Temp yet") << composer << QStringList{"Config", "Contacts"} << false << portable;
    QTest::newRow("composer without Contacts") << composer << QStringList{"Config", "Temp"} << false << installed;
    QTest::newRow("reader folder with Config") << reader << QStringList{"Config"} << false << portable;
    QTest::newRow("a bin folder holds no data") << composer << QStringList{} << false << installed;
    QTest::newRow("reader in a bin folder") << reader << QStringList{} << false << installed;
    QTest::newRow("read-only composer folder") << composer << QStringList{"Config", "Contacts", "Temp"} << true
                                               << installed;
    QTest::newRow("read-only reader folder") << reader << QStringList{"Config"} << true << installed;
}

void TestDataFolders::modeChoice()
{
    QFETCH(int, program);
    QFETCH(QStringList, folders);
    QFETCH(bool, readOnly);
    QFETCH(int, expected);

    QTemporaryDir dir;
    for (const QString& f : folders)
        QVERIFY(QDir(dir.path()).mkpath(f));
    const QFile::Permissions readOnlyBits = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    if (readOnly)
        QVERIFY(QFile::setPermissions(dir.path(), readOnlyBits));
    const Mode mode = chooseMode(Program(program), dir.path(), testWritable);
    // The folders follow the mode: the program's own folder, or the user's.
    const Folders f = locate(Program(program), dir.path(), environment(QStringLiteral("/home/u")), testWritable);
    if (readOnly)
        QVERIFY(QFile::setPermissions(dir.path(), readOnlyBits | QFile::WriteOwner));
    QCOMPARE(int(mode), expected);
    QCOMPARE(int(f.mode), expected);
    if (f.mode == Mode::Portable) {
        QCOMPARE(f.root, QDir::cleanPath(dir.path()));
        QCOMPARE(f.temp, QDir::cleanPath(dir.path()) + QStringLiteral("/Temp"));
        QVERIFY(f.delivered.isEmpty());
    } else {
        QVERIFY(f.root.startsWith(QStringLiteral("/home/u/.local/share/orvelle/")));
    }
}

void TestDataFolders::xdgFolders_data()
{
    QTest::addColumn<int>("program");
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("cacheHome");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("temp");

    const int composer = int(Program::Composer), reader = int(Program::Reader);
    QTest::newRow("defaults, composer") << composer << QString() << QString()
                                        << "/home/ann/.local/share/orvelle/Orvelle Free"
                                        << "/home/ann/.cache/orvelle/Orvelle Free/Temp";
    QTest::newRow("defaults, reader") << reader << QString() << QString()
                                      << "/home/ann/.local/share/orvelle/Orvelle Reader"
                                      << "/home/ann/.cache/orvelle/Orvelle Reader/Temp";
    QTest::newRow("both set") << composer << "/data/ann" << "/fast/cache/"
                              << "/data/ann/orvelle/Orvelle Free" << "/fast/cache/orvelle/Orvelle Free/Temp";
    QTest::newRow("data set only") << reader << "/data/ann" << QString() << "/data/ann/orvelle/Orvelle Reader"
                                   << "/home/ann/.cache/orvelle/Orvelle Reader/Temp";
    QTest::newRow("cache set only") << composer << QString() << "/tmp/c"
                                    << "/home/ann/.local/share/orvelle/Orvelle Free"
                                    << "/tmp/c/orvelle/Orvelle Free/Temp";
    // Relative values are not to be used: a program started elsewhere would find other data.
    QTest::newRow("relative values ignored") << composer << "data" << "./cache"
                                             << "/home/ann/.local/share/orvelle/Orvelle Free"
                                             << "/home/ann/.cache/orvelle/Orvelle Free/Temp";
    QTest::newRow("empty values ignored") << reader << "" << "" << "/home/ann/.local/share/orvelle/Orvelle Reader"
                                          << "/home/ann/.cache/orvelle/Orvelle Reader/Temp";
}

void TestDataFolders::xdgFolders()
{
    QFETCH(int, program);
    QFETCH(QString, dataHome);
    QFETCH(QString, cacheHome);
    QFETCH(QString, root);
    QFETCH(QString, temp);

    QTemporaryDir bin; // an empty folder, as /usr/bin holds no data of ours
    const Folders f = locate(Program(program), bin.path(), environment(QStringLiteral("/home/ann"), dataHome, cacheHome));
    QCOMPARE(int(f.mode), int(Mode::Installed));
    QCOMPARE(f.root, root);
    QCOMPARE(f.temp, temp);
    QCOMPARE(f.programDir, QDir::cleanPath(bin.path()));
    QCOMPARE(f.delivered, deliveredDir(Program(program), bin.path()));
    QVERIFY(f.delivered.endsWith(QStringLiteral("/orvelle/") + folderName(Program(program))));
}

void TestDataFolders::firstStartCopiesTheDeliveredData()
{
    QTemporaryDir dir;
    const QString delivered = dir.filePath(QStringLiteral("share/orvelle/Orvelle Free"));
    const QStringList files{"Config/01.mru", "Config/Filter1.flt", "Contacts/Groups.cc", "Contacts/Contact.dll",
                            "Contacts/sub folder/deep.cc"};
    makeTree(delivered, files);
    // Installed files are read-only, and so are their folders.
    for (const QString& f : files)
        QVERIFY(QFile::setPermissions(delivered + QLatin1Char('/') + f, QFile::ReadOwner | QFile::ReadGroup |
                                                                           QFile::ReadOther));

    const QString user = dir.filePath(QStringLiteral("home/.local/share/orvelle/Orvelle Free"));
    QVERIFY2(seed(delivered, user).ok(), "first start");
    for (const QString& f : files) {
        const QString copy = user + QLatin1Char('/') + f;
        QCOMPARE(test::readAll(copy), "delivered " + f.toUtf8());
        QVERIFY2(QFileInfo(copy).permissions().testFlag(QFile::WriteOwner), qPrintable(copy));
    }
    // The user's folders are private: they hold ID keys and the lock record.
    for (const QString& folder : {user, user + QStringLiteral("/Contacts"), QFileInfo(user).absolutePath()})
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteGroup |
                                                    QFile::WriteOther),
                 QFile::Permissions());
    // Nothing of the staging copy is left beside it.
    QCOMPARE(QDir(QFileInfo(user).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Orvelle Free")});
}

void TestDataFolders::seedingNeverOverwritesUserData()
{
    QTemporaryDir dir;
    const QString delivered = dir.filePath(QStringLiteral("delivered"));
    makeTree(delivered, {"Config/OrvelleR.ini", "Config/IDKey.cc", "Config/01.dat"});
    const QString user = dir.filePath(QStringLiteral("user/Orvelle Reader"));
    QVERIFY(seed(delivered, user).ok());

    // The user works: the key store grows, a file goes away, one of their own appears.
    QVERIFY(test::writeAll(user + QStringLiteral("/Config/IDKey.cc"), "the user's keys"));
    QVERIFY(QFile::remove(user + QStringLiteral("/Config/01.dat")));
    QVERIFY(test::writeAll(user + QStringLiteral("/Config/own.mru"), "mine"));
    // An upgrade delivers other files.
    QVERIFY(test::writeAll(delivered + QStringLiteral("/Config/IDKey.cc"), "new delivered keys"));
    makeTree(delivered, {"Config/new.dat"});

    QVERIFY(seed(delivered, user).ok());
    QCOMPARE(test::readAll(user + QStringLiteral("/Config/IDKey.cc")), QByteArray("the user's keys"));
    QVERIFY(!QFile::exists(user + QStringLiteral("/Config/01.dat")));
    QVERIFY(!QFile::exists(user + QStringLiteral("/Config/new.dat")));
    QCOMPARE(test::readAll(user + QStringLiteral("/Config/own.mru")), QByteArray("mine"));
    QCOMPARE(test::readAll(user + QStringLiteral("/Config/OrvelleR.ini")), QByteArray("delivered Config/OrvelleR.ini"));
}

void TestDataFolders::seedingErrors()
{
    QTemporaryDir dir;
    // No delivered data: a clear error, and no empty folder that would pass for a first start done.
    const QString user = dir.filePath(QStringLiteral("user/Orvelle Free"));
    const Status missing = seed(dir.filePath(QStringLiteral("nowhere")), user);
    QVERIFY(!missing.ok());
    QVERIFY(missing.error().contains(dir.filePath(QStringLiteral("nowhere"))));
    QVERIFY(!QFileInfo::exists(user));

    // A file where the data folder should be is never replaced.
    makeTree(dir.filePath(QStringLiteral("delivered")), {"Config/a"});
    QVERIFY(QDir().mkpath(QFileInfo(user).absolutePath()));
    QVERIFY(test::writeAll(user, "not a folder"));
    const Status blocked = seed(dir.filePath(QStringLiteral("delivered")), user);
    QVERIFY(!blocked.ok());
    QVERIFY(blocked.error().contains(user));
    QCOMPARE(test::readAll(user), QByteArray("not a folder"));
}

void TestDataFolders::preparedChoiceMovesTempAndFindsTheReader()
{
    ForgetChoice forget;
    QTemporaryDir dir;
    // An installed tree: bin/ with nothing of ours beside the programs, share/orvelle/ the delivered data.
    const QString bin = dir.filePath(QStringLiteral("prefix/bin"));
    QVERIFY(QDir().mkpath(bin));
    makeTree(deliveredDir(Program::Composer, bin), {"Config/01.mru", "Contacts/Groups.cc"});
    const QProcessEnvironment env =
        environment(dir.filePath(QStringLiteral("home")), dir.filePath(QStringLiteral("data")),
                    dir.filePath(QStringLiteral("cache")));

    // Before any choice, an installation's Temp is its own and the reader sits in the folder beside it.
    const QString portableRoot = dir.filePath(QStringLiteral("dist/Orvelle Free"));
    QCOMPARE(Installation(portableRoot).tempDir(), portableRoot + QStringLiteral("/Temp"));
    QCOMPARE(readerProgram(portableRoot), dir.filePath(QStringLiteral("dist/Orvelle Reader/OrvelleR")));

    const Result<Folders> f = prepare(Program::Composer, bin, env);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QCOMPARE(f->root, dir.filePath(QStringLiteral("data/orvelle/Orvelle Free")));
    QCOMPARE(test::readAll(f->root + QStringLiteral("/Contacts/Groups.cc")), QByteArray("delivered Contacts/Groups.cc"));
    QVERIFY(QFileInfo(f->temp).isDir());
    QCOMPARE(Installation(f->root).tempDir(), dir.filePath(QStringLiteral("cache/orvelle/Orvelle Free/Temp")));
    QCOMPARE(Installation(f->root + QLatin1Char('/')).tempDir(), f->temp);
    QCOMPARE(readerProgram(f->root), QDir::cleanPath(bin) + QStringLiteral("/OrvelleR"));
    // Other roots (a folder given to the command-line tool) keep their own Temp and reader.
    QCOMPARE(Installation(portableRoot).tempDir(), portableRoot + QStringLiteral("/Temp"));
    QCOMPARE(readerProgram(portableRoot), dir.filePath(QStringLiteral("dist/Orvelle Reader/OrvelleR")));

    // A portable start changes nothing of today's layout.
    const QString portable = dir.filePath(QStringLiteral("dist/Orvelle Reader"));
    QVERIFY(QDir().mkpath(portable + QStringLiteral("/Config")));
    const Result<Folders> p = prepare(Program::Reader, portable, env);
    QVERIFY(p.ok());
    QCOMPARE(int(p->mode), int(Mode::Portable));
    QCOMPARE(p->root, portable);
    QCOMPARE(Installation(portable).tempDir(), portable + QStringLiteral("/Temp"));
    QVERIFY(!QFileInfo::exists(portable + QStringLiteral("/Temp")));
}

QTEST_GUILESS_MAIN(TestDataFolders)
#include "test_datafolders.moc"
