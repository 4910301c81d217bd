#pragma once
// The conversation as an agent turn receives it: one prompt text, and the private files a turn
// writes into the agents' workspace (Claude's MCP configuration, Grok's prompt, OpenCode's
// images). A private file is always new (never an existing name) and readable by its owner only.

#include "ai/providers/ai_request.h"
#include "ai/providers/tool_loop.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <system_error>
#include <vector>

namespace kv {

// The system text of a turn that may use the MCP tools it is given.
const QString& agentToolsInstructions();
// The system text of a turn that may use no tool.
const QString& agentNoToolsInstructions();

// The system text, the request's instructions and every message with text, as labelled blocks
// separated by a blank line. `offersTools`: the turn has MCP servers or in-app tools.
QString turnPrompt(const AIRequest& request, bool offersTools);

// "kestrova-mcp-<UUID>.json", "kestrova-prompt-<UUID>.txt", "kestrova-image-<UUID>.<ext>".
QString agentMCPConfigurationFileName();
QString agentPromptFileName();
QString agentImageFileName(const QString& mimeType);
// The extension the system prefers for the MIME type, else "png".
QString agentImageExtension(const QString& mimeType);

// Creates the file (failing when it exists) with mode 0600 and writes all bytes. Blocking: call
// it off the main thread.
std::expected<void, std::error_code> writePrivateFile(const QByteArray& bytes, const QString& path);
// Writes each image as a new image file in `folder`, in order, and gives their paths; when one
// fails, the files written so far are removed. Blocking.
std::expected<std::vector<QString>, std::error_code> writeImageFiles(const std::vector<AIImage>& images,
                                                                     const QString& folder);

} // namespace kv
