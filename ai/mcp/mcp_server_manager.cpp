/*
 * Keeps the live connections in step with a list of servers and closes them all after a stretch
 * without use. apply() drops what is gone or differs, then opens or retries the rest, and
 * observers are told through m_changed. Connections come from the maker given to the constructor;
 * the one from connectionMaker() puts a transport in front that reads the secrets off the main
 * thread before it builds the real one. touch() sets a timer and a deadline for the same moment,
 * and woke() uses the deadline to correct the timer.
 */
#include "ai/mcp/mcp_server_manager.h"

#include "platform/async.h"
#include "platform/boottime_wait.h"

#include <QCoreApplication>
#include <QTimer>

namespace kv {

namespace {

// A server's transport whose keyring record is read on the pool when it starts: a keyring that
// waits for its password must not freeze the program while the servers connect. The transport
// the record asks for is built once it has been read, and then carries everything.
class SecretsFirstTransport final : public MCPTransport {
public:
    SecretsFirstTransport(MCPSecretStore secrets, MCPTransportContext context, MCPServer server,
                          MCPNotificationHandler onNotification, MCPExitHandler onExit)
        : m_secrets(std::move(secrets)), m_context(std::move(context)), m_server(std::move(server)),
          m_onNotification(std::move(onNotification)), m_onExit(std::move(onExit))
    {
    }

    void start(StartHandler done) override
    {
        // The worker gets its own copies of the store and the id and so never touches this object,
        // which may be destroyed while the keyring is read.
        runOffMain(
            QCoreApplication::instance(), [store = m_secrets, id = m_server.id] { return store.secrets(id); },
            [this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](MCPSecretStore::Secrets secrets) mutable {
                // Checked before any member is used: once the transport is gone, `this` dangles,
                // and `done` is dropped without being called.
                if (alive.expired())
                    return;
                // stop() came during the read: the real transport is never built, so no server is
                // started after it was told to stop.
                if (m_stopped)
                    return done(std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}}));
                auto made = makeMCPTransportFactory(std::move(secrets), m_context)(m_server, m_onNotification, m_onExit);
                if (!made)
                    return done(std::unexpected(made.error()));
                // From here on requests, cancels, notifications and stop() go to the inner
                // transport; before this they find none and are answered here.
                m_inner = std::move(*made);
                m_inner->start(std::move(done));
            });
    }
    std::int64_t request(const QString& method, const std::optional<QJsonObject>& params, MCPReplyHandler done) override
    {
        if (m_inner)
            return m_inner->request(method, params, std::move(done));
        // Answered on a later turn of the event loop, so the caller has the returned 0 before its
        // handler runs.
        QTimer::singleShot(0, [done = std::move(done)] { done(std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}})); });
        return 0;
    }
    void cancel(std::int64_t id) override
    {
        if (m_inner)
            m_inner->cancel(id);
    }
    std::expected<void, MCPTransportError> notify(const QString& method, const std::optional<QJsonObject>& params) override
    {
        if (m_inner)
            return m_inner->notify(method, params);
        return std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}});
    }
    void stop() override
    {
        // Remembered even when there is an inner transport to stop, because a start() still
        // waiting for the keyring has only this flag to go by.
        m_stopped = true;
        if (m_inner)
            m_inner->stop();
    }

private:
    MCPSecretStore m_secrets;
    MCPTransportContext m_context;
    MCPServer m_server;
    MCPNotificationHandler m_onNotification;
    MCPExitHandler m_onExit;
    std::unique_ptr<MCPTransport> m_inner;
    bool m_stopped = false;
    // Only weak pointers are taken of it, so they expire together with this object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace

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
    // The maker and each factory hold copies of the store object and the context, not the
    // reference passed in. A factory makes a new transport per call, so the record is read afresh
    // at each start.
    return [secrets, context = std::move(context)](const MCPServer& server) {
        MCPTransportFactory factory = [secrets, context](const MCPServer& configured, MCPNotificationHandler onNotification,
                                                         MCPExitHandler onExit)
            -> std::expected<std::unique_ptr<MCPTransport>, MCPTransportError> {
            return std::make_unique<SecretsFirstTransport>(secrets, context, configured, std::move(onNotification),
                                                           std::move(onExit));
        };
        return std::make_unique<MCPServerConnection>(server, std::move(factory));
    };
}

void MCPServerManager::apply(const std::vector<MCPServer>& servers)
{
    std::map<QUuid, MCPServer> wanted;
    for (const MCPServer& server : servers)
        wanted.insert_or_assign(server.id, server);

    // Collected first and erased afterwards, since erasing inside the loop would invalidate its
    // iterator. A rename is enough to count as changed and replace the connection.
    std::vector<QUuid> dropped;
    for (const auto& [id, connection] : m_connections) {
        const auto it = wanted.find(id);
        if (it == wanted.end() || !(it->second == connection->server()))
            dropped.push_back(id);
    }
    for (const QUuid& id : dropped) {
        // Taken out of the map and unsubscribed before disconnecting, so observers neither find
        // the closing connection nor hear of its last status changes.
        auto connection = std::move(m_connections[id]);
        m_connections.erase(id);
        m_statusSubscriptions.erase(id);
        connection->disconnect();
        m_changed.notify();
    }

    for (const MCPServer& server : servers) {
        const auto it = m_connections.find(server.id);
        if (it != m_connections.end()) {
            // A ready or connecting server is left alone; one in another state, such as failed or
            // signInRequired, is tried again.
            const auto kind = it->second->status()->kind;
            if (kind != MCPServerStatus::Kind::ready && kind != MCPServerStatus::Kind::connecting)
                it->second->connect();
            continue;
        }
        MCPServerConnection* connection = m_connections.emplace(server.id, m_makeConnection(server)).first->second.get();
        // Observers hear of each connection's progress too (the settings rows show it).
        m_statusSubscriptions[server.id] = connection->observeStatus([this](const MCPServerStatus&) { m_changed.notify(); });
        m_changed.notify();
        // Comes after the subscription, so that the first status change already reaches the
        // observers.
        connection->connect();
    }
    touch();
}

void MCPServerManager::stopAll()
{
    m_idleTask.cancel();
    m_idleDeadline.reset();
    // Moved to a local first, so that a lookup made while the connections close finds none of
    // them. A moved-from map has no specified content, hence the clear().
    auto connections = std::move(m_connections);
    m_connections.clear();
    m_statusSubscriptions.clear();
    for (auto& [id, connection] : connections)
        connection->disconnect();
    m_changed.notify();
}

// Tools come grouped by server in the order of the ids, not in the order of the applied list.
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

// Observers are told even when the id is unknown. The local keeps the connection alive past the
// notification, and it is disconnected last.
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
    // The deadline outlives the timer's own count: with 600 s of idle time and the clock at 1000 s
    // it is 1600 s, however long the timer stands still.
    m_idleDeadline = m_continuousNow() + m_idleClose;
    m_idleTask.arm(m_idleClose, [this] { stopAll(); });
}

void MCPServerManager::woke()
{
    if (!m_idleDeadline)
        return;
    // With a deadline of 1600 s, waking at 1300 s leaves 300 s to wait; waking at 1600 s or later
    // closes everything at once. The deadline itself does not move, so waking repeatedly never
    // lengthens the wait.
    const Duration left = *m_idleDeadline - m_continuousNow();
    if (left <= Duration::zero()) {
        stopAll();
        return;
    }
    m_idleTask.arm(left, [this] { stopAll(); });
}

} // namespace kv
