#include "ai/mcp/mcp_server_manager.h"

#include "platform/boottime_wait.h"

namespace kv {

MCPServerManager::MCPServerManager(ConnectionMaker makeConnection, Scheduler& scheduler, Duration idleClose)
    : m_makeConnection(std::move(makeConnection)), m_scheduler(scheduler), m_idleClose(idleClose), m_idleTask(scheduler),
      m_continuousNow(continuousClockNow)
{
}

MCPServerManager::~MCPServerManager()
{
    m_idleTask.cancel();
    for (auto& [id, connection] : m_connections)
        connection->disconnect();
}

MCPServerManager::ConnectionMaker MCPServerManager::connectionMaker(MCPSecretStore& secrets, MCPTransportContext context)
{
    return [&secrets, context = std::move(context)](const MCPServer& server) {
        return std::make_unique<MCPServerConnection>(server, makeMCPTransportFactory(secrets.secrets(server.id), context));
    };
}

void MCPServerManager::apply(const std::vector<MCPServer>& servers)
{
    std::map<QUuid, MCPServer> wanted;
    for (const MCPServer& server : servers)
        wanted.insert_or_assign(server.id, server);

    std::vector<QUuid> dropped;
    for (const auto& [id, connection] : m_connections) {
        const auto it = wanted.find(id);
        if (it == wanted.end() || !(it->second == connection->server()))
            dropped.push_back(id);
    }
    for (const QUuid& id : dropped) {
        auto connection = std::move(m_connections[id]);
        m_connections.erase(id);
        m_statusSubscriptions.erase(id);
        connection->disconnect();
        m_changed.notify();
    }

    for (const MCPServer& server : servers) {
        const auto it = m_connections.find(server.id);
        if (it != m_connections.end()) {
            const auto kind = it->second->status()->kind;
            if (kind != MCPServerStatus::Kind::ready && kind != MCPServerStatus::Kind::connecting)
                it->second->connect();
            continue;
        }
        MCPServerConnection* connection = m_connections.emplace(server.id, m_makeConnection(server)).first->second.get();
        // Observers hear of each connection's progress too (the settings rows show it).
        m_statusSubscriptions[server.id] = connection->observeStatus([this](const MCPServerStatus&) { m_changed.notify(); });
        m_changed.notify();
        connection->connect();
    }
    touch();
}

void MCPServerManager::stopAll()
{
    m_idleTask.cancel();
    m_idleDeadline.reset();
    auto connections = std::move(m_connections);
    m_connections.clear();
    m_statusSubscriptions.clear();
    for (auto& [id, connection] : connections)
        connection->disconnect();
    m_changed.notify();
}

std::vector<MCPTool> MCPServerManager::readyTools() const
{
    std::vector<MCPTool> tools;
    for (const auto& [id, connection] : m_connections)
        if (connection->status()->kind == MCPServerStatus::Kind::ready)
            tools.insert(tools.end(), connection->tools()->begin(), connection->tools()->end());
    return tools;
}

MCPServerConnection* MCPServerManager::connection(const QString& slug) const
{
    for (const auto& [id, connection] : m_connections)
        if (connection->server().slug == slug)
            return connection.get();
    return nullptr;
}

MCPServerConnection* MCPServerManager::connection(const QUuid& id) const
{
    const auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void MCPServerManager::remove(const QUuid& id)
{
    const auto it = m_connections.find(id);
    std::unique_ptr<MCPServerConnection> connection;
    if (it != m_connections.end()) {
        connection = std::move(it->second);
        m_connections.erase(it);
    }
    m_statusSubscriptions.erase(id);
    m_changed.notify();
    if (connection)
        connection->disconnect();
}

void MCPServerManager::touch()
{
    m_idleTask.cancel();
    m_idleDeadline.reset();
    if (m_connections.empty())
        return;
    m_idleDeadline = m_continuousNow() + m_idleClose;
    m_idleTask.arm(m_idleClose, [this] { stopAll(); });
}

void MCPServerManager::woke()
{
    if (!m_idleDeadline)
        return;
    const Duration left = *m_idleDeadline - m_continuousNow();
    if (left <= Duration::zero()) {
        stopAll();
        return;
    }
    m_idleTask.arm(left, [this] { stopAll(); });
}

} // namespace kv
