#pragma once
// The user's rooms in the Window Management pane: whether the launcher lists them, one row per
// room (alias, shortcut, enter, delete, shown in the launcher) and the button that starts a
// new room. Entering, creating and deleting are the main application's to do: they travel over
// the link, and the list follows the shared store. Main thread only.

#include <QString>

#include <optional>

class QWidget;

namespace kv {

class SettingsForm;
struct Room;
struct SettingsEnvironment;

// The row's second line: the window count and the layout the room takes on the display rooms use.
QString roomSettingsSubtitle(const Room& room, const std::optional<QString>& displayKey);

// Adds the section to `form` and answers it; none without a room store in the environment.
QWidget* addRoomsSection(SettingsForm& form, SettingsEnvironment& environment);

} // namespace kv
