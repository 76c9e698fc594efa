#include "common/programstart.h"
#include "reader/readerwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const orvelle::ProgramStart start =
        orvelle::startProgram(app, {orvelle::datafolders::Program::Reader, QStringLiteral("Orvelle Reader"),
                                    QStringLiteral("example.kestrane.OrvelleR"),
                                    QStringLiteral("Shows the picture and the text hidden in a PNG picture.")});
    if (start.stop)
        return start.exitCode;

    orvelle::ReaderWindow window(start.root);
    window.show();
    // The picture a file manager opened with the reader is revealed once the window is on screen.
    if (!start.arguments.file.isEmpty())
        window.openWhenShown(start.arguments.file);
    return app.exec();
}
