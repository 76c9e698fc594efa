#include "cli/commands.h"

#include "cli/pictures.h"

#include "core/admission.h"
#include "core/ansi.h"
#include "core/contacts.h"
#include "core/datafolders.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "core/seal.h"
#include "imaging/codecs.h"
#include "imaging/reveal.h"
#include "imaging/revealfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTextStream>

#include <csignal>
#include <future>
#include <cstdio>
#include <iostream>
#include <string>

namespace orvelle::cli {

namespace {

const char* const UsageText = R"(usage:
orvelle capacity IMAGE
    prints the capacity of IMAGE in bytes (may be negative)
orvelle hide [--composer-dir DIR] --visible IMAGE [--image FILE] [--text FILE] --group NAME --out FILE.png
             [--level 0-7] [--filter none|sub|paeth] [--corner tl|tr|bl|br] [--no-seal]
orvelle hide [--composer-dir DIR] --key-sending --group NAME --out FILE.png [--no-seal]
orvelle reveal [--reader-dir DIR] [--image-out FILE] [--text-out FILE] [--add-key] CARRIER.png
orvelle group add|delete|list [--composer-dir DIR] [NAME]
orvelle contact add|delete|list [--composer-dir DIR] GROUP [NAME]
orvelle key add [--composer-dir DIR] GROUP
orvelle key labels [--composer-dir DIR] GROUP
orvelle key export [--composer-dir DIR] GROUP INDEX --out FILE.cc (four password parts on standard input)
orvelle key import [--reader-dir DIR] FILE.cc                      (four password parts on standard input)
orvelle thumblink make|show ...                                     (orvelle thumblink for its usage)
Without --composer-dir or --reader-dir, the data folder of the program installed beside orvelle is used:
its own folder for a portable copy, else $XDG_DATA_HOME/orvelle/Orvelle Free or .../Orvelle Reader.
)";

const QString NoHiddenDataText = QStringLiteral(
    "This image does not contain any hidden data or you do not have the necessary permission to view them.");
const QString EmptyKeyListText = QStringLiteral("Your list of identification keys is empty.");
const QString SealedForAnotherKeyText =
    QStringLiteral("This picture is sealed for a group whose ID key is not in your list. Import the key file the "
                   "sender gave you (orvelle key import).");

// Both programs draw the pixel a transparent corner leaves behind in the view's background colour.
constexpr uint8_t CornerGrey = 24;
constexpr int MinImportSide = 200;

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

int fail(int code, const QString& message)
{
    out().flush();
    err() << "orvelle: " << message << Qt::endl;
    return code;
}

int usage(const QString& message = {})
{
    if (!message.isEmpty())
        err() << "orvelle: " << message << '\n';
    err() << UsageText;
    err().flush();
    return Usage;
}

struct Args
{
    QStringList positional;
    QMap<QString, QString> options;
    QSet<QString> flags;
    QString problem;

    QString opt(const QString& name) const { return options.value(name); }
    bool has(const QString& name) const { return options.contains(name); }
};

Args parse(const QStringList& words, const QSet<QString>& valueOptions, const QSet<QString>& flagOptions)
{
    Args a;
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        if (w.startsWith(QLatin1String("--")) && w.size() > 2) {
            const QString name = w.mid(2);
            if (flagOptions.contains(name)) {
                a.flags.insert(name);
            } else if (valueOptions.contains(name)) {
                if (i + 1 >= words.size()) {
                    a.problem = QStringLiteral("option %1 needs a value").arg(w);
                    return a;
                }
                if (a.options.contains(name)) {
                    a.problem = QStringLiteral("option %1 given twice").arg(w);
                    return a;
                }
                a.options.insert(name, words[++i]);
            } else {
                a.problem = QStringLiteral("unknown option %1").arg(w);
                return a;
            }
        } else {
            a.positional << w;
        }
    }
    return a;
}

// Reads the four password parts, one a line, from standard input. Missing lines are empty parts.
QStringList readPasswordParts()
{
    QStringList parts;
    std::string line;
    for (int i = 0; i < 4; ++i) {
        if (!std::getline(std::cin, line))
            line.clear();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        parts << QString::fromUtf8(line.data(), qsizetype(line.size()));
    }
    return parts;
}

Picture transparentPicture(int width, int height)
{
    Picture p(width, height);
    p.setAlphaPlane(std::vector<uint8_t>(size_t(width) * size_t(height), 0));
    return p;
}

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

struct ComposerEnv
{
    Installation installation;
    InstallationConstants constants;
    ContactsStore contacts;

    explicit ComposerEnv(const QString& dir)
        : installation(dir),
          constants(InstallationConstants::load(installation.path(QLatin1String(Installation::ComposerIni)))),
          contacts(installation.contactsDir(), constants.listFilePassword())
    {
    }

    QString personalPart() const
    {
        const QString path = installation.path(QStringLiteral("Contacts/PersonalPart.ppk"));
        if (!QFileInfo::exists(path))
            return {};
        Result<QString> text = listfile::readXorFile(path, constants.xorKeyBytes());
        if (!text) {
            err() << "orvelle: " << text.error() << " (the personal part is left empty)" << Qt::endl;
            return {};
        }
        return *text;
    }
};

struct ReaderEnv
{
    Installation installation;
    InstallationConstants constants;
    KeyStore keys;

    explicit ReaderEnv(const QString& dir)
        : installation(dir),
          constants(InstallationConstants::load(installation.path(QLatin1String(Installation::ReaderIni)))),
          keys(installation.path(QStringLiteral("Config/IDKey.cc")), constants.listFilePassword())
    {
    }
};

bool directoryExists(const QString& dir)
{
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

// The data folder a command works on: the option's folder, or the one the program installed beside
// this tool uses (made from the delivered data when the user has none yet). False with the exit code
// set when there is none.
bool dataDir(const Args& a, const QString& option, datafolders::Program program, QString* dir, int* code)
{
    if (a.has(option)) {
        *dir = a.opt(option);
    } else {
        const Result<datafolders::Folders> folders =
            datafolders::prepare(program, QCoreApplication::applicationDirPath());
        if (!folders) {
            *code = fail(FileError, folders.error() + QStringLiteral(" Give --%1.").arg(option));
            return false;
        }
        *dir = folders->root;
    }
    if (!directoryExists(*dir)) {
        *code = fail(FileError, QStringLiteral("%1 is not a folder").arg(*dir));
        return false;
    }
    return true;
}

// The capacity depends on the size alone, which the header tells without decoding a pixel.
// Formats without a size in their header are decoded.
Result<int32_t> capacityOfFile(const QString& path)
{
    int w = 0;
    int h = 0;
    // A header alone gives the size. A size no decoder accepts goes the decoding way, which refuses
    // it with the reason: the tool gives no capacity for a picture it could not use.
    Result<imaging::Probe> probe = probePicture(path);
    if (probe && imaging::DecodeLimits{}.allow(probe->size)) {
        w = probe->size.width();
        h = probe->size.height();
    } else {
        Result<Picture> pic = imaging::decodeFile(path);
        if (!pic)
            return pic.status();
        w = pic->width();
        h = pic->height();
    }
    // The view is only measured, never read: any non-null address will do.
    static uint8_t unread = 0;
    return GetHiddenDataSpace(RasterView{&unread, w, h, std::ptrdiff_t(w) * 3, 3});
}

int cmdCapacity(const QStringList& words)
{
    Args a = parse(words, {}, {});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.size() != 1)
        return usage(QStringLiteral("capacity takes one IMAGE"));
    Result<int32_t> capacity = capacityOfFile(a.positional[0]);
    if (!capacity)
        return fail(FileError, capacity.error());
    out() << *capacity << Qt::endl;
    return Done;
}

struct HiddenImage
{
    QString name;
    QByteArray bytes;
    QDateTime time;
    int formatCode = payload::FormatPng;
};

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
Result<HiddenImage> loadImageToHide(const QString& path, const QString& tempDir)
{
    if (Status s = requireMinimumSize(path, QStringLiteral("The image to hide")); !s)
        return s;
    Result<QByteArray> bytes = listfile::readFile(path, payload::MaxEntrySize);
    if (!bytes)
        return bytes.status();
    const FileType type = imaging::sniff(bytes->left(64));
    HiddenImage img;
    if (type == FileType::Jpeg || type == FileType::Png) {
        // Decode once so that a damaged file is refused now rather than by every reader later.
        Result<Picture> pic = imaging::decode(*bytes);
        if (!pic)
            return Result<HiddenImage>::failure(QStringLiteral("%1: %2").arg(path, pic.error()));
        if (pic->width() < MinImportSide || pic->height() < MinImportSide)
            return Result<HiddenImage>::failure(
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
        return Result<HiddenImage>::failure(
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
Result<HiddenImage> placeholderImage(const QString& tempPng)
{
    Result<QByteArray> bytes = listfile::readFile(tempPng, payload::MaxEntrySize);
    if (!bytes)
        return bytes.status();
    HiddenImage img;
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
    QStringList first;
    for (qsizetype i = 0; i < text.size() && first.size() < 5; ++i) {
        qsizetype length = QChar::isHighSurrogate(text.at(i).unicode()) && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (ansi::countUnmappable(character) > 0 && !first.contains(character))
            first.append(character);
        i += length - 1;
    }
    err() << "orvelle: warning: " << count
          << (count == 1 ? " character of the text cannot be stored and will become \"?\""
                         : " characters of the text cannot be stored and will become \"?\"")
          << " (" << first.join(QStringLiteral(", ")) << (count > first.size() ? ", ..." : "") << ")." << Qt::endl;
}

void applyCorner(Picture& picture, const QString& corner)
{
    if (corner.isEmpty())
        return;
    const int x = corner.endsWith(QLatin1Char('r')) ? picture.width() - 1 : 0;
    const int y = corner.startsWith(QLatin1Char('b')) ? picture.height() - 1 : 0;
    uint8_t* px = picture.row(y) + size_t(x) * 3;
    px[0] = px[1] = px[2] = CornerGrey;
    picture.addOpaqueAlpha();
    picture.alpha()[size_t(y) * size_t(picture.width()) + size_t(x)] = 0;
}

// The image to hide (or the placeholder that stands for none) and the lines of the text to hide.
// text receives the decoded text when there is one, for the warning about characters the payload
// cannot carry.
Status loadHiddenAndText(const Args& a, const QString& tempDir, HiddenImage& hidden, QStringList& textLines,
                         QString& text)
{
    if (a.has(QStringLiteral("image"))) {
        Result<HiddenImage> img = loadImageToHide(a.opt(QStringLiteral("image")), tempDir);
        if (!img)
            return img.status();
        hidden = *img;
    } else {
        // A picture that hides only a text still carries an image entry.
        const QString tempPng = QDir(tempDir).filePath(QStringLiteral("Temp.png"));
        if (Status s = writePng(tempPng, transparentPicture(5, 5)); !s)
            return s;
        Result<HiddenImage> img = placeholderImage(tempPng);
        if (!img)
            return img.status();
        hidden = *img;
    }
    if (a.has(QStringLiteral("text"))) {
        Result<QByteArray> bytes = listfile::readFile(a.opt(QStringLiteral("text")), payload::MaxEntrySize);
        if (!bytes)
            return bytes.status();
        text = ansi::decodeUserText(*bytes);
        textLines = ansi::splitLines(text);
    }
    return {};
}

// The payload archive: the four header lines, then the text, beside the image to hide.
// sealed: sealed for the group's key holders (see payload::archiveToHide).
Result<QByteArray> buildPayloadArchive(bool keySending, const HiddenImage& hidden, const QStringList& textLines,
                                       const GroupData& group, bool sealed)
{
    QStringList lines = payload::headerLines(keySending ? payload::AccessMode::KeySending : payload::AccessMode::Ordinary,
                                             hidden.formatCode, group.keys.first(), group.keys.last());
    lines += textLines;
    payload::PackInput input;
    input.imageName = hidden.name;
    input.imageBytes = hidden.bytes; // shared, not copied: libzip reads the bytes in place
    input.imageTime = hidden.time;
    input.textEntry = payload::textEntry(lines);
    if (sealed)
        input.sealKey = seal::sealingKey(lines);
    return payload::archiveToHide(input);
}

int cmdHide(const QStringList& words)
{
    Args a = parse(words,
                   {QStringLiteral("composer-dir"), QStringLiteral("visible"), QStringLiteral("image"),
                    QStringLiteral("text"), QStringLiteral("group"), QStringLiteral("out"), QStringLiteral("level"),
                    QStringLiteral("filter"), QStringLiteral("corner")},
                   {QStringLiteral("key-sending"), QStringLiteral("no-seal")});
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
    // A transparent corner and the Paeth filter are never chosen together in the composer either.
    if (!corner.isEmpty() && png.filter == imaging::PngFilter::Paeth)
        png.filter = imaging::PngFilter::Sub;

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

    // Sealed for the group's key holders unless asked otherwise; the reserved group's key ships with
    // every installation, so sealing with it would protect nothing.
    const bool sealed = !a.flags.contains(QStringLiteral("no-seal")) && seal::groupMaySeal(groupName);
    Picture visible;
    HiddenImage hidden;
    QStringList textLines;
    Result<QByteArray> archive = Result<QByteArray>::failure(QString());
    if (keySending) {
        const QString tempPng = QDir(tempDir).filePath(QStringLiteral("Temp.png"));
        if (Status s = writePng(tempPng, transparentPicture(2, 2)); !s)
            return fail(FileError, s.error());
        visible = transparentPicture(200, 200);
        if (Status s = writePng(QDir(tempDir).filePath(QStringLiteral("Temp2.png")), visible); !s)
            return fail(FileError, s.error());
        Result<HiddenImage> img = placeholderImage(tempPng);
        if (!img)
            return fail(FileError, img.error());
        hidden = *img;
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
        QString text;
        Status loaded;
        const auto load = [&] {
            loaded = loadHiddenAndText(a, tempDir, hidden, textLines, text);
            if (loaded)
                archive = buildPayloadArchive(keySending, hidden, textLines, *group, sealed);
            // The archive holds the image from here on: its file's bytes need not stay beside the
            // picture being decoded.
            hidden.bytes = QByteArray();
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
        visible = std::move(*pic);
        if (!writesNothing)
            load();
        if (!loaded)
            return fail(FileError, loaded.error());
        if (!text.isNull())
            warnUnmappable(text);
    }
    if (keySending)
        archive = buildPayloadArchive(keySending, hidden, textLines, *group, sealed);
    if (!archive)
        return fail(FileError, archive.error());

    applyCorner(visible, corner);

    payload::PackReport sizes;
    // Moved in: enciphered where it lies, and gone before the picture is compressed.
    Result<payload::PackReport> packed = payload::packArchive(visible.rasterView(), std::move(*archive), &sizes);
    if (!packed)
        return fail(sizes.hiddenSize > sizes.capacity ? DoesNotFit : FileError, packed.error());

    const QString outPath = a.opt(QStringLiteral("out"));
    if (Status s = writePng(outPath, visible, png); !s)
        return fail(FileError, s.error());
    out() << "Saved " << outPath << ": " << packed->hiddenSize << " of " << packed->capacity
          << " bytes of hidden data used." << Qt::endl;
    out() << "Sealed: " << (packed->sealed ? "yes" : "no") << Qt::endl;
    return Done;
}

int cmdReveal(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("reader-dir"), QStringLiteral("image-out"), QStringLiteral("text-out")},
                   {QStringLiteral("add-key")});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.size() != 1)
        return usage(QStringLiteral("reveal takes one CARRIER"));
    QString dir;
    if (int code = 0; !dataDir(a, QStringLiteral("reader-dir"), datafolders::Program::Reader, &dir, &code))
        return code;
    ReaderEnv env(dir);

    // Nothing here shows the carrier: its hidden bits are taken from the file row by row.
    Result<payload::Unpacked> revealed = imaging::unpackCarrierFile(a.positional[0]);
    if (!revealed)
        return fail(FileError, revealed.error());
    Admission admitted = admit(std::move(*revealed), env.keys);
    switch (admitted.verdict) {
    case Admission::Verdict::StoreError:
        return fail(FileError, admitted.error);
    case Admission::Verdict::EmptyStore:
        return fail(EmptyKeyList, EmptyKeyListText);
    case Admission::Verdict::SealedForAnotherKey:
        return fail(NoHiddenData, SealedForAnotherKeyText);
    case Admission::Verdict::Authorized:
        if (admitted.shown)
            break;
        [[fallthrough]];
    default:
        // An unknown key reads like no hidden data at all: a picture made for another reader must
        // not be told from a plain one.
        return fail(NoHiddenData, NoHiddenDataText);
    }
    const payload::Unpacked& u = admitted.payload;
    const bool keySending = admitted.access == payload::Access::KeySending;

    if (a.has(QStringLiteral("image-out"))) {
        if (Status s = imaging::writeFile(a.opt(QStringLiteral("image-out")), u.imageBytes); !s)
            return fail(FileError, s.error());
    }
    if (!keySending && a.has(QStringLiteral("text-out"))) {
        QByteArray text;
        for (const QString& line : u.textLines())
            text += line.toUtf8() + '\n';
        if (Status s = imaging::writeFile(a.opt(QStringLiteral("text-out")), text); !s)
            return fail(FileError, s.error());
    }

    out() << "Sealed: " << (u.sealed ? "yes" : "no") << Qt::endl;
    // --image-out above still writes the stand-in, so that scripts keep finding a file.
    if (!keySending && imaging::isTextOnlyPlaceholder(u.imageBytes))
        out() << "Hidden image: none (text only)" << Qt::endl;
    else
        out() << "Hidden image: " << u.imageName << " (" << u.imageBytes.size() << " bytes, "
              << (u.format() == payload::FormatJpeg ? "JPEG" : "PNG") << ")" << Qt::endl;
    if (!keySending) {
        out() << "Hidden text: " << u.textLines().size() << " lines" << Qt::endl;
        return Done;
    }
    out() << "This picture offers a new ID key." << Qt::endl;
    if (!a.flags.contains(QStringLiteral("add-key"))) {
        out() << "Run again with --add-key to add it to your list." << Qt::endl;
        return Done;
    }
    Result<AddKeyResult> added = env.keys.adkey(admitted.offeredKey);
    if (!added)
        return fail(FileError, added.error());
    out() << (*added == AddKeyResult::Added ? "The ID key has been saved."
                                            : "This ID key is already present in your list.")
          << Qt::endl;
    return Done;
}

// A test seam: with ORVELLE_KILL_AFTER_WRITE naming the end of a file name, the process kills
// itself right after writing that file in the middle of an update that spans several files (a new
// key, a new group), as a power cut would. It lets tests check that such an update leaves the files
// consistent.
void installKillSeam(ContactsStore& contacts)
{
    const QString suffix = qEnvironmentVariable("ORVELLE_KILL_AFTER_WRITE");
    if (suffix.isEmpty())
        return;
    contacts.setAfterWriteHook([suffix](const QString& path) {
        if (path.endsWith(suffix)) {
            out().flush();
            err().flush();
            ::raise(SIGKILL);
        }
    });
}

// Shared start of the group, contact and key commands of the composer side.
bool composerDir(const Args& a, QString* dir, int* code)
{
    return dataDir(a, QStringLiteral("composer-dir"), datafolders::Program::Composer, dir, code);
}

int storeFailure(const Status& s)
{
    return fail(FileError, s.error());
}

int printLines(const Result<QStringList>& lines)
{
    if (!lines)
        return fail(FileError, lines.error());
    for (const QString& line : *lines)
        out() << line << '\n';
    out().flush();
    return Done;
}

// Ends a command that changed the store: its failure, or the line that says what changed.
int reportChange(const Status& s, const QString& done)
{
    if (!s)
        return storeFailure(s);
    out() << done << Qt::endl;
    return Done;
}

int cmdGroup(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("composer-dir")}, {});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.isEmpty())
        return usage(QStringLiteral("group needs add, delete or list"));
    const QString verb = a.positional.takeFirst();
    QString dir;
    int code = 0;
    if (!composerDir(a, &dir, &code))
        return code;
    ComposerEnv env(dir);
    installKillSeam(env.contacts);
    if (verb == QLatin1String("list")) {
        if (!a.positional.isEmpty())
            return usage(QStringLiteral("group list takes no NAME"));
        return printLines(env.contacts.groups());
    }
    if (a.positional.size() != 1)
        return usage(QStringLiteral("group %1 takes one NAME").arg(verb));
    const QString name = a.positional[0];
    if (verb == QLatin1String("add")) {
        if (const QString why = checkName(name, true); !why.isEmpty())
            return fail(Usage, why);
        return reportChange(env.contacts.addGroup(name, env.personalPart()),
                            QStringLiteral("Group %1 added with its first ID key.").arg(name));
    }
    if (verb == QLatin1String("delete")) {
        return reportChange(env.contacts.deleteGroup(name), QStringLiteral("Group %1 deleted.").arg(name));
    }
    return usage(QStringLiteral("group needs add, delete or list"));
}

int cmdContact(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("composer-dir")}, {});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.size() < 2)
        return usage(QStringLiteral("contact needs add, delete or list and a GROUP"));
    const QString verb = a.positional.takeFirst();
    const QString group = a.positional.takeFirst();
    QString dir;
    int code = 0;
    if (!composerDir(a, &dir, &code))
        return code;
    ComposerEnv env(dir);
    if (verb == QLatin1String("list")) {
        if (!a.positional.isEmpty())
            return usage(QStringLiteral("contact list takes no NAME"));
        Result<GroupData> g = env.contacts.group(group);
        return printLines(g ? Result<QStringList>(g->contacts) : Result<QStringList>(g.status()));
    }
    if (a.positional.size() != 1)
        return usage(QStringLiteral("contact %1 takes GROUP and NAME").arg(verb));
    const QString name = a.positional[0];
    if (verb == QLatin1String("add")) {
        if (const QString why = checkName(name, false); !why.isEmpty())
            return fail(Usage, why);
        return reportChange(env.contacts.addContact(group, name),
                            QStringLiteral("Contact %1 added to %2.").arg(name, group));
    }
    if (verb == QLatin1String("delete")) {
        return reportChange(env.contacts.deleteContact(group, name),
                            QStringLiteral("Contact %1 deleted from %2.").arg(name, group));
    }
    return usage(QStringLiteral("contact needs add, delete or list"));
}

int cmdKey(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("composer-dir"), QStringLiteral("reader-dir"), QStringLiteral("out")}, {});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.isEmpty())
        return usage(QStringLiteral("key needs add, labels, export or import"));
    const QString verb = a.positional.takeFirst();

    if (verb == QLatin1String("import")) {
        if (a.positional.size() != 1)
            return usage(QStringLiteral("key import takes one FILE.cc"));
        QString dir;
        if (int code = 0; !dataDir(a, QStringLiteral("reader-dir"), datafolders::Program::Reader, &dir, &code))
            return code;
        ReaderEnv env(dir);
        const QStringList parts = readPasswordParts();
        Result<ImportResult> r = env.keys.importKeyFile(a.positional[0], parts);
        if (!r)
            return fail(FileError, r.error());
        switch (*r) {
        case ImportResult::Added:
            out() << "The ID key has been saved." << Qt::endl;
            return Done;
        case ImportResult::AlreadyPresent:
            out() << "This ID key is already present in your list." << Qt::endl;
            return Done;
        case ImportResult::PartsDiffer:
            return fail(FileError, QStringLiteral("The four password parts do not open %1; nothing was imported.")
                                       .arg(a.positional[0]));
        }
        return Done;
    }

    QString dir;
    int code = 0;
    if (!composerDir(a, &dir, &code))
        return code;
    ComposerEnv env(dir);
    if (a.positional.isEmpty())
        return usage(QStringLiteral("key %1 needs a GROUP").arg(verb));
    const QString group = a.positional.takeFirst();

    if (verb == QLatin1String("add")) {
        if (!a.positional.isEmpty())
            return usage(QStringLiteral("key add takes only GROUP"));
        installKillSeam(env.contacts);
        return reportChange(env.contacts.addKey(group, env.personalPart()),
                            QStringLiteral("A new ID key was added to %1.").arg(group));
    }
    if (verb == QLatin1String("labels")) {
        Result<GroupData> g = env.contacts.group(group);
        if (!g)
            return fail(FileError, g.error());
        for (int i = 0; i < g->keyLabels.size(); ++i)
            out() << i << '\t' << g->keyLabels[i] << '\n';
        out().flush();
        return Done;
    }
    if (verb == QLatin1String("export")) {
        if (a.positional.size() != 1 || !a.has(QStringLiteral("out")))
            return usage(QStringLiteral("key export needs GROUP INDEX --out FILE.cc"));
        bool ok = false;
        const int index = a.positional[0].toInt(&ok);
        if (!ok || index < 0)
            return usage(QStringLiteral("INDEX is a key number as listed by key labels"));
        const QStringList parts = readPasswordParts();
        if (Status s = env.contacts.exportKey(group, index, parts, a.opt(QStringLiteral("out"))); !s)
            return storeFailure(s);
        out() << "The ID key has been saved as " << a.opt(QStringLiteral("out")) << Qt::endl;
        return Done;
    }
    return usage(QStringLiteral("key needs add, labels, export or import"));
}

} // namespace

int run(const QStringList& args)
{
    out().setEncoding(QStringConverter::Utf8);
    err().setEncoding(QStringConverter::Utf8);
    if (args.isEmpty())
        return usage();
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out() << UsageText;
        out().flush();
        return Done;
    }
    if (command == QLatin1String("capacity"))
        return cmdCapacity(rest);
    if (command == QLatin1String("hide"))
        return cmdHide(rest);
    if (command == QLatin1String("reveal"))
        return cmdReveal(rest);
    if (command == QLatin1String("group"))
        return cmdGroup(rest);
    if (command == QLatin1String("contact"))
        return cmdContact(rest);
    if (command == QLatin1String("key"))
        return cmdKey(rest);
    if (command == QLatin1String("thumblink"))
        return runThumbLink(rest);
    return usage(QStringLiteral("unknown command %1").arg(command));
}

bool needsEveryFormat(const QStringList& args)
{
    // A file that cannot be read is left to the complete tool too: it words the error.
    const auto isPngOrJpeg = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const FileType type = imaging::sniff(file.read(8));
        return type == FileType::Png || type == FileType::Jpeg;
    };
    const QString command = args.value(0);
    if (command == QLatin1String("thumblink"))
        return true;
    if (command == QLatin1String("capacity"))
        return args.size() == 2 && !isPngOrJpeg(args[1]);
    if (command == QLatin1String("hide")) {
        for (qsizetype i = 1; i + 1 < args.size(); ++i)
            if ((args[i] == QLatin1String("--visible") || args[i] == QLatin1String("--image")) &&
                !isPngOrJpeg(args[i + 1]))
                return true;
    }
    return false;
}

} // namespace orvelle::cli
