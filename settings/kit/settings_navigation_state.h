#pragma once
// Where the settings window is: the current tab with a browser-like back and forward history,
// the pending request to scroll a pane to a section or row, and the target highlighted for a
// moment after such a scroll. One per settings window; main thread only.
//
// SettingsScrollTarget is the receiving end a pane holds while it is shown: when a request for
// its tab arrives it lets pending work run, scrolls to the target, highlights it, and two
// seconds later ends the highlight and consumes the request, unless a newer one came first.

#include "platform/observable.h"
#include "platform/scheduler.h"
#include "settings/kit/settings_anchor.h"

#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct SettingsHistory {
    SettingsTab current = SettingsTab::general;
    std::vector<SettingsTab> back;
    std::vector<SettingsTab> forward;
    friend bool operator==(const SettingsHistory&, const SettingsHistory&) = default;
};

class SettingsNavigationState {
public:
    explicit SettingsNavigationState(SettingsTab start = SettingsTab::general) { m_history.current = start; }
    SettingsNavigationState(const SettingsNavigationState&) = delete;
    SettingsNavigationState& operator=(const SettingsNavigationState&) = delete;

    const SettingsHistory& history() const { return m_history; }
    SettingsTab current() const { return m_history.current; }
    std::int64_t requests() const { return m_requests; }
    const std::optional<SettingsScrollRequest>& scrollRequest() const { return m_scrollRequest; }
    const std::optional<SettingsTarget>& flashing() const { return m_flashing; }
    bool canGoBack() const { return !m_history.back.empty(); }
    bool canGoForward() const { return !m_history.forward.empty(); }

    // Shows `tab` (recording the tab left in the back list) and, with a target, publishes a
    // new scroll request. Any highlight ends at once.
    void navigate(SettingsTab tab, std::optional<SettingsTarget> target = std::nullopt);
    void goBack();
    void goForward();
    // An equal value is stored silently.
    void setScrollRequest(std::optional<SettingsScrollRequest> request);
    // How a highlight that ends goes: at once (navigation, a newer request) or fading out,
    // as the scroll target ends its own flash.
    enum class FlashEnd { atOnce, fading };
    void setFlashing(std::optional<SettingsTarget> target, FlashEnd end = FlashEnd::atOnce);
    // How the last highlight that went away ended.
    FlashEnd lastFlashEnd() const { return m_flashEnd; }

    // History observers hear every navigate, goBack and goForward, changed or not.
    [[nodiscard]] Subscription observeHistory(std::function<void()> callback) { return m_historyObservers.add(std::move(callback)); }
    [[nodiscard]] Subscription observeScrollRequest(std::function<void()> callback) { return m_scrollObservers.add(std::move(callback)); }
    [[nodiscard]] Subscription observeFlashing(std::function<void()> callback) { return m_flashObservers.add(std::move(callback)); }

private:
    SettingsHistory m_history;
    std::int64_t m_requests = 0;
    std::optional<SettingsScrollRequest> m_scrollRequest;
    std::optional<SettingsTarget> m_flashing;
    FlashEnd m_flashEnd = FlashEnd::atOnce;
    ObserverList<> m_historyObservers;
    ObserverList<> m_scrollObservers;
    ObserverList<> m_flashObservers;
};

class SettingsScrollTarget {
public:
    static constexpr Duration kFlashDuration = std::chrono::seconds(2);

    // `scrollTo` brings the element carrying the target to the middle of the pane (a target
    // no element carries scrolls nothing). Runs once now, as the pane is shown, and again on
    // every change of the request; destroying it (the pane went away) cancels the run. The
    // two seconds count time asleep: `clock` gives the calendar time they also end by.
    SettingsScrollTarget(SettingsNavigationState& navigation, SettingsTab tab, Scheduler& scheduler,
                         std::function<void(const SettingsTarget&)> scrollTo,
                         const Clock& clock = SystemClock::instance());

private:
    void run();
    // The scheduler's clock stops while the computer sleeps, so the flash waits in short
    // slices and ends at whichever comes first: `left` of the scheduler's time or `wallEnd`.
    void waitToEnd(const SettingsScrollRequest& handled, Duration left, WallTime wallEnd);

    SettingsNavigationState& m_navigation;
    const Clock& m_clock;
    SettingsTab m_tab;
    std::function<void(const SettingsTarget&)> m_scrollTo;
    ScheduledTask m_yield;
    ScheduledTask m_wait;
    Subscription m_subscription;
};

} // namespace kv
