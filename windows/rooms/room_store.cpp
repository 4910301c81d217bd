/*
 * Supplies the room rules for a generic record store and the lookups built on it. The constructor
 * hands the base two functions: validatedRoom(), which answers with an error, and cleaned(), which
 * drops unusable windows and gives nothing for a room left without any. Edits to a single field
 * copy the whole list, change the copy and pass it to replaceAll().
 */
#include "windows/rooms/room_store.h"

namespace kv {

namespace {

std::expected<Room, RoomValidationError> validatedRoom(const Room& room, const std::vector<Room>& stored)
{
    Room r = room;
    r.name = room.name.trimmed();
    r.windows.clear();
    for (const RoomWindow& w : room.windows)
        if (auto clean = w.cleaned())
            r.windows.push_back(*clean);
    // The name is judged before the windows, so a room that fails on both reports its name.
    if (r.name.isEmpty())
        return std::unexpected(RoomValidationError::emptyName);
    if (r.name.contains(QChar(0)))
        return std::unexpected(RoomValidationError::invalidCharacter);
    if (r.windows.empty())
        return std::unexpected(RoomValidationError::noWindows);
    // The identifier test lets a stored room keep its own name when it is updated.
    for (const Room& other : stored)
        if (other.id != r.id && other.name.compare(r.name, Qt::CaseInsensitive) == 0)
            return std::unexpected(RoomValidationError::duplicateName);
    return r;
}

} // namespace

std::optional<Room> RoomStore::cleaned(const Room& room)
{
    Room r = room;
    r.name = room.name.trimmed();
    r.windows.clear();
    for (const RoomWindow& w : room.windows)
        if (auto clean = w.cleaned())
            r.windows.push_back(*clean);
    if (r.windows.empty())
        return std::nullopt;
    return r;
}

RoomStore::RoomStore(UserDefaults& defaults, QString unreadableCopyPath)
    : NamedRecordStore(defaults, QString::fromLatin1(defaultsKey), std::move(unreadableCopyPath), &validatedRoom, &RoomStore::cleaned)
{
}

// The result points into the stored list, so it must not be kept across a change to that list.
// Null when no name matches.
const Room* RoomStore::room(const QString& named) const
{
    const QString wanted = named.trimmed();
    for (const Room& r : rooms())
        if (r.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

std::vector<std::uint32_t> RoomStore::claimedWindowIDs(const std::optional<QUuid>& excluding) const
{
    std::vector<std::uint32_t> claimed;
    for (const Room& r : rooms())
        if (!excluding || r.id != *excluding)
            for (const RoomWindow& w : r.windows)
                if (w.windowID)
                    claimed.push_back(*w.windowID);
    return claimed;
}

// An unknown identifier leaves the list alone and writes nothing.
void RoomStore::markEntered(const QUuid& id, double secondsSince2001)
{
    std::vector<Room> list = rooms();
    for (Room& r : list)
        if (r.id == id) {
            r.lastEnteredAt = secondsSince2001;
            replaceAll(std::move(list));
            return;
        }
}

void RoomStore::setLayout(RoomLayoutKind kind, const QString& displayKey, const QUuid& id)
{
    std::vector<Room> list = rooms();
    for (Room& r : list)
        if (r.id == id) {
            // Lower case gives a display one entry however the caller spells its key: "ABC" and
            // "abc" set the same layout.
            r.layoutsByDisplay[displayKey.toLower()] = kind;
            replaceAll(std::move(list));
            return;
        }
}

std::expected<void, RoomValidationError> RoomStore::save(const Room& room)
{
    // A room deleted while it was being edited comes back under its identifier.
    if (this->room(room.id))
        return update(room);
    return add(room);
}

} // namespace kv
