// `orvelle hide`: a carrier made as the composer's Save As makes it, from the same pieces.
#include "cli/commands.h"
#include "cli/datafolder.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/pictures.h"

#include "core/ansi.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "imaging/codecs.h"
#include "imaging/hide.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <future>

namespace orvelle::cli {

namespace {

// Both programs draw the pixel a transparent corner leaves behind in the view's background colour.
constexpr uint8_t CornerGrey = 24;
constexpr int MinImportSide = 200;

Status writePng(const QString& path, const Picture& picture, const imaging::PngOptions& options = {})
{
    return imaging::writePngFile(path, picture, options);
}

Status requireMinimumSize(const QString& path, const QString& role)
{
    Result<imaging::Probe> probe = probePicture(path);
    if (!probe) {
        // Formats without a size in their header are checked after decoding.
        return {};
    }
    if (probe->size.width() < MinImportSide || probe->size.height() < MinImportSide)
        return Status::failure(QStringLiteral("%1 %2 is %3 x %4 pixels; it must be at least %5 x %5 pixels.")
                                   .arg(role, path)
                                   .arg(probe->size.width())
                                   .arg(probe->size.height())
                                   .arg(MinImportSide));
    return {};
}

// True when the file is a JPEG or PNG, which goes into the archive as it is (no scratch copy).
bool travelsUnchanged(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const FileType type = imaging::sniff(file.read(64));
    return type == FileType::Jpeg || type == FileType::Png;
}

// The image to hide as the composer imports it: JPEG and PNG files travel unchanged; anything else
// is re-encoded losslessly as PNG into Temp so that every reader can show it.
Result<HiddenFile> loadImageToHide(const QString& path, const QString& tempDir)
{
    if (Status s = requireMinimumSize(path, QStringLiteral("The image to hide")); !s)
        return s;
    Result<QByteArray> bytes = listfile::readFile(path, payload::MaxEntrySize);
    if (!bytes)
        return bytes.status();
    const FileType type = imaging::sniff(bytes->left(64));
    HiddenFile img;
    if (type == FileType::Jpeg || type == FileType::Png) {
        // Decode once so that a damaged file is refused now rather than by every reader later.
        Result<Picture> pic = imaging::decode(*bytes);
        if (!pic)
            return Result<HiddenFile>::failure(QStringLiteral("%1: %2").arg(path, pic.error()));
        if (pic->width() < MinImportSide || pic->height() < MinImportSide)
            return Result<HiddenFile>::failure(
                QStringLiteral("The image to hide %1 must be at least %2 x %2 pixels.").arg(path).arg(MinImportSide));
        img.name = QFileInfo(path).fileName();
        img.bytes = *bytes;
        img.time = QFileInfo(path).lastModified();
        img.formatCode = type == FileType::Jpeg ? payload::FormatJpeg : payload::FormatPng;
        return img;
    }
    Result<Picture> pic = readPicture(path);
    if (!pic)
        return pic.status();
    if (pic->width() < MinImportSide || pic->height() < MinImportSide)
        return Result<HiddenFile>::failure(
            QStringLiteral("The image to hide %1 must be at least %2 x %2 pixels.").arg(path).arg(MinImportSide));
    Result<imaging::PngCopy> copy = imaging::writePngCopy(*pic, path, tempDir);
    if (!copy)
        return copy.status();
    img.name = QFileInfo(copy->path).fileName();
    img.bytes = copy->bytes;
    img.time = QFileInfo(copy->path).lastModified();
    img.formatCode = payload::FormatPng;
    return img;
}

// The transparent placeholder the composer hides when there is no image to hide, read back from
// Temp as the composer does, so its entry carries the file's own time.
Result<HiddenFile> placeholderImage(const QString& tempPng)
{
    Result<QByteArray> bytes = listfile::readFile(tempPng, payload::MaxEntrySize);
    if (!bytes)
        return bytes.status();
    HiddenFile img;
    img.name = QFileInfo(tempPng).fileName();
    img.bytes = *bytes;
    img.time = QFileInfo(tempPng).lastModified();
    img.formatCode = payload::FormatPng;
    return img;
}

// The hidden text is stored in Windows-1252: say how much of it will not survive, and which
// characters, before the picture is made.
void warnUnmappable(const QString& text)
{
    const int count = ansi::countUnmappable(text);
    if (count == 0)
        return;
    const QStringList first = ansi::firstUnmappable(text, 5);
    err() << "orvelle: warning: " << count
          << (count == 1 ? " character of the text cannot be stored and will become \"?\""
                         : " characters of the text cannot be stored and will become \"?\"")
          << " (" << first.join(QStringLiteral(", ")) << (count > first.size() ? ", ..." : "") << ")." << Qt::endl;
}

// The image to hide (or the placeholder that stands for none) and the text to hide, into the
// document.
Status loadHiddenAndText(const Args& a, const QString& tempDir, Document& document)
{
    if (a.has(QStringLiteral("image"))) {
        Result<HiddenFile> img = loadImageToHide(a.opt(QStringLiteral("image")), tempDir);
        if (!img)
            return img.status();
        document.hidden = *img;
    } else {
        // A picture that hides only a text still carries an image entry.
        const QString tempPng = QDir(tempDir).filePath(QStringLiteral("Temp.png"));
        if (Status s = writePng(tempPng, transparentPicture(5, 5)); !s)
            return s;
        Result<HiddenFile> img = placeholderImage(tempPng);
        if (!img)
            return img.status();
        document.hidden = *img;
    }
    if (a.has(QStringLiteral("text"))) {
        Result<QByteArray> bytes = listfile::readFile(a.opt(QStringLiteral("text")), payload::MaxEntrySize);
        if (!bytes)
            return bytes.status();
        document.text = ansi::decodeUserText(*bytes);
    }
    return {};
}

} // namespace

int cmdHide(const QStringList& words, const imaging::HideEntropy* entropy)
{
    Args a = parse(words,
                   {QStringLiteral("composer-dir"), QStringLiteral("visible"), QStringLiteral("image"),
                    QStringLiteral("text"), QStringLiteral("group"), QStringLiteral("out"), QStringLiteral("level"),
                    QStringLiteral("filter"), QStringLiteral("corner")},
                   {QStringLiteral("key-sending"), QStringLiteral("no-seal"), QStringLiteral("stealth")});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (!a.positional.isEmpty())
        return usage(QStringLiteral("unexpected argument %1").arg(a.positional.first()));
    const bool keySending = a.flags.contains(QStringLiteral("key-sending"));
    for (const char* required : {"group", "out"})
        if (!a.has(QLatin1String(required)))
            return usage(QStringLiteral("hide needs --%1").arg(QLatin1String(required)));
    if (keySending && (a.has(QStringLiteral("visible")) || a.has(QStringLiteral("image")) ||
                       a.has(QStringLiteral("text"))))
        return usage(QStringLiteral("--key-sending makes its own pictures and takes no --visible, --image or --text"));
    const bool stealthy = a.flags.contains(QStringLiteral("stealth"));
    // The key-sending picture is fully transparent, and a stealth carrier leaves transparent pixels
    // alone: there would be no room at all.
    if (keySending && stealthy)
        return usage(QStringLiteral("--stealth needs a visible picture and cannot be used with --key-sending"));
    if (stealthy && a.has(QStringLiteral("corner")))
        return usage(QStringLiteral("--stealth writes no transparent corner and takes no --corner"));
    if (!keySending && !a.has(QStringLiteral("visible")))
        return usage(QStringLiteral("hide needs --visible"));

    imaging::PngOptions png;
    png.withAlpha = true;
    if (a.has(QStringLiteral("level"))) {
        bool ok = false;
        png.level = a.opt(QStringLiteral("level")).toInt(&ok);
        if (!ok || png.level < 0 || png.level > 7)
            return usage(QStringLiteral("--level takes a number from 0 to 7"));
    }
    const QString filter = a.opt(QStringLiteral("filter")).toLower();
    if (filter.isEmpty() || filter == QLatin1String("none"))
        png.filter = imaging::PngFilter::None;
    else if (filter == QLatin1String("sub"))
        png.filter = imaging::PngFilter::Sub;
    else if (filter == QLatin1String("paeth"))
        png.filter = imaging::PngFilter::Paeth;
    else
        return usage(QStringLiteral("--filter takes none, sub or paeth"));
    const QString corner = a.opt(QStringLiteral("corner")).toLower();
    if (!corner.isEmpty() && !QStringList{"tl", "tr", "bl", "br"}.contains(corner))
        return usage(QStringLiteral("--corner takes tl, tr, bl or br"));

    QString dir;
    if (int code = 0; !dataDir(a, QStringLiteral("composer-dir"), datafolders::Program::Composer, &dir, &code))
        return code;
    ComposerEnv env(dir);
    const QString groupName = a.opt(QStringLiteral("group"));
    Result<GroupData> group = env.contacts.group(groupName);
    if (!group)
        return fail(FileError, group.error());
    if (group->keys.isEmpty())
        return fail(FileError, QStringLiteral("The group %1 has no ID key.").arg(groupName));
    if (keySending && group->keys.size() < 2)
        return fail(Usage, QStringLiteral("Sending the last key needs a group with two or more keys; %1 has one.")
                               .arg(groupName));

    const QString tempDir = env.installation.tempDir();
    if (!QDir().mkpath(tempDir))
        return fail(FileError, QStringLiteral("Cannot create the folder %1").arg(tempDir));

    // The choices go to the one hide function that Save As calls too; it leaves the reserved group's
    // pictures unsealed whatever is asked.
    imaging::SaveOptions options;
    options.png = png;
    options.seal = !a.flags.contains(QStringLiteral("no-seal"));
    options.stealth = stealthy;
    options.entropy = entropy;
    if (!corner.isEmpty())
        options.corner = corner == QLatin1String("tl")   ? imaging::Corner::TopLeft
                         : corner == QLatin1String("tr") ? imaging::Corner::TopRight
                         : corner == QLatin1String("bl") ? imaging::Corner::BottomLeft
                                                         : imaging::Corner::BottomRight;
    options.cornerBgr = {CornerGrey, CornerGrey, CornerGrey};

    Document document;
    document.access = keySending ? payload::AccessMode::KeySending : payload::AccessMode::Ordinary;
    Result<imaging::HiddenArchive> archive = Result<imaging::HiddenArchive>::failure(QString());
    if (keySending) {
        const QString tempPng = QDir(tempDir).filePath(QStringLiteral("Temp.png"));
        if (Status s = writePng(tempPng, transparentPicture(2, 2)); !s)
            return fail(FileError, s.error());
        document.visible = transparentPicture(200, 200);
        if (Status s = writePng(QDir(tempDir).filePath(QStringLiteral("Temp2.png")), document.visible); !s)
            return fail(FileError, s.error());
        Result<HiddenFile> img = placeholderImage(tempPng);
        if (!img)
            return fail(FileError, img.error());
        document.hidden = *img;
        archive = imaging::hiddenArchive(document, *group, options);
    } else {
        const QString visiblePath = a.opt(QStringLiteral("visible"));
        if (Status s = requireMinimumSize(visiblePath, QStringLiteral("The visible image")); !s)
            return fail(FileError, s.error());
        // The visible picture is decoded on a second core while the image to hide and the text are
        // read and the archive is deflated; its errors are still the first reported. An image to hide
        // that must first be converted, and the placeholder that stands for none, are files written
        // in Temp: those wait until the visible picture is known to be good, so that a refused save
        // leaves nothing behind.
        std::future<Result<Picture>> visibleRead =
            std::async(std::launch::async, [visiblePath] { return readPicture(visiblePath); });
        const bool writesNothing = a.has(QStringLiteral("image")) && travelsUnchanged(a.opt(QStringLiteral("image")));
        Status loaded;
        const auto load = [&] {
            loaded = loadHiddenAndText(a, tempDir, document);
            if (loaded)
                archive = imaging::hiddenArchive(document, *group, options);
            // The archive holds the image from here on: its file's bytes need not stay beside the
            // picture being decoded.
            document.hidden.bytes = QByteArray();
        };
        if (writesNothing)
            load();
        Result<Picture> pic = visibleRead.get();
        if (!pic)
            return fail(FileError, pic.error());
        if (pic->width() < MinImportSide || pic->height() < MinImportSide)
            return fail(FileError, QStringLiteral("The visible image %1 must be at least %2 x %2 pixels.")
                                       .arg(visiblePath)
                                       .arg(MinImportSide));
        document.visible = std::move(*pic);
        if (!writesNothing)
            load();
        if (!loaded)
            return fail(FileError, loaded.error());
        if (a.has(QStringLiteral("text")))
            warnUnmappable(document.text);
    }
    if (!archive)
        return fail(FileError, archive.error());

    payload::PackReport sizes;
    const QString outPath = a.opt(QStringLiteral("out"));
    // Moved in: the picture is written into, and the archive enciphered where it lies.
    Result<imaging::SaveReport> saved =
        imaging::hideArchive(std::move(document.visible), std::move(*archive), options, outPath, &sizes);
    if (!saved)
        return fail(sizes.hiddenSize > sizes.capacity ? DoesNotFit : FileError, saved.error());
    const payload::PackReport* packed = &saved->packed;
    out() << "Saved " << outPath << ": " << packed->hiddenSize << " of " << packed->capacity
          << " bytes of hidden data used." << Qt::endl;
    out() << "Sealed: " << (packed->sealed ? "yes" : "no") << Qt::endl;
    out() << "Stealth: " << (packed->stealth ? "yes" : "no") << Qt::endl;
    return Done;
}

} // namespace orvelle::cli
