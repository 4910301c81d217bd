#pragma once
// GNOME Shell's overview, which it shows at every login and which holds the keyboard while up.

class QDBusConnection;

namespace kv {

// Asks GNOME Shell on `bus` to close its overview (its "OverviewActive" property); nothing
// happens where it is closed already or GNOME Shell is not running. Never waits.
void leaveGnomeShellOverview(const QDBusConnection& bus);

} // namespace kv
