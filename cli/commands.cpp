// The dispatcher: which command a command line names, and which build of the tool can run it.
#include "cli/commands.h"

#include "cli/output.h"

#include "imaging/codecs.h"

#include <QFile>
#include <QRegularExpression>

namespace orvelle::cli {

// Dispatches on the first word and hands the remaining words to the matching command; the result
// is that command's exit code, or usage's when there is no word or an unknown one.
int run(const QStringList& args)
{
    if (args.isEmpty())
        return usage();
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    // Help is flushed here, before Done returns.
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

// True for thumblink always, and for capacity or hide only when a picture they name does not sniff
// as PNG or JPEG.
bool needsEveryFormat(const QStringList& args)
{
    // A file that cannot be read is left to the complete tool too: it words the error.
    const auto isPngOrJpeg = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Only the first eight bytes are sniffed.
        const FileType type = imaging::sniff(file.read(8));
        return type == FileType::Png || type == FileType::Jpeg;
    };
    const QString command = args.value(0);
    if (command == QLatin1String("thumblink"))
        return true;
    if (command == QLatin1String("capacity")) {
        const QStringList words = args.mid(1);
        // Words not starting with "--" count as images; at most one flag and exactly one image are
        // allowed, so a malformed line returns false.
        const QStringList images = words.filter(QRegularExpression(QStringLiteral("^(?!--)")));
        return words.size() - images.size() <= 1 && images.size() == 1 && !isPngOrJpeg(images.first());
    }
    if (command == QLatin1String("hide")) {
        // Each flag is read with the word after it, so a --visible or --image that ends the line
        // is never tested.
        for (qsizetype i = 1; i + 1 < args.size(); ++i)
            if ((args[i] == QLatin1String("--visible") || args[i] == QLatin1String("--image")) &&
                !isPngOrJpeg(args[i + 1]))
                return true;
    }
    return false;
}

} // namespace orvelle::cli
