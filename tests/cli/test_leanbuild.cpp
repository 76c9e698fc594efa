// The tool users start reads PNG and JPEG alone, so that starting it loads little beyond Qt's core
// library; the other formats' libraries and the GUI library are orvelle-full's. A shared piece of
// the core that drags one of them in (a ThumbLink function beside one the lean commands call, say)
// makes every short job slower without any output changing: only its dynamic section shows it.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

class TestLeanBuild : public QObject
{
    Q_OBJECT

private:
    QStringList m_needed;

    static QStringList neededLibraries(const QString& binary)
    {
        QProcess p;
        p.start(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return {};
        QStringList needed;
        for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("(NEEDED)")))
                needed << line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
        return needed;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
            QSKIP("readelf is not installed");
        m_needed = neededLibraries(QStringLiteral(ORVELLE_BIN_DIR "/orvelle"));
        QVERIFY(!m_needed.isEmpty());
        // The complete tool does load them: the check below would otherwise prove nothing.
        const QStringList full = neededLibraries(QStringLiteral(ORVELLE_BIN_DIR "/orvelle-full"));
        for (const char* library : {"libtiff", "libQt6Gui"})
            QVERIFY2(!full.filter(QLatin1String(library)).isEmpty(), qPrintable(full.join(QLatin1Char(' '))));
    }

    void leanToolDoesNotLoad_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("TIFF (ThumbLink sets)") << "libtiff";
        QTest::newRow("GUI") << "libQt6Gui";
        QTest::newRow("JPEG 2000") << "libopenjp2";
        QTest::newRow("camera raw") << "libraw";
        QTest::newRow("ImageMagick") << "libMagick";
        QTest::newRow("HD Photo") << "libjxr";
    }

    void leanToolDoesNotLoad()
    {
        QFETCH(QString, library);
        QVERIFY2(m_needed.filter(library).isEmpty(), qPrintable(m_needed.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestLeanBuild)
#include "test_leanbuild.moc"
