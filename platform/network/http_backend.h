#pragma once
// What the network module (libkestrova-network.so in lib/kestrova, http_module.cpp) gives the
// program's HTTP client (http_client.h): Qt Network behind an interface naming only Qt Core
// types, with std::function events, so a start maps neither Qt Network nor the TLS, Kerberos and
// proxy libraries it brings. The program reaches it only through HttpClient; nothing else
// includes this.
//
// A backend and its replies live on the thread that made the backend. Destroying a reply inside
// one of its own events is safe: the reply underneath goes at the next turn of the event loop
// and delivers nothing more. So is destroying the backend inside a reply's event: its manager,
// and the replies it still holds, go at the next turn too.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QIODevice;

namespace kv::network {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpBackendRequest {
    QUrl url;
    QByteArray verb;
    // Sent as Qt Network's custom request of `verb` rather than as its own call for the verb.
    bool custom = false;
    HttpHeaders headers;
    // The body: `bodyDevice` when set (read as the request goes), else `body`.
    QByteArray body;
    QIODevice* bodyDevice = nullptr;
    int transferTimeoutMs = 0;
    // A redirect policy's value as HttpRequest::RedirectPolicy gives it; -1 for the client's.
    int redirectPolicy = -1;
    bool alwaysNetwork = false;
    bool manualCookies = false;
    bool manualAuthentication = false;
};

class HttpBackendReply {
public:
    struct Events {
        std::function<void()> finished;
        std::function<void()> readyRead;
        std::function<void()> metaDataChanged;
        std::function<void()> requestSent;
        std::function<void(const QUrl&)> redirected;
        std::function<void(qint64, qint64)> downloadProgress;
        std::function<void(qint64, qint64)> uploadProgress;
    };

    virtual ~HttpBackendReply() = default;

    // Replaces the handlers; empty ones drop their events.
    virtual void setEvents(Events events) = 0;
    virtual void abort() = 0;
    virtual void allowRedirect() = 0;
    virtual void setReadBufferSize(qint64 size) = 0;

    // A network error's value as HttpReply::NetworkError gives it.
    virtual int error() const = 0;
    virtual QString errorString() const = 0;
    virtual QVariant statusCode() const = 0;
    virtual QVariant contentLength() const = 0;
    virtual HttpHeaders rawHeaderPairs() const = 0;
    virtual QUrl url() const = 0;
    virtual bool isFinished() const = 0;
    virtual bool isOpen() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maximum) = 0;
    virtual QByteArray readAll() = 0;
};

class HttpBackend {
public:
    struct Options {
        bool cookies = true;
        bool proxy = true;
        // The default for requests that set none, as HttpRequest::RedirectPolicy gives it.
        int redirectPolicy = -1;
    };

    virtual ~HttpBackend() = default;
    // Owned by the caller.
    virtual HttpBackendReply* send(const HttpBackendRequest& request) = 0;
};

} // namespace kv::network
