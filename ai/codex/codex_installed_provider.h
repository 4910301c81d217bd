#pragma once
// The chat's provider for a model of the user's ChatGPT subscription: each stream is one turn
// of the subscription's shared turn runner, started at once. Main thread.

#include "ai/codex/codex_turn_runner.h"
#include "ai/providers/ai_provider.h"

#include <memory>
#include <optional>

namespace kv {

class CodexInstalledProvider final : public AIProvider {
public:
    CodexInstalledProvider(std::shared_ptr<CodexTurnRunner> turns, QString model, std::optional<QString> effort,
                           std::optional<AIToolServerSession> toolServers)
        : m_turns(std::move(turns)), m_model(std::move(model)), m_effort(std::move(effort)), m_toolServers(std::move(toolServers))
    {
    }

    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override
    {
        auto stream = AIEventStream::create();
        m_turns->run(request, m_model, m_effort, m_toolServers, stream);
        return stream;
    }

private:
    std::shared_ptr<CodexTurnRunner> m_turns;
    QString m_model;
    std::optional<QString> m_effort;
    std::optional<AIToolServerSession> m_toolServers;
};

} // namespace kv
