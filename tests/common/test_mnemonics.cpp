// The letters menus underline: chosen from the captions shown, one per item, none shared.
#include "common/mnemonics.h"

#include <QtTest>

using namespace orvelle;

class TestMnemonics : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the captions and the expected letters as one string, one character per
    // caption in the same order, written in upper case.
    void chosenLetters_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("letters"); // one a caption, "-" for none
        QTest::newRow("first letters") << QStringList{"File", "Tools", "Help"} << "FTH";
        // "Save" takes S, so "Save As..." cannot have it and falls to the first letter of its next
        // word, A.
        QTest::newRow("taken first letter: next word") << QStringList{"Save", "Save As..."} << "SA";
        QTest::newRow("then any letter") << QStringList{"Open", "Options"} << "OP";
        QTest::newRow("accent taken off") << QStringList{"Édition", "Espace"} << "ES";
        QTest::newRow("case does not count") << QStringList{"copy", "Cut"} << "CU";
        QTest::newRow("separator, figures last") << QStringList{"Fichier", "", "1 : Fin", "Fermer", "x"} << "F-IEX";
        QTest::newRow("a figure when letters run out") << QStringList{"ab", "ba", "2: ab"} << "AB2";
        QTest::newRow("a word after an apostrophe") << QStringList{"Lire", "l'image"} << "LI";
        // The third "ab" finds A and B taken and has no figure to fall back on, so it gets none.
        QTest::newRow("nothing left") << QStringList{"ab", "ba", "ab"} << "AB-";
    }

    void chosenLetters()
    {
        QFETCH(QStringList, captions);
        QFETCH(QString, letters);
        const QList<int> positions = chooseMnemonics(captions);
        // One position per caption is required, which also keeps positions[i] below in range.
        QCOMPARE(positions.size(), captions.size());
        QString got;
        for (int i = 0; i < captions.size(); ++i) {
            const QChar l = mnemonicLetter(captions[i], positions[i]);
            // A null letter marks a caption left without one and is written as "-".
            got += l.isNull() ? QLatin1Char('-') : l;
        }
        QCOMPARE(got, letters);
    }

    void drawnCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("drawn");
        QTest::newRow("first") << "File" << 0 << "&File";
        QTest::newRow("inside") << "Save As..." << 5 << "Save &As...";
        // Position 7 is the "p" of "paste": the caption's own ampersand is doubled so it shows
        // literally, and a single one goes before the chosen letter.
        QTest::newRow("own ampersand doubled") << "Copy & paste" << 7 << "Copy && &paste";
        // Position -1 puts no marker, but the caption's ampersand is still doubled.
        QTest::newRow("none") << "R&D" << -1 << "R&&D";
    }

    void drawnCaption()
    {
        QFETCH(QString, caption);
        QFETCH(int, position);
        QFETCH(QString, drawn);
        QCOMPARE(withMnemonic(caption, position), drawn);
    }

    // The captions stay as set; a typed letter runs its item through the menu, Alt and a letter
    // opens the bar's menu, and F10 the first.
    void keysOpenMenusAndRunItems()
    {
        QWidget window;
        auto* bar = new MnemonicMenuBar(&window);
        auto* file = new MnemonicMenu(bar);
        file->setTitle(QStringLiteral("File"));
        auto* tools = new MnemonicMenu(bar);
        tools->setTitle(QStringLiteral("Fonts"));
        bar->addMenu(file);
        bar->addMenu(tools);
        QAction* open = file->addAction(QStringLiteral("Open"));
        QAction* close = file->addAction(QStringLiteral("Options"));
        QCOMPARE(close->text(), QStringLiteral("Options"));
        // "File" takes F, so "Fonts" gets O.
        QCOMPARE(bar->letters(), (QList<QChar>{QLatin1Char('F'), QLatin1Char('O')}));
        window.show();
        // The window has to be exposed and active before key clicks sent to it reach the bar.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Alt+O reaches the Fonts menu through the letter chosen above.
        QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(tools->isVisible());
        tools->close();
        QTRY_VERIFY(!tools->isVisible());
        QTest::keyClick(&window, Qt::Key_F10);
        QTRY_VERIFY(file->isVisible());

        QSignalSpy opened(open, &QAction::triggered);
        QSignalSpy closed(close, &QAction::triggered);
        // In the File menu "Open" takes O, so "Options" gets P: typing P must trigger only Options
        // and then close the menu.
        QTest::keyClick(file, Qt::Key_P);
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(opened.count(), 0);
        QTRY_VERIFY(!file->isVisible());
    }
};

QTEST_MAIN(TestMnemonics)
#include "test_mnemonics.moc"
