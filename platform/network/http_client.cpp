/*
 * Sends HTTP requests through a backend made by a module that is loaded at a client's first send.
 * The verb methods all end in HttpClient::send, which copies the request into a plain struct and
 * wraps the backend's reply in an HttpReply that turns its callbacks into signals. When no backend
 * can be made, send still returns a reply: one without a backend, which fails on its own from the
 * event loop. HttpReply's methods therefore check for a backend before using it.
 */
#include "platform/network/http_client.h"

#include "platform/module_entry.h"
#include "platform/network/http_backend.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcNetworkModule, "com.kestrova.network")

constexpr char kWhat[] = "the network module could not be loaded:";

// Guards g_path, which a worker in loadHttpTls may read while another thread sets it.
QMutex g_pathLock;
QString g_path;

QByteArray lowered(const QByteArray& name)
{
    return name.toLower();
}

} // namespace

void setHttpModulePath(const QString& path)
{
    const QMutexLocker locker(&g_pathLock);
    g_path = path;
}

QString httpModulePath()
{
    {
        const QMutexLocker locker(&g_pathLock);
        // Empty stands for unset, so setting an empty path brings the default back.
        if (!g_path.isEmpty())
            return g_path;
    }
    return modulePath(QStringLiteral("libkestrova-network.so"));
}

void loadHttpTls()
{
    using Entry = void (*)();
    // Cached apart from the entry that send asks for, since the symbol is part of the key; a
    // failure is logged by moduleEntry and otherwise passed over here.
    if (const auto entry = moduleEntry<Entry>(httpModulePath(), "kestrovaLoadHttpTls", lcNetworkModule(), kWhat))
        entry();
}

void HttpRequest::setRawHeader(const QByteArray& name, const QByteArray& value)
{
    const QByteArray key = lowered(name);
    // Every spelling goes before the new one is added: setting "accept" over "Accept" leaves one
    // header, now last in the list and spelled "accept".
    m_headers.removeIf([&](const auto& header) { return lowered(header.first) == key; });
    // Null, not empty: a value of "" stays as a header with nothing in it.
    if (!value.isNull())
        m_headers.append({name, value});
}

// Null when the header is absent; hasRawHeader tells that apart from a header whose value is
// empty.
QByteArray HttpRequest::rawHeader(const QByteArray& name) const
{
    const QByteArray key = lowered(name);
    for (const auto& [header, value] : m_headers)
        if (lowered(header) == key)
            return value;
    return {};
}

QList<QByteArray> HttpRequest::rawHeaderList() const
{
    QList<QByteArray> names;
    for (const auto& header : m_headers)
        names.append(header.first);
    return names;
}

bool HttpRequest::hasRawHeader(const QByteArray& name) const
{
    const QByteArray key = lowered(name);
    for (const auto& header : m_headers)
        if (lowered(header.first) == key)
            return true;
    return false;
}

// Takes ownership of `backend`. The handlers capture a bare `this`, which holds because the
// backend reply is destroyed along with this object and delivers nothing afterwards.
HttpReply::HttpReply(QObject* parent, const QUrl& url, network::HttpBackendReply* backend, QString failure)
    : QObject(parent), m_backend(backend), m_url(url), m_failure(std::move(failure))
{
    if (!m_backend) {
        // Never before the caller has connected to it, as a reply from the network never is.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // abort() may have ended the reply before this queued call ran; `finished` must
                // come only once. If the reply is deleted first, Qt drops the call, as `this` is
                // its context.
                if (m_finished)
                    return;
                m_finished = true;
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
        return;
    }
    network::HttpBackendReply::Events events;
    events.finished = [this] {
        // Set before the signal, since a slot may delete the reply and no member can be touched
        // after that.
        m_finished = true;
        Q_EMIT finished();
    };
    events.readyRead = [this] { Q_EMIT readyRead(); };
    events.metaDataChanged = [this] { Q_EMIT metaDataChanged(); };
    events.requestSent = [this] { Q_EMIT requestSent(); };
    events.redirected = [this](const QUrl& to) { Q_EMIT redirected(to); };
    events.downloadProgress = [this](qint64 received, qint64 total) { Q_EMIT downloadProgress(received, total); };
    events.uploadProgress = [this](qint64 sent, qint64 total) { Q_EMIT uploadProgress(sent, total); };
    m_backend->setEvents(std::move(events));
}

// Defined here because the header only declares HttpBackendReply, and unique_ptr needs the whole
// type to delete it.
HttpReply::~HttpReply() = default;

void HttpReply::abort()
{
    if (m_backend) {
        // `finished` arrives through the handler set in the constructor, and a slot may delete
        // this reply there, so nothing follows the call but the return.
        m_backend->abort();
        return;
    }
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
}

void HttpReply::redirectAllowed()
{
    if (m_backend)
        m_backend->allowRedirect();
}

void HttpReply::setReadBufferSize(qint64 size)
{
    if (m_backend)
        m_backend->setReadBufferSize(size);
}

HttpReply::NetworkError HttpReply::error() const
{
    // A plain cast: the backend's numbers and this enum have to keep the same values.
    return m_backend ? NetworkError(m_backend->error()) : UnknownNetworkError;
}

QString HttpReply::errorString() const
{
    return m_backend ? m_backend->errorString() : m_failure;
}

QVariant HttpReply::statusCode() const
{
    return m_backend ? m_backend->statusCode() : QVariant();
}

QVariant HttpReply::contentLength() const
{
    return m_backend ? m_backend->contentLength() : QVariant();
}

QByteArray HttpReply::rawHeader(const QByteArray& name) const
{
    if (!m_backend)
        return {};
    // As Qt Network joins a header sent more than once.
    const QByteArray key = lowered(name);
    QByteArray joined;
    bool found = false;
    for (const auto& [header, value] : m_backend->rawHeaderPairs()) {
        if (lowered(header) != key)
            continue;
        // Tests `found` rather than whether `joined` is empty, so an empty first value still
        // counts: "a" and "b" give "a, b", while "" and "b" give ", b".
        if (found)
            joined += ", ";
        joined += value;
        found = true;
    }
    return joined;
}

bool HttpReply::hasRawHeader(const QByteArray& name) const
{
    if (!m_backend)
        return false;
    const QByteArray key = lowered(name);
    for (const auto& header : m_backend->rawHeaderPairs())
        if (lowered(header.first) == key)
            return true;
    return false;
}

QList<QPair<QByteArray, QByteArray>> HttpReply::rawHeaderPairs() const
{
    return m_backend ? m_backend->rawHeaderPairs() : QList<QPair<QByteArray, QByteArray>>();
}

QUrl HttpReply::url() const
{
    return m_backend ? m_backend->url() : m_url;
}

bool HttpReply::isFinished() const
{
    return m_backend ? m_backend->isFinished() : m_finished;
}

bool HttpReply::isOpen() const
{
    return m_backend && m_backend->isOpen();
}

qint64 HttpReply::bytesAvailable() const
{
    return m_backend ? m_backend->bytesAvailable() : 0;
}

QByteArray HttpReply::read(qint64 maximum)
{
    return m_backend ? m_backend->read(maximum) : QByteArray();
}

QByteArray HttpReply::readAll()
{
    return m_backend ? m_backend->readAll() : QByteArray();
}

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}

// Members are destroyed before ~QObject deletes the children, so left to themselves the replies
// would outlive m_backend. Deleting them in the body keeps the order right.
HttpClient::~HttpClient()
{
    // The replies before the backend whose connections they use.
    qDeleteAll(findChildren<HttpReply*>(Qt::FindDirectChildrenOnly));
}

void HttpClient::setCookiesKept(bool kept)
{
    // Read only when send makes the backend, as are the proxy and redirect settings; a change
    // after that does not reach this client's backend.
    m_cookies = kept;
}

void HttpClient::setProxyUsed(bool used)
{
    m_proxy = used;
}

void HttpClient::setTransferTimeout(int milliseconds)
{
    // Unlike those, read at each send, so a change applies to the next request.
    m_transferTimeoutMs = milliseconds;
}

void HttpClient::setRedirectPolicy(HttpRequest::RedirectPolicy policy)
{
    m_redirectPolicy = policy;
}

HttpReply* HttpClient::get(const HttpRequest& request)
{
    return send(request, "GET", false, {}, nullptr);
}

HttpReply* HttpClient::head(const HttpRequest& request)
{
    return send(request, "HEAD", false, {}, nullptr);
}

HttpReply* HttpClient::post(const HttpRequest& request, const QByteArray& body)
{
    return send(request, "POST", false, body, nullptr);
}

// The device is passed on as a bare pointer and read while the request goes, so it has to stay
// alive until then.
HttpReply* HttpClient::post(const HttpRequest& request, QIODevice* body)
{
    return send(request, "POST", false, {}, body);
}

HttpReply* HttpClient::sendCustomRequest(const HttpRequest& request, const QByteArray& verb, const QByteArray& body)
{
    return send(request, verb, true, body, nullptr);
}

HttpReply* HttpClient::sendCustomRequest(const HttpRequest& request, const QByteArray& verb, QIODevice* body)
{
    return send(request, verb, true, {}, body);
}

HttpReply* HttpClient::send(const HttpRequest& request, const QByteArray& verb, bool custom, const QByteArray& body,
                           QIODevice* device)
{
    const QString path = httpModulePath();
    if (!m_backend) {
        using Entry = network::HttpBackend* (*)(const network::HttpBackend::Options&);
        // Tried at each send until a backend exists. After a failure the same path gives the
        // remembered null at once, while a newly set path gets a real attempt.
        if (const auto entry = moduleEntry<Entry>(path, "kestrovaMakeHttpBackend", lcNetworkModule(), kWhat)) {
            network::HttpBackend::Options options;
            options.cookies = m_cookies;
            options.proxy = m_proxy;
            options.redirectPolicy = m_redirectPolicy;
            m_backend.reset(entry(options));
        }
    }
    if (!m_backend) {
        return new HttpReply(this, request.url(), nullptr, networkModuleFailure(path));
    }
    network::HttpBackendRequest sent;
    sent.url = request.url();
    sent.verb = verb;
    sent.custom = custom;
    sent.headers = request.rawHeaders();
    sent.body = body;
    sent.bodyDevice = device;
    // With a client value of 30000, a request's 5000 wins and its 0 gives 30000; a request cannot
    // turn the client's time-out off.
    sent.transferTimeoutMs = request.transferTimeout() > 0 ? request.transferTimeout() : m_transferTimeoutMs;
    // -1 goes through unchanged and leaves the choice to the policy given in the backend's
    // options.
    sent.redirectPolicy = request.redirectPolicy();
    sent.alwaysNetwork = request.alwaysNetwork();
    sent.manualCookies = request.manualCookies();
    sent.manualAuthentication = request.manualAuthentication();
    return new HttpReply(this, request.url(), m_backend->send(sent), {});
}

QString networkModuleFailure(const QString& path)
{
    // Both values go into one arg() call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QCoreApplication::translate("Kestrova", "Kestrova's network module (%1) could not be loaded: %2. Reinstalling Kestrova puts it back.")
        .arg(path, moduleError(path));
}

} // namespace kv
