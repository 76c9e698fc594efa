// The tree `cmake --install` lays out, installed into a temporary prefix and used as a user would:
// the files a desktop needs and their validity, then the programs and the tool started from it against
// a fresh home folder.
#include "core/installation.h"
#include "imaging/codecs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvelle;

namespace {

// Desktop IDs of the two programs; each names its .desktop file, metainfo file and icons, and only
// the reader's entry is expected to claim PNG files.
const char* const FreeId = "example.kestrane.OrvelleFree";
const char* const ReaderId = "example.kestrane.OrvelleR";

// code is the exit code, or -1 when the process crashed or was killed after the time limit, so any
// check against 0 fails in both cases.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Feeds input on standard input and then closes it, so a program reading input sees its end. An
// empty env keeps the inherited environment. The wait is 300000 ms; on timeout the process is
// killed and err holds "did not finish", with code left at -1. Output is read only after the
// process exits.
Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
        const QByteArray& input = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not finish";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Fills the first w*3 bytes of each row with a diagonal gradient plus a random 0..31 from a
// generator seeded with seed, so the same seed always gives the same picture; at x = 0, y = 0 the
// byte is just the random part. Larger sums wrap in the uint8_t cast.
Picture noise(int w, int h, quint32 seed)
{
    Picture p(w, h);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            p.row(y)[x] = uint8_t((x + y) / 3 + (rng.generate() & 31));
    return p;
}

// Width and height from a PNG file's header.
QSize pngSize(const QString& path)
{
    // Files under 24 bytes or without the PNG signature give an empty size. The IHDR chunk holds
    // width at byte 16 and height at 20 as big-endian 32-bit values, which be32 assembles.
    const QByteArray b = test::readAll(path);
    if (b.size() < 24 || !b.startsWith("\x89PNG"))
        return {};
    auto be32 = [&](int at) {
        return int((uchar(b[at]) << 24) | (uchar(b[at + 1]) << 16) | (uchar(b[at + 2]) << 8) | uchar(b[at + 3]));
    };
    return QSize(be32(16), be32(20));
}

// Lists every file and folder under root, hidden ones included, as sorted paths relative to root,
// so two listings compare equal only when nothing was added, removed or renamed.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

class TestInstalledTree : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;
    // Paths inside the temporary prefix that initTestCase installs into.
    QString bin(const QString& name) const { return m_prefix.filePath(QStringLiteral("bin/") + name); }
    QString share(const QString& relative) const { return m_prefix.filePath(QStringLiteral("share/") + relative); }

    // A home folder no program has seen, with the XDG folders inside it or left to their defaults.
    QProcessEnvironment freshHome(const QTemporaryDir& home, bool xdgVariables) const
    {
        // Starts from the test's own environment, points HOME at the temporary folder and drops
        // both XDG variables; with xdgVariables they are set again to data and cache inside home,
        // otherwise the programs must fall back to their defaults under HOME. The offscreen
        // platform lets the GUI programs start without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        if (xdgVariables) {
            env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void desktopFilesValidate();
    void roundTripWithTheDefaultFolders_data();
    void roundTripWithTheDefaultFolders();
    void programsStartFromTheInstalledTree_data();
    void programsStartFromTheInstalledTree();
    void toolWithoutDeliveredData();
};

// Runs once before any test: installs the build tree into m_prefix, which every other test reads,
// and puts the install's error output in the failure message.
void TestInstalledTree::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const Run installed = run(QStringLiteral(ORVELLE_CMAKE),
                              {QStringLiteral("--install"), QStringLiteral(ORVELLE_BUILD_DIR), QStringLiteral("--prefix"),
                               m_prefix.path()});
    QVERIFY2(installed.code == 0, installed.err.constData());
}

// Each row names a path under the prefix; iconSize is nonzero only for the PNG icons, whose header
// must then show a square of that side, e.g. 48 for the file under hicolor/48x48/apps.
void TestInstalledTree::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("iconSize"); // a PNG icon's side, 0 for other files

    for (const char* program : {"bin/OrvelleFree", "bin/OrvelleR", "bin/orvelle", "bin/orvelle-full"})
        QTest::newRow(program) << QString::fromLatin1(program) << 0;
    for (const char* data : {"Orvelle Free/Contacts/Contact.dll", "Orvelle Free/Contacts/Groups.cc",
                             "Orvelle Free/Contacts/PersonalPart.ppk", "Orvelle Free/Config/Filter1.flt",
                             "Orvelle Reader/Config/IDKey.cc", "Orvelle Reader/Config/01.dat",
                             "Orvelle Reader/Config/04.dat"})
        QTest::newRow(data) << QStringLiteral("share/orvelle/") + QLatin1String(data) << 0;
    for (const char* id : {FreeId, ReaderId}) {
        const QString name = QLatin1String(id);
        QTest::newRow(qPrintable(name + ".desktop")) << "share/applications/" + name + ".desktop" << 0;
        QTest::newRow(qPrintable(name + ".metainfo.xml")) << "share/metainfo/" + name + ".metainfo.xml" << 0;
        QTest::newRow(qPrintable(name + ".svg")) << "share/icons/hicolor/scalable/apps/" + name + ".svg" << 0;
        for (int size : {48, 128, 256})
            QTest::newRow(qPrintable(name + QString::number(size)))
                << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(name) << size;
    }
    for (const char* page : {"orvelle", "OrvelleFree", "OrvelleR"})
        QTest::newRow(page) << QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1String(page)) << 0;
    QTest::newRow("completion") << "share/bash-completion/completions/orvelle" << 0;
    QTest::newRow("copyright") << "share/doc/orvelle/copyright" << 0;
}

void TestInstalledTree::layout()
{
    QFETCH(QString, path);
    QFETCH(int, iconSize);
    const QFileInfo info(m_prefix.filePath(path));
    // The path is the failure message, so a missing file is named.
    QVERIFY2(info.isFile(), qPrintable(path));
    // The personal part is delivered empty: the user writes it.
    QVERIFY2(info.size() > 0 || path.endsWith(QLatin1String(".ppk")), qPrintable(path));
    // Each file under bin/ must be executable and no other file may be.
    QCOMPARE(info.isExecutable(), path.startsWith(QLatin1String("bin/")));
    if (iconSize)
        QCOMPARE(pngSize(info.filePath()), QSize(iconSize, iconSize));
}

void TestInstalledTree::desktopFilesValidate()
{
    // The delivered data holds no working folder and nothing of a developer's session.
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("orvelle/Orvelle Free/Temp"))));

    for (const char* id : {FreeId, ReaderId}) {
        const QString desktop = share(QStringLiteral("applications/%1.desktop").arg(QLatin1String(id)));
        // desktop-file-validate must exit 0 and print neither "error" nor "warning"; both output
        // streams go into the failure message.
        const Run entry = run(QStringLiteral("desktop-file-validate"), {desktop});
        QVERIFY2(entry.code == 0, (entry.out + entry.err).constData());
        QVERIFY2(!entry.out.contains("error") && !entry.out.contains("warning"), entry.out.constData());

        const QString metainfo = share(QStringLiteral("metainfo/%1.metainfo.xml").arg(QLatin1String(id)));
        // appstreamcli runs offline and without colour codes, so its plain output can be searched
        // for "W:" and "E:".
        const Run meta = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                             QStringLiteral("--no-color"), metainfo});
        QVERIFY2(meta.code == 0, (meta.out + meta.err).constData());
        QVERIFY2(!meta.out.contains("W:") && !meta.out.contains("E:"), meta.out.constData());
        // The metainfo must name its own .desktop file as launchable, tying the two files
        // together.
        QVERIFY(test::readAll(metainfo).contains("<launchable type=\"desktop-id\">" + QByteArray(id) + ".desktop<"));

        // The desktop entry is read as an INI file inside its "Desktop Entry" group.
        QSettings entryFile(desktop, QSettings::IniFormat);
        entryFile.beginGroup(QStringLiteral("Desktop Entry"));
        const QString exec = entryFile.value(QStringLiteral("Exec")).toString();
        // The program named is the one installed, and it receives the file it is opened with.
        QVERIFY2(QFileInfo(bin(exec.section(QLatin1Char(' '), 0, 0))).isExecutable(), qPrintable(exec));
        QVERIFY(exec.endsWith(QLatin1String(" %f")));
        QCOMPARE(entryFile.value(QStringLiteral("Icon")).toString(), QLatin1String(id));
        // The French name, comment and generic name must each be present and non-empty.
        QVERIFY(!entryFile.value(QStringLiteral("Name[fr]")).toString().isEmpty());
        QVERIFY(!entryFile.value(QStringLiteral("Comment[fr]")).toString().isEmpty());
        QVERIFY(!entryFile.value(QStringLiteral("GenericName[fr]")).toString().isEmpty());
        const QByteArray raw = test::readAll(desktop);
        // Searched in the raw text with a newline on both sides, so the Categories line must match
        // exactly.
        QVERIFY(raw.contains("\nCategories=Graphics;Security;\n"));
        // A PNG opens with the reader from a file manager.
        QCOMPARE(raw.contains("\nMimeType=image/png;\n"), QByteArray(id) == ReaderId);
    }
}

void TestInstalledTree::roundTripWithTheDefaultFolders_data()
{
    QTest::addColumn<bool>("xdgVariables");
    QTest::newRow("XDG variables set") << true;
    QTest::newRow("default XDG folders") << false;
}

void TestInstalledTree::roundTripWithTheDefaultFolders()
{
    QFETCH(bool, xdgVariables);
    QTemporaryDir home;
    const QProcessEnvironment env = freshHome(home, xdgVariables);
    // Where the programs must write in each case: the variables' folders when set, otherwise
    // .local/share and .cache inside home.
    const QString data = xdgVariables ? home.filePath(QStringLiteral("data")) : home.filePath(QStringLiteral(".local/share"));
    const QString cache = xdgVariables ? home.filePath(QStringLiteral("cache")) : home.filePath(QStringLiteral(".cache"));
    // Listings taken before any run and compared at the end.
    const QStringList shareBefore = treeOf(share(QStringLiteral("orvelle")));
    const QStringList binBefore = treeOf(m_prefix.filePath(QStringLiteral("bin")));

    QTemporaryDir work;
    const QString visible = work.filePath(QStringLiteral("visible.png"));
    const QString hidden = work.filePath(QStringLiteral("hidden.jpg"));
    const QString text = work.filePath(QStringLiteral("note.txt"));
    // Fixed seeds make the pictures the same on every run; the JPEG bytes are kept to compare with
    // what reveal writes back.
    Result<QByteArray> png = imaging::encodePng(noise(420, 380, 1));
    Result<QByteArray> jpeg = imaging::encodeJpeg(noise(220, 210, 2));
    QVERIFY(png.ok() && jpeg.ok());
    QVERIFY(test::writeAll(visible, *png));
    QVERIFY(test::writeAll(hidden, *jpeg));
    QVERIFY(test::writeAll(text, "Rendez-vous à midi.\nLe code est 4711.\n"));

    // A group of the user's own, made with the default folder: it must still be there afterwards.
    const QString tool = bin(QStringLiteral("orvelle"));
    Run r = run(tool, {QStringLiteral("group"), QStringLiteral("add"), QStringLiteral("Family")}, env);
    QVERIFY2(r.code == 0, r.err.constData());
    // Adding a group must create the user's folder from the delivered data, with Contact.dll
    // copied beside the new Family.cc.
    const QString free = data + QStringLiteral("/orvelle/Orvelle Free");
    QVERIFY(QFileInfo(free + QStringLiteral("/Contacts/Family.cc")).isFile());
    QVERIFY(QFileInfo(free + QStringLiteral("/Contacts/Contact.dll")).isFile());

    const QString carrier = work.filePath(QStringLiteral("carrier.png"));
    // Hides the JPEG and the text in the visible PNG for the group "VISIBLE BY ALL READER" and
    // writes the result to carrier.png.
    r = run(tool, {QStringLiteral("hide"), QStringLiteral("--visible"), visible, QStringLiteral("--image"), hidden,
                   QStringLiteral("--text"), text, QStringLiteral("--group"), QStringLiteral("VISIBLE BY ALL READER"),
                   QStringLiteral("--out"), carrier},
            env);
    QVERIFY2(r.code == 0, r.err.constData());
    // The working files went to the cache folder, never beside the installed programs.
    QVERIFY(QFileInfo(cache + QStringLiteral("/orvelle/Orvelle Free/Temp")).isDir());

    const QString imageOut = work.filePath(QStringLiteral("out.jpg"));
    const QString textOut = work.filePath(QStringLiteral("out.txt"));
    r = run(tool, {QStringLiteral("reveal"), QStringLiteral("--image-out"), imageOut, QStringLiteral("--text-out"),
                   textOut, carrier},
            env);
    // The revealed picture must equal the encoded JPEG byte for byte, and the text must come back
    // unchanged; revealing also creates the reader's IDKey.cc in the data folder.
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(test::readAll(imageOut), *jpeg);
    QCOMPARE(test::readAll(textOut), QByteArray("Rendez-vous à midi.\nLe code est 4711.\n"));
    QVERIFY(QFileInfo(data + QStringLiteral("/orvelle/Orvelle Reader/Config/IDKey.cc")).isFile());

    // Both the user's group and the one used for hiding must be listed, each on its own line.
    r = run(tool, {QStringLiteral("group"), QStringLiteral("list")}, env);
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.contains("Family\n"));
    QVERIFY(r.out.contains("VISIBLE BY ALL READER\n"));

    // Nothing was written into the installed tree.
    QCOMPARE(treeOf(share(QStringLiteral("orvelle"))), shareBefore);
    QCOMPARE(treeOf(m_prefix.filePath(QStringLiteral("bin"))), binBefore);
}

void TestInstalledTree::programsStartFromTheInstalledTree_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("seeded"); // a delivered file the first start copies
    QTest::newRow("composer") << "OrvelleFree" << "Orvelle Free" << "Contacts/Contact.dll";
    QTest::newRow("reader") << "OrvelleR" << "Orvelle Reader" << "Config/IDKey.cc";
}

void TestInstalledTree::programsStartFromTheInstalledTree()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, seeded);
    QTemporaryDir home;
    const QProcessEnvironment env = freshHome(home, true);
    // Where this program's data folder must appear, under the data folder that freshHome(home,
    // true) sets.
    const QString user = home.filePath(QStringLiteral("data/orvelle/") + folder);

    // The command line is answered without a window and without touching the data folder.
    Run r = run(bin(program), {QStringLiteral("--version")}, env);
    QCOMPARE(r.code, 0);
    // --version prints the program name, a space and ORVELLE_VERSION, then exits 0.
    QCOMPARE(r.out, program.toUtf8() + " " ORVELLE_VERSION "\n");
    // Two picture arguments are refused with exit code 1 and a message mentioning "one picture".
    r = run(bin(program), {QStringLiteral("one.png"), QStringLiteral("two.png")}, env);
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("one picture"));
    QVERIFY(!QFileInfo::exists(user));

    // Started with a picture, the program makes the user's data folder from the delivered data and
    // comes up (it runs until it is ended).
    QTemporaryDir work;
    const QString picture = work.filePath(QStringLiteral("picture.png"));
    Result<QByteArray> png = imaging::encodePng(noise(260, 240, 3));
    QVERIFY(png.ok() && test::writeAll(picture, *png));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(bin(program), {picture});
    QVERIFY(p.waitForStarted());
    // Waits up to a minute for the seeded file or for the process to end, whichever comes first;
    // the half second after catches a program that stops just after copying.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(user + QLatin1Char('/') + seeded).isFile() ||
                                 p.state() == QProcess::NotRunning,
                             60000);
    QTest::qWait(500);
    const bool running = p.state() == QProcess::Running;
    // The program does not end by itself, so it is killed; if it had already stopped, its error
    // output becomes the failure message.
    p.kill();
    p.waitForFinished();
    QVERIFY2(running, p.readAllStandardError().constData());
    // The copied file must equal the delivered file byte for byte.
    QCOMPARE(test::readAll(user + QLatin1Char('/') + seeded),
             test::readAll(share(QStringLiteral("orvelle/") + folder + QLatin1Char('/') + seeded)));
}

void TestInstalledTree::toolWithoutDeliveredData()
{
    // The tool in the build tree has no delivered data beside it: without a folder option it says so
    // and makes nothing in the home folder.
    QTemporaryDir home;
    const QProcessEnvironment env = freshHome(home, true);
    // ORVELLE_BIN_DIR is the build tree's program folder, not the prefix. The tool must exit with
    // code 2, name both the reinstall advice and --composer-dir, and leave the home folder empty.
    const Run r = run(QStringLiteral(ORVELLE_BIN_DIR "/orvelle"), {QStringLiteral("group"), QStringLiteral("list")}, env);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("Reinstall the package") && r.err.contains("--composer-dir"), r.err.constData());
    QCOMPARE(treeOf(home.path()), QStringList());
}

// No widgets are made in this process; the programs it starts run in their own processes with the
// offscreen platform.
QTEST_GUILESS_MAIN(TestInstalledTree)
#include "test_installedtree.moc"
