#include "common/appstyle.h"
#include "common/dialogs.h"
#include "common/programarguments.h"
#include "common/hinttiming.h"
#include "common/textcatalogue.h"
#include "composer/mainwindow.h"
#include "core/datafolders.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle Free"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvelle Free"));
    QApplication::setApplicationVersion(QStringLiteral(ORVELLE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kestrane.OrvelleFree"));

    const orvelle::ProgramArguments arguments = orvelle::parseProgramArguments(
        QApplication::arguments(), QStringLiteral("Hides a picture and a text inside a PNG picture."),
        QApplication::applicationVersion());
    if (arguments.quit) {
        std::fputs(arguments.output.toLocal8Bit().constData(), arguments.exitCode == 0 ? stdout : stderr);
        return arguments.exitCode;
    }

    orvelle::applyDarkStyle(app);
    orvelle::HintTiming::install(app);
    (void)orvelle::programCatalogue().loadProgram(orvelle::TextCatalogue::Program::Composer);

    // A copy whose folder holds Config and Contacts keeps them there; an installed program keeps them
    // in the user's data folder, made from the delivered data on the first start.
    using namespace orvelle::datafolders;
    const orvelle::Result<Folders> folders = prepare(Program::Composer, QApplication::applicationDirPath());
    if (!folders) {
        orvelle::dialogs().error(nullptr, QString(), folders.error());
        return 1;
    }
    orvelle::ComposerMainWindow window(folders->root);
    if (!window.startUp())
        return 1;
    window.show();
    if (!arguments.file.isEmpty())
        QTimer::singleShot(0, &window, [&window, file = arguments.file] { window.openVisibleImage(file); });
    return app.exec();
}
