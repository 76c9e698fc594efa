// Every window of the composer, opened as a user opens it, shows every control it means to show,
// at its opening size and at its least size, and every text whole, in English and in French; in
// French no text is left in English. The same program runs a second time at
// QT_SCALE_FACTOR=2.
#include "common/formstorage.h"
#include "common/language.h"
#include "common/passwordsdialog.h"
#include "common/settingsfile.h"
#include "common/testdialogs.h"
#include "common/textcatalogue.h"
#include "composer/aboutwindow.h"
#include "composer/accessmodewindow.h"
#include "composer/changepasswordwindow.h"
#include "composer/configwindow.h"
#include "composer/contactwindow.h"
#include "composer/generatorwindow.h"
#include "composer/mainwindow.h"
#include "composer/passwordwindow.h"
#include "composer/saveaswindow.h"
#include "fakedocument.h"
#include "support/windowgeometry.h"
#include "support/windowtexts.h"

#include <QDir>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace orvelle;

// Every group name, contact and key label the contacts store holds.
QStringList storedContactData(ContactsStore& store)
{
    QStringList data;
    const Result<QStringList> groups = store.groups();
    for (const QString& name : groups ? *groups : QStringList()) {
        data.append(name);
        if (const Result<GroupData> group = store.group(name); group)
            data += group->contacts + group->keyLabels;
    }
    return data;
}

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
            return std::make_unique<PasswordsDialog>(TextCatalogue::Program::Composer);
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
    // No caption, item or title is cut by its control, and in French each text is French.
    void textsAreWholeAndInTheLanguage_data()
    {
        everyControlIsShown_data();
        QTest::newRow("Main window, English") << QStringLiteral("Main window") << 0;
        QTest::newRow("Main window, French") << QStringLiteral("Main window") << 1;
    }

    void textsAreWholeAndInTheLanguage()
    {
        QFETCH(QString, window);
        QFETCH(int, language);
        ScopedTestDialogs d;
        // Data, not words: what the contacts store holds is shown as it was made (a group, contact
        // or key label keeps the language it was typed or generated in, the label file is never
        // rewritten), so the French run may show an English label the English run showed too.
        QStringList data;
        const auto shown = [&](int index, QStringList* clipped) {
            [&] { QVERIFY(LanguageSwitch::instance().apply(index)); }();
            test::FakeDocument doc(m_free);
            doc.language = index;
            doc.visible.setPicture(Picture(300, 200));
            std::unique_ptr<QWidget> w;
            if (window == QLatin1String("Main window")) {
                auto main = std::make_unique<ComposerMainWindow>(m_free);
                [&] { QVERIFY(main->startUp()); }();
                [&] { QVERIFY(LanguageSwitch::instance().apply(index)); }(); // over the stored choice
                w = std::move(main);
            } else if (window == QLatin1String("Configuration")) {
                // The configuration window keeps the language among its stored choices, and the
                // other run of this row stored its own. The main window reads those choices at
                // start, before the user picks a language; read them here in the same order, or
                // the window's first showing switches back to the other run's language.
                auto config = make(window, doc);
                static_cast<ConfigWindow*>(config.get())->storage().restore();
                [&] { QVERIFY(LanguageSwitch::instance().apply(index)); }();
                w = std::move(config);
            } else
                w = make(window, doc);
            if (auto* contacts = qobject_cast<ContactWindow*>(w.get()))
                data = storedContactData(contacts->store());
            w->show();
            QApplication::processEvents();
            QList<test::ShownText> texts;
            // Each page of a window with pages, as the user turns to it.
            auto* pages = window == QLatin1String("Configuration") ? w->findChild<QTabWidget*>() : nullptr;
            for (int page = 0; page < (pages ? pages->count() : 1); ++page) {
                if (pages) {
                    pages->setCurrentIndex(page);
                    QApplication::processEvents();
                }
                if (clipped)
                    *clipped += test::clippedTexts(w.get());
                texts += test::shownTexts(w.get());
            }
            w->hide();
            return texts;
        };
        QStringList clipped;
        const QList<test::ShownText> english = shown(0, language == 0 ? &clipped : nullptr);
        QStringList leftInEnglish;
        if (language == 1) {
            const QList<test::ShownText> french = shown(1, &clipped);
            // Names, not words: the products, the languages as the language choice names each in
            // itself (so that a user who cannot read the current one still finds theirs), the group
            // every installation ships, and the folders Save As starts in.
            leftInEnglish = test::textsLeftInEnglish(
                english, french, programCatalogue(),
                QStringList{
                    QStringLiteral("Kestrane Orvelle Free Edition"), QStringLiteral("Orvelle Reader"),
                    QStringLiteral("OK"), QStringLiteral("PNG"), QStringLiteral("JPEG"), QStringLiteral("Orvelle"),
                    QStringLiteral("ThumbLink"), QStringLiteral("English"), QStringLiteral("Fran\u00E7ais"),
                    ReservedGroup, QDir::toNativeSeparators(QDir::homePath()),
                    QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))} +
                    data);
        }
        QVERIFY(LanguageSwitch::instance().apply(0));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        QVERIFY2(leftInEnglish.isEmpty(), qPrintable(leftInEnglish.join(QLatin1Char('\n'))));
    }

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
