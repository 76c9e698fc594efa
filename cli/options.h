#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The option parser every command reads its words with. A word "--NAME" is an option when NAME is
// one of the command's value options (the next word is its value, whatever it looks like) or flags;
// any other "--NAME" is refused. "--" and "-" alone, and words with a single dash, are positional.
// There is no "--NAME=VALUE" form: such a word is an unknown option.
namespace orvelle::cli {

struct Args
{
    QStringList positional;
    QMap<QString, QString> options;
    QSet<QString> flags;
    // Empty, or the first thing wrong with the words, worded for the usage message.
    QString problem;

    QString opt(const QString& name) const { return options.value(name); }
    bool has(const QString& name) const { return options.contains(name); }
};

Args parse(const QStringList& words, const QSet<QString>& valueOptions, const QSet<QString>& flagOptions = {});

} // namespace orvelle::cli
