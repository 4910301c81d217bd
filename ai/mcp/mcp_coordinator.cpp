#include "ai/mcp/mcp_coordinator.h"

namespace kv {

MCPCoordinator::MCPCoordinator(MCPSettingsStore& store, MCPServerManager& manager, MCPSecretStore& secrets,
                               MCPLocalApprovals& approvals, Hooks hooks)
    : m_store(store), m_manager(manager), m_secrets(secrets), m_approvals(approvals), m_hooks(std::move(hooks)),
      m_consent(store, m_hooks.ask),
      m_invoker(store, m_consent,
                [this](const QUuid& id) -> MCPServerConnection* {
                    return m_hooks.mcpOn() ? m_manager.connection(id) : nullptr;
                },
                [this] { m_manager.touch(); })
{
}

std::vector<MCPServer> MCPCoordinator::usableServers() const
{
    return MCPChatAddressing::usableServers(m_store.enabledServers(),
                                            m_hooks.chatsRunTheirOwnTools && m_hooks.chatsRunTheirOwnTools(), m_approvals);
}

void MCPCoordinator::applySettings()
{
    if (m_hooks.mcpOn())
        m_manager.apply(usableServers());
    else
        m_manager.stopAll();
    shareUsableHandles();
}

void MCPCoordinator::syncServers()
{
    if (m_hooks.mcpOn())
        m_manager.apply(usableServers());
}

void MCPCoordinator::shareUsableHandles(const std::optional<QUuid>& excluded)
{
    std::set<QString> handles;
    if (m_hooks.mcpOn())
        for (const MCPServer& server : m_store.enabledServers())
            if (server.trust != MCPTrust::never && server.id != excluded)
                handles.insert(server.slug);
    if (m_hooks.shareHandles)
        m_hooks.shareHandles(handles);
}

std::set<QString> MCPCoordinator::addressableHandles() const
{
    std::set<QString> handles;
    if (m_hooks.mcpOn())
        for (const MCPServer& server : m_store.enabledServers())
            handles.insert(server.slug);
    return handles;
}

std::optional<MCPServer> MCPCoordinator::serverForHandle(const QString& handle) const
{
    if (!m_hooks.mcpOn())
        return std::nullopt;
    for (const MCPServer& server : m_store.enabledServers())
        if (server.slug == handle)
            return server;
    return std::nullopt;
}

MCPToolOffer MCPCoordinator::toolsForModel(const std::optional<QString>& handle) const
{
    if (!m_hooks.mcpOn())
        return {};
    return MCPToolOffer::make(m_manager.readyTools(), m_store, handle);
}

void MCPCoordinator::invokeTool(const MCPToolOffer& offer, const AIToolCall& call, const QUuid& chat,
                                std::function<void(AIToolResult)> done)
{
    m_invoker.invoke(offer, call, chat, std::move(done));
}

void MCPCoordinator::mayAgentCallTool(const QString& handle, const QString& tool, const QUuid& chat,
                                      std::function<void(bool)> done)
{
    const auto server = serverForHandle(handle);
    if (!server) {
        done(false);
        return;
    }
    m_consent.mayCallTool(*server, tool, chat, std::move(done));
}

std::vector<AIToolServer> MCPCoordinator::agentToolServers(const std::optional<QString>& handle) const
{
    std::vector<AIToolServer> servers;
    if (!m_hooks.mcpOn())
        return servers;
    for (const MCPServer& server : m_store.enabledServers()) {
        if (server.trust == MCPTrust::never || (handle && server.slug != *handle) || m_approvals.needsReview(server))
            continue;
        if (auto described = MCPChatAddressing::toolServer(server, m_secrets.secrets(server.id), std::nullopt))
            servers.push_back(std::move(*described));
    }
    return servers;
}

KeychainSecretStore::Result<void> MCPCoordinator::saveServer(const MCPServer& server,
                                                             const MCPSecretStore::Secrets& secrets)
{
    if (auto written = m_secrets.save(secrets, server.id); !written)
        return written;
    m_manager.remove(server.id);
    m_store.save(server);
    if (const auto stored = m_store.server(server.id))
        m_approvals.approve(*stored);
    applySettings();
    return {};
}

KeychainSecretStore::Result<void> MCPCoordinator::deleteServer(const QUuid& id)
{
    if (auto removed = m_secrets.remove(id); !removed)
        return removed;
    m_approvals.forget(id);
    m_manager.remove(id);
    m_store.remove(id);
    applySettings();
    return {};
}

void MCPCoordinator::applySyncedServer(MCPServer server)
{
    if (const auto local = m_store.server(server.id)) {
        server.trust = local->trust;
    } else {
        server.trust = MCPTrust::ask;
        for (const MCPServer& other : m_store.servers())
            if (other.name == server.name && other.transport == server.transport) {
                server.trust = other.trust;
                (void)m_secrets.save(m_secrets.secrets(other.id), server.id);
                // The same command, already approved here under the local copy.
                if (!m_approvals.needsReview(other))
                    m_approvals.approve(server);
                break;
            }
    }
    m_manager.remove(server.id);
    m_store.save(std::move(server));
    applySettings();
}

} // namespace kv
