/*
 * Moves settings records between the running app and the backup. Capture reads the settings
 * through a table of accessors, the shortcuts from the manager and the items from their stores;
 * apply goes the other way and adds what it did to a summary. Both directions share the accessor
 * table and the same rules for naming a bound action, which keeps a captured record applicable.
 * Applying runs in a fixed order, with settings first, then items, then shortcuts, since a
 * shortcut is accepted only if its item can be found. Single values that cannot be used are
 * skipped, not treated as a failure of the whole.
 */
#include "backup/settings_backup_live.h"

#include "backup/backup_messages.h"

#include "windows/rooms/room_store.h"

#include "commands/custom_command.h"
#include "emoji/emoji_stores.h"
#include "hotkeys/hot_key_binding.h"
#include "hotkeys/hot_key_manager.h"
#include "launcher/alias_store.h"
#include "launcher/apps/application_scan.h"
#include "launcher/favorites_store.h"
#include "launcher/visibility_store.h"
#include "quicklinks/quicklink.h"
#include "quicklinks/quicklink_store.h"
#include "settings/app_settings.h"
#include "system/system_action.h"
#include "windows/custom_window_size.h"
#include "windows/custom_window_size_store.h"
#include "windows/window_layout_store.h"
#include "windows/window_command.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <type_traits>

namespace kv {

namespace {

// Writes a choice as its raw value, as text or as a number depending on the raw type of the enum.
// The branch is chosen at compile time, so each instance contains only the conversion that fits.
// The length is passed along because a string_view need not end in a zero byte.
template <typename E>
QJsonValue choiceJson(E value)
{
    const auto raw = rawValue(value);
    if constexpr (std::is_same_v<RawOf<E>, std::string_view>)
        return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    else
        return static_cast<qint64>(raw);
}

// The reverse of choiceJson. A value of the wrong JSON type or a raw value that no enumerator has
// returns false and leaves the setting as it was, so a record with a choice unknown to this app
// loses only that one setting.
template <typename E>
bool assignChoice(Setting<E>& setting, const QJsonValue& value)
{
    std::optional<E> choice;
    if constexpr (std::is_same_v<RawOf<E>, std::string_view>) {
        if (!value.isString())
            return false;
        // Kept in a named local because the string_view made from it owns no bytes and needs them
        // alive during the lookup.
        const QByteArray text = value.toString().toUtf8();
        choice = fromRawValue<E>(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    } else {
        if (!value.isDouble())
            return false;
        choice = fromRawValue<E>(static_cast<RawOf<E>>(value.toDouble()));
    }
    if (!choice)
        return false;
    setting.set(*choice);
    return true;
}

// Does not check types: a value that is not an array gives an empty list, and an element that is
// not text gives an empty string. It relies on isStrings having passed when the record was
// decoded.
QStringList textsOf(const QJsonValue& value)
{
    QStringList texts;
    for (const QJsonValue& element : value.toArray())
        texts << element.toString();
    return texts;
}

// How one setting is read from and written to the live settings. `apply` returns whether it
// assigned something, and that answer is what applySettingsData counts. `home` is passed to each
// entry for the sake of searchScopes, the one that uses it.
struct SettingAccess {
    std::function<QJsonValue(const AppSettings&)> capture;
    std::function<bool(AppSettings&, const QJsonValue&, const QString& home)> apply;
};

// Looked up by the names in settingsDataKeys; a name found in only one of the two tables is passed
// over without a message. The backup name and the member may differ, as with popToRootSeconds and
// popToRootTimeout, so renaming a member must not change the name in quotes, or existing backups
// lose that setting. The four features that ask the user first have an `apply` that does nothing
// and returns false; featuresToSwitchOn deals with them.
const std::map<QString, SettingAccess>& settingAccess()
{
    // The lambda fills the map once, when the static is initialised, and later calls return the
    // same map. The entries capture nothing and get the settings as an argument, so they hold for
    // whichever AppSettings is passed.
    static const std::map<QString, SettingAccess> table = [] {
        std::map<QString, SettingAccess> t;
// For switches. It always reports success, as the type was checked on decoding; toBool would turn
// a value of another type into false.
#define KV_BACKUP_BOOL(key, member)                                                                              \
    t[QStringLiteral(key)] = {[](const AppSettings& s) { return QJsonValue(s.member.value()); },                 \
                              [](AppSettings& s, const QJsonValue& v, const QString&) {                          \
                                  s.member.set(v.toBool());                                                      \
                                  return true;                                                                   \
                              }};
// For enums, both textual and numeric. This is the macro whose `apply` can fail, because a raw
// value may be unknown to assignChoice.
#define KV_BACKUP_CHOICE(key, member)                                                                            \
    t[QStringLiteral(key)] = {[](const AppSettings& s) { return choiceJson(s.member.value()); },                 \
                              [](AppSettings& s, const QJsonValue& v, const QString&) { return assignChoice(s.member, v); }};
// For lists of texts that are stored as they are. A list whose entries need checking or conversion
// gets an entry of its own, like compactBarCommands and searchScopes.
#define KV_BACKUP_LIST(key, member)                                                                              \
    t[QStringLiteral(key)] = {[](const AppSettings& s) { return QJsonValue(QJsonArray::fromStringList(s.member.value())); }, \
                              [](AppSettings& s, const QJsonValue& v, const QString&) {                          \
                                  s.member.set(textsOf(v));                                                      \
                                  return true;                                                                   \
                              }};
        KV_BACKUP_BOOL("clipboardEnabled", clipboardEnabled)
        KV_BACKUP_CHOICE("clipboardRetentionDays", clipboardRetention)
        KV_BACKUP_LIST("clipboardDisabledApps", clipboardDisabledApps)
        KV_BACKUP_CHOICE("clipboardDefaultAction", clipboardDefaultAction)
        KV_BACKUP_BOOL("launchAtLogin", launchAtLogin)
        KV_BACKUP_CHOICE("hyperKey", hyperKey)
        KV_BACKUP_BOOL("hyperKeyIncludesShift", hyperKeyIncludesShift)
        KV_BACKUP_CHOICE("hyperKeyQuickPress", hyperKeyQuickPress)
        KV_BACKUP_BOOL("hyperKeySecureInputCompatibility", hyperKeySecureInputCompatibility)
        KV_BACKUP_CHOICE("emojiSkinTone", emojiSkinTone)
        KV_BACKUP_CHOICE("emojiGridColumns", emojiGridColumns)
        KV_BACKUP_BOOL("showInMenuBar", showInMenuBar)
        KV_BACKUP_BOOL("automaticallyCheckForUpdates", automaticallyCheckForUpdates)
        KV_BACKUP_CHOICE("popToRootSeconds", popToRootTimeout)
        KV_BACKUP_CHOICE("escapeKeyBehavior", escapeKeyBehavior)
        KV_BACKUP_CHOICE("interfaceSize", interfaceSize)
        KV_BACKUP_CHOICE("appearance", appearance)
        KV_BACKUP_CHOICE("language", language)
        KV_BACKUP_CHOICE("calcNumberStyle", calcNumberStyle)
        KV_BACKUP_BOOL("compactMode", compactMode)
        t[QStringLiteral("compactBarCommands")] = {
            [](const AppSettings& s) {
                // Commands are written as their raw texts, not as positions in the enum, so
                // reordering the enumerators does not change the meaning of a backup.
                QJsonArray ids;
                for (CommandID command : s.compactBarCommands.value())
                    ids.append(choiceJson(command));
                return QJsonValue(ids);
            },
            [](AppSettings& s, const QJsonValue& v, const QString&) {
                // The list is built aside and set only when it is complete. One unknown command,
                // or a list that fitsCompactBar turns down, returns false and keeps the current
                // bar; with three commands of which one is unknown, the other two are not applied
                // either.
                std::vector<CommandID> commands;
                for (const QString& text : textsOf(v)) {
                    const QByteArray raw = text.toUtf8();
                    const auto command = fromRawValue<CommandID>(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
                    if (!command)
                        return false;
                    commands.push_back(*command);
                }
                if (!fitsCompactBar(commands))
                    return false;
                s.compactBarCommands.set(std::move(commands));
                return true;
            }};
        t[QStringLiteral("searchScopes")] = {
            [](const AppSettings& s) { return QJsonValue(QJsonArray::fromStringList(s.searchScopes.value())); },
            [](AppSettings& s, const QJsonValue& v, const QString& home) {
                // Scopes pass through abbreviatedPaths with the home folder given by the caller,
                // so the stored form depends on `home` as well as on the record. fileSearchScopes,
                // in contrast, is stored unchanged.
                s.searchScopes.set(abbreviatedPaths(textsOf(v), home));
                return true;
            }};
        KV_BACKUP_BOOL("launcherShowsSuggestions", launcherShowsSuggestions)
        KV_BACKUP_CHOICE("rootSearchSensitivity", rootSearchSensitivity)
        KV_BACKUP_BOOL("openOnCursorScreen", openOnCursorScreen)
        KV_BACKUP_BOOL("paletteDraggable", paletteDraggable)
        KV_BACKUP_BOOL("animationsEnabled", animationsEnabled)
        KV_BACKUP_CHOICE("iconStyle", iconStyle)
        KV_BACKUP_BOOL("fileSearchEnabled", fileSearchEnabled)
        KV_BACKUP_LIST("fileSearchScopes", fileSearchScopes)
        KV_BACKUP_LIST("fileSearchIgnorePatterns", fileSearchIgnorePatterns)
        KV_BACKUP_LIST("fileSearchRemovedDefaultPatterns", fileSearchRemovedDefaultPatterns)
        KV_BACKUP_BOOL("fileSearchShowInLauncher", fileSearchShowInLauncher)
        KV_BACKUP_BOOL("fileSearchIncludesHiddenFiles", fileSearchIncludesHiddenFiles)
        KV_BACKUP_BOOL("notesEnabled", notesEnabled)
        KV_BACKUP_BOOL("notesRendersMarkdown", notesRendersMarkdown)
        KV_BACKUP_BOOL("notesShowsFormattingBar", notesShowsFormattingBar)
        KV_BACKUP_BOOL("notesShowsInMenuBar", notesShowsInMenuBar)
        KV_BACKUP_BOOL("customCommandsEnabled", customCommandsEnabled)
        KV_BACKUP_BOOL("customCommandsShowInLauncher", customCommandsShowInLauncher)
        KV_BACKUP_BOOL("snippetsShowInLauncher", snippetsShowInLauncher)
        KV_BACKUP_CHOICE("snippetDefaultAction", snippetDefaultAction)
        KV_BACKUP_BOOL("navigationEnabled", navigationEnabled)
        KV_BACKUP_LIST("menuSearchDisabledApps", menuSearchDisabledApps)
        KV_BACKUP_BOOL("menuSearchShowsAppleMenu", menuSearchShowsAppleMenu)
        KV_BACKUP_BOOL("windowManagementEnabled", windowManagementEnabled)
        KV_BACKUP_BOOL("windowManagementShowInLauncher", windowManagementShowInLauncher)
        t[QStringLiteral("windowGap")] = {[](const AppSettings& s) { return QJsonValue(static_cast<qint64>(s.windowGap.value())); },
                                          [](AppSettings& s, const QJsonValue& v, const QString&) {
                                              // The cast cannot overflow for a decoded record,
                                              // since isInteger has already limited the value to
                                              // whole numbers within 9.2e18 on either side of
                                              // zero.
                                              s.windowGap.set(static_cast<std::int64_t>(v.toDouble()));
                                              return true;
                                          }};
        KV_BACKUP_CHOICE("windowCycle", windowCycle)
        KV_BACKUP_BOOL("windowWrapsDisplays", windowWrapsDisplays)
        KV_BACKUP_BOOL("windowKeepsProportions", windowKeepsProportions)
        KV_BACKUP_BOOL("windowLayoutsShowInLauncher", windowLayoutsShowInLauncher)
        KV_BACKUP_BOOL("windowRoomsShowInLauncher", windowRoomsShowInLauncher)
        KV_BACKUP_BOOL("quicklinksEnabled", quicklinksEnabled)
        KV_BACKUP_BOOL("extensionsShowInLauncher", extensionsShowInLauncher)
        KV_BACKUP_BOOL("quicklinksShowInLauncher", quicklinksShowInLauncher)
        KV_BACKUP_BOOL("appleShortcutsEnabled", appleShortcutsEnabled)
        KV_BACKUP_BOOL("quicklinkOpensNewWindow", quicklinkOpensNewWindow)
        KV_BACKUP_BOOL("quicklinkPassesSelectedText", quicklinkPassesSelectedText)
        KV_BACKUP_BOOL("quicklinkConfirmsBeforeDelete", quicklinkConfirmsBeforeDelete)
        KV_BACKUP_BOOL("calendarShowInLauncher", calendarShowInLauncher)
        KV_BACKUP_CHOICE("calendarLauncherLimit", calendarLauncherLimit)
        KV_BACKUP_CHOICE("calendarSpan", calendarSpan)
        KV_BACKUP_CHOICE("joinWindowMinutes", joinWindowMinutes)
        KV_BACKUP_BOOL("autoJoinConfirms", autoJoinConfirms)
        KV_BACKUP_BOOL("autoJoinNamedProvidersOnly", autoJoinNamedProvidersOnly)
        KV_BACKUP_CHOICE("menuBarEvents", menuBarEvents)
        KV_BACKUP_CHOICE("calendarMenuBarDisplay", calendarMenuBarDisplay)
        KV_BACKUP_BOOL("menuBarLinkedEventsOnly", menuBarLinkedEventsOnly)
        KV_BACKUP_BOOL("calendarMenuBarHidesWhenEmpty", calendarMenuBarHidesWhenEmpty)
        KV_BACKUP_CHOICE("hideCurrentEvent", hideCurrentEvent)
        KV_BACKUP_BOOL("supportReminders", supportRemindersEnabled)
        KV_BACKUP_BOOL("aiEnabled", aiEnabled)
        KV_BACKUP_BOOL("mcpEnabled", mcpEnabled)
#define KV_BACKUP_ASKED(key, member)                                                                             \
    t[QStringLiteral(key)] = {[](const AppSettings& s) { return QJsonValue(s.member.value()); },                 \
                              [](AppSettings&, const QJsonValue&, const QString&) { return false; }};
        KV_BACKUP_ASKED("calendarEnabled", calendarEnabled)
        KV_BACKUP_ASKED("dictationEnabled", dictationEnabled)
        KV_BACKUP_ASKED("quickActionsEnabled", quickActionsEnabled)
        KV_BACKUP_ASKED("extensionsEnabled", extensionsEnabled)
#undef KV_BACKUP_ASKED
#undef KV_BACKUP_BOOL
#undef KV_BACKUP_CHOICE
#undef KV_BACKUP_LIST
        return t;
    }();
    return table;
}

// Compares whole actions with the built-in list instead of keeping a second list of names. Capture
// and apply both ask here, so a command outside that list is neither saved nor assigned.
bool isBindableCommand(const QString& raw)
{
    const HotKeyAction action = HotKeyAction::command(raw);
    const auto& builtIn = HotKeyAction::builtInActions();
    return std::find(builtIn.begin(), builtIn.end(), action) != builtIn.end();
}

// Gives one spelling to the ids used as map keys: 36 characters, lower case, no braces. uuidKey
// expects the same length when the key is read back.
QString lowerUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// The map key of a bound action, with its group; none for kinds a backup does not carry.
std::optional<std::pair<std::optional<SettingsBackup::BindingMap> SettingsBackup::HotkeyBackup::*, QString>>
groupOf(const HotKeyAction& action)
{
    using H = SettingsBackup::HotkeyBackup;
    using K = HotKeyAction::Kind;
    // The result names a group by a pointer to member, so the caller can pick the matching map in
    // its own record. Kinds with a payload use it as the key, while kinds tied to a user's item
    // use the item's id. The palette shortcut ends up in the default because it is a single field
    // and not a map; the capture handles it before it calls this.
    switch (action.kind()) {
    case K::command:
        if (!isBindableCommand(action.payload()))
            return std::nullopt;
        return std::pair{&H::commands, action.payload()};
    case K::app: return std::pair{&H::apps, action.payload()};
    case K::settingsPane: return std::pair{&H::panes, action.payload()};
    case K::customCommand: return std::pair{&H::customCommands, lowerUuid(action.uuid())};
    case K::systemAction: return std::pair{&H::systemActions, action.payload()};
    case K::windowCommand: return std::pair{&H::windowCommands, action.payload()};
    case K::quicklink: return std::pair{&H::quicklinks, lowerUuid(action.uuid())};
    case K::windowLayout: return std::pair{&H::windowLayouts, lowerUuid(action.uuid())};
    case K::windowRoom: return std::pair{&H::windowRooms, lowerUuid(action.uuid())};
    case K::customWindowSize: return std::pair{&H::customWindowSizes, lowerUuid(action.uuid())};
    default: return std::nullopt;
    }
}

// fromString gives a null id for malformed text, so one test covers that and the all-zero id. It
// also accepts a form in braces, which is 38 characters long; the length test turns that away.
std::optional<QUuid> uuidKey(const QString& key)
{
    const QUuid id = QUuid::fromString(key);
    if (id.isNull() || key.size() != 36)
        return std::nullopt;
    return id;
}

// Assigns shortcuts one by one and returns how many were set. It does not clear existing bindings
// first, so actions that the record does not mention get no call here. Entries whose key, item or
// binding does not hold up are left out of the count without a message.
std::int64_t applyHotkeys(const SettingsBackup::HotkeyBackup& hotkeys, SettingsBackupStores& stores)
{
    HotKeyManager& manager = stores.hotKeys;
    std::int64_t applied = 0;
    // Each binding is tested against the manager as it stands at that moment, including those set
    // earlier in this run. If a command and a quicklink in the record want the same keys, the
    // command is set first, and the quicklink is skipped if the manager then reports a conflict.
    auto assign = [&](const HotKeyAction& action, const QJsonObject& json) {
        const auto binding = HotKeyBinding::fromJson(json);
        if (!binding || manager.conflictDescription(*binding, action, false))
            return;
        manager.setBinding(*binding, action);
        ++applied;
    };
    if (hotkeys.togglePalette)
        assign(HotKeyAction::togglePalette(), *hotkeys.togglePalette);
    using Make = std::function<std::optional<HotKeyAction>(const QString&)>;
    const QuicklinkStore& quicklinks = stores.quicklinks;
    // Each row pairs a group with the function that turns its key back into an action, or into
    // none when the target does not exist. The order of the rows is also the order of precedence,
    // as earlier groups claim their keys first. App and pane keys are taken without a lookup,
    // whereas ids must belong to an item that is already in its store.
    const std::pair<const std::optional<SettingsBackup::BindingMap>*, Make> groups[] = {
        {&hotkeys.commands,
         [](const QString& key) -> std::optional<HotKeyAction> {
             if (!isBindableCommand(key))
                 return std::nullopt;
             return HotKeyAction::command(key);
         }},
        {&hotkeys.apps, [](const QString& key) -> std::optional<HotKeyAction> { return HotKeyAction::app(key); }},
        {&hotkeys.panes, [](const QString& key) -> std::optional<HotKeyAction> { return HotKeyAction::settingsPane(key); }},
        {&hotkeys.customCommands,
         [&stores](const QString& key) -> std::optional<HotKeyAction> {
             const auto id = uuidKey(key);
             if (!id || !stores.customCommands.findCommand(*id))
                 return std::nullopt;
             return HotKeyAction::customCommand(*id);
         }},
        {&hotkeys.systemActions,
         [](const QString& key) -> std::optional<HotKeyAction> {
             if (!SystemAction::idFromRaw(key))
                 return std::nullopt;
             return HotKeyAction::systemAction(key);
         }},
        {&hotkeys.windowCommands,
         [](const QString& key) -> std::optional<HotKeyAction> {
             if (!WindowCommand::idFromRaw(key))
                 return std::nullopt;
             return HotKeyAction::windowCommand(key);
         }},
        {&hotkeys.windowLayouts,
         [&stores](const QString& key) -> std::optional<HotKeyAction> {
             const auto id = uuidKey(key);
             if (!id || !stores.windowLayouts.layout(*id))
                 return std::nullopt;
             return HotKeyAction::windowLayout(*id);
         }},
        {&hotkeys.windowRooms,
         [&stores](const QString& key) -> std::optional<HotKeyAction> {
             const auto id = uuidKey(key);
             // The room store is a pointer and may be null, so it is tested before the lookup;
             // without it no room shortcut is applied.
             if (!id || !stores.rooms || !stores.rooms->room(*id))
                 return std::nullopt;
             return HotKeyAction::windowRoom(*id);
         }},
        {&hotkeys.customWindowSizes,
         [&stores](const QString& key) -> std::optional<HotKeyAction> {
             const auto id = uuidKey(key);
             if (!id || !stores.customWindowSizes.size(*id))
                 return std::nullopt;
             return HotKeyAction::customWindowSize(*id);
         }},
        {&hotkeys.quicklinks,
         [&quicklinks](const QString& key) -> std::optional<HotKeyAction> {
             const auto id = uuidKey(key);
             if (!id || !quicklinks.findQuicklink(*id))
                 return std::nullopt;
             return HotKeyAction::quicklink(*id);
         }},
    };
    // A map's entries in key order, so which of two clashing bindings wins never varies.
    for (const auto& [group, make] : groups) {
        // Tests the optional behind the pointer: an absent group is skipped, and an empty one
        // would simply give the inner loop nothing to do.
        if (!*group)
            continue;
        for (const auto& [key, binding] : **group)
            if (const auto action = make(key))
                assign(*action, binding);
    }
    return applied;
}

// Keeps the elements that decode, in their order, and drops the rest. A decoded record has passed
// the same decoders already, so normally nothing is dropped. T cannot be deduced from a lambda
// passed as a std::function, which is why callers name it, as in decodeAll<Room>.
template <typename T>
std::vector<T> decodeAll(const QJsonArray& array, const std::function<std::optional<T>(const QJsonObject&)>& decode)
{
    std::vector<T> list;
    for (const QJsonValue& element : array)
        if (auto item = decode(element.toObject()))
            list.push_back(std::move(*item));
    return list;
}

} // namespace

// Goes through the key table, not the map, because the map is sorted by name and would assign the
// settings in another order. Only successful assignments count: for a record with just aiEnabled
// and calendarEnabled the result is 1, since the calendar entry never assigns.
std::int64_t applySettingsData(const SettingsBackup::SettingsData& data, AppSettings& settings, const QString& home)
{
    std::int64_t assigned = 0;
    const auto& access = settingAccess();
    for (const SettingsDataKey& key : settingsDataKeys()) {
        const auto value = data.find(QLatin1String(key.key));
        if (value == data.end())
            continue;
        const auto it = access.find(QLatin1String(key.key));
        if (it != access.end() && it->second.apply(settings, value->second, home))
            ++assigned;
    }
    return assigned;
}

// Takes a full snapshot without changing the stores. Apart from the palette shortcut, the parts
// are engaged even when the app has nothing to put in them, so "none" is recorded as empty and not
// as absent; cutting the record to a category is left to slice.
SettingsBackup captureSettingsBackup(const SettingsBackupStores& stores)
{
    SettingsBackup record;
    SettingsBackup::SettingsData data;
    const auto& access = settingAccess();
    for (const SettingsDataKey& key : settingsDataKeys()) {
        const auto it = access.find(QLatin1String(key.key));
        if (it != access.end())
            data.emplace(QLatin1String(key.key), it->second.capture(stores.settings));
    }
    record.settings = std::move(data);

    SettingsBackup::HotkeyBackup hotkeys;
    // The groups have to be engaged before the loop below, which dereferences them without a test.
    // It also means that a group without shortcuts is saved as an empty object.
    hotkeys.commands.emplace();
    hotkeys.apps.emplace();
    hotkeys.panes.emplace();
    hotkeys.customCommands.emplace();
    hotkeys.systemActions.emplace();
    hotkeys.windowCommands.emplace();
    hotkeys.quicklinks.emplace();
    hotkeys.windowLayouts.emplace();
    hotkeys.windowRooms.emplace();
    hotkeys.customWindowSizes.emplace();
    for (const auto& [action, binding] : stores.hotKeys.bindings()) {
        if (action.kind() == HotKeyAction::Kind::togglePalette) {
            hotkeys.togglePalette = binding.toJson();
            continue;
        }
        // Bindings of kinds that groupOf does not know are left out of the record. emplace keeps
        // the first entry if two actions should ever give the same key.
        if (const auto group = groupOf(action))
            (hotkeys.*(group->first))->emplace(group->second, binding.toJson());
    }
    record.hotkeys = std::move(hotkeys);

    QJsonArray commands;
    for (const CustomCommand& command : stores.customCommands.commands())
        commands.append(encodeCustomCommand(command));
    record.customCommands = commands;
    QJsonArray quicklinks;
    for (const Quicklink& quicklink : stores.quicklinks.list())
        quicklinks.append(quicklink.toJson());
    record.quicklinks = quicklinks;
    QJsonArray layouts;
    for (const WindowLayout& layout : stores.windowLayouts.layouts())
        layouts.append(layout.toJson());
    record.windowLayouts = layouts;
    QJsonArray rooms;
    // Without a room store the array stays empty, and the record still carries it as an engaged
    // field.
    if (stores.rooms)
        for (const Room& room : stores.rooms->rooms())
            rooms.append(room.toJson());
    record.windowRooms = rooms;
    QJsonArray sizes;
    for (const CustomWindowSize& size : stores.customWindowSizes.sizes())
        sizes.append(size.toJson());
    record.customWindowSizes = sizes;
    record.favoriteApps = stores.favorites.keys();
    // Items hidden one by one and whole kinds switched off are kept as two lists, which the record
    // can also carry separately; applySettingsBackup copes with either one missing.
    QStringList hidden, kinds;
    for (const QString& key : stores.visibility.hiddenItemKeys())
        hidden << key;
    for (const QString& kind : stores.visibility.disabledKinds())
        kinds << kind;
    record.hiddenLauncherItems = hidden;
    record.hiddenLauncherKinds = kinds;
    record.launcherAliases = stores.aliases.aliases();
    record.pinnedEmoji = stores.pinnedEmoji.glyphs();
    return record;
}

// Names the features that the record has on and that are off in the live settings. The restore
// does not turn these on itself, so the names go into a message for the user. If the record has
// calendar and dictation on and dictation is already on here, only the calendar label is returned.
static QStringList featuresToSwitchOn(const SettingsBackup::SettingsData& data, const AppSettings& settings)
{
    const std::pair<const char*, const Setting<bool>*> asked[] = {
        {"calendarEnabled", &settings.calendarEnabled},
        {"dictationEnabled", &settings.dictationEnabled},
        {"quickActionsEnabled", &settings.quickActionsEnabled},
        {"extensionsEnabled", &settings.extensionsEnabled},
    };
    // Matched to the array above by index, so both have to keep the same order and length.
    const QString labels[] = {
        QCoreApplication::translate("Backup", "Calendar"),
        QCoreApplication::translate("Backup", "Dictation"),
        QCoreApplication::translate("Backup", "Quick Actions"),
        QCoreApplication::translate("Backup", "Extensions"),
    };
    QStringList names;
    for (std::size_t i = 0; i < std::size(asked); ++i) {
        const auto value = data.find(QLatin1String(asked[i].first));
        // A key missing from the record and a value of false are both passed over: a feature that
        // was off in the backup is not mentioned, and it is not switched off here either.
        if (value != data.end() && value->second.toBool() && !asked[i].second->value())
            names << labels[i];
    }
    return names;
}

// Applies what is present and leaves absent parts alone. Counts are added to the summary, not
// assigned, so one summary can collect several records. The restore callbacks and the list of
// problems are optional: an item list without its callback is skipped, and a message without a
// list to hold it is dropped.
void applySettingsBackup(const SettingsBackup& record, SettingsBackupStores& stores, SettingsBackup::ApplySummary& summary)
{
    if (record.settings) {
        summary.settingsFields += applySettingsData(*record.settings, stores.settings, stores.home);
        // Asked after the settings have been applied, so the comparison is with the state the user
        // will find. The sentence is chosen by number, and the names are put in after translation,
        // which lets a translation place %@ where its grammar needs it.
        const QStringList asked = featuresToSwitchOn(*record.settings, stores.settings);
        if (!asked.isEmpty() && stores.problems)
            *stores.problems << (asked.size() == 1 ? QCoreApplication::translate("Backup", "Turn on %@ in Settings; it asks before it starts.")
                                                   : QCoreApplication::translate("Backup", "Turn on %@ in Settings; each asks before it starts."))
                                    .replace(QStringLiteral("%@"), BackupMessages::conjunctionList(asked));
    }
    // The item lists come before the shortcuts because applyHotkeys looks up each id in the
    // stores. In the opposite order, shortcuts for items that this record brings in would be
    // skipped.
    if (record.customCommands && stores.restoreCustomCommands)
        summary.customCommands += stores.restoreCustomCommands(decodeAll<CustomCommand>(
            *record.customCommands, [](const QJsonObject& o) { return decodeCustomCommand(o); }));
    if (record.quicklinks && stores.restoreQuicklinks) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto list = decodeAll<Quicklink>(*record.quicklinks, [now](const QJsonObject& o) { return Quicklink::fromJson(o, now); });
        // The count is kept in a local because it has a second use: with a list that was not
        // empty, 0 written means a failed write, while 0 from an empty list is normal and raises
        // no message.
        const int written = stores.restoreQuicklinks(list);
        summary.quicklinks += written;
        // The store writes all or nothing: none written from a list that had some is a failure.
        if (written == 0 && !list.empty() && stores.problems)
            *stores.problems << QCoreApplication::translate("Backup", "Couldn't import quicklinks: %@")
                                    .replace(QStringLiteral("%@"), QCoreApplication::translate("Backup", "The quicklinks database couldn't be written."));
    }
    if (record.windowLayouts && stores.restoreWindowLayouts)
        summary.windowLayouts +=
            stores.restoreWindowLayouts(decodeAll<WindowLayout>(*record.windowLayouts, [](const QJsonObject& o) { return WindowLayout::fromJson(o); }));
    if (record.windowRooms && stores.restoreRooms)
        summary.windowRooms += stores.restoreRooms(decodeAll<Room>(*record.windowRooms, [](const QJsonObject& o) { return Room::fromJson(o); }));
    if (record.customWindowSizes && stores.restoreCustomWindowSizes)
        summary.customWindowSizes += stores.restoreCustomWindowSizes(
            decodeAll<CustomWindowSize>(*record.customWindowSizes, [](const QJsonObject& o) { return CustomWindowSize::fromJson(o); }));
    // Runs after all the restore callbacks above, for the lookups by id.
    if (record.hotkeys)
        summary.hotkeys += applyHotkeys(*record.hotkeys, stores);
    // Replaces the favourites as a whole. An empty list in the record therefore removes them, and
    // the count is that of the record's list.
    if (record.favoriteApps) {
        stores.favorites.setKeys(*record.favoriteApps);
        stores.favorites.save();
        summary.favorites += record.favoriteApps->size();
    }
    // replaceAll takes both lists at once, so when the record has only one of them the other is
    // read from the store and handed back. Passing an empty list in its place would unhide
    // everything of that sort.
    if (record.hiddenLauncherItems || record.hiddenLauncherKinds) {
        QStringList items, kinds;
        if (record.hiddenLauncherItems)
            items = *record.hiddenLauncherItems;
        else
            for (const QString& key : stores.visibility.hiddenItemKeys())
                items << key;
        if (record.hiddenLauncherKinds)
            kinds = *record.hiddenLauncherKinds;
        else
            for (const QString& kind : stores.visibility.disabledKinds())
                kinds << kind;
        stores.visibility.replaceAll(items, kinds);
        // Counts hidden items only; the kinds do not appear in the summary.
        summary.hiddenItems += items.size();
    }
    if (record.launcherAliases) {
        stores.aliases.replaceAll(*record.launcherAliases);
        // Counted from the store after the replacement, so the summary shows what it holds and not
        // what the record offered.
        summary.aliases += stores.aliases.aliases().size();
    }
    if (record.pinnedEmoji) {
        // The glyphs from the record go through sanitizedGlyphs before they reach the store, and
        // the count is again read back from the store, so it can be lower than the length of the
        // record's list.
        stores.pinnedEmoji.replaceGlyphs(PinnedEmojiStore::sanitizedGlyphs(*record.pinnedEmoji));
        stores.pinnedEmoji.save();
        summary.pinnedEmoji += stores.pinnedEmoji.glyphs().size();
    }
}

} // namespace kv
