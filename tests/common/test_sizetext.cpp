// Sizes as both programs show them: one unit (1 KB = 1 000 bytes) and one rounding everywhere.
#include "common/sizetext.h"

#include <QtTest>

using namespace orvelle;

class TestSizeText : public QObject
{
    Q_OBJECT

private slots:
    // Whole kilobytes of 1000 bytes each, truncated; language 0 gives English units and 1 gives
    // French.
    void kilobytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << qint64(0) << 0 << "0 KB";
        QTest::newRow("under one kilobyte") << qint64(999) << 0 << "0 KB";
        QTest::newRow("exactly one kilobyte") << qint64(1000) << 0 << "1 KB";
        // 1024 / 1000 truncates to 1.
        QTest::newRow("1 024 bytes are one kilobyte, not one binary kilobyte") << qint64(1024) << 0 << "1 KB";
        // The file the two windows once disagreed about: 714 KB here, 697 with 1 024-byte kilobytes.
        QTest::newRow("the same file in every window") << qint64(714'300) << 0 << "714 KB";
        // 714999 bytes is 714.999 KB, and dropping the fraction shows 714.
        QTest::newRow("rounded down, never up") << qint64(714'999) << 0 << "714 KB";
        QTest::newRow("French") << qint64(714'300) << 1 << "714 Ko";
        // A negative count is shown as 0 rather than with a minus sign.
        QTest::newRow("a negative count shows nothing negative") << qint64(-5) << 0 << "0 KB";
    }

    void kilobytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, language);
        QFETCH(QString, expected);
        QCOMPARE(kilobytesText(bytes, language), expected);
    }

    // Counts below 1000 show as bytes, counts below 1000000 as kilobytes with one decimal, and
    // larger counts as megabytes; tenths are truncated.
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes") << qint64(512) << 0 << "512 bytes";
        QTest::newRow("octets") << qint64(512) << 1 << "512 octets";
        QTest::newRow("last byte count") << qint64(999) << 0 << "999 bytes";
        QTest::newRow("first kilobyte") << qint64(1000) << 0 << "1.0 KB";
        // 714399 / 1000 = 714.399, shown as 714.3.
        QTest::newRow("tenths rounded down") << qint64(714'399) << 0 << "714.3 KB";
        QTest::newRow("agrees with the whole kilobytes") << qint64(714'999) << 0 << "714.9 KB";
        QTest::newRow("decimal comma in French") << qint64(714'399) << 1 << "714,3 Ko";
        QTest::newRow("last kilobytes") << qint64(999'999) << 0 << "999.9 KB";
        QTest::newRow("first megabyte") << qint64(1'000'000) << 0 << "1.0 MB";
        // 4250000 is 4.25 MB; truncating gives 4.2 rather than rounding up to 4.3.
        QTest::newRow("megabytes") << qint64(4'250'000) << 0 << "4.2 MB";
        QTest::newRow("mégaoctets") << qint64(4'250'000) << 1 << "4,2 Mo";
        // No unit above MB, so 5000000000 bytes shows as 5000.0 MB.
        QTest::newRow("beyond a gigabyte stays in megabytes") << qint64(5'000'000'000) << 0 << "5000.0 MB";
    }

    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, language);
        QFETCH(QString, expected);
        QCOMPARE(sizeText(bytes, language), expected);
    }
};

QTEST_MAIN(TestSizeText)
#include "test_sizetext.moc"
