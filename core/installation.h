#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Values an installation treats as constants. They are read from the [Installation] section of
// the program's settings file so that they can be changed without a rebuild; the defaults are the
// ones every installation ships with, so files written by one installation open in another.
namespace orvelle {

struct InstallationConstants
{
    int32_t aboutWidth = 480;   // About window outer size: feeds the list-file and lock passwords
    int32_t aboutHeight = 330;
    int32_t accessModeWidth = 232; // access-mode window client size: the no-lock marker
    int32_t accessModeHeight = 141;
    QString xorKey;          // personal-part file key, 25 Windows-1252 characters
    QString assetPassword;   // placeholder pictures
    std::array<QString, 5> thumbLinkPieces;
    std::array<int32_t, 4> thumbLinkIntegers{7919, 104729, 1299709, 15485863};
    QString webSite;
    QString codePage = QStringLiteral("Windows-1252");

    InstallationConstants(); // the compiled defaults

    // Reads the [Installation] section of an INI file; a missing file or key keeps the default.
    static InstallationConstants load(const QString& iniPath);
    // Writes every constant into the [Installation] section (used by the installation generator).
    bool save(const QString& iniPath) const;

    QString listFilePassword() const;
    QString accessLockPassword() const;
    QString noLockMarker() const;
    QByteArray xorKeyBytes() const; // Windows-1252 bytes of xorKey
};

// Where one installation keeps its files: everything is relative to the folder of the program.
class Installation
{
public:
    explicit Installation(QString root);
    const QString& root() const { return m_root; }
    // root + "/" + relative ("Config/IDKey.cc").
    QString path(const QString& relative) const;
    QString configDir() const { return path(QStringLiteral("Config")); }
    QString contactsDir() const { return path(QStringLiteral("Contacts")); }
    // root/Temp, unless the start-up choice of data folders put Temp elsewhere (an installed program
    // keeps it in the user's cache folder).
    QString tempDir() const;

    // The settings files of the two programs.
    static constexpr const char* ComposerIni = "Config/Orvelle Free.ini";
    static constexpr const char* ReaderIni = "Config/OrvelleR.ini";

private:
    QString m_root;
};

} // namespace orvelle
