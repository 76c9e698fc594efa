// `orvelle key`: a group's ID keys on the composer side, the key store on the reader side.
#include "cli/commands.h"
#include "cli/datafolder.h"
#include "cli/options.h"
#include "cli/output.h"

#include <iostream>
#include <string>

namespace orvelle::cli {

namespace {

// Reads the four password parts, one a line, from standard input. Missing lines are empty parts.
QStringList readPasswordParts()
{
    // The result always holds four entries. Once input ends, each remaining part is empty, so two
    // piped lines leave parts 3 and 4 empty.
    QStringList parts;
    std::string line;
    for (int i = 0; i < 4; ++i) {
        if (!std::getline(std::cin, line))
            line.clear();
        // A trailing CR is dropped so that CRLF input gives the same parts as LF input.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Each line is decoded as UTF-8.
        parts << QString::fromUtf8(line.data(), qsizetype(line.size()));
    }
    return parts;
}

} // namespace

int cmdKey(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("composer-dir"), QStringLiteral("reader-dir"), QStringLiteral("out")}, {});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.isEmpty())
        return usage(QStringLiteral("key needs add, labels, export or import"));
    const QString verb = a.positional.takeFirst();

    // Import belongs to the reader side. It resolves --reader-dir and never needs a composer
    // folder.
    if (verb == QLatin1String("import")) {
        if (a.positional.size() != 1)
            return usage(QStringLiteral("key import takes one FILE.cc"));
        QString dir;
        if (int code = 0; !dataDir(a, QStringLiteral("reader-dir"), datafolders::Program::Reader, &dir, &code))
            return code;
        ReaderEnv env(dir);
        // Standard input is read only after the reader folder is known to exist.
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
        // Wrong parts exit with FileError and leave the store unchanged.
        case ImportResult::PartsDiffer:
            return fail(FileError, QStringLiteral("The four password parts do not open %1; nothing was imported.")
                                       .arg(a.positional[0]));
        }
        // This line is reached only by a value outside the three listed results.
        return Done;
    }

    QString dir;
    int code = 0;
    if (!composerDir(a, &dir, &code))
        return code;
    ComposerEnv env(dir);
    // The composer folder is resolved before GROUP is required, so a folder error comes first.
    if (a.positional.isEmpty())
        return usage(QStringLiteral("key %1 needs a GROUP").arg(verb));
    const QString group = a.positional.takeFirst();

    if (verb == QLatin1String("add")) {
        if (!a.positional.isEmpty())
            return usage(QStringLiteral("key add takes only GROUP"));
        // Among the key verbs, only add installs the kill seam, since adding a key can span
        // several files.
        installKillSeam(env.contacts);
        return reportChange(env.contacts.addKey(group, env.personalPart()),
                            QStringLiteral("A new ID key was added to %1.").arg(group));
    }
    if (verb == QLatin1String("labels")) {
        Result<GroupData> g = env.contacts.group(group);
        if (!g)
            return fail(FileError, g.error());
        // The printed number is the list position i, which is the INDEX that export takes; for
        // example, "0<TAB>label".
        for (int i = 0; i < g->keyLabels.size(); ++i)
            out() << i << '\t' << g->keyLabels[i] << '\n';
        // The lines end with '\n' rather than Qt::endl, so the stream is flushed once here.
        out().flush();
        return Done;
    }
    if (verb == QLatin1String("export")) {
        if (a.positional.size() != 1 || !a.has(QStringLiteral("out")))
            return usage(QStringLiteral("key export needs GROUP INDEX --out FILE.cc"));
        bool ok = false;
        // Words such as "abc" or "-1" are refused here. Any upper bound is left to exportKey.
        const int index = a.positional[0].toInt(&ok);
        if (!ok || index < 0)
            return usage(QStringLiteral("INDEX is a key number as listed by key labels"));
        // The parts are read only after the arguments pass, so a usage error leaves standard input
        // unread.
        const QStringList parts = readPasswordParts();
        if (Status s = env.contacts.exportKey(group, index, parts, a.opt(QStringLiteral("out"))); !s)
            return storeFailure(s);
        out() << "The ID key has been saved as " << a.opt(QStringLiteral("out")) << Qt::endl;
        return Done;
    }
    return usage(QStringLiteral("key needs add, labels, export or import"));
}

} // namespace orvelle::cli
