#pragma once
// The MCP servers of the running program: the list the user keeps, its secrets in the keyring,
// the per-computer approvals, the connections and the coordinator that offers their tools to a
// chat reply and asks before a server's tools run. Made on first use; the servers connect only
// while AI and MCP are both on. Main thread.

#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/mcp/mcp_coordinator.h"
#include "ai/mcp/mcp_settings_calls.h"
#include "ai/mcp/oauth/mcp_oauth_manager.h"
#include "palette/kit/dialog_request.h"

#include <QMetaObject>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class AppCore;
class AIChatFeature;
class AIProvider;
class ProcessChannelLauncher;
struct AIModelSelection;

// The question asked before a server's tools first run in a chat, as the program's dialog.
kit::DialogRequest mcpConsentDialogRequest(const MCPConsentQuestion& question);

class AppMCP {
public:
    // `chat`: the feature that makes it, whose chats and ChatGPT subscription it follows.
    AppMCP(AppCore& core, AIChatFeature& chat);
    ~AppMCP();

    MCPSettingsStore& settings() { return m_settings; }
    MCPCoordinator& coordinator() { return *m_coordinator; }
    MCPServerManager& manager() { return *m_manager; }
    MCPSecretStore& secrets() { return *m_secrets; }
    // The OAuth sign-in of HTTP servers and the bearer tokens of their connections.
    MCPOAuthManager& oauth() { return *m_oauth; }
    // The calls of the settings window's MCP section and server editor.
    MCPSettingsCalls& settingsCalls() { return *m_settingsCalls; }

    // Connects the enabled servers now and follows the list and the switches from here on.
    void start();
    // Every server's process group ends.
    void stop();
    // A reply of `base` that may call the ready servers' tools (only the mentioned server's, none
    // of the excluded servers'), round after round; `base` itself when MCP is off or no tool is
    // ready.
    std::shared_ptr<AIProvider> withTools(std::shared_ptr<AIProvider> base, std::set<QString> excluded,
                                          std::optional<QString> mention);
    // The servers and consent offered to an agent's reply in one chat, none while MCP is off:
    // the mentioned server or all enabled ones, less the excluded ones,
    // consent asked for that chat, or every call refused without asking (a naming request, which
    // gets one round).
    std::optional<AIToolServerSession> agentToolSession(std::optional<QString> mention, std::set<QString> excluded,
                                                        const QUuid& chat, bool refuseCalls);
    // The tools of the ready servers (the mentioned one's, none of the excluded ones') for an
    // agent that calls them through its own loop, asking for that chat where a server's trust
    // says so; none while MCP is off or no tool is ready.
    std::optional<AIToolSession> agentToolCalls(const std::optional<QString>& mention, const std::set<QString>& excluded,
                                                const QUuid& chat);
    // The handles a chat message may address with "@"; none while MCP is off.
    std::set<QString> toolHandles() const;

private:
    AppCore& m_core;
    AIChatFeature& m_chat;
    MCPSettingsStore m_settings;
    MCPLocalApprovals m_approvals;
    std::unique_ptr<ProcessChannelLauncher> m_processes;
    std::unique_ptr<MCPSecretStore> m_secrets;
    std::unique_ptr<MCPOAuthManager> m_oauth;
    std::unique_ptr<MCPServerManager> m_manager;
    std::unique_ptr<MCPCoordinator> m_coordinator;
    std::unique_ptr<MCPSettingsCalls> m_settingsCalls;
    std::vector<Subscription> m_subscriptions;
    // Whether the chats' agents start the local servers themselves, as last seen; none before
    // the first look. A change connects or stops those servers.
    std::optional<bool> m_chatsRunTheirOwnTools;
    std::vector<QMetaObject::Connection> m_chatConnections;
    void followChats();
    void checkOwnTools();
};

} // namespace kv
