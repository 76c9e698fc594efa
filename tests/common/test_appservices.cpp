/*
 * Tests the web-page helpers and the dark style without leaving the process. Before any test runs,
 * a UrlCatcher is registered with QDesktopServices for four schemes, so each URL the code under
 * test opens goes into its list instead of a program. The handlers are removed once all tests end.
 * makerPages runs makerPageUrl over a table of site and page pairs, onlyWebAddressesAreOpened
 * checks which addresses openWebPage passes on, and darkStyle checks the style and palette that
 * applyDarkStyle installs.
 */
#include "common/appstyle.h"
#include "common/webpages.h"

#include <QApplication>
#include <QDesktopServices>
#include <QStyle>
#include <QtTest>

using namespace orvelle;

// Stands in for the browser: records what would have been opened.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // URLs received by open, in the order they arrived; onlyWebAddressesAreOpened clears it first
    // so calls from earlier tests don't count.
    QList<QUrl> opened;

public slots:
    // setUrlHandler names this slot by the string "open" and calls it with the QUrl, so the name
    // and the single QUrl parameter must stay as they are.
    void open(const QUrl& url) { opened.append(url); }
};

class TestAppServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void makerPages_data();
    void makerPages();
    void onlyWebAddressesAreOpened();
    void darkStyle();

private:
    UrlCatcher m_catcher;
};

void TestAppServices::initTestCase()
{
    // file and mailto are caught too, so a refused address that still reached QDesktopServices
    // would show up in the catcher's list rather than being missed.
    for (const char* scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_catcher, "open");
}

void TestAppServices::cleanupTestCase()
{
    // The handlers hold a pointer to m_catcher, so they are removed before the test object that
    // owns it is destroyed.
    for (const char* scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestAppServices::makerPages_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("home page") << "https://kestrane.example"
                               << ""
                               << "https://kestrane.example";
    QTest::newRow("help page") << "https://kestrane.example"
                               << "help/fr/config.html"
                               << "https://kestrane.example/help/fr/config.html";
    QTest::newRow("site with folder") << "http://example.org/orvelle/"
                                      << "/news.html"
                                      << "http://example.org/orvelle/news.html";
    // These three rows need a refusal whenever the site is not an http or https address with a
    // host.
    QTest::newRow("local file as site") << "file:///etc/passwd"
                                        << ""
                                        << "";
    QTest::newRow("script as site") << "javascript:alert(1)"
                                    << ""
                                    << "";
    QTest::newRow("no host") << "https://"
                             << ""
                             << "";
    // A page carrying its own scheme must be refused rather than replace the site's address.
    QTest::newRow("page naming a scheme") << "https://kestrane.example"
                                          << "file:/etc/passwd"
                                          << "";
}

void TestAppServices::makerPages()
{
    QFETCH(QString, site);
    QFETCH(QString, page);
    QFETCH(QString, expected);
    InstallationConstants constants;
    constants.webSite = site;
    // Result holds either the URL or an error text; the text is printed when a row expected to
    // succeed fails.
    const Result<QUrl> url = makerPageUrl(constants, page);
    if (expected.isEmpty()) {
        QVERIFY(!url.ok());
        return;
    }
    QVERIFY2(url.ok(), qPrintable(url.error()));
    QCOMPARE(url->toString(), expected);
}

void TestAppServices::onlyWebAddressesAreOpened()
{
    m_catcher.opened.clear();
    // The checks below depend on the default site, so a changed default fails here with a plain
    // comparison rather than as a list mismatch at the end.
    QCOMPARE(InstallationConstants().webSite, QStringLiteral("https://kestrane.example"));
    QVERIFY(openMakerPage(InstallationConstants()).ok());
    QVERIFY(openWebPage(QUrl(QStringLiteral("http://kestrane.example/updates"))).ok());
    // file and mailto must be refused before reaching QDesktopServices: the final list holds only
    // the two web addresses, in the order they were opened.
    QVERIFY(!openWebPage(QUrl(QStringLiteral("file:///etc/passwd"))).ok());
    QVERIFY(!openWebPage(QUrl(QStringLiteral("mailto:someone@example.org"))).ok());
    QCOMPARE(m_catcher.opened, QList<QUrl>({QUrl(QStringLiteral("https://kestrane.example")),
                                            QUrl(QStringLiteral("http://kestrane.example/updates"))}));
}

void TestAppServices::darkStyle()
{
    // The cast yields null if the test runs under a non-widget application, which the next check
    // reports.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    applyDarkStyle(*app);
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::WindowText), QColor(235, 235, 235));
    QCOMPARE(p.color(QPalette::Text), QColor(235, 235, 235));
    QCOMPARE(p.color(QPalette::ButtonText), QColor(235, 235, 235));
    // A lightness below 80 out of 255 checks for a dark background without fixing one exact
    // colour.
    QVERIFY(p.color(QPalette::Window).lightness() < 80);
    // Disabled text must differ from normal text, or disabled fields would look editable.
    QVERIFY(p.color(QPalette::Disabled, QPalette::Text) != p.color(QPalette::Text));
}

QTEST_MAIN(TestAppServices)
#include "test_appservices.moc"
