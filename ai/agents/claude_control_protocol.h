#pragma once
// The lines the program exchanges with the Claude agent over its stream-JSON input and output
// besides messages and streamed text: tool-permission requests and their answers, the program's
// own control requests, and the two documents and the arguments given on its command line.
// Pure functions; any thread.

#include "ai/providers/ai_request.h"
#include "ai/providers/tool_loop.h"
#include "core/json_value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv::ClaudeControlProtocol {

// A tool-permission request of the agent.
struct Request {
    QString id;
    AIToolServerCall call;
    JSONValue input;
    bool operator==(const Request&) const = default;
};

// Each line below ends with "\n".
QByteArray userMessage(const QString& text, const std::vector<AIImage>& images);
QByteArray permissionResponse(const Request& request, bool allow, const QString& message);
QByteArray errorResponse(const QString& requestID, const QString& message);

// Asks for the models and the account.
QByteArray initializeRequestLine();
// Asks for the plan's usage.
QByteArray usageRequestLine();
// Asks the agent to name a conversation.
QByteArray sessionTitleRequestLine(const QString& description);

// The permission request a parsed line carries, if it is one for an MCP tool.
std::optional<Request> permissionRequest(const QJsonObject& line);
// The id of a control request the program does not serve; it gets an error answer.
std::optional<QString> unsupportedRequestID(const QJsonObject& line);
// "mcp__" + server handle + "__" + tool; the tool may itself hold "__".
std::optional<AIToolServerCall> toolCall(const QString& name);

// Where an administrator fixes Claude's MCP configuration on Linux. When a file is there the
// program passes Claude no MCP configuration of its own, not even an empty one.
inline constexpr char managedMCPFilePath[] = "/etc/claude-code/managed-mcp.json";
bool managedMCPFileExists(const QString& path = QString::fromLatin1(managedMCPFilePath));

// The inline configuration that gives the agent no MCP servers.
inline constexpr char emptyMCPConfiguration[] = "{\"mcpServers\":{}}";

// The arguments of a run that only answers control requests.
QStringList controlSessionArguments(bool managedMCPFileExists);
// {"mcpServers":{...}}, one member per handle (a later server replaces an earlier one).
QString mcpConfiguration(const std::vector<AIToolServer>& servers);
// {"permissions":{"ask":["mcp__<handle>", ...]}}.
QString permissionSettings(const QStringList& serverHandles);
// The arguments of a turn that offers MCP tools.
QStringList arguments(const QString& mcpConfiguration, const QStringList& serverHandles,
                      std::optional<int> maxTurns);

} // namespace kv::ClaudeControlProtocol
