/*
 * Pins how lines of the app server protocol are read and written. A table of raw lines fixes which
 * kind each combination of members gives, with the near misses beside the accepted forms. Further
 * tests look at the values read from such lines, and then parse encoded lines again to compare
 * them as JSON objects, so member order does not matter.
 */
#include "ai/codex/codex_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kv {
namespace {

namespace P = CodexAppServerProtocol;
using Kind = P::Message::Kind;

TEST(CodexAppServerProtocol, ClassifiesLines)
{
    // The cases that carry two meanings settle the precedence: a result beats an error, and a
    // method beats a result. Parameters of the wrong type do not spoil a notification, but a
    // result of the wrong type makes a reply invalid. The last line ends in a carriage return,
    // which JSON treats as white space.
    const struct {
        const char* line;
        Kind kind;
    } cases[] = {
        {R"({"id":3,"result":{}})", Kind::response},
        {R"({"id":"3","result":{}})", Kind::invalid}, // string ids only on the agent's requests
        {R"({"id":3,"result":null})", Kind::invalid},
        {R"({"id":3,"result":[1]})", Kind::invalid},
        {R"({"id":3,"error":{"code":1}})", Kind::invalid},
        {R"({"id":3,"error":{"code":1,"message":"no"}})", Kind::failure},
        {R"({"id":3,"result":{"a":1},"error":{"message":"no"}})", Kind::response},
        {R"({"method":"turn/started"})", Kind::notification},
        {R"({"method":"x","params":[1]})", Kind::notification},
        {R"({"id":null,"method":"x"})", Kind::notification},
        {R"({"id":4,"method":"item/permissions/requestApproval","params":{}})", Kind::request},
        {R"({"id":"r","method":"item/permissions/requestApproval","params":{}})", Kind::request},
        {R"({"id":4,"method":"x","result":{}})", Kind::request},
        {"[1]", Kind::invalid},
        {"\"text\"", Kind::invalid},
        {"7", Kind::invalid},
        {R"({"id":3,"resu)", Kind::invalid},
        {"{\"id\":3,\"result\":{}}\r", Kind::response},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::parse(QByteArrayView(c.line)).kind, c.kind) << c.line;
}

TEST(CodexAppServerProtocol, ReadsIdsAndPayloads)
{
    // The id is cut down, not rounded: 2.9 gives 2, where rounding would give 3.
    EXPECT_EQ(P::parse(R"({"id":2.9,"result":{"a":"b"}})").id, 2);
    const auto failure = P::parse(R"({"id":5,"error":{"code":-1,"message":"bad","data":{}}})");
    EXPECT_EQ(failure.message, "bad");
    const auto stringRequest = P::parse(R"({"id":"7","method":"m","params":{"n":1}})");
    EXPECT_EQ(stringRequest.requestID, P::RequestID::string("7"));
    // The type counts as well as the digits, so an answer to "7" cannot be taken for one to 7.
    EXPECT_NE(stringRequest.requestID, P::RequestID::integer(7));
    EXPECT_EQ(stringRequest.payload.at("n"), JSONValue::number(1));
    // An array of parameters is dropped and the payload left empty, while the line still counts as
    // a notification.
    EXPECT_TRUE(P::parse(R"({"method":"m","params":[1]})").payload.empty());
}

TEST(CodexAppServerProtocol, EncodesOneCompactLineWithoutJsonrpc)
{
    // Besides parsing, checks the framing: one newline, at the very end. A second one would make
    // the reader see two broken lines.
    auto object = [](const QByteArray& line) {
        EXPECT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        return QJsonDocument::fromJson(line).object();
    };
    const QJsonObject request = object(P::encodeRequest(1, "initialize", {}));
    EXPECT_EQ(request, (QJsonObject {{"id", 1}, {"method", "initialize"}, {"params", QJsonObject {}}}));

    // The text holds a newline on purpose: it must be escaped in the line and come back as a
    // newline after parsing.
    const QJsonObject result = object(P::encodeResult(P::RequestID::string("9"), {{"text", JSONValue::string("a\nb")}}));
    EXPECT_TRUE(result.value("id").isString());
    EXPECT_EQ(result.value("result").toObject().value("text"), "a\nb");

    const QJsonObject error = object(P::encodeError(P::RequestID::integer(4), "nope"));
    EXPECT_EQ(error, (QJsonObject {{"id", 4}, {"error", QJsonObject {{"code", -32601}, {"message", "nope"}}}}));

    EXPECT_EQ(object(P::encodeInitialized()), (QJsonObject {{"method", "initialized"}, {"params", QJsonObject {}}}));
}

} // namespace
} // namespace kv
