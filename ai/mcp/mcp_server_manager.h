#pragma once
// The live connections: at most one per configured server, keyed by its id. apply() makes them
// match a list of servers (new ones connected, changed ones replaced, gone ones dropped, failed
// ones tried again); after ten minutes without an apply or a tool call every connection closes.
// The ten minutes go on while the computer sleeps: the timer itself does not count that time,
// so `woke` measures again on the continuous clock. Main thread only.

#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_server_connection.h"
#include "ai/mcp/mcp_transport_factory.h"
#include "platform/scheduler.h"

#include <functional>
#include <map>
#include <optional>

namespace kv {

class MCPServerManager {
public:
    using ConnectionMaker = std::function<std::unique_ptr<MCPServerConnection>(const MCPServer& server)>;
    static constexpr Duration defaultIdleClose = std::chrono::seconds(600);

    MCPServerManager(ConnectionMaker makeConnection, Scheduler& scheduler, Duration idleClose = defaultIdleClose);
    ~MCPServerManager();

    // Connections that read their secrets from `secrets` each time they connect, on the pool.
    static ConnectionMaker connectionMaker(MCPSecretStore& secrets, MCPTransportContext context);

    void apply(const std::vector<MCPServer>& servers);
    void stopAll();
    std::vector<MCPTool> readyTools() const;
    MCPServerConnection* connection(const QString& slug) const;
    MCPServerConnection* connection(const QUuid& id) const;
    void remove(const QUuid& id);
    // Restarts the idle close; before every approved tool call.
    void touch();
    // After the computer woke: closes everything when the idle time ran out while it slept,
    // else waits for what is left of it.
    void woke();
    // What the idle close is measured on; the boot-time clock unless a test sets another.
    void setContinuousClock(std::function<Duration()> now) { m_continuousNow = std::move(now); }

    const std::map<QUuid, std::unique_ptr<MCPServerConnection>>& connections() const { return m_connections; }
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

private:
    ConnectionMaker m_makeConnection;
    Scheduler& m_scheduler;
    Duration m_idleClose;
    ScheduledTask m_idleTask;
    std::function<Duration()> m_continuousNow;
    // When the idle close is due on the continuous clock; none while there is no idle close.
    std::optional<Duration> m_idleDeadline;
    ObserverList<> m_changed;
    std::map<QUuid, std::unique_ptr<MCPServerConnection>> m_connections;
    std::map<QUuid, Subscription> m_statusSubscriptions;
};

} // namespace kv
