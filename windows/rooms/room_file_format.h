#pragma once
// Rooms as settings.json carries them under "windowManagement.rooms": rendering a room and
// reading a hand-edited list back leniently, by the rules the other window-management lists
// follow. Pure functions.

#include "windows/rooms/room.h"
#include "windows/window_management_file_format.h"

namespace kv::WindowManagementFileFormat {

// None when the value is no array.
std::optional<Decoded<Room>> decodeRooms(const SettingsFileJSON& value);
SettingsFileJSON roomValue(const Room& room, const std::optional<QString>& shortcut, const std::optional<QString>& alias);
SettingsFileJSON roomWindowValue(const RoomWindow& window);

} // namespace kv::WindowManagementFileFormat
