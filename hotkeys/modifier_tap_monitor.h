#pragma once
// Fires modifier-only bindings (a tap or double tap of one modifier key, a double tap of either
// side, the globe key) and drives hold-to-talk from a held key. It listens to the session's
// keyboard only while such a binding exists. Taps are classified by the events' own timestamps;
// the deferral of a single tap that could still become a double, and the hold timer, run on the
// main thread's scheduler.

#include "core/health_ticker.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/key_event_source.h"
#include "platform/observable.h"
#include "platform/scheduler.h"
#include "platform/session_state.h"

#include <functional>
#include <optional>
#include <set>

namespace kv {

class ModifierTapMonitor final : public HealthCheckable {
public:
    // `session`, when given, outlives the monitor; without one the session counts as active.
    ModifierTapMonitor(KeyEventSource& source, Scheduler& scheduler, SessionStateSource* session = nullptr);
    ~ModifierTapMonitor();
    ModifierTapMonitor(const ModifierTapMonitor&) = delete;
    ModifierTapMonitor& operator=(const ModifierTapMonitor&) = delete;

    std::function<void(const HotKeyBinding&)> onTrigger;
    std::function<void()> onHoldPressed;
    std::function<void()> onHoldReleased;
    std::function<void()> onHoldCancelled;

    // True while modifier-only bindings exist but the session's keys cannot be observed (a
    // Wayland session, an X server without XInput 2); unavailableReason() says why.
    const Observable<bool>& needsAccessibility() const { return m_needsAccessibility; }
    std::optional<QString> unavailableReason() const { return m_source.unavailableReason(); }
    // The settings process shows the main application's answer: its own monitor listens to nothing.
    void mirrorNeedsAccessibility(bool needs) { m_needsAccessibility.set(needs); }
    [[nodiscard]] Subscription observeNeedsAccessibility(std::function<void(const bool&)> callback)
    {
        return m_needsAccessibility.observe(std::move(callback));
    }

    // The shared ticker that checks the listener once a second while bindings need it, so a
    // source that failed to start, or was lost, is started again. Held until the monitor goes.
    void setHealthTicker(HealthTicker* ticker);
    void checkHealth() override;

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    // Replaces the watched bindings and the hold key; the same values change nothing.
    void update(std::set<HotKeyBinding> bindings, std::optional<ModifierKey> holdKey);
    // Starts or stops listening according to the bindings and the session.
    void refresh();
    // The login session going inactive (another user at the console) stops every gesture: a
    // half-made tap or hold is dropped and nothing is listened to until the session is back.
    // Follows the session given at construction from the first call on.
    void startSessionObservers();
    void setSessionActive(bool active);

    const std::set<HotKeyBinding>& bound() const { return m_bound; }
    std::optional<ModifierKey> holdKey() const { return m_holdKey; }
    bool isHolding() const { return m_holding; }
    bool isListening() const { return m_source.isListening(); }
    bool hasPendingSingle() const { return m_pendingBinding.has_value(); }

private:
    void handleModifiers(const ModifierChange& change);
    void handleOther(const OtherInput& input);
    void handleOutcome(const ModifierKeyDetector::Outcome& outcome);
    void cancelPendingSingle();
    void startHold();
    void cancelHold();
    void reset();

    KeyEventSource& m_source;
    Scheduler& m_scheduler;
    HealthTicker* m_healthTicker = nullptr;
    SessionStateSource* m_session = nullptr;
    Subscription m_sessionObserver;
    std::set<HotKeyBinding> m_bound;
    std::optional<ModifierKey> m_holdKey;
    DoubleTapDetector m_doubleTapDetector;
    ModifierKeyDetector m_modifierDetector;
    ScheduledTask m_pendingSingle;
    ScheduledTask m_pendingHold;
    std::optional<HotKeyBinding> m_pendingBinding;
    bool m_globeDown = false;
    bool m_holding = false;
    bool m_paused = false;
    bool m_sessionActive = true;
    Observable<bool> m_needsAccessibility{false};
};

} // namespace kv
