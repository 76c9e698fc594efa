// The composer's commands as a fresh start offers them: names, texts and shortcuts in both
// languages, and the settings file the main window writes when it closes.
#include "composerfixture.h"
#include "support/commanddump.h"
#include "support/menuletters.h"

#include <QSet>

#include <QtTest>

using namespace orvelle;
using namespace orvelle::test;

class TestCommandTable : public QObject
{
    Q_OBJECT

private slots:
    // Settings keys and tests find a command by its name, so a name shared by two rows would make one
    // of them unreachable; every item sits in a menu that exists.
    void everyNameOnceAndEveryParentMade()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        QSet<QString> names;
        for (const ComposerCommand& row : composerCommands()) {
            if (row.kind == CommandKind::Separator) {
                QVERIFY(!row.name);
                continue;
            }
            const QString name = QLatin1String(row.name);
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
            if (row.kind == CommandKind::Submenu) {
                QCOMPARE(c.window->commandMenu(name)->objectName(), name);
            } else {
                QCOMPARE(c.window->command(name)->objectName(), name);
                // A fresh installation stores no shortcut of its own: each item has its row's.
                QCOMPARE(c.window->command(name)->shortcut(), row.defaultShortcut());
            }
        }
    }

    // Alt and a letter open each menu of the bar, a letter runs each item of an open menu: in both
    // languages every item has a letter no other item of its menu has.
    void everyMenuItemHasItsOwnLetter_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 0;
        QTest::newRow("French") << 1;
    }

    void everyMenuItemHasItsOwnLetter()
    {
        QFETCH(int, language);
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        QVERIFY(LanguageSwitch::instance().apply(language));
        const QStringList faults = menuLetterFaults(c.window.get());
        QVERIFY(LanguageSwitch::instance().apply(0));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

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
