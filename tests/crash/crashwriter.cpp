// The writers of the two kinds of data file that the command-line tool never writes, for the crash
// harness: a recent-file list and a settings file, each written by the same code the programs use.
//   crash-writer mru FILE PATH...              adds each PATH to the list in FILE (most recent last)
//   crash-writer settings FILE SECTION KEY VALUE...  sets the items and writes the file
// Exit 0 when written, 2 with the reason on standard error when not.
#include "common/settingsfile.h"
#include "core/mru.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

using namespace orvelle;

namespace {

int failed(const QString& why)
{
    QTextStream(stderr) << "crash-writer: " << why << Qt::endl;
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() >= 3 && args[0] == QLatin1String("mru")) {
        RecentFileList list;
        list.maxEntries = 19;
        if (QFileInfo::exists(args[1]))
            if (Status s = list.loadFromFile(args[1]); !s)
                return failed(s.error());
        for (const QString& path : args.mid(2))
            list.add(path);
        if (Status s = list.saveToFile(args[1]); !s)
            return failed(s.error());
        return 0;
    }
    if (args.size() >= 5 && (args.size() - 2) % 3 == 0 && args[0] == QLatin1String("settings")) {
        SettingsFile settings;
        if (Status s = settings.setFileName(args[1]); !s)
            return failed(s.error());
        for (int i = 2; i + 2 < args.size(); i += 3)
            settings.setValue(args[i], args[i + 1], args[i + 2]);
        if (Status s = settings.flush(); !s)
            return failed(s.error());
        return 0;
    }
    return failed(QStringLiteral("usage: crash-writer mru FILE PATH... | settings FILE SECTION KEY VALUE..."));
}
