/*
 * Runs sample output lines through parse and compares each resulting frame with an expected one,
 * dialect by dialect. The cases are tables of rows, handed to checkRows; small builders make the
 * expected frames, and whatever a builder leaves at its default is checked too, because whole
 * frames are compared. A row expecting {} therefore states that the line yields nothing at all.
 */
#include "ai/agents/installed_ai_stream_frame.h"

#include "ai/providers/ai_test_printers.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Frame = InstalledAIStreamFrame;
using Event = AIStreamEvent;

// The title differs from the handle on purpose of the checks: a tool call titled "Project Files"
// shows that the handle "files" was looked up and not just copied.
const std::vector<AIToolServer> servers = {
    {QStringLiteral("files"), QStringLiteral("Project Files"), AIToolServer::URL{QStringLiteral("http://x"), {}, {}}},
};

// Expects these events and nothing else: no session, no error and not completed.
Frame events(std::vector<Event> list)
{
    Frame frame;
    frame.events = std::move(list);
    return frame;
}

// A finished turn; without a list it also requires that no usage event was raised.
Frame completed(std::vector<Event> list = {})
{
    Frame frame = events(std::move(list));
    frame.completed = true;
    return frame;
}

// Leaves completed false and the events empty, so a failure row also proves that the error line
// produced neither.
Frame failed(QString message, std::optional<QString> session = {})
{
    Frame frame;
    frame.error = std::move(message);
    frame.sessionID = std::move(session);
    return frame;
}

// The id is set on top of the events, and completed stays false.
Frame session(QString id, std::vector<Event> list = {})
{
    Frame frame = events(std::move(list));
    frame.sessionID = std::move(id);
    return frame;
}

// The arguments follow the order of the braces below: input, output, cached, reasoning, window,
// cost. The first five share one type, so swapped values would still compile. Those left out are
// nullopt, which differs from 0 in the comparison.
AIUsage usage(std::optional<qint64> input, std::optional<qint64> output, std::optional<qint64> cached = {},
              std::optional<qint64> reasoning = {}, std::optional<qint64> window = {}, std::optional<double> cost = {})
{
    return AIUsage{input, output, cached, reasoning, window, cost};
}

// One line of agent output and the full frame it must give. withServers chooses between the list
// above and an empty one, which is what switches the Claude tool handling on or off.
struct Row {
    InstalledAIKind kind;
    bool withServers;
    const char* line;
    Frame expected;
};

void checkRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        const Frame frame = Frame::parse(QByteArray(row.line), row.kind, row.withServers ? servers : std::vector<AIToolServer>{});
        // The events are compared first so that a mismatch there is reported by itself; the second
        // check covers every field. Both are non-fatal and print the line, so one failing row does
        // not hide the rest.
        EXPECT_EQ(frame.events, row.expected.events) << row.line;
        EXPECT_EQ(frame, row.expected) << row.line;
    }
}

TEST(InstalledAIStreamFrameTest, LinesOfNoDialect)
{
    // Covers the exits of parse before and beside the dialects: text that is not JSON, an array at
    // the top level, a numeric type, the codex kind with an otherwise valid line, and a missing
    // type, where even the session id is dropped.
    checkRows({
        {InstalledAIKind::claude, false, "not json", {}},
        {InstalledAIKind::claude, false, R"(["type"])", {}},
        {InstalledAIKind::claude, false, R"({"type":7,"result":"x"})", {}},
        {InstalledAIKind::codex, false, R"({"type":"result","is_error":true})", {}},
        {InstalledAIKind::cursor, false, R"({"session_id":"s"})", {}},
    });
}

TEST(InstalledAIStreamFrameTest, ClaudeDialect)
{
    // No builder sets this flag, so the frame is made by hand. Its empty error matters: the
    // matching row has is_error true and a result text, yet the round cap must win.
    Frame roundCap;
    roundCap.stoppedAtRoundCap = true;
    checkRows({
        {InstalledAIKind::claude, false,
         R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel\u2028lo"}}})",
         events({Event::makeText(QStringLiteral("Hel\u2028lo"))})},
        {InstalledAIKind::claude, false,
         R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":""}}})", {}},
        {InstalledAIKind::claude, false,
         R"({"type":"stream_event","event":{"delta":{"type":"thinking_delta","thinking":"hmm"}}})",
         events({Event::makeThinking(), Event::makeReasoning(QStringLiteral("hmm"))})},
        {InstalledAIKind::claude, false,
         R"({"type":"stream_event","event":{"delta":{"type":"thinking_delta","thinking":""}}})",
         events({Event::makeThinking()})},
        {InstalledAIKind::claude, false,
         R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"thinking"}}})",
         events({Event::makeThinking(), Event::makeReasoning(QStringLiteral("\n\n"))})},
        {InstalledAIKind::claude, false,
         R"({"type":"stream_event","event":{"delta":{"type":"input_json_delta","partial_json":"{"}}})", {}},
        {InstalledAIKind::claude, false, R"({"type":"stream_event","event":"x"})", {}},
        {InstalledAIKind::claude, false,
         R"({"type":"assistant","session_id":"s1","message":{"content":[{"type":"text","text":"whole"}]}})", {}},
        {InstalledAIKind::claude, false,
         R"({"type":"result","subtype":"error_max_turns","is_error":true,"result":"stopped"})", roundCap},
        {InstalledAIKind::claude, false, R"({"type":"result","is_error":true,"result":"Prompt is too long"})",
         failed(QStringLiteral("Prompt is too long"))},
        {InstalledAIKind::claude, false, R"({"type":"result","is_error":true})",
         failed(QStringLiteral("Claude could not finish the response."))},
        // A blank text is no message: the chat would show an empty error.
        {InstalledAIKind::claude, false, R"({"type":"result","is_error":true,"result":" \n"})",
         failed(QStringLiteral("Claude could not finish the response."))},
        {InstalledAIKind::claude, false, R"({"type":"result","subtype":"success","is_error":false})", completed()},
        {InstalledAIKind::claude, false,
         R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"mcp__files__read"}})",
         {}},
    });
}

TEST(InstalledAIStreamFrameTest, ClaudeUsage)
{
    // In the first row 5.9 is cut to 5, the cache counts 3 + 4 give 7, and models a and b tie at
    // 100 input tokens, so the larger window of 1000000 is chosen; the cost of 0 is kept. The
    // second row pins the number rules: the string "10" is absent, true counts as 1, and a cached
    // count of 0 remains 0.
    checkRows({
        {InstalledAIKind::claude, false,
         R"({"type":"result","usage":{"input_tokens":10,"output_tokens":5.9,"cache_read_input_tokens":3,
             "cache_creation_input_tokens":4,"output_tokens_details":{"thinking_tokens":2}},
             "modelUsage":{"a":{"inputTokens":100,"contextWindow":200000},
                           "b":{"inputTokens":60,"cacheReadInputTokens":40,"contextWindow":1000000},
                           "c":{"inputTokens":5,"contextWindow":9}},
             "total_cost_usd":0})",
         completed({Event::makeUsage(usage(10, 5, 7, 2, 1000000, 0.0))})},
        {InstalledAIKind::claude, false,
         R"({"type":"result","usage":{"cache_read_input_tokens":0,"input_tokens":"10","output_tokens":true}})",
         completed({Event::makeUsage(usage(std::nullopt, 1, 0))})},
        // A count beyond the 64-bit range counts as absent, as does a window of a model without one.
        {InstalledAIKind::claude, false,
         R"({"type":"result","usage":{"input_tokens":1e30},"modelUsage":{"m":{"inputTokens":1}},"total_cost_usd":0.25})",
         completed({Event::makeUsage(usage(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.25))})},
        {InstalledAIKind::claude, false, R"({"type":"result","usage":{},"modelUsage":{"m":3}})",
         completed({Event::makeUsage(usage(std::nullopt, std::nullopt))})},
    });
}

// Checks what servers unlock: permission requests, tool calls and tool results.
TEST(InstalledAIStreamFrameTest, ClaudeToolsOnlyWithServers)
{
    // One character over the title limit, so that the cut is exercised at its edge.
    const QString longTool(65, QLatin1Char('t'));
    // The line is joined from two raw strings around the name; the first stops inside the open
    // JSON string and the second starts with its closing quote.
    const QByteArray longLine = R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"u9","name":"mcp__files__)" +
                                longTool.toUtf8() + R"("}]}})";
    Frame request;
    // The line carries no tool input, and the expected request then holds an empty object. The
    // tool "read__deep" shows that the name is split at the first separator after the handle and
    // not at later ones.
    request.controlRequest = ClaudeControlProtocol::Request{
        QStringLiteral("r"), {QStringLiteral("files"), QStringLiteral("read__deep")}, JSONValue::object({})};
    // "Bash" belongs to no server, so just the request id is reported and controlRequest must stay
    // empty.
    Frame unsupported;
    unsupported.unsupportedRequestID = QStringLiteral("r2");
    // In the assistant row two calls survive out of six: u2 keeps its handle "other" as title
    // because that server is not listed, while an empty handle, an empty tool, a plain name and a
    // missing id are each skipped. In the user row "yes" is not a JSON true, so u2 counts as a
    // success, and the result without an id is dropped.
    checkRows({
        {InstalledAIKind::claude, true,
         R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"mcp__files__read__deep"}})",
         request},
        {InstalledAIKind::claude, true,
         R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool","tool_name":"Bash"}})",
         unsupported},
        {InstalledAIKind::claude, true,
         R"({"type":"assistant","message":{"content":[
             {"type":"text","text":"x"},
             {"type":"tool_use","id":"u1","name":"mcp__files__read__deep"},
             {"type":"tool_use","id":"u2","name":"mcp__other__list"},
             {"type":"tool_use","id":"u3","name":"mcp____list"},
             {"type":"tool_use","id":"u4","name":"mcp__files__"},
             {"type":"tool_use","id":"u5","name":"Bash"},
             {"type":"tool_use","name":"mcp__files__read"}]}})",
         events({Event::makeToolCall(QStringLiteral("u1"), QStringLiteral("Project Files"), QStringLiteral("read__deep")),
                 Event::makeToolCall(QStringLiteral("u2"), QStringLiteral("other"), QStringLiteral("list"))})},
        {InstalledAIKind::claude, true,
         R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"u1","is_error":true},
             {"type":"tool_result","tool_use_id":"u2","is_error":"yes"},{"type":"tool_result"}]}})",
         events({Event::makeToolResult(QStringLiteral("u1"), true), Event::makeToolResult(QStringLiteral("u2"), false)})},
    });
    const Frame cut = Frame::parse(longLine, InstalledAIKind::claude, servers);
    // Fatal on purpose of the next line, which indexes the first event and must not run on an
    // empty list.
    ASSERT_EQ(cut.events.size(), 1u);
    EXPECT_EQ(cut.events[0].title, QString(64, QLatin1Char('t')) + QStringLiteral("…"));
    // Removes the last "t" of the name by replacing it together with the characters that close the
    // JSON, which occur once in the line. That leaves 64 characters, exactly the limit.
    const QByteArray exact = QByteArray(longLine).replace("t\"}]", "\"}]");
    // A name at the limit must come back without an ellipsis.
    EXPECT_EQ(Frame::parse(exact, InstalledAIKind::claude, servers).events.at(0).title, QString(64, QLatin1Char('t')));
}

TEST(InstalledAIStreamFrameTest, GrokDialect)
{
    // The second row passes servers and still expects nothing: tool calls are not read for this
    // kind, and an empty session id counts as absent. In the third row the blank and the number
    // among the errors are skipped and the rest are trimmed and joined by a line break. A list
    // with nothing usable falls back to the trimmed result, here "Quota".
    checkRows({
        {InstalledAIKind::grok, false,
         R"({"type":"stream_event","session_id":"g1","event":{"delta":{"type":"text_delta","text":"Hi"}}})",
         session(QStringLiteral("g1"), {Event::makeText(QStringLiteral("Hi"))})},
        {InstalledAIKind::grok, true,
         R"({"type":"assistant","session_id":"","message":{"content":[{"type":"tool_use","id":"u","name":"mcp__files__x"}]}})",
         {}},
        {InstalledAIKind::grok, false, R"({"type":"result","session_id":"g1","is_error":true,"errors":["  ","Rate limited \n",7,"Retry later"]})",
         failed(QStringLiteral("Rate limited\nRetry later"), QStringLiteral("g1"))},
        {InstalledAIKind::grok, false, R"({"type":"result","is_error":true,"errors":[""],"result":" Quota \n"})",
         failed(QStringLiteral("Quota"))},
        {InstalledAIKind::grok, false, R"({"type":"result","is_error":true,"result":"  "})",
         failed(QStringLiteral("Grok could not finish the response."))},
        {InstalledAIKind::grok, false, R"({"type":"result","subtype":"error_max_turns","is_error":true})", [] {
             // Grok differs from Claude here: the same kind of line sets the round cap flag and an
             // error together.
             Frame f = failed(QStringLiteral("Grok could not finish the response."));
             f.stoppedAtRoundCap = true;
             return f;
         }()},
        {InstalledAIKind::grok, false, R"({"type":"result","session_id":"g2"})", [] {
             // Both a session id and completion are expected, which none of the builders sets
             // together.
             Frame f = completed();
             f.sessionID = QStringLiteral("g2");
             return f;
         }()},
    });
}

TEST(InstalledAIStreamFrameTest, OpenCodeDialect)
{
    // The session id is read from sessionID, so the row with session_id expects none. The full
    // usage row gives 30 + 8 = 38 output tokens and 5 + 1 = 6 cached ones; the next shows zero
    // reasoning, cache and cost becoming absent. A cost without tokens raises no event, and a
    // "result" line, which ends a turn in other dialects, means nothing here.
    checkRows({
        {InstalledAIKind::openCode, false, R"({"type":"step_start","sessionID":"ses_1"})",
         session(QStringLiteral("ses_1"), {Event::makeThinking()})},
        {InstalledAIKind::openCode, false, R"({"type":"reasoning","part":{"text":"plan"}})",
         events({Event::makeReasoning(QStringLiteral("\n\nplan"))})},
        {InstalledAIKind::openCode, false, R"({"type":"reasoning","part":{}})", {}},
        {InstalledAIKind::openCode, false, R"({"type":"text","session_id":"x","part":{"text":"Hi"}})",
         events({Event::makeText(QStringLiteral("Hi"))})},
        {InstalledAIKind::openCode, false, R"({"type":"text"})", {}},
        {InstalledAIKind::openCode, false,
         R"({"type":"step_finish","part":{"tokens":{"input":12,"output":30,"reasoning":8,"cache":{"read":5,"write":1}},"cost":0.002}})",
         events({Event::makeUsage(usage(12, 38, 6, 8, std::nullopt, 0.002))})},
        {InstalledAIKind::openCode, false,
         R"({"type":"step_finish","part":{"tokens":{"input":12,"reasoning":0,"cache":{"read":0,"write":0}},"cost":0}})",
         events({Event::makeUsage(usage(12, std::nullopt))})},
        {InstalledAIKind::openCode, false, R"({"type":"step_finish","part":{"cost":1}})", {}},
        {InstalledAIKind::openCode, false, R"({"type":"error","message":"Model not found"})",
         failed(QStringLiteral("Model not found"))},
        {InstalledAIKind::openCode, false, R"({"type":"error","error":{"message":"Bad key"}})",
         failed(QStringLiteral("Bad key"))},
        {InstalledAIKind::openCode, false, R"({"type":"error","error":"flat"})",
         failed(QStringLiteral("OpenCode could not finish the response."))},
        {InstalledAIKind::openCode, false, R"({"type":"error","message":"","error":{"message":"Bad key"}})",
         failed(QStringLiteral("Bad key"))},
        {InstalledAIKind::openCode, false, R"({"type":"result"})", {}},
    });
}

TEST(InstalledAIStreamFrameTest, CursorDialect)
{
    // The first row joins "He" and the untyped "llo" and leaves out the image block and the bare
    // string. The two "dup" rows each miss one of the conditions for text: one has model_call_id,
    // the other no timestamp_ms. The failure rows walk through the message sources in order: "R"
    // beats "M", an empty result gives way to "M", and blanks in both places end in the fixed
    // message.
    checkRows({
        {InstalledAIKind::cursor, false,
         R"({"type":"assistant","session_id":"c1","timestamp_ms":1,"message":{"content":[{"type":"text","text":"He"},{"text":"llo"},{"type":"image","text":"no"},"x"]}})",
         session(QStringLiteral("c1"), {Event::makeText(QStringLiteral("Hello"))})},
        {InstalledAIKind::cursor, false,
         R"({"type":"assistant","timestamp_ms":1,"model_call_id":"m","message":{"content":[{"text":"dup"}]}})", {}},
        {InstalledAIKind::cursor, false, R"({"type":"assistant","message":{"content":[{"text":"dup"}]}})", {}},
        {InstalledAIKind::cursor, false, R"({"type":"result","subtype":"success"})", completed()},
        {InstalledAIKind::cursor, false, R"({"type":"result","subtype":"partial"})", completed()},
        {InstalledAIKind::cursor, false, R"({"type":"result","subtype":"error","message":"Usage limit"})",
         failed(QStringLiteral("Usage limit"))},
        {InstalledAIKind::cursor, false, R"({"type":"result","is_error":true,"result":"R","message":"M"})",
         failed(QStringLiteral("R"))},
        {InstalledAIKind::cursor, false, R"({"type":"result","is_error":true,"error":{"message":"E"}})",
         failed(QStringLiteral("E"))},
        {InstalledAIKind::cursor, false, R"({"type":"result","subtype":"error"})",
         failed(QStringLiteral("Cursor could not finish the response."))},
        {InstalledAIKind::cursor, false, R"({"type":"result","is_error":true,"result":"","message":"M"})",
         failed(QStringLiteral("M"))},
        {InstalledAIKind::cursor, false, R"({"type":"result","subtype":"error","result":"  ","error":{"message":""}})",
         failed(QStringLiteral("Cursor could not finish the response."))},
    });
}

} // namespace
} // namespace kv
