#pragma once
// The state of one run of the window switcher: the windows of the last sweep in switcher order,
// those shown for the typed query (at most 200), and how to reach each window. Windows that are
// destroyed while the switcher shows leave the lists. One per process. Main thread.

#include "launcher/matching/fuzzy_match.h"
#include "platform/observable.h"
#include "platform/subscription.h"
#include "windows/switcher/window_switch_sweep.h"

#include <functional>

namespace kv {

class WindowSwitchSession {
public:
    static constexpr std::size_t kShownLimit = 200;

    const std::vector<WindowSwitchEntry>& snapshot() const { return m_snapshot; }
    const std::vector<WindowSwitchEntry>& filtered() const { return m_filtered; }
    const QString& query() const { return m_query; }
    const std::map<int, WindowSwitchSweep::Element>& elements() const { return m_elements; }

    // Takes a sweep (sorted into switcher order) and filters it with the current query.
    void load(WindowSwitchSweep::Result sweep);
    void setQuery(const QString& query);
    void applyFilter();
    // The entries to show for a query: all (at most 200) in their order for a blank one, else
    // those whose title or application name match, best first, ties in their order.
    static std::vector<WindowSwitchEntry> rank(const std::vector<WindowSwitchEntry>& entries, const QString& query);

    void markMinimized(int handle);
    // Installs the watch for destroyed windows unless one is installed; the watch is given
    // the callback and answers its subscription.
    using DestroyWatch = std::function<Subscription(std::function<void(quintptr window)>)>;
    void observeTermination(const DestroyWatch& watch);
    bool isObservingTermination() const { return m_terminationToken.isActive(); }
    // Drops the entries of a window that is gone.
    void removeWindow(quintptr window);
    void end();

    // Told after any of the shown lists or the query changed.
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

private:
    using Prepared = std::map<int, std::vector<FuzzyMatch::PreparedAlias>>;
    static std::vector<WindowSwitchEntry> rank(const std::vector<WindowSwitchEntry>& entries, const QString& query,
                                               const Prepared& prepared);
    static std::vector<FuzzyMatch::PreparedAlias> aliases(const WindowSwitchEntry& entry);
    void setFiltered(std::vector<WindowSwitchEntry> filtered);

    std::vector<WindowSwitchEntry> m_snapshot;
    std::vector<WindowSwitchEntry> m_filtered;
    QString m_query;
    std::map<int, WindowSwitchSweep::Element> m_elements;
    // Each window's title and application name, folded once per sweep.
    Prepared m_prepared;
    Subscription m_terminationToken;
    ObserverList<> m_changed;
};

} // namespace kv
