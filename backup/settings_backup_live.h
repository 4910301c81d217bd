#pragma once
// Taking a settings backup from the running program and applying one to it. Both run on the
// main thread and reach the stores through this narrow set; the item lists are restored through
// their owners, which also forget the shortcuts, favourites, hidden marks, aliases and learned
// ranking of items that a restore removes.

#include "backup/settings_backup.h"

#include <functional>
#include <vector>

namespace kv {

class AppSettings;
class HotKeyManager;
class CustomCommandStore;
class QuicklinkStore;
class CustomWindowSizeStore;
class WindowLayoutStore;
class FavoritesStore;
class VisibilityStore;
class AliasStore;
class PinnedEmojiStore;
struct CustomCommand;
struct Quicklink;
struct CustomWindowSize;
struct WindowLayout;
struct Room;
class RoomStore;

struct SettingsBackupStores {
    AppSettings& settings;
    HotKeyManager& hotKeys;
    CustomCommandStore& customCommands;
    QuicklinkStore& quicklinks;
    CustomWindowSizeStore& customWindowSizes;
    WindowLayoutStore& windowLayouts;
    FavoritesStore& favorites;
    VisibilityStore& visibility;
    AliasStore& aliases;
    PinnedEmojiStore& pinnedEmoji;
    QString home;
    // Replace the whole list; each returns the number of items held (written) afterwards.
    std::function<int(const std::vector<CustomCommand>&)> restoreCustomCommands;
    std::function<int(const std::vector<Quicklink>&)> restoreQuicklinks;
    std::function<int(const std::vector<CustomWindowSize>&)> restoreCustomWindowSizes;
    std::function<int(const std::vector<WindowLayout>&)> restoreWindowLayouts;
    // Where a failure the user must hear of goes (a quicklink database that could not be
    // written); none: nowhere.
    QStringList* problems = nullptr;
    // Rooms, while the program has them; their list is replaced whole like the others.
    const RoomStore* rooms = nullptr;
    std::function<int(const std::vector<Room>&)> restoreRooms;
};

SettingsBackup captureSettingsBackup(const SettingsBackupStores& stores);
// Settings values one by one when valid, then the item lists, the shortcuts (skipping any that
// clashes with one in force), and the launcher lists; adds what it did to `summary`.
void applySettingsBackup(const SettingsBackup& record, SettingsBackupStores& stores, SettingsBackup::ApplySummary& summary);
// The values alone; the number assigned.
std::int64_t applySettingsData(const SettingsBackup::SettingsData& data, AppSettings& settings, const QString& home);

} // namespace kv
