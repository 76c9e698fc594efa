// The reader's commands as a fresh start offers them: names, texts and shortcuts in both languages,
// and the settings file the main window writes when it closes.
#include "reader/readerwindow.h"
#include "readerfixture.h"
#include "support/commanddump.h"
#include "support/menuletters.h"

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
        const QString root = freshReader();
        QVERIFY(!root.isEmpty());
        ScopedTestDialogs dialogs;
        ReaderWindow w(root);
        QVERIFY(LanguageSwitch::instance().apply(language));
        const QStringList faults = menuLetterFaults(&w);
        QVERIFY(LanguageSwitch::instance().apply(0));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Alt and the File menu's letter open it; a letter typed in it runs its item.
    void altLetterOpensTheMenuAndALetterRunsAnItem()
    {
        const QString root = freshReader();
        QVERIFY(!root.isEmpty());
        ScopedTestDialogs dialogs;
        ReaderWindow w(root);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* bar = qobject_cast<MnemonicMenuBar*>(w.menuBar());
        QVERIFY(bar);
        QMenu* file = bar->actions().first()->menu();
        const QChar f = bar->letters().first();
        QVERIFY(!f.isNull());
        QTest::keyClick(&w, Qt::Key(f.unicode()), Qt::AltModifier);
        QTRY_VERIFY(file->isVisible());
        file->close();
        QTRY_VERIFY(!file->isVisible());
        QTest::keyClick(&w, Qt::Key_F10);
        QTRY_VERIFY(file->isVisible());
        // The letter of the last item of the Help menu runs it.
        auto* help = qobject_cast<MnemonicMenu*>(bar->actions().last()->menu());
        QVERIFY(help);
        file->close();
        help->popup(QPoint(0, 0));
        QTRY_VERIFY(help->isVisible());
        QAction* item = nullptr;
        QChar letter;
        for (int i = 0; i < help->actions().size(); ++i)
            if (help->actions()[i]->isEnabled() && !help->actions()[i]->menu() && !help->actions()[i]->isSeparator() &&
                !help->letters()[i].isNull()) {
                item = help->actions()[i];
                letter = help->letters()[i];
            }
        QVERIFY(item);
        // The item's own handler is not the point: only that the letter reaches it.
        item->disconnect();
        QSignalSpy ran(item, &QAction::triggered);
        QTest::keyClick(help, Qt::Key(letter.unicode()));
        QTRY_COMPARE(ran.count(), 1);
        QTRY_VERIFY(!help->isVisible());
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
