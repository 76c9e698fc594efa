#include "common/appstyle.h"
#include "common/hinttiming.h"
#include "common/textcatalogue.h"
#include "composer/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle Free"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvelle Free"));
    orvelle::applyDarkStyle(app);
    orvelle::HintTiming::install(app);
    (void)orvelle::programCatalogue().loadProgram(orvelle::TextCatalogue::Program::Composer);

    // The program's data folders (Config, Contacts, Temp) are part of its installation, beside it.
    orvelle::ComposerMainWindow window(QApplication::applicationDirPath());
    if (!window.startUp())
        return 1;
    window.show();
    return app.exec();
}
