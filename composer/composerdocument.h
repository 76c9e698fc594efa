#pragma once

#include "common/sizetext.h"
#include "common/textcatalogue.h"
#include "composer/maintexts.h"
#include "core/payload.h"
#include "core/result.h"
#include "imaging/document.h"

#include <QColor>
#include <QDir>
#include <QString>
#include <QStringList>

namespace orvelle::imaging {
class ImageView;
}

namespace orvelle {

// What the composer's secondary windows (contacts, Save As, image processing, container) need of the
// document that the main window owns. They read and replace the document through these calls and
// never edit a view of the main window in place. The main window implements it; the tests implement
// it with a small fake. Nothing here knows about menus or panes: the main window decides what each
// call means for its commands.
class ComposerDocument
{
public:
    virtual ~ComposerDocument() = default;

    // The folder beside the program that holds Config, Contacts and Temp.
    virtual QString installationRoot() const = 0;
    // The interface language: 0 English, 1 French.
    virtual int languageIndex() const = 0;
    // Text `id` of the composer's catalogue in that language: the tool windows' texts. The catalogue is
    // filled first when nothing has filled it yet (a tool window opened on its own, as tests open it).
    QString languageText(int id) const { return catalogueText(TextCatalogue::Program::Composer, languageIndex(), id); }

    // The document's visible picture: what a save hides the data in, as VisibleImg shows it. An empty
    // document's is the 1 x 1 blank the view shows.
    virtual const Picture& visiblePicture() const = 0;
    // Puts a picture in place as the visible picture; the view shows it as it is (no fit).
    virtual void replaceVisiblePicture(Picture picture) = 0;
    // Whether the document has an image to hide, that is a file whose bytes a save archives.
    virtual bool hasImageToHide() const = 0;
    // Shows a picture as the image to hide; the file it stands for is given by setHiddenImagePath.
    virtual void replaceHiddenPicture(Picture picture) = 0;
    // The file the image to hide was loaded from. Setting it reads the file's bytes into the document
    // (with the format code set before): they are what a save archives.
    virtual QString hiddenImagePath() const = 0;
    virtual void setHiddenImagePath(const QString& path) = 0;
    // The file the visible image was loaded from (a key-sending document gets Temp/Temp2.png).
    virtual void setVisibleImagePath(const QString& path) = 0;

    // The image format code of the image to hide: payload::FormatJpeg (3) or payload::FormatPng (8).
    virtual int imageFormatCode() const = 0;
    virtual void setImageFormatCode(int code) = 0;

    // The text to hide as the document holds it: the editor's (RichEdit1) paragraphs, not its
    // wrapped screen lines, every line followed by a line break.
    virtual QString textToHide() const = 0;
    // Whether the user may type in RichEdit1 (the contacts window gives it back when it closes).
    virtual void setTextEditorEnabled(bool enabled) = 0;

    // KeySending while the document is a key-sending document ("Send last key"), else Ordinary.
    virtual payload::AccessMode accessMode() const = 0;
    // Turns the document, once its two pictures and files are in place, into a key-sending document:
    // the text editor hidden, the image-to-hide view disabled, access KeySending,
    // the commands of that state (new document and the visible image's view tools on, the imports of
    // an image or a text to hide off), updateSpaceReport, both views at 100 % with their zoom shown.
    virtual void enterKeySendingMode() = 0;

    // The document as a value, for a save: the visible picture, the image-to-hide file as it was read
    // when it was loaded (empty when there is none), the text to hide and the kind of picture. An
    // image-to-hide file that could not be read then is the error.
    virtual Result<Document> document() const = 0;
    // Back to the empty document; also leaves key-sending mode.
    virtual void clearDocument() = 0;
    // Recomputes the occupied-space report and the enabling of "Save As...".
    virtual void updateSpaceReport() = 0;
    // Save As, while open, says whether the save it prepares will be sealed: the report then counts
    // the seal's framing. Recomputes the report.
    virtual void setSaveSeals(bool sealed) = 0;
    // Whether the next save is expected to be a stealth carrier: Save As says so while it is open and
    // leaves the user's remembered choice when it closes. The report then measures against the
    // stealth budget, and "Fit to free space" aims at it. Setting it recomputes the report.
    virtual bool saveStealth() const = 0;
    virtual void setSaveStealth(bool stealth) = 0;

    // The visible view's background colour: a transparent corner pixel is painted with it.
    virtual QColor viewBackgroundColour() const = 0;

    // A message in the main window's status bar for the given time (what was just saved, and where).
    virtual void showStatus(const QString& text, int milliseconds) = 0;
    // How long the status bar keeps a "Saved ..." message.
    static constexpr int SavedStatusMs = 10000;
    // After a tool window's "Save As...": where the file went and how large it is.
    void showSavedFile(const QString& path, qint64 bytes)
    {
        const QString shape = languageText(maintext::SavedStatus);
        showStatus(shape.arg(QDir::toNativeSeparators(path), kilobytesText(bytes, languageIndex())), SavedStatusMs);
    }
    // The imports of the tool windows' files: an image-processing result as the visible image (size
    // rule applies) or as the image to hide, and a PNG container as the visible image. Each says
    // whether it loaded; one that did not leaves the document as it was.
    virtual bool importProcessedVisible(const QString& resultFile) = 0;
    virtual bool importProcessedImageToHide(const QString& resultCopy) = 0;
    virtual bool importContainer(const QString& containerFile) = 0;
    // The text that ends every new ID key: the header lines of a save carry two such keys.
    virtual QString personalPart() const = 0;
    // Shows a tool window's view in the full-screen preview.
    virtual void showInFullScreen(const imaging::ImageView& view) = 0;
};

} // namespace orvelle
