// The help menu: each page item opens the maker's page of the interface language through the system
// browser (caught here by a URL handler, so no browser starts), heading items open nothing.
#include "composerfixture.h"

#include <QDesktopServices>
#include <QUrl>

#include <QtTest>

using namespace orvelle;
using namespace orvelle::test;

// Stands in for the system browser: it keeps every URL passed to it, in order, for the test to
// read.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by the name "open" given in setUrlHandler. Renaming it
    // would stop URLs from reaching the list.
    void open(const QUrl& url) { opened.append(url); }
};

class TestHelpMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both web schemes are routed here, so triggering a help item records a URL and starts no
        // browser.
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_catcher, "open");
    }
    void cleanupTestCase()
    {
        // Removes the handlers at the end of the run, since they refer to m_catcher.
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    // Each row names an action, then its expected path in language 0 and in language 1. Paths
    // beginning with '/' are appended to the site address.
    void pagesInEachLanguage()
    {
        // item, English path, French path; an empty pair: a heading.
        const char* const items[][3] = {
            {"E1", "", "/fr/accueil"},
            {"T27", nullptr, nullptr},
            {"T28", "/help-0-1", "/fr/aide-0-1"},
            {"T29", "/help-0-2", "/fr/aide-0-2"},
            {"T01", nullptr, nullptr},
            {"T02", "/help-1-1", "/fr/aide-1-1"},
            {"T03", "/help-1-2", "/fr/aide-1-2"},
            {"T26", "/help-1-3", "/fr/aide-1-3"},
            {"T04", nullptr, nullptr},
            {"T05", "/help-2-1", "/fr/aide-2-1"},
            {"T06", "/help-2-2", "/fr/aide-2-2"},
            {"T07", nullptr, nullptr},
            {"T08", "/help-3-1", "/fr/aide-3-1"},
            {"T09", "/help-3-2", "/fr/aide-3-2"},
            {"T10", nullptr, nullptr},
            {"T11", "/help-4-1", "/fr/aide-4-1"},
            {"T12", nullptr, nullptr},
            {"T13", "/help-5-1", "/fr/aide-5-1"},
            {"T14", "/help-5-2", "/fr/aide-5-2"},
            {"T15", "/help-5-3", "/fr/aide-5-3"},
            {"T16", "/help-5-4", "/fr/aide-5-4"},
            {"T17", "/help-5-5", "/fr/aide-5-5"},
            {"T18", "/help-5-6", "/fr/aide-5-6"},
            {"T19", "/help-5-7", "/fr/aide-5-7"},
            {"T20", nullptr, nullptr},
            {"T21", "/help-6-1", "/fr/aide-6-1"},
            {"T22", "/help-6-2", "/fr/aide-6-2"},
            {"T23", "/help-6-3", "/fr/aide-6-3"},
            {"T24", nullptr, nullptr},
            {"T25", "/help-for-orvelle-2", "/fr/aide-pour-orvelle-2"},
            {"T2", "/tutorials-for-orvelle-free-edition", "/fr/tutoriels-pour-orvelle-free-edition"},
            {"U1", "/updates", "/fr/mises-a-jour"},
            {"News1", "/category/news", "/fr"},
        };
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        const QString site = c.window->constants().webSite;
        // item[1 + language] picks the column: language 0 reads the English path, 1 the French
        // path.
        for (int language : {0, 1}) {
            QVERIFY(LanguageSwitch::instance().apply(language));
            for (const auto& item : items) {
                const QString name = QLatin1String(item[0]);
                // Every name in the table must resolve to an action; QVERIFY2 reports the missing
                // name.
                QAction* a = c.window->command(name);
                QVERIFY2(a, item[0]);
                // The list is cleared before each trigger, so its size counts only what that one
                // item opened.
                m_catcher.opened.clear();
                a->trigger();
                const char* path = item[1 + language];
                // A null entry marks a heading, which must open nothing at all.
                if (!path) {
                    QVERIFY2(m_catcher.opened.isEmpty(), item[0]);
                    continue;
                }
                QCOMPARE(m_catcher.opened.size(), 1);
                // Any path not beginning with '/' expects the bare site address instead of a page
                // under it.
                const QString expected = *path == '/' ? site + QLatin1String(path) : site;
                QCOMPARE(m_catcher.opened.first().toString(), expected);
            }
        }
        // Leaves the language switch back at 0 after both passes.
        QVERIFY(LanguageSwitch::instance().apply(0));
    }

private:
    // The object that the URL handlers point to; it lives as long as the test object.
    UrlCatcher m_catcher;
};

QTEST_MAIN(TestHelpMenu)
#include "test_helpmenu.moc"
