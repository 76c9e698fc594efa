// The personal part: the configuration window's field and stored copy, its XOR file, the generator.
#include "common/testdialogs.h"
#include "composer/configwindow.h"
#include "composer/contactwindow.h"
#include "composer/generatorwindow.h"
#include "composer/personalpart.h"
#include "core/listfile.h"
#include "fakedocument.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace orvelle;

namespace {

// Accepts printable ASCII without the space (0x21–0x7E) and Latin-1 from 0xA1 to 0xFF. For
// example, 'A' (0x41) passes, while the space (0x20) and U+00A0 fail.
bool inGeneratorClasses(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x7E) || (u >= 0xA1 && u <= 0xFF);
}

} // namespace

// Each test gets a fresh installation named i1, i2 and so on inside the temporary folder, and
// m_free points at its "Orvelle Free" folder.
class TestPersonalPart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;
    int m_case = 0;

    // Reads the stored copy the way the composer does, with the installation's XOR key. If the
    // read fails it returns a marker text, so a comparison against an empty or generated string
    // fails instead of passing by accident.
    QString stored()
    {
        Result<QString> t =
            listfile::readXorFile(m_free + "/Contacts/PersonalPart.ppk", InstallationConstants().xorKeyBytes());
        return t ? *t : QStringLiteral("<unreadable>");
    }

    // Runs the generator from the configuration window, answering the confirmation with ok.
    void generate(ConfigWindow& config, TestDialogs& d, bool ok)
    {
        // The lambda is queued with a zero timer before the click, so it drives the generator
        // window while PPGenerator's click is still in progress.
        QTimer::singleShot(0, &config, [&config, &d, ok] {
            GeneratorWindow* g = config.generatorWindow();
            QVERIFY(g->isVisible());
            g->Generate->click();
            // The answer is set up before OkButton is clicked, because OkButton is what raises the
            // confirmation question.
            d.answerQuestion(ok);
            g->OkButton->click();
            if (!ok) {
                QVERIFY(g->isVisible()); // Cancel in the question stays in the window
                g->CancelButton->click();
            }
        });
        config.PPGenerator->click();
    }

private slots:
    // Loading the Composer catalogue is what makes the tooltips and group titles compared below
    // resolve to their English texts.
    void initTestCase() { programCatalogue().loadProgram(TextCatalogue::Program::Composer).ok(); }

    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString base = m_dir.filePath(QStringLiteral("i%1").arg(++m_case));
        QVERIFY(test::makeInstallation(base));
        m_free = base + "/Orvelle Free";
    }

    void storedPartIsReadAtCreation()
    {
        // Two hundred copies of U+00C6 fill the field exactly to its maxLength. The file check
        // then looks for a run of that code's byte, which a plain copy would contain.
        const QString text = QString(200, QChar(0x00C6));
        QVERIFY(personalpart::save(Installation(m_free), InstallationConstants(), text).ok());
        // The file is not the text in the clear.
        QVERIFY(!test::readAll(m_free + "/Contacts/PersonalPart.ppk").contains(QByteArray(10, char(0xC6))));
        ConfigWindow config(m_free);
        QCOMPARE(config.objectName(), QStringLiteral("Form9"));
        // Both the visible field and the stored copy are filled when the window is constructed,
        // before it is ever shown.
        QCOMPARE(config.PPIDK->text(), text);
        QCOMPARE(config.PPK->text(), text);
        QCOMPARE(config.PPIDK->maxLength(), 200);
        QCOMPARE(config.PPIDK->toolTip(),
                 QStringLiteral("Personal part of the identification keys (200 characters maximum)."));
        QCOMPARE(config.personalPartGroup->title(), QStringLiteral("Personal part of id keys"));
        QCOMPARE(config.PPGenerator->toolTip(), QStringLiteral("Personal part Generator"));

        // A 200-character personal part stays whole: the key has 400 characters.
        test::FakeDocument doc(m_free);
        ContactWindow contacts(doc);
        contacts.setPersonalPartSource([&config] { return config.personalPart(); });
        contacts.show();
        contacts.newGroupField->setText("Whole");
        contacts.addGroupButton->click();
        // A key of 400 characters that ends with the part shows the 200-character personal part
        // was appended whole, not cut.
        QCOMPARE(contacts.keyList->item(0)->text().size(), 400);
        QVERIFY(contacts.keyList->item(0)->text().endsWith(text));
    }

    void placeholderIsUsedButNeverStored()
    {
        {
            ConfigWindow config(m_free);
            QVERIFY(config.PPIDK->text().isEmpty());
            config.show();
            // With an empty field, personalPart() gives this placeholder. The contact window then
            // builds keys from it.
            QCOMPARE(config.personalPart(), QStringLiteral("Empty   Empty   Empty   Empty   Empty   Empty"));
            test::FakeDocument doc(m_free);
            ContactWindow contacts(doc);
            contacts.setPersonalPartSource([&config] { return config.personalPart(); });
            contacts.show();
            contacts.newGroupField->setText("Placeholder");
            contacts.addGroupButton->click();
            QVERIFY(contacts.keyList->item(0)->text().endsWith(QStringLiteral("Empty   Empty")));
            // Typed text lasts for the run only.
            config.PPIDK->setText("typed by hand");
            config.close();
        }
        // Neither the placeholder nor the typed text reaches the file. An empty string, as opposed
        // to the unreadable marker, shows the file was read back as empty.
        QCOMPARE(stored(), QString());
        ConfigWindow restarted(m_free);
        QVERIFY(restarted.personalPart().isEmpty());
    }

    void generatorSetsFieldAndStoredCopy()
    {
        ScopedTestDialogs d;
        ConfigWindow config(m_free);
        config.show();
        const QString before = config.PPIDK->text();
        // A refused confirmation changes nothing: the field keeps its text and the stored copy of
        // the fresh installation stays empty.
        generate(config, *d, false);
        QCOMPARE(config.PPIDK->text(), before);
        QCOMPARE(config.PPK->text(), QString());

        generate(config, *d, true);
        QCOMPARE(d->lastText(), QStringLiteral("Do you really want to change the personal part of the keys?"));
        const QString generated = config.PPIDK->text();
        // Generated parts are always 200 characters long, and every character must fall in the
        // generator's classes.
        QCOMPARE(generated.size(), 200);
        QVERIFY(std::all_of(generated.begin(), generated.end(), inGeneratorClasses));
        QCOMPARE(config.PPK->text(), generated);
        config.close();
        // The generated part is written to PersonalPart.ppk by the time the window closes, and a
        // new window reads it back.
        QCOMPARE(stored(), generated);
        ConfigWindow restarted(m_free);
        QCOMPARE(restarted.personalPart(), generated);
    }

    void classSwitches_data()
    {
        // The flags follow the order digits, capitals, small letters, symbols. Every character
        // generated with only the enabled classes must appear in the allowed string.
        QTest::addColumn<QList<bool>>("on");
        QTest::addColumn<QString>("allowed");
        QTest::newRow("digits only") << QList<bool>{true, false, false, false} << "0123456789";
        QTest::newRow("letters only") << QList<bool>{false, true, true, false}
                                      << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    }

    void classSwitches()
    {
        QFETCH(QList<bool>, on);
        QFETCH(QString, allowed);
        GeneratorWindow g;
        QCOMPARE(g.objectName(), QStringLiteral("Form16"));
        QCheckBox* switches[] = {g.digitsSwitch, g.capitalsSwitch, g.smallLettersSwitch, g.symbolsSwitch};
        for (int i = 0; i < 4; ++i) {
            QVERIFY(switches[i]->isChecked()); // all on by default
            switches[i]->setChecked(on[i]);
        }
        g.show();
        // The switches are not shown on screen, yet the checked states set in code still decide
        // which classes are used.
        QVERIFY(!g.digitsSwitch->isVisible());
        g.Generate->click();
        const QString text = g.GeneratedText->text();
        QCOMPARE(text.size(), 200);
        for (QChar c : text)
            QVERIFY2(allowed.contains(c), qPrintable(QString(c)));
    }

    void unreadableFileIsKept_data()
    {
        QTest::addColumn<bool>("generate");
        QTest::newRow("closed as it is") << false;
        QTest::newRow("replaced by the generator") << true;
    }

    // A file the window cannot read may still hold the user's part: closing the window does not
    // write the empty field over it; only a part chosen in the generator replaces it.
    void unreadableFileIsKept()
    {
        QFETCH(bool, generate);
        const QString path = m_free + "/Contacts/PersonalPart.ppk";
        // One character over the 200 limit makes the file one the window will not load, while
        // listfile can still write it. The raw bytes are kept for the final comparison.
        QVERIFY(listfile::writeXorFile(path, QString(201, 'x'), InstallationConstants().xorKeyBytes()).ok());
        const QByteArray before = test::readAll(path);
        ScopedTestDialogs d;
        // The error is announced before construction because the constructor reports the
        // unreadable file itself.
        d->expectError();
        {
            ConfigWindow config(m_free);
            QVERIFY(d->lastText().contains("PersonalPart.ppk"));
            QVERIFY(d->lastText().contains("kept as it is"));
            QVERIFY(config.PPK->text().isEmpty());
            config.show();
            if (generate)
                this->generate(config, *d, true);
            config.close();
            if (generate)
                QCOMPARE(stored(), config.PPK->text());
        }
        if (!generate)
            QCOMPARE(test::readAll(path), before);
    }

    void missingFileIsReportedAndStartsEmpty()
    {
        // The file that makeInstallation created is removed, so the constructor meets a missing
        // file and starts with an empty stored copy.
        QVERIFY(QFile::remove(m_free + "/Contacts/PersonalPart.ppk"));
        ScopedTestDialogs d;
        d->expectError();
        ConfigWindow config(m_free);
        QVERIFY(d->lastText().contains("PersonalPart.ppk"));
        QVERIFY(config.PPK->text().isEmpty());
    }
};

QTEST_MAIN(TestPersonalPart)
#include "test_personalpart.moc"
