#pragma once
// The program's HTTP client. Qt Network lives in a module (libkestrova-network.so in
// lib/kestrova beside the program, http_backend.h) loaded at the first request a client sends,
// not at the start: nothing before the first frame talks HTTP. A client, its requests and its
// replies read like Qt Network's own (the same verbs, redirect policies, error kinds and
// events), so callers keep their meanings; only Qt Core types cross into the module.
//
// When the module cannot be loaded, every request fails at once (its `finished` comes at the
// next turn of the event loop) with UnknownNetworkError and a text naming the module and the
// reason, which is also logged once.
//
// A client and its replies belong to the thread that uses them, as Qt Network's do. Replies are
// the client's children and go with it; a caller may delete one (deleteLater) at any time,
// inside its own signals included, which aborts it when it still runs. The client itself may go
// inside one of its replies' signals too (what is underneath goes at the next turn of the loop).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

class QIODevice;

namespace kv {

namespace network {
class HttpBackend;
class HttpBackendReply;
} // namespace network

// Where clients find the network module: beside the program unless set (tests built elsewhere
// name the build's module). Set it before the first request.
void setHttpModulePath(const QString& path);
QString httpModulePath();

// Loads the module and, through it, the TLS library and its certificate store, off the main
// thread and ahead of a first HTTPS request that would otherwise load them on it. Blocking:
// call it from a worker. Nothing when the module cannot be loaded.
void loadHttpTls();

// What a request or a connection that needed the network module at `path` says when it could not
// be loaded: the module, the loader's reason and how to get it back.
QString networkModuleFailure(const QString& path);

class HttpRequest {
public:
    // The values are Qt Network's.
    enum RedirectPolicy {
        ManualRedirectPolicy = 0,
        NoLessSafeRedirectPolicy = 1,
        SameOriginRedirectPolicy = 2,
        UserVerifiedRedirectPolicy = 3,
    };

    HttpRequest() = default;
    explicit HttpRequest(const QUrl& url) : m_url(url) {}

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }

    // Replaces a header of that name (in any case); a null value removes it.
    void setRawHeader(const QByteArray& name, const QByteArray& value);
    QByteArray rawHeader(const QByteArray& name) const;
    bool hasRawHeader(const QByteArray& name) const;
    const QList<QPair<QByteArray, QByteArray>>& rawHeaders() const { return m_headers; }
    QList<QByteArray> rawHeaderList() const;
    void setContentType(const QByteArray& type) { setRawHeader("Content-Type", type); }
    void setContentLength(qint64 length) { setRawHeader("Content-Length", QByteArray::number(length)); }

    // Milliseconds without any data before the request fails; 0 for the client's. Qt 6.4 ends
    // such a request as if aborted (OperationCanceledError, "Operation canceled"): a caller that
    // can also abort keeps its own flag to tell the two apart, and words the time-out itself.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    // Without one, the client's policy.
    void setRedirectPolicy(RedirectPolicy policy) { m_redirectPolicy = policy; }
    int redirectPolicy() const { return m_redirectPolicy; }
    // Neither answered from nor kept in a cache.
    void setAlwaysNetwork() { m_alwaysNetwork = true; }
    bool alwaysNetwork() const { return m_alwaysNetwork; }
    // Cookies neither sent from nor saved to the client's jar.
    void setManualCookies() { m_manualCookies = true; }
    bool manualCookies() const { return m_manualCookies; }
    // Credentials of an earlier request (a cached authentication) not sent again.
    void setManualAuthentication() { m_manualAuthentication = true; }
    bool manualAuthentication() const { return m_manualAuthentication; }

private:
    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    int m_transferTimeoutMs = 0;
    int m_redirectPolicy = -1;
    bool m_alwaysNetwork = false;
    bool m_manualCookies = false;
    bool m_manualAuthentication = false;
};

class HttpReply final : public QObject {
    Q_OBJECT

public:
    // The values and meanings are Qt Network's.
    enum NetworkError {
        NoError = 0,
        ConnectionRefusedError = 1,
        RemoteHostClosedError,
        HostNotFoundError,
        TimeoutError,
        OperationCanceledError,
        SslHandshakeFailedError,
        TemporaryNetworkFailureError,
        NetworkSessionFailedError,
        BackgroundRequestNotAllowedError,
        TooManyRedirectsError,
        InsecureRedirectError,
        UnknownNetworkError = 99,
        ProxyConnectionRefusedError = 101,
        ProxyConnectionClosedError,
        ProxyNotFoundError,
        ProxyTimeoutError,
        ProxyAuthenticationRequiredError,
        UnknownProxyError = 199,
        ContentAccessDenied = 201,
        ContentOperationNotPermittedError,
        ContentNotFoundError,
        AuthenticationRequiredError,
        ContentReSendError,
        ContentConflictError,
        ContentGoneError,
        UnknownContentError = 299,
        ProtocolUnknownError = 301,
        ProtocolInvalidOperationError,
        ProtocolFailure = 399,
        InternalServerError = 401,
        OperationNotImplementedError,
        ServiceUnavailableError,
        UnknownServerError = 499,
    };

    ~HttpReply() override;

    // Stops the request: `finished` comes before this returns, with OperationCanceledError (one
    // that never went out for want of the module keeps its own error and text).
    void abort();
    // Follows the redirect a UserVerifiedRedirectPolicy request was told of (`redirected`).
    void redirectAllowed();
    // How much of the body the reply holds before it stops reading; 0 for no limit.
    void setReadBufferSize(qint64 size);

    NetworkError error() const;
    QString errorString() const;
    // Whether the request failed because the network module could not be loaded (error() is then
    // UnknownNetworkError): a feature that words network errors itself shows errorString()
    // instead, which names the module and the reason.
    bool isModuleMissing() const { return !m_backend; }
    // The answer's HTTP status; null before it and when none came.
    QVariant statusCode() const;
    // The answer's Content-Length, as a number; null when it gave none.
    QVariant contentLength() const;
    QByteArray rawHeader(const QByteArray& name) const;
    bool hasRawHeader(const QByteArray& name) const;
    QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const;
    QUrl url() const;
    bool isFinished() const;
    // False once aborted: nothing of it can be read.
    bool isOpen() const;
    qint64 bytesAvailable() const;
    QByteArray read(qint64 maximum);
    QByteArray readAll();

Q_SIGNALS:
    void finished();
    void readyRead();
    void metaDataChanged();
    void requestSent();
    void redirected(const QUrl& url);
    void downloadProgress(qint64 received, qint64 total);
    void uploadProgress(qint64 sent, qint64 total);

private:
    friend class HttpClient;
    HttpReply(QObject* parent, const QUrl& url, network::HttpBackendReply* backend, QString failure);

    std::unique_ptr<network::HttpBackendReply> m_backend; // none when the module is missing
    QUrl m_url;
    QString m_failure;
    bool m_finished = false;
};

class HttpClient final : public QObject {
    Q_OBJECT

public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Set before the first request. Cookies are kept in memory (the default) or not at all.
    void setCookiesKept(bool kept);
    // Whether the system's proxy settings apply (the default) or every request goes direct.
    void setProxyUsed(bool used);
    // For requests that set none; none by default.
    void setTransferTimeout(int milliseconds);
    // For requests that set none; NoLessSafeRedirectPolicy by default.
    void setRedirectPolicy(HttpRequest::RedirectPolicy policy);

    HttpReply* get(const HttpRequest& request);
    HttpReply* head(const HttpRequest& request);
    HttpReply* post(const HttpRequest& request, const QByteArray& body);
    HttpReply* post(const HttpRequest& request, QIODevice* body);
    HttpReply* sendCustomRequest(const HttpRequest& request, const QByteArray& verb, const QByteArray& body = {});
    HttpReply* sendCustomRequest(const HttpRequest& request, const QByteArray& verb, QIODevice* body);

private:
    HttpReply* send(const HttpRequest& request, const QByteArray& verb, bool custom, const QByteArray& body, QIODevice* device);

    std::unique_ptr<network::HttpBackend> m_backend;
    bool m_cookies = true;
    bool m_proxy = true;
    int m_redirectPolicy = -1;
    int m_transferTimeoutMs = 0;
};

} // namespace kv
