// Every dialog of the composer, opened as a user opens it, shows every control it means to show,
// at its opening size and at its least size, in English and in French.
#include "common/language.h"
#include "common/settingsfile.h"
#include "common/textcatalogue.h"
#include "common/testdialogs.h"
#include "composer/aboutwindow.h"
#include "composer/accessmodewindow.h"
#include "composer/changepasswordwindow.h"
#include "composer/configwindow.h"
#include "composer/contactwindow.h"
#include "composer/generatorwindow.h"
#include "composer/passwordswindow.h"
#include "composer/passwordwindow.h"
#include "composer/saveaswindow.h"
#include "fakedocument.h"
#include "support/windowgeometry.h"

#include <QTemporaryDir>

using namespace orvelle;

class TestWindowGeometry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_free;

    std::unique_ptr<QDialog> make(const QString& window, test::FakeDocument& doc)
    {
        const InstallationConstants constants;
        if (window == QLatin1String("Save As"))
            return std::make_unique<SaveAsWindow>(doc);
        if (window == QLatin1String("Contact management"))
            return std::make_unique<ContactWindow>(doc);
        if (window == QLatin1String("Configuration"))
            return std::make_unique<ConfigWindow>(m_free);
        if (window == QLatin1String("About"))
            return std::make_unique<ComposerAboutWindow>(constants);
        if (window == QLatin1String("Access mode"))
            return std::make_unique<AccessModeWindow>(constants);
        if (window == QLatin1String("Change password"))
            return std::make_unique<ChangePasswordWindow>(m_free);
        if (window == QLatin1String("Password generator"))
            return std::make_unique<GeneratorWindow>();
        if (window == QLatin1String("Passwords"))
            return std::make_unique<PasswordsWindow>(m_free);
        if (window == QLatin1String("Password"))
            return std::make_unique<PasswordWindow>();
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        (void)programSettings().setFileName(m_dir.filePath("settings.ini"));
        QVERIFY(programCatalogue().loadProgram(TextCatalogue::Program::Composer).ok());
        QVERIFY(test::makeInstallation(m_dir.filePath("dist")));
        m_free = m_dir.filePath("dist/Orvelle Free");
    }

    void everyControlIsShown_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("language");
        for (const char* window : {"Save As", "Contact management", "Configuration", "About", "Access mode",
                                   "Change password", "Password generator", "Passwords", "Password"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, English").arg(QLatin1String(window)))) << window << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, French").arg(QLatin1String(window)))) << window << 1;
        }
    }

    void everyControlIsShown()
    {
        QFETCH(QString, window);
        QFETCH(int, language);
        QVERIFY(LanguageSwitch::instance().apply(language));
        test::FakeDocument doc(m_free);
        doc.language = language;
        doc.visible.setPicture(Picture(300, 200));
        ScopedTestDialogs d;
        std::unique_ptr<QDialog> w = make(window, doc);
        QVERIFY(w);
        const QStringList faults = test::collapsedAtOpeningAndLeastSize(w.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(LanguageSwitch::instance().apply(0));
    }

    // A height stored by an earlier run (or edited by hand) cannot squeeze the window below it.
    void saveAsStoredHeightCannotCollapseIt()
    {
        test::FakeDocument doc(m_free);
        doc.visible.setPicture(Picture(300, 200));
        SaveAsWindow w(doc);
        QVERIFY(w.fitHeight() >= SaveAsWindow::MinimumHeight);
        QVERIFY(w.height() >= w.fitHeight());
        w.resize(SaveAsWindow::FixedWidth, 100);
        QCOMPARE(w.height(), w.fitHeight());
        const QStringList faults = test::collapsedAtOpeningAndLeastSize(&w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestWindowGeometry)
#include "test_windowgeometry.moc"
