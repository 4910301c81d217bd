#pragma once
// Ties the plan usage monitor to the rest of the program: which plans can be tracked (Claude
// through its agent when it is ready; ChatGPT once its Codex client says it is signed in), how
// each is read, the tray item that follows the settings, the user's choice of the window the
// item shows, usage alerts, and the confirmed spending of a ChatGPT reset credit.
//
// Threads: main thread. The monitor outlives the coordinator.

#include "ai/agents/installed_ai.h"
#include "ai/providers/ai_model_selection.h"
#include "ai/usage/plan_usage_monitor.h"
#include "palette/kit/dialog_request.h"

#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

// What the Codex client will offer the plan usage: whether a ChatGPT plan can be read, its
// reads, the usage it reads for its own purposes, and the spending of a reset credit.
class ChatGPTUsageSource {
public:
    virtual ~ChatGPTUsageSource() = default;
    // An account (not an API key) is signed in and connected.
    virtual bool isTrackable() const = 0;
    // The app server is starting (the placeholder then says usage is being checked).
    virtual bool isStarting() const = 0;
    virtual void readUsage(CancellationToken cancel, std::function<void(PlanUsageReading)> done) = 0;
    virtual void consumeResetCredit(const PlanUsage::ResetCredit& credit,
                                    std::function<void(std::expected<PlanUsage::ResetOutcome, QString>)> done) = 0;
    // Usage the client read anyway, with the continuous instant its read began.
    virtual void setOnUsage(std::function<void(const PlanUsage&, Duration startedAt)> onUsage) = 0;
    // Runs `changed` whenever isTrackable or isStarting may have changed.
    virtual void setOnChange(std::function<void()> changed) = 0;
};

class PlanUsageCoordinator;

// The tray item while it is shown; destroying it takes it away (closing an open popup).
class PlanUsageMenuBar {
public:
    virtual ~PlanUsageMenuBar() = default;
};

class PlanUsageCoordinator : public QObject {
    Q_OBJECT
public:
    using Provider = PlanUsage::Provider;

    struct Host {
        std::function<bool()> aiEnabled;
        std::function<bool()> usageMenuBarEnabled;
        std::function<bool()> usageAlertsEnabled;
        // Whether the Codex agent is switched on in the AI settings.
        std::function<bool()> codexEnabled;
        std::function<InstalledAIStatus()> claudeStatus;
        // Runs Claude with the usage request; `unavailable` when Claude is not usable.
        std::function<void(CancellationToken, std::function<void(PlanUsageReading)>)> readClaudeUsage;
        // None until the Codex client exists: ChatGPT is then never tracked.
        ChatGPTUsageSource* chatGPT = nullptr;
        // The stored pin text under "aiUsageMenuBarPin", and its writer (nothing removes the key).
        std::function<std::optional<QString>()> storedPin;
        std::function<void(const std::optional<QString>&)> storePin;
        std::function<void(const QString&, kit::DialogTone)> showMessage;
        // Asks the question of a dialog; the answer is the chosen action's index, or nothing when
        // another dialog is already showing.
        std::function<void(const kit::DialogRequest&, std::function<void(std::optional<int>)>)> askDialog;
        // Opens the AI settings at the section of this title.
        std::function<void(const QString& section)> showAISettings;
        std::function<std::unique_ptr<PlanUsageMenuBar>(PlanUsageCoordinator&)> makeMenuBar;
    };

    PlanUsageCoordinator(PlanUsageMonitor& monitor, Host host, QObject* parent = nullptr);
    ~PlanUsageCoordinator() override;

    PlanUsageMonitor& monitor() { return m_monitor; }
    const PlanUsagePin& pin() const { return m_pin; }
    bool hasMenuBar() const { return m_menuBar != nullptr; }
    int trackingGeneration() const { return m_generation; }
    bool claudeIsChecking() const;
    bool chatGPTIsStarting() const;

    // At start-up and whenever AI or the usage item is switched on or off.
    void start();
    std::vector<Provider> trackableProviders() const;
    // The agent statuses or the ChatGPT sign-in changed.
    void providersChanged();
    // After each finished chat reply.
    void replyFinished(const std::optional<AIModelSelection>& model);
    std::optional<PlanUsagePin::Target> target() const;
    void setPin(const PlanUsagePin& pin);
    void showSettings();
    void showProviders();
    void requestReset(const PlanUsage::ResetCredit& credit);

Q_SIGNALS:
    void pinChanged();
    // The agent statuses or the ChatGPT sign-in changed: what an open popup says while nothing
    // has been read may have changed with them.
    void providerStatesChanged();

private:
    void track(int generation);
    void readUsage(Provider provider, CancellationToken cancel, std::function<void(PlanUsageReading)> done);
    void usageChanged(Provider provider, const std::optional<PlanUsage>& previous, const PlanUsage& current);

    PlanUsageMonitor& m_monitor;
    Host m_host;
    PlanUsagePin m_pin;
    std::unique_ptr<PlanUsageMenuBar> m_menuBar;
    std::optional<std::vector<Provider>> m_trackedProviders;
    int m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
