#include "common/programstart.h"

#include "common/appstyle.h"
#include "common/dialogs.h"
#include "common/hinttiming.h"
#include "common/textcatalogue.h"

#include <QApplication>

#include <cstdio>

namespace orvelle {

ProgramStart startProgram(QApplication& app, const ProgramIdentity& identity)
{
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationDisplayName(identity.name);
    QApplication::setApplicationVersion(QStringLiteral(ORVELLE_VERSION));
    QGuiApplication::setDesktopFileName(identity.desktopFile);

    ProgramStart start;
    start.arguments =
        parseProgramArguments(QApplication::arguments(), identity.description, QApplication::applicationVersion());
    if (start.arguments.quit) {
        std::fputs(start.arguments.output.toLocal8Bit().constData(), start.arguments.exitCode == 0 ? stdout : stderr);
        start.stop = true;
        start.exitCode = start.arguments.exitCode;
        return start;
    }

    applyDarkStyle(app);
    HintTiming::install(app);
    const bool composer = identity.program == datafolders::Program::Composer;
    (void)programCatalogue().loadProgram(composer ? TextCatalogue::Program::Composer : TextCatalogue::Program::Reader);

    // A copy whose folder holds its data folders keeps them there; an installed program keeps them in
    // the user's data folder, made from the delivered data on the first start.
    const Result<datafolders::Folders> folders =
        datafolders::prepare(identity.program, QApplication::applicationDirPath());
    if (!folders) {
        dialogs().error(nullptr, QString(), folders.error());
        start.stop = true;
        start.exitCode = 1;
        return start;
    }
    start.root = folders->root;
    return start;
}

} // namespace orvelle
