// Qt Network behind the program's HTTP client, a module loaded at the first request
// (http_backend.h).

#include "platform/network/http_backend.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <memory>

namespace kv::network {
namespace {

// The client's enums carry Qt Network's values across.
static_assert(QNetworkRequest::ManualRedirectPolicy == 0 && QNetworkRequest::NoLessSafeRedirectPolicy == 1
              && QNetworkRequest::SameOriginRedirectPolicy == 2 && QNetworkRequest::UserVerifiedRedirectPolicy == 3);
static_assert(QNetworkReply::ConnectionRefusedError == 1 && QNetworkReply::InsecureRedirectError == 11
              && QNetworkReply::UnknownNetworkError == 99 && QNetworkReply::ProxyAuthenticationRequiredError == 105
              && QNetworkReply::UnknownProxyError == 199 && QNetworkReply::ContentGoneError == 207
              && QNetworkReply::UnknownContentError == 299 && QNetworkReply::ProtocolInvalidOperationError == 302
              && QNetworkReply::ProtocolFailure == 399 && QNetworkReply::ServiceUnavailableError == 403
              && QNetworkReply::UnknownServerError == 499);

// How many events of a backend's replies are running: a client destroyed inside one leaves its
// manager, which would destroy the emitting reply at once, to the next turn of the event loop.
// Shared, so that the count outlives the backend it counts for.
using Depth = std::shared_ptr<int>;

template <typename Handler, typename... Arguments>
void dispatch(const Depth& depth, const Handler& slot, const Arguments&... arguments)
{
    // Copied before it runs: it may destroy the object that holds it.
    auto handler = slot;
    if (!handler)
        return;
    const Depth held = depth;
    ++*held;
    handler(arguments...);
    --*held;
}

class QtHttpReply final : public HttpBackendReply {
public:
    QtHttpReply(QNetworkReply* reply, Depth depth) : m_reply(reply), m_context(new QObject(reply)), m_depth(std::move(depth))
    {
        QObject::connect(reply, &QNetworkReply::finished, m_context, [this] { dispatch(m_depth, m_events.finished); });
        QObject::connect(reply, &QNetworkReply::readyRead, m_context, [this] { dispatch(m_depth, m_events.readyRead); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, m_context,
                         [this] { dispatch(m_depth, m_events.metaDataChanged); });
        QObject::connect(reply, &QNetworkReply::requestSent, m_context, [this] { dispatch(m_depth, m_events.requestSent); });
        QObject::connect(reply, &QNetworkReply::redirected, m_context,
                         [this](const QUrl& url) { dispatch(m_depth, m_events.redirected, url); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, m_context, [this](qint64 received, qint64 total) {
            dispatch(m_depth, m_events.downloadProgress, received, total);
        });
        QObject::connect(reply, &QNetworkReply::uploadProgress, m_context,
                         [this](qint64 sent, qint64 total) { dispatch(m_depth, m_events.uploadProgress, sent, total); });
    }

    ~QtHttpReply() override
    {
        if (!m_reply)
            return; // its manager went first
        // Only this object's connections go: Qt Network's own ones still carry the abort.
        delete m_context;
        // A body device the caller owns may go right after this: nothing more is read from it.
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
    }

    void setEvents(Events events) override { m_events = std::move(events); }
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    void allowRedirect() override
    {
        if (m_reply)
            Q_EMIT m_reply->redirectAllowed();
    }
    void setReadBufferSize(qint64 size) override
    {
        if (m_reply)
            m_reply->setReadBufferSize(size);
    }

    int error() const override { return m_reply ? int(m_reply->error()) : int(QNetworkReply::OperationCanceledError); }
    QString errorString() const override { return m_reply ? m_reply->errorString() : QString(); }
    QVariant statusCode() const override
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    }
    QVariant contentLength() const override
    {
        return m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    }
    HttpHeaders rawHeaderPairs() const override
    {
        HttpHeaders headers;
        if (m_reply)
            for (const auto& [name, value] : m_reply->rawHeaderPairs())
                headers.append({name, value});
        return headers;
    }
    QUrl url() const override { return m_reply ? m_reply->url() : QUrl(); }
    bool isFinished() const override { return !m_reply || m_reply->isFinished(); }
    bool isOpen() const override { return m_reply && m_reply->isOpen(); }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray read(qint64 maximum) override { return m_reply ? m_reply->read(maximum) : QByteArray(); }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }

private:
    QPointer<QNetworkReply> m_reply; // deleted later: it may be emitting
    QObject* m_context; // the reply's child, receiving its signals
    Depth m_depth;
    Events m_events;
};

class QtHttpBackend final : public HttpBackend {
public:
    explicit QtHttpBackend(const Options& options)
    {
        if (!options.cookies)
            m_manager->setCookieJar(nullptr);
        if (!options.proxy)
            m_manager->setProxy(QNetworkProxy::NoProxy);
        if (options.redirectPolicy >= 0)
            m_manager->setRedirectPolicy(QNetworkRequest::RedirectPolicy(options.redirectPolicy));
    }

    ~QtHttpBackend() override
    {
        if (*m_depth > 0)
            m_manager->deleteLater();
        else
            delete m_manager;
    }

    HttpBackendReply* send(const HttpBackendRequest& request) override
    {
        QNetworkRequest network(request.url);
        for (const auto& [name, value] : request.headers)
            network.setRawHeader(name, value);
        if (request.transferTimeoutMs > 0)
            network.setTransferTimeout(request.transferTimeoutMs);
        if (request.redirectPolicy >= 0)
            network.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.redirectPolicy);
        if (request.alwaysNetwork) {
            network.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            network.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        }
        if (request.manualCookies) {
            network.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            network.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        }
        if (request.manualAuthentication)
            network.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        return new QtHttpReply(sent(network, request), m_depth);
    }

private:
    QNetworkReply* sent(const QNetworkRequest& network, const HttpBackendRequest& request)
    {
        if (request.custom)
            return request.bodyDevice ? m_manager->sendCustomRequest(network, request.verb, request.bodyDevice)
                                      : m_manager->sendCustomRequest(network, request.verb, request.body);
        if (request.verb == "GET")
            return m_manager->get(network);
        if (request.verb == "HEAD")
            return m_manager->head(network);
        return request.bodyDevice ? m_manager->post(network, request.bodyDevice) : m_manager->post(network, request.body);
    }

    QNetworkAccessManager* m_manager = new QNetworkAccessManager;
    Depth m_depth = std::make_shared<int>(0);
};

} // namespace
} // namespace kv::network

// A client's backend, owned by the caller; the module stays loaded for the life of the process.
extern "C" Q_DECL_EXPORT kv::network::HttpBackend* kestrovaMakeHttpBackend(const kv::network::HttpBackend::Options& options)
{
    return new kv::network::QtHttpBackend(options);
}

// Loads the TLS library and reads the system's certificates, which a first HTTPS request would
// otherwise do on its thread. Both take the TLS backend's own lock: a request made meanwhile waits
// for this loading rather than doing it a second time.
extern "C" Q_DECL_EXPORT void kestrovaLoadHttpTls()
{
    if (QSslSocket::supportsSsl())
        (void)QSslConfiguration::defaultConfiguration();
}
