/*
 * Fixes the rules for reading and writing protocol messages, and the JSON form of MCPServerStatus.
 * Decoding is driven by a table of raw messages with the kind each must get. Encoded messages are
 * mostly parsed back before they are checked, so the order of keys does not matter, while the line
 * ending is checked on the bytes themselves. The status test goes through toJson and fromJson and
 * then tries shapes that must be refused.
 */
#include "ai/mcp/mcp_protocol.h"
#include "ai/mcp/mcp_server_connection.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Kind = MCPMessage::Kind;

TEST(MCPProtocolTest, DecodesEveryKindOfMessage)
{
    // The id is compared for responses and failures, and the text for failures, notifications and
    // requests. In other rows 0 and "" merely fill the column, as in the request rows, whose own
    // id is not in the table.
    struct Case {
        const char* json;
        Kind kind;
        std::int64_t id;
        const char* text; // the failure's message, or the method
    };
    // Rows that fit two kinds fix the precedence: a string method beats a result, an error object
    // beats a result, and a result beats an error that is a plain string. The row with method 17
    // shows that a method of the wrong type is ignored and the message judged by its id and
    // result.
    const Case cases[] = {
        {R"({"id":7,"result":null})", Kind::response, 7, ""},
        {R"({"id":"7","result":1})", Kind::invalid, 0, ""},
        {R"({"id":true,"result":1})", Kind::invalid, 0, ""},
        {R"({"id":2.9,"result":0})", Kind::response, 2, ""},
        {R"({"id":1e300,"result":0})", Kind::invalid, 0, ""},
        {R"({"id":4,"error":{"code":-32000}})", Kind::failure, 4, "The server failed."},
        {R"({"id":4,"error":{"message":12}})", Kind::failure, 4, "The server failed."},
        {R"({"id":4,"error":"bad"})", Kind::invalid, 0, ""},
        {R"({"id":4,"error":"bad","result":1})", Kind::response, 4, ""},
        {R"({"id":4,"error":{"message":"x"},"result":2})", Kind::failure, 4, "x"},
        {R"({"method":"notifications/tools/list_changed"})", Kind::notification, 0, "notifications/tools/list_changed"},
        {R"({"method":"m","id":null})", Kind::notification, 0, "m"},
        {R"({"method":"ping","id":3})", Kind::request, 0, "ping"},
        {R"({"method":"ping","id":5,"result":{}})", Kind::request, 0, "ping"},
        {R"({"method":17,"id":3,"result":true})", Kind::response, 3, ""},
        {R"(not json)", Kind::invalid, 0, ""},
        {R"([{"id":1,"result":1}])", Kind::invalid, 0, ""},
    };
    for (const Case& c : cases) {
        // Names the row's JSON in a failure report, since all rows share the same expectations.
        SCOPED_TRACE(c.json);
        const MCPMessage message = MCPProtocol::decode(QByteArray(c.json));
        EXPECT_EQ(message.kind, c.kind);
        if (c.kind == Kind::response || c.kind == Kind::failure) {
            EXPECT_EQ(message.id, c.id);
        }
        if (c.kind == Kind::failure) {
            EXPECT_EQ(message.message, QString::fromUtf8(c.text));
        }
        if (c.kind == Kind::notification || c.kind == Kind::request) {
            EXPECT_EQ(message.method, QString::fromUtf8(c.text));
        }
    }
    // These cover fields the table has no column for: a null result is kept, missing params become
    // an empty object, and a string request id comes back unchanged.
    EXPECT_TRUE(MCPProtocol::decode("{\"id\":7,\"result\":null}").result.isNull());
    EXPECT_EQ(MCPProtocol::decode("{\"method\":\"m\"}").params, QJsonValue(QJsonObject()));
    EXPECT_EQ(MCPProtocol::decode("{\"method\":\"ping\",\"id\":\"abc\"}").requestId, QJsonValue("abc"));
}

TEST(MCPProtocolTest, EncodesCompactLinesWithoutAbsentParams)
{
    const QByteArray line = MCPProtocol::encodeRequest(1, "tools/list", std::nullopt, true);
    ASSERT_TRUE(line.endsWith("}\n"));
    // Together with the check above, this shows that the one line break is the last byte, so a
    // reader that splits on lines gets the whole message at once.
    EXPECT_EQ(line.count('\n'), 1);
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    EXPECT_FALSE(request.contains("params"));
    EXPECT_EQ(request.value("id"), QJsonValue(1));
    EXPECT_TRUE(MCPProtocol::encodeNotification("notifications/initialized", std::nullopt, false).endsWith('}'));
    // The missing id is what makes it a notification: with one, decode would class the same
    // message as a request.
    EXPECT_FALSE(QJsonDocument::fromJson(MCPProtocol::encodeNotification("n", std::nullopt, false)).object().contains("id"));

    // The two answers use a string id and a number between them, to show that each form is
    // returned as given.
    const QJsonObject refusal = QJsonDocument::fromJson(MCPProtocol::encodeMethodNotFound("a7", true)).object();
    EXPECT_EQ(refusal.value("id"), QJsonValue("a7"));
    EXPECT_EQ(refusal.value("error").toObject().value("code"), QJsonValue(-32601));
    EXPECT_EQ(refusal.value("error").toObject().value("message"), QJsonValue("Kestrova exposes no MCP capabilities."));
    const QJsonObject pong = QJsonDocument::fromJson(MCPProtocol::encodeEmptyResult(9, true)).object();
    EXPECT_EQ(pong.value("id"), QJsonValue(9));
    EXPECT_EQ(pong.value("result"), QJsonValue(QJsonObject()));
}

TEST(MCPServerStatusTest, JSONFormRoundTripsAndRejectsOtherShapes)
{
    // The result of fromJson is compared directly with the status, so an error fails the check
    // just as a different status does.
    for (const MCPServerStatus& status :
         {MCPServerStatus::ready(3), MCPServerStatus::failed("The server is not running."),
          MCPServerStatus::of(MCPServerStatus::Kind::stopped), MCPServerStatus::of(MCPServerStatus::Kind::connecting),
          MCPServerStatus::of(MCPServerStatus::Kind::signInRequired)})
        EXPECT_EQ(MCPServerStatus::fromJson(status.toJson()), status);
    EXPECT_EQ(QJsonDocument(MCPServerStatus::ready(3).toJson()).toJson(QJsonDocument::Compact), R"({"ready":{"tools":3}})");
    // Two known keys and no known key end in the same error, because both miss the count of one.
    for (const char* json : {R"({"ready":{"tools":3},"stopped":{}})", R"({"gone":{}})"}) {
        const auto decoded = MCPServerStatus::fromJson(QJsonDocument::fromJson(json).object());
        ASSERT_FALSE(decoded.has_value()) << json;
        EXPECT_EQ(decoded.error(), "Invalid number of keys found, expected one.");
    }
    // An unknown key beside a known one is ignored: "x" does not count, so "ready" is still the
    // single key.
    EXPECT_EQ(MCPServerStatus::fromJson(QJsonDocument::fromJson(R"({"ready":{"tools":2},"x":1})").object()),
              MCPServerStatus::ready(2));
    EXPECT_EQ(MCPServerStatus::ready(1).displayText(), "1 tool");
}

} // namespace
} // namespace kv
