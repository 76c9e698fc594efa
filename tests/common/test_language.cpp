/*
 * Tests the text catalogues and the code that applies their texts to widgets. A catalogue maps a
 * key of language times 1000 plus a text number to a string, English being language 1 and French
 * 2; initTestCase loads the composer and reader catalogues once for all tests. Data tables check
 * chosen entries verbatim, with their blanks and spellings, then absent numbers, matching numbers
 * in both languages, and a text for every number named in the program's text headers.
 * LanguageTexts rewrites each registered caption, hint, item and callback on setLanguage, and
 * LanguageSwitch calls its windows in the order they were added and loads Qt's own French texts.
 */
#include "common/language.h"
#include "common/textcatalogue.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

using namespace orvelle;

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tellingRows_data();
    void tellingRows();
    void missingNumbersGiveEmptyText_data();
    void missingNumbersGiveEmptyText();
    void bothLanguagesHoldTheSameNumbers_data();
    void bothLanguagesHoldTheSameNumbers();
    void namedNumbersHaveTextsInBothLanguages_data();
    void namedNumbersHaveTextsInBothLanguages();
    void fileFormatKeepsBlanksAndRejectsBrokenLines();
    void setLangueSetsEveryRegisteredText();
    void languageSwitchOrderAndQtDialogs();

private:
    // Both catalogues are loaded once in initTestCase; each data-driven test picks one by its
    // composer column.
    TextCatalogue m_composer;
    TextCatalogue m_reader;
};

void TestLanguage::initTestCase()
{
    QVERIFY(m_composer.loadProgram(TextCatalogue::Program::Composer).ok());
    QVERIFY(m_reader.loadProgram(TextCatalogue::Program::Reader).ok());
}

void TestLanguage::tellingRows_data()
{
    QTest::addColumn<bool>("composer");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");
    // Keeps each data row on one line: name, catalogue, language, number, expected text.
    const auto row = [](const char* name, bool composer, int language, int n, const QString& text) {
        QTest::newRow(name) << composer << language << n << text;
    };
    row("composer 6 en", true, 1, 6, "File");
    row("composer 6 fr", true, 2, 6, "Fichier");
    row("composer 17 en (config Label14)", true, 1, 17, "Clear the window Image to hide");
    row("composer 18 fr (config Label15)", true, 2, 18, QString::fromUtf8("Vider la fenêtre Texte à cacher"));
    row("composer 24 fr three dots", true, 2, 24, "Gestion des contacts...");
    row("composer 85 fr", true, 2, 85, QString::fromUtf8("Verrouiller l'accès à Orvelle..."));
    // A trailing blank in the file must survive loading.
    row("composer 200 trailing blank en", true, 1, 200, "Some files are not present in the instalation directory. ");
    row("composer 200 trailing blank fr", true, 2, 200,
        QString::fromUtf8("Certains fichiers ne sont pas présents dans le répertoire de l'application. "));
    row("composer 202 fr single apostrophe", true, 2, 202,
        QString::fromUtf8("Le fichier n'existe plus ou a été déplacé. Suppression du chemin."));
    row("composer 213 en blank before ?", true, 1, 213, "Are you sure you want to clear the list ?");
    row("composer 215 leading blanks", true, 1, 215, "  - Workspace tab");
    row("composer 218 fr", true, 2, 218, "Vide   Vide   Vide   Vide   Vide   Vide");
    row("composer 221 fr", true, 2, 221, "Flottant");
    row("composer 257 en dash", true, 1, 257, QString::fromUtf8("  \u2013 Other sections"));
    row("composer 263 last", true, 1, 263, "Tutorials page");
    row("composer 786 fr lower case as shipped", true, 2, 786, QString::fromUtf8("couleur arrière plan"));
    row("composer 789 leading blank", true, 2, 789, " image");
    row("reader 157 en no blank", false, 1, 157, "Are you sure you want to clear the list?");
    row("reader 157 fr", false, 2, 157, QString::fromUtf8("Êtes-vous sûr de vouloir effacer la liste ?"));
    row("reader 159 fr single apostrophe", false, 2, 159,
        QString::fromUtf8("Le fichier n'existe plus ou a été déplacé. Suppression du chemin."));
    row("reader 163 fr apostrophes", false, 2, 163,
        QString::fromUtf8("Cette image ne contient aucune donnée cachée ou vous n'avez pas l'autorisation "
                          "nécessaire pour les visualiser."));
    row("reader 41 fr", false, 2, 41, QString::fromUtf8("Ajouter la nouvelle clé d'ID à votre liste ?"));
    row("reader 72 progress caption", false, 1, 72, "Loading image in progress...");
    // Spelling kept exactly as in the file: rows check texts verbatim.
    row("reader 161 misspelt as shipped", false, 1, 161, "Overwrite Custom worspace ?");
    row("reader 162 no trailing blank", false, 1, 162, "Image size :");
    row("reader 168 fr", false, 2, 168, QString::fromUtf8("La clé d'identification a bien été sauvegardée."));
    row("reader 190 last", false, 1, 190, "Tutorials page");
    row("reader 656 trailing blank", false, 2, 656, "Lien ");
}

void TestLanguage::tellingRows()
{
    QFETCH(bool, composer);
    QFETCH(int, language);
    QFETCH(int, n);
    QFETCH(QString, text);
    const TextCatalogue& c = composer ? m_composer : m_reader;
    // Both lookups must agree: text(2, 6) and entry(2006) are both "Fichier".
    QCOMPARE(c.text(language, n), text);
    QCOMPARE(c.entry(language * 1000 + n), text);
}

void TestLanguage::missingNumbersGiveEmptyText_data()
{
    QTest::addColumn<bool>("composer");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("n");
    QTest::newRow("composer 23 (unused number)") << true << 1 << 23;
    QTest::newRow("composer 59 (gap)") << true << 2 << 59;
    QTest::newRow("composer 264 (past the end)") << true << 1 << 264;
    // Numbering starts at 1, so number 0 is never present.
    QTest::newRow("composer 0") << true << 1 << 0;
    QTest::newRow("reader 191 (past the end)") << false << 1 << 191;
    QTest::newRow("reader 153") << false << 2 << 153;
    // Key 3001 lies outside both language blocks.
    QTest::newRow("language 3") << false << 3 << 1;
    QTest::newRow("language 0") << true << 0 << 6;
}

void TestLanguage::missingNumbersGiveEmptyText()
{
    QFETCH(bool, composer);
    QFETCH(int, language);
    QFETCH(int, n);
    const TextCatalogue& c = composer ? m_composer : m_reader;
    // contains takes the same combined key as entry.
    QVERIFY(!c.contains(language * 1000 + n));
    QCOMPARE(c.text(language, n), QString());
}

void TestLanguage::bothLanguagesHoldTheSameNumbers_data()
{
    QTest::addColumn<bool>("composer");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("count");
    // Numbers 1 to 263 hold 216 composer texts, so 47 numbers in that range are gaps, such as 23
    // and 59.
    QTest::newRow("composer") << true << 263 << 216;
    QTest::newRow("reader") << false << 190 << 180;
}

void TestLanguage::bothLanguagesHoldTheSameNumbers()
{
    QFETCH(bool, composer);
    QFETCH(int, last);
    QFETCH(int, count);
    const TextCatalogue& c = composer ? m_composer : m_reader;
    // The windows' own numbers run up to `last` (count of them); messages added later for choices
    // of ours take numbers above that. Every number must exist in both languages with a text.
    int found = 0;
    int foundUpToLast = 0;
    // One language's block of 1000 keys holds numbers 1 to 999 only.
    for (int n = 1; n <= 999; ++n) {
        // Each number is present in both languages or in neither.
        QCOMPARE(c.contains(1000 + n), c.contains(2000 + n));
        if (!c.contains(1000 + n))
            continue;
        QVERIFY2(!c.text(1, n).isEmpty() && !c.text(2, n).isEmpty(), qPrintable(QString::number(n)));
        ++found;
        // Adds 1 only for numbers up to last, keeping the windows' own texts apart from later
        // messages above last.
        foundUpToLast += n <= last;
    }
    // size counts both languages, so twice the count found means no key lies outside 1001 to 1999
    // and 2001 to 2999.
    QCOMPARE(c.size(), 2 * found);
    QCOMPARE(foundUpToLast, count);
    // last itself must exist, so a wrong last fails even when the count matches.
    QVERIFY(c.contains(1000 + last));
}

void TestLanguage::namedNumbersHaveTextsInBothLanguages_data()
{
    QTest::addColumn<bool>("composer");
    QTest::addColumn<QString>("header");
    for (const char* header : {"composer/maintexts.h", "composer/processingtexts.h", "composer/saveastexts.h",
                               "composer/passwordtexts.h", "composer/configtexts.h", "composer/thumblinktexts.h"})
        QTest::newRow(header) << true << QString::fromLatin1(header);
    QTest::newRow("reader/readertexts.h") << false << QStringLiteral("reader/readertexts.h");
}

void TestLanguage::namedNumbersHaveTextsInBothLanguages()
{
    QFETCH(bool, composer);
    QFETCH(QString, header);
    // The code asks for these numbers by name: a name whose entry is missing in either language shows
    // an empty caption or message, which no window test reads for every text.
    QFile file(QStringLiteral(ORVELLE_SOURCE_DIR "/") + header);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const TextCatalogue& c = composer ? m_composer : m_reader;
    // Matches lines like "Name = 123," with one blank on each side of "="; lines written another
    // way are skipped, not counted.
    static const QRegularExpression entry(QStringLiteral("^\\s*(\\w+) = (\\d+),"));
    int named = 0;
    while (!file.atEnd()) {
        const QRegularExpressionMatch m = entry.match(QString::fromUtf8(file.readLine()));
        if (!m.hasMatch())
            continue;
        const int n = m.captured(2).toInt();
        for (int language : {TextCatalogue::English, TextCatalogue::French})
            QVERIFY2(!c.text(language, n).isEmpty(),
                     qPrintable(QStringLiteral("%1 (%2) in language %3").arg(m.captured(1)).arg(n).arg(language)));
        ++named;
    }
    // Fails if the pattern matched no line, so a changed header format cannot pass unchecked.
    QVERIFY(named > 0);
}

void TestLanguage::fileFormatKeepsBlanksAndRejectsBrokenLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.en"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The comment line and the blank line are skipped; CRLF line ends are dropped but inner and
    // trailing blanks kept; only the first "=" splits, giving "a=b"; the repeated key 1001 takes
    // the later text.
    f.write("# comment\r\n\r\n1001=  two blanks and one after \r\n1002=a=b\r\n1001=replaced \n");
    f.close();
    TextCatalogue c;
    QVERIFY(c.loadFile(path).ok());
    QCOMPARE(c.text(1, 1), QStringLiteral("replaced "));
    QCOMPARE(c.text(1, 2), QStringLiteral("a=b"));
    // The repeated key counts once, so two entries.
    QCOMPARE(c.size(), 2);

    TextCatalogue broken;
    const Status s = broken.loadText("1001=ok\nnot an entry\n", QStringLiteral("broken.en"));
    QVERIFY(!s.ok());
    QVERIFY(s.error().contains(QStringLiteral("line 2")));
    QVERIFY(!TextCatalogue().loadFile(dir.filePath(QStringLiteral("missing.fr"))).ok());
}

void TestLanguage::setLangueSetsEveryRegisteredText()
{
    QWidget window;
    QMenu menu(&window);
    // An action with no text yet; setLanguage gives it one.
    auto* close = menu.addAction(QString());
    QLabel label(&window);
    QGroupBox group(&window);
    auto* r0 = new QRadioButton(&group);
    auto* r1 = new QRadioButton(&group);
    QComboBox combo(&window);
    // Three placeholder items, of which only item 2 is registered, so item 1 must stay "?".
    combo.addItems({QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")});
    QString message;

    LanguageTexts texts(&m_composer);
    texts.caption(&menu, 6);
    texts.caption(close, 7);
    // hint sets both the status tip and the tool tip, as the checks below show.
    texts.hint(close, 92);
    texts.caption(&group, 156);
    texts.item(&group, 0, 175);
    texts.item(&group, 1, 176);
    texts.item(&combo, 2, 221);
    texts.caption(&label, 17);
    // A caption on a top-level widget sets its window title.
    texts.caption(&window, 161);
    // text registers a callback that receives the text for number 213 in each language set.
    texts.text(213, [&message](const QString& t) { message = t; });

    // Switches to French: every registered target gets its language 2 text.
    texts.setLanguage(2);
    QCOMPARE(menu.title(), QStringLiteral("Fichier"));
    QCOMPARE(close->text(), QStringLiteral("Fermer Orvelle"));
    QCOMPARE(close->statusTip(), QString::fromUtf8("Enregistrer l'image visible avec les données cachées"));
    QCOMPARE(close->toolTip(), close->statusTip());
    QCOMPARE(group.title(), QStringLiteral("Texte du haut"));
    QCOMPARE(r0->text(), QStringLiteral("Aucun"));
    QCOMPARE(r1->text(), QStringLiteral("Nom du fichier"));
    QCOMPARE(combo.itemText(2), QStringLiteral("Flottant"));
    QCOMPARE(combo.itemText(1), QStringLiteral("?"));
    QCOMPARE(window.windowTitle(), QString::fromUtf8("Aperçu"));
    QCOMPARE(message, QString::fromUtf8("Êtes-vous sûr de vouloir effacer la liste ?"));

    texts.setLanguage(1);
    QCOMPARE(menu.title(), QStringLiteral("File"));
    QCOMPARE(label.text(), QStringLiteral("Clear the window Image to hide"));
    QCOMPARE(message, QStringLiteral("Are you sure you want to clear the list ?"));
    QCOMPARE(texts.language(), 1);

    texts.setLanguage(3); // no such language: nothing changes
    QCOMPARE(menu.title(), QStringLiteral("File"));
    QCOMPARE(texts.language(), 1);
}

void TestLanguage::languageSwitchOrderAndQtDialogs()
{
    // One instance shared by the whole process, so what is added here stays for any later use.
    LanguageSwitch& sw = LanguageSwitch::instance();
    QStringList calls;
    QObject mainWindow, preview, configuration;
    // Callbacks receive the language id, one more than the index given to apply: apply(1) gives
    // "main 2".
    sw.addWindow(&mainWindow, [&calls](int id) { calls << QStringLiteral("main %1").arg(id); });
    sw.addWindow(&preview, [&calls](int id) { calls << QStringLiteral("preview %1").arg(id); });
    {
        // gone is destroyed before any apply and never shows up in calls, so a window whose object
        // is destroyed is no longer called.
        QObject gone;
        sw.addWindow(&gone, [&calls](int id) { calls << QStringLiteral("gone %1").arg(id); });
    }
    sw.addWindow(&configuration, [&calls](int id) { calls << QStringLiteral("configuration %1").arg(id); });
    // Counts emissions; only the two applies that succeed must emit.
    QSignalSpy changed(&sw, &LanguageSwitch::languageChanged);

    QVERIFY(sw.apply(1));
    QCOMPARE(calls, QStringList({"main 2", "preview 2", "configuration 2"}));
    QCOMPARE(sw.currentIndex(), 1);
    QCOMPARE(currentLanguageIndex(), 1);
    // Qt's own texts follow: the standard buttons of the message boxes.
    QVERIFY(sw.qtTranslationsLoaded());
    // With Qt's translations loaded, Qt's own text for Cancel, shown on message box buttons,
    // becomes French.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));

    calls.clear();
    // Indices 2 and -1 are out of range: apply returns false, calls no window and keeps index 1.
    QVERIFY(!sw.apply(2));
    QVERIFY(!sw.apply(-1));
    QVERIFY(calls.isEmpty());
    QCOMPARE(sw.currentIndex(), 1);

    QVERIFY(sw.apply(0));
    QCOMPARE(calls, QStringList({"main 1", "preview 1", "configuration 1"}));
    // Going back to index 0 unloads Qt's translations, so Qt's buttons read in English again.
    QVERIFY(!sw.qtTranslationsLoaded());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QCOMPARE(changed.count(), 2);
}

QTEST_MAIN(TestLanguage)
#include "test_language.moc"
