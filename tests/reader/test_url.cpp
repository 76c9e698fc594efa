// The URL window and the download road, against a small HTTP server of the test's own on 127.0.0.1.
#include "readerfixture.h"

#include "common/mrumenu.h"
#include "imaging/widgets/imageview.h"
#include "reader/readerwindow.h"
#include "reader/urlwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

using namespace orvelle;
using namespace orvelle::test;

namespace {

// Answers every request with one fixed response; "hang" answers nothing at all.
class TinyHttpServer : public QTcpServer
{
public:
    // Tests the reader's URL window and its download path end to end, against a TinyHttpServer on
    // a local port that serves one fixed body. initTestCase runs the hide tool once to make a
    // carrier picture, so a successful download can be checked by the text it reveals. Each test
    // row gets a fresh reader installation from init, so the recent-download lists start empty.
    // Modal windows are driven from a zero-delay timer queued before the command is triggered,
    // because the trigger returns only after the window has closed. ScopedTestDialogs records the
    // messages the reader shows instead of blocking on them.
    QByteArray body;
    // Sent as it is in the Content-Type header; the "not a PNG" row of failedDownloads changes it
    // to text/html.
    QByteArray contentType = "image/png";
    // When set, each request is read and dropped with no reply and the connection is left open, so
    // the client stops only on its own time-out or on a cancel.
    bool hang = false;

    // The system picks a free port. A QVERIFY failure here only returns from the constructor and
    // leaves the server not listening.
    TinyHttpServer() { QVERIFY(listen(QHostAddress::LocalHost)); }
    // Callers pass a path that starts with a slash. failedDownloads reads the port before calling
    // close(), because the URL is built from the listening port.
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

protected:
    void incomingConnection(qintptr handle) override
    {
        // The socket is parented to the server, so it is deleted with the server; nothing deletes
        // it after it disconnects.
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Only the chunk returned by this read is searched for the blank line that ends the
            // headers; nothing is kept between reads, and any request body is ignored.
            if (!socket->readAll().contains("\r\n\r\n") || hang)
                return;
            // Both Content-Length and "Connection: close" are set, so the client can find the end
            // of the body by its length or by the close.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                          "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            socket->write(body);
            // disconnectFromHost lets the queued writes go out before the socket closes.
            socket->disconnectFromHost();
        });
    }
};

} // namespace

class TestUrl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_reader;
    // Bytes of the picture made in initTestCase; its hidden text is "downloaded words" and its
    // width is 300.
    QByteArray m_carrier;
    // Incremented in init, so each test row, data rows included, gets its own directory r1, r2,
    // and so on.
    int m_case = 0;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Opens the URL window from the File menu, types the address and presses OK.
    static void downloadThroughWindow(ReaderWindow& w, const QString& url)
    {
        // This lambda runs once the modal loop of the command is spinning. A failed QVERIFY inside
        // it returns only from the lambda.
        QTimer::singleShot(0, &w, [&w, url] {
            UrlWindow* u = w.urlWindow();
            QVERIFY(u->isVisible());
            u->urlField->setText(url);
            // OK is enabled only for an address that passes the rule tested in fieldRule.
            QVERIFY(u->okButton->isEnabled());
            u->okButton->click();
        });
        w.command("A12")->trigger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeInstallation(file("composer")));
        QVERIFY(writePng(file("visible.png"), noisePicture(300, 220, 4)));
        QVERIFY(writeAll(file("t.txt"), "downloaded words\n"));
        // The hide tool puts t.txt inside visible.png under the given group, writes c.png and must
        // exit with code 0.
        QCOMPARE(orvelleTool({"hide", "--composer-dir", file("composer/Orvelle Free"), "--visible", file("visible.png"),
                              "--text", file("t.txt"), "--group", "VISIBLE BY ALL READER", "--out", file("c.png")})
                     .code,
                 0);
        m_carrier = readAll(file("c.png"));
    }

    void init()
    {
        // The counter is incremented before it is used, so the first row uses r1.
        QVERIFY(makeInstallation(file(QStringLiteral("r%1").arg(++m_case))));
        m_reader = file(QStringLiteral("r%1/Orvelle Reader").arg(m_case));
    }

    void fieldRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Per these rows, only lower-case http or https with a lower-case .png path qualifies; a
        // query after the path is allowed.
        QTest::newRow("http") << "http://example.test/a.png" << true;
        QTest::newRow("https") << "https://example.test/dir/a.png?x=1" << true;
        QTest::newRow("upper-case extension") << "https://example.test/a.PNG" << false;
        QTest::newRow("no scheme") << "example.test/a.png" << false;
        QTest::newRow("upper-case scheme") << "HTTP://example.test/a.png" << false;
        QTest::newRow("prompt") << UrlWindow::prompt(0) << false;
        QTest::newRow("empty") << "" << false;
    }

    void fieldRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        UrlWindow u;
        // Setting "x" first makes every row a real change of text, so the enable rule runs even
        // for the empty and prompt rows.
        u.urlField->setText(QStringLiteral("x"));
        u.urlField->setText(text);
        QCOMPARE(u.okButton->isEnabled(), ok);
    }

    void windowResetsOnShowAndPastes()
    {
        UrlWindow u;
        QApplication::clipboard()->setText(QStringLiteral("https://example.test/pasted.png"));
        u.show();
        // show puts the prompt back and disables OK, whatever the field held before.
        QCOMPARE(u.urlField->text(), QStringLiteral("Paste the URL of the image here..."));
        QVERIFY(!u.okButton->isEnabled());
        // The paste button follows the clipboard through a timer rather than at once, so the test
        // polls for up to 1.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(u.pasteButton->isEnabled(), 1500);
        u.pasteButton->click();
        QCOMPARE(u.urlField->text(), QStringLiteral("https://example.test/pasted.png"));
        QVERIFY(u.okButton->isEnabled());
        // A click in the field clears whatever it holds, the pasted address included, and OK goes
        // off again.
        QTest::mouseClick(u.urlField, Qt::LeftButton);
        QVERIFY(u.urlField->text().isEmpty());
        QVERIFY(!u.okButton->isEnabled());
        // An image on the clipboard is not text: the button goes off within a second.
        auto* data = new QMimeData;
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
        // The clipboard takes ownership of the QMimeData.
        QApplication::clipboard()->setMimeData(data);
        QTRY_VERIFY_WITH_TIMEOUT(!u.pasteButton->isEnabled(), 1500);
        u.reject();
        // Closing the window must also stop the timer that watches the clipboard.
        QVERIFY(!u.ClipboardTimer->isActive());
    }

    // The window works from the keyboard: the field has the focus with the prompt selected, Return
    // is OK once the address qualifies, Escape is Cancel.
    void keyboard_data()
    {
        QTest::addColumn<QString>("how"); // "type", "paste", "escape", "return on a bad address"
        QTest::addColumn<bool>("opens");
        QTest::newRow("type and Return") << "type" << true;
        QTest::newRow("paste and Return") << "paste" << true;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Return on a bad address, then Escape") << "bad" << false;
    }

    void keyboard()
    {
        QFETCH(QString, how);
        QFETCH(bool, opens);
        TinyHttpServer server;
        server.body = m_carrier;
        const QString url = server.url(QStringLiteral("/keyboard.png"));
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        bool checked = false;
        QTimer::singleShot(0, &w, [&] {
            UrlWindow* u = w.urlWindow();
            // A failed check must not leave the modal window waiting for a user.
            const auto closeAnyway = qScopeGuard([u] {
                if (u->isVisible())
                    u->reject();
            });
            QVERIFY(u->isVisible());
            // Because the prompt is selected and has the focus, typed or pasted text replaces it
            // instead of being added to it.
            QCOMPARE(u->focusWidget(), u->urlField);
            QCOMPARE(u->urlField->selectedText(), QStringLiteral("Paste the URL of the image here..."));
            if (how == QLatin1String("type")) {
                QTest::keyClicks(u->urlField, url);
            } else if (how == QLatin1String("paste")) {
                QApplication::clipboard()->setText(url);
                QTest::keyClick(u->urlField, Qt::Key_V, Qt::ControlModifier);
            } else if (how == QLatin1String("bad")) {
                QTest::keyClicks(u->urlField, QStringLiteral("example.test/a.png"));
                QTest::keyClick(u->urlField, Qt::Key_Return);
                // OK would not take it: the window stays for the user to mend the address.
                QVERIFY(u->isVisible());
            }
            if (opens) {
                QCOMPARE(u->urlField->text(), url);
                QTest::keyClick(u->urlField, Qt::Key_Return);
            } else {
                QTest::keyClick(u->urlField, Qt::Key_Escape);
            }
            checked = true;
        });
        // The trigger returns only after the window has closed, so checked shows that the lambda
        // ran to its end.
        w.command("A12")->trigger();
        QVERIFY(checked);
        QVERIFY(!w.urlWindow()->isVisible());
        if (opens) {
            // The download finishes asynchronously, so authorized() is polled for up to 10 s.
            QTRY_VERIFY_WITH_TIMEOUT(w.authorized(), 10000);
            QCOMPARE(w.recentDownloadedList()->files(), QStringList{url});
        } else {
            // The short wait leaves time for any queued open to start; closing without OK must not
            // start the open timer.
            QTest::qWait(50);
            QVERIFY(!w.urlOpenTimer()->isActive());
            QVERIFY(w.VisibleImg->isBlank());
        }
    }

    void cancelLeavesTheWindowAlone()
    {
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        QTimer::singleShot(0, &w, [&w] { w.urlWindow()->cancelButton->click(); });
        w.command("A12")->trigger();
        QTest::qWait(50);
        QVERIFY(!w.urlOpenTimer()->isActive());
        QVERIFY(w.VisibleImg->isBlank());
    }

    void downloadACarrier()
    {
        TinyHttpServer server;
        server.body = m_carrier;
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        const QString url = server.url(QStringLiteral("/carrier.png"));
        downloadThroughWindow(w, url);
        // The reveal depends on the carrier hiding its text for a group this installation can
        // read.
        QTRY_VERIFY_WITH_TIMEOUT(w.authorized(), 10000);
        QCOMPARE(w.hiddenText->toPlainText(), QStringLiteral("downloaded words"));
        // 300 is the width of the noise picture given to the hide tool.
        QCOMPARE(w.VisibleImg->imageWidth(), 300);
        // The address goes into both the menu list and the button list.
        QCOMPARE(w.recentDownloadedList()->files(), QStringList{url});
        QCOMPARE(w.recentDownloadedButtonList()->files(), QStringList{url});
        QVERIFY(w.commandMenu("A13")->menuAction()->isEnabled());

        // The recent download reveals again without entering the list twice.
        w.recentDownloadedButtonList()->insertedItems().back()->trigger();
        // Checked without polling: a reveal triggered from the recent list has finished by the
        // time trigger() returns.
        QVERIFY(w.authorized());
        QCOMPARE(w.recentDownloadedList()->count(), 1);
    }

    // Whatever goes wrong with a download is told as it is, never as a picture without hidden data or
    // for another key.
    void failedDownloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why"); // empty: the network layer's own words
        QTest::newRow("not a PNG") << "text"
                                   << "the file is not a PNG picture";
        QTest::newRow("too large") << "large"
                                   << "the file is too large";
        QTest::newRow("time-out") << "hang"
                                  << "the server did not answer in time";
        QTest::newRow("refused scheme") << "ftp"
                                        << "this address cannot be downloaded";
        QTest::newRow("nobody listening") << "closed"
                                          << "";
    }

    void failedDownloads()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        TinyHttpServer server;
        server.body = m_carrier;
        imaging::UrlLoadOptions options;
        // The short time-out keeps the hang row brief; the other rows end well before it expires.
        options.timeoutMs = 800;
        if (kind == QLatin1String("text")) {
            // The body contains ".png" and is sent as text/html; it must still be refused as not a
            // PNG picture.
            server.body = "<html>not a picture</html> .png";
            server.contentType = "text/html";
        } else if (kind == QLatin1String("large")) {
            // The carrier is a 300x220 noise picture, far larger than 1000 bytes, so it must be
            // refused as too large.
            options.maxBytes = 1000;
        } else if (kind == QLatin1String("hang")) {
            server.hang = true;
        }
        QString url = server.url(QStringLiteral("/c.png"));
        if (kind == QLatin1String("ftp"))
            url = QStringLiteral("ftp://127.0.0.1/http/c.png");
        if (kind == QLatin1String("closed")) {
            // The port is read while the server still listens. After close() nobody answers on it,
            // and the message ends with the network layer's own words, which the test does not
            // compare.
            const quint16 port = server.serverPort();
            server.close();
            url = QStringLiteral("http://127.0.0.1:%1/c.png").arg(port);
        }
        ScopedTestDialogs d;
        d->expectError();
        ReaderWindow w(m_reader);
        w.setUrlLoadOptions(options);
        downloadThroughWindow(w, url);
        // Exactly one message must be shown for the failure.
        QTRY_COMPARE_WITH_TIMEOUT(int(d->shown().size()), 1, 10000);
        const QString lead = QStringLiteral("The picture could not be downloaded: ");
        if (why.isEmpty())
            QVERIFY2(d->lastText().startsWith(lead) && d->lastText().size() > lead.size() + 1,
                     qPrintable(d->lastText()));
        else
            QCOMPARE(d->lastText(), lead + why + QLatin1Char('.'));
        // A failed download changes neither the picture nor the recent list.
        QVERIFY(w.VisibleImg->isBlank());
        QVERIFY(w.recentDownloadedList()->isEmpty());
    }

    // The same failure in French.
    void failedDownloadInFrench()
    {
        TinyHttpServer server;
        // The Content-Type stays image/png, so here "not a PNG" must come from the bytes received,
        // not from the header.
        server.body = "<html>not a picture</html>";
        ScopedTestDialogs d;
        d->expectError();
        ReaderWindow w(m_reader);
        w.setLanguage(TextCatalogue::French);
        downloadThroughWindow(w, server.url(QStringLiteral("/c.png")));
        QTRY_COMPARE_WITH_TIMEOUT(int(d->shown().size()), 1, 10000);
        QCOMPARE(d->lastText(), QString::fromUtf8("L'image n'a pas pu être téléchargée : le fichier n'est pas une "
                                                  "image PNG."));
    }

    // A slow download can be stopped from its progress panel, with the button or Escape; the window
    // takes no other input meanwhile, and what it showed stays.
    void cancelSlowDownload_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelSlowDownload()
    {
        QFETCH(bool, escape);
        TinyHttpServer server;
        server.body = m_carrier;
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        w.show();
        // The window must be on screen for the cancel button to be visible and for key events to
        // reach it.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // dropLink returns only after the download has finished, so authorized() holds straight
        // away.
        QVERIFY(w.dropLink(server.url(QStringLiteral("/shown.png"))));
        QVERIFY(w.authorized());
        server.hang = true;
        imaging::UrlLoadOptions options;
        options.timeoutMs = 20000;
        w.setUrlLoadOptions(options);

        bool buttonShown = false;
        // Fires while dropLink below is waiting for the hung server; the progress panel's button
        // is found by its object name.
        QTimer::singleShot(300, &w, [&] {
            QToolButton* cancel = w.findChild<QToolButton*>(QStringLiteral("CancelDownload"));
            QVERIFY(cancel);
            buttonShown = cancel->isVisible();
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            // Other input waits: no open dialog, no URL window.
            QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
            QTest::mouseClick(w.OpenImg, Qt::LeftButton);
            // Nor does the window close under the download.
            QVERIFY(!w.close());
            QVERIFY(w.isVisible());
            if (escape)
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        QElapsedTimer clock;
        clock.start();
        // dropLink still returns true when the download is cancelled.
        QVERIFY(w.dropLink(server.url(QStringLiteral("/slow.png"))));
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(buttonShown);
        QVERIFY(!w.findChild<QToolButton*>(QStringLiteral("CancelDownload"))->isVisible());
        QCOMPARE(d->shown().size(), size_t(0));
        // The cancelled download leaves the earlier picture, its hidden text and the recent list
        // as they were.
        QVERIFY(w.authorized());
        QCOMPARE(w.hiddenText->toPlainText(), QStringLiteral("downloaded words"));
        QCOMPARE(w.recentDownloadedList()->files(), QStringList{server.url(QStringLiteral("/shown.png"))});
    }

    void droppedLinkDownloads()
    {
        TinyHttpServer server;
        server.body = m_carrier;
        ScopedTestDialogs d;
        ReaderWindow w(m_reader);
        const QString url = server.url(QStringLiteral("/dropped.png"));
        // A dropped link goes through the same download path and is recorded in the same recent
        // list.
        QVERIFY(w.dropLink(url));
        QVERIFY(w.authorized());
        QCOMPARE(w.recentDownloadedList()->files(), QStringList{url});
    }
};

QTEST_MAIN(TestUrl)
#include "test_url.moc"
