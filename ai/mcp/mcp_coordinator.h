#pragma once
// The bridge between the MCP client and the rest of the program: which servers are connected,
// the tools offered to a chat and the road of its calls, the servers handed to command-line
// agents, and the server operations of the settings window and of sync. The application
// core supplies the switches and the dialog through hooks. Main thread only; the keyring is
// read and written on the shared pool (a locked keyring's prompt can hold it for as long as the
// user takes), and what follows from it comes back to the main thread.

#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_server_manager.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/mcp/mcp_tool_bridge.h"
#include "ai/mcp/oauth/mcp_oauth_metadata.h"

#include <QObject>

#include <deque>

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

    using Done = std::function<void(KeychainSecretStore::Result<void>)>;
    // The record to store, made from the one stored now; runs on the pool.
    using SecretsFrom = std::function<MCPSecretStore::Secrets(const MCPSecretStore::Secrets& stored)>;

    // The server operations of the settings window and of sync run one at a time in the order
    // asked, each ending before the next begins, so two on one server apply in turn. Each one's
    // keyring half runs on the pool and the rest on the main thread; `done` runs there once all
    // of it is done (before the call returns when nothing had to wait).
    //
    // Saved in the settings window: secrets first (a keyring failure changes nothing else), and
    // the command approved for this computer as it was saved. Changed OAuth material forgets
    // the old sign-in before the server connects again.
    void saveServer(const MCPServer& server, SecretsFrom secrets, Done done);
    void saveServer(const MCPServer& server, const MCPSecretStore::Secrets& secrets, Done done);
    // A keyring that refuses the delete keeps the server and its record.
    void deleteServer(const QUuid& id, Done done);
    // Received from another computer: trust stays this computer's, and a standard-I/O server
    // that is new here or whose command or arguments changed waits for review.
    void applySyncedServer(MCPServer server, std::function<void()> done = {});
    // A server the settings window signed in to but never saved loses its record and sign-in;
    // one stored by then is kept.
    void discardUnsavedServer(const QUuid& id);
    // The server's stored record, read after every operation asked before it.
    void storedSecrets(const QUuid& id, std::function<void(MCPSecretStore::Secrets)> done);
    // `step` runs once every operation asked before it has ended; the next waits until it calls
    // `next` (once, on the main thread).
    using Step = std::function<void(std::function<void()> next)>;
    void inTurn(Step step);
    bool needsReview(const MCPServer& server) const { return m_approvals.needsReview(server); }

private:
    MCPSettingsStore& m_store;
    MCPServerManager& m_manager;
    MCPSecretStore& m_secrets;
    MCPLocalApprovals& m_approvals;
    Hooks m_hooks;
    MCPConsent m_consent;
    MCPToolInvoker m_invoker;
    void runTurns();

    std::deque<Step> m_turns;
    bool m_turnOpen = false;
    bool m_runningTurns = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Receives the answers of the keyring's work; they are dropped once the coordinator goes.
    QObject m_answers;
};

} // namespace kv
