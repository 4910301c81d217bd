/*
 * Checks the protocol functions against literal JSON. Lines built from values go through
 * lineObject, which verifies the line ending and compares parsed objects, while the fixed request
 * lines and command-line documents are compared as exact text. Permission requests are also
 * followed through a full round, from parsed line to Request to answer. The one test that touches
 * the disk works in a temporary folder.
 */
#include "ai/agents/claude_control_protocol.h"

#include "ai/agents/agent_json.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace ClaudeControlProtocol;

// Expected text and produced lines both pass through this parser, so a comparison is between two
// parsed objects and ignores key order and spacing.
QJsonObject object(const char* json)
{
    return parseAgentJSONObject(QByteArray(json)).value();
}

// Lines built from values: compared as JSON (key order is free) and checked for one "\n".
QJsonObject lineObject(const QByteArray& line)
{
    // Together the two checks prove that the only newline is the last byte; one in the middle
    // would cut the message in two for a reader that works line by line.
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    // Drops the newline before parsing. The shortened copy is a temporary that lives until the
    // call has returned, so its pointer stays valid long enough.
    return object(line.chopped(1).constData());
}

TEST(ClaudeControlProtocolTest, UserMessageWithAndWithoutImages)
{
    // The built text holds the real U+2028 character, while the raw string holds a JSON escape
    // that the parser decodes to it. In UTF-8 it takes three bytes, none of them "\n", so the line
    // count stays at one.
    EXPECT_EQ(lineObject(userMessage(QStringLiteral("Hi\u2028there"), {})),
              object(R"({"type":"user","message":{"role":"user","content":"Hi\u2028there"}})"));
    // Four bytes each, so the base64 ends in "==": 89 50 4E 47 gives "iVBORw==".
    const std::vector<AIImage> images = {{QByteArray("\x89PNG"), QStringLiteral("image/png")},
                                         {QByteArray("JFIF"), QStringLiteral("image/jpeg")}};
    // A null text still yields the closing text block, with an empty string, after the images in
    // their given order.
    EXPECT_EQ(lineObject(userMessage(QString(), images)),
              object(R"({"type":"user","message":{"role":"user","content":[
                {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw=="}},
                {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"SkZJRg=="}},
                {"type":"text","text":""}]}})"));
}

TEST(ClaudeControlProtocolTest, PermissionRequestsAndAnswers)
{
    // Has no input member, and its tool part contains "__", so one line covers both cases.
    const QJsonObject withoutInput = object(
        R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"mcp__files__read__all"}})");
    const std::optional<Request> request = permissionRequest(withoutInput);
    // Stops the test here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(request);
    // The name splits at the first separator after the prefix, giving "files" and "read__all"; the
    // absent input has become an empty object.
    EXPECT_EQ(*request, (Request{QStringLiteral("r1"), {QStringLiteral("files"), QStringLiteral("read__all")},
                                 JSONValue::object({})}));
    // A line accepted as a permission request must not be reported as unsupported as well.
    EXPECT_EQ(unsupportedRequestID(withoutInput), std::nullopt);
    // The empty object made up for the absent input comes back as updatedInput, and the message
    // leaves no trace in an allowing answer.
    EXPECT_EQ(lineObject(permissionResponse(*request, true, QString())),
              object(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                         "response":{"behavior":"allow","updatedInput":{}}}})"));
    EXPECT_EQ(lineObject(permissionResponse(*request, false, QStringLiteral("The user declined."))),
              object(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                         "response":{"behavior":"deny","message":"The user declined."}}})"));
    EXPECT_EQ(lineObject(errorResponse(QStringLiteral("r9"), QStringLiteral("Unsupported."))),
              object(R"({"type":"control_response","response":{"subtype":"error","request_id":"r9","error":"Unsupported."}})"));

    // Nested input with a string, a number and a boolean, to show that converting to JSONValue and
    // back changes nothing.
    const QJsonObject withInput = object(
        R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool","tool_name":"mcp__s__t","input":{"path":"/x","n":[1,true]}}})");
    const std::optional<Request> echoed = permissionRequest(withInput);
    ASSERT_TRUE(echoed);
    // The outer response is the envelope with the request id; the inner one is the decision that
    // holds updatedInput.
    EXPECT_EQ(lineObject(permissionResponse(*echoed, true, QString()))
                  .value(QLatin1String("response")).toObject()
                  .value(QLatin1String("response")).toObject()
                  .value(QLatin1String("updatedInput")),
              withInput.value(QLatin1String("request")).toObject().value(QLatin1String("input")));
}

TEST(ClaudeControlProtocolTest, UnsupportedRequests)
{
    struct Row {
        const char* line;
        // The id expected back, or nullopt when the line should get no answer.
        std::optional<QString> unsupported;
    };
    // Rows b, c and d fail on the tool name: no MCP prefix, empty handle, empty tool. In e the
    // request is a string, not an object. The last two yield no id, one because it is a number and
    // one because the line is not a control request.
    const Row rows[] = {
        {R"({"type":"control_request","request_id":"a","request":{"subtype":"hook_callback"}})", QStringLiteral("a")},
        {R"({"type":"control_request","request_id":"b","request":{"subtype":"can_use_tool","tool_name":"Bash"}})",
         QStringLiteral("b")},
        {R"({"type":"control_request","request_id":"c","request":{"subtype":"can_use_tool","tool_name":"mcp____t"}})",
         QStringLiteral("c")},
        {R"({"type":"control_request","request_id":"d","request":{"subtype":"can_use_tool","tool_name":"mcp__s__"}})",
         QStringLiteral("d")},
        {R"({"type":"control_request","request_id":"e","request":"can_use_tool"})", QStringLiteral("e")},
        {R"({"type":"control_request","request_id":7,"request":{"subtype":"hook_callback"}})", std::nullopt},
        {R"({"type":"control_response","request_id":"f"})", std::nullopt},
    };
    for (const Row& row : rows) {
        const QJsonObject line = object(row.line);
        // None of the rows may pass as a permission request. The streamed line tells which row
        // failed.
        EXPECT_EQ(permissionRequest(line), std::nullopt) << row.line;
        EXPECT_EQ(unsupportedRequestID(line), row.unsupported) << row.line;
    }
}

TEST(ClaudeControlProtocolTest, FixedRequestLines)
{
    // Compared byte for byte, so key order counts here. The "\n" stands outside the raw string,
    // where it would be a backslash and an n.
    EXPECT_EQ(initializeRequestLine(),
              QByteArray(R"({"type":"control_request","request_id":"kestrova-models","request":{"subtype":"initialize"}})"
                         "\n"));
    EXPECT_EQ(usageRequestLine(),
              QByteArray(R"({"type":"control_request","request_id":"kestrova-usage","request":{"subtype":"get_usage"}})"
                         "\n"));
    // The description contains a real newline and quotes. The check in lineObject that there is
    // only one newline byte shows that the inner one was escaped.
    EXPECT_EQ(lineObject(sessionTitleRequestLine(QStringLiteral("User: \"hi\"\nAssistant: hello"))),
              object(R"({"type":"control_request","request_id":"kestrova-title","request":
                         {"subtype":"generate_session_title","description":"User: \"hi\"\nAssistant: hello","persist":false}})"));
}

TEST(ClaudeControlProtocolTest, CommandLineDocumentsAndArguments)
{
    AIToolServer local{QStringLiteral("files"), QStringLiteral("Files"),
                       AIToolServer::Command{QStringLiteral("/usr/bin/mcp-files"), {QStringLiteral("--root"), QStringLiteral("/")},
                                             {{QStringLiteral("TOKEN"), QStringLiteral("s3cret")}}}};
    AIToolServer remote{QStringLiteral("web"), QStringLiteral("Web"),
                        AIToolServer::URL{QStringLiteral("https://mcp.example/api"), QStringLiteral("Authorization"),
                                          QStringLiteral("Bearer t")}};
    // Has a header name but no value, so its entry must come out without headers.
    AIToolServer bare{QStringLiteral("bare"), QStringLiteral("Bare"),
                      AIToolServer::URL{QStringLiteral("https://bare.example"), QStringLiteral("X-Key"), QString()}};
    // Shares the handle "files" with local but uses the other transport, so leftovers of a merge
    // would show.
    AIToolServer replaced{QStringLiteral("files"), QStringLiteral("Files 2"),
                          AIToolServer::URL{QStringLiteral("https://files.example"), QString(), QString()}};
    // Passed as files, web, bare but written as bare, files, web, because the object sorts its
    // keys; the keys inside each entry are sorted too.
    EXPECT_EQ(mcpConfiguration({local, remote, bare}),
              QStringLiteral(R"({"mcpServers":{"bare":{"type":"http","url":"https://bare.example"},)"
                             R"("files":{"args":["--root","/"],"command":"/usr/bin/mcp-files","env":{"TOKEN":"s3cret"}},)"
                             R"("web":{"headers":{"Authorization":"Bearer t"},"type":"http","url":"https://mcp.example/api"}}})"));
    // The later server wins outright: no command, args or env remains.
    EXPECT_EQ(mcpConfiguration({local, replaced}),
              QStringLiteral(R"({"mcpServers":{"files":{"type":"http","url":"https://files.example"}}})"));
    // Ties the generated document for no servers to the constant that controlSessionArguments
    // uses.
    EXPECT_EQ(mcpConfiguration({}), QString::fromLatin1(emptyMCPConfiguration));
    EXPECT_EQ(permissionSettings({QStringLiteral("files"), QStringLiteral("web")}),
              QStringLiteral(R"({"permissions":{"ask":["mcp__files","mcp__web"]}})"));

    // Without a turn limit the list has exactly these nine entries and no "--max-turns".
    const QStringList nine = arguments(QStringLiteral("/w/kestrova-mcp-X.json"), {QStringLiteral("files")}, std::nullopt);
    EXPECT_EQ(nine, (QStringList{"--strict-mcp-config", "--mcp-config", "/w/kestrova-mcp-X.json",
                                 "--permission-prompt-tool", "stdio", "--permission-mode", "default", "--settings",
                                 R"({"permissions":{"ask":["mcp__files"]}})"}));
    // Skips the nine fixed entries, leaving just the flag and its number.
    EXPECT_EQ(arguments(QStringLiteral("c"), {}, 25).mid(9), (QStringList{"--max-turns", "25"}));

    EXPECT_EQ(controlSessionArguments(false),
              (QStringList{"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                           "--no-session-persistence", "--strict-mcp-config", "--mcp-config", "{\"mcpServers\":{}}"}));
    // With a managed file only the first seven arguments remain; the three that concern MCP
    // configuration are gone.
    EXPECT_EQ(controlSessionArguments(true), controlSessionArguments(false).mid(0, 7));
}

TEST(ClaudeControlProtocolTest, ManagedFileIsLookedForAtTheGivenPath)
{
    // Deletes itself with its contents when the test ends.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("managed-mcp.json"));
    EXPECT_FALSE(managedMCPFileExists(path));
    QFile file(path);
    // Opening for writing creates the file, which stays empty: existence alone is what counts.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(managedMCPFileExists(path));
    // Checks the default path as text only, so the result does not depend on what the machine has
    // there.
    EXPECT_EQ(QString::fromLatin1(managedMCPFilePath), QStringLiteral("/etc/claude-code/managed-mcp.json"));
}

} // namespace
} // namespace kv
