#include "common/appstyle.h"
#include "common/dialogs.h"
#include "common/programarguments.h"
#include "common/hinttiming.h"
#include "common/textcatalogue.h"
#include "core/datafolders.h"
#include "reader/readerwindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle Reader"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvelle Reader"));
    QApplication::setApplicationVersion(QStringLiteral(ORVELLE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kestrane.OrvelleR"));

    const orvelle::ProgramArguments arguments = orvelle::parseProgramArguments(
        QApplication::arguments(), QStringLiteral("Shows the picture and the text hidden in a PNG picture."),
        QApplication::applicationVersion());
    if (arguments.quit) {
        std::fputs(arguments.output.toLocal8Bit().constData(), arguments.exitCode == 0 ? stdout : stderr);
        return arguments.exitCode;
    }

    orvelle::applyDarkStyle(app);
    orvelle::HintTiming::install(app);
    (void)orvelle::programCatalogue().loadProgram(orvelle::TextCatalogue::Program::Reader);

    // A copy whose folder holds Config keeps its data there; an installed program keeps it in the
    // user's data folder, made from the delivered data on the first start.
    using namespace orvelle::datafolders;
    const orvelle::Result<Folders> folders = prepare(Program::Reader, QCoreApplication::applicationDirPath());
    if (!folders) {
        orvelle::dialogs().error(nullptr, QString(), folders.error());
        return 1;
    }
    orvelle::ReaderWindow window(folders->root);
    window.show();
    // The picture a file manager opened with the reader is revealed once the window is up.
    if (!arguments.file.isEmpty())
        QTimer::singleShot(0, &window, [&window, file = arguments.file] { window.openImageFile(file); });
    return app.exec();
}
