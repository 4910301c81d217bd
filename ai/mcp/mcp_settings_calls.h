#pragma once
// The main application's side of the MCP calls of the settings window: save, test, remove,
// sign in and sign out of one server, each given in its case form ({"save": {"_0": server,
// "_1": secrets}} and so on) and answered with an optional server status or the failure's
// sentence. It also remembers the servers signed in to but never saved, so that their secrets
// do not outlive the settings window. Main thread only; every keyring read and write runs on
// the shared pool, in turn with the coordinator's server operations.

#include "ai/mcp/mcp_coordinator.h"

#include <QJsonObject>

#include <memory>
#include <optional>
#include <set>

namespace kv {

struct MCPSettingsAnswer {
    enum class Kind { done, failed, cancelled };
    Kind kind = Kind::done;
    std::optional<MCPServerStatus> status; // done; only a test carries one
    QString failure;                       // failed

    static MCPSettingsAnswer ok(std::optional<MCPServerStatus> status = std::nullopt) { return {Kind::done, std::move(status), {}}; }
    static MCPSettingsAnswer fail(QString text) { return {Kind::failed, std::nullopt, std::move(text)}; }
    static MCPSettingsAnswer cancel() { return {Kind::cancelled, std::nullopt, {}}; }
};

class MCPSettingsCalls {
public:
    struct Hooks {
        // AI and MCP both switched on.
        std::function<bool()> mcpOn;
        // A connection of `server` that uses `secrets` as given, apart from the live ones.
        std::function<std::unique_ptr<MCPServerConnection>(const MCPServer& server, const MCPSecretStore::Secrets& secrets)>
            makeTestConnection;
        // The browser sign-in of an OAuth server with the credentials to use; `done` gets the
        // failure's sentence or none. Returns what abandons it. Unset where the program has no
        // sign-in flow.
        std::function<std::function<void()>(const MCPServer& server, const QJsonObject& credentials,
                                            std::function<void(std::optional<QString> failure)> done)>
            signIn;
        // Forgets a server's sign-in state (ends a running sign-in, clears its status).
        std::function<void(const QUuid&)> forgetSignIn;
        // Drops a server's token, keeping its client; `done` gets the keyring's sentence when
        // that failed, or none. Unset: the token is dropped here.
        std::function<void(const QUuid&, std::function<void(std::optional<QString> failure)> done)> signOut;
    };

    MCPSettingsCalls(MCPSettingsStore& store, MCPCoordinator& coordinator, MCPServerManager& manager,
                     MCPSecretStore& secrets, Hooks hooks);
    ~MCPSettingsCalls();

    // Runs one call; `done` runs exactly once, possibly before run returns. The returned
    // action abandons the call, which then answers `cancelled`; a save, removal or sign-out
    // cannot be abandoned and answers once the keyring and the list have taken it.
    std::function<void()> run(const QJsonObject& call, std::function<void(MCPSettingsAnswer)> done);

    // The editor of a new server closed: a server that was never saved loses its secrets and
    // sign-in state; a stored one is left alone.
    void discardUnsaved(const QUuid& id);
    // The settings window went away: every server still unsaved is discarded.
    void discardAllUnsaved();
    const std::set<QUuid>& unsavedServers() const { return m_unsaved; }

    // The secrets to store for `edited`: a stored sign-in is kept while the client, its secret
    // and the resource it was registered for are unchanged.
    static MCPSecretStore::Secrets mergedSecrets(const MCPSecretStore::Secrets& edited, const MCPServer& server,
                                                 const MCPSecretStore::Secrets& stored);
    // The address against which a registration is matched: scheme and host lower-cased, a lone
    // "/" path dropped; none for an address the endpoint policy refuses.
    static std::optional<QString> resourceIdentifier(const QString& address);

private:
    using Answer = std::function<void(MCPSettingsAnswer)>;
    void save(const MCPServer& server, const MCPSecretStore::Secrets& secrets, Answer done);
    void remove(const QUuid& id, Answer done);
    void signOut(const QUuid& id, Answer done);
    std::function<void()> test(const MCPServer& server, const MCPSecretStore::Secrets& secrets,
                               std::function<void(MCPSettingsAnswer)> done);
    std::function<void()> signIn(const MCPServer& server, const QJsonObject& credentials,
                                 std::function<void(MCPSettingsAnswer)> done);

    MCPSettingsStore& m_store;
    MCPCoordinator& m_coordinator;
    MCPServerManager& m_manager;
    MCPSecretStore& m_secrets;
    Hooks m_hooks;
    std::set<QUuid> m_unsaved;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
