#pragma once
// The room being made or edited in the palette: the windows open now (one sweep, in the order
// they are offered), what the user picked so far in pick order, the room's name and which
// stored room it is. Observers hear every change of what the picker shows. Main thread.

#include "platform/observable.h"
#include "windows/rooms/room_runner.h"

#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kv {

struct RoomSessionApp {
    QString bundleID;
    QString name;
    std::optional<QUrl> url;
    friend bool operator==(const RoomSessionApp&, const RoomSessionApp&) = default;
};

struct RoomPick {
    enum class Kind { window, app };
    Kind kind = Kind::window;
    int handle = 0;     // window: the live window's position in the session's sweep
    RoomSessionApp app; // app: the application picked as a whole

    static RoomPick window(int handle) { return RoomPick{Kind::window, handle, {}}; }
    static RoomPick application(RoomSessionApp app) { return RoomPick{Kind::app, 0, std::move(app)}; }
    friend bool operator==(const RoomPick& a, const RoomPick& b)
    {
        return a.kind == b.kind && (a.kind == Kind::window ? a.handle == b.handle : a.app == b.app);
    }
};

class RoomSession {
public:
    using App = RoomSessionApp;
    using Pick = RoomPick;

    std::int64_t revision() const { return m_revision; }
    bool isLoaded() const { return m_loaded; }
    const std::vector<RoomLiveWindow>& pickable() const { return m_pickable; }
    const std::vector<Pick>& picked() const { return m_picked; }
    const std::optional<QUuid>& editingID() const { return m_editingID; }
    const QString& roomName() const { return m_roomName; }
    const std::optional<RoomSweep>& snapshot() const { return m_snapshot; }

    // Keeps the picks, the name and the room; a second load replaces the windows.
    void load(RoomSweep snapshot, const std::set<std::uint32_t>& parked);
    void toggle(const Pick& pick);
    void reset();
    void setPicked(std::vector<Pick> picked);
    void setRoomName(const QString& name);
    void setEditingID(const std::optional<QUuid>& id);

    // Called after every change of the fields above but the snapshot.
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_observers.add(std::move(callback)); }

    // Ordinary windows first, then parked ones, then minimised or hidden ones; front to back
    // within each.
    static std::vector<RoomLiveWindow> pickOrder(std::vector<RoomLiveWindow> windows, const std::set<std::uint32_t>& parked);

private:
    void changed() { m_observers.notify(); }

    std::int64_t m_revision = 0;
    bool m_loaded = false;
    std::vector<RoomLiveWindow> m_pickable;
    std::vector<Pick> m_picked;
    std::optional<QUuid> m_editingID;
    QString m_roomName;
    std::optional<RoomSweep> m_snapshot;
    ObserverList<> m_observers;
};

} // namespace kv
