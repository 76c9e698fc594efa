// The reader's commands as a fresh start offers them: names, texts and shortcuts in both languages,
// and the settings file the main window writes when it closes.
#include "reader/readerwindow.h"
#include "readerfixture.h"
#include "support/commanddump.h"

#include <QSet>

using namespace orvelle;
using namespace orvelle::test;

class TestCommandTable : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_case = 0;

    QString freshReader()
    {
        const QString root = m_dir.filePath(QStringLiteral("r%1").arg(++m_case));
        if (!makeInstallation(root))
            return {};
        return root + QStringLiteral("/Orvelle Reader");
    }

private slots:
    // Settings keys and tests find a command by its name, so a name shared by two rows would make one
    // of them unreachable; every item sits in a menu that exists.
    void everyNameOnceAndEveryParentMade()
    {
        const QString root = freshReader();
        QVERIFY(!root.isEmpty());
        ScopedTestDialogs dialogs;
        ReaderWindow w(root);
        QSet<QString> names;
        for (const ReaderCommand& row : readerCommands()) {
            if (row.kind == CommandKind::Separator) {
                QVERIFY(!row.name);
                continue;
            }
            const QString name = QLatin1String(row.name);
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
            if (row.kind == CommandKind::Submenu)
                QCOMPARE(w.commandMenu(name)->objectName(), name);
            else
                QCOMPARE(w.command(name)->objectName(), name);
        }
    }

    void everyCommandInBothLanguages()
    {
        const QString root = freshReader();
        QVERIFY(!root.isEmpty());
        ScopedTestDialogs dialogs;
        ReaderWindow w(root);
        QString difference;
        QVERIFY2(matchesExpectedFile(dumpCommandsInBothLanguages(w),
                                     QStringLiteral(ORVELLE_TEST_DATA "/commands/reader.txt"), &difference),
                 qPrintable(difference));
    }

    void settingsWrittenAtClose()
    {
        const QString root = freshReader();
        QVERIFY(!root.isEmpty());
        ScopedTestDialogs dialogs;
        ReaderWindow w(root);
        dialogs->answerQuestion(true);
        QVERIFY(w.close());
        const QString written =
            QString::fromUtf8(readAll(Installation(root).path(QStringLiteral("Config/OrvelleR.ini"))));
        QString difference;
        QVERIFY2(matchesExpectedFile(canonicalSettings(written),
                                     QStringLiteral(ORVELLE_TEST_DATA "/commands/reader-settings.txt"), &difference),
                 qPrintable(difference));
    }
};

QTEST_MAIN(TestCommandTable)
#include "test_commandtable.moc"
