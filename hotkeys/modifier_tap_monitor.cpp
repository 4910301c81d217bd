/*
 * Turns changes of the held modifier keys into onTrigger and hold callbacks. Each event goes first
 * to the detector for particular keys, whose outcome starts, ends or drops a gesture, then to the
 * one for double taps of either side. Two scheduler tasks cover what no event announces: a single
 * tap whose double never came, and a key held long enough. New bindings, pausing and session
 * switches go through reset(), while refresh() decides whether the source runs.
 */
#include "hotkeys/modifier_tap_monitor.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTaps, "com.kestrova.hotkeys.taps")

namespace kv {

ModifierTapMonitor::ModifierTapMonitor(KeyEventSource& source, Scheduler& scheduler, SessionStateSource* session)
    : m_source(source), m_scheduler(scheduler), m_session(session), m_pendingSingle(scheduler), m_pendingHold(scheduler)
{
    m_source.onModifierChange = [this](const ModifierChange& c) { handleModifiers(c); };
    m_source.onOtherInput = [this](const OtherInput& i) { handleOther(i); };
}

ModifierTapMonitor::~ModifierTapMonitor()
{
    m_sessionObserver.reset();
    if (m_healthTicker)
        m_healthTicker->unsubscribe(*this);
    m_source.onModifierChange = {};
    m_source.onOtherInput = {};
    m_source.stop();
}

// Pausing leaves the source running and makes the handlers ignore it. The reset reports a running
// hold as cancelled, since the release of its key would go unseen.
void ModifierTapMonitor::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    reset();
}

void ModifierTapMonitor::update(std::set<HotKeyBinding> bindings, std::optional<ModifierKey> holdKey)
{
    if (bindings == m_bound && holdKey == m_holdKey)
        return;
    m_bound = std::move(bindings);
    m_holdKey = holdKey;
    reset();
    refresh();
}

void ModifierTapMonitor::startSessionObservers()
{
    if (!m_session || m_sessionObserver.isActive())
        return;
    m_sessionObserver = m_session->observe([this] { setSessionActive(m_session->state().active); });
    // A program started in a session that is already switched away waits for it.
    setSessionActive(m_session->state().active);
}

void ModifierTapMonitor::setSessionActive(bool active)
{
    if (active == m_sessionActive)
        return;
    m_sessionActive = active;
    reset();
    refresh();
}

void ModifierTapMonitor::setHealthTicker(HealthTicker* ticker)
{
    if (m_healthTicker && m_healthTicker != ticker)
        m_healthTicker->unsubscribe(*this);
    m_healthTicker = ticker;
    if (ticker)
        refresh();
}

void ModifierTapMonitor::checkHealth()
{
    if (!m_bound.empty() && m_sessionActive && !m_source.isListening())
        refresh();
}

void ModifierTapMonitor::refresh()
{
    if (!m_bound.empty() && m_sessionActive) {
        // Subscribed before the source is tried, so that checkHealth() repeats a failed start on a
        // later tick.
        if (m_healthTicker)
            m_healthTicker->subscribe(*this);
        if (m_source.isListening())
            return;
        if (m_source.start()) {
            m_needsAccessibility.set(false);
        } else {
            // Logged on the first failure only: the flag set below stays true through the repeated
            // attempts.
            if (!m_needsAccessibility.value())
                qCWarning(lcTaps) << "Kestrova: Failed to create modifier event tap";
            m_needsAccessibility.set(true);
        }
    } else {
        if (m_healthTicker)
            m_healthTicker->unsubscribe(*this);
        reset();
        m_source.stop();
        m_needsAccessibility.set(false);
    }
}

// Unlike clearPending(), a detector's reset() also forgets which keys are down. cancelHold() comes
// last because it can call the owner, who then finds the rest already cleared.
void ModifierTapMonitor::reset()
{
    m_doubleTapDetector.reset();
    m_modifierDetector.reset();
    m_globeDown = false;
    cancelPendingSingle();
    cancelHold();
}

void ModifierTapMonitor::cancelPendingSingle()
{
    m_pendingSingle.cancel();
    m_pendingBinding.reset();
}

void ModifierTapMonitor::startHold()
{
    m_pendingHold.arm(secondsToDuration(taptiming::kTapLimit), [this] {
        m_holding = true;
        if (onHoldPressed)
            onHoldPressed();
    });
}

void ModifierTapMonitor::cancelHold()
{
    m_pendingHold.cancel();
    if (m_holding) {
        // The flag falls before the callback, so a callback that leads back into reset() does not
        // report the cancel twice.
        m_holding = false;
        if (onHoldCancelled)
            onHoldCancelled();
    }
}

void ModifierTapMonitor::handleModifiers(const ModifierChange& change)
{
    if (m_paused)
        return;
    // Only an event about the globe key itself moves m_globeDown; others leave it alone, whatever
    // flags they carry.
    if (change.globeKeyChanged)
        m_globeDown = change.flags & modflags::kFunction;
    if (auto outcome = m_modifierDetector.update(heldKeys(change.flags, m_globeDown), change.timestamp))
        handleOutcome(*outcome);
    const auto doubled = m_doubleTapDetector.handle(DoubleTapDetector::heldFromFlags(change.flags),
                                                    change.flags & modflags::kFunction,
                                                    change.timestamp);
    // Runs after handleOutcome() to take back a single armed by this same event. With leftShift
    // and a double of either shift bound, the second release of left shift arms the single again,
    // and this cancels it.
    if (doubled && m_bound.contains(HotKeyBinding::doubleTap(*doubled))) {
        cancelPendingSingle();
        if (onTrigger)
            onTrigger(HotKeyBinding::doubleTap(*doubled));
    }
}

void ModifierTapMonitor::handleOther(const OtherInput& input)
{
    if (m_paused)
        return;
    // The confirm key does not end a running hold; before the hold has begun it counts as any
    // other input.
    if (m_holding && input.kind == OtherInput::Kind::confirmKey)
        return;
    // A modifier used in a chord or with a click is never a tap.
    m_modifierDetector.clearPending();
    cancelPendingSingle();
    cancelHold();
    m_doubleTapDetector.clearPending();
}

void ModifierTapMonitor::handleOutcome(const ModifierKeyDetector::Outcome& outcome)
{
    using Kind = ModifierKeyDetector::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::interrupted:
        cancelPendingSingle();
        cancelHold();
        return;
    case Kind::pressed:
        if (m_holdKey && outcome.key == *m_holdKey) {
            startHold();
        } else if (m_pendingBinding != HotKeyBinding::single(outcome.key)) {
            // Another key breaks the wait. A second press of the same key keeps it, as it may
            // become the double.
            cancelPendingSingle();
        }
        return;
    case Kind::released:
        break;
    }
    const ModifierKey k = outcome.key;
    // The hold key stops here: its taps never reach the bindings below, and a release before the
    // hold began reports nothing.
    if (m_holdKey && k == *m_holdKey) {
        m_pendingHold.cancel();
        if (m_holding) {
            m_holding = false;
            if (onHoldReleased)
                onHoldReleased();
        }
        return;
    }
    const HotKeyBinding single = HotKeyBinding::single(k);
    const HotKeyBinding doubled = HotKeyBinding::doubled(k);
    if (outcome.wasLong) {
        cancelPendingSingle();
        return;
    }
    if (outcome.isDouble && m_bound.contains(doubled)) {
        cancelPendingSingle();
        if (onTrigger)
            onTrigger(doubled);
        return;
    }
    if (!m_bound.contains(single))
        return;
    cancelPendingSingle();
    const auto generic = genericModifier(k);
    // The wait of 0.57 s is longer than kDoubleTapGap and kTapLimit together (0.3 + 0.25 = 0.55),
    // which leaves room for a slow second tap.
    if (m_bound.contains(doubled) || (generic && m_bound.contains(HotKeyBinding::doubleTap(*generic)))) {
        m_pendingBinding = single;
        m_pendingSingle.arm(secondsToDuration(taptiming::kSingleDeferral), [this, single] {
            m_pendingBinding.reset();
            if (onTrigger)
                onTrigger(single);
        });
        return;
    }
    m_modifierDetector.clearPending();
    if (onTrigger)
        onTrigger(single);
}

} // namespace kv
