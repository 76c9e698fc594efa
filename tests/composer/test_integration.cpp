// The composer's main window with its secondary windows: the real menus open the real windows, and
// what they make goes all the way to a file the reader reveals.
#include "composerfixture.h"
#include "fakedocument.h"

#include "common/language.h"
#include "common/passwordsdialog.h"
#include "composer/aboutwindow.h"
#include "composer/accessmodewindow.h"
#include "composer/changepasswordwindow.h"
#include "composer/configwindow.h"
#include "composer/contactwindow.h"
#include "composer/containerwindow.h"
#include "composer/generatorwindow.h"
#include "composer/imageprocessingwindow.h"
#include "composer/passwordwindow.h"
#include "composer/personalpart.h"
#include "composer/saveaswindow.h"
#include "core/accesslock.h"
#include "core/contacts.h"
#include "core/seal.h"
#include "imaging/hide.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Acts on the modal window `name` once it is up. Whatever the action does, or when another window
// (or none) came up instead, the modal window is closed afterwards, so that a failed check ends the
// test instead of leaving it waiting on a dialog.
template <typename T> void onModal(const char* name, std::function<void(T*)> act, bool* ran)
{
    // The name is copied into a QString, so the queued lambda keeps its own copy and does not
    // depend on the caller's storage.
    const QString expected = QLatin1String(name);
    // A zero-delay timer runs only once control is back in an event loop. A window opened modally
    // by the caller's trigger supplies that loop. So onModal must be armed before the trigger, and
    // each call handles the one modal that is active at that moment.
    QTimer::singleShot(0, [expected, act, ran] {
        // qobject_cast yields null when no modal is up or it is not a QDialog, and again when it
        // is not a T. Both pointers are tested before use.
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* window = qobject_cast<T*>(modal);
        // Both the class and the object name must match, so another dialog of the same class that
        // came up instead does not count as the expected one.
        if (window && window->objectName() == expected) {
            *ran = true;
            act(window);
        }
        // Only a window still shown is rejected. One that the action closed itself through OK or
        // Cancel keeps the result it was closed with.
        if (modal && modal->isVisible())
            modal->reject();
    });
}

// Makes the row current first, then sends a real left click at the centre of its rectangle in the
// viewport, so handlers for both selection and clicks see it. A missing row fails the check and
// returns before any use of the null item.
void clickRow(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    QVERIFY(item);
    list->setCurrentItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// findText needs an exact match and gives -1 when the group is absent. The failure message then
// names the group that was looked for.
void chooseGroup(QComboBox* box, const QString& group)
{
    const int i = box->findText(group);
    QVERIFY2(i >= 0, qPrintable(group));
    box->setCurrentIndex(i);
}

// Reads the access-lock record back the way the composer stores it: Contacts/Contact.dll is
// deciphered with the access-lock password, decoded as a picture, and the text hidden in its
// raster is returned. Any failure gives an empty array, so the caller's checks on that text fail.
QByteArray recordText(const FreshInstallation& inst)
{
    const InstallationConstants k;
    Result<QByteArray> plain =
        listfile::readEncipheredBytes(inst.path(QStringLiteral("Contacts/Contact.dll")), k.accessLockPassword());
    if (!plain)
        return {};
    Result<Picture> picture = imaging::decode(*plain);
    if (!picture)
        return {};
    return ReadHiddenText(picture->rasterView());
}

// A sealed picture is opened with the keys the reader would try.
payload::Unpacked unpackFile(const QString& path, const QStringList& keys = {})
{
    // A file that does not decode gives a default Unpacked. Otherwise the raster's payload is
    // unpacked and handed to seal::openPayload together with the keys, which matter only for a
    // sealed picture.
    Result<Picture> picture = imaging::decodeFile(path);
    if (!picture)
        return {};
    return seal::openPayload(payload::unpack(picture->rasterView()), keys);
}

} // namespace

// Each slot starts its own composer installation and its own ScopedTestDialogs. It drives the
// windows through their menu items and buttons, arming onModal before each trigger, then checks
// the files the windows wrote, often through the reader command run as a separate process.
class TestComposerIntegration : public QObject
{
    Q_OBJECT

    QString readerDir(const StartedComposer& c) const { return c.inst.dist.path() + QStringLiteral("/Orvelle Reader"); }

    // "Contact management" through its menu item: a new group, then a second key for it.
    void addGroupWithTwoKeys(ComposerMainWindow& w, const QString& group)
    {
        // The flag lives on this frame. That is enough because the action runs inside the trigger
        // below, before this function returns.
        bool ran = false;
        onModal<ContactWindow>(
            "Form2",
            [group](ContactWindow* cw) {
                QTest::keyClicks(cw->newGroupField, group);
                QVERIFY(cw->addGroupButton->isEnabled());
                cw->addGroupButton->click();
                QCOMPARE(cw->groupChoice->currentText(), group);
                QVERIFY(cw->addKeyButton->isEnabled());
                cw->addKeyButton->click();
                // One click on "add key" leaves two keys, so creating the group already gave it
                // its first key.
                QCOMPARE(cw->keyLabelList->count(), 2);
                cw->okButton->click();
            },
            &ran);
        // The modal window opens within this call, and the queued action runs there.
        w.command("C4")->trigger();
        QVERIFY(ran);
    }

    // "Save As..." through the given trigger: the group, the folder and a typed name, then OK.
    void saveThroughWindow(ComposerMainWindow& w, const std::function<void()>& trigger, const QString& group,
                           const QString& folder, const QString& name)
    {
        bool ran = false;
        // Recorded inside the action, right after OK, while the window can still be inspected.
        bool closed = false;
        onModal<SaveAsWindow>(
            "Form13",
            [&](SaveAsWindow* s) {
                // The folder is set directly instead of being browsed for. The group and the typed
                // name are entered as a user would.
                s->setFolder(folder);
                chooseGroup(s->m_groupCombo, group);
                QTest::keyClicks(s->m_fileNameEdit, name);
                QVERIFY(s->m_okButton->isEnabled());
                s->m_okButton->click();
                // A window that hides itself on OK accepted the save. If it were still visible,
                // onModal would reject it and this flag would stay false.
                closed = !s->isVisible();
            },
            &ran);
        trigger();
        QVERIFY(ran);
        QVERIFY(closed);
        // The typed name gets ".png" added. A file named "road" is expected as "road.png" in the
        // chosen folder.
        QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        // The saved document is done with: the window is back to an empty one.
        QVERIFY(w.VisibleImg->imageWidth() < 2);
        // With the document empty again, "Save As..." has nothing to save and is disabled once
        // more.
        QVERIFY(!w.command("B20")->isEnabled());
    }

private slots:
    // Checks that the secondary windows exist as soon as the composer starts, in a fixed order,
    // and that their menu commands are wired and enabled.
    void windowsAreCreatedInOrderAndCommandsWired()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;

        const QStringList wanted{"Form4", "Form9", "Form2", "Form5", "Form10", "Form11", "Form3", "Form8", "Form13"};
        QStringList created;
        // Direct children are listed in the order they were created. The comparison with `wanted`
        // therefore checks the creation order as well as the set, and dialogs with other names are
        // ignored.
        for (QDialog* d : w.findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (wanted.contains(d->objectName()))
                created << d->objectName();
        QCOMPARE(created, wanted);
        // The generator and passwords dialogs belong to other windows, so they are not direct
        // children of the main window. They are reached through their owners.
        QCOMPARE(w.configWindow()->generatorWindow()->objectName(), QStringLiteral("Form16"));
        QCOMPARE(w.contactWindow()->passwordsDialog()->objectName(), QStringLiteral("Form14"));
        // The access-mode window is given the same no-lock marker as the installation's constants.
        QCOMPARE(w.accessModeWindow()->noLockMarker(), w.constants().noLockMarker());

        for (QAction* a : {w.command("C4"), w.command("N4"), w.command("C1"), w.command("E3")})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(w.Contact->isEnabled());
        QCOMPARE(w.command("C4")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(w.command("C4")->text(), QStringLiteral("Contact management..."));
        QCOMPARE(w.command("N4")->text(), QStringLiteral("Lock access to Orvelle..."));
        // The tool windows are within reach from the start, under their own shortcuts.
        QVERIFY(w.command("C5")->isEnabled());
        QVERIFY(w.command("A50")->isEnabled());
        QCOMPARE(w.command("C5")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(w.command("A50")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(w.command("C5")->text(), QStringLiteral("Image processing..."));
        QCOMPARE(w.command("A50")->text(), QStringLiteral("PNG Container..."));
        // Nothing to save in an empty document, whichever way "Save As..." is asked for.
        QVERIFY(!w.command("B20")->isEnabled());
        QVERIFY(!w.SaveAs->isEnabled());
        // A disabled QAction does not emit triggered, and clicking a disabled QPushButton does
        // nothing. Both attempts are made to show that neither route opens the Save As window.
        w.command("B20")->trigger();
        w.SaveAs->click();
        QVERIFY(!w.saveAsWindow()->isVisible());
    }

    // Covers the configuration window's effect on the personal part, the contact window's size,
    // and creating a group whose two keys reach the contacts store.
    void contactManagementThroughTheMenuAndTheButton()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;

        // The configuration window shows the placeholder, which then ends every new key; it is not
        // stored, and the file is written when the window closes.
        const QString partFile = c.inst.path(QStringLiteral("Contacts/PersonalPart.ppk"));
        // The file is removed first, so finding it afterwards proves the configuration window
        // wrote it when it closed.
        QFile::remove(partFile);
        bool configured = false;
        onModal<ConfigWindow>(
            "Form9",
            [](ConfigWindow* cw) {
                QCOMPARE(cw->PPIDK->text(), personalpart::placeholder(0));
                cw->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
            },
            &configured);
        w.command("C1")->trigger();
        QVERIFY(configured);
        QVERIFY(QFileInfo::exists(partFile));
        Result<QString> stored = personalpart::load(w.installation(), w.constants());
        QVERIFY(stored.ok());
        // The placeholder shown in the field is not what gets stored: the part loads back as an
        // empty string.
        QCOMPARE(*stored, QString());

        bool sized = false;
        onModal<ContactWindow>(
            "Form2",
            [](ContactWindow* cw) {
                // The main window's height; its width, or what a whole key line needs when that is more.
                QCOMPARE(cw->frameGeometry().height(), ContactWindow::OuterHeight);
                // fittedWidth can only widen the window. With OuterWidth as the floor, the width
                // is the larger of the two.
                QCOMPARE(cw->width(), std::max(ContactWindow::OuterWidth, cw->fittedWidth()));
                QVERIFY(cw->newGroupField->isVisible());
                QVERIFY(cw->newContactField->isVisible());
                cw->cancelButton->click();
            },
            &sized);
        // The "Contact" button opens the same Form2 window as the menu item.
        w.Contact->click();
        QVERIFY(sized);

        addGroupWithTwoKeys(w, QStringLiteral("Crew"));
        // A second store, opened on the same folder with the list-file password, reads what the
        // contact window wrote. This shows the data is on disk, not just in the window.
        ContactsStore store(w.installation().contactsDir(), w.constants().listFilePassword());
        auto crew = store.group(QStringLiteral("Crew"));
        QVERIFY2(crew.ok(), qPrintable(crew.error()));
        QCOMPARE(crew->keys.size(), 2);
        for (const QString& key : crew->keys)
            QVERIFY(key.endsWith(personalpart::placeholder(0)));
        // The two keys of the group differ.
        QVERIFY(crew->keys[0] != crew->keys[1]);
        // Closing the window leaves an empty document's text editor as it was.
        QVERIFY(w.m_textEditor->isHidden());
    }

    void sendLastKeyMakesAKeySendingDocument()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        // The container is 300 x 300. After the key is sent, the visible image is replaced by a
        // 200-wide picture from the Temp folder, checked below.
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 300, 300)));
        QVERIFY(w.importProcessedImageToHide(writeJpeg(c.file(QStringLiteral("h.jpg")), 16, 16)));
        w.m_textEditor->setPlainText(QStringLiteral("a text that a key-sending picture does not carry"));
        // The other text control is filled too, so that sending a key can be seen to clear it.
        w.m_unusedTextControl->setPlainText(QStringLiteral("stale"));
        addGroupWithTwoKeys(w, QStringLiteral("Crew"));

        bool ran = false;
        onModal<ContactWindow>(
            "Form2",
            [](ContactWindow* cw) {
                chooseGroup(cw->groupChoice, QStringLiteral("Crew"));
                QVERIFY(cw->sendLastKeyButton->isEnabled());
                cw->sendLastKeyButton->click();
            },
            &ran);
        w.command("C4")->trigger();
        QVERIFY(ran);

        QVERIFY(w.accessMode() == payload::AccessMode::KeySending);
        QCOMPARE(w.VisibleImg->imageWidth(), 200);
        QCOMPARE(w.HideImg->imageWidth(), 2);
        // Both images the document now uses are files the composer wrote under Temp, not the ones
        // imported above.
        QCOMPARE(w.hidePath(), c.inst.path(QStringLiteral("Temp/Temp.png")));
        QCOMPARE(w.visibleImagePath(), c.inst.path(QStringLiteral("Temp/Temp2.png")));
        QCOMPARE(w.imageFormatCode(), int(payload::FormatPng));
        QVERIFY(w.m_unusedTextControl->toPlainText().isEmpty());
        QVERIFY(w.m_textEditor->toPlainText().isEmpty());
        QVERIFY(w.m_textEditor->isHidden());
        QVERIFY(!w.HideImg->isEnabled());

        // Some of the checked commands are QActions, and others are widgets or a menu's action, so
        // the list holds QObject pointers and each entry is cast back to its kind.
        struct Expect
        {
            QObject* command;
            bool enabled;
        };
        const Expect states[] = {
            {w.Newdoc, true},         {w.command("N2"), true},
            {w.ImportHI, false},      {w.LoadText, false},
            {w.command("B4"), false}, {w.commandMenu("B5")->menuAction(), false},
            {w.command("B7"), false}, {w.commandMenu("B8")->menuAction(), false},
            {w.m_visibleFullScreen, true},    {w.m_visibleFitHeight, true},
            {w.m_visibleFitWidth, true},       {w.m_visibleFullSize, true},
            {w.m_visibleCentre, true},        {w.command("B20"), true},
            {w.SaveAs, true},
        };
        for (const Expect& e : states) {
            // An object that is not a QAction is read as a QWidget. The failure message names the
            // object whose enabled state is wrong.
            const bool enabled = qobject_cast<QAction*>(e.command) ? qobject_cast<QAction*>(e.command)->isEnabled()
                                                                   : qobject_cast<QWidget*>(e.command)->isEnabled();
            QVERIFY2(enabled == e.enabled, qPrintable(e.command->objectName()));
        }
        QCOMPARE(w.VisibleImg->zoom(), 100.0);
        QCOMPARE(w.HideImg->zoom(), 100.0);
        QCOMPARE(w.statusText(0, 1), QStringLiteral("Zoom : 100 %"));
        QCOMPARE(w.statusText(1, 1), QStringLiteral("Zoom : 100 %"));
        QVERIFY(w.occupied() > 0);

        // A new document is an ordinary one again.
        dialogs->answerQuestion(true);
        w.command("N2")->trigger();
        QVERIFY(w.accessMode() == payload::AccessMode::Ordinary);
        // After importing again, the text controls that key-sending mode turned off are back.
        QVERIFY(w.importContainer(c.file(QStringLiteral("v.png"))));
        QVERIFY(w.command("B4")->isEnabled());
        QVERIFY(w.LoadText->isEnabled());
        QVERIFY(!w.m_textEditor->isHidden());
    }

    // The report counts the seal's 52 bytes while Save As has a group chosen whose picture it seals,
    // and goes back to the plain estimate when the window closes.
    void reportCountsTheSealWhileAGroupThatSealsIsChosen()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
        w.m_textEditor->setPlainText(QStringLiteral("eleven char"));
        // The reading before any group is chosen. It is compared again as the first entry recorded
        // inside the Save As window.
        QCOMPARE(w.m_occupiedValue->text(), QStringLiteral("5 Bytes"));
        addGroupWithTwoKeys(w, QStringLiteral("Crew"));

        bool ran = false;
        QStringList seen;
        onModal<SaveAsWindow>(
            "Form13",
            [&](SaveAsWindow* s) {
                // Each read of the report is appended in turn. The six entries are compared
                // together once the window has closed.
                seen << w.m_occupiedValue->text();
                chooseGroup(s->m_groupCombo, QStringLiteral("Crew"));
                seen << w.m_occupiedValue->text() << w.m_freeValue->text();
                // The reserved group gives the plain total with no seal, which is the fourth
                // entry.
                chooseGroup(s->m_groupCombo, ReservedGroup);
                seen << w.m_occupiedValue->text();
                chooseGroup(s->m_groupCombo, QStringLiteral("Crew"));
                // After choosing "Crew" again, the seal box is on, so the first click turns it off
                // (plain total) and the second turns it back on (plus 52).
                s->SealBox->click();
                seen << w.m_occupiedValue->text();
                s->SealBox->click();
                seen << w.m_occupiedValue->text();
            },
            &ran);
        w.command("B20")->trigger();
        QVERIFY(ran);
        // Opening the window made the transparent placeholder the image to hide: the report counts it.
        const qint64 placeholder = QFileInfo(c.inst.path(QStringLiteral("Temp/Temp.png"))).size();
        QVERIFY(placeholder > 0);
        const auto bytes = [](qint64 n) { return QString::number(n) + QStringLiteral(" Bytes"); };
        // Traced with p as the placeholder file's size: 5 before any group; p + 5 + 52 with
        // "Crew"; free is 14992 less that same p + 5 + 52; p + 5 for the reserved group and with
        // the seal unticked; p + 5 + 52 with it ticked again.
        QCOMPARE(seen, (QStringList{bytes(5), bytes(placeholder + 5 + 52), bytes(14992 - placeholder - 5 - 52),
                                    bytes(placeholder + 5), bytes(placeholder + 5), bytes(placeholder + 5 + 52)}));
        // After closing, the placeholder is still counted but the seal is not.
        QCOMPARE(w.m_occupiedValue->text(), bytes(placeholder + 5));
        // Rejecting Save As saved nothing, so the document stays and can still be saved.
        QVERIFY(w.command("B20")->isEnabled());
    }

    // "Image processing..." opens on the document's image to hide and gives its size as the main
    // window's report does.
    void imageProcessingOpensOnTheImageToHide()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 600, 600)));
        // 60 000 bytes: 60 KB at 1 000 bytes to the kilobyte, 58 at 1 024.
        const QString photo = writeJpegOfSize(c.file(QStringLiteral("photo.jpg")), 320, 240, 60'000);
        // The file dialog behind "Import image to hide" is answered with this path.
        dialogs->answerOpenFile(photo);
        w.ImportHI->click();
        QCOMPARE(w.hidePath(), photo);
        // Row 1, item 0 of the status text is the image-to-hide pane's space reading. It must
        // match the size the processing window shows further down.
        QCOMPARE(w.statusText(1, 0), QStringLiteral("Space occupied : 60 KB"));
        bool ran = false;
        // Copied out inside the action and compared after the window closes, so a wrong value is
        // reported outside the modal loop.
        QString source, size;
        onModal<ImageProcessingWindow>(
            "Form3",
            [&source, &size](ImageProcessingWindow* ip) {
                source = ip->sourcePath();
                size = ip->m_originalSize->text();
            },
            &ran);
        w.command("C5")->trigger();
        QVERIFY(ran);
        QCOMPARE(source, photo);
        QCOMPARE(size, QStringLiteral("60 KB"));
    }

    // The tool windows from their menu items, handing their files to the document's import roads.
    void toolWindowsFeedTheDocument()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;

        bool ran = false;
        onModal<ContainerWindow>(
            "Form8",
            [](ContainerWindow* cw) {
                // The width is set before RUN. A 640-wide container produces a 640 x 500 visible
                // image once it is sent.
                cw->SpinW->setValue(640);
                cw->RUN->click();
                cw->SendVI->click();
            },
            &ran);
        w.command("A50")->trigger();
        QVERIFY(ran);
        QCOMPARE(w.VisibleImg->imageWidth(), 640);
        QCOMPARE(w.VisibleImg->imageHeight(), 500);
        // A container is now in place, so importing an image to hide becomes possible.
        QVERIFY(w.ImportHI->isEnabled());

        const QString photo = writeJpeg(c.file(QStringLiteral("photo.jpg")), 320, 240);
        ran = false;
        onModal<ImageProcessingWindow>(
            "Form3",
            [&photo](ImageProcessingWindow* ip) {
                QVERIFY(ip->openImage(photo));
                QVERIFY(ip->FitFree->isEnabled());
                ip->RUN->click();
                // QTRY_VERIFY_WITH_TIMEOUT keeps processing events while it polls, for up to 60
                // seconds, so the processing started by RUN can finish before the result is sent.
                QTRY_VERIFY_WITH_TIMEOUT(!ip->isBusy(), 60000);
                ip->SendHI->click();
            },
            &ran);
        w.command("C5")->trigger();
        QVERIFY(ran);
        // The image handed over is the processed copy the window wrote under Temp. Its name is
        // built from the source file's name with suffixes added.
        QCOMPARE(w.hidePath(), c.inst.path(QStringLiteral("Temp/photo.jpg-opt.jpg-hide")));
        QCOMPARE(w.HideImg->imageWidth(), 320);
        QCOMPARE(w.imageFormatCode(), payload::FormatJpeg);
        QVERIFY(w.command("B20")->isEnabled());
        // Sending the image closes the processing window.
        QVERIFY(!w.imageProcessingWindow()->isVisible());
    }

    // Saves a picture that hides both an image and text through the real Save As window, then
    // reveals it with the reader command.
    void savedPictureRevealsImageAndText()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 300, 300)));
        const QString hide = writeJpeg(c.file(QStringLiteral("secret.jpg")), 40, 30);
        QVERIFY(w.importProcessedImageToHide(hide));
        w.m_textEditor->setPlainText(QStringLiteral("Bonjour \u00E0 tous\n\nthird line"));
        QVERIFY(w.command("B20")->isEnabled());

        saveThroughWindow(
            w, [&] { w.command("B20")->trigger(); }, ReservedGroup, c.files.path(), QStringLiteral("road"));
        const QString out = c.file(QStringLiteral("road.png"));
        const payload::Unpacked u = unpackFile(out);
        QVERIFY(u.ok());
        // The first payload line is "0" here, where the key-sending picture further down starts
        // with "1".
        QCOMPARE(u.lines().value(0), QStringLiteral("0"));
        QCOMPARE(u.lines().value(1), QStringLiteral("3"));

        // The reader runs as a separate process on the saved file, with its own folder and output
        // paths.
        Run r = runOrvelle({QStringLiteral("reveal"), QStringLiteral("--reader-dir"), readerDir(c),
                            QStringLiteral("--image-out"), c.file(QStringLiteral("got.jpg")),
                            QStringLiteral("--text-out"), c.file(QStringLiteral("got.txt")), out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The revealed image is byte for byte the JPEG that was hidden.
        QCOMPARE(readAll(c.file(QStringLiteral("got.jpg"))), readAll(hide));
        // The revealed text ends with a newline that the editor's text did not have.
        QCOMPARE(QString::fromUtf8(readAll(c.file(QStringLiteral("got.txt")))),
                 QStringLiteral("Bonjour \u00E0 tous\n\nthird line\n"));
        // The document is cleared: the status bar says where the picture went.
        QVERIFY2(w.statusBar()->currentMessage().startsWith(
                     QStringLiteral("Saved %1: %2 KB, ")
                         .arg(QDir::toNativeSeparators(out))
                         .arg(QFileInfo(out).size() / 1000)),
                 qPrintable(w.statusBar()->currentMessage()));
        QVERIFY(w.statusBar()->currentMessage().endsWith(QStringLiteral(" bytes of hidden data used")));
    }

    // "Test with Orvelle Reader" opens the picture just saved; before any save, and once that file is
    // gone, the reader starts empty.
    void readerTestOpensTheSavedPicture()
    {
        // Checks that the reader-test button launches the reader with the last saved picture as
        // its argument, and with no argument before any save or once that file is gone.
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        const QString readerDir = c.inst.dist.path() + QStringLiteral("/Orvelle Reader");
        QVERIFY(QDir().mkpath(readerDir));
        const QString marker = c.file(QStringLiteral("started"));
        const QString script = readerDir + QStringLiteral("/OrvelleR");
        QFile::remove(script);
        // The script writes its argument count and first argument as "count|first" into the marker
        // file. "0|" therefore means it was started with no argument.
        QVERIFY(writeAll(script, "#!/bin/sh\necho \"$#|$1\" > '" + marker.toUtf8() + "'\n"));
        // Only the owner may run the script. Without the execute bit, the launch would never
        // create the marker.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const auto started = [&](const QByteArray& expected) {
            // The marker is removed before each click, so a file left by an earlier launch cannot
            // satisfy the wait.
            QFile::remove(marker);
            w.OrvelleR->click();
            // The launch is asynchronous, so the check polls for up to ten seconds until the
            // marker appears with the expected content.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && readAll(marker) == expected, 10000);
        };
        started("0|\n");

        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 300, 300)));
        w.m_textEditor->setPlainText(QStringLiteral("to test"));
        saveThroughWindow(
            w, [&] { w.command("B20")->trigger(); }, ReservedGroup, c.files.path(), QStringLiteral("tested"));
        const QString out = c.file(QStringLiteral("tested.png"));
        // The saved picture is passed as its absolute path.
        started("1|" + QFileInfo(out).absoluteFilePath().toUtf8() + "\n");

        QVERIFY(QFile::remove(out));
        // Once the saved file is deleted, the button launches the reader with no argument again.
        started("0|\n");
    }

    // Keys and personal parts may hold no-break spaces (a Windows-1252 character): the text entry
    // keeps them, and so does the text pane's status count of what cannot be stored.
    void noBreakSpacesReachThePicture()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 240, 200)));
        w.m_textEditor->setPlainText(QStringLiteral("12\u00A0%\nsecond\u00A0line"));
        // The text to hide gets a final newline, and the no-break spaces pass through unchanged.
        QCOMPARE(w.textToHide(), QStringLiteral("12\u00A0%\nsecond\u00A0line\n"));
        // The count here is 15: "12", a no-break space and "%" make 4, "second", a no-break space
        // and "line" make 11, and the line break is not counted.
        QCOMPARE(w.statusText(2, 0), QStringLiteral("Number of characters in the text : 15"));
        saveThroughWindow(
            w, [&] { w.SaveAs->click(); }, ReservedGroup, c.files.path(), QStringLiteral("nbsp"));
        const payload::Unpacked u = unpackFile(c.file(QStringLiteral("nbsp.png")));
        QVERIFY(u.ok());
        // Both lines come back from the picture with their no-break spaces.
        QCOMPARE(u.textLines(), (QStringList{QStringLiteral("12\u00A0%"), QStringLiteral("second\u00A0line")}));
    }

    void savedPictureWithTextOnly()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 240, 200)));
        w.m_textEditor->setPlainText(QStringLiteral("only words"));
        QVERIFY(w.SaveAs->isEnabled());

        saveThroughWindow(
            w, [&] { w.SaveAs->click(); }, ReservedGroup, c.files.path(), QStringLiteral("words"));
        Run r =
            runOrvelle({QStringLiteral("reveal"), QStringLiteral("--reader-dir"), readerDir(c),
                        QStringLiteral("--image-out"), c.file(QStringLiteral("img.png")), QStringLiteral("--text-out"),
                        c.file(QStringLiteral("words.txt")), c.file(QStringLiteral("words.png"))});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Only the text was given, and it reads back with a trailing newline.
        QCOMPARE(readAll(c.file(QStringLiteral("words.txt"))), QByteArray("only words\n"));
        // The picture carries the 5 x 5 transparent placeholder as its image.
        Result<Picture> placeholder = imaging::decodeFile(c.file(QStringLiteral("img.png")));
        QVERIFY(placeholder.ok());
        QCOMPARE(placeholder->width(), 5);
        QCOMPARE(placeholder->height(), 5);
    }

    // Calls imaging::hide directly with a group, on a document whose hidden data cannot fit, and
    // checks the sizes it reports and that the window's picture is left alone.
    void encodeReportsTheSizesOfWhatDoesNotFit()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        QVERIFY(w.importContainer(writePng(c.file(QStringLiteral("v.png")), 200, 200)));
        // A 30,000-byte image to hide goes into a 200 x 200 container, more than that container
        // can hold.
        QVERIFY(w.importProcessedImageToHide(writeJpegOfSize(c.file(QStringLiteral("h.jpg")), 200, 200, 30000)));
        const Picture before = w.VisibleImg->picture();
        payload::PackReport sizes;
        // The main window is used through its ComposerDocument base, which is what provides
        // document().
        ComposerDocument& document = w;
        GroupData group;
        group.name = QStringLiteral("Team");
        group.keys = {QStringLiteral("only")};
        // Hiding fails, but the report is still filled with both the hidden size and the capacity.
        QVERIFY(!imaging::hide(document.document().value(), group, {}, c.file(QStringLiteral("out.png")), &sizes).ok());
        QVERIFY(sizes.hiddenSize > sizes.capacity);
        // The capacity hide reports is the figure the window shows as available.
        QCOMPARE(qint64(sizes.capacity), qint64(w.available()));
        // The failed attempt left the visible image unchanged.
        QVERIFY(w.VisibleImg->picture() == before);
    }

    // Exports one key of a group to a file, builds a key-sending picture sealed for that group,
    // and shows that the reader opens it only after importing the key file, and that it then
    // learns the second key.
    void keySendingPictureTeachesTheReader()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        addGroupWithTwoKeys(w, QStringLiteral("Crew"));
        const QStringList keys = w.contactWindow()->store().group(QStringLiteral("Crew"))->keys;
        QCOMPARE(keys.size(), 2);

        // The first key goes to the reader as a key file, made through "Save selected key...".
        const QString keyFile = c.file(QStringLiteral("first.cc"));
        // Four password parts are prepared, and only the first is filled in.
        const QStringList parts{QStringLiteral("1234567890"), QString(), QString(), QString()};
        // The save dialog behind "Save selected key..." is answered with the key file's path, and
        // the information box that follows is expected.
        dialogs->answerSaveFile(keyFile);
        dialogs->expectInformation();
        bool exported = false;
        bool passwordsAsked = false;
        onModal<ContactWindow>(
            "Form2",
            [&](ContactWindow* cw) {
                chooseGroup(cw->groupChoice, QStringLiteral("Crew"));
                clickRow(cw->keyLabelList, 0);
                QVERIFY(cw->saveKeyButton->isEnabled());
                // Armed inside the contact window's action, this second watcher fires on the
                // passwords dialog that saving the key opens on top of the contact window.
                onModal<PasswordsDialog>(
                    "Form14",
                    [&](PasswordsDialog* p) {
                        p->partField(0)->setText(parts[0]);
                        p->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
                    },
                    &passwordsAsked);
                cw->saveKeyButton->click();
            },
            &exported);
        w.command("C4")->trigger();
        QVERIFY(exported);
        QVERIFY(passwordsAsked);
        QVERIFY(QFileInfo::exists(keyFile));

        bool sent = false;
        onModal<ContactWindow>(
            "Form2",
            [](ContactWindow* cw) {
                chooseGroup(cw->groupChoice, QStringLiteral("Crew"));
                cw->sendLastKeyButton->click();
            },
            &sent);
        w.Contact->click();
        QVERIFY(sent);
        QVERIFY(w.accessMode() == payload::AccessMode::KeySending);

        saveThroughWindow(
            w, [&] { w.command("B20")->trigger(); }, QStringLiteral("Crew"), c.files.path(), QStringLiteral("sendkey"));
        const QString picture = c.file(QStringLiteral("sendkey.png"));
        const payload::Unpacked u = unpackFile(picture, keys);
        QVERIFY(u.ok());
        QVERIFY(u.sealed);
        // A sealed key-sending picture starts its payload with "1" and "8", followed by the
        // group's two keys in order.
        QCOMPARE(u.lines().mid(0, 4), (QStringList{QStringLiteral("1"), QStringLiteral("8"), keys[0], keys[1]}));

        const QString reader = readerDir(c);
        // Before the key file is imported, the reader cannot reveal the sealed picture and exits
        // with a non-zero code.
        QVERIFY(runOrvelle({QStringLiteral("reveal"), QStringLiteral("--reader-dir"), reader, picture}).code != 0);
        Run imported = runOrvelle(
            {QStringLiteral("key"), QStringLiteral("import"), QStringLiteral("--reader-dir"), reader, keyFile},
            "1234567890\n\n\n\n");
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        Run taught = runOrvelle(
            {QStringLiteral("reveal"), QStringLiteral("--reader-dir"), reader, QStringLiteral("--add-key"), picture});
        QVERIFY2(taught.code == 0, qPrintable(taught.err));
        // The reader's key list is read back with the list-file password. The second key, which
        // never went through a key file, is now in it.
        Result<QStringList> store = listfile::ListFile(InstallationConstants().listFilePassword())
                                        .read(reader + QStringLiteral("/Config/IDKey.cc"));
        QVERIFY(store.ok());
        QVERIFY(store->contains(keys[1]));
    }

    // The first three columns are the typed text, whether the window is closed by its close box
    // instead of OK, and whether the composer should then start. Only the exact password, in the
    // same case, lets it start.
    void lockSetThenRestart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("starts");
        QTest::newRow("right password") << "Lock-Pass-2024" << false << true;
        QTest::newRow("wrong password") << "Lock-Pass-2025" << false << false;
        QTest::newRow("wrong case") << "lock-pass-2024" << false << false;
        QTest::newRow("nothing typed") << "" << false << false;
        // However the window closes, what counts is the text typed into it.
        QTest::newRow("right text, closed by the close box") << "Lock-Pass-2024" << true << true;
        QTest::newRow("nothing typed, closed by the close box") << "" << true << false;
    }

    void lockSetThenRestart()
    {
        QFETCH(QString, typed);
        QFETCH(bool, closeBox);
        QFETCH(bool, starts);

        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        const QString password = QStringLiteral("Lock-Pass-2024");
        bool set = false;
        // The information box that confirms the new password is expected and its text recorded.
        dialogs->expectInformation();
        onModal<ChangePasswordWindow>(
            "Form11",
            [&](ChangePasswordWindow* cp) {
                QTest::keyClicks(cp->newPasswordField, password);
                QTest::keyClicks(cp->confirmationField, password);
                QVERIFY(cp->OkButton->isEnabled());
                cp->OkButton->click();
            },
            &set);
        c.window->command("N4")->trigger();
        QVERIFY(set);
        QCOMPARE(dialogs->lastText(), QStringLiteral("Your new password has been saved."));
        const QByteArray hidden = recordText(c.inst);
        // The record holds a hash text, not the password itself.
        QVERIFY(accesslock::isHashText(hidden));
        QVERIFY(!hidden.contains(password.toLatin1()));

        bool asked = false;
        onModal<PasswordWindow>(
            "Form10",
            [&](PasswordWindow* pw) {
                QVERIFY(pw->passwordField->text().isEmpty());
                // The window must open empty. The typed text is then either confirmed with OK or
                // left there when the window is rejected as the close box would.
                QTest::keyClicks(pw->passwordField, typed);
                if (closeBox)
                    pw->reject();
                else
                    pw->BOK->click();
            },
            &asked);
        // Starting again runs the password check. start() returns whether the composer got past
        // it.
        QCOMPARE(c.start(), starts);
        QVERIFY(asked);
        // A refused start leaves the window marked as terminated.
        QCOMPARE(c.window->isTerminated(), !starts);
        // Nothing typed waits in the window for the next start.
        QVERIFY(c.window->passwordWindow()->passwordField->text().isEmpty());
        if (!starts)
            return;

        // Removing the lock: both fields empty; the next start asks nothing.
        bool removed = false;
        dialogs->expectInformation();
        onModal<ChangePasswordWindow>(
            "Form11", [](ChangePasswordWindow* cp) { cp->OkButton->click(); }, &removed);
        c.window->command("N4")->trigger();
        QVERIFY(removed);
        // Without a lock, the record's hidden text is exactly the no-lock marker.
        QCOMPARE(QString::fromLatin1(recordText(c.inst)), c.window->constants().noLockMarker());
        // No password window is armed here: with the lock removed, the start must succeed without
        // asking.
        QVERIFY(c.start());
    }

    void aboutOpensWithTheConfiguredSize()
    {
        ScopedTestDialogs dialogs;
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        QStringList opened;
        // Link clicks are recorded here instead of opening a page. The opener returns a default
        // Status.
        w.aboutWindow()->setPageOpener([&opened](const QString& page) {
            opened << page;
            return Status();
        });
        bool shown = false;
        onModal<ComposerAboutWindow>(
            "Form4",
            [&](ComposerAboutWindow* about) {
                QCOMPARE(about->size(), QSize(w.constants().aboutWidth, w.constants().aboutHeight));
                // Equal minimum and maximum sizes fix the window at its configured size.
                QCOMPARE(about->minimumSize(), about->maximumSize());
                QCOMPARE(about->windowTitle(), QStringLiteral("About Orvelle"));
                QVERIFY(!about->Image1->pixmap().isNull());
                QTest::mouseClick(about->Link, Qt::LeftButton);
                // Clicking the link keeps the window open; clicking the picture closes it.
                QVERIFY(about->isVisible());
                QTest::mouseClick(about->Image1, Qt::LeftButton);
                QVERIFY(!about->isVisible());
            },
            &shown);
        w.command("E3")->trigger();
        QVERIFY(shown);
        // In language 0, the link opens an empty page path.
        QCOMPARE(opened, QStringList{QString()});
        // The page for language 1, checked without opening the window.
        QCOMPARE(ComposerAboutWindow::linkPage(1), QStringLiteral("/fr/accueil"));

        // Its picture is the access-lock record's.
        const InstallationConstants k;
        Result<QByteArray> plain =
            listfile::readEncipheredBytes(c.inst.path(QStringLiteral("Contacts/Contact.dll")), k.accessLockPassword());
        QVERIFY(plain.ok());
        Result<Picture> record = imaging::decode(*plain);
        QVERIFY(record.ok());
        QVERIFY(!w.aboutWindow()->picture().isNull());
        // The picture shown in the about window is the one decoded from the access-lock record
        // file.
        QVERIFY(w.aboutWindow()->picture() == *record);

        QVERIFY(LanguageSwitch::instance().apply(1));
        bool french = false;
        onModal<ComposerAboutWindow>(
            "Form4",
            [](ComposerAboutWindow* about) {
                QCOMPARE(about->windowTitle(), QStringLiteral("\u00C0 propos d'Orvelle"));
                QTest::mouseClick(about->Link, Qt::LeftButton);
            },
            &french);
        w.command("E3")->trigger();
        // Language 0 is restored before the check on `french`, so a failure there does not leave
        // the switched language for the slots that follow.
        QVERIFY(LanguageSwitch::instance().apply(0));
        QVERIFY(french);
        // In language 1, the same link click opens that language's page.
        QCOMPARE(opened.value(1), QStringLiteral("/fr/accueil"));
    }
};

// QTEST_MAIN creates the application object the windows need and runs each private slot, once for
// each data row where a _data function exists.
QTEST_MAIN(TestComposerIntegration)
#include "test_integration.moc"
