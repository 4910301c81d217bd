#pragma once
// The user's rooms, kept in user defaults under "windowRooms": names trimmed, unusable windows
// dropped, rooms without windows dropped, no two with one identifier or one name in any letter
// case, sorted by name. Both processes keep one. Main thread.

#include "windows/named_record_store.h"
#include "windows/rooms/room.h"

namespace kv {

class RoomStore : public NamedRecordStore<Room, RoomValidationError> {
public:
    static constexpr const char* defaultsKey = "windowRooms";

    RoomStore(UserDefaults& defaults, QString unreadableCopyPath);

    const std::vector<Room>& rooms() const { return records(); }
    const Room* room(const QUuid& id) const { return record(id); }
    // Trimmed, compared without regard to case.
    const Room* room(const QString& named) const;
    // The window numbers remembered by every other room.
    std::vector<std::uint32_t> claimedWindowIDs(const std::optional<QUuid>& excluding) const;
    void markEntered(const QUuid& id, double secondsSince2001);
    void setLayout(RoomLayoutKind kind, const QString& displayKey, const QUuid& id);
    // Adds the room, or replaces the stored one with its identifier.
    std::expected<void, RoomValidationError> save(const Room& room);

    static std::optional<Room> cleaned(const Room& room);
};

} // namespace kv
