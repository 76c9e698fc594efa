// The composer's ThumbLink window: pictures, links and notes in, a ThumbLink file the reader's
// look-up accepts out.
#include "composerfixture.h"

#include "common/testdialogs.h"
#include "composer/mainwindow.h"
#include "composer/thumblinkwindow.h"
#include "core/contacts.h"
#include "core/seal.h"
#include "core/stealth.h"
#include "common/textcatalogue.h"
#include "core/thumblink.h"
#include "imaging/formats/formats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

using namespace orvelle;
using namespace orvelle::test;

class TestThumbLinkWindow : public QObject
{
    Q_OBJECT

    FreshInstallation m_inst;
    QTemporaryDir m_dir;

    // Absolute path of name inside the temporary folder; the file need not exist, which the
    // "gone.png" and "nothing.png" rows below rely on.
    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(programCatalogue().loadProgram(TextCatalogue::Program::Composer).ok());
        // The sizes serve the checks below: the 400 by 300 carrier holds ordinary sets, the 1200
        // by 900 one leaves room for a stealth set, the 40 by 40 one is too small for wide.png or
        // for stealth, wide.png's 2:1 shape shows the thumbnail scaling, and photo.jpg at 100 by
        // 80 is smaller than the thumb size used.
        writePng(file("carrier.png"), 400, 300);
        writePng(file("large.png"), 1200, 900);
        writePng(file("small.png"), 40, 40);
        writePng(file("wide.png"), 512, 256);
        writeJpeg(file("photo.jpg"), 100, 80);
    }

    // Both pickers offer the pictures the decoder reads, as every open dialog does, and nothing it
    // refuses (PDF and PostScript are written for printing, never read).
    void picturePickersOfferWhatTheDecoderReads()
    {
        ScopedTestDialogs d;
        ThumbLinkWindow w(m_inst.root);
        // Both buttons get the same check; an empty answer to the open dialog adds no picture, so
        // only the options the dialog was shown with are looked at.
        for (QPushButton* button : {w.AddPicture, w.ChooseCarrier}) {
            d->answerOpenFile(QString());
            button->click();
            // shown().back() is the dialog this click just opened, so each pass checks its own
            // button.
            const QStringList filters = d->shown().back().options.filters;
            QCOMPARE(filters, imaging::openFileFilters() << QStringLiteral("All files (*)"));
            const QString all = filters.first();
            // Takes the text between the first filter's last '(' and its closing ')' and splits it
            // at spaces, so for a filter ending "(*.png *.tif)" the patterns are "*.png" and
            // "*.tif".
            const QStringList patterns = all.mid(all.lastIndexOf('(') + 1).chopped(1).split(' ');
            QVERIFY(patterns.contains(QStringLiteral("*.tif")));
            for (const char* refused : {"*.pdf", "*.ps", "*.eps"})
                QVERIFY2(!patterns.contains(QLatin1String(refused)), refused);
        }
    }

    void savesAFileTheReaderAccepts()
    {
        ScopedTestDialogs d;
        ThumbLinkWindow w(m_inst.root);
        w.reloadGroups();
        // After reloadGroups the reserved group is the current one, and the menu test below also
        // expects it at index 0.
        QCOMPARE(w.Group->currentText(), QStringLiteral("VISIBLE BY ALL READER"));
        // Save is off while there is no picture and no carrier, and comes on once both are set
        // below.
        QVERIFY(!w.SaveFile->isEnabled());
        w.addPicture(file("wide.png"));
        w.addPicture(file("photo.jpg"));
        // In each row, column 1 holds the link and column 2 the note; row 0 is wide.png, added
        // first.
        w.Entries->item(0, 1)->setText(QStringLiteral("https://example.test/wide.png"));
        // Accented letters, a dash and a line break in the note show that non-ASCII text and
        // newlines come back unchanged.
        w.Entries->item(0, 2)->setText(QString::fromUtf8("Été — à voir\nsecond line"));
        w.Carrier->setText(file("carrier.png"));
        QVERIFY(w.SaveFile->isEnabled());
        // The thumb size bounds the longer side: wide.png at 512 by 256 becomes 128 by 64, while
        // photo.jpg at 100 by 80 already fits and keeps its size.
        w.ThumbSize->setValue(128);

        d->answerSaveFile(file("out.png"));
        d->expectInformation();
        w.SaveFile->click();
        // The success message names the thumbnail count, and for the reserved group says nothing
        // of sealing.
        QVERIFY(d->lastText().contains(QStringLiteral("2 thumbnails")));
        QVERIFY(!d->lastText().contains(QStringLiteral("sealed")));
        // The reserved group's key ships with every installation: nothing to seal with.
        QVERIFY(!w.SealBox->isChecked());
        QVERIFY(!w.SealBox->isEnabled());

        Result<Picture> carrier = imaging::decodeFile(file("out.png"));
        QVERIFY(carrier.ok());
        // The output keeps the carrier's own 400 by 300 size; the set is read back from its
        // raster.
        QCOMPARE(QSize(carrier->width(), carrier->height()), QSize(400, 300));
        // The plain read needs only the installation constants, no group key.
        Result<thumblink::ThumbSet> set = thumblink::read(carrier->rasterView(), InstallationConstants());
        QVERIFY2(set.ok(), qPrintable(set.error()));
        // The group's newest ID key, the one every reader's delivered key store holds.
        ContactsStore store(m_inst.path("Contacts"), InstallationConstants().listFilePassword());
        Result<GroupData> group = store.group(QStringLiteral("VISIBLE BY ALL READER"));
        QVERIFY(group.ok());
        // The written identifier is the last key in the group's key list.
        QCOMPARE(set->identifier, group->keys.last());
        QCOMPARE(set->thumbnails.size(), 2);
        QCOMPARE(QSize(set->thumbnails[0].width, set->thumbnails[0].height), QSize(128, 64));
        QCOMPARE(QSize(set->thumbnails[1].width, set->thumbnails[1].height), QSize(100, 80));
        QCOMPARE(set->thumbnails[0].url, QStringLiteral("https://example.test/wide.png"));
        QCOMPARE(set->thumbnails[0].note, QString::fromUtf8("Été — à voir\nsecond line"));
        QVERIFY(set->thumbnails[1].url.isEmpty());
        QVERIFY(set->thumbnails[1].note.isEmpty());
    }

    // Another group's file is sealed under its newest key unless the box is unchecked, through the
    // same writer as the command-line tool; the choice stays while the reserved group is chosen.
    void sealsForTheGroupsKeyHolders()
    {
        const InstallationConstants constants;
        ContactsStore store(m_inst.path("Contacts"), constants.listFilePassword());
        // Family may already exist from another slot on the same installation, so it is added only
        // when missing; its last key is the one the file must be sealed under.
        if (!store.group(QStringLiteral("Family")).ok())
            QVERIFY(store.addGroup(QStringLiteral("Family"), QStringLiteral("me")).ok());
        const QString familyKey = store.group(QStringLiteral("Family"))->keys.last();

        ScopedTestDialogs d;
        ThumbLinkWindow w(m_inst.root);
        w.reloadGroups();
        w.addPicture(file("photo.jpg"));
        w.Entries->item(0, 1)->setText(QStringLiteral("https://example.test/photo.png"));
        w.Carrier->setText(file("carrier.png"));
        w.Group->setCurrentIndex(w.Group->findText(QStringLiteral("Family")));
        QVERIFY(w.SealBox->isEnabled());
        QVERIFY(w.SealBox->isChecked());

        // Expects the information box, saves straight to the path without the save dialog, and
        // returns the hidden bytes read from the written picture, or an empty array if saving
        // failed, so a failed save also fails the prefix checks.
        const auto saved = [&](const QString& name) {
            d->expectInformation();
            return w.saveTo(file(name))
                       ? thumblink::readHidden(imaging::decodeFile(file(name))->rasterView(), constants)
                       : QByteArray();
        };
        const QByteArray sealed = saved(QStringLiteral("sealed.png"));
        // A sealed save begins with the seal's marker, not with the plain archive's header.
        QVERIFY(sealed.startsWith("ORVSEAL1"));
        QVERIFY2(d->lastText().contains(QStringLiteral("sealed for the group's key holders")),
                 qPrintable(d->lastText()));
        // With the Family key, openSet opens the sealed bytes straight into a set.
        Result<thumblink::ThumbSet> set = thumblink::openSet(sealed, {familyKey});
        QVERIFY2(set.ok(), qPrintable(set.error()));
        QCOMPARE(set->identifier, familyKey);
        QCOMPARE(set->thumbnails.value(0).url, QStringLiteral("https://example.test/photo.png"));

        w.SealBox->click();
        QVERIFY(!w.SealBox->isChecked());
        const QByteArray plain = saved(QStringLiteral("plain.png"));
        // Unchecked, the set is hidden unsealed; opening the sealed bytes gives exactly these
        // plain bytes, so sealing wraps the same archive.
        QVERIFY(plain.startsWith(QByteArray("II*\0", 4)));
        QCOMPARE(seal::open(sealed, {familyKey}).archive, plain);

        // Through the reserved group and back, the user's choice is kept.
        w.Group->setCurrentIndex(w.Group->findText(QStringLiteral("VISIBLE BY ALL READER")));
        QVERIFY(!w.SealBox->isEnabled());
        w.Group->setCurrentIndex(w.Group->findText(QStringLiteral("Family")));
        QVERIFY(w.SealBox->isEnabled());
        QVERIFY(!w.SealBox->isChecked());
    }

    // A stealthy file: offered only beside the seal, and the user's choice kept while the seal is
    // off. The group's newest key finds the set in the pixels; the ThumbLink password finds nothing.
    void stealthyForTheGroupsKeyHolders()
    {
        const InstallationConstants constants;
        ContactsStore store(m_inst.path("Contacts"), constants.listFilePassword());
        if (!store.group(QStringLiteral("Family")).ok())
            QVERIFY(store.addGroup(QStringLiteral("Family"), QStringLiteral("me")).ok());
        const QString familyKey = store.group(QStringLiteral("Family"))->keys.last();

        ScopedTestDialogs d;
        ThumbLinkWindow w(m_inst.root);
        w.reloadGroups();
        w.addPicture(file("photo.jpg"));
        w.Entries->item(0, 1)->setText(QStringLiteral("https://example.test/photo.png"));
        w.Carrier->setText(file("large.png"));
        // The caption is checked here in English and at the end in French.
        QCOMPARE(w.StealthBox->text(), QStringLiteral("Stealth (harder to detect, less room)"));
        // Stealth is offered only where the seal is: off for the reserved group, on for Family,
        // unchecked at first.
        w.Group->setCurrentIndex(w.Group->findText(QStringLiteral("VISIBLE BY ALL READER")));
        QVERIFY(!w.StealthBox->isEnabled());
        w.Group->setCurrentIndex(w.Group->findText(QStringLiteral("Family")));
        QVERIFY(w.StealthBox->isEnabled());
        QVERIFY(!w.StealthBox->isChecked());
        // Checking stealth and then unchecking the seal greys stealth out and shows it unchecked;
        // checking the seal again brings the checked state back.
        w.StealthBox->click();
        w.SealBox->click();
        QVERIFY(!w.StealthBox->isEnabled());
        QVERIFY(!w.StealthBox->isChecked());
        w.SealBox->click();
        QVERIFY(w.StealthBox->isEnabled());
        QVERIFY(w.StealthBox->isChecked());

        d->expectInformation();
        QVERIFY(w.saveTo(file("stealthy.png")));
        QVERIFY2(d->lastText().contains(QStringLiteral("It is a stealth carrier")), qPrintable(d->lastText()));
        Result<Picture> carrier = imaging::decodeFile(file("stealthy.png"));
        QVERIFY(carrier.ok());
        // The key alone, through readHidden and openSet, finds no set in a stealth carrier.
        QVERIFY(!thumblink::openSet(thumblink::readHidden(carrier->rasterView(), constants), {familyKey}).ok());
        // Only stealth::open, given the pixels, the alpha channel and the key, recovers the
        // archive, which openSet then opens like a sealed one.
        const stealth::Opened opened = stealth::open(carrier->rasterView(), carrier->alpha(), {familyKey});
        QVERIFY(opened.ok());
        Result<thumblink::ThumbSet> set = thumblink::openSet(opened.archive, {familyKey});
        QVERIFY2(set.ok(), qPrintable(set.error()));
        QCOMPARE(set->identifier, familyKey);
        QCOMPARE(set->thumbnails.value(0).url, QStringLiteral("https://example.test/photo.png"));

        // Over the stealth budget of a small carrier: refused, nothing written.
        w.Carrier->setText(file("small.png"));
        // A 40 by 40 carrier is over the stealth budget: the save reports an error, returns false
        // and leaves no file.
        d->expectError();
        QVERIFY(!w.saveTo(file("toosmall.png")));
        QVERIFY(!QFile::exists(file("toosmall.png")));

        // Language 1 gives the French caption below, so the box's text follows the switch.
        w.setLanguage(1);
        QCOMPARE(w.StealthBox->text(), QString::fromUtf8("Furtif (plus difficile \u00E0 d\u00E9tecter, moins de place)"));
    }

    // Each row gives the carrier, the picture, the note and a piece the error must contain:
    // wide.png does not fit the 40 by 40 carrier, each missing file is named in its message, and a
    // 501-character note is one over the 500 the message names.
    void failuresAreToldAndWriteNothing_data()
    {
        QTest::addColumn<QString>("carrier");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("message");
        QTest::newRow("does not fit") << "small.png" << "wide.png" << "" << "can only hold";
        QTest::newRow("picture gone") << "carrier.png" << "gone.png" << "" << "gone.png";
        QTest::newRow("carrier gone") << "nothing.png" << "wide.png" << "" << "nothing.png";
        QTest::newRow("note too long") << "carrier.png" << "wide.png" << QString(501, QLatin1Char('n')) << "500";
    }

    void failuresAreToldAndWriteNothing()
    {
        QFETCH(QString, carrier);
        QFETCH(QString, picture);
        QFETCH(QString, note);
        QFETCH(QString, message);
        ScopedTestDialogs d;
        ThumbLinkWindow w(m_inst.root);
        w.reloadGroups();
        w.addPicture(file(picture));
        // Row 0 is expected to exist in every row, the missing gone.png included, so the failure
        // comes only at save time.
        w.Entries->item(0, 2)->setText(note);
        w.Carrier->setText(file(carrier));
        d->expectError();
        // Each failure returns false, shows an error holding the row's piece, and leaves no output
        // file.
        QVERIFY(!w.saveTo(file("fail.png")));
        QVERIFY2(d->lastText().contains(message), qPrintable(d->lastText()));
        QVERIFY(!QFile::exists(file("fail.png")));
    }

    void toolsMenuCommand()
    {
        ScopedTestDialogs dialogs;
        // Starts the whole composer so the command is reached through its main window.
        StartedComposer c;
        QVERIFY(c.start());
        ComposerMainWindow& w = *c.window;
        // The command is found by its identifier "ThumbLink1" and must sit in the menu "C0".
        QAction* command = w.command(QStringLiteral("ThumbLink1"));
        QVERIFY(command);
        QCOMPARE(command->text(), QStringLiteral("ThumbLink file..."));
        QVERIFY(w.commandMenu(QStringLiteral("C0"))->actions().contains(command));
        QVERIFY(command->isEnabled());
        bool shown = false;
        // The window opens modally, so trigger returns only after it closes; this zero-delay timer
        // runs inside the modal loop, checks the window, then rejects it, and shown proves it ran.
        QTimer::singleShot(0, &w, [&] {
            auto* window = qobject_cast<ThumbLinkWindow*>(QApplication::activeModalWidget());
            QVERIFY(window);
            shown = true;
            QCOMPARE(window->Group->findText(QStringLiteral("VISIBLE BY ALL READER")), 0);
            window->reject();
        });
        command->trigger();
        QVERIFY(shown);
        // The command's text follows a language switch of the main window.
        w.setLanguage(TextCatalogue::French);
        QCOMPARE(command->text(), QStringLiteral("Fichier ThumbLink..."));
    }
};

QTEST_MAIN(TestThumbLinkWindow)
#include "test_thumblinkwindow.moc"
