#pragma once
// The command lines of agent turns and of the clean-up after them. Every turn stands alone: the
// whole conversation travels with it, no earlier session is resumed, and the agent is confined
// to writing text; tools reach it only as the MCP servers the turn gives it.

#include "ai/providers/ai_model_selection.h"
#include "ai/providers/tool_loop.h"
#include "core/executable_locator.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

struct AgentCommandLineInputs {
    InstalledAIKind kind = InstalledAIKind::claude;
    QString model;
    std::optional<QString> effort;
    QString workspace;
    std::vector<AIToolServer> activeServers;
    // The tool rounds the chat allows (none: no limit).
    std::optional<int> roundLimit;
    std::optional<QString> promptFile;
    std::optional<QString> mcpConfigurationFile;
    std::vector<QString> imageFiles;
    bool managedMCPFileExists = false;
};

// The arguments after the executable.
QStringList agentCommandLine(const AgentCommandLineInputs& inputs);
// The arguments that delete the session an agent kept for a turn; empty for kinds that keep
// none (or whose sessions are folders removed instead), and for an identifier that would read
// as an option.
QStringList agentSessionDeletionArguments(InstalledAIKind kind, const QString& sessionID);
// The folder in which Cursor keeps its chats: "KV_CURSOR_CHATS_ROOT" when set and not empty,
// else ".cursor/chats" in the home folder.
QString cursorChatsRoot(const Environment& environment, const QString& homeFolder);

} // namespace kv
