#pragma once
// The user's ChatGPT subscription as seen through the Codex agent: whether it is installed and
// signed in, the account, the models and the plan usage; the long-lived app server used for
// checks and chat turns, released 10 minutes after its last use or when a tool server it runs
// with goes away; and usage reads and reset credits on a short-lived second app server, so they
// neither disturb nor wait for chat turns. One per process. Main thread.

#include "ai/codex/chatgpt_subscription.h"
#include "ai/codex/codex_app_server_client.h"
#include "ai/codex/codex_turn_runner.h"
#include "ai/usage/plan_usage_coordinator.h"
#include "platform/scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class ChatGPTSubscriptionManager : public QObject, public ChatGPTUsageSource {
    Q_OBJECT
public:
    using Phase = ChatGPTSubscription::Phase;
    using Access = ChatGPTSubscription::Access;
    using Model = ChatGPTSubscription::Model;

    // The client works in "InstalledAI/Codex/Workspace" under the application-support folder,
    // with the user's own Codex home.
    ChatGPTSubscriptionManager(const QString& applicationSupport, CodexAppServerClient::Context context,
                               std::function<Duration()> continuousNow, QObject* parent = nullptr);
    ~ChatGPTSubscriptionManager() override;

    // Where the command path and the user's variables come from, read at every launch.
    void setLaunchSettings(std::function<InstalledAILaunch()> settings);
    // Called before each launch reads those settings; the launch goes on once it calls back.
    void setLaunchPreparation(std::function<void(std::function<void()>)> prepare);

    void start();
    void stop();
    // The handles of the tool servers now offered to Codex.
    void toolServersChanged(const std::set<QString>& handles);

    const Phase& phase() const { return m_phase; }
    const std::optional<Access>& access() const { return m_access; }
    const std::vector<Model>& models() const { return m_models; }
    const std::optional<PlanUsage>& usage() const { return m_usage; }
    const std::optional<QString>& executable() const { return m_executable; }
    bool isConnected() const { return m_access && m_phase.kind == Phase::Kind::connected; }
    const std::shared_ptr<CodexTurnRunner>& turns() const { return m_turns; }
    const std::shared_ptr<CodexAppServerClient>& client() const { return m_client; }

    // ChatGPTUsageSource
    bool isTrackable() const override;
    bool isStarting() const override;
    void readUsage(CancellationToken cancel, std::function<void(PlanUsageReading)> done) override;
    void consumeResetCredit(const PlanUsage::ResetCredit& credit,
                            std::function<void(std::expected<PlanUsage::ResetOutcome, QString>)> done) override;
    void setOnUsage(std::function<void(const PlanUsage&, Duration startedAt)> onUsage) override { m_onUsage = std::move(onUsage); }
    void setOnChange(std::function<void()> changed) override { m_onChange = std::move(changed); }

Q_SIGNALS:
    // The phase, access, models, usage or executable changed.
    void changed();

private:
    void check();
    void prepare(std::vector<AIToolServer> servers, std::function<void(std::expected<std::vector<Model>, AIProviderError>)> done);
    void readAccount(std::function<void(std::expected<bool, CodexClientError>)> done);
    void loadModels(std::function<void()> done);
    void refreshUsage();
    void scheduleIdleRelease();
    // Waits for the idle release in slices on the continuous clock, which counts a suspend, so
    // an agent idle through a sleep goes within a slice of waking, not ten minutes later.
    void armIdleRelease(Duration end);
    void recordFailure(std::uint64_t operation, const CodexClientError& error);
    void clearState();
    void setPhase(Phase phase);
    void notify();
    std::shared_ptr<CodexAppServerClient> temporaryClient();

    CodexAppServerClient::Context m_context;
    std::function<Duration()> m_continuousNow;
    std::shared_ptr<CodexAppServerClient> m_client;
    std::shared_ptr<CodexTurnRunner> m_turns;
    Phase m_phase;
    std::optional<Access> m_access;
    std::vector<Model> m_models;
    std::optional<PlanUsage> m_usage;
    std::optional<QString> m_executable;
    std::function<void(const PlanUsage&, Duration)> m_onUsage;
    std::function<void()> m_onChange;
    std::uint64_t m_operation = 0; // the running check; a newer one, or stop(), replaces it
    ScheduledTask m_idleRelease;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
