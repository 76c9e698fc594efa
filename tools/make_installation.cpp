// Assembles the two installation folders from the plain sources in resources/installation:
// the composer's "Orvelle Free" (Config, Contacts, Temp) and the reader's "Orvelle Reader" (Config).
// Only this tool enciphers; the source tree holds plain pictures and texts.
#include "core/carrier.h"
#include "core/contacts.h"
#include "core/installation.h"
#include "core/listfile.h"
#include "imaging/codecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace orvelle;

namespace {

QTextStream& err()
{
    // Built on first use and then shared by every helper below.
    static QTextStream s(stderr);
    return s;
}

// Set only by --force in main. It makes shouldWrite replace files that already exist.
bool g_force = false;

// Writes a delivered file unless it is already there: rebuilding must not wipe what a user
// did with the assembled installation.
bool shouldWrite(const QString& path)
{
    return g_force || !QFileInfo::exists(path);
}

bool check(const Status& s)
{
    // Returns the status's ok flag after printing any error, so callers can fold it into a running
    // result.
    if (!s)
        err() << "make-installation: " << s.error() << Qt::endl;
    return s.ok();
}

Result<QString> readLineFile(const QString& path)
{
    // Reads at most 64 KiB. Trimming lets a trailing newline pass: "abc\n" gives "abc", while
    // "a\nb" or a blank file is rejected.
    Result<QByteArray> bytes = listfile::readFile(path, 64 * 1024);
    if (!bytes)
        return bytes.status();
    const QString text = QString::fromUtf8(*bytes).trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('\n')))
        return Result<QString>::failure(QStringLiteral("%1 must hold exactly one line").arg(path));
    return text;
}

bool writeEmpty(const QString& path)
{
    // A file that is already there counts as success.
    if (!shouldWrite(path))
        return true;
    return check(listfile::writeFileAtomic(path, {}));
}

bool encipherPicture(const QString& source, const QString& target, const QString& password)
{
    if (!shouldWrite(target))
        return true;
    Result<QByteArray> png = listfile::readFile(source, listfile::MaxPictureFileSize);
    if (!png)
        return check(png.status());
    // A placeholder must be a real picture: refuse to deliver something the reader cannot show.
    Result<Picture> pic = imaging::decode(*png);
    // The decode only checks the picture. The PNG bytes as read are what get enciphered, not a
    // re-encoding.
    if (!pic)
        return check(Status::failure(QStringLiteral("%1: %2").arg(source, pic.error())));
    return check(listfile::writeEncipheredBytes(target, *png, password));
}

// The access-lock record: the About picture with the no-lock marker as its hidden text.
bool writeLockRecord(const QString& aboutPng, const QString& target, const InstallationConstants& k)
{
    if (!shouldWrite(target))
        return true;
    Result<Picture> pic = imaging::decodeFile(aboutPng);
    if (!pic)
        return check(pic.status());
    // The size must match the constants exactly, or nothing is written.
    if (pic->width() != k.aboutWidth || pic->height() != k.aboutHeight)
        return check(Status::failure(QStringLiteral("%1 must be %2 x %3 pixels, the About window's size")
                                         .arg(aboutPng)
                                         .arg(k.aboutWidth)
                                         .arg(k.aboutHeight)));
    pic->dropAlpha();
    WriteHiddenText(pic->rasterView(), k.noLockMarker().toLatin1());
    // PNG is lossless, so the hidden text written into the pixels survives encoding.
    Result<QByteArray> png = imaging::encodePng(*pic, imaging::PngOptions{9, imaging::PngFilter::None, false, 1});
    if (!png)
        return check(png.status());
    // Enciphered with the access-lock password, not the list or asset password.
    return check(listfile::writeEncipheredBytes(target, *png, k.accessLockPassword()));
}

bool makeComposer(const QString& res, const QString& root, const QString& reservedKey, const QString& label)
{
    Installation inst(root);
    // A folder that cannot be created stops the composer at once, while later file failures only
    // clear ok.
    for (const char* dir : {"Config", "Contacts", "Temp"})
        if (!QDir().mkpath(inst.path(QLatin1String(dir))))
            return check(Status::failure(QStringLiteral("Cannot create %1").arg(inst.path(QLatin1String(dir)))));
    const InstallationConstants k;
    listfile::ListFile lists(k.listFilePassword());
    // Every step is written as call && ok, with the call first, so one failure does not skip the
    // remaining files but still makes the result false.
    bool ok = true;

    ContactsStore store(inst.contactsDir(), k.listFilePassword());
    auto writeList = [&](const QString& path, const QStringList& lines) {
        if (shouldWrite(path))
            ok = check(lists.write(path, lines)) && ok;
    };
    // The reserved group gets its group list holding only that group, an empty contact list, its
    // label and its key, all enciphered with the list password.
    writeList(store.groupsFile(), {ReservedGroup});
    writeList(store.contactFile(ReservedGroup), {});
    writeList(store.keyLabelFile(ReservedGroup), {label});
    writeList(store.keyFile(ReservedGroup), {reservedKey});

    ok = writeEmpty(inst.path(QStringLiteral("Contacts/PersonalPart.ppk"))) && ok;
    // The lock record is built from about.png in the resources folder and stored as
    // Contacts/Contact.dll.
    ok = writeLockRecord(res + QStringLiteral("/about.png"), inst.path(QStringLiteral("Contacts/Contact.dll")), k) && ok;

    // Every explorer file kind switched on.
    const QString filter = inst.path(QStringLiteral("Config/Filter1.flt"));
    if (shouldWrite(filter)) {
        // QFile::copy does not overwrite an existing target, so a forced rebuild must delete the
        // old filter first.
        QFile::remove(filter);
        ok = QFile::copy(res + QStringLiteral("/Filter1.flt"), filter) && ok;
        // Set explicitly so the copy ends up owner-writable and readable by others, whatever
        // permissions the source file had.
        QFile::setPermissions(filter, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    const QString filterB = inst.path(QStringLiteral("Config/filter1B.flt"));
    if (shouldWrite(filterB)) {
        QByteArray ones;
        // 23 lines of "1" with CRLF endings, 69 bytes in all.
        for (int i = 0; i < 23; ++i)
            ones += "1\r\n";
        ok = check(listfile::writeFileAtomic(filterB, ones)) && ok;
    }
    // The composer's four recent-file lists start out empty.
    for (const char* mru : {"Config/01.mru", "Config/02.mru", "Config/03.mru", "Config/04.mru"})
        ok = writeEmpty(inst.path(QLatin1String(mru))) && ok;
    return ok;
}

bool makeReader(const QString& res, const QString& root, const QString& reservedKey)
{
    Installation inst(root);
    if (!QDir().mkpath(inst.configDir()))
        return check(Status::failure(QStringLiteral("Cannot create %1").arg(inst.configDir())));
    const InstallationConstants k;
    bool ok = true;
    // The reader keeps only the reserved key, as a one-line list enciphered with the list
    // password.
    const QString store = inst.path(QStringLiteral("Config/IDKey.cc"));
    if (shouldWrite(store))
        ok = check(listfile::ListFile(k.listFilePassword()).write(store, {reservedKey})) && ok;

    // 01/02: key-sending stand-ins (French, English); 03/04: text-only stand-ins (French, English).
    const struct
    {
        const char* target;
        const char* source;
    } placeholders[] = {
        {"Config/01.dat", "placeholder-key-sending.fr.png"},
        {"Config/02.dat", "placeholder-key-sending.en.png"},
        {"Config/03.dat", "placeholder-text-only.fr.png"},
        {"Config/04.dat", "placeholder-text-only.en.png"},
    };
    // All four placeholders are attempted even if one fails, and each uses the asset password.
    for (const auto& p : placeholders)
        ok = encipherPicture(res + QLatin1Char('/') + QLatin1String(p.source), inst.path(QLatin1String(p.target)),
                             k.assetPassword) &&
             ok;
    // The reader's three recent-file lists use four-digit names, unlike the composer's two-digit
    // ones.
    for (const char* mru : {"Config/0001.mru", "Config/0002.mru", "Config/0003.mru"})
        ok = writeEmpty(inst.path(QLatin1String(mru))) && ok;
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString res, dist;
    // A flag given without its value, or any unknown argument, ends with the usage message. A
    // repeated flag keeps its last value.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--resources") && i + 1 < args.size())
            res = args[++i];
        else if (args[i] == QLatin1String("--dist") && i + 1 < args.size())
            dist = args[++i];
        else if (args[i] == QLatin1String("--force"))
            g_force = true;
        else {
            err() << "usage: make-installation --resources DIR --dist DIR [--force]" << Qt::endl;
            return 1;
        }
    }
    if (res.isEmpty() || dist.isEmpty()) {
        err() << "usage: make-installation --resources DIR --dist DIR [--force]" << Qt::endl;
        return 1;
    }
    // Both files are read before either error is reported. If both fail, only the key's error is
    // printed.
    Result<QString> key = readLineFile(res + QStringLiteral("/reserved-key.txt"));
    Result<QString> label = readLineFile(res + QStringLiteral("/reserved-key-label.txt"));
    if (!key || !label) {
        err() << "make-installation: " << (key ? label.error() : key.error()) << Qt::endl;
        return 2;
    }
    // The && means the reader is not assembled when the composer step fails.
    const bool ok = makeComposer(res, dist + QStringLiteral("/Orvelle Free"), *key, *label) &&
                    makeReader(res, dist + QStringLiteral("/Orvelle Reader"), *key);
    return ok ? 0 : 2;
}
