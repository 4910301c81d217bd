#pragma once
// How the MCP servers offered to a chat reach the Codex agent: "-c" overrides on the app
// server's command line, secrets only in environment variables of the Codex process (renamed
// for a command-line server by a small /bin/sh wrapper), the user's own Codex servers switched
// off, and the agent's question before a tool call read. Pure functions; any thread.

#include "ai/providers/tool_loop.h"
#include "core/json_value.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kv {

// Codex's name for an offered server: "kestrova-" and its handle.
inline constexpr char codexServerPrefix[] = "kestrova-";

struct CodexElicitation {
    QString serverName;
    std::optional<QString> threadID;
    QString toolName;
    std::optional<QString> namedTool;
    bool operator==(const CodexElicitation&) const = default;

    // Nothing unless the params ask about an MCP tool call.
    static std::optional<CodexElicitation> fromParams(const JSONValue::Object& params);
};

// The text between the first “ and the last ”, when there is any.
std::optional<QString> quotedToolName(const QString& message);

// The names in the output of "codex mcp list --json"; nothing when it cannot be read.
std::optional<QStringList> codexMCPServerNames(const QString& listing);
std::optional<QString> unaddressableCodexServerName(const QStringList& names);
std::optional<QString> clashingCodexServerName(const std::vector<AIToolServer>& servers, const QStringList& existing);

QStringList exportableEnvironmentKeys(const std::map<QString, QString>& environment);
// Nothing when two secrets would share one variable.
std::optional<std::map<QString, QString>> codexMCPEnvironment(const std::vector<AIToolServer>& servers);

struct CodexMCPLaunch {
    QString path;
    QStringList arguments;
    bool operator==(const CodexMCPLaunch&) const = default;
};
CodexMCPLaunch codexMCPLaunch(const QString& path, const QStringList& arguments,
                              const std::map<QString, QString>& environment, int serverIndex);

QString tomlQuoted(const QString& text);
QString tomlArray(const QStringList& elements);

QStringList codexMCPConfigurationArguments(const std::vector<AIToolServer>& servers, const QStringList& disabling);

} // namespace kv
