/*
 * Turns a settings record into JSON and back, and cuts it down to one backup category. Decoding is
 * strict: the bytes are parsed, fromJson walks settings, shortcuts, item lists, text lists and
 * aliases in turn, and the first wrong value ends the whole decode with a message. Embedded items
 * and bindings go through their owners' decoders just as a test; the record keeps the JSON as it
 * came in. An absent field stays absent in both directions, so a missing list and an empty one
 * remain different things. The table of setting names and types drives decoding here and both
 * capture and apply on the live side.
 */
#include "backup/settings_backup.h"

#include "commands/custom_command.h"
#include "hotkeys/hot_key_binding.h"
#include "quicklinks/quicklink.h"
#include "windows/custom_window_size.h"
#include "windows/rooms/room.h"
#include "windows/window_layout.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cmath>
#include <functional>
#include <tuple>

namespace kv {

// Built once, on the first call, and shared by reference from then on. A setting missing from this
// table is dropped when a record is decoded and is neither captured nor applied, even if the live
// side has an accessor for it.
const std::vector<SettingsDataKey>& settingsDataKeys()
{
    using T = SettingsValueType;
    // The type given here has to agree with the accessor of the same key. An integer key such as
    // clipboardRetentionDays must lead to a choice whose raw value is a number, and a string key
    // such as hyperKey to one whose raw value is text; otherwise the app's own captured value
    // would fail to decode.
    static const std::vector<SettingsDataKey> keys{
        {"clipboardEnabled", T::boolean},
        {"clipboardRetentionDays", T::integer},
        {"clipboardDisabledApps", T::strings},
        {"clipboardDefaultAction", T::string},
        {"launchAtLogin", T::boolean},
        {"hyperKey", T::string},
        {"hyperKeyIncludesShift", T::boolean},
        {"hyperKeyQuickPress", T::string},
        {"hyperKeySecureInputCompatibility", T::boolean},
        {"emojiSkinTone", T::string},
        {"emojiGridColumns", T::integer},
        {"showInMenuBar", T::boolean},
        {"automaticallyCheckForUpdates", T::boolean},
        {"popToRootSeconds", T::integer},
        {"escapeKeyBehavior", T::string},
        {"interfaceSize", T::string},
        {"appearance", T::string},
        {"language", T::string},
        {"calcNumberStyle", T::string},
        {"compactMode", T::boolean},
        {"compactBarCommands", T::strings},
        {"searchScopes", T::strings},
        {"launcherShowsSuggestions", T::boolean},
        {"rootSearchSensitivity", T::string},
        {"openOnCursorScreen", T::boolean},
        {"paletteDraggable", T::boolean},
        {"animationsEnabled", T::boolean},
        {"iconStyle", T::string},
        {"fileSearchEnabled", T::boolean},
        {"fileSearchScopes", T::strings},
        {"fileSearchIgnorePatterns", T::strings},
        {"fileSearchRemovedDefaultPatterns", T::strings},
        {"fileSearchShowInLauncher", T::boolean},
        {"fileSearchIncludesHiddenFiles", T::boolean},
        {"notesEnabled", T::boolean},
        {"notesRendersMarkdown", T::boolean},
        {"notesShowsFormattingBar", T::boolean},
        {"notesShowsInMenuBar", T::boolean},
        {"customCommandsEnabled", T::boolean},
        {"customCommandsShowInLauncher", T::boolean},
        {"snippetsShowInLauncher", T::boolean},
        {"snippetDefaultAction", T::string},
        {"navigationEnabled", T::boolean},
        {"menuSearchDisabledApps", T::strings},
        {"menuSearchShowsAppleMenu", T::boolean},
        {"windowManagementEnabled", T::boolean},
        {"windowManagementShowInLauncher", T::boolean},
        {"windowGap", T::integer},
        {"windowCycle", T::string},
        {"windowWrapsDisplays", T::boolean},
        {"windowKeepsProportions", T::boolean},
        {"windowLayoutsShowInLauncher", T::boolean},
        {"windowRoomsShowInLauncher", T::boolean},
        {"quicklinksEnabled", T::boolean},
        {"extensionsShowInLauncher", T::boolean},
        {"quicklinksShowInLauncher", T::boolean},
        {"appleShortcutsEnabled", T::boolean},
        {"quicklinkOpensNewWindow", T::boolean},
        {"quicklinkPassesSelectedText", T::boolean},
        {"quicklinkConfirmsBeforeDelete", T::boolean},
        {"calendarShowInLauncher", T::boolean},
        {"calendarLauncherLimit", T::integer},
        {"calendarSpan", T::integer},
        {"joinWindowMinutes", T::integer},
        {"autoJoinConfirms", T::boolean},
        {"autoJoinNamedProvidersOnly", T::boolean},
        {"menuBarEvents", T::integer},
        {"calendarMenuBarDisplay", T::integer},
        {"menuBarLinkedEventsOnly", T::boolean},
        {"calendarMenuBarHidesWhenEmpty", T::boolean},
        {"hideCurrentEvent", T::integer},
        {"supportReminders", T::boolean},
        // Feature switches beyond the record's own. AI and MCP servers switch on as they were; the
        // features that ask the user before they start are never switched on by a restore: it
        // names them instead (snippets keep their own sentence).
        {"aiEnabled", T::boolean},
        {"mcpEnabled", T::boolean},
        {"calendarEnabled", T::boolean},
        {"dictationEnabled", T::boolean},
        {"quickActionsEnabled", T::boolean},
        {"extensionsEnabled", T::boolean},
    };
    return keys;
}

// Adds counter by counter, so a counter added to the struct needs a line here too, or it is lost
// when summaries are combined.
SettingsBackup::ApplySummary& SettingsBackup::ApplySummary::operator+=(const ApplySummary& o)
{
    settingsFields += o.settingsFields;
    hotkeys += o.hotkeys;
    favorites += o.favorites;
    hiddenItems += o.hiddenItems;
    aliases += o.aliases;
    pinnedEmoji += o.pinnedEmoji;
    customCommands += o.customCommands;
    quicklinks += o.quicklinks;
    windowLayouts += o.windowLayouts;
    windowRooms += o.windowRooms;
    customWindowSizes += o.customWindowSizes;
    return *this;
}

// Compares with a fresh summary through the defaulted equality, so a newly added counter is
// covered without a change here.
bool SettingsBackup::ApplySummary::isEmpty() const
{
    return *this == ApplySummary{};
}

namespace {

using Unexpected = std::unexpected<QString>;

bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9.2e18;
}

// An empty array passes. One element of another type, null included, fails the whole list, so
// textsOf on the live side can convert elements without checking them again.
bool isStrings(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue& element : value.toArray())
        if (!element.isString())
            return false;
    return true;
}

// Null matches none of the types, so callers sort out null values with present first. The switch
// has no default, which lets a compiler warn when an enumerator is added without a case.
bool hasType(const QJsonValue& value, SettingsValueType type)
{
    switch (type) {
    case SettingsValueType::boolean: return value.isBool();
    case SettingsValueType::integer: return isInteger(value);
    case SettingsValueType::string: return value.isString();
    case SettingsValueType::strings: return isStrings(value);
    }
    return false;
}

// A missing key and null are absent.
bool present(const QJsonObject& object, const char* key)
{
    // value() answers Undefined for a missing key, hence the two tests. With them {"hotkeys":
    // null} reads as a record without shortcuts instead of failing as a wrong type.
    const QJsonValue value = object.value(QLatin1String(key));
    return !value.isUndefined() && !value.isNull();
}

// All or nothing: one bad binding discards the entries read before it. The text in `where` leads
// the message, as in "hotkeys.apps: not an object". An empty object is valid and gives an empty
// map, not an absent one.
std::expected<SettingsBackup::BindingMap, QString> readBindingMap(const QJsonValue& value, const QString& where)
{
    if (!value.isObject())
        return Unexpected(where + QStringLiteral(": not an object"));
    SettingsBackup::BindingMap map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The decoded binding is only a test and is thrown away. The map keeps the JSON object as
        // read, and applyHotkeys decodes it again when it assigns the shortcut.
        if (!it.value().isObject() || !HotKeyBinding::fromJson(it.value().toObject()))
            return Unexpected(where + QStringLiteral(": a binding that does not decode"));
        map.emplace(it.key(), it.value().toObject());
    }
    return map;
}

// Reads the palette shortcut and then each group that is present; groups that are missing or null
// stay disengaged in the result. The first failure is passed up and the partly filled local is
// dropped.
std::expected<SettingsBackup::HotkeyBackup, QString> readHotkeys(const QJsonValue& value)
{
    if (!value.isObject())
        return Unexpected(QStringLiteral("hotkeys: not an object"));
    const QJsonObject object = value.toObject();
    SettingsBackup::HotkeyBackup hotkeys;
    if (present(object, "togglePalette")) {
        const QJsonValue binding = object.value(QStringLiteral("togglePalette"));
        if (!binding.isObject() || !HotKeyBinding::fromJson(binding.toObject()))
            return Unexpected(QStringLiteral("hotkeys.togglePalette: a binding that does not decode"));
        hotkeys.togglePalette = binding.toObject();
    }
    // Pairs each JSON name with the member it fills. hotkeysJson holds the same names for writing,
    // so a new group has to go into both tables, or it would be written and then ignored on
    // reading. The pointers refer to the local above, which is returned only after the loop is
    // done with them.
    const std::pair<const char*, std::optional<SettingsBackup::BindingMap>*> groups[] = {
        {"commands", &hotkeys.commands},           {"apps", &hotkeys.apps},
        {"panes", &hotkeys.panes},                 {"customCommands", &hotkeys.customCommands},
        {"systemActions", &hotkeys.systemActions}, {"windowCommands", &hotkeys.windowCommands},
        {"quicklinks", &hotkeys.quicklinks},       {"windowLayouts", &hotkeys.windowLayouts},
        {"windowRooms", &hotkeys.windowRooms},     {"customWindowSizes", &hotkeys.customWindowSizes},
    };
    for (const auto& [key, field] : groups) {
        if (!present(object, key))
            continue;
        auto map = readBindingMap(object.value(QLatin1String(key)), QStringLiteral("hotkeys.") + QLatin1String(key));
        if (!map)
            return Unexpected(map.error());
        *field = std::move(*map);
    }
    return hotkeys;
}

QJsonObject bindingMapJson(const SettingsBackup::BindingMap& map)
{
    QJsonObject object;
    for (const auto& [key, binding] : map)
        object.insert(key, binding);
    return object;
}

// A group that is engaged but empty is written as {}, while a disengaged one is left out.
// readHotkeys turns these back into an empty map and an absent one, so the difference survives a
// round trip.
QJsonObject hotkeysJson(const SettingsBackup::HotkeyBackup& h)
{
    QJsonObject object;
    if (h.togglePalette)
        object.insert(QStringLiteral("togglePalette"), *h.togglePalette);
    const std::pair<const char*, const std::optional<SettingsBackup::BindingMap>*> groups[] = {
        {"commands", &h.commands},           {"apps", &h.apps},
        {"panes", &h.panes},                 {"customCommands", &h.customCommands},
        {"systemActions", &h.systemActions}, {"windowCommands", &h.windowCommands},
        {"quicklinks", &h.quicklinks},       {"windowLayouts", &h.windowLayouts},
        {"windowRooms", &h.windowRooms},     {"customWindowSizes", &h.customWindowSizes},
    };
    for (const auto& [key, field] : groups)
        if (*field)
            object.insert(QLatin1String(key), bindingMapJson(**field));
    return object;
}

// An array of objects each of which its owner's decoder accepts.
std::expected<QJsonArray, QString> readRecords(const QJsonValue& value, const char* key,
                                               const std::function<bool(const QJsonObject&)>& decodes)
{
    // Returns the array unchanged, with its order and any duplicates, once each element has
    // passed. With ten elements of which the ninth is bad the result is the error, not the eight
    // good ones.
    if (!value.isArray())
        return Unexpected(QLatin1String(key) + QStringLiteral(": not an array"));
    for (const QJsonValue& element : value.toArray())
        if (!element.isObject() || !decodes(element.toObject()))
            return Unexpected(QLatin1String(key) + QStringLiteral(": an element that does not decode"));
    return value.toArray();
}

} // namespace

// Writes engaged fields only. A fresh record becomes {}, which fromJson accepts as a record with
// nothing to apply.
QJsonObject SettingsBackup::toJson() const
{
    QJsonObject object;
    if (settings) {
        QJsonObject values;
        for (const auto& [key, value] : *settings)
            values.insert(key, value);
        object.insert(QStringLiteral("settings"), values);
    }
    if (hotkeys)
        object.insert(QStringLiteral("hotkeys"), hotkeysJson(*hotkeys));
    // These names, and those of the text lists below, must match the tables in fromJson. A name
    // that differs would not raise an error there: the field would simply read as absent.
    const std::pair<const char*, const std::optional<QJsonArray>*> arrays[] = {
        {"customCommands", &customCommands}, {"quicklinks", &quicklinks}, {"windowLayouts", &windowLayouts},
        {"windowRooms", &windowRooms},       {"customWindowSizes", &customWindowSizes},
    };
    for (const auto& [key, field] : arrays)
        if (*field)
            object.insert(QLatin1String(key), **field);
    const std::pair<const char*, const std::optional<QStringList>*> lists[] = {
        {"favoriteApps", &favoriteApps}, {"hiddenLauncherItems", &hiddenLauncherItems},
        {"hiddenLauncherKinds", &hiddenLauncherKinds}, {"pinnedEmoji", &pinnedEmoji}};
    for (const auto& [key, field] : lists)
        if (*field)
            object.insert(QLatin1String(key), QJsonArray::fromStringList(**field));
    if (launcherAliases) {
        QJsonObject aliases;
        for (const auto& [id, alias] : *launcherAliases)
            aliases.insert(id, alias);
        object.insert(QStringLiteral("launcherAliases"), aliases);
    }
    return object;
}

QByteArray SettingsBackup::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

// Two kinds of failure end here before the record is looked at: text that is not JSON, reported in
// Qt's words, and valid JSON with another top level, such as [].
std::expected<SettingsBackup, QString> SettingsBackup::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return Unexpected(error.errorString());
    if (!document.isObject())
        return Unexpected(QStringLiteral("not an object"));
    return fromJson(document.object());
}

// Tests for an object itself because it can be called without decode. The record is a local that
// is returned only at the end, so a caller gets either a complete record or an error, never a
// half-filled one.
std::expected<SettingsBackup, QString> SettingsBackup::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return Unexpected(QStringLiteral("not an object"));
    const QJsonObject object = value.toObject();
    SettingsBackup record;
    if (present(object, "settings")) {
        const QJsonValue settingsValue = object.value(QStringLiteral("settings"));
        if (!settingsValue.isObject())
            return Unexpected(QStringLiteral("settings: not an object"));
        const QJsonObject values = settingsValue.toObject();
        SettingsData data;
        // Walks the known keys rather than the keys in the file, which is how unknown ones
        // disappear without an error. From {"aiEnabled": true, "other": 1} only aiEnabled is kept,
        // whereas {"windowGap": 8.5} fails the whole record with "settings.windowGap: wrong type".
        for (const SettingsDataKey& key : settingsDataKeys()) {
            if (!present(values, key.key))
                continue;
            const QJsonValue v = values.value(QLatin1String(key.key));
            if (!hasType(v, key.type))
                return Unexpected(QStringLiteral("settings.") + QLatin1String(key.key) + QStringLiteral(": wrong type"));
            data.emplace(QLatin1String(key.key), v);
        }
        record.settings = std::move(data);
    }
    if (present(object, "hotkeys")) {
        auto hotkeys = readHotkeys(object.value(QStringLiteral("hotkeys")));
        if (!hotkeys)
            return Unexpected(hotkeys.error());
        record.hotkeys = std::move(*hotkeys);
    }
    // Taken once, so that all quicklinks of one record are decoded against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Each row ties a JSON name to the field it fills and to the owner's decoder that judges its
    // elements. Only has_value is used, as the field stores the raw array.
    const std::tuple<const char*, std::optional<QJsonArray>*, std::function<bool(const QJsonObject&)>> arrays[] = {
        {"customCommands", &record.customCommands, [](const QJsonObject& o) { return decodeCustomCommand(o).has_value(); }},
        {"quicklinks", &record.quicklinks, [now](const QJsonObject& o) { return Quicklink::fromJson(o, now).has_value(); }},
        {"windowLayouts", &record.windowLayouts, [](const QJsonObject& o) { return WindowLayout::fromJson(o).has_value(); }},
        {"windowRooms", &record.windowRooms, [](const QJsonObject& o) { return Room::fromJson(o).has_value(); }},
        {"customWindowSizes", &record.customWindowSizes, [](const QJsonObject& o) { return CustomWindowSize::fromJson(o).has_value(); }},
    };
    for (const auto& [key, field, decodes] : arrays) {
        if (!present(object, key))
            continue;
        auto records = readRecords(object.value(QLatin1String(key)), key, decodes);
        if (!records)
            return Unexpected(records.error());
        *field = std::move(*records);
    }
    const std::pair<const char*, std::optional<QStringList>*> lists[] = {
        {"favoriteApps", &record.favoriteApps}, {"hiddenLauncherItems", &record.hiddenLauncherItems},
        {"hiddenLauncherKinds", &record.hiddenLauncherKinds}, {"pinnedEmoji", &record.pinnedEmoji}};
    for (const auto& [key, field] : lists) {
        if (!present(object, key))
            continue;
        const QJsonValue list = object.value(QLatin1String(key));
        // The same test as for settings of the strings type, so an empty list is accepted and kept
        // as engaged but empty. Applying it then clears the live list, which an absent field would
        // not do.
        if (!isStrings(list))
            return Unexpected(QLatin1String(key) + QStringLiteral(": not a list of texts"));
        QStringList texts;
        for (const QJsonValue& element : list.toArray())
            texts << element.toString();
        *field = std::move(texts);
    }
    if (present(object, "launcherAliases")) {
        const QJsonValue aliases = object.value(QStringLiteral("launcherAliases"));
        if (!aliases.isObject())
            return Unexpected(QStringLiteral("launcherAliases: not an object"));
        std::map<QString, QString> map;
        const QJsonObject aliasObject = aliases.toObject();
        for (auto it = aliasObject.begin(); it != aliasObject.end(); ++it) {
            // Inside the map null is not treated as absent: an alias of null fails the decode,
            // like any other value that is not text.
            if (!it.value().isString())
                return Unexpected(QStringLiteral("launcherAliases: not a text"));
            map.emplace(it.key(), it.value().toString());
        }
        record.launcherAliases = std::move(map);
    }
    return record;
}

// Copies from this record and leaves it untouched. For the settings-like categories the result is
// always engaged, even when the record holds nothing for them; none means that the category has no
// slice at all.
std::optional<SettingsBackup> SettingsBackup::slice(BackupCategory category) const
{
    SettingsBackup result;
    switch (category) {
    case BackupCategory::configuration:
        result.settings = settings;
        result.favoriteApps = favoriteApps;
        result.hiddenLauncherItems = hiddenLauncherItems;
        result.hiddenLauncherKinds = hiddenLauncherKinds;
        result.launcherAliases = launcherAliases;
        result.pinnedEmoji = pinnedEmoji;
        // Shortcuts bound to a user's own items leave the configuration and travel in the slice
        // that carries those items, because applyHotkeys skips a shortcut whose item it cannot
        // find. What stays is the palette shortcut and the groups for commands, apps, panes,
        // system actions and window commands.
        if (hotkeys) {
            HotkeyBackup h = *hotkeys;
            h.customCommands.reset();
            h.quicklinks.reset();
            h.windowLayouts.reset();
            h.windowRooms.reset();
            h.customWindowSizes.reset();
            result.hotkeys = std::move(h);
        }
        return result;
    case BackupCategory::quicklinks:
        result.quicklinks = quicklinks;
        // Engaged before the source is looked at, both so that the member access below is valid
        // and so that the slice always has a shortcuts part. Without shortcuts in the source it is
        // written as an empty object. The two categories below do the same.
        result.hotkeys = HotkeyBackup{};
        if (hotkeys)
            result.hotkeys->quicklinks = hotkeys->quicklinks;
        return result;
    case BackupCategory::customCommands:
        result.customCommands = customCommands;
        result.hotkeys = HotkeyBackup{};
        if (hotkeys)
            result.hotkeys->customCommands = hotkeys->customCommands;
        return result;
    case BackupCategory::windowManagement:
        result.windowLayouts = windowLayouts;
        result.windowRooms = windowRooms;
        result.customWindowSizes = customWindowSizes;
        result.hotkeys = HotkeyBackup{};
        if (hotkeys) {
            result.hotkeys->windowLayouts = hotkeys->windowLayouts;
            result.hotkeys->windowRooms = hotkeys->windowRooms;
            result.hotkeys->customWindowSizes = hotkeys->customWindowSizes;
        }
        return result;
    case BackupCategory::clipboard:
    case BackupCategory::snippets:
    case BackupCategory::notes:
    case BackupCategory::learning: return std::nullopt;
    }
    return std::nullopt;
}

// Counts the elements of the five item lists and nothing else: settings, shortcuts, aliases and
// text lists add nothing, so a configuration slice gives 0. With 3 quicklinks and 2 rooms the
// result is 5, and an absent list counts like an empty one.
std::int64_t SettingsBackup::itemCount() const
{
    std::int64_t count = 0;
    for (const auto* list : {&customCommands, &quicklinks, &windowLayouts, &windowRooms, &customWindowSizes})
        if (*list)
            count += (*list)->size();
    return count;
}

} // namespace kv
