// Every window of the reader, opened as a user opens it, shows every control it means to show, at
// its opening size and at its least size, and every text whole, in English and in French; in French
// no text is left in English. The same program runs a second time at QT_SCALE_FACTOR=2.
#include "readerfixture.h"

#include "common/language.h"
#include "common/passwordsdialog.h"
#include "common/testdialogs.h"
#include "common/textcatalogue.h"
#include "core/installation.h"
#include "imaging/widgets/adjustdialog.h"
#include "imaging/widgets/formatoptionsdialog.h"
#include "reader/aboutwindow.h"
#include "reader/configwindow.h"
#include "reader/readerwindow.h"
#include "reader/urlwindow.h"
#include "support/windowgeometry.h"
#include "support/windowtexts.h"

#include <QtTest>

using namespace orvelle;

// Checks the reader's windows in English and French for texts clipped by their controls, texts
// left in English, and controls that collapse at the opening size or the least size. The main
// window is built once in initTestCase and its configuration window is reused, while each row gets
// fresh dialogs from make. window chooses between the two kinds and hands ownership of a fresh
// dialog to the caller's unique_ptr. Each test switches the language through LanguageSwitch and
// switches back to English (index 0) after its checks, so one row's language does not carry into
// the next.
class TestWindowGeometry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_reader;
    // Lives for the whole run and is reset in cleanupTestCase, while its installation directory
    // still exists.
    std::unique_ptr<ReaderWindow> m_main;

    // Texts that read the same in both languages (names of things, not words of either language).
    static QStringList languageFree()
    {
        // Passed to textsLeftInEnglish as texts that are allowed to read the same in French.
        return {QStringLiteral("OK"), QStringLiteral("ThumbLink"), QStringLiteral("Orvelle Reader V1.0"),
                QStringLiteral("Orvelle Reader"), QStringLiteral("JPEG"), QStringLiteral("PNG"),
                QStringLiteral("Sub"), QStringLiteral("Paeth"), QStringLiteral("LZW"), QStringLiteral("Deflate (ZIP)"),
                QStringLiteral("PackBits"), QStringLiteral("Zoom"), QStringLiteral("A\u2212"), QStringLiteral("A+"),
                QStringLiteral("English"), QStringLiteral("Fran\u00E7ais"), QStringLiteral("Gamma"),
                QStringLiteral("pixels")};
    }

    // The main window and its configuration window are returned without ownership. Any other
    // window is handed to owned, and the returned pointer is valid only while owned holds it.
    QWidget* window(const QString& name, int language, std::unique_ptr<QWidget>& owned)
    {
        if (name == QLatin1String("Main window"))
            return m_main.get();
        if (name == QLatin1String("Configuration"))
            return m_main->configWindow();
        if (name == QLatin1String("Configuration, shortcuts")) {
            // Page 1 stays selected for any later use of the configuration window.
            m_main->configWindow()->pages->setCurrentIndex(1);
            return m_main->configWindow();
        }
        std::unique_ptr<QDialog> d = make(name, language);
        QWidget* w = d.get();
        owned = std::move(d);
        return w;
    }

    // The language is given to the dialogs that take it directly. An unknown name gives nullptr,
    // which everyControlIsShown rejects.
    static std::unique_ptr<QDialog> make(const QString& window, int language)
    {
        if (window == QLatin1String("About"))
            return std::make_unique<ReaderAboutWindow>(InstallationConstants());
        if (window == QLatin1String("Passwords"))
            return std::make_unique<PasswordsDialog>(TextCatalogue::Program::Reader);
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
            // A 320x240 picture gives the settings dialog values to show.
            Picture p(320, 240);
            d->setPicture(p);
            return d;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The reader's catalogue must be loaded before any window builds its texts.
        QVERIFY(programCatalogue().loadProgram(TextCatalogue::Program::Reader).ok());
        QVERIFY(m_dir.isValid());
        QVERIFY(test::makeInstallation(m_dir.filePath("r")));
        m_reader = m_dir.filePath("r/Orvelle Reader");
        ScopedTestDialogs d;
        m_main = std::make_unique<ReaderWindow>(m_reader);
    }

    void cleanupTestCase() { m_main.reset(); }

    // No caption, item or title is cut by its control, and in French each text is French.
    void textsAreWholeAndInTheLanguage_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("language");
        for (const char* window : {"Main window", "Configuration", "Configuration, shortcuts", "About", "Passwords",
                                   "Image from URL", "Format options, JPEG", "Format options, PNG",
                                   "Image settings"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, English").arg(QLatin1String(window)))) << window << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, French").arg(QLatin1String(window)))) << window << 1;
        }
    }

    void textsAreWholeAndInTheLanguage()
    {
        QFETCH(QString, window);
        QFETCH(int, language);
        ScopedTestDialogs d;
        // What the window shows in English, to tell a text left in English in French.
        const auto shown = [&](int index, QStringList* clipped) {
            // QVERIFY expands to a bare return, which this value-returning lambda cannot hold, so
            // it is wrapped in a void lambda. A failure leaves only that inner lambda.
            [&] { QVERIFY(LanguageSwitch::instance().apply(index)); }();
            std::unique_ptr<QWidget> owned;
            QWidget* w = this->window(window, index, owned);
            w->show();
            // Lets the layout settle before texts are measured.
            QApplication::processEvents();
            if (clipped)
                *clipped = test::clippedTexts(w);
            QList<test::ShownText> texts = test::shownTexts(w);
            w->hide();
            return texts;
        };
        QStringList clipped;
        // The English texts are always collected, as the reference for finding texts left in
        // English.
        const QList<test::ShownText> english = shown(0, language == 0 ? &clipped : nullptr);
        QStringList leftInEnglish;
        if (language == 1) {
            const QList<test::ShownText> french = shown(1, &clipped);
            leftInEnglish = test::textsLeftInEnglish(english, french, programCatalogue(), languageFree());
        }
        // English is restored before the verdicts, so a failing row does not leave French behind.
        QVERIFY(LanguageSwitch::instance().apply(0));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        QVERIFY2(leftInEnglish.isEmpty(), qPrintable(leftInEnglish.join(QLatin1Char('\n'))));
    }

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
