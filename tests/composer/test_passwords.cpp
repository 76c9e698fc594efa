// The "Passwords" window (Form14): four masked parts whose lengths must add up to at least 10.
#include "common/passwordsdialog.h"
#include "common/testdialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace orvelle;

// Each test builds its own PasswordsDialog, types into the four part fields through partField(),
// clicks the button found by object name, and then checks cancelled(), whether the window is still
// visible and, on acceptance, what parts() returns.
class TestPasswords : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The rows sit on both sides of the total of 10. Nine characters are refused whether they are
    // split 3+3+3 or kept in one field, and ten are accepted whether they are in the first field,
    // the last field or spread out. Four fields filled to their 40-character limit total 160 and
    // are still accepted.
    void totalRule_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3+3+3+0 refused") << QStringList{"abc", "def", "ghi", ""} << false;
        QTest::newRow("9 in one field refused") << QStringList{"123456789", "", "", ""} << false;
        QTest::newRow("all empty refused") << QStringList{"", "", "", ""} << false;
        QTest::newRow("10 in the first field") << QStringList{"1234567890", "", "", ""} << true;
        QTest::newRow("10 in the last field") << QStringList{"", "", "", "1234567890"} << true;
        QTest::newRow("spread 3+3+3+1") << QStringList{"abc", "def", "ghi", "j"} << true;
        QTest::newRow("four full parts") << QStringList{QString(40, 'a'), QString(40, 'b'), QString(40, 'c'),
                                                        QString(40, 'd')}
                                         << true;
    }

    void totalRule()
    {
        QFETCH(QStringList, parts);
        QFETCH(bool, accepted);
        // The information box is announced before the click because the refusal raises it while
        // OkButton's click is still running.
        ScopedTestDialogs d;
        PasswordsDialog form14(TextCatalogue::Program::Composer);
        form14.show();
        QLineEdit* edits[] = {form14.partField(0), form14.partField(1), form14.partField(2), form14.partField(3)};
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(parts[i]);
        if (!accepted)
            d->expectInformation();
        form14.findChild<QPushButton*>("OkButton")->click();
        // A refusal keeps the window open and leaves it marked cancelled. An acceptance hides it
        // and clears the flag.
        QCOMPARE(form14.cancelled(), !accepted);
        QCOMPARE(form14.isVisible(), !accepted);
        if (accepted) {
            // Accepted parts come back in field order, including the empty ones, exactly as typed.
            QCOMPARE(form14.parts(), parts);
        } else {
            QVERIFY(d->lastText().startsWith(
                "The total of characters present in the 4 input fields must be between 10 and 320.\nINFO: It is not "
                "obligatory to fill all the fields"));
        }
    }

    void frenchMessage()
    {
        ScopedTestDialogs d;
        PasswordsDialog form14(TextCatalogue::Program::Composer);
        // Index 1 switches the dialog to French, so both the title and the refusal text follow.
        // "abc" totals 3, which is below 10, so the refusal is certain.
        form14.setLanguageIndex(1);
        form14.show();
        form14.partField(0)->setText("abc");
        d->expectInformation();
        form14.findChild<QPushButton*>("OkButton")->click();
        QVERIFY(d->lastText().startsWith(QStringLiteral("Le total de caract\u00E8res pr\u00E9sent dans les 4 champs")));
        QCOMPARE(form14.windowTitle(), QStringLiteral("Mots de passe"));
    }

    void showingEmptiesMaskedFieldsAndCancelStaysCancelled()
    {
        PasswordsDialog form14(TextCatalogue::Program::Composer);
        QCOMPARE(form14.objectName(), QStringLiteral("Form14"));
        for (QLineEdit* e : {form14.partField(0), form14.partField(1), form14.partField(2), form14.partField(3)}) {
            QCOMPARE(e->echoMode(), QLineEdit::Password);
            QCOMPARE(e->maxLength(), 40);
            // The fields are filled before show() so that the next loop can prove show() empties
            // them.
            e->setText("left over");
        }
        form14.show();
        for (QLineEdit* e : {form14.partField(0), form14.partField(1), form14.partField(2), form14.partField(3)})
            QVERIFY(e->text().isEmpty());
        form14.partField(0)->setText("1234567890");
        // Both Cancel and closing the window count as cancelled, even though a valid 10-character
        // part was typed each time.
        form14.findChild<QPushButton*>("CancelButton")->click();
        QVERIFY(form14.cancelled());
        form14.show();
        form14.partField(0)->setText("1234567890");
        form14.close();
        QVERIFY(form14.cancelled());
    }
};

QTEST_MAIN(TestPasswords)
#include "test_passwords.moc"
