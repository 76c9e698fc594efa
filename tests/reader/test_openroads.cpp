// Every road that opens a picture in the reader (the open dialog, the recent lists, the URL window, a
// dropped link, a ThumbLink thumbnail, the program's argument) against the ways an open fails: each
// gives the true reason, and what was on screen stays until something new opens. The downloads come
// from a small HTTP server of the test's own on 127.0.0.1.
#include "readerfixture.h"

#include "common/mrumenu.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "imaging/reveal.h"
#include "imaging/widgets/imageview.h"
#include "reader/readerwindow.h"
#include "reader/statuspanels.h"
#include "reader/thumbpanel.h"
#include "reader/urlwindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Serves a fixed body per path; anything else is a 404.
class PathServer : public QTcpServer
{
public:
    QMap<QByteArray, QByteArray> bodies;

    PathServer() { QVERIFY(listen(QHostAddress::LocalHost)); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            const QByteArray path = request->split(' ').value(1);
            if (bodies.contains(path)) {
                const QByteArray body = bodies.value(path);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
            } else {
                socket->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            }
            socket->disconnectFromHost();
        });
    }
};

const QString PermissionText = QStringLiteral(
    "This image does not contain any hidden data or you do not have the necessary permission to view them.");
const QString ThumbLinkQuestion = QStringLiteral("This is a ThumbLink file: open it in the ThumbLink panel?");

// The link of each thumbnail of the ThumbLink file the "link" road opens, by failure kind.
const QStringList LinkedKinds = {"missing", "text", "truncated", "thumblink"};

} // namespace

class TestOpenRoads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_reader;
    PathServer m_server;
    int m_case = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }
    static QString pathOf(const QString& kind) { return QLatin1Char('/') + kind + QStringLiteral(".png"); }

    // The file a kind is served from ("missing" is never written).
    QString fileOf(const QString& kind) const { return file(kind + QStringLiteral(".png")); }

    // Opens the source through the road, as the user would; expect queues the answers to the dialogs
    // the open shows once it has the source.
    void open(ReaderWindow& w, ScopedTestDialogs& d, const QString& road, const QString& kind,
              const std::function<void()>& expect)
    {
        const QString path = fileOf(kind);
        const QString url = m_server.url(pathOf(kind));
        if (road == QLatin1String("open dialog"))
            d->answerOpenFile(path);
        expect();
        if (road == QLatin1String("open dialog")) {
            w.command("A1")->trigger();
        } else if (road == QLatin1String("recent file")) {
            // The newest entry, after the list's separator.
            w.openedImages()->add(path);
            w.recentOpenedList()->insertedItems().at(1)->trigger();
        } else if (road == QLatin1String("argument")) {
            // What main does with the file a file manager hands the reader.
            w.openImageFile(path);
        } else if (road == QLatin1String("dropped file")) {
            QVERIFY(w.dropLink(QUrl::fromLocalFile(path).toString()));
        } else if (road == QLatin1String("URL window")) {
            QTimer::singleShot(0, &w, [&w, url] {
                UrlWindow* u = w.urlWindow();
                QVERIFY(u->isVisible());
                u->urlField->setText(url);
                u->okButton->click();
            });
            w.command("A12")->trigger();
            QTRY_VERIFY(!w.urlOpenTimer()->isActive());
        } else if (road == QLatin1String("recent download")) {
            w.downloadedImages()->add(url);
            w.recentDownloadedList()->insertedItems().at(1)->trigger();
        } else if (road == QLatin1String("dropped link")) {
            QVERIFY(w.dropLink(url));
        } else if (road == QLatin1String("thumbnail link")) {
            ThumbLinkPanel& p = *w.thumbLinkPanel();
            const int row = int(LinkedKinds.indexOf(kind));
            QVERIFY(row >= 0);
            p.Preview->setCurrentRow(row);
            emit p.Preview->itemDoubleClicked(p.Preview->item(row));
        } else {
            QFAIL(qPrintable(QStringLiteral("no road ") + road));
        }
    }

    // A reader showing the good carrier (and, for the thumbnail road, the ThumbLink file of links).
    void showGoodCarrier(ReaderWindow& w, ScopedTestDialogs& d, const QString& road)
    {
        if (road == QLatin1String("thumbnail link")) {
            d->answerOpenFile(file("links.png"));
            w.command("A40")->trigger();
            QCOMPARE(w.thumbLinkPanel()->Preview->count(), LinkedKinds.size());
        }
        w.openImageFile(file("good.png"));
        QVERIFY(w.authorized());
        QCOMPARE(w.hiddenText->toPlainText(), QStringLiteral("words on screen"));
        d->clearShown();
    }

    static void verifyStillShown(ReaderWindow& w)
    {
        QCOMPARE(w.VisibleImg->imageWidth(), 300);
        QVERIFY(!w.hiddenView->isBlank());
        QCOMPARE(w.hiddenText->toPlainText(), QStringLiteral("words on screen"));
        QVERIFY(!w.hiddenText->isHidden());
        QVERIFY(w.authorized());
        QVERIFY(w.command("A20")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeInstallation(file("composer")));
        const QString composer = file("composer/Orvelle Free");
        QVERIFY(writePng(file("visible.png"), noisePicture(300, 220, 4)));
        QVERIFY(writeAll(file("t.txt"), "words on screen\n"));
        QCOMPARE(orvelleTool({"hide", "--composer-dir", composer, "--visible", file("visible.png"), "--text",
                              file("t.txt"), "--group", "VISIBLE BY ALL READER", "--out", file("good.png")})
                     .code,
                 0);
        const QByteArray good = readAll(file("good.png"));
        // A text file under a picture's name, and a picture cut off half way.
        QVERIFY(writeAll(fileOf("text"), "These are words, not a picture.\n"));
        QVERIFY(writeAll(fileOf("truncated"), good.left(good.size() / 2)));

        QVERIFY(writePng(file("carrier.png"), noisePicture(420, 320, 5)));
        QVERIFY(writeAll(file("thumb.png"), pngBytes(120, 80, 5)));
        const ToolRun made =
            orvelleTool({"thumblink", "make", "--composer-dir", composer, "--group", "VISIBLE BY ALL READER",
                         "--carrier", file("carrier.png"), "--out", fileOf("thumblink"),
                         file("thumb.png") + "|" + m_server.url("/good.png") + "|"});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        // The ThumbLink file whose thumbnails link to each kind of failure.
        QStringList linked{
            "thumblink",         "make",  "--composer-dir", composer, "--group", "VISIBLE BY ALL READER", "--carrier",
            file("carrier.png"), "--out", file("links.png")};
        for (const QString& kind : LinkedKinds)
            linked << file("thumb.png") + "|" + m_server.url(pathOf(kind)) + "|" + kind;
        const ToolRun links = orvelleTool(linked);
        QVERIFY2(links.code == 0, qPrintable(links.err));

        m_server.bodies.insert("/good.png", good);
        for (const char* kind : {"text", "truncated", "thumblink"})
            m_server.bodies.insert(pathOf(QLatin1String(kind)).toLatin1(), readAll(fileOf(QLatin1String(kind))));
    }

    void init()
    {
        QVERIFY(makeInstallation(file(QStringLiteral("r%1").arg(++m_case))));
        m_reader = file(QStringLiteral("r%1/Orvelle Reader").arg(m_case));
    }

    // Each road × each failure: the true reason in an error box (or the ThumbLink offer), never the
    // permission message, and the picture, its hidden image and text and its commands stay.
    void failuresSayWhyAndKeepTheScreen_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // "decoder": what the decoder itself says of the same bytes

        const QString downloadFailed = QStringLiteral("The picture could not be downloaded: ");
        const QStringList fileRoads = {"open dialog", "recent file", "argument", "dropped file"};
        const QStringList urlRoads = {"URL window", "recent download", "dropped link", "thumbnail link"};
        for (const QString& road : fileRoads) {
            QTest::addRow("%s, text named .png", qPrintable(road)) << road << "text"
                                                                   << "decoder";
            QTest::addRow("%s, truncated picture", qPrintable(road)) << road << "truncated"
                                                                     << "decoder";
            QTest::addRow("%s, ThumbLink file", qPrintable(road)) << road << "thumblink" << ThumbLinkQuestion;
        }
        for (const QString& road : urlRoads) {
            QTest::addRow("%s, 404", qPrintable(road))
                << road << "missing" << downloadFailed + "the server answered 404 Not Found.";
            QTest::addRow("%s, text named .png", qPrintable(road))
                << road << "text" << downloadFailed + "the file is not a PNG picture.";
            QTest::addRow("%s, truncated picture", qPrintable(road)) << road << "truncated"
                                                                     << "decoder";
            QTest::addRow("%s, ThumbLink file", qPrintable(road)) << road << "thumblink" << ThumbLinkQuestion;
        }
    }

    void failuresSayWhyAndKeepTheScreen()
    {
        QFETCH(QString, road);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const bool download = !road.contains(QLatin1String("file")) && road != QLatin1String("open dialog") &&
                              road != QLatin1String("argument");
        if (message == QLatin1String("decoder")) {
            Result<imaging::RevealedCarrier> decoded =
                download ? imaging::decodeAndUnpack(readAll(fileOf(kind))) : imaging::decodeFileAndUnpack(fileOf(kind));
            QVERIFY(!decoded);
            message = decoded.error();
        }
        QVERIFY(message != PermissionText);

        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        showGoodCarrier(w, d, road);
        const int recentOpened = w.recentOpenedList()->count();
        const QString loadTime = w.visibleStatus->panelText(1);
        const QString title = w.windowTitle();
        const int recentDownloaded = w.recentDownloadedList()->count();
        open(w, d, road, kind, [&] {
            if (message == ThumbLinkQuestion)
                d->answerQuestion(false);
            else
                d->expectError();
        });
        // The open dialog's road shows that dialog first.
        QTRY_COMPARE(int(d->shown().size()), road == QLatin1String("open dialog") ? 2 : 1);
        QCOMPARE(d->lastText(), message);
        verifyStillShown(w);
        // The load time and the title are still those of the picture on screen.
        QCOMPARE(w.visibleStatus->panelText(1), loadTime);
        QCOMPARE(w.windowTitle(), title);
        // Declining the ThumbLink offer opens nothing there either.
        QCOMPARE(w.thumbLinkPanel()->Preview->count(), road == QLatin1String("thumbnail link") ? 4 : 0);
        // A failure feeds no recent list (the recent roads added their entry themselves).
        QCOMPARE(w.recentOpenedList()->count(), recentOpened + (road == QLatin1String("recent file") ? 1 : 0));
        QCOMPARE(w.recentDownloadedList()->count(),
                 recentDownloaded + (road == QLatin1String("recent download") ? 1 : 0));
    }

    // In French a picture that cannot be read is said in French, the decoder's own words (which name
    // the file and what is wrong with it) after the lead; the picture on screen stays.
    void unreadablePictureInFrench_data()
    {
        QTest::addColumn<QString>("road"); // "ThumbLink panel": its open dialog
        for (const char* road : {"open dialog", "dropped link", "ThumbLink panel"})
            QTest::newRow(road) << QString::fromLatin1(road);
    }

    void unreadablePictureInFrench()
    {
        QFETCH(QString, road);
        const QString path = fileOf(QStringLiteral("truncated"));
        QString decoder;
        if (road == QLatin1String("ThumbLink panel")) {
            Result<Picture> picture = imaging::readPicture(readAll(path));
            QVERIFY(!picture);
            decoder = imaging::fileReadError(path, picture.error());
        } else {
            Result<imaging::RevealedCarrier> decoded = road == QLatin1String("dropped link")
                                                           ? imaging::decodeAndUnpack(readAll(path))
                                                           : imaging::decodeFileAndUnpack(path);
            QVERIFY(!decoded);
            decoder = decoded.error();
        }
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        showGoodCarrier(w, d, QStringLiteral("open dialog"));
        w.setLanguage(TextCatalogue::French);
        w.thumbLinkPanel()->setLanguage(TextCatalogue::French);
        if (road == QLatin1String("ThumbLink panel")) {
            d->answerOpenFile(path);
            d->expectError();
            w.command("A40")->trigger();
        } else {
            open(w, d, road, QStringLiteral("truncated"), [&] { d->expectError(); });
        }
        QTRY_COMPARE(int(d->shown().size()), road == QLatin1String("dropped link") ? 1 : 2);
        QCOMPARE(d->lastText(), QString::fromUtf8("L'image n'a pas pu être lue : ") + decoder);
        verifyStillShown(w);
    }

    // The title names the picture on screen, and the blank pane says how to open one.
    void titleAndEmptyPaneHint()
    {
        const QString program = QStringLiteral("Orvelle Reader V1.0");
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        QCOMPARE(w.windowTitle(), program);
        QVERIFY(!w.EmptyHint->isHidden());
        QCOMPARE(w.EmptyHint->text(), QStringLiteral("Open a picture (Ctrl+O) or drop one here"));

        w.openImageFile(file("good.png"));
        QCOMPARE(w.windowTitle(), QString::fromUtf8("good.png – ") + program);
        QVERIFY(w.EmptyHint->isHidden());

        // A picture without hidden data empties the window, and its title with it.
        d->expectInformation();
        w.openImageFile(file("carrier.png"));
        QCOMPARE(d->lastText(), PermissionText);
        QCOMPARE(w.windowTitle(), program);
        QVERIFY(!w.EmptyHint->isHidden());

        // A download is named by the last part of its address.
        QVERIFY(w.dropLink(m_server.url("/good.png")));
        QCOMPARE(w.windowTitle(), QString::fromUtf8("good.png – ") + program);

        w.command("A1")->setShortcut(QKeySequence(QStringLiteral("Ctrl+J")));
        w.setLanguage(TextCatalogue::French);
        QCOMPARE(w.EmptyHint->text(), QStringLiteral("Ouvrez une image (Ctrl+J) ou déposez-en une ici"));
    }

    // The program's argument is opened once the window is on screen, not before.
    void argumentOpensOnceShown()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.openWhenShown(file("good.png"));
        QTest::qWait(50);
        QVERIFY(w.VisibleImg->isBlank());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.authorized());
        QCOMPARE(w.hiddenText->toPlainText(), QStringLiteral("words on screen"));
    }

    // Accepting the offer opens the ThumbLink file in the panel, from disk or from its link, and the
    // picture on screen stays.
    void thumbLinkFileGoesToThePanel_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("remembered"); // "file" or "url"
        QTest::addColumn<bool>("recentThumbLink");
        QTest::newRow("open dialog") << "open dialog"
                                     << "file" << true;
        QTest::newRow("recent file") << "recent file"
                                     << "file" << false;
        QTest::newRow("URL window") << "URL window"
                                    << "url" << false;
    }

    void thumbLinkFileGoesToThePanel()
    {
        QFETCH(QString, road);
        QFETCH(QString, remembered);
        QFETCH(bool, recentThumbLink);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        showGoodCarrier(w, d, road);
        ThumbLinkPanel& p = *w.thumbLinkPanel();
        QVERIFY(w.ThumbPanel->isHidden());
        open(w, d, road, "thumblink", [&] { d->answerQuestion(true); });
        QTRY_COMPARE(p.Preview->count(), 1);
        QVERIFY(!w.ThumbPanel->isHidden());
        QCOMPARE(p.rememberedSource(),
                 remembered == QLatin1String("url") ? m_server.url("/thumblink.png") : fileOf("thumblink"));
        QCOMPARE(p.rememberedKind(), remembered == QLatin1String("url") ? QStringLiteral("URL") : QStringLiteral("HD"));
        QCOMPARE(w.recentThumbLinkList()->files(), recentThumbLink ? QStringList{fileOf("thumblink")} : QStringList{});
        verifyStillShown(w);
        QCOMPARE(d->shown().back().text, ThumbLinkQuestion);
    }

    // A ThumbLink file that cannot be opened leaves the open one in the panel; one that opens
    // replaces it.
    void failedThumbLinkOpenKeepsThePanel_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // "reader": the picture reader's words, naming the file
        QTest::newRow("dropped link, 404") << "drop"
                                           << "missing"
                                           << "The ThumbLink file could not be downloaded: the server answered 404 "
                                              "Not Found.";
        QTest::newRow("dropped link, text") << "drop"
                                            << "text"
                                            << "The ThumbLink file could not be downloaded: the file is not a PNG "
                                               "picture.";
        QTest::newRow("open dialog, text") << "dialog"
                                           << "text"
                                           << "reader";
        QTest::newRow("open dialog, truncated") << "dialog"
                                                << "truncated"
                                                << "reader";
        QTest::newRow("recent file, truncated") << "recent"
                                                << "truncated"
                                                << "reader";
    }

    void failedThumbLinkOpenKeepsThePanel()
    {
        QFETCH(QString, way);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        ThumbLinkPanel& p = *w.thumbLinkPanel();
        d->answerOpenFile(file("links.png"));
        w.command("A40")->trigger();
        QCOMPARE(p.Preview->count(), 4);
        p.Preview->setCurrentRow(2);
        QCOMPARE(p.InfoText->toPlainText(), QStringLiteral("truncated"));

        if (way == QLatin1String("dialog"))
            d->answerOpenFile(fileOf(kind));
        d->expectError();
        if (way == QLatin1String("drop")) {
            QVERIFY(p.dropLink(m_server.url(pathOf(kind))));
        } else if (way == QLatin1String("dialog")) {
            p.LoadThumF->click();
        } else {
            w.thumbLinkFiles()->add(fileOf(kind));
            p.recentList()->insertedItems().at(1)->trigger();
            // An unreadable file leaves the list.
            QCOMPARE(p.recentList()->files(), QStringList{file("links.png")});
        }
        if (message == QLatin1String("reader"))
            QVERIFY2(d->lastText().contains(QDir::toNativeSeparators(fileOf(kind))), qPrintable(d->lastText()));
        else
            QCOMPARE(d->lastText(), message);
        QCOMPARE(p.Preview->count(), 4);
        QCOMPARE(p.InfoText->toPlainText(), QStringLiteral("truncated"));
        QCOMPARE(p.rememberedSource(), file("links.png"));
        QCOMPARE(p.StatBarTL->text(), QStringLiteral("Thumbnails : 4"));
        QVERIFY(p.SaveThumbF->isEnabled());
        QVERIFY(p.CloseTLF->isEnabled());

        // A file that opens takes its place.
        d->answerOpenFile(fileOf("thumblink"));
        p.LoadThumF->click();
        QCOMPARE(p.Preview->count(), 1);
        QVERIFY(p.InfoText->toPlainText().isEmpty());
    }
};

QTEST_MAIN(TestOpenRoads)
#include "test_openroads.moc"
