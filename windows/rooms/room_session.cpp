/*
 * Holds the picker's state while a room is put together. load() sorts a sweep into the order
 * offered, toggle() and setPicked() build up the picks, and reset() empties the session. Changes
 * go out through changed() to the observers; the plain setters and reset() stay silent when
 * nothing would differ.
 */
#include "windows/rooms/room_session.h"

#include <algorithm>
#include <tuple>

namespace kv {

std::vector<RoomLiveWindow> RoomSession::pickOrder(std::vector<RoomLiveWindow> windows, const std::set<std::uint32_t>& parked)
{
    const auto rank = [&parked](const RoomLiveWindow& w) {
        if (w.isMinimized || w.isAppHidden)
            return 2;
        return w.windowID && parked.contains(*w.windowID) ? 1 : 0;
    };
    // std::sort is not stable, so the handle breaks ties and equal windows keep one fixed order
    // between sweeps.
    std::sort(windows.begin(), windows.end(), [&](const RoomLiveWindow& a, const RoomLiveWindow& b) {
        return std::tuple(rank(a), a.frontRank, a.handle) < std::tuple(rank(b), b.frontRank, b.handle);
    });
    return windows;
}

void RoomSession::load(RoomSweep snapshot, const std::set<std::uint32_t>& parked)
{
    // Has to come before the move below, which takes the windows away from the snapshot.
    m_pickable = pickOrder(snapshot.windows, parked);
    m_snapshot = std::move(snapshot);
    m_loaded = true;
    ++m_revision;
    changed();
}

void RoomSession::toggle(const Pick& pick)
{
    // Removal keeps the order of the other picks; a pick taken again goes to the end.
    const auto found = std::find(m_picked.begin(), m_picked.end(), pick);
    if (found != m_picked.end())
        m_picked.erase(found);
    else
        m_picked.push_back(pick);
    changed();
}

void RoomSession::reset()
{
    // Worked out before anything is cleared; afterwards any session would look idle and observers
    // would miss the reset.
    const bool wasIdle = !m_snapshot && m_pickable.empty() && m_picked.empty() && !m_editingID && m_roomName.isEmpty() && !m_loaded;
    m_snapshot.reset();
    m_pickable.clear();
    m_picked.clear();
    m_editingID.reset();
    m_roomName.clear();
    m_loaded = false;
    if (!wasIdle)
        changed();
}

void RoomSession::setPicked(std::vector<Pick> picked)
{
    if (picked == m_picked)
        return;
    m_picked = std::move(picked);
    changed();
}

void RoomSession::setRoomName(const QString& name)
{
    if (name == m_roomName)
        return;
    m_roomName = name;
    changed();
}

void RoomSession::setEditingID(const std::optional<QUuid>& id)
{
    if (id == m_editingID)
        return;
    m_editingID = id;
    changed();
}

} // namespace kv
