// "Save As" (Form13) over the fake document, and the whole road: Save As -> PNG file -> orvelle reveal.
#include "common/settingsfile.h"
#include "common/textcatalogue.h"
#include "common/testdialogs.h"
#include "composer/contactwindow.h"
#include "composer/saveaswindow.h"
#include "core/ansi.h"
#include "core/carrier.h"
#include "core/contacts.h"
#include "core/listfile.h"
#include "core/seal.h"
#include "core/stealth.h"
#include "fakedocument.h"
#include "imaging/codecs.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

using namespace orvelle;

namespace {

// Fills a w-by-h picture with pseudo-random bytes from a linear congruential step on seed, storing
// bits 16 to 23 of each new state. Each row holds 3 * w bytes, one per colour sample, so a 300 by
// 200 picture takes 180000 steps. The same seed gives the same picture every time, which is why
// loadHiddenJpeg can encode noise(40, 30, 7) and then hand the document an identical copy.
Picture noise(int w, int h, uint32_t seed)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) {
            seed = seed * 1103515245u + 12345u;
            p.row(y)[x] = uint8_t(seed >> 16);
        }
    return p;
}

} // namespace

// Each case drives SaveAsWindow through its public widgets, then checks several results: the PNG
// it writes, the fake document's counters and status text, and the one settings file shared by
// every case. The longer cases also check the exit code and output of the orvelle command-line
// tool run against the saved picture.
class TestSaveAs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Installation folder of the composer, set by init; its Contacts and Temp subfolders are read
    // directly by several cases.
    QString m_free;
    // Installation folder the orvelle tool is pointed at with --reader-dir; its keys are separate
    // from the composer's Contacts.
    QString m_reader;
    // Folder where every saved picture and every tool output of the current case is written.
    QString m_out;
    // Raised before use in init, so the first case gets folder i1, the next i2, and no case reuses
    // another's contacts or files.
    int m_case = 0;
    // Rebuilt in init for each case, so counters such as newDocumentCalls and documentCalls start
    // from zero.
    std::unique_ptr<test::FakeDocument> m_doc;

    // A name holding a slash, such as "blocker/inside", yields a path inside a subfolder of the
    // output folder.
    QString file(const QString& name) const { return m_out + '/' + name; }

    // An image to hide loaded the way the main window would: view, path and format code.
    void loadHiddenJpeg()
    {
        // The JPEG bytes go to disk and the raw noise to the document's view. The reveal cases
        // compare the extracted image with secret.jpg byte for byte, so the file on disk is what
        // travels in the carrier.
        Result<QByteArray> jpg = imaging::encodeJpeg(noise(40, 30, 7));
        QVERIFY(jpg.ok());
        const QString path = file("secret.jpg");
        QVERIFY(test::writeAll(path, *jpg));
        m_doc->hidden.setPicture(noise(40, 30, 7));
        m_doc->hiddenPath = path;
        m_doc->formatCode = payload::FormatJpeg;
    }

    void choose(SaveAsWindow& w, const QString& group, const QString& name)
    {
        // The folder is set before the name so the destination label can show the folder plus
        // name.png. The group is chosen last, because choosing it is what enables OK and the other
        // controls.
        w.setFolder(m_out);
        w.m_fileNameEdit->setText(name);
        const int i = w.m_groupCombo->findText(group);
        // A group missing from the combo fails the case and prints its name, rather than leaving
        // the combo at index -1.
        QVERIFY2(i >= 0, qPrintable(group));
        w.m_groupCombo->setCurrentIndex(i);
    }

    QList<bool> enabledStates(SaveAsWindow& w)
    {
        QList<bool> out;
        // The order is fixed: Calculate, the four corners, OK, the filter combo and the
        // compression spin box. Cases compare the whole list with eight equal values.
        for (QWidget* c :
             std::initializer_list<QWidget*>{w.RUN, w.TL, w.TR, w.BL, w.BR, w.m_okButton, w.CBFilter, w.CompressV})
            out << c->isEnabled();
        return out;
    }

    // A sealed picture is opened with the keys the reader would try.
    payload::Unpacked unpackFile(const QString& path, const QStringList& keys = {})
    {
        Result<Picture> pic = imaging::decodeFile(path);
        // A file that cannot be decoded returns a default-constructed Unpacked without trying any
        // key.
        if (!pic)
            return {};
        // unpack reads the payload from the raster, and openPayload then tries the given keys on
        // it. Ordinary and reserved-group cases pass no keys and still expect ok(), while sealed
        // cases pass the group's keys.
        return seal::openPayload(payload::unpack(pic->rasterView()), keys);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The settings path is set once for the whole run, and the returned status is not checked.
        // Because of this, cases that store choices remove them again themselves.
        programSettings().setFileName(m_dir.filePath("settings.ini")).ok();
        // The composer's catalogue is loaded once, so captions resolve in both the English
        // (language 0) and French (language 1) cases.
        QVERIFY(programCatalogue().loadProgram(TextCatalogue::Program::Composer).ok());
    }

    void init()
    {
        const QString base = m_dir.filePath(QStringLiteral("i%1").arg(++m_case));
        // makeInstallation lays out the folder that the Free and Reader paths below point into.
        QVERIFY(test::makeInstallation(base));
        m_free = base + "/Orvelle Free";
        m_reader = base + "/Orvelle Reader";
        m_out = base + "/out";
        QVERIFY(QDir().mkpath(m_out));
        m_doc = std::make_unique<test::FakeDocument>(m_free);
        // A 300 by 200 noise picture is the default carrier. Cases that need another size replace
        // it before building the window, because the window reads the document when it is
        // constructed or shown.
        m_doc->visible.setPicture(noise(300, 200, 1));
    }

    void enablingColoursAndDestination()
    {
        SaveAsWindow w(*m_doc);
        QCOMPARE(w.objectName(), QStringLiteral("Form13"));
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Save As"));
        QCOMPARE(w.RUN->text(), QStringLiteral("Calculate"));
        QCOMPARE(w.width(), 330);
        // With nothing chosen, all eight controls are off and both fields are painted EmptyColour.
        QCOMPARE(enabledStates(w), QList<bool>(8, false));
        QCOMPARE(w.m_fileNameEdit->palette().color(QPalette::Base), SaveAsWindow::EmptyColour);
        QCOMPARE(w.m_groupCombo->palette().color(QPalette::Base), SaveAsWindow::EmptyColour);
        QCOMPARE(w.m_groupCombo->palette().color(QPalette::Text), SaveAsWindow::NoGroupText);
        // The combo already lists one group but selects none (index -1), so a group must be picked
        // explicitly.
        QCOMPARE(w.m_groupCombo->count(), 1);
        QCOMPARE(w.m_groupCombo->currentIndex(), -1);

        w.setFolder(m_out);
        // Without a file name the label shows the folder alone; typing a name appends it with
        // ".png".
        QCOMPARE(w.m_destinationLabel->text(), QDir::toNativeSeparators(m_out));
        w.m_fileNameEdit->setText("picture");
        QCOMPARE(w.m_destinationLabel->text(), QDir::toNativeSeparators(m_out + "/picture.png"));
        QCOMPARE(w.m_destinationLabel->toolTip(), w.m_destinationLabel->text());
        QCOMPARE(w.m_fileNameEdit->palette().color(QPalette::Base), SaveAsWindow::FilledColour);
        // A name alone does not enable anything; only with a group chosen as well do all eight
        // controls switch on.
        QCOMPARE(enabledStates(w), QList<bool>(8, false)); // still no group
        w.m_groupCombo->setCurrentIndex(0);
        QCOMPARE(enabledStates(w), QList<bool>(8, true));
        QCOMPARE(w.m_groupCombo->palette().color(QPalette::Base), SaveAsWindow::FilledColour);
        QCOMPARE(w.m_groupCombo->palette().color(QPalette::Text), SaveAsWindow::GroupText);
        // Choosing the only group lists its single key.
        QCOMPARE(w.m_keyList->count(), 1);
        // Clearing the name turns every control off again, so both a name and a group are
        // required.
        w.m_fileNameEdit->clear();
        QCOMPARE(enabledStates(w), QList<bool>(8, false));
        QCOMPARE(w.m_fileNameEdit->palette().color(QPalette::Base), SaveAsWindow::EmptyColour);
    }

    void groupsAreSortedAndFrenchCaptions()
    {
        // The groups are written to the store on disk before the window exists, so the combo must
        // read them from there.
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("zeta", {}).ok());
        QVERIFY(store.addGroup("Alpha", {}).ok());
        m_doc->language = 1;
        SaveAsWindow w(*m_doc);
        w.show();
        QStringList names;
        for (int i = 0; i < w.m_groupCombo->count(); ++i)
            names << w.m_groupCombo->itemText(i);
        // "zeta" was added first but comes last, so the combo is sorted rather than kept in
        // insertion order.
        QCOMPARE(names, (QStringList{"Alpha", ReservedGroup, "zeta"}));
        QCOMPARE(w.windowTitle(), QStringLiteral("Enregistrer sous"));
        QCOMPARE(w.RUN->text(), QStringLiteral("Calculer"));
    }

    void paethAndCornerExclude()
    {
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "x");
        // Index 2 is Paeth, as the later check shows. Clicking a corner switches the filter to
        // Sub, and choosing Paeth again unticks the corner, so in these steps a corner and Paeth
        // are never set together.
        w.CBFilter->setCurrentIndex(2);
        w.TL->click();
        QVERIFY(w.TL->isChecked());
        QCOMPARE(w.CBFilter->currentText(), QStringLiteral("Sub"));
        w.BR->click();
        QVERIFY(w.BR->isChecked());
        QVERIFY(!w.TL->isChecked()); // at most one corner
        w.CBFilter->setCurrentIndex(2);
        QVERIFY(!w.BR->isChecked());
        QCOMPARE(w.CBFilter->currentText(), QStringLiteral("Paeth"));
        // Two clicks on one corner tick and then untick it, leaving every corner off.
        w.TR->click();
        w.TR->click();
        QVERIFY(!w.TL->isChecked() && !w.TR->isChecked() && !w.BL->isChecked() && !w.BR->isChecked());
    }

    void textOnlyMakesThePlaceholderThatCancelKeeps()
    {
        // The document starts with a JPEG format code and no hidden picture. The constructor
        // replaces both with a 5 by 5 fully transparent PNG in the Free Temp folder, and
        // revealTextOnly shows this placeholder comes out as the image of a text-only save.
        m_doc->formatCode = payload::FormatJpeg;
        SaveAsWindow w(*m_doc);
        w.show();
        const QString temp = m_free + "/Temp/Temp.png";
        QCOMPARE(m_doc->hiddenPath, temp);
        QCOMPARE(m_doc->formatCode, payload::FormatPng);
        Result<Picture> p = imaging::decodeFile(temp);
        QVERIFY(p.ok());
        QCOMPARE(p->width(), 5);
        QCOMPARE(p->height(), 5);
        QVERIFY(p->hasAlpha());
        // 25 is 5 times 5, one alpha byte per pixel, and every one must be 0.
        QVERIFY(std::all_of(p->alpha(), p->alpha() + 25, [](uint8_t a) { return a == 0; }));
        // Cancel hides the window without asking anything of the document: the placeholder stays
        // set and documentCalls stays 0.
        w.m_cancelButton->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_doc->hidden.imageWidth(), 5);
        QCOMPARE(m_doc->hiddenPath, temp);
        QCOMPARE(m_doc->documentCalls, 0);
    }

    void headerLinesForOneAndThreeKeys_data()
    {
        QTest::addColumn<int>("keyCount");
        QTest::newRow("one key") << 1;
        QTest::newRow("three keys") << 3;
    }

    void headerLinesForOneAndThreeKeys()
    {
        QFETCH(int, keyCount);
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        // addGroup already creates the group's first key, so keyCount - 1 more calls give keyCount
        // keys in all; the next check confirms this.
        for (int i = 1; i < keyCount; ++i)
            QVERIFY(store.addKey("Team", {}).ok());
        const QStringList keys = store.group("Team")->keys;
        QCOMPARE(keys.size(), keyCount);
        // The text's é exists in Windows-1252, so it comes back unchanged. textLines is expected
        // to hold only the two lines, without an empty one for the final newline.
        m_doc->text = QStringLiteral("first line\nsecond \u00E9t\u00E9\n");
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, "Team", "team");
        // OK saves, hides the window and asks the document for a new document exactly once.
        w.m_okButton->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_doc->newDocumentCalls, 1);
        const payload::Unpacked u = unpackFile(file("team.png"), keys);
        QVERIFY(u.ok());
        QVERIFY(u.sealed);
        // The first four header lines are "0", "8", then the group's first and last keys. With one
        // key, both entries are that same key.
        QCOMPARE(u.lines().mid(0, 4), (QStringList{"0", "8", keys.first(), keys.last()}));
        QCOMPARE(u.textLines(), (QStringList{"first line", QStringLiteral("second \u00E9t\u00E9")}));
    }

    // A group whose files cannot be read leaves nothing chosen: the keys of the group chosen before
    // must not guard the picture, neither now nor at the next opening.
    void unreadableGroupLeavesNoKeysBehind()
    {
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        // addGroup writes a file named Broken-key2.cc, as the successful remove shows. Putting a
        // folder in its place makes reading fail regardless of file permissions.
        QVERIFY(store.addGroup("Broken", {}).ok());
        // A folder where the key file should be: unreadable, for root too.
        QVERIFY(QFile::remove(m_free + "/Contacts/Broken-key2.cc"));
        QVERIFY(QDir().mkdir(m_free + "/Contacts/Broken-key2.cc"));
        ScopedTestDialogs d;
        SaveAsWindow w(*m_doc);
        w.show();
        // The reserved group is chosen first, so the window holds keys that the failed choice must
        // then drop.
        choose(w, ReservedGroup, "stale");
        QCOMPARE(w.m_keyList->count(), 1);
        QVERIFY(w.m_okButton->isEnabled());
        d->expectError();
        // Selecting the broken group raises the expected error. Afterwards nothing is selected,
        // all three lists are empty, all eight controls are off, and OK writes no file.
        w.m_groupCombo->setCurrentIndex(w.m_groupCombo->findText("Broken"));
        QCOMPARE(w.m_groupCombo->currentIndex(), -1);
        QCOMPARE(w.ListContacts->count() + w.m_keyLabelList->count() + w.m_keyList->count(), 0);
        QCOMPARE(enabledStates(w), QList<bool>(8, false));
        w.m_okButton->click();
        QCOMPARE(m_doc->documentCalls, 0);
        QVERIFY(!QFile::exists(file("stale.png")));

        // Close, choose again, then close and show: reopening must start with empty lists even
        // though keys were listed just before closing.
        w.close();
        choose(w, ReservedGroup, "again");
        QCOMPARE(w.m_keyList->count(), 1);
        w.close();
        w.show();
        QCOMPARE(w.ListContacts->count() + w.m_keyLabelList->count() + w.m_keyList->count(), 0);
    }

    void textOutsideTheCodePageIsAskedAbout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("answer");
        // The dialog text is expected to be the question, a blank line, then the listed characters
        // separated by two spaces.
        QTest::addColumn<QString>("question"); // empty: none is asked
        QTest::addColumn<QString>("listed");
        QTest::newRow("Windows-1252 only") << QStringLiteral("caf\u00E9 \u20AC 12\u00A0%") << 0 << false << QString()
                                           << QString();
        // Each of the six Cyrillic letters is outside Windows-1252 while "!" is not. The listing
        // shows five letters and then an ellipsis.
        QTest::newRow("Cyrillic, Cancel")
            << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442!") << 0 << false
            << "6 characters of the text cannot be stored and will become \"?\". Save anyway?"
            << QStringLiteral("\u041F  \u0440  \u0438  \u0432  \u0435  \u2026");
        // The key emoji counts as one character although it takes two UTF-16 units. The two alphas
        // count twice but are listed once, which gives 3.
        QTest::newRow("emoji and Greek, OK") << QStringLiteral("ok \U0001F511 \u03B1\u03B1") << 0 << true
                                             << "3 characters of the text cannot be stored and will become \"?\". "
                                                "Save anyway?"
                                             << QStringLiteral("\U0001F511  \u03B1");
        QTest::newRow("French") << QStringLiteral("\u4E2D") << 1 << false
                                << QStringLiteral("1 caract\u00E8res du texte ne peuvent pas \u00EAtre "
                                                  "enregistr\u00E9s et deviendront \u00AB ? \u00BB. Enregistrer quand "
                                                  "m\u00EAme ?")
                                << QStringLiteral("\u4E2D");
    }

    // The text is stored in Windows-1252: characters it lacks become "?", and the user is asked first.
    void textOutsideTheCodePageIsAskedAbout()
    {
        QFETCH(QString, text);
        QFETCH(int, language);
        QFETCH(bool, answer);
        QFETCH(QString, question);
        QFETCH(QString, listed);
        m_doc->text = text;
        m_doc->language = language;
        ScopedTestDialogs d;
        // The answer is set before OK is clicked, so the question raised during the save gets that
        // answer.
        if (!question.isEmpty())
            d->answerQuestion(answer);
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "asked");
        w.m_okButton->click();
        if (!question.isEmpty()) {
            QCOMPARE(d->lastText(), question + QStringLiteral("\n\n") + listed);
        }
        // A file is written only when no question was needed or the user answered yes. In that
        // case the window closes and a new document is requested.
        const bool saved = question.isEmpty() || answer;
        QCOMPARE(QFile::exists(file("asked.png")), saved);
        QCOMPARE(w.isVisible(), !saved);
        QCOMPARE(m_doc->newDocumentCalls, saved ? 1 : 0);
        if (saved)
            QCOMPARE(unpackFile(file("asked.png")).textLines().value(0), QString(ansi::toUnicode(ansi::fromUnicode(text))));
    }

    void savedMessageSaysWhereAndHowMuch_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("shape");
        // %1 is the native path, %2 the file size in KB (bytes / 1000), %3 the bytes used and %4
        // the capacity.
        QTest::newRow("English") << 0 << "Saved %1: %2 KB, %3 of %4 bytes of hidden data used";
        QTest::newRow("French") << 1
                                << QStringLiteral("Enregistr\u00E9 %1 : %2 Ko, %3 octets de donn\u00E9es "
                                                  "cach\u00E9es utilis\u00E9s sur %4");
    }

    // The document is cleared after saving: the main window's status bar says where the picture went.
    void savedMessageSaysWhereAndHowMuch()
    {
        QFETCH(int, language);
        QFETCH(QString, shape);
        m_doc->language = language;
        m_doc->text = QStringLiteral("a few words\n");
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "told");
        QVERIFY(m_doc->statusText.isEmpty());
        w.m_okButton->click();
        const QString path = file("told.png");
        QVERIFY(QFile::exists(path));
        Result<Picture> carrier = imaging::decodeFile(path);
        QVERIFY(carrier.ok());
        // One bit per colour sample, less 8 bytes. For the default 300 by 200 picture: 3 * 300 *
        // 200 / 8 - 8 = 22492, the figure the message must report as capacity.
        const qint64 capacity = 3LL * carrier->width() * carrier->height() / 8 - 8;
        // Matches either the English "of" or the French phrase, capturing the bytes used and the
        // capacity in both languages.
        const QRegularExpression numbers(QStringLiteral("(\\d+) (?:of|octets de donn\u00E9es cach\u00E9es "
                                                        "utilis\u00E9s sur) (\\d+)"));
        const QRegularExpressionMatch m = numbers.match(m_doc->statusText);
        QVERIFY2(m.hasMatch(), qPrintable(m_doc->statusText));
        const qint64 used = m.captured(1).toLongLong();
        QVERIFY(used > 0 && used < capacity);
        // The message rebuilt from the data row's shape with the captured numbers must match
        // exactly. It must also stay on the status bar for 10000 ms.
        QCOMPARE(m_doc->statusText, shape.arg(QDir::toNativeSeparators(path))
                                        .arg(QFileInfo(path).size() / 1000)
                                        .arg(used)
                                        .arg(m.captured(2)));
        QCOMPARE(m.captured(2).toLongLong(), capacity);
        QCOMPARE(m_doc->statusMs, 10000);
    }

    // The PNG writer's progress reaches the bar while the file is written.
    void progressBarFollowsTheWrite()
    {
        // A 1500 by 1200 picture gives the writer enough rows to report several steps.
        // valueChanged fires only when the value changes, so repeated values are not recorded.
        m_doc->visible.setPicture(noise(1500, 1200, 5));
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "progress");
        QList<int> values;
        connect(w.m_progressBar, &QProgressBar::valueChanged, this, [&values](int v) { values.append(v); });
        w.m_okButton->click();
        QVERIFY(QFile::exists(file("progress.png")));
        // At least three changes are expected: some progress, 100, then the reset to 0.
        QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size())));
        QCOMPARE(values.last(), 0); // reset once the file is written
        const QList<int> written = values.mid(0, values.size() - 1);
        for (qsizetype i = 1; i < written.size(); ++i)
            QVERIFY(written[i] > written[i - 1]);
        QCOMPARE(written.last(), 100);
    }

    void transparentCorner_data()
    {
        QTest::addColumn<QString>("corner");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("top left") << "TL" << 0 << 0;
        // The last pixel of the 300 by 200 default picture.
        QTest::newRow("bottom right") << "BR" << 299 << 199;
    }

    // The corner is painted before Encode, so its low bits still carry hidden data and the picture
    // reads as usual.
    void transparentCorner()
    {
        QFETCH(QString, corner);
        QFETCH(int, x);
        QFETCH(int, y);
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "corner");
        // findChild looks the corner button up by object name, which is why the data column holds
        // "TL" and "BR".
        w.findChild<QToolButton*>(corner)->click();
        w.m_okButton->click();
        Result<Picture> p = imaging::decodeFile(file("corner.png"));
        QVERIFY(p.ok());
        QVERIFY(p->hasAlpha());
        // Exactly one pixel is transparent (alpha 0); every other pixel is opaque (255).
        for (int yy = 0; yy < 200; ++yy)
            for (int xx = 0; xx < 300; ++xx) {
                const uint8_t a = p->alpha()[yy * 300 + xx];
                if (a != ((xx == x && yy == y) ? 0 : 255))
                    QFAIL(qPrintable(QString("alpha %1 at %2,%3").arg(a).arg(xx).arg(yy)));
            }
        const uint8_t* px = p->row(y) + 3 * x;
        // The first and third samples of the corner pixel must hold 24 once their lowest bit is
        // masked off. The lowest bit is left to the hidden data.
        QCOMPARE(int(px[0]) & 0xFE, 24 & 0xFE);
        QCOMPARE(int(px[2]) & 0xFE, 24 & 0xFE);
        QVERIFY(unpackFile(file("corner.png")).ok());
    }

    void calculateWritesIntoTempAndRestores()
    {
        SaveAsWindow w(*m_doc);
        w.show();
        // A copy of the visible picture, kept to prove that the trial write leaves the document's
        // picture as it was.
        const Picture before = m_doc->visible.picture();
        choose(w, ReservedGroup, "dest");
        // Compression level 0 and a corner are set; Calculate must write only the trial file,
        // never the destination.
        w.CompressV->setValue(0);
        w.BL->click();
        w.RUN->click();
        QVERIFY(!QFile::exists(file("dest.png")));
        const QString trial = m_free + "/Temp/SizeTest.png";
        QCOMPARE(w.calculateFile(), trial);
        QVERIFY(QFile::exists(trial));
        QCOMPARE(w.m_trialSizeLabel->text(), QString("Image size : %1 KB").arg(QFileInfo(trial).size() / 1000));
        // 300 * 200 * 3 = 180000 raw sample bytes, so a PNG larger than that proves level 0
        // reached the writer.
        QVERIFY(QFileInfo(trial).size() > 180000); // level 0: stored, not compressed
        QVERIFY(m_doc->visible.picture() == before);
        // The trial carries no header lines and no text.
        const payload::Unpacked measured = unpackFile(trial);
        QVERIFY(measured.ok());
        // Every header line of the trial is empty, so joining them gives an empty string.
        QVERIFY(measured.lines().join(QString()).isEmpty());
        QVERIFY(w.isVisible());
    }

    void tooLargeSaysSoAndChangesNothing()
    {
        // A 40 by 40 carrier holds 3 * 40 * 40 / 8 - 8 = 592 bytes, the figure the error must
        // quote. The JPEG of 40 by 30 noise plus the text needs at least four digits' worth.
        m_doc->visible.setPicture(noise(40, 40, 3));
        loadHiddenJpeg();
        m_doc->text = "text";
        ScopedTestDialogs d;
        SaveAsWindow w(*m_doc);
        w.show();
        const Picture before = m_doc->visible.picture();
        choose(w, ReservedGroup, "big");
        // A corner is chosen too; the picture must still equal its copy after the refusal.
        w.TL->click();
        d->expectError();
        w.m_okButton->click();
        QVERIFY(d->lastText().contains("can hold only 592 bytes"));
        QVERIFY(d->lastText().contains(QRegularExpression("need \\d{4,} bytes")));
        QVERIFY(w.isVisible());
        QVERIFY(m_doc->visible.picture() == before);
        QCOMPARE(m_doc->newDocumentCalls, 0);
        QVERIFY(!QFile::exists(file("big.png")));
    }

    // A folder that cannot be written, for root too: the destination lies under a regular file.
    void failedWriteIsReportedAndRestores()
    {
        // A regular file named blocker stands where a folder would be, so a destination under it
        // cannot be created. The error must name the full native path.
        QVERIFY(test::writeAll(file("blocker"), "not a folder"));
        ScopedTestDialogs d;
        SaveAsWindow w(*m_doc);
        w.show();
        const Picture before = m_doc->visible.picture();
        choose(w, ReservedGroup, "blocker/inside");
        d->expectError();
        w.m_okButton->click();
        const QString dest = QDir::toNativeSeparators(file("blocker/inside.png"));
        QVERIFY2(d->lastText().contains(dest), qPrintable(d->lastText()));
        QVERIFY(d->lastText().contains("Cannot write"));
        QVERIFY(w.isVisible());
        QVERIFY(m_doc->visible.picture() == before);
        QCOMPARE(m_doc->newDocumentCalls, 0);
    }

    // The destination folder can be typed: Return goes there, the tree follows and follows back, and
    // OK refuses a folder that does not exist rather than saving somewhere else.
    void typedFolder()
    {
        QVERIFY(QDir().mkpath(m_out + "/typed/deeper"));
        ScopedTestDialogs d;
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "typedname");
        // FolderEdit shows native separators, while Path keeps the '/' form.
        QCOMPARE(w.FolderEdit->text(), QDir::toNativeSeparators(m_out));

        w.FolderEdit->setText(m_out + "/typed/deeper");
        // Return confirms the typed folder: Path and the destination label follow it at once.
        QTest::keyClick(w.FolderEdit, Qt::Key_Return);
        QCOMPARE(w.Path->text(), m_out + "/typed/deeper");
        QCOMPARE(w.m_destinationLabel->text(), QDir::toNativeSeparators(m_out + "/typed/deeper/typedname.png"));
        // QTRY_COMPARE retries while the event loop runs, giving updates that arrive through
        // events time to land.
        QTRY_COMPARE(QFileInfo(w.destinationPath()).absolutePath(), m_out + "/typed/deeper");

        // Setting the folder from code writes it back into the edit.
        w.setFolder(m_out + "/typed");
        QCOMPARE(w.FolderEdit->text(), QDir::toNativeSeparators(m_out + "/typed"));

        // The typed folder does not exist. OK must refuse with an error naming it, keep Path on
        // the last confirmed folder and write nothing.
        w.FolderEdit->setText(m_out + "/nowhere");
        d->expectError();
        w.m_okButton->click();
        QVERIFY2(d->lastText().contains(QDir::toNativeSeparators(m_out + "/nowhere")), qPrintable(d->lastText()));
        QVERIFY(w.isVisible());
        QCOMPARE(w.Path->text(), m_out + "/typed");
        QVERIFY(!QFile::exists(m_out + "/typed/typedname.png"));
        QCOMPARE(m_doc->newDocumentCalls, 0);

        // Typed and not confirmed: OK saves there.
        w.FolderEdit->setText(m_out + "/typed/deeper");
        // The folder is typed but Return was not pressed; because it exists, OK saves there and
        // closes.
        w.m_okButton->click();
        QVERIFY(!w.isVisible());
        QVERIFY(QFile::exists(m_out + "/typed/deeper/typedname.png"));
    }

    void settingsAndHelp()
    {
        QStringList opened;
        {
            SaveAsWindow w(*m_doc);
            // The opener is replaced so that Help records the page it asks for instead of opening
            // anything.
            w.setPageOpener([&](const QString& page) {
                opened << page;
                return Status();
            });
            w.show();
            w.setFolder(m_out);
            w.CompressV->setValue(3);
            w.HelpButton->click();
            // The window is closed and then destroyed at the end of the block, before the settings
            // are read.
            w.close();
        }
        QCOMPARE(opened, QStringList{"/help-save-as"});
        SettingsFile& s = programSettings();
        // Each value lives under the "Save As" section. Clipping is expected to be "0" with no
        // corner chosen, and the "missing" default makes an absent key fail instead of passing.
        QCOMPARE(s.value("Save As", "CompressV.Value").value_or(""), QStringLiteral("3"));
        QCOMPARE(s.value("Save As", "Path.Caption").value_or(""), m_out);
        QCOMPARE(s.value("Save As", "Clipping").value_or("missing"), QStringLiteral("0"));
        // A second window must read back both the compression level and the folder.
        SaveAsWindow again(*m_doc);
        again.show();
        QCOMPARE(again.CompressV->value(), 3);
        QCOMPARE(again.m_destinationLabel->text(), QDir::toNativeSeparators(m_out));
    }

    void revealImageAndText()
    {
        loadHiddenJpeg();
        m_doc->text = QStringLiteral("Bonjour \u00E0 tous\n\nthird line\n");
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "road");
        // The Paeth filter and level 7 change only how the PNG is compressed; the tool must still
        // return the JPEG bytes exactly, along with the text's blank line and final newline.
        w.CBFilter->setCurrentIndex(2);
        w.CompressV->setValue(7);
        w.m_okButton->click();
        // runOrvelle starts the tool with the reader folder. A non-zero exit fails the case and
        // prints its stderr.
        test::Run r = test::runOrvelle({"reveal", "--reader-dir", m_reader, "--image-out", file("got.jpg"),
                                        "--text-out", file("got.txt"), file("road.png")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(test::readAll(file("got.jpg")), test::readAll(file("secret.jpg")));
        QCOMPARE(QString::fromUtf8(test::readAll(file("got.txt"))),
                 QStringLiteral("Bonjour \u00E0 tous\n\nthird line\n"));
    }

    void revealTextOnly()
    {
        m_doc->text = QStringLiteral("only words\n");
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, ReservedGroup, "words");
        w.m_okButton->click();
        test::Run r = test::runOrvelle({"reveal", "--reader-dir", m_reader, "--image-out", file("img.png"),
                                        "--text-out", file("words.txt"), file("words.png")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(test::readAll(file("words.txt")), QByteArray("only words\n"));
        // With no hidden picture, the Temp placeholder's bytes come out as the image, and the tool
        // reports that the picture holds text only.
        QCOMPARE(test::readAll(file("img.png")), test::readAll(m_free + "/Temp/Temp.png"));
        QVERIFY2(r.out.contains("Hidden image: none (text only)"), qPrintable(r.out));
    }

    // "Send last key" then Save As: a reader holding the group's first key learns the newest one,
    // and then opens an ordinary picture of the group.
    void keySendingPictureTeachesTheReader()
    {
        ScopedTestDialogs d;
        ContactWindow contacts(*m_doc);
        contacts.show();
        // The group is built through the contact window's own buttons. A new group gets one key,
        // addKey gives a second, and "send last key" switches the document's access mode to
        // KeySending.
        contacts.newGroupField->setText("Crew");
        contacts.addGroupButton->click();
        contacts.addKeyButton->click();
        const QStringList keys = contacts.store().group("Crew")->keys;
        QCOMPARE(keys.size(), 2);
        contacts.sendLastKeyButton->click();
        QVERIFY(m_doc->access == payload::AccessMode::KeySending);

        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, "Crew", "sendkey");
        w.m_okButton->click();
        QVERIFY(!w.isVisible());
        const payload::Unpacked u = unpackFile(file("sendkey.png"), keys);
        QVERIFY(u.ok());
        QVERIFY(u.sealed);
        // The first header line is "1" for a key-sending picture, against "0" for an ordinary one.
        QCOMPARE(u.lines().mid(0, 4), (QStringList{"1", "8", keys[0], keys[1]}));

        // The reader does not know the group yet.
        QVERIFY(test::runOrvelle({"reveal", "--reader-dir", m_reader, file("sendkey.png")}).code != 0);
        // The first key is exported with a password and three empty fields. The import reads the
        // same four answers from standard input, one per line.
        QVERIFY(contacts.store().exportKey("Crew", 0, {"1234567890", "", "", ""}, file("first.cc")).ok());
        QCOMPARE(
            test::runOrvelle({"key", "import", "--reader-dir", m_reader, file("first.cc")}, "1234567890\n\n\n\n").code,
            0);
        // With --add-key the reader takes the key carried in the picture. It is stored in
        // IDKey.cc, read back below with the list-file password.
        test::Run taught = test::runOrvelle({"reveal", "--reader-dir", m_reader, "--add-key", file("sendkey.png")});
        QVERIFY2(taught.code == 0, qPrintable(taught.err));
        QVERIFY(taught.out.contains("The ID key has been saved."));
        Result<QStringList> store =
            listfile::ListFile(InstallationConstants().listFilePassword()).read(m_reader + "/Config/IDKey.cc");
        QVERIFY(store.ok());
        QVERIFY(store->contains(keys[1]));

        // An ordinary picture of the group now opens: the reader holds the newest key.
        m_doc->visible.setPicture(noise(300, 200, 9));
        m_doc->text = "for the crew\n";
        SaveAsWindow again(*m_doc);
        again.show();
        choose(again, "Crew", "ordinary");
        again.m_okButton->click();
        test::Run r = test::runOrvelle(
            {"reveal", "--reader-dir", m_reader, "--text-out", file("crew.txt"), file("ordinary.png")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(test::readAll(file("crew.txt")), QByteArray("for the crew\n"));
    }

    // The seal box: on by default for other groups, off and out of reach for the reserved group,
    // forced for a key-sending picture; the user's choice is what the settings keep.
    void sealChoice_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("keySending");
        QTest::addColumn<QString>("choice"); // the stored choice before the window opens; empty: none yet
        QTest::addColumn<bool>("untick");    // the user unticks the box when it can be unticked
        QTest::addColumn<bool>("boxEnabled");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<QString>("storedChoice");
        QTest::newRow("other group, as it opens") << "Team" << false << "" << false << true << true << "TRUE";
        QTest::newRow("other group, unticked") << "Team" << false << "" << true << true << false << "FALSE";
        QTest::newRow("reserved group") << ReservedGroup << false << "" << false << false << false << "TRUE";
        QTest::newRow("key-sending, the user's choice off")
            << "Team" << true << "FALSE" << true << false << true << "FALSE";
    }

    void sealChoice()
    {
        QFETCH(QString, group);
        QFETCH(bool, keySending);
        QFETCH(QString, choice);
        QFETCH(bool, untick);
        QFETCH(bool, boxEnabled);
        QFETCH(bool, sealed);
        QFETCH(QString, storedChoice);
        // Every case shares one settings.ini, so the stored seal choice is cleared first and again
        // at the end.
        programSettings().remove("Save As", "SealBox.Checked");
        if (!choice.isEmpty())
            programSettings().setValue("Save As", "SealBox.Checked", choice);
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        // Team gets two keys, so its first and last keys differ and the key that sealed can be
        // told apart.
        QVERIFY(store.addKey("Team", {}).ok());
        const QStringList keys = store.group(group)->keys;
        m_doc->text = QStringLiteral("sealed or not\n");
        m_doc->access = keySending ? payload::AccessMode::KeySending : payload::AccessMode::Ordinary;
        {
            SaveAsWindow w(*m_doc);
            w.show();
            // The box starts ticked unless "FALSE" is stored, and it is always ticked for a
            // key-sending picture.
            QCOMPARE(w.SealBox->isChecked(), keySending || choice != "FALSE");
            QCOMPARE(w.SealBox->text(), QStringLiteral("Seal for the group's key holders"));
            choose(w, group, "sealchoice");
            // The untick is skipped when the box is disabled. The key-sending row asks for it, yet
            // stays sealed.
            if (untick && w.SealBox->isEnabled())
                w.SealBox->click();
            QCOMPARE(w.SealBox->isEnabled(), boxEnabled);
            QCOMPARE(w.SealBox->isChecked(), sealed);
            QCOMPARE(w.willSeal(), sealed);
            w.m_okButton->click();
            QVERIFY(!w.isVisible());
        }
        // The choice is written when the window goes away. The reserved group's forced off leaves
        // "TRUE" in place, and the key-sending picture's forced on does not overwrite the stored
        // "FALSE".
        QCOMPARE(programSettings().value("Save As", "SealBox.Checked").value_or(""), storedChoice);
        // A key-sending picture is sealed under the group's first key, so that the new key inside
        // travels sealed; any other under the newest key.
        if (sealed) {
            const QString sealKey = keySending ? keys.first() : keys.last();
            QVERIFY(unpackFile(file("sealchoice.png"), {sealKey}).ok());
            // The other key must fail, which proves which of the two keys sealed the picture.
            if (keys.first() != keys.last())
                QVERIFY(!unpackFile(file("sealchoice.png"), {keySending ? keys.last() : keys.first()}).ok());
        }

        Result<Picture> saved = imaging::decodeFile(file("sealchoice.png"));
        QVERIFY(saved.ok());
        const payload::Unpacked raw = payload::unpack(saved->rasterView());
        // Without keys, unpack reports Sealed for a sealed picture and Ok for an unsealed one.
        QCOMPARE(raw.status, sealed ? payload::UnpackStatus::Sealed : payload::UnpackStatus::Ok);
        const payload::Unpacked opened = unpackFile(file("sealchoice.png"), keys);
        QVERIFY(opened.ok());
        QCOMPARE(opened.sealed, sealed);
        QCOMPARE(opened.lines().mid(0, 4),
                 (QStringList{keySending ? "1" : "0", "8", keys.first(), keys.last()}));
        programSettings().remove("Save As", "SealBox.Checked");
    }

    // The seal box in French, and the choice it starts with read back from the settings.
    void sealChoiceIsRestored()
    {
        // "FALSE" is stored, so the box opens unticked. The reserved group then rules out a seal
        // regardless of the box.
        programSettings().setValue("Save As", "SealBox.Checked", "FALSE");
        m_doc->language = 1;
        {
            SaveAsWindow w(*m_doc);
            w.show();
            // The French caption is split over two lines by a newline.
            QCOMPARE(w.SealBox->text(), QStringLiteral("Sceller pour les d\u00E9tenteurs\nde la cl\u00E9 du groupe"));
            QVERIFY(!w.SealBox->isChecked());
            choose(w, ReservedGroup, "x");
            QVERIFY(!w.willSeal());
        }
        programSettings().remove("Save As", "SealBox.Checked");
    }

    // The stealth box: within reach only beside a seal the user chose, off until asked for; the
    // user's choice is what the settings keep, and the document's report is told what OK would
    // write while a group is chosen, the remembered choice otherwise.
    void stealthChoice_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("keySending");
        QTest::addColumn<QString>("storedStealth"); // before the window opens; empty: none yet
        // A space-separated list of "seal" and "stealth" clicks, applied in order after the group
        // is chosen.
        QTest::addColumn<QString>("clicks");        // what the user clicks once the group is chosen
        QTest::addColumn<bool>("boxEnabled");
        QTest::addColumn<bool>("boxChecked");
        QTest::addColumn<bool>("reportWhileOpen");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<bool>("reportAfter");
        QTest::newRow("other group, as it opens")
            << "Team" << false << "" << "" << true << false << false << "FALSE" << false;
        QTest::newRow("other group, ticked")
            << "Team" << false << "" << "stealth" << true << true << true << "TRUE" << true;
        QTest::newRow("ticked, then unticked")
            << "Team" << false << "" << "stealth stealth" << true << false << false << "FALSE" << false;
        QTest::newRow("stored choice comes back")
            << "Team" << false << "TRUE" << "" << true << true << true << "TRUE" << true;
        // Unticking the seal disables and unticks stealth, while the stored stealth choice stays
        // "TRUE". The report after closing is then false, as with "stealth without the seal" in
        // the restore case below.
        QTest::newRow("seal unticked") << "Team" << false << "TRUE" << "seal" << false << false << false << "TRUE"
                                       << false;
        QTest::newRow("seal unticked and ticked again")
            << "Team" << false << "TRUE" << "seal seal" << true << true << true << "TRUE" << true;
        // The reserved group keeps stealth out of reach while it is open. After closing, the
        // stored "TRUE" together with an untouched seal choice makes the report true.
        QTest::newRow("reserved group")
            << ReservedGroup << false << "TRUE" << "" << false << false << false << "TRUE" << true;
        QTest::newRow("key-sending picture") << "Team" << true << "TRUE" << "" << false << false << false << "TRUE"
                                             << true;
    }

    void stealthChoice()
    {
        QFETCH(QString, group);
        QFETCH(bool, keySending);
        QFETCH(QString, storedStealth);
        QFETCH(QString, clicks);
        QFETCH(bool, boxEnabled);
        QFETCH(bool, boxChecked);
        QFETCH(bool, reportWhileOpen);
        QFETCH(QString, storedAfter);
        QFETCH(bool, reportAfter);
        // Both stored choices are cleared, so each row starts only from its own stored stealth
        // value.
        programSettings().remove("Save As", "SealBox.Checked");
        programSettings().remove("Save As", "StealthBox.Checked");
        if (!storedStealth.isEmpty())
            programSettings().setValue("Save As", "StealthBox.Checked", storedStealth);
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        QVERIFY(store.addKey("Team", {}).ok());
        m_doc->text = QStringLiteral("stealthy or not\n");
        m_doc->access = keySending ? payload::AccessMode::KeySending : payload::AccessMode::Ordinary;
        {
            SaveAsWindow w(*m_doc);
            w.show();
            // No group yet: nothing to seal, so nothing to make stealthy.
            QVERIFY(!w.StealthBox->isEnabled());
            QVERIFY(!w.StealthBox->isChecked());
            choose(w, group, "stealthchoice");
            // Each box must be enabled when it is clicked, otherwise the row fails and names the
            // click.
            for (const QString& click : clicks.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                QCheckBox* box = click == QLatin1String("seal") ? w.SealBox : w.StealthBox;
                QVERIFY2(box->isEnabled(), qPrintable(click));
                box->click();
            }
            QCOMPARE(w.StealthBox->isEnabled(), boxEnabled);
            QCOMPARE(w.StealthBox->isChecked(), boxChecked);
            QCOMPARE(w.willStealth(), boxChecked);
            // While the window is open, the document's stealth flag reports what OK would write.
            QCOMPARE(m_doc->stealth, reportWhileOpen);
            // A stealth carrier has no transparent corner to offer.
            for (QToolButton* corner : {w.TL, w.TR, w.BL, w.BR})
                QCOMPARE(corner->isEnabled(), !boxChecked);
            // Cancel rather than OK: the stored choice and the report must still be updated when
            // the window closes.
            w.m_cancelButton->click();
            QVERIFY(!w.isVisible());
        }
        QCOMPARE(programSettings().value("Save As", "StealthBox.Checked").value_or(""), storedAfter);
        QCOMPARE(m_doc->stealth, reportAfter);
        programSettings().remove("Save As", "StealthBox.Checked");
    }

    // Before the window is ever shown, the main window learns the remembered choice: stealth counts
    // only together with the seal.
    void stealthChoiceIsRestoredBeforeShowing_data()
    {
        QTest::addColumn<QString>("storedSeal");
        QTest::addColumn<QString>("storedStealth");
        QTest::addColumn<bool>("stealth");
        QTest::newRow("nothing stored") << "" << "" << false;
        QTest::newRow("stealth") << "" << "TRUE" << true;
        QTest::newRow("stealth without the seal") << "FALSE" << "TRUE" << false;
        QTest::newRow("seal alone") << "TRUE" << "FALSE" << false;
    }

    void stealthChoiceIsRestoredBeforeShowing()
    {
        QFETCH(QString, storedSeal);
        QFETCH(QString, storedStealth);
        QFETCH(bool, stealth);
        programSettings().remove("Save As", "SealBox.Checked");
        programSettings().remove("Save As", "StealthBox.Checked");
        if (!storedSeal.isEmpty())
            programSettings().setValue("Save As", "SealBox.Checked", storedSeal);
        if (!storedStealth.isEmpty())
            programSettings().setValue("Save As", "StealthBox.Checked", storedStealth);
        // The flag starts opposite to the expected value, so the comparison proves
        // restoreStealthChoice wrote it without the window being shown.
        m_doc->stealth = !stealth;
        SaveAsWindow w(*m_doc);
        w.restoreStealthChoice();
        QCOMPARE(m_doc->stealth, stealth);
        programSettings().remove("Save As", "SealBox.Checked");
        programSettings().remove("Save As", "StealthBox.Checked");
    }

    void stealthCaption_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::newRow("English") << 0 << "Stealth (harder to detect, less room)";
        QTest::newRow("French") << 1 << QString::fromUtf8("Furtif (plus difficile \u00E0 d\u00E9tecter, moins de place)");
    }

    void stealthCaption()
    {
        QFETCH(int, language);
        QFETCH(QString, caption);
        m_doc->language = language;
        SaveAsWindow w(*m_doc);
        w.show();
        // The French caption is broken in two to stay within the window's fixed width.
        QCOMPARE(w.StealthBox->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), caption);
        // The caption's preferred width must fit the box's actual width.
        QVERIFY(w.StealthBox->sizeHint().width() <= w.StealthBox->width());
        // Right under the seal box it follows, and next to it in the tab order.
        QCOMPARE(w.SealBox->nextInFocusChain(), static_cast<QWidget*>(w.StealthBox));
        QVERIFY(w.StealthBox->geometry().top() > w.SealBox->geometry().top());
    }

    // Save As -> stealth carrier: the group's newest key finds the archive in the pixels, the
    // ordinary reading finds nothing at all, and `orvelle reveal` answers "no hidden data" until the
    // reader holds the key, then gives back the same image and text.
    void stealthRoadToTheTool_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::newRow("image and text") << true;
        QTest::newRow("text only") << false;
    }

    void stealthRoadToTheTool()
    {
        QFETCH(bool, withImage);
        // "TRUE" is stored, so the stealth box starts ticked once Team is chosen.
        programSettings().setValue("Save As", "StealthBox.Checked", "TRUE");
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        QVERIFY(store.addKey("Team", {}).ok());
        const QStringList keys = store.group("Team")->keys;
        if (withImage)
            loadHiddenJpeg();
        m_doc->text = QStringLiteral("\u00E0 garder pour nous\n");
        // A 600 by 400 carrier leaves more room than the default 300 by 200.
        m_doc->visible.setPicture(noise(600, 400, 3));
        {
            ScopedTestDialogs dialogs;
            SaveAsWindow w(*m_doc);
            w.show();
            choose(w, "Team", "stealthy");
            QVERIFY(w.StealthBox->isChecked());
            w.m_okButton->click();
            // If the window stays open, the dialog text is printed to explain why.
            QVERIFY2(!w.isVisible(), qPrintable(dialogs->lastText()));
            QVERIFY(m_doc->statusText.contains(QStringLiteral("stealthy.png")));
        }
        programSettings().remove("Save As", "StealthBox.Checked");

        Result<Picture> saved = imaging::decodeFile(file("stealthy.png"));
        QVERIFY(saved.ok());
        const payload::Unpacked ordinary = payload::unpack(saved->rasterView());
        QVERIFY(!ordinary.ok());
        QCOMPARE_NE(ordinary.status, payload::UnpackStatus::Sealed);
        // The first key alone cannot open the carrier. With both keys, keyIndex is 1, the position
        // of the newest key in the list passed.
        QVERIFY(!stealth::open(saved->rasterView(), saved->alpha(), {keys.first()}).ok());
        const stealth::Opened opened = stealth::open(saved->rasterView(), saved->alpha(), {keys.first(), keys.last()});
        QCOMPARE(opened.keyIndex, 1);

        const QStringList reveal{"reveal", "--reader-dir", m_reader, "--image-out", file("got.img"), "--text-out",
                                 file("got.txt"), file("stealthy.png")};
        const test::Run refused = test::runOrvelle(reveal);
        // The tool exits with code 3 while the reader lacks the key, and it writes no text file.
        // The newest key (index 1) is then exported and imported, after which the reveal succeeds.
        QCOMPARE(refused.code, 3);
        QVERIFY(!QFile::exists(file("got.txt")));
        QVERIFY(store.exportKey("Team", 1, {"1234567890", "", "", ""}, file("team.cc")).ok());
        const test::Run imported =
            test::runOrvelle({"key", "import", "--reader-dir", m_reader, file("team.cc")}, "1234567890\n\n\n\n");
        QCOMPARE(imported.code, 0);
        const test::Run r = test::runOrvelle(reveal);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The tool's output reports that the picture is a stealth carrier.
        QVERIFY(r.out.contains("Stealth: yes"));
        QCOMPARE(QString::fromUtf8(test::readAll(file("got.txt"))), QStringLiteral("\u00E0 garder pour nous\n"));
        QCOMPARE(test::readAll(file("got.img")),
                 test::readAll(withImage ? file("secret.jpg") : m_free + "/Temp/Temp.png"));
    }

    // What fits the picture's room but not its stealth budget is refused with both sizes, and
    // nothing is written; the window stays open for the user to choose again.
    void stealthOverTheBudgetSaysSo()
    {
        programSettings().setValue("Save As", "StealthBox.Checked", "TRUE");
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        QVERIFY(store.addKey("Team", {}).ok());
        Result<QByteArray> jpg = imaging::encodeJpeg(noise(120, 90, 7));
        QVERIFY(jpg.ok());
        Picture visible = m_doc->visible.picture();
        // Room comes from GetHiddenDataSpace and the budget from stealth::capacity with no alpha.
        // The 120 by 90 JPEG must exceed the budget yet be at least 2000 bytes below the room, so
        // only stealth refuses it.
        const qint64 room = GetHiddenDataSpace(visible.rasterView());
        const qint64 budget = stealth::capacity(visible.rasterView(), nullptr);
        QVERIFY2(jpg->size() > budget && jpg->size() + 2000 < room, qPrintable(QString::number(jpg->size())));
        QVERIFY(test::writeAll(file("big.jpg"), *jpg));
        m_doc->hidden.setPicture(noise(120, 90, 7));
        m_doc->hiddenPath = file("big.jpg");
        m_doc->formatCode = payload::FormatJpeg;
        m_doc->text = QStringLiteral("words\n");
        ScopedTestDialogs dialogs;
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, "Team", "toolarge");
        dialogs->expectError();
        w.m_okButton->click();
        QVERIFY(w.isVisible());
        // Exactly one dialog: the refusal.
        QCOMPARE(dialogs->shown().size(), size_t(1));
        const QString message = dialogs->lastText();
        QVERIFY2(message.startsWith("The hidden data need ") && message.contains(QString::number(budget)) &&
                     message.contains("Save without Stealth") && message.endsWith("Nothing was saved."),
                 qPrintable(message));
        QVERIFY(!QFile::exists(file("toolarge.png")));
        // Without stealth the same document fits.
        w.StealthBox->click();
        w.m_okButton->click();
        QVERIFY2(!w.isVisible(), qPrintable(dialogs->lastText()));
        QVERIFY(QFile::exists(file("toolarge.png")));
        programSettings().remove("Save As", "StealthBox.Checked");
    }

    // A stealth save refused is said in the window's language, whatever the kind of refusal: over the
    // budget, or a picture whose samples are nearly all at 0 or 255 (which has no budget at all, and
    // is told so rather than that it holds 0 bytes).
    void stealthRefusalInTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("saturated"); // the visible picture is black but for a few samples
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QString nothingSaved = QString::fromUtf8("Rien n'a été enregistré.");
        QTest::newRow("over the budget, English") << 0 << false << "The hidden data need " << "Nothing was saved.";
        QTest::newRow("over the budget, French")
            << 1 << false << QString::fromUtf8("Les données cachées occupent ") << nothingSaved;
        QTest::newRow("too few usable samples, English")
            << 0 << true << "Too few of this visible image's colour samples can carry stealth data: only 3000 of its "
                            "180000 visible samples"
            << "Save without Stealth, or choose another visible image. Nothing was saved.";
        QTest::newRow("too few usable samples, French")
            << 1 << true
            << QString::fromUtf8("Trop peu d'échantillons de couleur de cette image visible peuvent porter des "
                                 "données furtives : seuls 3000 de ses 180000 échantillons visibles")
            << QString::fromUtf8("Enregistrez sans Furtif, ou choisissez une autre image visible. ") + nothingSaved;
    }

    void stealthRefusalInTheWindowsLanguage()
    {
        QFETCH(int, language);
        QFETCH(bool, saturated);
        QFETCH(QString, start);
        QFETCH(QString, end);
        programSettings().setValue("Save As", "StealthBox.Checked", "TRUE");
        // The guard removes the stored choice even when a failed check returns early from the
        // case.
        const auto forget = qScopeGuard([] { programSettings().remove("Save As", "StealthBox.Checked"); });
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        m_doc->language = language;
        m_doc->text = QStringLiteral("words\n");
        // Rows 0, 3, 6 and 9 start with all 900 samples at 128, and every other sample is 0.
        // Zeroing samples 750 to 899 of those four rows leaves 4 * 750 = 3000 at 128, out of 300 *
        // 200 * 3 = 180000, the two numbers the French and English messages quote.
        if (saturated) {
            // 300 x 200: 180 000 samples, of which 3 000 at 128 and the rest at 0.
            Picture dark(300, 200);
            for (int y = 0; y < 200; ++y)
                std::fill(dark.row(y), dark.row(y) + 900, uint8_t(y < 10 ? (y % 3 == 0 ? 128 : 0) : 0));
            for (int y = 0; y < 10; y += 3)
                std::fill(dark.row(y) + 750, dark.row(y) + 900, uint8_t(0));
            m_doc->visible.setPicture(dark);
        } else {
            // Otherwise the visible picture stays as init made it, and a JPEG too big for the
            // stealth budget is hidden.
            Result<QByteArray> jpg = imaging::encodeJpeg(noise(120, 90, 7));
            QVERIFY(jpg.ok());
            QVERIFY(test::writeAll(file("big.jpg"), *jpg));
            m_doc->hidden.setPicture(noise(120, 90, 7));
            m_doc->hiddenPath = file("big.jpg");
            m_doc->formatCode = payload::FormatJpeg;
        }
        ScopedTestDialogs dialogs;
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, "Team", "refused");
        QVERIFY(w.willStealth());
        dialogs->expectError();
        w.m_okButton->click();
        QVERIFY(w.isVisible());
        QCOMPARE(dialogs->shown().size(), size_t(1));
        const QString message = dialogs->lastText();
        QVERIFY2(message.startsWith(start) && message.endsWith(end), qPrintable(message));
        QVERIFY(!QFile::exists(file("refused.png")));
    }

    // "Calculate" measures the file OK writes: the ordinary and sealed writers clear the low bits past
    // the payload, a stealth carrier keeps the picture's own, so each trial is written the way its
    // save will be. The picture is smooth with noisy low bits, where the two ways differ most.
    void calculateMeasuresTheFormChosen_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("stealthy");
        QTest::newRow("ordinary") << QString(ReservedGroup) << false;
        QTest::newRow("sealed") << "Team" << false;
        QTest::newRow("stealth") << "Team" << true;
    }

    void calculateMeasuresTheFormChosen()
    {
        QFETCH(QString, group);
        QFETCH(bool, stealthy);
        // Every row stores its stealth value. The stealth row needs "TRUE" and the others "FALSE",
        // so the sealed row measures a sealed, non-stealth save.
        programSettings().setValue("Save As", "StealthBox.Checked", stealthy ? "TRUE" : "FALSE");
        const auto forget = qScopeGuard([] { programSettings().remove("Save As", "StealthBox.Checked"); });
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        Picture visible(600, 400);
        uint32_t seed = 9;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 1800; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The high seven bits follow a smooth gradient, and the lowest bit is random. For
                // example, x = 0 and y = 0 give 20 or 21, and neighbouring bytes differ by little,
                // so what the writers do with the low bits decides most of the size.
                visible.row(y)[x] = uint8_t(((x / 3 + y) / 4 + 20) & 0xfe) | uint8_t((seed >> 16) & 1);
            }
        m_doc->visible.setPicture(visible);
        m_doc->text = QStringLiteral("a few words\n");
        ScopedTestDialogs dialogs;
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, group, "measured");
        QCOMPARE(w.willStealth(), stealthy);
        // The combo index is taken from the PngFilter value, which assumes the combo lists filters
        // in the enum's order.
        w.CBFilter->setCurrentIndex(int(imaging::PngFilter::Sub)); // the smooth part costs next to nothing
        w.RUN->click();
        QVERIFY2(dialogs->shown().empty(), qPrintable(dialogs->lastText()));
        // calculateFile gives the trial's path; its size in KB must match the label.
        const qint64 trial = QFileInfo(w.calculateFile()).size();
        QCOMPARE(w.m_trialSizeLabel->text(), QString("Image size : %1 KB").arg(trial / 1000));
        w.m_okButton->click();
        QVERIFY2(!w.isVisible(), qPrintable(dialogs->lastText()));
        const qint64 saved = QFileInfo(file("measured.png")).size();
        // Within 1 %: OK adds only the header lines and the text (before, a stealth trial came out 7 %
        // short of its save).
        QVERIFY2(qAbs(trial - saved) * 100 < saved, qPrintable(QStringLiteral("trial %1, saved %2").arg(trial).arg(saved)));
        if (stealthy) {
            // The trial is a stealth carrier that no key of the group opens: it was drawn for the trial.
            Result<Picture> measured = imaging::decodeFile(w.calculateFile());
            QVERIFY(measured.ok());
            // Neither the ordinary reading nor any Team key opens the trial.
            QVERIFY(!payload::unpack(measured->rasterView()).ok());
            QVERIFY(!stealth::open(measured->rasterView(), measured->alpha(), store.group("Team")->keys).ok());
        }
    }

    // Save As -> PNG file -> orvelle reveal for a sealed picture: refused until the reader holds the
    // group's newest key, then the same image and text come back.
    void sealedRoadToTheTool_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::newRow("image and text") << true;
        QTest::newRow("text only") << false;
    }

    void sealedRoadToTheTool()
    {
        QFETCH(bool, withImage);
        ContactsStore store(m_free + "/Contacts", InstallationConstants().listFilePassword());
        QVERIFY(store.addGroup("Team", {}).ok());
        QVERIFY(store.addKey("Team", {}).ok());
        if (withImage)
            loadHiddenJpeg();
        m_doc->text = QStringLiteral("\u00E0 garder pour nous\n");
        SaveAsWindow w(*m_doc);
        w.show();
        choose(w, "Team", "team");
        // With Team chosen and no stored "FALSE", the window will seal.
        QVERIFY(w.willSeal());
        w.m_okButton->click();
        QVERIFY(!w.isVisible());

        const QStringList reveal{"reveal", "--reader-dir", m_reader, "--image-out", file("got.img"), "--text-out",
                                 file("got.txt"), file("team.png")};
        const test::Run refused = test::runOrvelle(reveal);
        // Refused with code 3 and no text written. After the newest key (index 1) is imported, the
        // same command succeeds and reports "Sealed: yes".
        QCOMPARE(refused.code, 3);
        QVERIFY(!QFile::exists(file("got.txt")));
        QVERIFY(store.exportKey("Team", 1, {"1234567890", "", "", ""}, file("team.cc")).ok());
        const test::Run imported =
            test::runOrvelle({"key", "import", "--reader-dir", m_reader, file("team.cc")}, "1234567890\n\n\n\n");
        QCOMPARE(imported.code, 0);
        const test::Run r = test::runOrvelle(reveal);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains("Sealed: yes"));
        QCOMPARE(QString::fromUtf8(test::readAll(file("got.txt"))), QStringLiteral("\u00E0 garder pour nous\n"));
        QCOMPARE(test::readAll(file("got.img")),
                 test::readAll(withImage ? file("secret.jpg") : m_free + "/Temp/Temp.png"));
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot, calling
// initTestCase once and init before every case and every data row.
QTEST_MAIN(TestSaveAs)
#include "test_saveas.moc"
