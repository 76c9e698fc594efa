/*
 * Downloads one PNG picture over http or https with Qt's network classes and keeps the bytes or
 * the reason it failed. start() resets all result state, checks the address, sends a GET with a
 * safe redirect policy, wires the reply's signals and starts a single-shot timer for the whole
 * download. onMetaData and onReadyRead enforce the size cap as data arrives, and onFinished sorts
 * the outcome into a failure kind or success. Every ending goes through finish(), which stops the
 * timer, detaches and drops the reply and then emits finished. loadBlocking and load wrap a loader
 * for synchronous and callback callers.
 */
#include "imaging/formats/urlloader.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orvelle::imaging {

namespace {

// The eight signature bytes every PNG begins with; the check below passes the length 8 explicitly
// because the literal also holds a terminating NUL.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool allowedScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

UrlLoader::UrlLoader(QNetworkAccessManager* manager, QObject* parent) : QObject(parent), m_manager(manager)
{
    if (!m_manager) {
        // Parented to the loader, so Qt deletes it together with the loader.
        m_manager = new QNetworkAccessManager(this);
        m_ownManager = true;
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UrlLoader::onTimeout);
}

UrlLoader::~UrlLoader()
{
    if (m_reply) {
        // Disconnected before abort(): abort makes the reply emit finished, which would otherwise
        // reach onFinished and report a second outcome.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QString UrlLoader::refusalFor(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return QStringLiteral("The address is not a valid URL.");
    if (!allowedScheme(url))
        return QStringLiteral("Only http and https addresses can be downloaded, not \"%1\".").arg(url.scheme());
    if (url.host().isEmpty())
        return QStringLiteral("The address names no server.");
    return {};
}

void UrlLoader::start(const QUrl& url)
{
    // A download still running is dropped silently; its signals no longer reach this loader.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_timer.stop();
    m_url = url;
    m_data.clear();
    m_error.clear();
    m_failure = Failure::None;
    m_detail.clear();
    m_succeeded = false;

    const QString refusal = refusalFor(url);
    if (!refusal.isEmpty()) {
        m_error = refusal;
        m_failure = Failure::BadAddress;
        // Queued with a zero delay so that connections the caller makes after start() still
        // receive the refusal.
        QTimer::singleShot(0, this, [this] { emit finished(false); });
        return;
    }
    QNetworkRequest request(url);
    // Redirects may stay on http, stay on https or go up to https; never down to http, and Qt
    // follows none to another scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UrlLoader::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &UrlLoader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UrlLoader::onFinished);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        // Qt refuses these itself; saying so here keeps the refusal ours whatever Qt's version does.
        if (!allowedScheme(target))
            fail(Failure::BadRedirect,
                 QStringLiteral("The server redirected the download to a refused address (%1).").arg(target.scheme()));
    });
    // Started after the request is sent and stopped only in finish(), so it bounds redirects and
    // body together.
    m_timer.start(m_options.timeoutMs);
}

void UrlLoader::abort()
{
    if (m_reply)
        fail(Failure::Cancelled, QStringLiteral("The download was cancelled."));
}

void UrlLoader::onMetaData()
{
    if (!m_reply)
        return;
    bool known = false;
    // known stays false when the server sends no Content-Length; then only the bytes actually
    // received are checked.
    const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && declared > m_options.maxBytes)
        fail(Failure::TooLarge,
             QStringLiteral("The picture is too large to download (%1 bytes; the limit is %2 bytes).")
                 .arg(declared)
                 .arg(m_options.maxBytes));
}

void UrlLoader::onReadyRead()
{
    if (!m_reply)
        return;
    // Read no more than one byte past the cap: that byte is enough to know the cap was passed.
    const qint64 room = m_options.maxBytes - m_data.size() + 1;
    m_data += m_reply->read(room);
    if (m_data.size() > m_options.maxBytes)
        fail(Failure::TooLarge,
             QStringLiteral("The picture is too large to download (more than %1 bytes).").arg(m_options.maxBytes));
}

void UrlLoader::onFinished()
{
    if (!m_reply)
        return;
    // A server that answered with an error status: its own status line says why, whatever Qt
    // makes of it.
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 when no HTTP status arrived, such as a connection that failed before any answer.
    const int answered = code.isValid() ? code.toInt() : 0;
    const QString statusLine =
        (QString::number(answered) + QLatin1Char(' ') +
         QString::fromLatin1(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()).trimmed())
            .trimmed();
    if (answered >= 300 && answered <= 399 && m_reply->error() != QNetworkReply::NoError) {
        // A redirect Qt would not follow (to another scheme, less safe, or too many of them).
        fail(Failure::BadRedirect, QStringLiteral("The download of %1 failed: %2")
                                       .arg(m_url.toDisplayString(QUrl::RemoveUserInfo), m_reply->errorString()));
        return;
    }
    // Any real status outside 2xx, such as 404, with statusLine "404 Not Found" kept as the
    // detail.
    if (answered != 0 && (answered < 200 || answered > 299)) {
        fail(Failure::HttpStatus,
             QStringLiteral("The download of %1 failed: the server answered %2.")
                 .arg(m_url.toDisplayString(QUrl::RemoveUserInfo), statusLine),
             statusLine);
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(Failure::Network,
             QStringLiteral("The download of %1 failed: %2")
                 .arg(m_url.toDisplayString(QUrl::RemoveUserInfo), m_reply->errorString()),
             m_reply->errorString());
        return;
    }
    const QUrl finalUrl = m_reply->url();
    if (!allowedScheme(finalUrl)) {
        fail(Failure::BadRedirect, QStringLiteral("The server redirected the download to a refused address."));
        return;
    }
    // Reached only when no status was given at all (answered is 0), since every other non-2xx
    // status returned above.
    if (answered < 200 || answered > 299) {
        fail(Failure::HttpStatus, QStringLiteral("The server answered with status %1.").arg(answered), statusLine);
        return;
    }
    // Takes the bytes still buffered in the reply; if they pass the cap, fail() has cleared
    // m_reply, which the next line checks.
    onReadyRead();
    if (!m_reply)
        return; // the cap was passed by the last piece
    if (!m_data.startsWith(QByteArray(kPngSignature, 8))) {
        fail(Failure::NotPng, QStringLiteral("The downloaded file is not a PNG picture."));
        return;
    }
    finish(true);
}

void UrlLoader::onTimeout()
{
    if (m_reply)
        fail(Failure::TimedOut,
             QStringLiteral("The download took longer than %1 seconds.").arg(m_options.timeoutMs / 1000.0));
}

void UrlLoader::fail(Failure kind, const QString& reason, const QString& detail)
{
    m_error = reason;
    m_failure = kind;
    m_detail = detail;
    // Cleared so a failed download never exposes partial bytes through data().
    m_data.clear();
    finish(false);
}

void UrlLoader::finish(bool ok)
{
    m_timer.stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        // Cleared before abort(), so any signal abort() emits finds isRunning() false and the
        // handlers return at once.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_succeeded = ok;
    // Emitted last, after every result field is set; a slot may delete the loader, as load() does.
    emit finished(ok);
}

Result<QByteArray> UrlLoader::loadBlocking(const QUrl& url, const UrlLoadOptions& options)
{
    const QString refusal = refusalFor(url);
    if (!refusal.isEmpty())
        return Result<QByteArray>::failure(refusal);
    // Made without a manager, so it creates and owns its own.
    UrlLoader loader;
    loader.setOptions(options);
    QEventLoop loop;
    // Connected before start() so that a quick ending still quits the loop.
    connect(&loader, &UrlLoader::finished, &loop, &QEventLoop::quit);
    loader.start(url);
    loop.exec();
    if (!loader.succeeded())
        return Result<QByteArray>::failure(loader.errorString());
    return loader.data();
}

void UrlLoader::load(const QUrl& url, const UrlLoadOptions& options,
                     std::function<void(const Result<QByteArray>&)> done, QObject* context)
{
    // Parented to context: if context is destroyed first, the loader goes with it, its destructor
    // drops the reply without emitting finished, and done is never called.
    auto* loader = new UrlLoader(nullptr, context);
    loader->setOptions(options);
    connect(loader, &UrlLoader::finished, loader, [loader, done = std::move(done)](bool ok) {
        if (ok)
            done(loader->data());
        else
            done(Result<QByteArray>::failure(loader->errorString()));
        // deleteLater rather than delete, because this runs inside the loader's own signal.
        loader->deleteLater();
    });
    loader->start(url);
}

} // namespace orvelle::imaging
