/*
 * Asks for the managed windows once, ranks their owners by stacking, then filters the windows and
 * gives those kept a handle. The handle keys the element map, so an entry and its element are
 * written together. Ranks are taken before filtering, so the program's own windows or dialogs can
 * take up a number; only the order between ranks matters.
 */
#include "windows/switcher/window_switch_sweep.h"

#include <limits>

namespace kv::WindowSwitchSweep {

namespace {

std::int64_t rankKey(const WindowFrames::Description& d)
{
    // Negating keeps window ids apart from process ids: window 42 without a process gets -42.
    return d.pid != 0 ? d.pid : -std::int64_t(d.window);
}

std::optional<Application> fallbackApplication(const WindowFrames::Description& d)
{
    const QString name = !d.className.isEmpty() ? d.className : d.instanceName;
    if (name.isEmpty())
        return std::nullopt;
    // A class of “Gimp” gives the identifier and icon “gimp” and the name “Gimp”.
    return Application{name.toLower(), name, name.toLower()};
}

} // namespace

std::map<std::int64_t, int> onScreenAppOrder(const std::vector<quintptr>& frontToBack,
                                             const std::vector<std::optional<WindowFrames::Description>>& descriptions)
{
    std::map<quintptr, const WindowFrames::Description*> byWindow;
    for (const auto& d : descriptions)
        if (d)
            byWindow[d->window] = &*d;
    std::map<std::int64_t, int> ranks;
    for (quintptr window : frontToBack) {
        const auto it = byWindow.find(window);
        if (it == byWindow.end() || it->second->minimized || it->second->desktopType)
            continue;
        // try_emplace keeps the first, frontmost rank: owners 70, 70, 90 from front to back give
        // 70 rank 0 and 90 rank 1.
        ranks.try_emplace(rankKey(*it->second), int(ranks.size()));
    }
    return ranks;
}

Result sweep(const WindowFrames& frames, const ApplicationOf& applicationOf, std::int64_t ownPid)
{
    const std::vector<quintptr> windows = frames.clientList();
    const auto descriptions = frames.describe(windows);
    const auto ranks = onScreenAppOrder(frames.stackingOrder(), descriptions);
    Result result;
    for (const auto& described : descriptions) {
        if (!described)
            continue;
        const WindowFrames::Description& d = *described;
        // An ownPid of 0 turns the second test off; otherwise it would drop the windows that state
        // no process, whose pid is also 0.
        if (d.desktopType || (ownPid != 0 && d.pid == ownPid))
            continue;
        // Dialogs and other transient windows are reached through their owners. A minimised one
        // that could be minimised is listed, since nothing else on screen leads back to it; a
        // document window always is, whatever the window manager allows it.
        if (!(d.standard || (d.minimized && d.canMinimize)))
            continue;
        std::optional<Application> application = applicationOf ? applicationOf(d) : std::nullopt;
        if (!application || application->bundleID.isEmpty())
            application = fallbackApplication(d);
        if (!application)
            continue;
        WindowSwitchEntry entry;
        entry.handle = int(result.entries.size());
        entry.bundleID = application->bundleID;
        entry.appName = application->name.isEmpty() ? application->bundleID : application->name;
        entry.iconName = application->iconName;
        entry.title = d.title;
        entry.isMinimized = d.minimized;
        const auto rank = ranks.find(rankKey(d));
        // An owner with only minimised windows has no rank, so its windows sort behind the
        // minimised ones of ranked owners.
        entry.appRank = rank == ranks.end() ? std::numeric_limits<int>::max() : rank->second;
        // Written before the entry is moved from, as its identifier is read here.
        result.elements[entry.handle] = Element{d.window, d.pid, entry.bundleID};
        result.entries.push_back(std::move(entry));
    }
    return result;
}

} // namespace kv::WindowSwitchSweep
