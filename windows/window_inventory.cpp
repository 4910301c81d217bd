#include "windows/window_inventory.h"

#include <set>

namespace kv {

std::optional<QString> WindowInventory::applicationOf(const WindowFrames::Description& window) const
{
    if (window.pid == m_ownPid && m_ownPid != 0)
        return std::nullopt;
    return m_applicationOf ? m_applicationOf(window) : std::nullopt;
}

bool WindowInventory::passes(const WindowFrames::Description& window, bool requireMovable)
{
    return window.standard && !window.minimized && !window.fullScreen && window.frame.width() > 0 && window.frame.height() > 0
           && (!requireMovable || window.movable);
}

std::optional<QRectF> WindowInventory::windowFrame(quintptr window, bool requireMovable) const
{
    const auto described = m_frames.describe({window});
    if (described.empty() || !described.front() || !passes(*described.front(), requireMovable))
        return std::nullopt;
    return QRectF(described.front()->frame);
}

WindowInventory::Snapshot WindowInventory::standardWindows(bool requireMovable) const
{
    Snapshot snapshot;
    snapshot.screens = m_frames.placementScreens();
    for (const auto& window : m_frames.describe(m_frames.clientList())) {
        if (!window || !passes(*window, requireMovable))
            continue;
        const auto application = applicationOf(*window);
        if (!application) {
            if (window->pid != m_ownPid || m_ownPid == 0)
                snapshot.unknownApplications.push_back(window->title);
            continue;
        }
        const int handle = int(snapshot.windows.size());
        snapshot.windows.push_back({handle, *application, QRectF(window->frame), window->title});
        snapshot.elements.emplace(handle, Element{*application, window->pid, window->window});
    }
    return snapshot;
}

std::vector<std::pair<QString, std::int64_t>> WindowInventory::runningApplications() const
{
    std::vector<std::pair<QString, std::int64_t>> applications;
    std::set<std::pair<QString, std::int64_t>> seen;
    for (const auto& window : m_frames.describe(m_frames.clientList())) {
        if (!window)
            continue;
        const auto application = applicationOf(*window);
        if (application && seen.insert({*application, window->pid}).second)
            applications.emplace_back(*application, window->pid);
    }
    return applications;
}

} // namespace kv
