// `orvelle thumblink`: makes ThumbLink files from pictures and lists what one holds, over the same
// code the composer's ThumbLink window and the reader's panel use.
#include "cli/commands.h"
#include "cli/datafolder.h"
#include "cli/options.h"
#include "cli/output.h"

#include "core/admission.h"
#include "core/ansi.h"
#include "core/listfile.h"
#include "core/thumblink.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "imaging/processing/thumbnails.h"

namespace orvelle::cli {

namespace {

// Help text of the thumblink verbs, printed by thumbLinkUsage() instead of the main usage text.
const char* const ThumbLinkUsage = R"(usage:
orvelle thumblink make --composer-dir DIR --group NAME --carrier IMAGE --out FILE.png
                       [--thumb-size 1-256] [--entries FILE] [--no-seal | --stealth] [ENTRY...]
    ENTRY is PICTURE|URL|NOTE (URL and NOTE may be empty); --entries names a UTF-8 file of such
    entries, one a line; the file is sealed for the group's key holders except for the group
    "VISIBLE BY ALL READER", --no-seal writes the ordinary format, and --stealth hides the set so
    that only the group's key holders can find it (in less room)
orvelle thumblink show --reader-dir DIR FILE.png
    lists the thumbnails: number, URL and note separated by tabs (a tab, a line break or a
    backslash inside a note is written \t, \n or \\)
)";

// The one message for every way show can find no readable set, so the cases cannot be told apart.
const QString NoThumbLinkText = QStringLiteral(
    "This image does not contain any ThumbLink files or you do not have the necessary permission to decrypt it.");

// The reader's note field holds this many characters; a longer note would be cut there.
constexpr int MaxNoteLength = 500;
// Cap on the --entries file passed to listfile::readFile: 16 × 1024 × 1024 = 16,777,216 bytes.
constexpr qint64 MaxEntriesFileSize = 16LL * 1024 * 1024;

// One ENTRY split into its three parts, before any picture is read.
struct EntryText
{
    QString picture;
    QString url;
    QString note;
};

// PICTURE|URL|NOTE: the first two bars end the picture and the URL; the note may hold more bars.
bool splitEntry(const QString& text, EntryText* entry)
{
    // Example: "cat.png| site |hi|there" gives picture "cat.png", url "site" after trimming, note
    // "hi|there"; "cat.png" alone leaves url and note empty.
    const qsizetype first = text.indexOf(QLatin1Char('|'));
    entry->picture = first < 0 ? text : text.left(first);
    if (first >= 0) {
        const qsizetype second = text.indexOf(QLatin1Char('|'), first + 1);
        entry->url = second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
        if (second >= 0)
            entry->note = text.mid(second + 1);
    }
    entry->url = entry->url.trimmed();
    // The picture is kept untrimmed and trimmed only when read; "|u|n" or "  |u" name no picture
    // and are rejected.
    return !entry->picture.trimmed().isEmpty();
}

// Makes a note or URL fit on one tab-separated line of show's output.
QString escaped(QString text)
{
    // Backslashes are doubled first; done later, they would also double the backslashes the other
    // replacements add.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // CR LF is replaced before the lone CR and LF, so a Windows line break becomes one \n rather
    // than two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return text;
}

int thumbLinkUsage(const QString& message)
{
    return usage(message, ThumbLinkUsage);
}

// Checks every argument and entry before opening the store or reading any picture, then builds
// thumbnails, hides the set in the carrier and writes the result as PNG.
int make(const QStringList& words)
{
    Args a = parse(words,
                   {QStringLiteral("composer-dir"), QStringLiteral("group"), QStringLiteral("carrier"),
                    QStringLiteral("out"), QStringLiteral("thumb-size"), QStringLiteral("entries")},
                   {QStringLiteral("no-seal"), QStringLiteral("stealth")});
    if (!a.problem.isEmpty())
        return thumbLinkUsage(a.problem);
    // Checked before the required options, so this conflict is reported even when others are
    // missing.
    if (a.flags.contains(QStringLiteral("no-seal")) && a.flags.contains(QStringLiteral("stealth")))
        return thumbLinkUsage(QStringLiteral("--stealth is always sealed and cannot be used with --no-seal"));
    // Only the first missing option is named; a run lacking several reports them one at a time.
    for (const char* required : {"composer-dir", "group", "carrier", "out"})
        if (!a.has(QLatin1String(required)))
            return thumbLinkUsage(QStringLiteral("thumblink make needs --%1").arg(QLatin1String(required)));
    int thumbSize = imaging::DefaultThumbnailSide;
    if (a.has(QStringLiteral("thumb-size"))) {
        bool ok = false;
        // toInt fails on text such as "abc" or "12px", and ok stays false; 0 or anything above
        // thumblink::MaxSide is also refused.
        thumbSize = a.opt(QStringLiteral("thumb-size")).toInt(&ok);
        if (!ok || thumbSize < 1 || thumbSize > thumblink::MaxSide)
            return thumbLinkUsage(QStringLiteral("--thumb-size takes a number from 1 to %1").arg(thumblink::MaxSide));
    }

    QStringList entryTexts;
    if (a.has(QStringLiteral("entries"))) {
        Result<QByteArray> bytes = listfile::readFile(a.opt(QStringLiteral("entries")), MaxEntriesFileSize);
        if (!bytes)
            return fail(FileError, bytes.error());
        // Blank or whitespace-only lines are skipped, so they neither count as entries nor fail as
        // entries without a picture.
        for (const QString& line : ansi::splitLines(ansi::decodeUserText(*bytes)))
            if (!line.trimmed().isEmpty())
                entryTexts << line;
    }
    // Entries from the file come first, then those on the command line, and their numbers in
    // messages follow that order.
    entryTexts += a.positional;
    if (entryTexts.isEmpty())
        return thumbLinkUsage(QStringLiteral("thumblink make needs at least one ENTRY"));
    // The count is checked before any picture is read, so an oversized list fails at once with
    // DoesNotFit.
    if (entryTexts.size() > thumblink::MaxThumbnails)
        return fail(DoesNotFit, QStringLiteral("A ThumbLink file holds at most %1 thumbnails; %2 were given.")
                                    .arg(thumblink::MaxThumbnails)
                                    .arg(entryTexts.size()));
    QList<EntryText> entries;
    for (int i = 0; i < entryTexts.size(); ++i) {
        EntryText e;
        if (!splitEntry(entryTexts[i], &e))
            return thumbLinkUsage(QStringLiteral("entry %1 names no picture: %2").arg(i + 1).arg(entryTexts[i]));
        // QString::size counts UTF-16 code units, so a character outside the Basic Multilingual
        // Plane counts twice towards the limit.
        if (e.note.size() > MaxNoteLength)
            return thumbLinkUsage(
                QStringLiteral("the note of entry %1 is longer than %2 characters").arg(i + 1).arg(MaxNoteLength));
        entries << e;
    }

    // Checked before building ComposerEnv, so a mistyped folder fails here instead of being used
    // as a store.
    const QString dir = a.opt(QStringLiteral("composer-dir"));
    if (!directoryExists(dir))
        return fail(FileError, QStringLiteral("%1 is not a folder").arg(dir));
    ComposerEnv env(dir);
    const QString groupName = a.opt(QStringLiteral("group"));
    Result<GroupData> group = env.contacts.group(groupName);
    if (!group)
        return fail(FileError, group.error());
    // A group without an ID key is refused, even when --no-seal asks for the ordinary format.
    if (group->keys.isEmpty())
        return fail(FileError, QStringLiteral("The group %1 has no ID key.").arg(groupName));

    // The carrier is read with the imaging library's reader directly, not through readPicture.
    Result<Picture> carrier = imaging::readPictureFile(a.opt(QStringLiteral("carrier")));
    if (!carrier)
        return fail(FileError, carrier.error());
    QList<imaging::ThumbLinkEntry> sources;
    for (const EntryText& e : entries) {
        // One picture at a time becomes its thumbnail, so a long list never holds every full picture.
        Result<Picture> picture = imaging::readPictureFile(e.picture.trimmed());
        if (!picture)
            return fail(FileError, picture.error());
        imaging::ThumbLinkEntry entry;
        // Each full picture goes out of scope at the end of its iteration; only the shrunk
        // thumbnail is kept.
        entry.picture = imaging::shrinkToThumbnail(*picture, thumbSize);
        entry.url = e.url;
        entry.note = e.note;
        sources << std::move(entry);
    }

    // Sealed for the group's key holders unless asked otherwise.
    const bool seal = !a.flags.contains(QStringLiteral("no-seal"));
    // Filled by makeThumbLink with the sizes it worked out, so that a failure can still be
    // classified below.
    thumblink::HideReport sizes;
    Result<thumblink::HideReport> hidden =
        imaging::makeThumbLink(*carrier, *group, seal, sources, env.constants, thumbSize, &sizes,
                               a.flags.contains(QStringLiteral("stealth")));
    if (!hidden)
        return fail(sizes.hiddenSize > sizes.capacity ? DoesNotFit : FileError, hidden.error());

    const QString outPath = a.opt(QStringLiteral("out"));
    // The output is the carrier picture encoded as PNG, whatever format it was read from.
    Result<QByteArray> png = imaging::encodePng(*carrier);
    if (!png)
        return fail(FileError, QStringLiteral("%1: %2").arg(outPath, png.error()));
    if (Status s = imaging::writeFile(outPath, *png); !s)
        return fail(FileError, s.error());
    out() << "Saved " << outPath << ": " << sources.size() << " thumbnails, " << hidden->hiddenSize << " of "
          << hidden->capacity << " bytes of hidden data used." << Qt::endl;
    out() << "Sealed: " << (hidden->sealed ? "yes" : "no") << Qt::endl;
    out() << "Stealth: " << (hidden->stealth ? "yes" : "no") << Qt::endl;
    return Done;
}

// Reads one carrier and lists its thumbnails; unlike reveal, it needs --reader-dir and does not
// fall back to a default data folder.
int show(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("reader-dir")});
    if (!a.problem.isEmpty())
        return thumbLinkUsage(a.problem);
    if (!a.has(QStringLiteral("reader-dir")))
        return thumbLinkUsage(QStringLiteral("thumblink show needs --reader-dir"));
    if (a.positional.size() != 1)
        return thumbLinkUsage(QStringLiteral("thumblink show takes one FILE.png"));
    const QString dir = a.opt(QStringLiteral("reader-dir"));
    if (!directoryExists(dir))
        return fail(FileError, QStringLiteral("%1 is not a folder").arg(dir));
    ReaderEnv env(dir);

    Result<Picture> carrier = imaging::readPictureFile(a.positional[0]);
    if (!carrier)
        return fail(FileError, carrier.error());
    // Admission works on the decoded raster and alpha with the store's keys and installation
    // constants.
    const ThumbLinkAdmission admitted = admitThumbLink(carrier->rasterView(), env.constants, env.keys, carrier->alpha());
    switch (admitted.verdict) {
    case ThumbLinkAdmission::Verdict::StoreError:
        return fail(FileError, admitted.error);
    case ThumbLinkAdmission::Verdict::EmptyStore:
        return fail(EmptyKeyList, EmptyKeyListText);
    case ThumbLinkAdmission::Verdict::Authorized:
        break;
    default:
        // Data that is no set, a seal no key of the store opens and an unknown identifier read
        // alike: the user cannot tell a file for another reader from a plain picture.
        return fail(NoHiddenData, NoThumbLinkText);
    }
    const thumblink::ThumbSet& set = admitted.set;

    // Lines end with '\n' and are flushed once after the loop.
    out() << "Sealed: " << (admitted.sealed ? "yes" : "no") << '\n';
    out() << "Stealth: " << (admitted.stealth ? "yes" : "no") << '\n';
    out() << "Thumbnails : " << set.thumbnails.size() << '\n';
    for (int i = 0; i < set.thumbnails.size(); ++i) {
        const thumblink::Thumbnail& t = set.thumbnails[i];
        // Numbers start at 1; escaping keeps a tab or line break inside a URL or note from adding
        // fields or lines.
        out() << (i + 1) << '\t' << escaped(t.url) << '\t' << escaped(t.note) << '\n';
    }
    out().flush();
    return Done;
}

} // namespace

// The first word picks the verb and the rest goes to it; no word and an unknown word get the same
// usage message.
int runThumbLink(const QStringList& args)
{
    if (args.isEmpty())
        return thumbLinkUsage(QStringLiteral("thumblink needs make or show"));
    const QString verb = args.first();
    if (verb == QLatin1String("make"))
        return make(args.mid(1));
    if (verb == QLatin1String("show"))
        return show(args.mid(1));
    return thumbLinkUsage(QStringLiteral("thumblink needs make or show"));
}

} // namespace orvelle::cli
