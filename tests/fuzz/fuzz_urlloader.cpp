// The answer of a web server is outside input: its status, its declared length, where it redirects
// and what it sends, in pieces of any size. The loader runs against a network access manager of our
// own that answers every request from the fuzz input, never from the network:
//   byte 0: status code (one of a table); byte 1: flags (length header present / true / huge,
//   redirect and its scheme, a network error); byte 2: number of pieces; the rest: the body.
#include "fuzz_support.h"
#include "imaging/formats/urlloader.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstring>
#include <iterator>

using namespace orvelle;

namespace {

constexpr qint64 kCap = 2048; // the loader's size cap in this run: small, so the cap is reached

struct Answer
{
    int status = 200;
    bool lengthHeader = false;
    bool lengthTrue = true;
    bool lengthHuge = false;
    int redirect = 0; // 0 none, 1 https, 2 http, 3 ftp
    bool networkError = false;
    int pieces = 1;
    QByteArray body;
};

Answer answerFrom(const uint8_t* data, size_t size)
{
    static constexpr int statuses[] = {200, 204, 206, 299, 301, 302, 304, 400, 404, 500, 100, 0};
    Answer a;
    if (size < 3)
        return a;
    a.status = statuses[data[0] % std::size(statuses)];
    const uint8_t flags = data[1];
    a.lengthHeader = flags & 1;
    a.lengthTrue = flags & 2;
    a.lengthHuge = flags & 4;
    a.redirect = (flags >> 3) & 3;
    a.networkError = (flags & 0xE0) == 0xE0;
    a.pieces = 1 + data[2] % 8;
    a.body = QByteArray(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    return a;
}

class AnswerReply : public QNetworkReply
{
public:
    AnswerReply(const QNetworkRequest& request, const Answer& answer, QObject* parent)
        : QNetworkReply(parent), m_answer(answer)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly);
        QTimer::singleShot(0, this, [this] { play(); });
    }

    void abort() override { m_aborted = true; }
    qint64 bytesAvailable() const override { return m_ready.size() + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_ready.size());
        std::memcpy(out, m_ready.constData(), size_t(n));
        m_ready.remove(0, n);
        return n;
    }

private:
    void play()
    {
        const Answer& a = m_answer;
        if (a.redirect) {
            static const char* const targets[] = {"", "https://other.test/p.png", "http://other.test/p.png",
                                                  "ftp://other.test/p.png"};
            const QUrl target(QString::fromLatin1(targets[a.redirect]));
            // What Qt's own redirect handling does under the policy the request asks for: a less safe
            // redirect is not followed but ends the reply with an error.
            const auto policy = request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt();
            if (policy == QNetworkRequest::NoLessSafeRedirectPolicy && url().scheme() == QLatin1String("https") &&
                target.scheme() == QLatin1String("http")) {
                setError(QNetworkReply::InsecureRedirectError, QStringLiteral("insecure redirect"));
                setFinished(true);
                emit errorOccurred(QNetworkReply::InsecureRedirectError);
                emit finished();
                return;
            }
            emit redirected(target);
            if (m_aborted)
                return;
            setUrl(target);
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, a.status);
        if (a.lengthHeader) {
            const qint64 length = a.lengthHuge ? (qint64(1) << 40) : a.lengthTrue ? a.body.size() : a.body.size() / 2;
            setHeader(QNetworkRequest::ContentLengthHeader, length);
        }
        emit metaDataChanged();
        const qsizetype step = std::max<qsizetype>(1, (a.body.size() + a.pieces - 1) / a.pieces);
        for (qsizetype at = 0; at < a.body.size() && !m_aborted; at += step) {
            m_ready += a.body.mid(at, step);
            emit readyRead();
        }
        if (m_aborted)
            return;
        if (a.networkError)
            setError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"));
        setFinished(true);
        emit finished();
    }

    Answer m_answer;
    QByteArray m_ready;
    bool m_aborted = false;
};

class AnsweringManager : public QNetworkAccessManager
{
public:
    Answer answer;

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        return new AnswerReply(request, answer, this);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AnsweringManager manager;
    manager.answer = answerFrom(data, size);
    imaging::UrlLoader loader(&manager);
    imaging::UrlLoadOptions options;
    options.maxBytes = kCap;
    options.timeoutMs = 5000;
    loader.setOptions(options);
    int finishedCount = 0;
    QEventLoop loop;
    QObject::connect(&loader, &imaging::UrlLoader::finished, &loop, [&] {
        ++finishedCount;
        loop.quit();
    });
    loader.start(QUrl(QStringLiteral("https://example.test/p.png")));
    if (finishedCount == 0)
        loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (finishedCount != 1)
        __builtin_trap();
    if (loader.succeeded()) {
        // Only a whole PNG answer within the cap, from an allowed scheme, with a 2xx status, is kept.
        const Answer& a = manager.answer;
        if (loader.data().size() > kCap || !loader.data().startsWith("\x89PNG\r\n\x1a\n") || a.status < 200 ||
            a.status > 299 || a.redirect >= 2 || a.networkError)
            __builtin_trap();
    } else if (!loader.data().isEmpty() || loader.errorString().isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
