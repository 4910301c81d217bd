#pragma once
// The launcher's records in settings.json: for each application, settings panel, system action
// and built-in command its shortcut, alias and whether it shows in the launcher. Nothing is
// stored here; a read renders what the alias, visibility and hot key stores hold, a write
// applies a section back to them. Records of applications that are not installed yet wait in
// user defaults ("launcherWaitingRecords") until a scan finds them.
//
// The file is the whole truth of a section: an installed item it does not name returns to no
// shortcut, no alias and shown; a name it cannot apply is reported, except names of applications
// and panels that may be installed later, which wait. Main thread only.

#include "hotkeys/hot_key_action.h"
#include "launcher/app_entry.h"
#include "launcher/launcher_file_format.h"
#include "settings/settings_file_key.h"
#include "settings/settings_file_stores.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class AliasStore;
class HotKeyManager;
class HotKeySettingsFile;
class UserDefaults;
class VisibilityStore;

// The hot key side of the records, so that tests can stand in for the hot key manager.
class LauncherShortcuts {
public:
    struct Wanted {
        HotKeyAction action;
        std::optional<QString> text; // nothing removes the shortcut
        QString label;
    };
    virtual ~LauncherShortcuts() = default;
    // The action's binding in the settings file's shortcut text, or nothing.
    virtual std::optional<QString> shortcutText(const HotKeyAction& action) const = 0;
    // Payloads of the actions of `kind` that have a binding (bound applications or panels).
    virtual QStringList boundPayloads(HotKeyAction::Kind kind) const = 0;
    // Removals happen at once, new shortcuts are queued for applyChanges.
    virtual SettingsFileIssues resolve(const std::vector<Wanted>& wanted, SettingsFileKey key) = 0;
    virtual SettingsFileIssues applyChanges() = 0;
    [[nodiscard]] virtual Subscription observe(std::function<void()> callback) = 0;
};

// The real side: the hot key manager's bindings through the shared settings-file object.
class HotKeyLauncherShortcuts final : public LauncherShortcuts {
public:
    HotKeyLauncherShortcuts(HotKeyManager& manager, HotKeySettingsFile& file) : m_manager(manager), m_file(file) {}
    std::optional<QString> shortcutText(const HotKeyAction& action) const override;
    QStringList boundPayloads(HotKeyAction::Kind kind) const override;
    SettingsFileIssues resolve(const std::vector<Wanted>& wanted, SettingsFileKey key) override;
    SettingsFileIssues applyChanges() override;
    Subscription observe(std::function<void()> callback) override;

private:
    HotKeyManager& m_manager;
    HotKeySettingsFile& m_file;
};

class LauncherSettingsFileStore final : public LauncherSettingsFile {
public:
    static constexpr const char* kWaitingRecordsKey = "launcherWaitingRecords";

    enum class ItemKind { app, settingsPane, systemAction, command };
    struct Item {
        QString name;
        QString preferenceKey;
        std::optional<HotKeyAction> action;
    };
    using Record = LauncherFileFormat::Record;

    using InstalledEntries = std::function<std::vector<AppEntry>()>;
    LauncherSettingsFileStore(InstalledEntries installedEntries, AliasStore& aliases, VisibilityStore& visibility,
                              LauncherShortcuts& shortcuts, UserDefaults& defaults);

    // LauncherSettingsFile
    bool kindEnabled(LauncherEntryKind kind) const override;
    void setKindEnabled(bool enabled, LauncherEntryKind kind) override;
    SettingsFileJSON readEntries(SettingsFileKey key) const override;
    SettingsFileIssues writeEntries(SettingsFileKey key, const SettingsFileJSON& value) override;
    SettingsFileIssues applyWaitingRecords() override { return adoptWaitingRecords(); }
    Subscription observe(std::function<void()> callback) override;

    // After each application scan: records whose application or panel is now installed are
    // applied, then the queued shortcuts.
    SettingsFileIssues adoptWaitingRecords();

    // The fifteen entry sections, in file order.
    static const std::vector<SettingsFileKey>& entrySections();
    // The fixed items of "systemActions.actions" and the command sections; empty for the rest.
    static std::vector<Item> sectionItems(SettingsFileKey key);
    const std::map<QString, Record>& waitingRecords(SettingsFileKey key) const;

private:
    struct BundleRecords {
        std::set<QString> applied;
        std::map<QString, Record> waiting;
    };

    std::optional<ItemKind> kindOf(SettingsFileKey key) const;
    std::set<QString> knownBundleIDs(SettingsFileKey key) const;
    static std::vector<Item> bundleItems(SettingsFileKey key, const std::set<QString>& ids);
    Record currentRecord(const Item& item) const;
    std::vector<std::pair<QString, Record>> currentRecords(const std::vector<Item>& items) const;
    SettingsFileIssues applyRecords(const std::map<QString, Record>& records, const std::vector<Item>& items,
                                    ItemKind kind, SettingsFileKey key);
    SettingsFileIssues writeItems(SettingsFileKey key, ItemKind kind, const SettingsFileJSON& value);
    SettingsFileIssues writeBundles(SettingsFileKey key, ItemKind kind, const SettingsFileJSON& value);
    void loadWaitingRecords();
    void saveWaitingRecords();

    InstalledEntries m_installedEntries;
    AliasStore& m_aliases;
    VisibilityStore& m_visibility;
    LauncherShortcuts& m_shortcuts;
    UserDefaults& m_defaults;
    std::map<SettingsFileKey, BundleRecords> m_bundleRecords;
};

} // namespace kv
