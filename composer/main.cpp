/*
 * Starts the composer: startProgram may end the run with its own exit code, a refused startUp
 * exits with 1, and a file named on the command line opens as the visible image.
 */
#include "common/programstart.h"
#include "composer/mainwindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const orvelle::ProgramStart start =
        orvelle::startProgram(app, {orvelle::datafolders::Program::Composer, QStringLiteral("Orvelle Free"),
                                    QStringLiteral("example.kestrane.OrvelleFree"),
                                    QStringLiteral("Hides a picture and a text inside a PNG picture.")});
    if (start.stop)
        return start.exitCode;

    orvelle::ComposerMainWindow window(start.root);
    if (!window.startUp())
        return 1;
    window.show();
    if (!start.arguments.file.isEmpty())
        QTimer::singleShot(0, &window, [&window, file = start.arguments.file] { window.openVisibleImage(file); });
    return app.exec();
}
