#pragma once
// Entering a room, decided: which open window plays which of the room's windows and where it
// goes on the chosen display, which of the room's windows are missing, which other windows of
// the room's applications are parked, and which applications stay visible. Pure.

#include "windows/rooms/room.h"

#include <map>
#include <set>

namespace kv {

struct RoomDisplay {
    QString key;         // the display key rooms remember layouts under (lower case)
    QRectF visibleFrame; // y-down screen points
    QRectF frame;
};

struct RoomPlan {
    struct Placement {
        int index = 0;  // in the room's windows
        int handle = 0; // the live window's
        QRectF frame;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    std::vector<Placement> placements;
    std::vector<int> missing;
    std::vector<int> parks;
    std::set<QString> keeps;
    friend bool operator==(const RoomPlan&, const RoomPlan&) = default;

    // The desktop's file managers: their windows are set aside whenever a room is entered, and
    // they are never hidden as an unrelated application.
    static const std::set<QString>& alwaysKeptBundleIDs();

    static RoomPlan make(const Room& room, const std::vector<RoomLiveWindow>& live, const RoomDisplay& display,
                         const std::map<QString, QSizeF>& minimums, const std::vector<std::uint32_t>& claimed, double gap);
    static std::vector<QRectF> frames(const Room& room, const std::vector<int>& present, RoomLayoutKind kind,
                                      const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap);
    static std::vector<RoomLayoutKind> offeredKinds(const Room& room, const std::vector<RoomLiveWindow>& live,
                                                    const RoomDisplay& display, const std::map<QString, QSizeF>& minimums,
                                                    const std::vector<std::uint32_t>& claimed, double gap);
    static std::optional<RoomLayoutKind> nextKind(RoomLayoutKind current, const std::vector<RoomLayoutKind>& offered,
                                                  bool backwards);
};

} // namespace kv
