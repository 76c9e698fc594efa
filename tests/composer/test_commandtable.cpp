// The composer's commands as a fresh start offers them: names, texts and shortcuts in both
// languages, and the settings file the main window writes when it closes.
#include "composerfixture.h"
#include "support/commanddump.h"

#include <QtTest>

using namespace orvelle;
using namespace orvelle::test;

class TestCommandTable : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandInBothLanguages()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        QString difference;
        QVERIFY2(matchesExpectedFile(dumpCommandsInBothLanguages(*c.window),
                                     QStringLiteral(ORVELLE_TEST_DATA "/commands/composer.txt"), &difference),
                 qPrintable(difference));
    }

    void settingsWrittenAtClose()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        dialogs->answerQuestion(true);
        QVERIFY(c.window->close());
        const QString written = QString::fromUtf8(readAll(c.inst.path(QStringLiteral("Config/Orvelle Free.ini"))));
        QString difference;
        QVERIFY2(matchesExpectedFile(canonicalSettings(written),
                                     QStringLiteral(ORVELLE_TEST_DATA "/commands/composer-settings.txt"), &difference),
                 qPrintable(difference));
    }
};

QTEST_MAIN(TestCommandTable)
#include "test_commandtable.moc"
