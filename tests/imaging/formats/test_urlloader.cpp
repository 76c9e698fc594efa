/*
 * Tests the URL loader's blocking, signal and callback forms against a local HTTP server whose
 * reply is chosen by the request path. The server counts every accepted connection, so a test can
 * show that a refused URL never reached it. initTestCase must run first: it encodes the PNG the
 * server hands out and starts listening, and every later slot goes through m_server. Each refusal
 * row is checked twice, once through loadBlocking and once through a UrlLoader object, and the two
 * error strings must match.
 */
#include "imaging/codecs.h"
#include "imaging/formats/urlloader.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orvelle;
using namespace orvelle::imaging;

namespace {

// A tiny HTTP server on 127.0.0.1 whose answer depends on the path asked for.
class TestServer : public QObject
{
public:
    explicit TestServer(QByteArray png) : m_png(std::move(png))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Counted on acceptance, before any bytes arrive, so even a connection that never
                // sends a request raises connections().
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Port 0 lets the system pick a free port; url() reads it back through serverPort(), so its
    // URLs are only usable after listen() has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int connections() const { return m_connections; }
    const QByteArray& png() const { return m_png; }

private:
    void onRequest(QTcpSocket* socket)
    {
        // Bytes are buffered per socket because a request may arrive over several readyRead calls.
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        // Nothing is answered until the blank line that ends the headers has arrived; request
        // bodies are never read.
        const int end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The client may send its next request on the same connection.
        const QByteArray path = request.left(end).split(' ').value(1);
        // Dropping the handled request together with its four-byte terminator leaves only bytes
        // that belong to a later request.
        request.remove(0, end + 4);
        // Each head given below ends in "\r\n", and the extra "\r\n" here makes the blank line
        // that ends the headers.
        const auto reply = [socket](const QByteArray& head, const QByteArray& body) {
            socket->write(head + "\r\n" + body);
        };
        if (path == "/ok.png") {
            reply("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(m_png.size()) +
                      "\r\n",
                  m_png);
        } else if (path == "/page.png") {
            const QByteArray body = "<html><body>not a picture</body></html>";
            reply("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\n",
                  body);
        } else if (path == "/declared.png") {
            // Claims 100 MB and sends a little: the claim alone must end the download.
            reply("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n", m_png.left(8) + QByteArray(1000, 'x'));
        } else if (path == "/undeclared.png") {
            // With no Content-Length, the body ends only when the connection closes. Its 300000
            // bytes exceed the 100000-byte cap the matching test row sets.
            reply("HTTP/1.1 200 OK\r\nConnection: close\r\n", m_png.left(8) + QByteArray(300000, 'x'));
            socket->disconnectFromHost();
        } else if (path == "/silent.png") {
            // Never answers.
        } else if (path == "/tofile.png") {
            // A redirect to another scheme; the test expects BadRedirect rather than a download of
            // the target.
            reply("HTTP/1.1 302 Found\r\nLocation: file:///etc/hosts\r\nContent-Length: 0\r\n", {});
        } else if (path == "/toftp.png") {
            reply("HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x.png\r\nContent-Length: 0\r\n", {});
        } else if (path == "/garbage.png") {
            // Not a status line at all, so the client fails at the protocol level; the test
            // expects a Network failure with a non-empty detail.
            socket->write("\x01\x02 no answer a web server would give\r\n\r\n");
            socket->disconnectFromHost();
        } else if (path == "/gone.png") {
            reply("HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n", {});
        } else if (path == "/bare.png") {
            // A status line with no reason phrase, so the detail the test expects is the bare
            // "503".
            reply("HTTP/1.1 503\r\nContent-Length: 0\r\n", {});
        } else if (path == "/moved.png") {
            // A relative Location, which leads back to /ok.png on this same server;
            // followsHttpRedirect expects the PNG's bytes.
            reply("HTTP/1.1 301 Moved Permanently\r\nLocation: /ok.png\r\nContent-Length: 0\r\n", {});
        } else {
            reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", {});
        }
    }

    QTcpServer m_server;
    QByteArray m_png;
    QHash<QTcpSocket*, QByteArray> m_requests;
    int m_connections = 0;
};

// A 3x2 picture with one byte changed so that it is not uniform; an empty array on encode failure
// is what initTestCase checks for.
QByteArray smallPng()
{
    Picture picture(3, 2);
    picture.row(1)[4] = 200;
    Result<QByteArray> png = encodePng(picture);
    return png ? png.value() : QByteArray();
}

} // namespace

class TestUrlLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsPng();
    void followsHttpRedirect();
    void asynchronousForms();
    void refusedDownloads_data();
    void refusedDownloads();
    void otherSchemesRefusedBeforeAnyRequest_data();
    void otherSchemesRefusedBeforeAnyRequest();

private:
    std::unique_ptr<TestServer> m_server;
};

void TestUrlLoader::initTestCase()
{
    const QByteArray png = smallPng();
    QVERIFY(!png.isEmpty());
    m_server = std::make_unique<TestServer>(png);
    QVERIFY(m_server->listen());
}

void TestUrlLoader::loadsPng()
{
    Result<QByteArray> got = UrlLoader::loadBlocking(m_server->url(QStringLiteral("/ok.png")));
    QVERIFY2(got, qPrintable(got.error()));
    QCOMPARE(got.value(), m_server->png());
}

void TestUrlLoader::followsHttpRedirect()
{
    Result<QByteArray> got = UrlLoader::loadBlocking(m_server->url(QStringLiteral("/moved.png")));
    QVERIFY2(got, qPrintable(got.error()));
    QCOMPARE(got.value(), m_server->png());
}

void TestUrlLoader::asynchronousForms()
{
    UrlLoader loader;
    QSignalSpy spy(&loader, &UrlLoader::finished);
    loader.start(m_server->url(QStringLiteral("/ok.png")));
    QVERIFY(loader.isRunning());
    // Waits up to ten seconds for finished; the signal's first argument is the success flag.
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().toBool(), true);
    QVERIFY(loader.succeeded());
    QCOMPARE(loader.data(), m_server->png());

    // A refusal also arrives as a signal, once, after start() has returned.
    loader.start(m_server->url(QStringLiteral("/page.png")));
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.last().first().toBool(), false);
    QVERIFY(loader.data().isEmpty());

    bool called = false;
    QByteArray received;
    // Callback form: QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running until the callback has
    // set called.
    UrlLoader::load(m_server->url(QStringLiteral("/ok.png")), {}, [&](const Result<QByteArray>& result) {
        called = true;
        if (result)
            received = result.value();
    });
    QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
    QCOMPARE(received, m_server->png());
}

void TestUrlLoader::refusedDownloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<int>("failure");    // UrlLoader::Failure
    QTest::addColumn<QString>("detail"); // "*": any text but empty
    using F = UrlLoader::Failure;
    // Taken from a default-constructed options object, so these rows use whatever the default cap
    // is.
    const qint64 defaultCap = UrlLoadOptions{}.maxBytes;
    QTest::newRow("not a png") << "/page.png" << defaultCap << 10000 << "not a PNG" << int(F::NotPng) << "";
    QTest::newRow("declared length over the default cap")
        << "/declared.png" << defaultCap << 10000 << "too large" << int(F::TooLarge) << "";
    QTest::newRow("undeclared length over the cap")
        << "/undeclared.png" << qint64(100000) << 10000 << "too large" << int(F::TooLarge) << "";
    // A cap of 20 bytes is smaller than the PNG itself, so even a correct image is refused.
    QTest::newRow("png itself over the cap")
        << "/ok.png" << qint64(20) << 10000 << "too large" << int(F::TooLarge) << "";
    // A 300 ms timeout against a server that never replies.
    QTest::newRow("no answer") << "/silent.png" << defaultCap << 300 << "longer than" << int(F::TimedOut) << "";
    // An empty errorPart matches any message, so only the failure kind is checked; the empty
    // detail requires failureDetail() to be empty.
    QTest::newRow("redirect to a file") << "/tofile.png" << defaultCap << 10000 << "" << int(F::BadRedirect) << "";
    QTest::newRow("redirect to ftp") << "/toftp.png" << defaultCap << 10000 << "" << int(F::BadRedirect) << "";
    // The server's own status line is what the user is told.
    QTest::newRow("missing") << "/missing.png" << defaultCap << 10000 << "404 Not Found" << int(F::HttpStatus)
                             << "404 Not Found";
    QTest::newRow("gone") << "/gone.png" << defaultCap << 10000 << "410 Gone" << int(F::HttpStatus) << "410 Gone";
    QTest::newRow("status without a reason")
        << "/bare.png" << defaultCap << 10000 << "503" << int(F::HttpStatus) << "503";
    QTest::newRow("no HTTP at all") << "/garbage.png" << defaultCap << 10000 << "failed" << int(F::Network) << "*";
}

void TestUrlLoader::refusedDownloads()
{
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(int, timeoutMs);
    QFETCH(QString, errorPart);
    QFETCH(int, failure);
    QFETCH(QString, detail);
    UrlLoadOptions options;
    options.maxBytes = maxBytes;
    options.timeoutMs = timeoutMs;
    QElapsedTimer clock;
    clock.start();
    Result<QByteArray> got = UrlLoader::loadBlocking(m_server->url(path), options);
    QVERIFY(!got);
    QVERIFY(!got.error().isEmpty());
    QVERIFY2(got.error().contains(errorPart), qPrintable(got.error()));
    // Ended by the loader, not by the server giving up: well before any of the servers' own timeouts.
    QVERIFY(clock.elapsed() < 8000);

    // The same, asked of the loader itself: the kind of failure and the server's or network's words.
    UrlLoader loader;
    loader.setOptions(options);
    QSignalSpy spy(&loader, &UrlLoader::finished);
    loader.start(m_server->url(path));
    QVERIFY(spy.wait(10000));
    QVERIFY(!loader.succeeded());
    // Both forms must phrase the same refusal identically.
    QCOMPARE(loader.errorString(), got.error());
    QCOMPARE(int(loader.failure()), failure);
    if (detail == QLatin1String("*"))
        QVERIFY(!loader.failureDetail().isEmpty());
    else
        QCOMPARE(loader.failureDetail(), detail);
}

void TestUrlLoader::otherSchemesRefusedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("url");
    // Read from the live server, so the ftp and scheme-less rows point at a port where any request
    // would be counted.
    const QString port = QString::number(m_server->url(QStringLiteral("/")).port());
    QTest::newRow("file") << "file:///etc/hosts";
    QTest::newRow("ftp") << "ftp://127.0.0.1:" + port + "/ok.png";
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
    QTest::newRow("qrc") << "qrc:/ok.png";
    QTest::newRow("no scheme") << "127.0.0.1:" + port + "/ok.png";
    QTest::newRow("empty") << "";
}

void TestUrlLoader::otherSchemesRefusedBeforeAnyRequest()
{
    QFETCH(QString, url);
    const int before = m_server->connections();
    Result<QByteArray> got = UrlLoader::loadBlocking(QUrl(url));
    QVERIFY(!got);
    QVERIFY(!got.error().isEmpty());

    UrlLoader loader;
    QSignalSpy spy(&loader, &UrlLoader::finished);
    loader.start(QUrl(url));
    // The refusal is decided inside start() without running, yet finished is still emitted later,
    // which spy.wait observes.
    QVERIFY(!loader.isRunning());
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.first().first().toBool(), false);
    QCOMPARE(loader.errorString(), got.error());
    // Gives a stray connection time to reach the server's event loop before the counts are
    // compared.
    QTest::qWait(50);
    QCOMPARE(m_server->connections(), before);
}

QTEST_MAIN(TestUrlLoader)
#include "test_urlloader.moc"
