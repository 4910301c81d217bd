#pragma once
// The loopback end of one OAuth sign-in attempt: listens on 127.0.0.1 (on a port the system
// gives unless the client's registration names one), answers the browser's redirect with a short page and delivers
// one outcome, the authorization code or a failure. Requests that are not a valid callback get a
// 400 page and the attempt goes on; a connection gets 5 seconds and 8192 bytes for its request
// head. One listener per attempt. Main thread only.

#include "ai/mcp/oauth/mcp_oauth.h"
#include "platform/boottime_wait.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class TcpListener;

class MCPOAuthListener {
public:
    // Asks the system for a free port.
    static constexpr quint16 anyPort = 0;
    static constexpr qsizetype maxHeadBytes = 8192;
    static constexpr Duration connectionTimeout = std::chrono::seconds(5);

    using Outcome = std::expected<QString, MCPOAuth::Failure>;

    // `continuousNow` reads the clock that goes on while the computer sleeps: the browser wait
    // ends on it, so a sign-in left waiting over a suspend times out when its time is up.
    explicit MCPOAuthListener(Scheduler& scheduler, quint16 port = anyPort,
                              std::function<Duration()> continuousNow = continuousClockNow);
    ~MCPOAuthListener();
    MCPOAuthListener(const MCPOAuthListener&) = delete;
    MCPOAuthListener& operator=(const MCPOAuthListener&) = delete;

    // Takes the port, so that the redirect address can be registered before the attempt starts;
    // returns the port taken. Fails with `listenerUnavailable` when the port is taken or nothing
    // can listen (`unavailableReason` then says why).
    std::expected<quint16, MCPOAuth::Failure> bind();
    // Why nothing could listen at all (the network module could not be loaded); empty otherwise.
    const QString& unavailableReason() const { return m_unavailableReason; }
    // The port listened on once bound, else the one asked for.
    quint16 port() const { return m_port; }
    // Listens (binding first if needed) before it returns; fails with `listenerUnavailable` when
    // the port is taken, with `cancelled` when the attempt already has its outcome.
    std::expected<void, MCPOAuth::Failure> start(QString state, QString issuer, bool requiresIssuer, Duration timeout);
    // Runs once with the outcome (at once when it is known).
    void code(std::function<void(Outcome)> done);
    // Ends the attempt with this outcome unless it has one; stops listening.
    void finish(Outcome outcome);
    bool isListening() const;

    // The page's HTTP reply.
    static QByteArray reply(bool success);

private:
    struct Connection;
    void accept();
    void handle(const std::shared_ptr<Connection>& connection);
    // Waits in slices of the scheduler's clock until the continuous clock reaches `deadline`.
    void armTimeout(Duration deadline);

    Scheduler& m_scheduler;
    quint16 m_port;
    std::function<Duration()> m_continuousNow;
    std::unique_ptr<TcpListener> m_server;
    std::vector<std::shared_ptr<Connection>> m_connections;
    QString m_unavailableReason;
    QString m_state;
    QString m_issuer;
    bool m_requiresIssuer = false;
    ScheduledTask m_timeout;
    std::optional<Outcome> m_result;
    std::function<void(Outcome)> m_reply;
    bool m_accepted = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
