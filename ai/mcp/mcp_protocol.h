#pragma once
// The JSON-RPC 2.0 messages of MCP: what we send, encoded as bytes, and every incoming message
// classified. Pure functions; any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace kv {

// Sent in "initialize", in the HTTP version header and in the OAuth probe.
inline constexpr char mcpProtocolVersion[] = "2025-06-18";

struct MCPMessage {
    enum class Kind { response, failure, notification, request, invalid };
    Kind kind = Kind::invalid;
    std::int64_t id = 0;     // response, failure
    QJsonValue result;       // response
    QString message;         // failure
    QString method;          // notification, request
    QJsonValue params;       // notification (an empty object when absent)
    QJsonValue requestId;    // request: the id in the server's own JSON form

    bool operator==(const MCPMessage&) const = default;
};

namespace MCPProtocol {

QByteArray encodeRequest(std::int64_t id, const QString& method, const std::optional<QJsonObject>& params,
                         bool newlineTerminated);
QByteArray encodeNotification(const QString& method, const std::optional<QJsonObject>& params,
                              bool newlineTerminated);
// The refusal of a request from the server: we offer no client capabilities.
QByteArray encodeMethodNotFound(const QJsonValue& id, bool newlineTerminated);
// The answer to a server's "ping": an empty result.
QByteArray encodeEmptyResult(const QJsonValue& id, bool newlineTerminated);
MCPMessage decode(QByteArrayView bytes);

} // namespace MCPProtocol
} // namespace kv
