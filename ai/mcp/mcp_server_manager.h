#pragma once
// The live connections: at most one per configured server, keyed by its id. apply() makes them
// match a list of servers (new ones connected, changed ones replaced, gone ones dropped, failed
// ones tried again); after ten minutes without an apply or a tool call every connection closes.
// Main thread only.

#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_server_connection.h"
#include "ai/mcp/mcp_transport_factory.h"
#include "platform/scheduler.h"

#include <map>

namespace kv {

class MCPServerManager {
public:
    using ConnectionMaker = std::function<std::unique_ptr<MCPServerConnection>(const MCPServer& server)>;
    static constexpr Duration defaultIdleClose = std::chrono::seconds(600);

    MCPServerManager(ConnectionMaker makeConnection, Scheduler& scheduler, Duration idleClose = defaultIdleClose);
    ~MCPServerManager();

    // Connections that read their secrets from `secrets` when they are made.
    static ConnectionMaker connectionMaker(MCPSecretStore& secrets, MCPTransportContext context);

    void apply(const std::vector<MCPServer>& servers);
    void stopAll();
    std::vector<MCPTool> readyTools() const;
    MCPServerConnection* connection(const QString& slug) const;
    MCPServerConnection* connection(const QUuid& id) const;
    void remove(const QUuid& id);
    // Restarts the idle close; before every approved tool call.
    void touch();

    const std::map<QUuid, std::unique_ptr<MCPServerConnection>>& connections() const { return m_connections; }
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

private:
    ConnectionMaker m_makeConnection;
    Scheduler& m_scheduler;
    Duration m_idleClose;
    ScheduledTask m_idleTask;
    ObserverList<> m_changed;
    std::map<QUuid, std::unique_ptr<MCPServerConnection>> m_connections;
    std::map<QUuid, Subscription> m_statusSubscriptions;
};

} // namespace kv
