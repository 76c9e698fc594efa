// The ThumbLink panel of the reader main window, over files made by `orvelle thumblink make` and a
// small HTTP server of the test's own on 127.0.0.1.
#include "readerfixture.h"

#include "common/mrumenu.h"
#include "common/progress.h"
#include "core/contacts.h"
#include "imaging/formats/urlloader.h"
#include "imaging/widgets/imageview.h"
#include "reader/readerwindow.h"
#include "reader/thumbpanel.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSplitter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Serves a fixed body per path; "/garbage.png" answers with no HTTP at all; a hanging path gets no
// answer; anything else is a 404.
class PathServer : public QTcpServer
{
public:
    // Response body per request path; the handler looks paths up exactly as they appear in the
    // request line, for example "/tl.png".
    QMap<QByteArray, QByteArray> bodies;
    // Paths for which a request is read and recorded but never answered or disconnected, so the
    // client waits until its own timeout or a cancel.
    QList<QByteArray> hanging;
    QList<QByteArray> requested; // every path asked for, in order

    // Listens on the loopback address with a port the system picks; url() reads that port back, so
    // tests never depend on a fixed port.
    PathServer() { QVERIFY(listen(QHostAddress::LocalHost)); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

protected:
    void incomingConnection(qintptr handle) override
    {
        // The socket is parented to the server, so it lives until the server is destroyed even
        // after it disconnects.
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        // The request may arrive over several readyRead signals; the shared buffer outlives each
        // call of the handler and gathers the pieces for this one connection.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // Nothing is answered until the blank line that ends the headers has arrived; an
            // incomplete request just waits for more data.
            if (!request->contains("\r\n\r\n"))
                return;
            // The request line "GET /tl.png HTTP/1.1" splits on spaces into "GET", "/tl.png" and
            // "HTTP/1.1"; index 1 is the path, and value() yields an empty array if there is no
            // second token.
            const QByteArray path = request->split(' ').value(1);
            // Recorded before any answer is chosen, so hanging and 404 paths are counted too; the
            // forgotten-download test compares this count across sessions.
            requested << path;
            // Returning here leaves the socket open with no reply, which keeps a download in
            // progress for the cancel tests.
            if (hanging.contains(path))
                return;
            if (path == "/garbage.png") {
                // Bytes that are not an HTTP status line, so the client's network layer fails with
                // its own error text rather than an HTTP status.
                socket->write("\x01\x02 this is no answer a web server would give\r\n\r\n");
            } else if (bodies.contains(path)) {
                const QByteArray body = bodies.value(path);
                // Content-Length matches the body exactly and Connection: close is sent, so the
                // client can take the body as complete when the server disconnects.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
            } else {
                // Any path neither hanging nor served gets an empty 404, which the download tests
                // expect reported as "404 Not Found".
                socket->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            }
            // Closes after every answered request; a hanging path never reaches this line.
            socket->disconnectFromHost();
        });
    }
};

// Compared word for word with the information box shown when a file is refused for any reason
// other than an empty key store.
const QString UnknownText = QStringLiteral(
    "This image does not contain any ThumbLink files or you do not have the necessary permission to decrypt it.");
// Shown instead of the refusal above whenever the reader's key list has no entries, whatever the
// file holds.
const QString EmptyStoreText = QStringLiteral("Your list of identification keys is empty.");

} // namespace

class TestThumbPanel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Folder of the composing installation whose tool run makes every test file and whose contacts
    // hold the Family group keys.
    QString m_free;
    // Reader installation folder for the current test run, replaced by a fresh one before each
    // run.
    QString m_reader;
    // One server for the whole test class; tests add bodies or hanging paths to it and must remove
    // what would disturb later tests.
    PathServer m_server;
    // Counter that numbers the per-run installations r1, r2 and so on, so no run sees settings,
    // keys or recent lists written by an earlier one.
    int m_case = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Dereferences the window's panel pointer, relying on every ReaderWindow having created its
    // panel.
    static ThumbLinkPanel& panel(ReaderWindow& w) { return *w.thumbLinkPanel(); }

    // Answers yes ahead of time to any question raised while closing, then requires the window to
    // accept the close, so each session ends and saves its state before the next window is built.
    void closeReader(ScopedTestDialogs& d, ReaderWindow& w)
    {
        d->answerQuestion(true);
        QVERIFY(w.close());
    }

private slots:
    void initTestCase()
    {
        // Every file of the test class lives in this temporary folder, removed when the test
        // object is destroyed.
        QVERIFY(m_dir.isValid());
        QVERIFY(makeInstallation(file("composer")));
        m_free = file("composer/Orvelle Free");
        // A noisy carrier picture gives the embedding room to hide data, unlike the smooth
        // pictures used as thumbnails.
        QVERIFY(writePng(file("carrier.png"), noisePicture(420, 320, 4)));
        // Smooth pictures: their thumbnails compress well enough for three to fit in the carrier.
        QVERIFY(writeAll(file("pic1.png"), pngBytes(300, 200, 5)));
        QVERIFY(writeAll(file("pic2.png"), pngBytes(150, 300, 6)));
        QVERIFY(writeAll(file("t.txt"), "words behind the link\n"));
        // linked.png carries pic1 as its visible picture and the text file hidden for the VISIBLE
        // BY ALL READER group; it is what the first thumbnail's link points to.
        QCOMPARE(orvelleTool({"hide", "--composer-dir", m_free, "--visible", file("pic1.png"), "--text", file("t.txt"),
                              "--group", "VISIBLE BY ALL READER", "--out", file("linked.png")})
                     .code,
                 0);
        // Served so that the first thumbnail's link and the double-click test can download it.
        m_server.bodies.insert("/linked.png", readAll(file("linked.png")));

        // Each entry is picture|link|note: pic1 linked to the served linked.png with an accented
        // note, pic2 with no link and a note, and pic1 again linked to port 1 on the loopback
        // address, where the double-click test expects no answer, with an empty note.
        const ToolRun made = orvelleTool(
            {"thumblink", "make", "--composer-dir", m_free, "--group", "VISIBLE BY ALL READER", "--carrier",
             file("carrier.png"), "--out", file("tl.png"),
             file("pic1.png") + "|" + m_server.url("/linked.png") + QString::fromUtf8("|première note ✓"),
             file("pic2.png") + "||sans lien", file("pic1.png") + "|http://127.0.0.1:1/gone.png|"});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        // tl.png is served too, for opening from a dropped link and for the slow download.
        m_server.bodies.insert("/tl.png", readAll(file("tl.png")));

        // Creates the Family group in the composer only; new reader installations do not hold its
        // key unless a test adds it.
        QCOMPARE(orvelleTool({"group", "add", "--composer-dir", m_free, "Family"}).code, 0);
        // Sealed set for the Family group, one thumbnail with link "u" and note "n", used to check
        // refusal without the key and opening with it.
        QCOMPARE(orvelleTool({"thumblink", "make", "--composer-dir", m_free, "--group", "Family", "--carrier",
                              file("carrier.png"), "--out", file("family.png"), file("pic2.png") + "|u|n"})
                     .code,
                 0);
        // Same group and content without sealing, so the reader must open it without calling it
        // sealed.
        QCOMPARE(
            orvelleTool({"thumblink", "make", "--composer-dir", m_free, "--group", "Family", "--no-seal", "--carrier",
                         file("carrier.png"), "--out", file("family-plain.png"), file("pic2.png") + "|u|n"})
                .code,
            0);
        // The stealth form needs a larger carrier, and with the smaller thumbnail size chosen here
        // one picture fits.
        QVERIFY(writePng(file("large-carrier.png"), noisePicture(1000, 800, 7)));
        QCOMPARE(orvelleTool({"thumblink", "make", "--composer-dir", m_free, "--group", "Family", "--stealth",
                              "--thumb-size", "64", "--carrier", file("large-carrier.png"), "--out",
                              file("family-stealth.png"), file("pic2.png") + "|u|n"})
                     .code,
                 0);
    }

    void init()
    {
        // Runs before each test run, building a fresh reader installation so saved sessions, key
        // stores and recent lists start empty.
        QVERIFY(makeInstallation(file(QStringLiteral("r%1").arg(++m_case))));
        m_reader = file(QStringLiteral("r%1/Orvelle Reader").arg(m_case));
    }

    void openShowsTheThumbnails()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        // Before anything is opened the panel is hidden and every button that needs a loaded set
        // is off.
        QVERIFY(w.ThumbPanel->isHidden());
        QVERIFY(!w.command("S1")->isChecked());
        QCOMPARE(w.command("A40")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
        QCOMPARE(w.command("H4")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
        for (QToolButton* b : {p.SaveThumbF, p.CloseTLF, p.ThumMoins, p.ThumPlus})
            QVERIFY(!b->isEnabled());

        // The dialog helper answers the next open-file dialog with this path; triggering A40 then
        // raises that dialog and loads the answer.
        d->answerOpenFile(file("tl.png"));
        w.command("A40")->trigger();
        QVERIFY(!w.ThumbPanel->isHidden());
        QVERIFY(w.command("S1")->isChecked());
        // One thumbnail per entry given to the make command: three.
        QCOMPARE(p.Preview->count(), 3);
        QCOMPARE(p.Preview->captionPrefix(), QStringLiteral("Link "));
        QCOMPARE(p.StatBarTL->text(), QStringLiteral("Thumbnails : 3"));
        for (QToolButton* b : {p.SaveThumbF, p.CloseTLF, p.ThumPlus})
            QVERIFY(b->isEnabled());
        // The thumbnails start at their smallest: the button that would shrink them is off.
        QVERIFY(!p.ThumMoins->isEnabled());
        QVERIFY(w.authorized());
        QCOMPARE(p.rememberedSource(), file("tl.png"));
        // A file opened from disk is remembered with kind "HD"; a dropped link is remembered as
        // "URL".
        QCOMPARE(p.rememberedKind(), QStringLiteral("HD"));
        // The opened file enters both the window's list and the panel's own drop-down list.
        QCOMPARE(w.recentThumbLinkList()->files(), QStringList{file("tl.png")});
        QCOMPARE(p.recentList()->files(), QStringList{file("tl.png")});
        QVERIFY(w.commandMenu("A41")->menuAction()->isEnabled());
        QVERIFY(p.clearRecentItem->isEnabled());
        QVERIFY(d->shown().size() == 1); // the open dialog only

        // Thumbnails drawn at 120 pixels at most, Lanczos-scaled, the note shown on selection.
        const QImage first = p.Preview->scaledThumbnail(0);
        // pic1 is 300 by 200, so fitting it into 120 pixels scales by 0.4 to 120 by 80; pic2, 150
        // by 300, becomes 60 by 120.
        QCOMPARE(first.size(), QSize(120, 80));
        QCOMPARE(p.Preview->scaledThumbnail(1).size(), QSize(60, 120));
        QCOMPARE(p.Preview->viewport()->cursor().shape(), Qt::PointingHandCursor);
        p.Preview->setCurrentRow(0);
        // Selecting a row puts that thumbnail's note in the text field; the accents and check mark
        // must survive the round trip.
        QCOMPARE(p.InfoText->toPlainText(), QString::fromUtf8("première note ✓"));
        // The third entry was made with an empty note, so selecting it clears the field rather
        // than keeping the previous note.
        p.Preview->setCurrentRow(2);
        QVERIFY(p.InfoText->toPlainText().isEmpty());

        // French labels and status.
        p.setLanguage(TextCatalogue::French);
        QCOMPARE(p.Preview->captionPrefix(), QStringLiteral("Lien "));
        QCOMPARE(p.StatBarTL->text(), QStringLiteral("Vignettes : 3"));
    }

    void refusedFilesLeaveThePanelEmpty_data()
    {
        // Each row names the file to open, whether the reader's key list is emptied first, and the
        // exact information text expected.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("emptyStore");
        QTest::addColumn<QString>("message");
        // family.png is sealed under a key this reader lacks: the refusal of any unknown key.
        QTest::newRow("identifier unknown") << "family.png" << false << UnknownText;
        // A stealth file for a key this reader lacks is told like a plain picture.
        QTest::newRow("stealth file, key unknown") << "family-stealth.png" << false << UnknownText;
        // An unsealed set for a group the reader has no key for is refused with the same sentence
        // as a sealed one.
        QTest::newRow("ordinary file, identifier unknown") << "family-plain.png" << false << UnknownText;
        QTest::newRow("sealed file, key store empty") << "family.png" << true << EmptyStoreText;
        // Even tl.png, made for the VISIBLE BY ALL READER group, is refused with the empty-store
        // sentence once the store is emptied.
        QTest::newRow("key store empty") << "tl.png" << true << EmptyStoreText;
        // A plain picture with nothing hidden gets the same sentence as a file for an unknown key.
        QTest::newRow("no hidden data") << "carrier.png" << false << UnknownText;
        // linked.png does hold hidden data, but text rather than thumbnails, and is still refused
        // with the unknown-key sentence.
        QTest::newRow("payload is not a set of thumbnails") << "linked.png" << false << UnknownText;
    }

    void refusedFilesLeaveThePanelEmpty()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, emptyStore);
        QFETCH(QString, message);
        // Writing an empty list over the reader's key file leaves the store readable but with no
        // keys.
        if (emptyStore)
            QVERIFY(listfile::ListFile(InstallationConstants().listFilePassword())
                        .write(m_reader + "/Config/IDKey.cc", {})
                        .ok());
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        d->answerOpenFile(file(fileName));
        // The refusal must come as an information box; the helper is told to expect one before the
        // command runs.
        d->expectInformation();
        w.command("A40")->trigger();
        QCOMPARE(d->lastText(), message);
        QCOMPARE(p.Preview->count(), 0);
        // After a refusal the status text stays empty and no thumbnail, cursor or enabled button
        // is left behind.
        QVERIFY(p.StatBarTL->text().isEmpty());
        QVERIFY(!p.SaveThumbF->isEnabled());
        QCOMPARE(p.Preview->viewport()->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!w.authorized());
        // The file entered the recent list as soon as it was loaded.
        QCOMPARE(w.recentThumbLinkList()->files(), QStringList{file(fileName)});
        // The progress panel must have stopped even though loading ended in a refusal.
        QVERIFY(!p.ProgressionPanel->isRunning());
    }

    // A key store that cannot be read (here a folder where its file should be) is said in the
    // reader's language: in French the catalogue's sentence leads the store's own words.
    void unreadableKeyStoreInTheLanguage()
    {
        const QString keyStore = m_reader + "/Config/IDKey.cc";
        // A folder in place of the key file makes the store fail to read rather than read as
        // empty.
        QVERIFY(QFile::remove(keyStore) && QDir().mkpath(keyStore));
        QStringList said;
        // Language index 0 gives English and 1 French through the settings file read at window
        // start, so each pass builds a new window.
        for (int language : {0, 1}) {
            QVERIFY(writeAll(m_reader + "/Config/OrvelleR.ini",
                             QStringLiteral("[SETUP]\r\nTranslation.ItemIndex=%1\r\n").arg(language).toUtf8()));
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            ThumbLinkPanel& p = panel(w);
            d->answerOpenFile(file("tl.png"));
            // An unreadable store is reported as an error, not the information box used for
            // refusals.
            d->expectError();
            w.command("A40")->trigger();
            said << d->lastText();
            QCOMPARE(p.Preview->count(), 0);
            QVERIFY(!w.authorized());
        }
        // The English text must name the store's path, accepted with either native or forward
        // separators.
        QVERIFY(said[0].contains(QDir::toNativeSeparators(keyStore)) || said[0].contains(keyStore));
        // The French text is the catalogue template with the English message substituted into it,
        // so both passes must report the same underlying failure.
        QCOMPARE(said[1], programCatalogue().text(TextCatalogue::French, 650).arg(said[0]));
    }

    // The reader that holds the group's key opens its sealed file, and says it was sealed.
    void sealedFileOpensWithTheKey()
    {
        const InstallationConstants constants;
        ContactsStore contacts(m_free + "/Contacts", constants.listFilePassword());
        // Takes the last of the Family group's keys from the composer's contacts and copies it
        // into this reader's key store.
        const QString familyKey = contacts.group("Family")->keys.last();
        QVERIFY(KeyStore(m_reader + "/Config/IDKey.cc", constants.listFilePassword()).addKey(familyKey).ok());

        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        d->answerOpenFile(file("family.png"));
        w.command("A40")->trigger();
        QCOMPARE(p.Preview->count(), 1);
        // The link and note come back exactly as given to the make command ("u" and "n").
        QCOMPARE(p.Preview->url(0), QStringLiteral("u"));
        QCOMPARE(p.Preview->note(0), QStringLiteral("n"));
        QCOMPARE(p.StatBarTL->text(), QStringLiteral("Thumbnails : 1"));
        // Sealing shows only in the status text's tooltip; the status text itself is the same as
        // for an unsealed set.
        QCOMPARE(p.StatBarTL->toolTip(), QStringLiteral("Sealed"));
        QVERIFY(w.authorized());
        QVERIFY(p.SaveThumbF->isEnabled());

        // The same group's ordinary file opens too, and is not called sealed.
        d->answerOpenFile(file("family-plain.png"));
        w.command("A40")->trigger();
        QCOMPARE(p.Preview->count(), 1);
        // An unsealed file must clear the tooltip left by the sealed one before it.
        QVERIFY(p.StatBarTL->toolTip().isEmpty());

        // Its stealth file opens too, sealed like the first.
        d->answerOpenFile(file("family-stealth.png"));
        w.command("A40")->trigger();
        QCOMPARE(p.Preview->count(), 1);
        QCOMPARE(p.Preview->url(0), QStringLiteral("u"));
        QCOMPARE(p.StatBarTL->toolTip(), QStringLiteral("Sealed"));
    }

    // A ThumbLink file opened with "Open image..." is offered to the panel whatever its form: an
    // ordinary set, a sealed one, and a stealth one that only the store's key finds.
    void thumbLinkFileOpenedAsPictureIsOffered_data()
    {
        // Each row names a Family file and whether the panel must mark it as sealed.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("ordinary") << "family-plain.png" << false;
        QTest::newRow("sealed") << "family.png" << true;
        QTest::newRow("stealth") << "family-stealth.png" << true;
    }

    void thumbLinkFileOpenedAsPictureIsOffered()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, sealed);
        const InstallationConstants constants;
        ContactsStore contacts(m_free + "/Contacts", constants.listFilePassword());
        // The reader gets the Family key so every form of the file can be decoded.
        QVERIFY(KeyStore(m_reader + "/Config/IDKey.cc", constants.listFilePassword())
                    .addKey(contacts.group("Family")->keys.last())
                    .ok());

        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        // Answers yes to the question asking whether to move the file to the ThumbLink panel.
        d->answerQuestion(true);
        w.openImageFile(file(fileName));
        // Only that question may be shown: no refusal and no open dialog.
        QCOMPARE(int(d->shown().size()), 1);
        QCOMPARE(d->lastText(), QStringLiteral("This is a ThumbLink file: open it in the ThumbLink panel?"));
        // Once the file goes to the panel the picture view stays empty.
        QVERIFY(w.VisibleImg->isBlank());
        QCOMPARE(p.Preview->count(), 1);
        QCOMPARE(p.Preview->url(0), QStringLiteral("u"));
        QCOMPARE(p.StatBarTL->toolTip(), sealed ? QStringLiteral("Sealed") : QString());
        // The file enters the ThumbLink recent list even though it was opened as a picture.
        QCOMPARE(w.recentThumbLinkList()->files(), QStringList{file(fileName)});
    }

    // Without thumbnails the view still shows its heading.
    void emptyViewShowsItsHeading()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        QCOMPARE(p.Preview->count(), 0);
        // The heading text is a property of the view, compared here before it is ever drawn.
        QCOMPARE(p.Preview->emptyHeading(), QStringLiteral("File Number"));
        p.showPanel(true);
        // Grabs need a shown and exposed window; before that the viewport would not be painted at
        // its real size.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage headed = p.Preview->viewport()->grab().toImage();
        // Drawing with and without the heading on the same viewport isolates the heading's own
        // pixels.
        p.Preview->setEmptyHeading(QString());
        const QImage bare = p.Preview->viewport()->grab().toImage();
        p.Preview->setEmptyHeading(QStringLiteral("File Number"));
        QVERIFY(!bare.isNull());
        QCOMPARE(headed.size(), bare.size());
        // The heading's pixels are at the top, where the first caption stands.
        int differing = 0;
        for (int y = 0; y < headed.height(); ++y)
            for (int x = 0; x < headed.width(); ++x)
                if (headed.pixel(x, y) != bare.pixel(x, y)) {
                    QVERIFY2(y < 24, qPrintable(QStringLiteral("heading pixel at row %1").arg(y)));
                    ++differing;
                }
        QVERIFY(differing > 20);
        p.setLanguage(TextCatalogue::French);
        // Changing the language replaces the heading text even while the view is empty.
        QCOMPARE(p.Preview->emptyHeading(), QStringLiteral("Numéro de fichier"));

        // With thumbnails the captions take its place.
        d->answerOpenFile(file("tl.png"));
        w.command("A40")->trigger();
        QCOMPARE(p.Preview->count(), 3);
        const QImage filled = p.Preview->viewport()->grab().toImage();
        p.Preview->setEmptyHeading(QString());
        // With thumbnails present, removing the heading changes nothing on screen, so the heading
        // is only drawn when the view is empty.
        QCOMPARE(p.Preview->viewport()->grab().toImage(), filled);
    }

    // A dropped link that does not download says why, in the user's language, and is not
    // remembered: the next start fetches nothing.
    void failedDownloadIsToldAndForgotten_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("french");
        // When a row's message is empty, only the English lead sentence and some following text
        // are checked.
        QTest::addColumn<QString>("message"); // empty: the network layer's own words follow the lead
        const QString lead = QStringLiteral("The ThumbLink file could not be downloaded: ");
        // The path is not among the served bodies, so the server answers with its empty 404.
        QTest::newRow("404") << "/missing.png" << false << lead + "the server answered 404 Not Found.";
        QTest::newRow("404, French") << "/missing.png" << true
                                     << QString::fromUtf8("Le fichier ThumbLink n'a pas pu être téléchargé : le "
                                                          "serveur a répondu 404 Not Found.");
        // /page.png is served as image/png but its body is HTML, so the check must come from the
        // content rather than the header.
        QTest::newRow("not a picture") << "/page.png" << false << lead + "the file is not a PNG picture.";
        // The server's non-HTTP reply makes the network layer fail, and its own wording varies, so
        // no exact text is given.
        QTest::newRow("garbage") << "/garbage.png" << false << QString();
    }

    void failedDownloadIsToldAndForgotten()
    {
        QFETCH(QString, path);
        QFETCH(bool, french);
        QFETCH(QString, message);
        // Added on every run of this test, so the "not a picture" row finds it whichever row runs
        // first.
        m_server.bodies.insert("/page.png", "<html>no picture here</html>");
        {
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            ThumbLinkPanel& p = panel(w);
            if (french)
                p.setLanguage(TextCatalogue::French);
            d->expectError();
            // dropLink returns true because the link was accepted, even though its download then
            // fails.
            QVERIFY(p.dropLink(m_server.url(path)));
            const QString shown = d->lastText();
            if (message.isEmpty()) {
                const QString lead = QStringLiteral("The ThumbLink file could not be downloaded: ");
                // At least two characters must follow the lead, so a reason was really appended.
                QVERIFY2(shown.startsWith(lead) && shown.size() > lead.size() + 1, qPrintable(shown));
            } else {
                QCOMPARE(shown, message);
            }
            QCOMPARE(d->shown().size(), size_t(1));
            // A failed download leaves nothing remembered, which is what keeps the next start from
            // retrying it.
            QVERIFY(p.rememberedSource().isEmpty());
            QCOMPARE(p.Preview->count(), 0);
            QVERIFY(!p.ProgressionPanel->isRunning());
            closeReader(d, w);
        }
        // Counts requests so far; a second start that fetched the failed link again would add one.
        const qsizetype asked = m_server.requested.size();
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // The second session starts with no dialog at all, neither an error nor a question.
        QCOMPARE(d->shown().size(), size_t(0));
        QCOMPARE(m_server.requested.size(), asked);
    }

    // A ThumbLink file's download, from a dropped link or the reopening at start, can be stopped from
    // the progress panel with its Cancel button or Escape; the rest of the window waits meanwhile.
    // Nothing is said, and the panel keeps the file it showed, what it remembers and its recent list.
    void cancelledDownloadKeepsThePanel_data()
    {
        // Each row chooses how the download starts, from a dropped link or from the link a
        // previous session remembered, and how it is stopped.
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("escape");
        QTest::newRow("dropped link, Cancel button") << false << false;
        QTest::newRow("dropped link, Escape") << false << true;
        QTest::newRow("reopening at start, Cancel button") << true << false;
        QTest::newRow("reopening at start, Escape") << true << true;
    }

    void cancelledDownloadKeepsThePanel()
    {
        QFETCH(bool, atStart);
        QFETCH(bool, escape);
        const QString slow = m_server.url("/slow.png");
        // tl.png's bytes are served under /slow.png so a first session can finish a real download
        // and remember the link.
        m_server.bodies.insert("/slow.png", readAll(file("tl.png")));
        // Clears the hanging path and the body even when a check fails, so later rows and tests
        // get prompt answers.
        const auto served = qScopeGuard([this] {
            m_server.hanging.clear();
            m_server.bodies.remove("/slow.png");
        });
        if (atStart) {
            // A session that ends with the link remembered.
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            // This first download completes, leaving /slow.png remembered as a URL for the next
            // window to reopen.
            QVERIFY(panel(w).dropLink(slow));
            QCOMPARE(panel(w).Preview->count(), 3);
            closeReader(d, w);
        }
        // From here the server reads requests for /slow.png and never answers them.
        m_server.hanging << "/slow.png";
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        imaging::UrlLoadOptions options;
        // A 20 second timeout is twice the 10 second limit checked below, so finishing in time
        // proves the download was cancelled rather than timed out.
        options.timeoutMs = 20000;
        w.setUrlLoadOptions(options);
        if (!atStart) {
            d->answerOpenFile(file("tl.png"));
            w.command("A40")->trigger();
            QCOMPARE(p.Preview->count(), 3);
        }
        // The link waits for the window to be on screen, where its progress and Cancel can be seen.
        QCOMPARE(p.Preview->count(), atStart ? 0 : 3);
        // Saved before the download so that afterwards the dialog count, memory and recent list
        // can be shown unchanged.
        const size_t shown = d->shown().size();
        const QString remembered = p.rememberedSource();
        const QStringList recent = w.recentThumbLinkList()->files();

        bool buttonShown = false;
        // Fires half a second after being set, while the download is still waiting for the server,
        // and runs within the event processing that goes on during that wait.
        QTimer::singleShot(500, &w, [&] {
            QToolButton* cancel = w.findChild<QToolButton*>(QStringLiteral("CancelThumbLinkDownload"));
            QVERIFY(cancel);
            buttonShown = cancel->isVisible();
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            // Other input waits: no open dialog, and the window does not close under the download.
            QTest::mouseClick(p.LoadThumF, Qt::LeftButton);
            // Closing is refused while the download runs.
            QVERIFY(!w.close());
            if (escape)
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        QElapsedTimer clock;
        clock.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (atStart)
            QTRY_VERIFY_WITH_TIMEOUT(buttonShown && !p.ProgressionPanel->isRunning(), 10000);
        else
            QVERIFY(p.dropLink(slow));
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(buttonShown);
        // After cancelling, the Cancel button is hidden again.
        QVERIFY(!w.findChild<QToolButton*>(QStringLiteral("CancelThumbLinkDownload"))->isVisible());
        QVERIFY(!p.ProgressionPanel->isRunning());
        QCOMPARE(d->shown().size(), shown);
        QCOMPARE(p.Preview->count(), atStart ? 0 : 3);
        QCOMPARE(p.rememberedSource(), remembered);
        // Both kinds come from before the download: a URL left by the first session, or the file
        // opened from disk.
        QCOMPARE(p.rememberedKind(), atStart ? QStringLiteral("URL") : QStringLiteral("HD"));
        QCOMPARE(w.recentThumbLinkList()->files(), recent);
        closeReader(d, w);
    }

    void missingRecentFile()
    {
        // A copy of tl.png, deleted after it is put in the list so that choosing its entry finds
        // it missing.
        QVERIFY(QFile::copy(file("tl.png"), file("moved.png")));
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        w.thumbLinkFiles()->add(file("moved.png"));
        w.thumbLinkFiles()->add(file("tl.png"));
        // Both additions appear in the panel's drop-down list as well as the window's.
        QCOMPARE(p.recentList()->count(), 2);
        QVERIFY(QFile::remove(file("moved.png")));
        d->expectInformation();
        // The drop-down's entry: separator first, then the entries in order.
        p.recentList()->insertedItems().at(2)->trigger();
        QCOMPARE(d->lastText(), QStringLiteral("The file no longer exists or has been moved. Removing the path."));
        // Only the missing path is dropped; the other entry stays in both lists.
        QCOMPARE(w.recentThumbLinkList()->files(), QStringList{file("tl.png")});
        QCOMPARE(p.recentList()->files(), QStringList{file("tl.png")});
        // Choosing a recent entry shows the panel even though the file then fails to open.
        QVERIFY(!w.ThumbPanel->isHidden());
        QCOMPARE(p.Preview->count(), 0);

        // The remaining entry opens from the File sub-menu's list.
        w.recentThumbLinkList()->insertedItems().at(1)->trigger();
        QCOMPARE(p.Preview->count(), 3);
    }

    void sizeStepsStopAtTheirLimits()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        d->answerOpenFile(file("tl.png"));
        w.command("A40")->trigger();
        // The starting size is 120 pixels square and the panel is 28 pixels wider than the
        // thumbnail side.
        QCOMPARE(p.thumbnailSize(), QSize(120, 120));
        QCOMPARE(w.ThumbPanel->width(), 148);
        // The size shows between its buttons, and each button goes off at its limit.
        auto verifyControl = [&p](int side) {
            QCOMPARE(p.ThumbSizeValue->text(), QString::number(side));
            QCOMPARE(p.ThumbSizeValue->toolTip(), QStringLiteral("Thumbnail size: %1 pixels").arg(side));
            // The shrink button works only above 120 and the grow button only below 180.
            QCOMPARE(p.ThumMoins->isEnabled(), side > 120);
            QCOMPARE(p.ThumPlus->isEnabled(), side < 180);
            QVERIFY(p.ThumPlus->toolTip().startsWith(QStringLiteral("Increase the size of thumbnails")));
            QVERIFY(p.ThumPlus->toolTip().contains(QString::number(side)));
        };
        verifyControl(120);
        p.ThumPlus->click();
        // One click adds 5 pixels: 125, with the panel 125 plus 28, or 153.
        QCOMPARE(p.thumbnailSize(), QSize(125, 125));
        QCOMPARE(w.ThumbPanel->width(), 153);
        verifyControl(125);
        // From 125, eleven steps of 5 reach 180; the remaining clicks must change nothing.
        for (int i = 0; i < 20; ++i)
            p.ThumPlus->click();
        QCOMPARE(p.thumbnailSize(), QSize(180, 180));
        QCOMPARE(w.ThumbPanel->width(), 208);
        verifyControl(180);
        // At 180 the 300 by 200 picture scales by 0.6 to 180 by 120.
        QCOMPARE(p.Preview->scaledThumbnail(0).size(), QSize(180, 120));
        // Twelve steps bring 180 back to 120; the other clicks are ignored at the limit.
        for (int i = 0; i < 20; ++i)
            p.ThumMoins->click();
        QCOMPARE(p.thumbnailSize(), QSize(120, 120));
        QCOMPARE(w.ThumbPanel->width(), 148);
        verifyControl(120);
        p.setLanguage(TextCatalogue::French);
        QCOMPARE(p.ThumbSizeValue->toolTip(), QStringLiteral("Taille des vignettes : 120 pixels"));
        // Back to English so later tooltip checks in this test read the English text.
        p.setLanguage(TextCatalogue::English);

        // The wheel with Ctrl takes the same steps; without it, it only scrolls.
        auto wheel = [&p](int delta, Qt::KeyboardModifiers modifiers) {
            // A vertical delta of 120 is one wheel notch; the event goes to the viewport, where
            // the view receives wheel input.
            QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(p.Preview->viewport(), &e);
        };
        wheel(120, Qt::ControlModifier);
        QCOMPARE(p.thumbnailSize(), QSize(125, 125));
        // Without Ctrl the same notch must leave the size alone.
        wheel(120, Qt::NoModifier);
        QCOMPARE(p.thumbnailSize(), QSize(125, 125));
        wheel(-120, Qt::ControlModifier);
        QCOMPARE(p.thumbnailSize(), QSize(120, 120));
    }

    void restartReopensUntilClosed()
    {
        {
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            d->answerOpenFile(file("tl.png"));
            w.command("A40")->trigger();
            // One click sets the size to 125, which the next session must restore.
            panel(w).ThumPlus->click();
            closeReader(d, w);
        }
        {
            // Reopened at start with the same size, the panel shown.
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            ThumbLinkPanel& p = panel(w);
            // The remembered file and size come back at start with the panel visible and the show
            // command checked.
            QVERIFY(!w.ThumbPanel->isHidden());
            QVERIFY(w.command("S1")->isChecked());
            QCOMPARE(p.Preview->count(), 3);
            QCOMPARE(p.thumbnailSize(), QSize(125, 125));
            QCOMPARE(w.ThumbPanel->width(), 153);
            // Answering no to the close question keeps the set loaded.
            d->answerQuestion(false);
            p.CloseTLF->click();
            QCOMPARE(p.Preview->count(), 3); // Cancel keeps it
            d->answerQuestion(true);
            p.CloseTLF->click();
            QCOMPARE(d->lastText(), QStringLiteral("Close ThumbLink file?"));
            QCOMPARE(p.Preview->count(), 0);
            QVERIFY(p.InfoText->toPlainText().isEmpty());
            // After closing, the buttons go off as at first start and the note field is cleared.
            for (QToolButton* b : {p.SaveThumbF, p.CloseTLF, p.ThumMoins, p.ThumPlus})
                QVERIFY(!b->isEnabled());
            QVERIFY(p.rememberedSource().isEmpty());
            // Closing forgets the source but leaves the kind as it was.
            QCOMPARE(p.rememberedKind(), QStringLiteral("HD"));
            closeReader(d, w);
        }
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        // A closed set is not reopened at the next start, and no dialog appears.
        QCOMPARE(panel(w).Preview->count(), 0);
        QCOMPARE(d->shown().size(), size_t(0));
    }

    // The note field's height, set with the splitter, comes back at the next start.
    void noteHeightIsRestored_data()
    {
        // Each row gives the note field height to set with the splitter and then find again after
        // restarts.
        QTest::addColumn<int>("height");
        QTest::newRow("taller") << 190;
        QTest::newRow("the least") << 40;
    }

    void noteHeightIsRestored()
    {
        QFETCH(int, height);
        {
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            ThumbLinkPanel& p = panel(w);
            p.showPanel(true);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The two splitter panes share their total; giving the second pane the chosen height
            // leaves the rest to the thumbnails.
            const int total = p.Splitter->sizes().value(0) + p.Splitter->sizes().value(1);
            p.Splitter->setSizes({total - height, height});
            QCOMPARE(p.InfoText->height(), height);
            closeReader(d, w);
        }
        {
            // A session with the panel hidden keeps the height for the next one that shows it.
            ScopedTestDialogs d;
            ReaderWindow w(m_reader);
            // This session never shows the panel, yet must not overwrite the saved height with
            // another value.
            panel(w).showPanel(false);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            closeReader(d, w);
        }
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        p.showPanel(true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(p.InfoText->height(), height);
        // It stays the note's height when the window grows: the thumbnails take the room.
        w.resize(w.width(), w.height() + 120);
        QTRY_COMPARE(w.height() >= 0 && p.InfoText->height() == height, true);
    }

    void openFromUrlSaveAndOpenFromDisk()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        // A dropped link without ".png" (or with ".PNG" only) is ignored.
        QVERIFY(!p.dropLink(m_server.url("/tl")));
        QVERIFY(!p.dropLink(m_server.url("/TL.PNG")));
        QVERIFY(w.ThumbPanel->isHidden());

        // The served tl.png downloads and opens with all three thumbnails.
        QVERIFY(p.dropLink(m_server.url("/tl.png")));
        QCOMPARE(p.Preview->count(), 3);
        QCOMPARE(p.rememberedKind(), QStringLiteral("URL"));
        QCOMPARE(p.rememberedSource(), m_server.url("/tl.png"));
        // A set from a link is remembered as a URL but not added to the recent file list.
        QVERIFY(w.recentThumbLinkList()->files().isEmpty());

        d->answerSaveFile(file("saved.png"));
        p.SaveThumbF->click();
        // The save dialog's options are checked through the record the dialog helper keeps of what
        // it showed.
        QCOMPARE(d->shown().back().options.defaultSuffix, QStringLiteral("png"));
        // Titled for what it saves, the link's own name offered.
        QCOMPARE(d->shown().back().title, QStringLiteral("Save ThumbLink file"));
        // The name offered is the last part of the link's path.
        QCOMPARE(d->shown().back().options.fileName, QStringLiteral("tl.png"));
        // The saved file is byte for byte the downloaded one.
        QCOMPARE(readAll(file("saved.png")), readAll(file("tl.png")));

        // Empties the view directly so that the count after reopening comes only from the saved
        // file.
        p.Preview->empty();
        d->answerOpenFile(file("saved.png"));
        w.command("A40")->trigger();
        QCOMPARE(p.Preview->count(), 3);
        QCOMPARE(p.Preview->note(0), QString::fromUtf8("première note ✓"));

        // A file from disk is offered back under its own name, in its own folder.
        d->answerSaveFile(QString());
        p.SaveThumbF->click();
        QCOMPARE(d->shown().back().options.fileName, QStringLiteral("saved.png"));
        // The offered folder is the one the open file came from.
        QCOMPARE(d->shown().back().options.directory, QFileInfo(file("saved.png")).absolutePath());
    }

    void doubleClickRevealsTheLinkedPicture()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = panel(w);
        d->answerOpenFile(file("tl.png"));
        w.command("A40")->trigger();
        QCOMPARE(p.Preview->count(), 3);

        // No link: a message and nothing else.
        p.Preview->setCurrentRow(1);
        d->expectInformation();
        // Emits the signal directly, with the item, instead of simulating a double click on the
        // screen.
        emit p.Preview->itemDoubleClicked(p.Preview->item(1));
        QCOMPARE(d->lastText(), QStringLiteral("No URL has been assigned to this thumbnail."));
        QVERIFY(w.VisibleImg->isBlank());

        // A link to a carrier: the reveal shows it, and no recent list is fed.
        p.Preview->setCurrentRow(0);
        // The first link is the served linked.png; opening it reveals its hidden text, since the
        // reader holds the key for its group.
        emit p.Preview->itemDoubleClicked(p.Preview->item(0));
        QVERIFY(w.authorized());
        QVERIFY(!w.VisibleImg->isBlank());
        QCOMPARE(w.hiddenText->toPlainText(), QStringLiteral("words behind the link"));
        // Pictures opened from a thumbnail's link go into neither the downloaded nor the opened
        // recent list.
        QVERIFY(w.recentDownloadedList()->files().isEmpty());
        QVERIFY(w.recentOpenedList()->files().isEmpty());

        // A link nobody answers: why it could not be downloaded, and the picture already shown stays.
        p.Preview->setCurrentRow(2);
        d->expectError();
        // The third link points at port 1 on the loopback address, which does not answer, so the
        // error names the download failure.
        emit p.Preview->itemDoubleClicked(p.Preview->item(2));
        QVERIFY2(d->lastText().startsWith(QStringLiteral("The picture could not be downloaded: ")),
                 qPrintable(d->lastText()));
        // After the failure the picture and text from the earlier reveal stay shown.
        QVERIFY(!w.VisibleImg->isBlank());
        QCOMPARE(w.hiddenText->toPlainText(), QStringLiteral("words behind the link"));
    }
};

// Creates the application and runs the private slots: initTestCase once, then init before each
// test run.
QTEST_MAIN(TestThumbPanel)
#include "test_thumbpanel.moc"
