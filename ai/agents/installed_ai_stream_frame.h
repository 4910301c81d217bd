#pragma once
// What one output line of an agent turn yields: the chat events it carries and the facts about
// the turn it reveals. Each agent kind prints its own dialect of JSON lines. Pure: no state
// between lines, never fails; a line it does not understand yields the empty frame.

#include "ai/agents/claude_control_protocol.h"
#include "ai/providers/ai_model_selection.h"
#include "ai/providers/ai_request.h"
#include "ai/providers/tool_loop.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace kv {

struct InstalledAIStreamFrame {
    std::vector<AIStreamEvent> events;
    std::optional<QString> sessionID;
    std::optional<QString> error;
    bool completed = false;
    std::optional<ClaudeControlProtocol::Request> controlRequest;
    std::optional<QString> unsupportedRequestID;
    bool stoppedAtRoundCap = false;
    bool operator==(const InstalledAIStreamFrame&) const = default;

    // `line` without its line break; `servers` are the turn's MCP servers (empty: no tools).
    static InstalledAIStreamFrame parse(QByteArrayView line, InstalledAIKind kind,
                                        const std::vector<AIToolServer>& servers);
};

} // namespace kv
