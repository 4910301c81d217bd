/*
 * Turns outgoing messages into compact JSON bytes and sorts incoming bytes into one MCPMessage.
 * The encoders build an object and hand it to serialize, which adds the line end when asked.
 * decode starts from an invalid message and fills it in once a shape fits, testing the method
 * first, then the numeric id, the error and the result, so an earlier match wins. No state is kept
 * here: pairing an answer with its request by id is left to the caller.
 */
#include "ai/mcp/mcp_protocol.h"

#include "ai/mcp/mcp_transport.h"

#include <QJsonDocument>

#include <cmath>

namespace kv::MCPProtocol {
namespace {

QByteArray serialize(const QJsonObject& object, bool newlineTerminated)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Compact JSON escapes line breaks inside strings, so this newline is the only raw one and can
    // mark the end of the message.
    if (newlineTerminated)
        bytes.append('\n');
    return bytes;
}

QString serverFailedText()
{
    return mcpText("The server failed.");
}

} // namespace

QByteArray encodeRequest(std::int64_t id, const QString& method, const std::optional<QJsonObject>& params,
                         bool newlineTerminated)
{
    QJsonObject object{{"jsonrpc", "2.0"}, {"id", qint64(id)}, {"method", method}};
    // An absent value leaves the key out, while an empty object is still written as "params":{}.
    if (params)
        object.insert("params", *params);
    return serialize(object, newlineTerminated);
}

QByteArray encodeNotification(const QString& method, const std::optional<QJsonObject>& params, bool newlineTerminated)
{
    QJsonObject object{{"jsonrpc", "2.0"}, {"method", method}};
    if (params)
        object.insert("params", *params);
    return serialize(object, newlineTerminated);
}

// The id goes back as the JSON value it came in, so a string id such as "a7" stays a string.
QByteArray encodeMethodNotFound(const QJsonValue& id, bool newlineTerminated)
{
    const QJsonObject error{{"code", -32601}, {"message", "Kestrova exposes no MCP capabilities."}};
    return serialize(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"error", error}}, newlineTerminated);
}

QByteArray encodeEmptyResult(const QJsonValue& id, bool newlineTerminated)
{
    return serialize(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", QJsonObject()}}, newlineTerminated);
}

MCPMessage decode(QByteArrayView bytes)
{
    MCPMessage message;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    // A top-level array is refused here too, so a batch is invalid as a whole.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return message;
    const QJsonObject object = document.object();

    std::optional<std::int64_t> numericID;
    // A fraction is cut off, so 2.9 names request 2. "7" and true are not numbers and leave
    // numericID empty.
    const QJsonValue id = object.value("id");
    // An id beyond the 64-bit range names no request of ours (and would not convert).
    if (const double whole = std::trunc(id.toDouble()); id.isDouble() && std::isfinite(whole) && std::abs(whole) < 9.2e18)
        numericID = std::int64_t(whole);

    const QJsonValue method = object.value("method");
    if (method.isString()) {
        // A null id counts as no id, which makes the message a notification.
        if (!id.isUndefined() && !id.isNull()) {
            message.kind = MCPMessage::Kind::request;
            message.requestId = id;
            message.method = method.toString();
        } else {
            message.kind = MCPMessage::Kind::notification;
            message.method = method.toString();
            message.params = object.contains("params") ? object.value("params") : QJsonValue(QJsonObject());
        }
        return message;
    }
    if (!numericID)
        return message;
    const QJsonValue failure = object.value("error");
    // An error that is not an object is passed over: {"id":4,"error":"bad"} stays invalid, but
    // with a "result" beside it the message is a response.
    if (failure.isObject()) {
        message.kind = MCPMessage::Kind::failure;
        message.id = *numericID;
        const QJsonValue text = failure.toObject().value("message");
        message.message = text.isString() ? text.toString() : serverFailedText();
        return message;
    }
    // Tests for the key and not its value, because "result":null is a valid answer.
    if (object.contains("result")) {
        message.kind = MCPMessage::Kind::response;
        message.id = *numericID;
        message.result = object.value("result");
    }
    return message;
}

} // namespace kv::MCPProtocol
