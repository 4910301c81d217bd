#pragma once
// The live link to one configured server: it builds the transport, runs the handshake, lists
// the tools (every page), follows the server's notice that they changed, calls tools, and
// publishes the outcome as `status` and `tools`. It never retries by itself.
//
// Main thread only. Results of an attempt that a disconnect overtook are dropped: every
// attempt carries a generation, replaced on disconnect.

#include "ai/mcp/mcp_server.h"
#include "ai/mcp/mcp_tool.h"
#include "ai/mcp/mcp_transport.h"
#include "platform/observable.h"

#include <QJsonObject>

#include <memory>

namespace kv {

struct MCPServerStatus {
    enum class Kind { ready, failed, stopped, signInRequired, connecting };
    Kind kind = Kind::stopped;
    int tools = 0;  // ready
    QString text;   // failed

    static MCPServerStatus ready(int count) { return {Kind::ready, count, {}}; }
    static MCPServerStatus failed(QString sentence) { return {Kind::failed, 0, std::move(sentence)}; }
    static MCPServerStatus of(Kind kind) { return {kind, 0, {}}; }
    QString displayText() const;
    QJsonObject toJson() const;
    static std::expected<MCPServerStatus, QString> fromJson(const QJsonValue& json);
    bool operator==(const MCPServerStatus&) const = default;
};

using MCPExitHandler = std::function<void(const QString& sentence)>;
using MCPTransportFactory = std::function<std::expected<std::unique_ptr<MCPTransport>, MCPTransportError>(
    const MCPServer& server, MCPNotificationHandler onNotification, MCPExitHandler onExit)>;
using MCPToolCallResult = std::expected<std::pair<QString, bool>, MCPTransportError>;

class MCPServerConnection {
public:
    MCPServerConnection(MCPServer server, MCPTransportFactory makeTransport);
    ~MCPServerConnection();
    MCPServerConnection(const MCPServerConnection&) = delete;
    MCPServerConnection& operator=(const MCPServerConnection&) = delete;

    const MCPServer& server() const { return m_server; }
    const Observable<MCPServerStatus>& status() const { return m_status; }
    const Observable<std::vector<MCPTool>>& tools() const { return m_tools; }
    [[nodiscard]] Subscription observeStatus(std::function<void(const MCPServerStatus&)> callback)
    {
        return m_status.observe(std::move(callback));
    }
    // Told when the server demands an OAuth sign-in (the sign-in manager marks the server).
    void setSignInRequiredHandler(std::function<void(const MCPServer&)> handler) { m_onSignInRequired = std::move(handler); }

    // From stopped, failed or sign-in required: connects; `done` runs when the attempt ends.
    // Ready or connecting: nothing (done runs at once).
    void connect(std::function<void()> done = {});
    void disconnect();
    void fail(const QString& message);
    // Fails with `notRunning` unless ready. A result flagged isError is still a success here.
    void callTool(const QString& name, const QJsonValue& arguments, std::function<void(MCPToolCallResult)> done);

    // "initialize"'s params, shared by every connection.
    static QJsonObject initializeParams();
    // A server that keeps handing out cursors is not followed for ever.
    static constexpr int maxToolPages = 100;

private:
    void attemptFailed(std::uint64_t generation, const MCPTransportError& error);
    void handshake(std::uint64_t generation, std::function<void(const std::weak_ptr<bool>&)> finished);
    void listTools(std::uint64_t generation, std::vector<MCPTool> sofar, QString cursor, int page,
                   std::function<void(std::expected<std::vector<MCPTool>, MCPTransportError>)> done);
    void handleNotification(const QString& method);
    void demandSignIn();
    QString serverTitle() const;

    MCPServer m_server;
    MCPTransportFactory m_makeTransport;
    std::function<void(const MCPServer&)> m_onSignInRequired;
    Observable<MCPServerStatus> m_status;
    Observable<std::vector<MCPTool>> m_tools;
    std::unique_ptr<MCPTransport> m_transport;
    std::uint64_t m_generation = 1;
    bool m_relisting = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
