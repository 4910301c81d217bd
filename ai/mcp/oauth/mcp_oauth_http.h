#pragma once
// Every OAuth request of the MCP client: one request on a network manager of its own (no cookies,
// cache or credentials kept), redirects never followed, at most `limit` body bytes read. Problems
// on the wire all read as `network`; the status code is the caller's to judge. Main thread.

#include "ai/mcp/oauth/mcp_oauth_metadata.h"
#include "platform/network/http_client.h"

#include <QByteArray>

#include <functional>

namespace kv {

class MCPOAuthHTTP {
public:
    static constexpr qint64 bodyLimit = 1 << 20;

    struct Response {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::optional<QString> header(const QByteArray& name) const;
    };
    template <typename T>
    using Done = std::function<void(MCPOAuth::Result<T>)>;
    // Undoes a request in flight: its callback then gets `cancelled`. Does nothing once it ran.
    using Cancel = std::function<void()>;

    // `done` runs exactly once, never before this returns.
    static Cancel data(HttpRequest request, const QByteArray& method, const QByteArray& body, qint64 limit,
                       Done<Response> done);
    // GET without a body, POST with one; the body of a 2xx answer, any other status is `network`.
    static Cancel requestJSON(const QUrl& url, const std::optional<QByteArray>& body, const QString& contentType,
                              Done<QByteArray> done);
};

} // namespace kv
