/*
 * Turns lines from the agent into classified messages and the client's messages into lines.
 * Reading parses the JSON, takes the id as an integer or a string, and then decides the kind from
 * the members present: a method comes first, then a result, then an error. Writing builds an
 * object, converts the parameters to Qt's JSON and goes through one function that ends the line.
 * Nothing is kept between calls, so matching replies to requests by id is left to the caller.
 */
#include "ai/codex/codex_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace kv::CodexAppServerProtocol {

namespace {

JSONValue::Object convert(const QJsonObject& object)
{
    JSONValue::Object result;
    for (auto it = object.begin(); it != object.end(); ++it)
        result.emplace(it.key(), JSONValue::fromQJsonValue(it.value()));
    return result;
}

QJsonObject toQt(const JSONValue::Object& object)
{
    QJsonObject result;
    for (const auto& [key, value] : object)
        result.insert(key, value.toQJsonValue());
    return result;
}

// Compact JSON writes a newline inside a string as an escape, so the byte added here is the line's
// only real newline and the reader can split on it.
QByteArray line(const QJsonObject& object)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

QJsonValue idValue(const RequestID& id)
{
    // The id goes back in the type it came in, since the number 7 and the string "7" are different
    // ids. The cast picks Qt's 64-bit constructor exactly.
    if (const auto* number = std::get_if<std::int64_t>(&id.value))
        return QJsonValue(qint64(*number));
    return QJsonValue(std::get<QString>(id.value));
}

} // namespace

Message parse(QByteArrayView bytes)
{
    Message message;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return message;
    const QJsonObject object = document.object();

    std::optional<std::int64_t> integerID;
    std::optional<QString> stringID;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (id.isDouble()) {
        // A fraction is cut off, so 2.9 is read as id 2.
        const double value = std::trunc(id.toDouble());
        // The largest 64-bit integer rounds up to 2^63 as a double, which no longer fits; hence
        // "less than" above but "at least" below, where the limit is exact.
        if (std::isfinite(value) && value >= double(std::numeric_limits<std::int64_t>::min())
            && value < double(std::numeric_limits<std::int64_t>::max()))
            integerID = std::int64_t(value);
    } else if (id.isString()) {
        stringID = id.toString();
    }

    // The method is tested before the result, so a line with an id, a method and a result counts
    // as a request.
    const QJsonValue method = object.value(QStringLiteral("method"));
    if (method.isString()) {
        const QJsonValue params = object.value(QStringLiteral("params"));
        message.payload = params.isObject() ? convert(params.toObject()) : JSONValue::Object {};
        message.method = method.toString();
        if (integerID) {
            message.kind = Message::Kind::request;
            message.requestID = RequestID::integer(*integerID);
        } else if (stringID) {
            message.kind = Message::Kind::request;
            message.requestID = RequestID::string(*stringID);
        } else {
            // A missing, null or out-of-range id ends up here, as there is no id to answer to.
            message.kind = Message::Kind::notification;
        }
        return message;
    }
    // The client numbers its own requests with integers, so a reply under a string id cannot
    // belong to one and stays invalid.
    if (!integerID)
        return message;
    message.id = *integerID;
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result.isObject()) {
        message.kind = Message::Kind::response;
        message.payload = convert(result.toObject());
        return message;
    }
    // Reached when the result is absent or not an object, so a usable result wins over an error
    // beside it. Without a text message the line stays invalid, though its id is already set.
    const QJsonValue failure = object.value(QStringLiteral("error"));
    if (failure.isObject() && failure.toObject().value(QStringLiteral("message")).isString()) {
        message.kind = Message::Kind::failure;
        message.message = failure.toObject().value(QStringLiteral("message")).toString();
    }
    return message;
}

QByteArray encodeRequest(std::int64_t id, const QString& method, const JSONValue::Object& params)
{
    return line(QJsonObject {{QStringLiteral("id"), qint64(id)}, {QStringLiteral("method"), method},
                             {QStringLiteral("params"), toQt(params)}});
}

QByteArray encodeResult(const RequestID& id, const JSONValue::Object& result)
{
    return line(QJsonObject {{QStringLiteral("id"), idValue(id)}, {QStringLiteral("result"), toQt(result)}});
}

QByteArray encodeError(const RequestID& id, const QString& message)
{
    const QJsonObject error {{QStringLiteral("code"), -32601}, {QStringLiteral("message"), message}};
    return line(QJsonObject {{QStringLiteral("id"), idValue(id)}, {QStringLiteral("error"), error}});
}

QByteArray encodeInitialized()
{
    return line(QJsonObject {{QStringLiteral("method"), QStringLiteral("initialized")},
                             {QStringLiteral("params"), QJsonObject {}}});
}

} // namespace kv::CodexAppServerProtocol
