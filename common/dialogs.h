#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QMessageBox;
class QWidget;

namespace orvelle {

// Options of an open or save file dialog.
struct FileDialogOptions
{
    QString title;
    QString directory;   // folder to start in
    QString fileName;    // proposed name (save) or preselected file (open)
    QStringList filters; // "PNG (*.png)", ...
    QString selectedFilter;
    QString defaultSuffix; // added to a typed name without extension ("png")
    bool imagePreview = false;
};

// Every message box and standard dialog of the windows goes through here, so that tests can answer
// them without blocking. Production shows Qt's dialogs (QtDialogs); tests install TestDialogs
// (common/testdialogs.h).
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // OK and Cancel; only OK proceeds (true). Closing the box counts as Cancel.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // The chosen file, or an empty text when the user cancels.
    virtual QString openFile(QWidget* parent, const FileDialogOptions& options) = 0;
    // Asks before replacing an existing file; an empty text when the user cancels.
    virtual QString saveFile(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual QString folder(QWidget* parent, const QString& title, const QString& directory) = 0;
    // An invalid colour when the user cancels. customColours, when given, are the dialog's spare
    // colours: the dialog opens with them, and they receive the ones the user leaves there (on
    // Cancel too, as the user made them either way).
    virtual QColor colour(QWidget* parent, const QString& title, const QColor& initial,
                          QList<QColor>* customColours = nullptr) = 0;
};

// Room a title bar takes beside its title: the window's icon and its buttons.
constexpr int MessageBoxTitleBarRoom = 140;
// The least width of a message box whose title bar shows title whole.
int messageBoxLeastWidth(const QString& title);
// Keeps box at least that wide (a message box otherwise fits its text and buttons only).
void fitMessageBoxTitle(QMessageBox& box);

class QtDialogs : public Dialogs
{
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    QString openFile(QWidget* parent, const FileDialogOptions& options) override;
    QString saveFile(QWidget* parent, const FileDialogOptions& options) override;
    QString folder(QWidget* parent, const QString& title, const QString& directory) override;
    QColor colour(QWidget* parent, const QString& title, const QColor& initial,
                  QList<QColor>* customColours = nullptr) override;
};

// The dialogs the windows use: QtDialogs unless something else was installed.
Dialogs& dialogs();
// Installs an implementation (nullptr: back to QtDialogs) and returns the previous one.
std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> implementation);
// The caption message boxes carry when a window passes none: the application's display name.
QString defaultDialogTitle();
// Where a dialog that picks a picture starts: the given folder while it exists (the one last
// used), else the user's Pictures folder, else the home folder; never the program's own folder.
QString pictureDialogFolder(const QString& lastFolder = QString());
} // namespace orvelle
