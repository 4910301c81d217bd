/*
 * Keeps the sorted sweep in m_snapshot and derives the shown list m_filtered from it by ranking
 * against the query. load, markMinimized and removeWindow change the snapshot and then filter
 * again; setQuery only stores the text, so the shown list answers the old query until applyFilter
 * is called. Observers may be told twice for one change, once by setFiltered and once by its
 * caller's own notification.
 */
#include "windows/switcher/window_switch_session.h"

#include <algorithm>

namespace kv {

void WindowSwitchSession::load(WindowSwitchSweep::Result sweep)
{
    sortWindowSwitchEntries(sweep.entries);
    m_snapshot = std::move(sweep.entries);
    m_elements = std::move(sweep.elements);
    // Handles start from 0 again in each sweep, so names folded for the last one would be matched
    // to the wrong windows.
    m_prepared.clear();
    for (const WindowSwitchEntry& e : m_snapshot)
        m_prepared[e.handle] = aliases(e);
    applyFilter();
    // Told even when the shown list came out equal, since the snapshot and elements were replaced.
    m_changed.notify();
}

void WindowSwitchSession::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    m_changed.notify();
}

void WindowSwitchSession::applyFilter()
{
    setFiltered(rank(m_snapshot, m_query.trimmed(), m_prepared));
}

void WindowSwitchSession::setFiltered(std::vector<WindowSwitchEntry> filtered)
{
    if (filtered == m_filtered)
        return;
    m_filtered = std::move(filtered);
    m_changed.notify();
}

std::vector<FuzzyMatch::PreparedAlias> WindowSwitchSession::aliases(const WindowSwitchEntry& e)
{
    return {{FuzzyMatch::Candidate(e.displayTitle()), SearchAlias::Role::name}, {FuzzyMatch::Candidate(e.appName), SearchAlias::Role::owner}};
}

std::vector<WindowSwitchEntry> WindowSwitchSession::rank(const std::vector<WindowSwitchEntry>& entries, const QString& query)
{
    return rank(entries, query, {});
}

std::vector<WindowSwitchEntry> WindowSwitchSession::rank(const std::vector<WindowSwitchEntry>& entries, const QString& query,
                                                         const Prepared& prepared)
{
    const FuzzyMatch::Query normalized(query);
    if (normalized.text.isEmpty())
        return {entries.begin(), entries.begin() + std::ptrdiff_t(std::min(entries.size(), kShownLimit))};
    struct Scored {
        std::int64_t score;
        std::size_t index;
    };
    std::vector<Scored> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const WindowSwitchEntry& e = entries[i];
        const auto cached = prepared.find(e.handle);
        // The public overload passes no cache, so its names are folded here on each call.
        const auto score = cached != prepared.end() ? FuzzyMatch::tieredScorePrepared(normalized, cached->second)
                                                    : FuzzyMatch::tieredScorePrepared(normalized, aliases(e));
        if (score)
            kept.push_back({*score, i});
    }
    // The limit is applied after sorting, so a strong match far down the snapshot still gets in.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<WindowSwitchEntry> shown;
    for (std::size_t i = 0; i < kept.size() && i < kShownLimit; ++i)
        shown.push_back(entries[kept[i].index]);
    return shown;
}

void WindowSwitchSession::markMinimized(int handle)
{
    const auto it = std::find_if(m_snapshot.begin(), m_snapshot.end(), [handle](const auto& e) { return e.handle == handle; });
    if (it == m_snapshot.end())
        return;
    std::vector<WindowSwitchEntry> copy = m_snapshot;
    copy[std::size_t(it - m_snapshot.begin())].isMinimized = true;
    // Moves the entry behind the windows that are not minimised; its cached names stay right, as
    // they go by handle.
    sortWindowSwitchEntries(copy);
    m_snapshot = std::move(copy);
    applyFilter();
    m_changed.notify();
}

void WindowSwitchSession::observeTermination(const DestroyWatch& watch)
{
    // One watch serves later sweeps too, because removeWindow looks the window up in the current
    // elements; end() drops it.
    if (m_terminationToken.isActive() || !watch)
        return;
    m_terminationToken = watch([this](quintptr window) { removeWindow(window); });
}

void WindowSwitchSession::removeWindow(quintptr window)
{
    // Gathered first, because erasing inside the range loop would invalidate its iterator.
    std::vector<int> gone;
    for (const auto& [handle, element] : m_elements)
        if (element.window == window)
            gone.push_back(handle);
    if (gone.empty())
        return;
    for (int handle : gone)
        m_elements.erase(handle);
    std::erase_if(m_snapshot, [&](const WindowSwitchEntry& e) { return std::find(gone.begin(), gone.end(), e.handle) != gone.end(); });
    applyFilter();
    m_changed.notify();
}

void WindowSwitchSession::end()
{
    m_terminationToken = Subscription();
    // Read before clearing, so that ending an already empty session tells nobody.
    const bool changed = !m_snapshot.empty() || !m_filtered.empty() || !m_query.isEmpty();
    m_snapshot.clear();
    m_filtered.clear();
    m_elements.clear();
    m_query.clear();
    if (changed)
        m_changed.notify();
}

} // namespace kv
