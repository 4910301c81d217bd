#pragma once
// An MCP server over Streamable HTTP: one POST per message, each on a network manager of its
// own (no cookies, cache or credentials shared between exchanges or servers), redirects
// followed only within the same origin (a redirect elsewhere is answered as its status). A
// reply comes as one JSON body or as an event stream; events are read as they arrive, so a
// stream the server keeps open (keep-alives and all) still answers as soon as the event with the
// request's id is in. The time-out counts from the last notification the server sent (a
// keep-alive comment or an event that is no message is none), so a stream of keep-alives alone
// still ends in it.

#include "ai/mcp/mcp_transport.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QUrl>

#include <map>
#include <memory>

namespace kv {

class MCPHTTPTransport final : public MCPTransport {
public:
    using TokenResult = std::expected<QString, MCPTransportError>;
    // Gives a bearer token; `refused` is the token the server just turned down, if any.
    using TokenProvider =
        std::function<void(const std::optional<QString>& refused, std::function<void(TokenResult)> done)>;

    struct Options {
        Duration requestTimeout = std::chrono::seconds(15);
        Duration toolCallTimeout = std::chrono::seconds(60);
        // The most an answer may hold that is not yet a whole message (an unfinished event, or
        // a JSON body still arriving), the bound of a standard-I/O server's unfinished line.
        qsizetype maxMessageBytes = qsizetype(8) << 20;
    };

    MCPHTTPTransport(QUrl endpoint, QString headerName, QString headerValue, TokenProvider authorization,
                     Scheduler& scheduler, MCPNotificationHandler onNotification, Options options);
    MCPHTTPTransport(QUrl endpoint, QString headerName, QString headerValue, TokenProvider authorization,
                     Scheduler& scheduler, MCPNotificationHandler onNotification)
        : MCPHTTPTransport(std::move(endpoint), std::move(headerName), std::move(headerValue),
                           std::move(authorization), scheduler, std::move(onNotification), Options{})
    {
    }
    ~MCPHTTPTransport() override;

    void start(StartHandler done) override;
    std::int64_t request(const QString& method, const std::optional<QJsonObject>& params,
                         MCPReplyHandler done) override;
    void cancel(std::int64_t id) override;
    std::expected<void, MCPTransportError> notify(const QString& method,
                                                  const std::optional<QJsonObject>& params) override;
    void stop() override;

    const std::optional<QString>& sessionID() const { return m_sessionID; }

    // Whether a redirect from the address that answered to `to` is followed: only within its
    // origin (scheme and host compared without case, the port 443 for https and 80 otherwise
    // when none is written).
    static bool followsRedirect(const QUrl& from, const QUrl& to);

private:
    struct Exchange;
    void post(std::int64_t id, QByteArray body, Duration timeout, MCPReplyHandler done);
    void finish(std::uint64_t key, MCPResult result);
    // (Re)starts the exchange's time-out from now.
    void armTimeout(std::uint64_t key, Exchange& exchange);

    QUrl m_endpoint;
    QString m_headerName;
    QString m_headerValue;
    TokenProvider m_authorization;
    Scheduler& m_scheduler;
    MCPNotificationHandler m_onNotification;
    Options m_options;
    std::optional<QString> m_sessionID;
    std::int64_t m_nextID = 1;
    bool m_connected = false;
    std::uint64_t m_nextKey = 1;
    std::map<std::uint64_t, std::shared_ptr<Exchange>> m_exchanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
