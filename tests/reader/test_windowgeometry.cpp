// Every dialog of the reader, opened as a user opens it, shows every control it means to show, at
// its opening size and at its least size, in English and in French.
#include "common/language.h"
#include "common/testdialogs.h"
#include "common/textcatalogue.h"
#include "core/installation.h"
#include "imaging/widgets/adjustdialog.h"
#include "imaging/widgets/formatoptionsdialog.h"
#include "reader/aboutwindow.h"
#include "reader/passwordswindow.h"
#include "reader/urlwindow.h"
#include "support/windowgeometry.h"

#include <QtTest>

using namespace orvelle;

class TestWindowGeometry : public QObject
{
    Q_OBJECT

    static std::unique_ptr<QDialog> make(const QString& window, int language)
    {
        if (window == QLatin1String("About"))
            return std::make_unique<AboutWindow>(InstallationConstants());
        if (window == QLatin1String("Passwords"))
            return std::make_unique<PasswordsWindow>();
        if (window == QLatin1String("Image from URL"))
            return std::make_unique<UrlWindow>();
        if (window.startsWith(QLatin1String("Format options"))) {
            auto d = std::make_unique<imaging::FormatOptionsDialog>();
            d->setLanguage(language);
            d->setFormat(window.endsWith(QLatin1String("JPEG")) ? imaging::ImageFormat::Jpeg
                                                                 : imaging::ImageFormat::Png);
            return d;
        }
        if (window == QLatin1String("Image settings")) {
            auto d = std::make_unique<imaging::ImageSettingsDialog>();
            d->setLanguage(language);
            Picture p(320, 240);
            d->setPicture(p);
            return d;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(programCatalogue().loadProgram(TextCatalogue::Program::Reader).ok()); }

    void everyControlIsShown_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("language");
        for (const char* window :
             {"About", "Passwords", "Image from URL", "Format options, JPEG", "Format options, PNG", "Image settings"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, English").arg(QLatin1String(window)))) << window << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, French").arg(QLatin1String(window)))) << window << 1;
        }
    }

    void everyControlIsShown()
    {
        QFETCH(QString, window);
        QFETCH(int, language);
        QVERIFY(LanguageSwitch::instance().apply(language));
        ScopedTestDialogs d;
        std::unique_ptr<QDialog> w = make(window, language);
        QVERIFY(w);
        const QStringList faults = test::collapsedAtOpeningAndLeastSize(w.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(LanguageSwitch::instance().apply(0));
    }
};

QTEST_MAIN(TestWindowGeometry)
#include "test_windowgeometry.moc"
