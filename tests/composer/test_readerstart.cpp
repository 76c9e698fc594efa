// "Test with Orvelle Reader..." starts the reader that belongs to this composer: the one in the
// folder beside the composer's for a portable copy, the one in the same bin folder when installed.
#include "composerfixture.h"

#include "core/datafolders.h"

#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

class TestComposerReaderStart : public QObject
{
    Q_OBJECT

private slots:
    void readerOfTheInstallation_data();
    void readerOfTheInstallation();
};

void TestComposerReaderStart::readerOfTheInstallation_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("portable") << false;
    QTest::newRow("installed") << true;
}

void TestComposerReaderStart::readerOfTheInstallation()
{
    QFETCH(bool, installed);
    ScopedTestDialogs dialogs;
    StartedComposer c;
    struct Forget
    {
        ~Forget() { datafolders::setCurrent(std::nullopt); }
    } forget;

    // Both places hold a reader; only the right one may start.
    const QString bin = c.file(QStringLiteral("prefix/bin"));
    const QString beside = c.inst.dist.path() + QStringLiteral("/Orvelle Reader");
    for (const QString& dir : {bin, beside}) {
        QVERIFY(QDir().mkpath(dir));
        const QString script = dir + QStringLiteral("/OrvelleR");
        QVERIFY(writeAll(script, "#!/bin/sh\necho started > \"$(dirname \"$0\")/marker\"\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    if (installed) {
        // What the start-up choice records for an installed composer whose data is in the user's folder.
        datafolders::Folders f;
        f.program = datafolders::Program::Composer;
        f.mode = datafolders::Mode::Installed;
        f.programDir = bin;
        f.root = c.inst.root;
        f.temp = c.file(QStringLiteral("cache/Temp"));
        datafolders::setCurrent(f);
    }
    QVERIFY(c.start());
    c.window->OrvelleR->click();
    const QString started = (installed ? bin : beside) + QStringLiteral("/marker");
    const QString other = (installed ? beside : bin) + QStringLiteral("/marker");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    QVERIFY(!QFile::exists(other));
}

QTEST_MAIN(TestComposerReaderStart)
#include "test_readerstart.moc"
