#pragma once
// A room: a named arrangement of windows (by application and, while they exist, by window), the
// layout they take on a display, and when it was last entered; its JSON form, the matching of
// its remembered windows against the windows open now, and the recency order of rooms.

#include "windows/rooms/room_layout.h"

#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kv {

std::optional<RoomLayoutKind> roomLayoutKindFromRaw(const QString& raw);
QString roomLayoutKindRaw(RoomLayoutKind kind);
QString roomLayoutKindTitle(RoomLayoutKind kind);

struct RoomLiveWindow;

struct RoomWindow {
    QString bundleID;
    QString appName;
    QString title;
    std::optional<std::uint32_t> windowID;
    QRectF unitFrame{0, 0, 1, 1};
    std::optional<RoomGrid::Cell> cell;

    QJsonObject toJson() const;
    static std::optional<RoomWindow> fromJson(const QJsonObject& object);
    // Trimmed identifier, a usable unit frame, a valid cell; none when no identifier is left.
    std::optional<RoomWindow> cleaned() const;
    friend bool operator==(const RoomWindow&, const RoomWindow&) = default;

    static bool titlesResemble(const QString& a, const QString& b);
    // Stored window index -> live window index, in five passes: window number, exact title,
    // resembling title (unclaimed), same application (unclaimed), same application.
    static std::map<int, int> match(const std::vector<RoomWindow>& stored, const std::vector<RoomLiveWindow>& live,
                                    const std::vector<std::uint32_t>& claimed);
};

// One window open now, as a room sweep reads it.
struct RoomLiveWindow {
    int handle = 0;
    QString bundleID;
    QString appName;
    QString title;
    std::optional<std::uint32_t> windowID;
    QRectF frame;
    bool isMinimized = false;
    bool isAppHidden = false;
    int frontRank = 0;
    friend bool operator==(const RoomLiveWindow&, const RoomLiveWindow&) = default;
};

enum class RoomValidationError { emptyName, duplicateName, noWindows, invalidCharacter };
QString roomValidationMessage(RoomValidationError error);

struct Room {
    QUuid id = QUuid::createUuid();
    QString name;
    std::vector<RoomWindow> windows;
    RoomLayoutKind layout = RoomLayoutKind::automatic;
    std::map<QString, RoomLayoutKind> layoutsByDisplay;
    std::optional<double> lastEnteredAt; // seconds since 2001-01-01 UTC

    QJsonObject toJson() const;
    static std::optional<Room> fromJson(const QJsonObject& object);
    RoomLayoutKind layoutKind(const std::optional<QString>& displayKey) const;
    QString windowSummary() const;
    // This room (read from the settings file) keeping what only the stored room knows: when it
    // was last entered and, where the same application sits at the same place, its window.
    Room adoptingRuntimeState(const Room& stored) const;
    friend bool operator==(const Room&, const Room&) = default;

    static bool isInRecencyOrder(const Room& a, const Room& b);
    static std::optional<Room> mostRecentlyEntered(const std::vector<Room>& rooms, const std::optional<QUuid>& excluding);
};

} // namespace kv
