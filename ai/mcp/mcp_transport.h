#pragma once
// What a server connection talks through, whatever carries the bytes (a child's standard
// streams or Streamable HTTP), and the failures of transports and connections.
//
// Threads: main thread only; replies and callbacks arrive there, never inside the call that
// asked for them.

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace kv {

// Looked up in the program's translations, with the English sentence as the key.
inline QString mcpText(const char* english)
{
    return QCoreApplication::translate("MCP", english);
}

struct MCPTransportError {
    enum class Kind {
        launchFailed,      // the payload says why
        invalidEndpoint,   // the payload says why
        requestFailed,     // the payload says why
        notRunning,
        malformedResponse,
        timedOut,
        signInRequired,    // the server wants an OAuth sign-in first
        cancelled,         // the caller gave up; never shown
    };
    Kind kind = Kind::requestFailed;
    QString payload;

    static MCPTransportError failed(QString text) { return {Kind::requestFailed, std::move(text)}; }
    QString text() const;
    bool operator==(const MCPTransportError&) const = default;
};

using MCPResult = std::expected<QJsonValue, MCPTransportError>;
using MCPReplyHandler = std::function<void(MCPResult)>;
using MCPNotificationHandler = std::function<void(const QString& method, const QJsonValue& params)>;

class MCPTransport {
public:
    virtual ~MCPTransport() = default;
    using StartHandler = std::function<void(std::expected<void, MCPTransportError>)>;
    // Brings the transport up (finds and launches the server for standard I/O); `done` runs
    // once, possibly before start returns.
    virtual void start(StartHandler done) = 0;
    // Sends one request with the next id; `done` runs once, later, with the reply's result or
    // the failure. Returns the id, which cancel() takes.
    virtual std::int64_t request(const QString& method, const std::optional<QJsonObject>& params,
                                 MCPReplyHandler done) = 0;
    // The waiting request fails with `cancelled`; a late reply is dropped.
    virtual void cancel(std::int64_t id) = 0;
    virtual std::expected<void, MCPTransportError> notify(const QString& method,
                                                          const std::optional<QJsonObject>& params) = 0;
    // Shuts down; waiting requests fail with `notRunning`. No exit is reported for it.
    virtual void stop() = 0;
};

} // namespace kv
