/*
 * Parses the words in one pass, sorting each into a flag, a value option or a positional word. The
 * first problem stops the pass and returns the partial Args with problem set.
 */
#include "cli/options.h"

namespace orvelle::cli {

Args parse(const QStringList& words, const QSet<QString>& valueOptions, const QSet<QString>& flagOptions)
{
    Args a;
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // "--" alone has size 2, so it stays positional.
        if (w.startsWith(QLatin1String("--")) && w.size() > 2) {
            const QString name = w.mid(2);
            if (flagOptions.contains(name)) {
                a.flags.insert(name);
            } else if (valueOptions.contains(name)) {
                if (i + 1 >= words.size()) {
                    a.problem = QStringLiteral("option %1 needs a value").arg(w);
                    return a;
                }
                // A repeated value option is refused, while a repeated flag is simply inserted
                // into the set again.
                if (a.options.contains(name)) {
                    a.problem = QStringLiteral("option %1 given twice").arg(w);
                    return a;
                }
                // The next word is always taken as the value, so "--text --out" sets text to
                // "--out".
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

} // namespace orvelle::cli
