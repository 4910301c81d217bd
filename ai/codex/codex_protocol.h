#pragma once
// The line protocol of the Codex agent's app server: one compact JSON object per line in each
// direction, no "jsonrpc" member, integer ids on the client's own requests, and every error
// reply carrying the code -32601. Pure functions; any thread.

#include "core/json_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <variant>

namespace kv::CodexAppServerProtocol {

// The id of a request the agent sent; an integer id never equals a string id.
struct RequestID {
    std::variant<std::int64_t, QString> value;
    bool operator==(const RequestID&) const = default;
    static RequestID integer(std::int64_t v) { return {v}; }
    static RequestID string(QString v) { return {std::move(v)}; }
};

struct Message {
    enum class Kind { response, failure, notification, request, invalid };
    Kind kind = Kind::invalid;
    std::int64_t id = 0;       // response, failure
    RequestID requestID;       // request
    QString method;            // notification, request
    QString message;           // failure
    JSONValue::Object payload; // response: the result; notification, request: the params
};

// Never fails: what cannot be classified is `invalid`.
Message parse(QByteArrayView line);

QByteArray encodeRequest(std::int64_t id, const QString& method, const JSONValue::Object& params);
QByteArray encodeResult(const RequestID& id, const JSONValue::Object& result);
QByteArray encodeError(const RequestID& id, const QString& message);
QByteArray encodeInitialized();

} // namespace kv::CodexAppServerProtocol
