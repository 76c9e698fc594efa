#include "common/appstyle.h"
#include "common/hinttiming.h"
#include "common/textcatalogue.h"
#include "reader/readerwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle Reader"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvelle Reader"));
    orvelle::applyDarkStyle(app);
    orvelle::HintTiming::install(app);
    (void)orvelle::programCatalogue().loadProgram(orvelle::TextCatalogue::Program::Reader);

    // The installation is the program's own folder: its data lives in "Config" beside it.
    orvelle::ReaderWindow window(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
