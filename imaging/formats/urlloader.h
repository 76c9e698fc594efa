#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace orvelle::imaging {

struct UrlLoadOptions
{
    int timeoutMs = 30000;                // the whole download, redirects included
    qint64 maxBytes = 64LL * 1024 * 1024; // declared or received, whichever is known first
};

// Downloads one PNG picture over http or https. Any other scheme is refused before a request is
// made; a redirect may not go from https to http (nor to any other scheme); the download is cut
// off at the time limit or as soon as the size cap is passed; and the result must begin with the
// PNG signature. Every failure is an error text, never an exception.
class UrlLoader : public QObject
{
    Q_OBJECT

public:
    // With no manager the loader makes its own.
    explicit UrlLoader(QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);
    ~UrlLoader() override;

    void setOptions(const UrlLoadOptions& options) { m_options = options; }
    const UrlLoadOptions& options() const { return m_options; }

    // Starts a download; an earlier one still running is abandoned without a signal. finished is
    // emitted exactly once per start, also for a URL refused at once (then from the event loop,
    // so the caller's connections made after start() still see it).
    void start(const QUrl& url);
    void abort();
    bool isRunning() const { return m_reply != nullptr; }

    // Valid after finished: the PNG bytes or the reason.
    bool succeeded() const { return m_succeeded; }
    const QByteArray& data() const { return m_data; }
    const QString& errorString() const { return m_error; }

    // The kind of failure, for callers that word it in the user's language.
    enum class Failure { None, BadAddress, HttpStatus, Network, TimedOut, TooLarge, NotPng, BadRedirect, Cancelled };
    Failure failure() const { return m_failure; }
    // HttpStatus: the server's status line, such as "404 Not Found" (the code alone when the server
    // gave no reason phrase). Network: the network layer's own text.
    const QString& failureDetail() const { return m_detail; }

    // Checks the URL the way start() does: an empty text when it may be fetched.
    static QString refusalFor(const QUrl& url);

    // For the command-line tool: runs a local event loop until the download ends.
    static Result<QByteArray> loadBlocking(const QUrl& url, const UrlLoadOptions& options = {});
    // Callback form; the loader deletes itself after calling back.
    static void load(const QUrl& url, const UrlLoadOptions& options,
                     std::function<void(const Result<QByteArray>&)> done, QObject* context = nullptr);

signals:
    void finished(bool ok);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onTimeout();
    void fail(Failure kind, const QString& reason, const QString& detail = {});
    void finish(bool ok);

    QNetworkAccessManager* m_manager = nullptr;
    bool m_ownManager = false;
    UrlLoadOptions m_options;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QUrl m_url;
    QByteArray m_data;
    QString m_error;
    Failure m_failure = Failure::None;
    QString m_detail;
    bool m_succeeded = false;
};

} // namespace orvelle::imaging
