/*
 * Checks the per-installation constants and the folder helper. Defaults are compared with fixed
 * values, and the non-ASCII strings are compared byte for byte. The list and lock passwords are
 * traced from the two about-box sizes through the `listfile` functions. An ini file overrides only
 * the keys it can supply, and a save followed by a load gives back every field. `Installation`
 * joins a root with a relative path. Each case builds its own `InstallationConstants` or temporary
 * folder, so no test depends on another.
 */
#include "core/installation.h"
#include "core/listfile.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orvelle;

class TestInstallation : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreTheShippedValues();
    void nonAsciiDefaultsHaveExactBytes_data();
    void nonAsciiDefaultsHaveExactBytes();
    void passwordsFromDefaults();
    void passwordsFollowTheSizes_data();
    void passwordsFollowTheSizes();
    void iniOverridesAndKeepsDefaults();
    void saveLoadRoundTrip();
    void unusableXorKeyKeepsDefault_data();
    void unusableXorKeyKeepsDefault();
    void installationPaths();
};

void TestInstallation::defaultsAreTheShippedValues()
{
    // A default-constructed object carries the shipped values without reading any file. `load` and
    // the comparisons below use it as the reference.
    const InstallationConstants c;
    QCOMPARE(c.aboutWidth, 480);
    QCOMPARE(c.aboutHeight, 330);
    QCOMPARE(c.accessModeWidth, 232);
    QCOMPARE(c.accessModeHeight, 141);
    QCOMPARE(c.thumbLinkIntegers[0], 7919);
    QCOMPARE(c.thumbLinkIntegers[1], 104729);
    QCOMPARE(c.thumbLinkIntegers[2], 1299709);
    QCOMPARE(c.thumbLinkIntegers[3], 15485863);
    QCOMPARE(c.webSite, QStringLiteral("https://kestrane.example"));
    QCOMPARE(c.codePage, QStringLiteral("Windows-1252"));
    QCOMPARE(c.xorKey.size(), 25);
    QCOMPARE(c.assetPassword.size(), 29);
    // The piece lengths count characters, not bytes; the next test pins the bytes themselves.
    const int pieceLengths[] = {8, 10, 11, 6, 15};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(c.thumbLinkPieces[i].size(), pieceLengths[i]);
}

// The Windows-1252 bytes are what reaches the ciphers and the XOR form; any drift in how the
// source is encoded would silently make every installation's files unreadable to the others.
void TestInstallation::nonAsciiDefaultsHaveExactBytes_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("bytes");
    // Octal escapes: unlike \x they stop after three digits, so no literal has to be split.
    QTest::newRow("xor key") << -2 << QByteArray("K7#q\351!Zp2$w\306m9&Lx4*R\3748@tN");
    QTest::newRow("asset password") << -1 << QByteArray("Pl4ceh0lder-Asset#Key:2026_\337!");
    QTest::newRow("piece 1") << 0 << QByteArray("TLk#\3079v!");
    QTest::newRow("piece 2") << 1 << QByteArray("mQ2@\361r8&Zx");
    QTest::newRow("piece 3") << 2 << QByteArray("Pw7$\3663Lk+Yd");
    QTest::newRow("piece 4") << 3 << QByteArray("\3745%hBe");
    QTest::newRow("piece 5") << 4 << QByteArray("N0r~\3444Gs=Jm6*Qe");
}

void TestInstallation::nonAsciiDefaultsHaveExactBytes()
{
    QFETCH(int, which);
    QFETCH(QByteArray, bytes);
    const InstallationConstants c;
    // `which` picks the string: -2 is the XOR key, -1 the asset password, and 0 to 4 index the
    // thumb-link pieces.
    const QString text = which == -2 ? c.xorKey : which == -1 ? c.assetPassword : c.thumbLinkPieces[which];
    QCOMPARE(text.toLatin1(), bytes); // all these characters lie where Latin-1 and Windows-1252 agree
    QCOMPARE(text.size(), bytes.size());
    // The XOR key's byte form must match the same bytes, so `xorKeyBytes` converts with the
    // declared code page, not UTF-8.
    if (which == -2)
        QCOMPARE(c.xorKeyBytes(), bytes);
}

void TestInstallation::passwordsFromDefaults()
{
    const InstallationConstants c;
    // The list password is w, h, h, w and w*h written one after another. With 480 and 330 that is
    // 480, 330, 330, 480 and 158400.
    QCOMPARE(c.listFilePassword(), QStringLiteral("480330330480158400"));
    // 480*480+330, 330*481, 480*331, 330+480, 330 div 2, 480 div 2
    QCOMPARE(c.accessLockPassword(), QStringLiteral("230730158730158880810165240"));
    // The marker wraps the access-mode width times height in hashes: 232*141 = 32712.
    QCOMPARE(c.noLockMarker(), QStringLiteral("#32712#"));
}

void TestInstallation::passwordsFollowTheSizes_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QString>("listPassword");
    QTest::addColumn<QString>("lockPassword");
    // Traced for 7 by 5: the list password is 7, 5, 5, 7, 35. The lock password is 7*7+5=54,
    // 5*8=40, 7*6=42, 5+7=12, 5 div 2=2 and 7 div 2=3.
    QTest::newRow("odd sizes") << 7 << 5 << "755735"
                               << "54"
                                  "40"
                                  "42"
                                  "12"
                                  "2"
                                  "3";
    // Large sizes must not overflow 32 bits into a different password.
    QTest::newRow("large") << 100000 << 100000 << "10000010000010000010000010000000000"
                           << "10000100000"
                              "10000100000"
                              "10000100000"
                              "200000"
                              "50000"
                              "50000";
}

void TestInstallation::passwordsFollowTheSizes()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QString, listPassword);
    QFETCH(QString, lockPassword);
    QCOMPARE(listfile::listFilePassword(w, h), listPassword);
    QCOMPARE(listfile::accessLockPassword(w, h), lockPassword);
}

void TestInstallation::iniOverridesAndKeepsDefaults()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("x.ini"));
    // The `AboutWidth=1` under `[Other]` must not be taken, so only keys under `[Installation]`
    // count.
    QVERIFY(test::writeAll(ini, "[Other]\nAboutWidth=1\n"
                                "[Installation]\nAboutWidth=500\nAboutHeight=notanumber\nWebSite=https://a.example\n"
                                "ThumbLinkC=-3\nAccessModeHeight=10\n"));
    const InstallationConstants c = InstallationConstants::load(ini);
    QCOMPARE(c.aboutWidth, 500);
    QCOMPARE(c.aboutHeight, 330); // unreadable value keeps the default
    QCOMPARE(c.accessModeHeight, 10);
    // The marker follows the overridden height: 232 from the default width times 10 gives 2320.
    QCOMPARE(c.noLockMarker(), QStringLiteral("#2320#"));
    QCOMPARE(c.webSite, QStringLiteral("https://a.example"));
    // `ThumbLinkC` sets index 2, and a negative value is kept as read.
    QCOMPARE(c.thumbLinkIntegers[2], -3);
    QCOMPARE(c.thumbLinkIntegers[3], 15485863);
    // Keys absent from the file leave their defaults, the XOR key included.
    QCOMPARE(c.xorKey, InstallationConstants().xorKey);
    // A width of 500 changes the list password to 500, 330, 330, 500 and 500*330 = 165000.
    QCOMPARE(c.listFilePassword(), QStringLiteral("500330330500165000"));

    // A missing file gives every default and no error.
    const InstallationConstants missing = InstallationConstants::load(dir.filePath(QStringLiteral("none.ini")));
    QCOMPARE(missing.listFilePassword(), InstallationConstants().listFilePassword());
    QCOMPARE(missing.assetPassword, InstallationConstants().assetPassword);
}

void TestInstallation::saveLoadRoundTrip()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("rt.ini"));
    InstallationConstants c;
    c.aboutWidth = 640;
    c.accessModeWidth = 9;
    // Comma, semicolon, hash, equals, quote, space and two Latin-1 letters are all characters an
    // ini writer could mangle. The loaded key must equal them exactly.
    c.xorKey = QStringLiteral("a,b;c#d=e\u00E9\"f g\u00FF");
    // Leading and trailing spaces must survive the file.
    c.assetPassword = QStringLiteral(" lead and trail ");
    c.thumbLinkPieces[4] = QStringLiteral("x%y\\z");
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int; this is
    // the smallest 32-bit value.
    c.thumbLinkIntegers[0] = -2147483647 - 1;
    c.webSite = QStringLiteral("https://b.example/p?q=1&r=2");
    QVERIFY(c.save(ini));

    const InstallationConstants back = InstallationConstants::load(ini);
    QCOMPARE(back.aboutWidth, 640);
    // A field left at its default is also written and read back unchanged.
    QCOMPARE(back.aboutHeight, 330);
    QCOMPARE(back.accessModeWidth, 9);
    QCOMPARE(back.xorKey, c.xorKey);
    QCOMPARE(back.assetPassword, c.assetPassword);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(back.thumbLinkPieces[i], c.thumbLinkPieces[i]);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(back.thumbLinkIntegers[i], c.thumbLinkIntegers[i]);
    QCOMPARE(back.webSite, c.webSite);
    QCOMPARE(back.codePage, c.codePage);

    // Defaults survive the trip too, non-ASCII characters included.
    const QString ini2 = dir.filePath(QStringLiteral("defaults.ini"));
    QVERIFY(InstallationConstants().save(ini2));
    const InstallationConstants d = InstallationConstants::load(ini2);
    QCOMPARE(d.xorKeyBytes(), InstallationConstants().xorKeyBytes());
    QCOMPARE(d.thumbLinkPieces[3], InstallationConstants().thumbLinkPieces[3]);
}

void TestInstallation::unusableXorKeyKeepsDefault_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray("XorKey=\n");
    QTest::newRow("outside the code page")
        << QByteArray("XorKey=\xE2\x82\xAC\xE4\xB8\x80\n"); // U+20AC is fine, U+4E00 not
}

void TestInstallation::unusableXorKeyKeepsDefault()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("k.ini"));
    QVERIFY(test::writeAll(ini, "[Installation]\n" + line));
    QCOMPARE(InstallationConstants::load(ini).xorKeyBytes(), InstallationConstants().xorKeyBytes());
}

void TestInstallation::installationPaths()
{
    // The trailing slash on the root must not double the separator in joined paths.
    const Installation inst(QStringLiteral("/opt/orvelle/"));
    QCOMPARE(inst.path(QStringLiteral("Config/IDKey.cc")), QStringLiteral("/opt/orvelle/Config/IDKey.cc"));
    QCOMPARE(inst.contactsDir(), QStringLiteral("/opt/orvelle/Contacts"));
    // `ReaderIni` is a path relative to the root, and here it resolves under `Config`.
    QCOMPARE(Installation(QStringLiteral("/r")).path(QLatin1String(Installation::ReaderIni)),
             QStringLiteral("/r/Config/OrvelleR.ini"));
}

QTEST_GUILESS_MAIN(TestInstallation)
#include "test_installation.moc"
