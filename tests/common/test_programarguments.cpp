// The command line of the two programs: the picture a file manager or a shell passes, --help and
// --version, and what is refused.
#include "common/programarguments.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace orvelle;

// Data-driven test of parseProgramArguments: each row of arguments_data() is parsed once by
// arguments() and checked for the file it yields, whether the program should quit, the exit code
// and a piece of the printed text.
class TestProgramArguments : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
};

void TestProgramArguments::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file"); // relative names are against the test's current folder, "CWD"
    QTest::addColumn<bool>("quit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // a piece the output must hold

    // With no argument there is no file, and the program neither quits nor fails.
    QTest::newRow("nothing") << QStringList{} << QString() << false << 0 << QString();
    QTest::newRow("absolute path") << QStringList{"/pictures/card.png"} << "/pictures/card.png" << false << 0
                                   << QString();
    QTest::newRow("relative path") << QStringList{"holiday/card.png"} << "CWD/holiday/card.png" << false << 0
                                   << QString();
    QTest::newRow("dot segments") << QStringList{"./a/../card.png"} << "CWD/card.png" << false << 0 << QString();
    QTest::newRow("name with blanks and accents") << QStringList{"/p/Été à Nice.png"} << "/p/Été à Nice.png" << false
                                                  << 0 << QString();
    QTest::newRow("file URL") << QStringList{"file:///p/My%20card.png"} << "/p/My card.png" << false << 0
                              << QString();
    QTest::newRow("file URL on localhost") << QStringList{"file://localhost/p/c.png"} << "/p/c.png" << false << 0
                                           << QString();
    // "--" ends option parsing, so "-card.png" is taken as a relative file name and resolved
    // against the current folder.
    QTest::newRow("name that looks like an option, after --") << QStringList{"--", "-card.png"} << "CWD/-card.png"
                                                              << false << 0 << QString();
    QTest::newRow("help") << QStringList{"--help"} << QString() << true << 0 << "[picture]";
    QTest::newRow("version") << QStringList{"--version"} << QString() << true << 0 << "Prog 1.0";
    // The rows below all quit with exit code 1; more than one picture is refused, as is any option
    // the parser does not know.
    QTest::newRow("two pictures") << QStringList{"a.png", "b.png"} << QString() << true << 1 << "one picture";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QString() << true << 1 << "frobnicate";
    // Only local files are accepted: a scheme other than file, or a file URL naming a host other
    // than localhost, is refused.
    QTest::newRow("web address") << QStringList{"https://example.org/c.png"} << QString() << true << 1
                                 << "not a local file";
    QTest::newRow("file URL of another host") << QStringList{"file://server/share/c.png"} << QString() << true << 1
                                              << "not a local file";
}

void TestProgramArguments::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(bool, quit);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    // Parsing runs with a fresh temporary folder as the current folder, so relative rows resolve
    // inside it; the old folder is set back before any comparison can end the test early.
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    // The first argument stands for the program itself; the version row expects "Prog 1.0",
    // pairing this name with the version passed next.
    args.prepend(QStringLiteral("/usr/bin/Prog"));
    const ProgramArguments parsed = parseProgramArguments(args, QStringLiteral("Does things."), QStringLiteral("1.0"));
    QVERIFY(QDir::setCurrent(before));

    // Rows write "CWD" for the test's current folder; it becomes the temporary folder's canonical
    // path here.
    file.replace(QStringLiteral("CWD"), QDir(cwd.path()).canonicalPath());
    QCOMPARE(parsed.quit, quit);
    QCOMPARE(parsed.exitCode, exitCode);
    // The current folder may be reached through a link: compare the canonical forms.
    const QString got = parsed.file.startsWith(cwd.path())
                            ? QDir(cwd.path()).canonicalPath() + parsed.file.mid(cwd.path().size())
                            : parsed.file;
    QCOMPARE(got, file);
    // Only rows that name a piece check the output; on failure the whole output is printed.
    if (!output.isEmpty())
        QVERIFY2(parsed.output.contains(output), qPrintable(parsed.output));
    // Every quitting row, even --help and --version, must leave the file empty.
    if (quit)
        QVERIFY(parsed.file.isEmpty());
}

QTEST_GUILESS_MAIN(TestProgramArguments)
#include "test_programarguments.moc"
