#pragma once
// The chat's provider for a model of an installed coding agent: every stream is one turn of the
// runner it wraps. Copies share the runner, so a newer reply on the same provider ends the one
// still running. Main thread.

#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/providers/ai_provider.h"

#include <memory>
#include <utility>

namespace kv {

class InstalledCLIProvider final : public AIProvider {
public:
    explicit InstalledCLIProvider(std::shared_ptr<InstalledCLITurnRunner> runner) : m_runner(std::move(runner)) {}

    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override { return m_runner->stream(request); }
    const std::shared_ptr<InstalledCLITurnRunner>& runner() const { return m_runner; }

private:
    std::shared_ptr<InstalledCLITurnRunner> m_runner;
};

} // namespace kv
