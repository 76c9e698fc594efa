// `orvelle contact add|delete|list`: the contacts of a group.
#include "cli/commands.h"
#include "cli/datafolder.h"
#include "cli/options.h"
#include "cli/output.h"

namespace orvelle::cli {

// The only option is --composer-dir and there are no flags, so any other "--NAME" word stops the
// command with a usage error.
int cmdContact(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("composer-dir")}, {});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.size() < 2)
        return usage(QStringLiteral("contact needs add, delete or list and a GROUP"));
    // After the size check both takeFirst calls are safe, and whatever stays in positional is the
    // NAME, if one was given.
    const QString verb = a.positional.takeFirst();
    const QString group = a.positional.takeFirst();
    QString dir;
    int code = 0;
    // The folder is resolved before the verb is checked, so a missing folder is reported even when
    // the verb is wrong.
    if (!composerDir(a, &dir, &code))
        return code;
    ComposerEnv env(dir);
    if (verb == QLatin1String("list")) {
        if (!a.positional.isEmpty())
            return usage(QStringLiteral("contact list takes no NAME"));
        Result<GroupData> g = env.contacts.group(group);
        // Both outcomes go to printLines as one type: the group's contacts on success, or the
        // group lookup's failure status.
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
    // An unknown verb is reported only after the NAME count passes. "contact foo G N" gets this
    // message, while "contact foo G" gets "contact foo takes GROUP and NAME".
    return usage(QStringLiteral("contact needs add, delete or list"));
}

} // namespace orvelle::cli
