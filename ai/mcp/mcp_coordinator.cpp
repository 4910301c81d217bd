/*
 * Keeps the stored server list, the keyring records, the local approvals and the live connections
 * in step when one of them changes. Saving, deleting, taking in a synced server, discarding and
 * reading secrets each run as one step of a single queue. Such a step does its keyring work off
 * the main thread, then changes the list and the connections, and finally lets the next step
 * begin. Changes to the list end in applySettings, which brings connections and shared handles up
 * to date. Lookups for chats and agents bypass the queue and read the list as it stands.
 */
#include "ai/mcp/mcp_coordinator.h"

#include "platform/async.h"
#include "platform/desktop_session.h"

#include <QCoreApplication>

namespace kv {

namespace {

// A server's save given up because the keyring did not give the record the save merges into.
KeychainSecretStore::StoreError unreadServerRecord(KeychainSecretStore::StoreError error)
{
    // Returned with its own message, since advice to unlock a keyring is no help where none
    // exists.
    if (mcpKeyringMissing(error))
        return error;
    //: %1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
    error.keyring.message = mcpText("The server was not saved, because the keyring did not give its stored sign-in and secret "
                                    "values. Unlock the keyring in %1, then save again.")
                                .arg(keyringManagerName());
    return error;
}

} // namespace

// m_consent is built from m_hooks and m_invoker refers to m_consent. Members are initialised in
// the order the class declares them, so the declarations must keep that order. The lambdas hold
// `this`, which ties the invoker to this very object.
MCPCoordinator::MCPCoordinator(MCPSettingsStore& store, MCPServerManager& manager, MCPSecretStore& secrets,
                               MCPLocalApprovals& approvals, Hooks hooks)
    : m_store(store), m_manager(manager), m_secrets(secrets), m_approvals(approvals), m_hooks(std::move(hooks)),
      m_consent(store, m_hooks.ask, m_hooks.withdraw),
      m_invoker(store, m_consent,
                [this](const QUuid& id) -> MCPServerConnection* {
                    // The switch is asked at each lookup, so turning MCP off hides the connections
                    // without rebuilding the invoker.
                    return m_hooks.mcpOn() ? m_manager.connection(id) : nullptr;
                },
                [this] { m_manager.touch(); })
{
}

std::vector<MCPServer> MCPCoordinator::usableServers() const
{
    // The hook is optional; left unset, it counts as false.
    return MCPChatAddressing::usableServers(m_store.enabledServers(),
                                            m_hooks.chatsRunTheirOwnTools && m_hooks.chatsRunTheirOwnTools(), m_approvals);
}

void MCPCoordinator::applySettings()
{
    if (m_hooks.mcpOn()) {
        m_manager.apply(usableServers());
    } else {
        // A sign-in in progress is cancelled before the connections stop. The handles are shared
        // on both paths, and with MCP off that shares an empty set, which clears the earlier one.
        if (m_hooks.cancelSignIn)
            m_hooks.cancelSignIn();
        m_manager.stopAll();
    }
    shareUsableHandles();
}

// Only brings the connections in line with the list. Unlike applySettings it stops nothing when
// MCP is off and leaves the shared handles alone.
void MCPCoordinator::syncServers()
{
    if (m_hooks.mcpOn())
        m_manager.apply(usableServers());
}

// Servers trusted never are left out. Without `excluded` the comparison holds for every id, so no
// server is dropped on that account.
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

// Wider than the shared set: an enabled server whose trust is never still has its handle listed
// here.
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

std::function<void()> MCPCoordinator::mayAgentCallTool(const QString& handle, const QString& tool, const QUuid& chat,
                                                       std::function<void(bool)> done)
{
    // An unknown handle, or MCP switched off, is answered with false before this returns. The
    // function handed back is then empty, so callers must test it before calling it.
    const auto server = serverForHandle(handle);
    if (!server) {
        done(false);
        return {};
    }
    return m_consent.mayCallTool(*server, tool, chat, std::move(done));
}

void MCPCoordinator::agentToolServers(const std::optional<QString>& handle,
                                      std::function<void(std::vector<AIToolServer>)> done) const
{
    if (!m_hooks.mcpOn()) {
        done({});
        return;
    }
    // One slot per server keeps the list's order whichever token comes first; the walk itself
    // counts as one answer outstanding so that tokens answered at once cannot end it early.
    struct Gathering {
        std::vector<std::optional<AIToolServer>> slots;
        // With two OAuth servers the count goes from 1 to 3. The two token answers and the end of
        // the walk each take one off, and whichever comes last delivers the list.
        int outstanding = 1;
        std::function<void(std::vector<AIToolServer>)> done;
        void answered()
        {
            if (--outstanding > 0)
                return;
            std::vector<AIToolServer> servers;
            for (auto& slot : slots)
                if (slot)
                    servers.push_back(std::move(*slot));
            done(std::move(servers));
        }
    };
    // Left out are servers trusted never, those awaiting review and, when a handle is given, those
    // with another slug.
    std::vector<MCPServer> listed;
    for (const MCPServer& server : m_store.enabledServers())
        if (server.trust != MCPTrust::never && !(handle && server.slug != *handle) && !m_approvals.needsReview(server))
            listed.push_back(server);
    // The keyring may wait for its password; its records are read on the pool.
    runOffMain(
        QCoreApplication::instance(),
        [store = m_secrets, listed] {
            // Gets exactly one entry per listed server, even where reading failed, because the
            // answer below pairs read[i] with listed[i].
            std::vector<MCPSecretStore::Secrets> read;
            read.reserve(listed.size());
            // A record the keyring throws on reads as an unreadable one does: empty.
            for (const MCPServer& server : listed)
                read.push_back(keyringJobOrElse([&] { return store.secrets(server.id); },
                                                [] { return MCPSecretStore::Secrets{}; })());
            return read;
        },
        [alive = std::weak_ptr<bool>(m_alive), tokenFor = m_hooks.accessToken, listed,
         done = std::move(done)](std::vector<MCPSecretStore::Secrets> read) mutable {
            // Nothing here captures the coordinator itself. If it is gone by now, the caller still
            // gets its answer, an empty list.
            if (alive.expired())
                return done({});
            auto gathering = std::make_shared<Gathering>();
            gathering->done = std::move(done);
            for (std::size_t i = 0; i < listed.size(); ++i) {
                const MCPServer& server = listed[i];
                const MCPSecretStore::Secrets& secrets = read[i];
                const std::size_t slot = gathering->slots.size();
                gathering->slots.emplace_back();
                // Such a server needs no waiting: its slot is filled at once, without a token, and
                // the count stays as it is.
                if (!server.usesOAuth() || !tokenFor) {
                    gathering->slots[slot] = MCPChatAddressing::toolServer(server, secrets, std::nullopt);
                    continue;
                }
                // Raised before the token is requested, since the answer may come before tokenFor
                // returns.
                ++gathering->outstanding;
                // A failed token leaves the slot empty, so that server is missing from the result.
                // It still counts as answered, or the list would never be delivered.
                auto answer = [gathering, slot, server, secrets](const MCPOAuth::Result<QString>& token) {
                    if (token)
                        gathering->slots[slot] = MCPChatAddressing::toolServer(server, secrets, *token);
                    gathering->answered();
                };
                tokenFor(server, 600, [tokenFor, server, answer](MCPOAuth::Result<QString> token) {
                    // Only a new sign-in helps a server that needs one; any other failure gets one
                    // more try that asks for less time.
                    if (token || token.error() == MCPOAuth::Error(MCPOAuth::Failure::signInRequired))
                        return answer(token);
                    tokenFor(server, 60, answer);
                });
            }
            // Takes off the walk's own count. If no token is outstanding, it falls from 1 to 0 and
            // the list is delivered here.
            gathering->answered();
        });
}

void MCPCoordinator::inTurn(Step step)
{
    // The step may run before this call returns if no other turn is open. Every step has to call
    // the function it is given, on failure too, or the queue stays shut for good.
    m_turns.push_back(std::move(step));
    runTurns();
}

void MCPCoordinator::runTurns()
{
    // A step that ends at once lets the loop go on to the next, rather than nesting it.
    if (m_runningTurns)
        return;
    m_runningTurns = true;
    while (!m_turnOpen && !m_turns.empty()) {
        Step step = std::move(m_turns.front());
        // Taken out of the queue before it runs, because the step may itself add to the queue.
        m_turns.pop_front();
        m_turnOpen = true;
        // The flag is shared by all copies of this callback, so a turn ends once only. A repeated
        // call would otherwise open the queue while a later step is still at work. After the
        // coordinator's end the callback does nothing.
        step([this, alive = std::weak_ptr<bool>(m_alive), ended = std::make_shared<bool>(false)] {
            if (std::exchange(*ended, true) || alive.expired())
                return;
            m_turnOpen = false;
            // If the step ended while the loop above was still running, this returns at once and
            // that loop goes on. If it ended later, this starts the loop again.
            runTurns();
        });
    }
    m_runningTurns = false;
}

void MCPCoordinator::saveServer(const MCPServer& server, const MCPSecretStore::Secrets& secrets, Done done)
{
    // The stored record is ignored but still read first, so a keyring that cannot be read refuses
    // this save as well.
    saveServer(server, [secrets](const MCPSecretStore::Secrets&) { return secrets; }, std::move(done));
}

void MCPCoordinator::saveServer(const MCPServer& server, SecretsFrom secrets, Done done)
{
    struct Written {
        std::optional<QJsonObject> before;
        std::optional<QJsonObject> after;
        KeychainSecretStore::Result<void> result;
    };
    inTurn([this, server, secrets = std::move(secrets), done = std::move(done)](std::function<void()> next) mutable {
        runOffMain(
            &m_answers,
            keyringJobOrElse(
                [store = m_secrets, server, secrets = std::move(secrets)]() mutable {
                    // Unread, nothing is saved: the change is merged into what the server kept.
                    const auto stored = store.secretsToChange(server.id);
                    if (!stored)
                        return Written{std::nullopt, std::nullopt, std::unexpected(unreadServerRecord(stored.error()))};
                    // The caller's function runs here, off the main thread, so it must not touch
                    // state that belongs to the main thread.
                    const MCPSecretStore::Secrets written = secrets(*stored);
                    return Written{stored->oauth, written.oauth, store.save(written, server.id)};
                },
                [] { return Written{std::nullopt, std::nullopt, std::unexpected(keyringJobThrew())}; }),
            [this, server, done = std::move(done), next = std::move(next)](Written written) {
                // The list, the approvals and the connection have not been touched yet, so a
                // failed save leaves them as they were.
                if (!written.result) {
                    done(written.result);
                    return next();
                }
                // Forgotten before the new connection asks for a token, so nothing it records is cleared.
                if (written.before != written.after && m_hooks.forgetSignIn)
                    m_hooks.forgetSignIn(server.id);
                // The old connection goes first, so that applySettings starts from none and
                // connects with the new settings and secrets.
                m_manager.remove(server.id);
                m_store.save(server);
                // The approval is given to the copy the store kept, which may differ from the one
                // passed in. It must come before applySettings, because usableServers consults the
                // approvals.
                if (const auto stored = m_store.server(server.id))
                    m_approvals.approve(*stored);
                applySettings();
                done({});
                // Called after `done`, so anything the caller queues from there waits its turn
                // behind the steps already queued.
                next();
            });
    });
}

void MCPCoordinator::deleteServer(const QUuid& id, Done done)
{
    inTurn([this, id, done = std::move(done)](std::function<void()> next) mutable {
        runOffMain(
            &m_answers,
            keyringJobOrElse([store = m_secrets, id]() mutable { return store.remove(id); },
                             []() -> KeychainSecretStore::Result<void> { return std::unexpected(keyringJobThrew()); }),
            [this, id, done = std::move(done), next = std::move(next)](KeychainSecretStore::Result<void> removed) {
                // The keyring record goes first. If it cannot be removed, the server stays in the
                // list and the deletion can be tried again.
                if (!removed) {
                    done(removed);
                    return next();
                }
                if (m_hooks.forgetSignIn)
                    m_hooks.forgetSignIn(id);
                m_approvals.forget(id);
                m_manager.remove(id);
                m_store.remove(id);
                applySettings();
                done({});
                next();
            });
    });
}

void MCPCoordinator::applySyncedServer(MCPServer server, std::function<void()> done)
{
    inTurn([this, server = std::move(server), done = std::move(done)](std::function<void()> next) mutable {
        // Decided when its turn comes, against the list as the operations before it left it.
        std::optional<MCPServer> duplicate;
        // Only an id not yet in the list is checked for a duplicate, meaning another id with the
        // same name and transport.
        if (!m_store.server(server.id))
            for (const MCPServer& other : m_store.servers())
                if (other.name == server.name && other.transport == server.transport) {
                    duplicate = other;
                    break;
                }
        // Copied out now, because `server` is moved into the lambda below and the keyring copy
        // still needs the id.
        const QUuid id = server.id;
        auto store = [this, server = std::move(server), duplicate, done = std::move(done), next = std::move(next)]() mutable {
            // Looked up again, since the list may have changed while the keyring was busy. The
            // trust that came with the synced server is never used: it is taken from the local
            // entry, then from the duplicate, and otherwise set to ask.
            if (const auto local = m_store.server(server.id)) {
                server.trust = local->trust;
            } else if (duplicate) {
                // Falls back to the copy taken earlier if the duplicate has left the list in the
                // meantime.
                const MCPServer other = m_store.server(duplicate->id).value_or(*duplicate);
                server.trust = other.trust;
                // The same command, already approved here under the local copy.
                if (!m_approvals.needsReview(other))
                    m_approvals.approve(server);
            } else {
                server.trust = MCPTrust::ask;
            }
            m_manager.remove(server.id);
            m_store.save(std::move(server));
            applySettings();
            if (done)
                done();
            next();
        };
        // Without a duplicate there is no record to copy, so the server is stored at once and the
        // turn ends within this call.
        if (!duplicate)
            return store();
        // The local copy's record goes with the arrival; a copy that fails is let be.
        runOffMain(
            &m_answers,
            keyringJobOrElse(
                [secrets = m_secrets, from = duplicate->id, to = id]() mutable {
                    if (const auto record = secrets.secretsToChange(from))
                        (void)secrets.save(*record, to);
                },
                [] {}),
            std::move(store));
    });
}

void MCPCoordinator::discardUnsavedServer(const QUuid& id)
{
    inTurn([this, id](std::function<void()> next) {
        // A server that is in the list by now was saved after all, so its record and sign-in must
        // stay.
        if (m_store.server(id))
            return next();
        if (m_hooks.forgetSignIn)
            m_hooks.forgetSignIn(id);
        runOffMain(&m_answers, keyringJobOrElse([store = m_secrets, id]() mutable { (void)store.remove(id); }, [] {}), std::move(next));
    });
}

void MCPCoordinator::storedSecrets(const QUuid& id, std::function<void(MCPSecretStore::Secrets)> done)
{
    // Read in turn, so the answer reflects every save and deletion queued before it. A keyring job
    // that throws gives empty secrets, not an error.
    inTurn([this, id, done = std::move(done)](std::function<void()> next) mutable {
        runOffMain(
            &m_answers,
            keyringJobOrElse([store = m_secrets, id] { return store.secrets(id); }, [] { return MCPSecretStore::Secrets{}; }),
            [done = std::move(done), next = std::move(next)](MCPSecretStore::Secrets secrets) {
                done(std::move(secrets));
                next();
            });
    });
}

} // namespace kv
