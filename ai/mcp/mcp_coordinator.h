#pragma once
// The bridge between the MCP client and the rest of the program: which servers are connected,
// the tools offered to a chat and the road of its calls, the servers handed to command-line
// agents, and the server operations of the settings window and of sync. The application
// core supplies the switches and the dialog through hooks. Main thread only.

#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_server_manager.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/mcp/mcp_tool_bridge.h"
#include "ai/mcp/oauth/mcp_oauth_metadata.h"

namespace kv {

class MCPCoordinator {
public:
    struct Hooks {
        // AI and MCP both switched on.
        std::function<bool()> mcpOn;
        // An open chat's model is a command-line agent that starts its own MCP servers.
        std::function<bool()> chatsRunTheirOwnTools;
        // The usable handles, for the Codex client to retire agent servers started with others.
        std::function<void(const std::set<QString>&)> shareHandles;
        MCPConsent::Ask ask;
        // A bearer token of an OAuth server that stays valid at least `minimumValidity` seconds;
        // `done` runs once, possibly before the call returns. Without it OAuth servers are never
        // handed to agents.
        std::function<void(const MCPServer&, int minimumValidity, std::function<void(MCPOAuth::Result<QString>)> done)>
            accessToken;
        // Ends the sign-in in progress, if any: with MCP off nothing may wait for its browser.
        std::function<void()> cancelSignIn;
        // Forgets a server's sign-in state: a running sign-in ends, its status and refresh go.
        std::function<void(const QUuid&)> forgetSignIn;
        // Takes the question that `ask` has on screen away, answered as refused.
        MCPConsent::Withdraw withdraw;
    };

    MCPCoordinator(MCPSettingsStore& store, MCPServerManager& manager, MCPSecretStore& secrets,
                   MCPLocalApprovals& approvals, Hooks hooks);

    void applySettings();
    void syncServers();
    std::vector<MCPServer> usableServers() const;
    void shareUsableHandles(const std::optional<QUuid>& excluded = std::nullopt);
    std::set<QString> addressableHandles() const;
    std::optional<MCPServer> serverForHandle(const QString& handle) const;

    // The tools of one reply; its calls come back with the same offer.
    MCPToolOffer toolsForModel(const std::optional<QString>& handle) const;
    void invokeTool(const MCPToolOffer& offer, const AIToolCall& call, const QUuid& chat,
                    std::function<void(AIToolResult)> done);
    // What it returns takes the question back while it is still open (it is then refused).
    std::function<void()> mayAgentCallTool(const QString& handle, const QString& tool, const QUuid& chat,
                                           std::function<void(bool)> done);
    // The servers a command-line agent starts or reaches itself, in list order. An OAuth server
    // goes with a token that lasts the agent's turn (ten minutes, else at least one); one whose
    // token cannot be had is left out. `done` runs once, on a later turn (the keyring is read
    // off the main thread).
    void agentToolServers(const std::optional<QString>& handle, std::function<void(std::vector<AIToolServer>)> done) const;

    // Saved in the settings window: secrets first (a keyring failure changes nothing else), and
    // the command approved for this computer as it was saved. Changed OAuth material forgets
    // the old sign-in before the server connects again.
    KeychainSecretStore::Result<void> saveServer(const MCPServer& server, const MCPSecretStore::Secrets& secrets);
    KeychainSecretStore::Result<void> deleteServer(const QUuid& id);
    // Received from another computer: trust stays this computer's, and a standard-I/O server
    // that is new here or whose command or arguments changed waits for review.
    void applySyncedServer(MCPServer server);
    bool needsReview(const MCPServer& server) const { return m_approvals.needsReview(server); }

private:
    MCPSettingsStore& m_store;
    MCPServerManager& m_manager;
    MCPSecretStore& m_secrets;
    MCPLocalApprovals& m_approvals;
    Hooks m_hooks;
    MCPConsent m_consent;
    MCPToolInvoker m_invoker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
