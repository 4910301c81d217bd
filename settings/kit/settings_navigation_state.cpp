/*
 * Keeps the tab history, the pending scroll request and the highlighted place, and notifies
 * separate observers for each. navigate() publishes a numbered request; the pane whose tab matches
 * scrolls, sets the flash and, when its time is up, clears flash and request. A request for a tab
 * with no pane stays stored until one is built.
 */
#include "settings/kit/settings_navigation_state.h"

#include <algorithm>

namespace kv {

void SettingsNavigationState::navigate(SettingsTab tab, std::optional<SettingsTarget> target)
{
    if (tab != m_history.current) {
        m_history.back.push_back(m_history.current);
        m_history.forward.clear();
        m_history.current = tab;
    }
    m_historyObservers.notify();
    // Clearing first matters when the same place is asked for twice: setFlashing ignores an equal
    // target, so the second flash would otherwise notify nobody.
    setFlashing(std::nullopt);
    if (!target)
        return;
    ++m_requests;
    setScrollRequest(SettingsScrollRequest{std::move(*target), m_requests});
}

void SettingsNavigationState::goBack()
{
    // Both lists are stacks with the nearest tab last: at ai with back {general, clipboard}, one
    // step gives clipboard and forward {ai}.
    if (!m_history.back.empty()) {
        m_history.forward.push_back(m_history.current);
        m_history.current = m_history.back.back();
        m_history.back.pop_back();
    }
    m_historyObservers.notify();
}

void SettingsNavigationState::goForward()
{
    if (!m_history.forward.empty()) {
        m_history.back.push_back(m_history.current);
        m_history.current = m_history.forward.back();
        m_history.forward.pop_back();
    }
    m_historyObservers.notify();
}

void SettingsNavigationState::setScrollRequest(std::optional<SettingsScrollRequest> request)
{
    if (request == m_scrollRequest)
        return;
    m_scrollRequest = std::move(request);
    m_scrollObservers.notify();
}

void SettingsNavigationState::setFlashing(std::optional<SettingsTarget> target, FlashEnd end)
{
    if (target == m_flashing)
        return;
    m_flashing = std::move(target);
    m_flashEnd = end;
    m_flashObservers.notify();
}

SettingsScrollTarget::SettingsScrollTarget(SettingsNavigationState& navigation, SettingsTab tab, Scheduler& scheduler,
                                           std::function<void(const SettingsTarget&)> scrollTo, const Clock& clock)
    : m_navigation(navigation), m_clock(clock), m_tab(tab), m_scrollTo(std::move(scrollTo)), m_yield(scheduler), m_wait(scheduler)
{
    m_subscription = navigation.observeScrollRequest([this] { run(); });
    // Picks up a request stored before this pane existed.
    run();
}

void SettingsScrollTarget::run()
{
    // A new request replaces the running one, which then clears nothing.
    m_yield.cancel();
    m_wait.cancel();
    const std::optional<SettingsScrollRequest> request = m_navigation.scrollRequest();
    if (!request || request->target.tab() != m_tab)
        return;
    // One turn of the loop first, so that a pane just shown is laid out before it scrolls.
    m_yield.arm(Duration::zero(), [this, handled = *request] {
        if (m_scrollTo)
            m_scrollTo(handled.target);
        m_navigation.setFlashing(handled.target);
        waitToEnd(handled, kFlashDuration, m_clock.now() + kFlashDuration);
    });
}

void SettingsScrollTarget::waitToEnd(const SettingsScrollRequest& handled, Duration left, WallTime wallEnd)
{
    constexpr Duration slice = std::chrono::milliseconds(250);
    // Of the scheduler's count and the calendar the shorter wins: with 1500 ms left, an hour's
    // sleep makes wallEnd - now negative and ends the flash at the next slice, while a calendar
    // set back can't prolong it.
    left = std::min<Duration>(left, wallEnd - m_clock.now());
    if (left > Duration::zero()) {
        const Duration step = std::min(left, slice);
        m_wait.arm(step, [this, handled, left, step, wallEnd] { waitToEnd(handled, left - step, wallEnd); });
        return;
    }
    if (m_navigation.flashing() == handled.target)
        m_navigation.setFlashing(std::nullopt, SettingsNavigationState::FlashEnd::fading);
    // The token is compared too, so a newer request for the same place survives. Clearing
    // re-enters run() through the subscription, so it comes last.
    if (m_navigation.scrollRequest() == handled)
        m_navigation.setScrollRequest(std::nullopt);
}

} // namespace kv
