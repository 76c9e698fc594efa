/*
 * Loads and saves the constants an installation uses, from the [Installation] section of an INI
 * file through QSettings. `load()` starts from the compiled defaults and replaces only keys that
 * are present and readable, so a partial file still gives a complete set. The passwords and the
 * no-lock marker are not stored; they are computed by listfile from the window sizes, so editing
 * those sizes changes them. `Installation` trims the root it is given and builds every path from
 * it; Temp is resolved through datafolders.
 */
#include "core/installation.h"

#include "core/ansi.h"
#include "core/datafolders.h"
#include "core/listfile.h"

#include <QSettings>
#include <QVariant>

namespace orvelle {

namespace {

// The slash makes QSettings file "Installation/AboutWidth" as key AboutWidth in the [Installation]
// group.
const QString Section = QStringLiteral("Installation/");

QString key(const char* name)
{
    return Section + QLatin1String(name);
}

// QSettings turns an unquoted INI value holding a comma into a string list; a constant is always
// one text, so put such a value back together rather than silently dropping it.
QString readText(const QSettings& ini, const QString& name, const QString& fallback)
{
    // An absent key gives an invalid QVariant, so the fallback is used.
    const QVariant v = ini.value(name);
    if (!v.isValid())
        return fallback;
    // For example, an unquoted value a,b arrives as the list ["a", "b"] and is joined back into
    // "a,b".
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

int32_t readInt(const QSettings& ini, const QString& name, int32_t fallback)
{
    const QVariant v = ini.value(name);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    // The value is trimmed before parsing, so " 480 " gives 480; text such as "48x" or "1.5" fails
    // and keeps the fallback.
    const int value = v.toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

InstallationConstants::InstallationConstants()
    // Written with escapes so that the bytes do not depend on how the source file is encoded.
    : xorKey(QStringLiteral("K7#q\u00E9!Zp2$w\u00C6m9&Lx4*R\u00FC8@tN")),
      assetPassword(QStringLiteral("Pl4ceh0lder-Asset#Key:2026_\u00DF!")),
      thumbLinkPieces{QStringLiteral("TLk#\u00C79v!"), QStringLiteral("mQ2@\u00F1r8&Zx"),
                      QStringLiteral("Pw7$\u00F63Lk+Yd"), QStringLiteral("\u00FC5%hBe"),
                      QStringLiteral("N0r~\u00E44Gs=Jm6*Qe")},
      webSite(QStringLiteral("https://kestrane.example"))
{
}

InstallationConstants InstallationConstants::load(const QString& iniPath)
{
    InstallationConstants c;
    const QSettings ini(iniPath, QSettings::IniFormat);
    // Each read passes the current default as its fallback, so a missing key leaves that field
    // unchanged.
    c.aboutWidth = readInt(ini, key("AboutWidth"), c.aboutWidth);
    c.aboutHeight = readInt(ini, key("AboutHeight"), c.aboutHeight);
    c.accessModeWidth = readInt(ini, key("AccessModeWidth"), c.accessModeWidth);
    c.accessModeHeight = readInt(ini, key("AccessModeHeight"), c.accessModeHeight);

    // An empty key would leave the personal part in the clear, and one the code page cannot hold
    // would not give the same bytes in every installation: keep the default then.
    const QString xorKey = readText(ini, key("XorKey"), c.xorKey);
    // Only the XOR key is checked here; the other texts are taken as read, even when empty.
    if (!xorKey.isEmpty() && ansi::canEncode(xorKey))
        c.xorKey = xorKey;

    c.assetPassword = readText(ini, key("AssetPassword"), c.assetPassword);
    for (size_t i = 0; i < c.thumbLinkPieces.size(); ++i) {
        // Keys are numbered from 1: ThumbLinkPiece1 to ThumbLinkPiece5 fill indices 0 to 4.
        const QString name = Section + QStringLiteral("ThumbLinkPiece%1").arg(i + 1);
        c.thumbLinkPieces[i] = readText(ini, name, c.thumbLinkPieces[i]);
    }
    // The four names line up by index with the four entries of thumbLinkIntegers.
    const char* const integerNames[] = {"ThumbLinkA", "ThumbLinkB", "ThumbLinkC", "ThumbLinkD"};
    for (size_t i = 0; i < c.thumbLinkIntegers.size(); ++i)
        c.thumbLinkIntegers[i] = readInt(ini, key(integerNames[i]), c.thumbLinkIntegers[i]);
    c.webSite = readText(ini, key("WebSite"), c.webSite);
    c.codePage = readText(ini, key("CodePage"), c.codePage);
    return c;
}

bool InstallationConstants::save(const QString& iniPath) const
{
    // QSettings writes into any existing file and leaves its other sections in place.
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(key("AboutWidth"), aboutWidth);
    ini.setValue(key("AboutHeight"), aboutHeight);
    ini.setValue(key("AccessModeWidth"), accessModeWidth);
    ini.setValue(key("AccessModeHeight"), accessModeHeight);
    ini.setValue(key("XorKey"), xorKey);
    ini.setValue(key("AssetPassword"), assetPassword);
    for (size_t i = 0; i < thumbLinkPieces.size(); ++i)
        ini.setValue(Section + QStringLiteral("ThumbLinkPiece%1").arg(i + 1), thumbLinkPieces[i]);
    const char* const integerNames[] = {"ThumbLinkA", "ThumbLinkB", "ThumbLinkC", "ThumbLinkD"};
    for (size_t i = 0; i < thumbLinkIntegers.size(); ++i)
        ini.setValue(key(integerNames[i]), thumbLinkIntegers[i]);
    ini.setValue(key("WebSite"), webSite);
    ini.setValue(key("CodePage"), codePage);
    // `sync()` forces the write so that `status()` can report a file that could not be written.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

QString InstallationConstants::listFilePassword() const
{
    // Both passwords depend only on the About window size.
    return listfile::listFilePassword(aboutWidth, aboutHeight);
}

QString InstallationConstants::accessLockPassword() const
{
    return listfile::accessLockPassword(aboutWidth, aboutHeight);
}

QString InstallationConstants::noLockMarker() const
{
    return listfile::noLockMarker(accessModeWidth, accessModeHeight);
}

QByteArray InstallationConstants::xorKeyBytes() const
{
    // `load()` accepts only a key that `ansi::canEncode` approves, so a loaded key converts
    // without loss.
    return ansi::fromUnicode(xorKey);
}

Installation::Installation(QString root) : m_root(std::move(root))
{
    // Removes trailing slashes so that `path()` inserts exactly one; "/opt/x//" becomes "/opt/x".
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

QString Installation::path(const QString& relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

QString Installation::tempDir() const
{
    // Returns the Temp folder chosen at start-up for this root, or root/Temp when no choice was
    // recorded.
    return datafolders::tempDirFor(m_root);
}

} // namespace orvelle
