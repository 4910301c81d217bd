#pragma once
// The stores the settings file binds that the main application joins to the file here:
// - the quick-action setting the file shows, the target language of the quick-action settings
//   store, so an edit of the file reaches the next translation and a language chosen in
//   Settings reaches the file;
// - the window-management values: the window commands' shortcuts and aliases live in the hot
//   key manager and the alias store, custom sizes, layouts and rooms in their stores with
//   theirs. Before the room store exists (it is built by a start step) the rooms are kept as the
//   file last gave them (in user defaults), so a file that holds them is never rewritten
//   without them.
// Main thread only.

#include "settings/settings_file_stores.h"

#include "hotkeys/hot_key_action.h"
#include "platform/observable.h"

#include <QUuid>

#include <functional>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class AliasStore;
class QuickActionSettingsStore;
class CustomWindowSizeStore;
class RoomStore;
class LauncherShortcuts;
class WindowLayoutStore;
class UserDefaults;

class DefaultsQuickActionSettingsFile {
public:
    // Only keeps the reference: the store may be built after it.
    explicit DefaultsQuickActionSettingsFile(QuickActionSettingsStore& settings);
    QuickActionSettingsFileStore& store() { return m_store; }

private:
    QuickActionSettingsFileStore m_store;
};

class KeptWindowManagementSettingsFile final : public WindowManagementSettingsFile {
public:
    static constexpr const char* kDefaultsKey = "settingsFileWindowManagement";

    // Only keeps the references: the stores may be built after it.
    KeptWindowManagementSettingsFile(UserDefaults& defaults, LauncherShortcuts& shortcuts, AliasStore& aliases,
                                     CustomWindowSizeStore& sizes, WindowLayoutStore& layouts, std::function<RoomStore*()> rooms)
        : m_defaults(defaults), m_shortcuts(shortcuts), m_aliases(aliases), m_sizes(sizes), m_layouts(layouts),
          m_rooms(std::move(rooms))
    {
    }
    SettingsFileJSON read(SettingsFileKey key) const override;
    SettingsFileIssues write(SettingsFileKey key, const SettingsFileJSON& value) override;
    Subscription observe(std::function<void()> callback) override;

private:
    SettingsFileJSON commandShortcuts() const;
    SettingsFileJSON commandAliases() const;
    SettingsFileIssues applyCommandShortcuts(SettingsFileKey key, const SettingsFileJSON& value);
    SettingsFileIssues applyCommandAliases(SettingsFileKey key, const SettingsFileJSON& value);
    SettingsFileJSON customSizes() const;
    SettingsFileJSON layouts() const;
    bool isUnboundKeptValue(SettingsFileKey key, const SettingsFileJSON& value);
    SettingsFileIssues applyCustomSizes(SettingsFileKey key, const SettingsFileJSON& value);
    SettingsFileIssues applyLayouts(SettingsFileKey key, const SettingsFileJSON& value);
    SettingsFileJSON rooms(const RoomStore& store) const;
    SettingsFileIssues applyRooms(RoomStore& store, SettingsFileKey key, const SettingsFileJSON& value);
    struct Record {
        QUuid id;
        QString name;
        QString entryID;
    };
    SettingsFileIssues applyRecordShortcutsAndAliases(const std::map<QUuid, std::optional<QString>>& shortcuts,
                                                      const std::map<QUuid, std::optional<QString>>& aliases,
                                                      const std::vector<Record>& records, const std::set<QString>& previousEntries,
                                                      HotKeyAction::Kind kind, SettingsFileKey key, const QString& labelPrefix);

    UserDefaults& m_defaults;
    LauncherShortcuts& m_shortcuts;
    AliasStore& m_aliases;
    CustomWindowSizeStore& m_sizes;
    WindowLayoutStore& m_layouts;
    std::function<RoomStore*()> m_rooms;
    ObserverList<> m_observers;
};

} // namespace kv
