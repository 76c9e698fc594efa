// `orvelle group add|delete|list`: the composer's groups.
#include "cli/commands.h"
#include "cli/datafolder.h"
#include "cli/options.h"
#include "cli/output.h"

namespace orvelle::cli {

int cmdGroup(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("composer-dir")}, {});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.isEmpty())
        return usage(QStringLiteral("group needs add, delete or list"));
    // After the verb is taken, the only word left in positional is the NAME.
    const QString verb = a.positional.takeFirst();
    QString dir;
    int code = 0;
    if (!composerDir(a, &dir, &code))
        return code;
    ComposerEnv env(dir);
    // The seam is installed before the verb is known, so it applies to every group verb, including
    // list.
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
        // Group names are checked with true as the second argument, while contact names pass
        // false.
        if (const QString why = checkName(name, true); !why.isEmpty())
            return fail(Usage, why);
        // The personal part is read only when adding. If it cannot be read, the group is still
        // added with an empty part after the warning.
        return reportChange(env.contacts.addGroup(name, env.personalPart()),
                            QStringLiteral("Group %1 added with its first ID key.").arg(name));
    }
    if (verb == QLatin1String("delete")) {
        return reportChange(env.contacts.deleteGroup(name), QStringLiteral("Group %1 deleted.").arg(name));
    }
    // An unknown verb reaches this line only after exactly one NAME was given.
    return usage(QStringLiteral("group needs add, delete or list"));
}

} // namespace orvelle::cli
