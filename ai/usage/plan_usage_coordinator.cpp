/*
 * Connects the usage monitor to the rest of the application through the host's callbacks. The
 * monitor asks here which providers to read and how, and each change it reports may become an
 * alert message. start() brings the menu bar item and the monitor up or down to match the
 * settings. Two guards cover callbacks that arrive late: a shared flag tells whether the
 * coordinator still exists, and a generation number tells whether it has been switched off since.
 */
#include "ai/usage/plan_usage_coordinator.h"

#include "core/localized_text.h"

#include <QLocale>

namespace kv {

PlanUsageCoordinator::PlanUsageCoordinator(PlanUsageMonitor& monitor, Host host, QObject* parent)
    : QObject(parent), m_monitor(monitor), m_host(std::move(host))
{
    // Reads from m_host, since the host parameter has already been moved from.
    m_pin = PlanUsagePin::fromStoredValue(m_host.storedPin ? m_host.storedPin() : std::nullopt);
    // The callbacks hold the flag weakly and test it before they touch this. It can fail in two
    // ways: the flag is gone, or the destructor has set it to false while the members are being
    // taken down.
    std::weak_ptr<bool> alive = m_alive;
    m_monitor.setProviders([this, alive] {
        const auto live = alive.lock();
        return live && *live ? trackableProviders() : std::vector<Provider> {};
    });
    m_monitor.setReader([this, alive](Provider provider, CancellationToken cancel, auto done) {
        const auto live = alive.lock();
        if (!live || !*live) {
            // Answers even when the coordinator is gone, so that the read the monitor asked for
            // doesn't stay open.
            done(PlanUsageReading::failed());
            return;
        }
        readUsage(provider, std::move(cancel), std::move(done));
    });
    m_monitor.setOnChange([this, alive](Provider provider, const std::optional<PlanUsage>& previous,
                                        const PlanUsage& current) {
        const auto live = alive.lock();
        if (live && *live)
            usageChanged(provider, previous, current);
    });
    if (m_host.chatGPT) {
        // The monitor outlives the coordinator.
        PlanUsageMonitor* monitorPointer = &m_monitor;
        // Readings that ChatGPT reports on its own go straight to the monitor without passing
        // through readUsage(). The callback captures only the monitor, so it needs no test of the
        // flag.
        m_host.chatGPT->setOnUsage([monitorPointer](const PlanUsage& usage, Duration startedAt) {
            monitorPointer->accept(usage, Provider::chatGPT, startedAt);
        });
        m_host.chatGPT->setOnChange([this, alive] {
            const auto live = alive.lock();
            if (live && *live)
                providersChanged();
        });
    }
}

PlanUsageCoordinator::~PlanUsageCoordinator()
{
    *m_alive = false;
    if (m_host.chatGPT) {
        m_host.chatGPT->setOnUsage({});
        m_host.chatGPT->setOnChange({});
    }
    // The menu bar was made with a reference to this object, so it goes while the members it may
    // use still exist.
    m_menuBar.reset();
    m_monitor.setProviders({});
    m_monitor.setReader({});
    m_monitor.setOnChange({});
}

// Can be called again after any change of the settings: a second call while running returns early,
// and one while stopped does nothing. The host must supply aiEnabled and usageMenuBarEnabled,
// which are called without a test for being empty.
void PlanUsageCoordinator::start()
{
    if (m_host.aiEnabled() && m_host.usageMenuBarEnabled()) {
        if (m_menuBar)
            return;
        m_monitor.start();
        // m_menuBar also serves as the mark that the coordinator is running, so a host without a
        // factory still gets a plain object here. Left null, it would keep providersChanged() from
        // tracking and a later start() from stopping the monitor.
        if (m_host.makeMenuBar)
            m_menuBar = m_host.makeMenuBar(*this);
        else
            m_menuBar = std::make_unique<PlanUsageMenuBar>();
        track(m_generation);
    } else if (m_menuBar) {
        // Makes a reset dialog opened before this point void, even if usage is switched on again
        // before it is answered.
        ++m_generation;
        m_menuBar.reset();
        // Forgets the list so that the next start refreshes even if the providers are the same.
        m_trackedProviders.reset();
        m_monitor.stop();
    }
}

// Claude is added before ChatGPT every time, so track() can compare two lists directly without a
// change of order looking like a change of providers.
std::vector<PlanUsage::Provider> PlanUsageCoordinator::trackableProviders() const
{
    std::vector<Provider> providers;
    if (m_host.claudeStatus && m_host.claudeStatus().isUsable())
        providers.push_back(Provider::claude);
    if (m_host.chatGPT && m_host.chatGPT->isTrackable())
        providers.push_back(Provider::chatGPT);
    return providers;
}

bool PlanUsageCoordinator::claudeIsChecking() const
{
    return m_host.claudeStatus && m_host.claudeStatus().phase.kind == InstalledAIStatus::Phase::Case::checking;
}

bool PlanUsageCoordinator::chatGPTIsStarting() const
{
    return m_host.chatGPT && m_host.chatGPT->isStarting();
}

// The signal goes out even while the menu bar is off; only the refresh depends on it.
void PlanUsageCoordinator::providersChanged()
{
    Q_EMIT providerStatesChanged();
    if (m_menuBar)
        track(m_generation);
}

void PlanUsageCoordinator::track(int generation)
{
    if (generation != m_generation)
        return;
    std::vector<Provider> providers = trackableProviders();
    // An absent list differs from an empty one, so the first call refreshes once even when no
    // provider can be tracked. After that, a status change that leaves the list as it was costs no
    // read.
    if (m_trackedProviders && *m_trackedProviders == providers)
        return;
    m_trackedProviders = std::move(providers);
    m_monitor.refresh(false);
}

// Passes done on to the source or calls it here, so each request has one route to an answer. A
// source the host didn't supply counts as unavailable, not failed.
void PlanUsageCoordinator::readUsage(Provider provider, CancellationToken cancel,
                                     std::function<void(PlanUsageReading)> done)
{
    if (provider == Provider::chatGPT) {
        if (m_host.chatGPT)
            m_host.chatGPT->readUsage(std::move(cancel), std::move(done));
        else
            done(PlanUsageReading::unavailable());
        return;
    }
    if (m_host.readClaudeUsage)
        m_host.readClaudeUsage(std::move(cancel), std::move(done));
    else
        done(PlanUsageReading::unavailable());
}

void PlanUsageCoordinator::usageChanged(Provider provider, const std::optional<PlanUsage>& previous,
                                        const PlanUsage& current)
{
    if (!m_host.usageAlertsEnabled || !m_host.usageAlertsEnabled() || !m_host.showMessage)
        return;
    const std::optional<PlanUsage::Alert> alert = PlanUsage::alert(provider, previous, current.windows);
    if (!alert)
        return;
    // Success stays in place for the notice of a reset limit, which carries no level and so equals
    // neither of the levels tested below.
    kit::DialogTone tone = kit::DialogTone::success;
    if (alert->level == PlanUsage::Level::critical)
        tone = kit::DialogTone::danger;
    else if (alert->level == PlanUsage::Level::high)
        tone = kit::DialogTone::neutral;
    m_host.showMessage(alert->text, tone);
}

// Only a reply from a Claude model prompts a read here; a reply from another model, or with none
// given, changes nothing.
void PlanUsageCoordinator::replyFinished(const std::optional<AIModelSelection>& model)
{
    if (model && model->kind == AIModelSelection::Case::claude)
        m_monitor.refreshProvider(Provider::claude, false);
}

// Worked out from the monitor's current entries on each call, so it can change without the pin
// changing. It is empty when no provider has a window to show.
std::optional<PlanUsagePin::Target> PlanUsageCoordinator::target() const
{
    return m_pin.target(PlanUsageEntry::usages(m_monitor.entries()));
}

void PlanUsageCoordinator::setPin(const PlanUsagePin& pin)
{
    // Compared before the assignment, which would make the two equal. The pin is stored in either
    // case, but the signal goes out only for a real change, and after storing, so listeners find
    // the new pin in both places.
    const bool changed = !(pin == m_pin);
    m_pin = pin;
    if (m_host.storePin)
        m_host.storePin(pin.storedValue());
    if (changed)
        Q_EMIT pinChanged();
}

void PlanUsageCoordinator::showSettings()
{
    if (m_host.showAISettings)
        m_host.showAISettings(tr("Usage"));
}

void PlanUsageCoordinator::showProviders()
{
    if (m_host.showAISettings)
        m_host.showAISettings(tr("Providers"));
}

// Spending a credit takes two steps that each finish later: the user's answer, then ChatGPT's
// outcome. What held when the dialog opened is checked again before the credit is used.
void PlanUsageCoordinator::requestReset(const PlanUsage::ResetCredit& credit)
{
    if (!m_host.askDialog)
        return;
    kit::DialogRequest request;
    request.title = tr("Reset ChatGPT limits?");
    request.message = tr("Uses one of your %1 free resets. Your 5-hour and weekly limits start over.")
                          .arg(QLocale().toString(static_cast<qlonglong>(credit.availableCount)));
    request.symbol = QStringLiteral("arrow.counterclockwise");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{tr("Reset"), kit::DialogAction::Role::standard}, {tr("Cancel"), kit::DialogAction::Role::cancel}};
    // These are positions in the actions list above, and the answer is compared with 0 below, so a
    // change in the order of the buttons has to be made in all three places.
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    const int generation = m_generation;
    std::weak_ptr<bool> alive = m_alive;
    m_host.askDialog(request, [this, alive, generation, credit](std::optional<int> chosen) {
        const auto live = alive.lock();
        // An empty answer also differs from 0, so closing the dialog without a choice spends
        // nothing.
        if (!live || !*live || chosen != 0)
            return;
        // The settings may have changed while the dialog was up.
        if (generation != m_generation || !m_host.aiEnabled() || !m_host.usageMenuBarEnabled()
            || !(m_host.codexEnabled && m_host.codexEnabled()) || !m_host.chatGPT)
            return;
        // ChatGPT may have stopped being trackable while the dialog was open, even with the
        // settings unchanged.
        const std::vector<Provider> providers = trackableProviders();
        if (std::find(providers.begin(), providers.end(), Provider::chatGPT) == providers.end())
            return;
        m_host.chatGPT->consumeResetCredit(
            credit, [this, alive](std::expected<PlanUsage::ResetOutcome, QString> outcome) {
                // The coordinator may have gone while the request was under way, so the flag is
                // tested a second time. The generation isn't: the outcome is still reported if
                // usage was switched off meanwhile.
                const auto stillAlive = alive.lock();
                if (!stillAlive || !*stillAlive)
                    return;
                if (m_host.showMessage) {
                    if (!outcome) {
                        m_host.showMessage(tr("Couldn't reset ChatGPT limits"), kit::DialogTone::danger);
                    } else {
                        kit::DialogTone tone = kit::DialogTone::success;
                        if (*outcome == PlanUsage::ResetOutcome::nothingToReset)
                            tone = kit::DialogTone::neutral;
                        else if (*outcome == PlanUsage::ResetOutcome::noCredit)
                            tone = kit::DialogTone::danger;
                        m_host.showMessage(PlanUsage::message(*outcome), tone);
                    }
                }
                // Runs after a failure too, and with no message callback set, so the shown usage
                // is read anew whatever became of the request.
                m_monitor.refreshProvider(Provider::chatGPT, true);
            });
    });
}

} // namespace kv
