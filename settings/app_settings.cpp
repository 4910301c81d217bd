/*
 * Reads the settings from user defaults into memory, writes each assignment back, and brings the
 * object in step when the stored values change elsewhere. A name table gives each SettingID its
 * key; the read helpers turn a stored entry into a typed value or a default, and the stored()
 * overloads do the reverse. Setting::set() calls willAssign(), puts the new value in place, then
 * calls written(), which stores it before the observers hear of it. Launch at login lives in the
 * login item instead of a key, and a new interface size also moves the saved palette positions.
 * reload() reads a second AppSettings from the same store and assigns just the values that differ.
 */
#include "settings/app_settings.h"

#include "platform/login_item.h"
#include "platform/user_defaults.h"
#include "settings/app_language.h"
#include "settings/defaults_key.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>

namespace kv {

// The category name is what Qt logging rules filter on. The one message sent under it here is a
// failed launch-at-login change.
Q_LOGGING_CATEGORY(lcSettings, "com.kestrova.settings")

namespace {

// One row of the table below. The two texts often agree but need not: clipboardRetention is kept
// under "clipboardRetentionDays".
struct SettingNames {
    // The property name as in KV_APP_SETTINGS, returned by settingName().
    const char* name;
    // The key in user defaults. Changing one leaves the value stored under the old key unread, so
    // the setting falls back to its default.
    const char* key;
};

// Indexed by the number of the SettingID, so the rows must stand in the order of KV_APP_SETTINGS;
// a row out of place makes two settings read and write each other's keys. One row too many does
// not compile, but a missing row does: the array is filled up with null pointers at its end.
constexpr std::array<SettingNames, kSettingCount> kSettingNames{{
    {"searchScopes", "launcherSearchScopes"},
    {"launcherShowsSuggestions", "launcherShowsSuggestions"},
    {"rootSearchSensitivity", "rootSearchSensitivity"},
    {"clipboardEnabled", "clipboardEnabled"},
    {"clipboardTextSearchEnabled", "clipboardTextSearchEnabled"},
    {"clipboardRetention", "clipboardRetentionDays"},
    {"clipboardDisabledApps", "clipboardDisabledApps"},
    {"clipboardDefaultAction", "clipboardDefaultAction"},
    {"launchAtLogin", ""},
    {"showInMenuBar", "showInMenuBar"},
    {"automaticallyCheckForUpdates", "automaticallyCheckForUpdates"},
    {"hyperKey", "hyperKeyPhysicalKey"},
    {"hyperKeyIncludesShift", "hyperKeyIncludesShift"},
    {"hyperKeyQuickPress", "hyperKeyQuickPress"},
    {"hyperKeySecureInputCompatibility", "hyperKeySecureInputCompatibility"},
    {"emojiSkinTone", "emojiSkinTone"},
    {"emojiGridColumns", "emojiGridColumns"},
    {"popToRootTimeout", "popToRootTimeout"},
    {"escapeKeyBehavior", "escapeKeyBehavior"},
    {"appearance", "appearance"},
    {"language", "AppleLanguages"},
    {"calcNumberStyle", "calculatorNumberStyle"},
    {"interfaceSize", "interfaceSize"},
    {"compactMode", "compactMode"},
    {"compactBarCommands", "compactBarCommands"},
    {"openOnCursorScreen", "openOnCursorScreen"},
    {"autoSwitchInputSourceID", "autoSwitchInputSource"},
    {"paletteDraggable", "paletteDraggable"},
    {"animationsEnabled", "animationsEnabled"},
    {"iconStyle", "iconStyle"},
    {"palettePositions", "palettePosition"},
    {"paletteExpandedCenterDisplays", "paletteExpandedCenterDisplays"},
    {"fileSearchEnabled", "fileSearchEnabled"},
    {"fileSearchScopes", "fileSearchScopes"},
    {"fileSearchIgnorePatterns", "fileSearchIgnorePatterns"},
    {"fileSearchRemovedDefaultPatterns", "fileSearchRemovedDefaultPatterns"},
    {"fileSearchShowInLauncher", "fileSearchShowInLauncher"},
    {"fileSearchIncludesHiddenFiles", "fileSearchIncludesHiddenFiles"},
    {"notesEnabled", "notesEnabled"},
    {"dictationEnabled", "dictationEnabled"},
    {"dictationMode", "dictationMode"},
    {"dictationModel", "dictationModel"},
    {"dictationMicrophone", "dictationMicrophone"},
    {"dictationDestination", "dictationDestination"},
    {"dictationAdaptsCapitalization", "dictationAdaptsCapitalization"},
    {"dictationLiveInsertion", "dictationLiveInsertion"},
    {"dictationPlaysSounds", "dictationPlaysSounds"},
    {"dictationIdleRelease", "dictationIdleReleaseMinutes"},
    {"dictationLanguage", "dictationLanguage"},
    {"notesRendersMarkdown", "notesRendersMarkdown"},
    {"notesShowsFormattingBar", "notesShowsFormattingBar"},
    {"notesShowsInMenuBar", "notesShowsInMenuBar"},
    {"notesFolder", "notesFolder"},
    {"mcpEnabled", "mcpEnabled"},
    {"aiEnabled", "aiEnabled"},
    {"customCommandsEnabled", "customCommandsEnabled"},
    {"customCommandsShowInLauncher", "customCommandsShowInLauncher"},
    {"snippetsEnabled", "snippetsEnabled"},
    {"quickActionsEnabled", "quickActionsEnabled"},
    {"snippetsShowInLauncher", "snippetsShowInLauncher"},
    {"snippetsFolder", "snippetsFolder"},
    {"snippetDefaultAction", "snippetDefaultAction"},
    {"navigationEnabled", "navigationEnabled"},
    {"menuSearchDisabledApps", "menuSearchDisabledApps"},
    {"menuSearchShowsAppleMenu", "menuSearchShowsAppleMenu"},
    {"extensionsEnabled", "extensionsEnabled"},
    {"extensionsShowInLauncher", "extensionsShowInLauncher"},
    {"extensionPackageManager", "extensionPackageManager"},
    {"extensionCustomSearchPaths", "extensionCustomSearchPaths"},
    {"calendarEnabled", "calendarEnabled"},
    {"calendarShowInLauncher", "calendarShowInLauncher"},
    {"calendarLauncherLimit", "calendarLauncherLimit"},
    {"calendarSpan", "calendarSpan"},
    {"joinWindowMinutes", "joinWindowMinutes"},
    {"autoJoinMeetings", "autoJoinMeetings"},
    {"autoJoinConfirms", "autoJoinConfirms"},
    {"autoJoinNamedProvidersOnly", "autoJoinNamedProvidersOnly"},
    {"cameraPreview", "cameraPreview"},
    {"meetingBrowserBundleID", "meetingBrowser"},
    {"menuBarEvents", "menuBarEvents"},
    {"calendarMenuBarDisplay", "calendarMenuBarDisplay"},
    {"menuBarLinkedEventsOnly", "menuBarLinkedEventsOnly"},
    {"calendarMenuBarHidesWhenEmpty", "calendarMenuBarHidesWhenEmpty"},
    {"hideCurrentEvent", "hideCurrentEvent"},
    {"windowManagementEnabled", "windowManagementEnabled"},
    {"windowManagementShowInLauncher", "windowManagementShowInLauncher"},
    {"windowGap", "windowManagementGap"},
    {"windowLayoutsShowInLauncher", "windowLayoutsShowInLauncher"},
    {"windowRoomsShowInLauncher", "windowRoomsShowInLauncher"},
    {"windowCycle", "windowManagementCycleMode"},
    {"windowWrapsDisplays", "windowManagementWrapDisplays"},
    {"windowKeepsProportions", "windowManagementKeepProportions"},
    {"quicklinksEnabled", "quicklinksEnabled"},
    {"quicklinksShowInLauncher", "quicklinksShowInLauncher"},
    {"appleShortcutsEnabled", "appleShortcutsEnabled"},
    {"quicklinkOpensNewWindow", "quicklinkOpensNewWindow"},
    {"quicklinkPassesSelectedText", "quicklinkPassesSelectedText"},
    {"quicklinkConfirmsBeforeDelete", "quicklinkConfirmsBeforeDelete"},
    {"supportRemindersEnabled", "supportReminders"},
    {"settingsFileEnabled", "settingsFileEnabled"},
    {"iCloudSyncEnabled", "iCloudSyncEnabled"},
    {"iCloudSyncDisabledCategories", "iCloudSyncDisabledCategories"},
    {"iCloudSyncOptedInCategories", "iCloudSyncOptedInCategories"},
    {"allowedDeepLinks", "allowedDeepLinks"},
    {"terminalWindowClasses", "terminalWindowClasses"},
}};

// True for an enum whose raw values are text, false for one with integer raw values. It selects
// the stored form at compile time, in readEnum() and in the enum version of stored() alike, so the
// two stay in agreement.
template <typename E>
inline constexpr bool kTextRaw = std::is_same_v<RawOf<E>, std::string_view>;

// The result borrows the characters of `s` and is valid only while that string lives; the callers
// here hold the string in a local.
std::string_view view(const std::string& s) { return std::string_view(s); }

// Only an absent entry gives the fallback. A stored false therefore wins over a default of true.
bool readBool(const UserDefaults& d, const QString& key, bool fallback)
{
    const auto v = d.value(key);
    return v ? v->toBool() : fallback;
}

// Reads an enum by its raw value, as text or integer. A value that names no case, perhaps one no
// longer known, gives the fallback.
template <typename E>
E readEnum(const UserDefaults& d, const QString& key, E fallback)
{
    if constexpr (kTextRaw<E>) {
        const auto text = d.stringValue(key);
        if (!text)
            return fallback;
        const std::string s = text->toStdString();
        return fromRawValue<E>(view(s)).value_or(fallback);
    } else {
        // An absent entry is looked up as 0. The fallback then applies only if 0 is no case of the
        // enum: with raw values 1 and 5, absence gives the fallback, but with 0 and 5 it gives the
        // case 0. Enums of the second kind whose default is another case belong in
        // readStrictEnum().
        const auto v = d.value(key);
        return fromRawValue<E>(v ? v->toInteger() : 0).value_or(fallback);
    }
}

// For the types whose raw value 0 is a case that is not their default: only a stored
// integer counts, so an absent entry cannot read as 0.
template <typename E>
E readStrictEnum(const UserDefaults& d, const QString& key, E fallback)
{
    const auto v = d.value(key);
    if (!v || !v->asInteger())
        return fallback;
    // An integer of the right type can still name no case, so the fallback is needed here a second
    // time.
    return fromRawValue<E>(*v->asInteger()).value_or(fallback);
}

// A list that is found replaces the fallback as a whole, even when it is empty; the two are never
// merged. That lets a user remove entries that the default contains.
QStringList readList(const UserDefaults& d, const QString& key, QStringList fallback)
{
    if (auto list = d.stringArrayValue(key))
        return *list;
    return fallback;
}

// Reads leniently, element by element: an element that is not text or names no known category is
// skipped and the others are kept. A missing entry, or one that is not an array, gives the empty
// set. Duplicates collapse in the set.
std::set<SyncCategory> readCategories(const UserDefaults& d, const QString& key)
{
    std::set<SyncCategory> result;
    const auto v = d.value(key);
    if (!v || !v->asArray())
        return result;
    for (const DefaultsValue& element : *v->asArray()) {
        if (const QString* s = element.asString()) {
            const std::string text = s->toStdString();
            if (auto c = fromRawValue<SyncCategory>(view(text)))
                result.insert(*c);
        }
    }
    return result;
}

// Reads all or nothing, unlike readCategories(): one entry that is not an array, or one element
// that is not a number, discards the positions of all displays. For example {"A": [10, 20], "B":
// ["x"]} gives an empty map, not just A.
PalettePositions readPositions(const UserDefaults& d, const QString& key)
{
    const auto v = d.value(key);
    if (!v || !v->asDictionary())
        return {};
    PalettePositions result;
    for (const auto& [display, entry] : *v->asDictionary()) {
        const auto* array = entry.asArray();
        if (!array)
            return {};
        std::vector<double> numbers;
        for (const DefaultsValue& n : *array) {
            const auto number = n.asNumber();
            if (!number)
                return {};
            numbers.push_back(*number);
        }
        // The count of numbers is not checked here. An entry such as [10] is kept, and the code
        // that uses positions tests for exactly two.
        result.emplace(display, std::move(numbers));
    }
    return result;
}

// Used when the stored bar is absent, holds an unknown command or does not pass fitsCompactBar().
const std::vector<CommandID> kDefaultCompactBar{CommandID::clipboardHistory, CommandID::searchEmoji,
                                                CommandID::searchFiles, CommandID::searchQuicklinks};

// Reads all or nothing: a single unknown command gives the whole default bar instead of a
// shortened one. The order of the stored list is the order of the result.
std::vector<CommandID> readCompactBar(const UserDefaults& d, const QString& key)
{
    const auto list = d.stringArrayValue(key);
    if (!list)
        return kDefaultCompactBar;
    std::vector<CommandID> commands;
    for (const QString& text : *list) {
        const std::string s = text.toStdString();
        const auto id = fromRawValue<CommandID>(view(s));
        if (!id)
            return kDefaultCompactBar;
        commands.push_back(*id);
    }
    // Known commands alone are not enough; the list as a whole must also pass the rule for what
    // the bar can hold.
    return fitsCompactBar(commands) ? commands : kDefaultCompactBar;
}

// Passes the length along because a string_view need not end in a null character.
QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Stored forms.
std::optional<DefaultsValue> stored(bool v) { return DefaultsValue::boolean(v); }
// The type of the setting picks the overload, so it has to match exactly. A plain int would be
// ambiguous between this one and the bool overload above.
std::optional<DefaultsValue> stored(std::int64_t v) { return DefaultsValue::integer(v); }
std::optional<DefaultsValue> stored(const QStringList& v) { return DefaultsValue::stringArray(v); }
// No value means no entry: the empty result tells written() to remove the key, and the next read
// finds it absent and gives no value again.
std::optional<DefaultsValue> stored(const std::optional<QString>& v)
{
    if (!v)
        return std::nullopt;
    return DefaultsValue::string(*v);
}
// A set has no stored form of its own, so it becomes a list, in the sorted order of the set.
// readAll() builds the set again from that list.
std::optional<DefaultsValue> stored(const std::set<QString>& v)
{
    return DefaultsValue::stringArray(QStringList(v.begin(), v.end()));
}
// The counterpart of readPositions(): a dictionary from display to an array of reals. It always
// returns a value, even for an empty map, and shiftPalettePositions() relies on that when it
// dereferences the result.
std::optional<DefaultsValue> stored(const PalettePositions& v)
{
    DefaultsValue::Dictionary dict;
    for (const auto& [display, numbers] : v) {
        DefaultsValue::Array array;
        for (double n : numbers)
            array.push_back(DefaultsValue::real(n));
        dict.emplace(display, DefaultsValue::array(std::move(array)));
    }
    return DefaultsValue::dictionary(std::move(dict));
}
// Keeps the order of the commands, which is part of the value.
std::optional<DefaultsValue> stored(const std::vector<CommandID>& v)
{
    QStringList ids;
    for (CommandID c : v)
        ids.push_back(toQString(rawValue(c)));
    return DefaultsValue::stringArray(ids);
}
// The set is ordered by enum value, the stored list by name. Sorting keeps the stored list the
// same for the same categories even if the enum's cases are rearranged.
std::optional<DefaultsValue> stored(const std::set<SyncCategory>& v)
{
    QStringList names;
    for (SyncCategory c : v)
        names.push_back(toQString(rawValue(c)));
    std::sort(names.begin(), names.end());
    return DefaultsValue::stringArray(names);
}
// Covers every enum type, mirroring readEnum(). A new setting type that is neither an enum nor
// convertible to one of the overloads above fails to compile in written() until it gets its own
// overload.
template <typename E>
    requires std::is_enum_v<E>
std::optional<DefaultsValue> stored(E v)
{
    if constexpr (kTextRaw<E>)
        return DefaultsValue::string(toQString(rawValue(v)));
    else
        return DefaultsValue::integer(rawValue(v));
}

} // namespace

// The id is used as an index without a check, so it must be a real SettingID.
QString settingKey(SettingID id) { return QString::fromLatin1(kSettingNames[static_cast<std::size_t>(id)].key); }
QString settingName(SettingID id) { return QString::fromLatin1(kSettingNames[static_cast<std::size_t>(id)].name); }

// The desktop's own application folders ($XDG_DATA_HOME and $XDG_DATA_DIRS) are always searched;
// the list holds only folders the user adds, so it starts empty.
QStringList defaultSearchScopes() { return {}; }

// The defaults and the login item are held by reference and must outlive this object; the
// identifier and the languages are moved in.
AppSettings::AppSettings(UserDefaults& defaults, std::optional<QString> bundleIdentifier, LoginItem& loginItem,
                         QStringList systemLanguages)
    : m_defaults(defaults), m_bundleIdentifier(std::move(bundleIdentifier)), m_loginItem(loginItem),
      m_systemLanguages(std::move(systemLanguages))
{
    // Has to run in the body: the settings are declared before m_defaults and m_loginItem, so
    // while they are being constructed those references are not yet bound. Each setting only keeps
    // a reference to its owner at that stage.
    readAll();
}

AppSettings::~AppSettings() = default;

// Fills m_value directly instead of calling set(), so reading neither writes to the store nor
// notifies anyone. Each setting needs its line here. The compiler does not report a missing one:
// the setting would keep the empty value of its type, and a reload() would assign that empty value
// as if it had been stored.
void AppSettings::readAll()
{
    const UserDefaults& d = m_defaults;
    auto key = [](SettingID id) { return settingKey(id); };
// The macros use one name for both the member and the SettingID, so a value cannot be read under
// the key of another setting.
#define KV_READ_BOOL(name, fallback) name.m_value = readBool(d, key(SettingID::name), fallback);
#define KV_READ_ENUM(name, fallback) name.m_value = readEnum(d, key(SettingID::name), fallback);
#define KV_READ_STRICT(name, fallback) name.m_value = readStrictEnum(d, key(SettingID::name), fallback);
// With a name alone the default is an empty list, as for fileSearchIgnorePatterns.
#define KV_READ_LIST(name, ...) name.m_value = readList(d, key(SettingID::name), QStringList{__VA_ARGS__});
// Takes no default: an absent text stays an empty optional, which differs from a stored empty
// text.
#define KV_READ_TEXT(name) name.m_value = d.stringValue(key(SettingID::name));
    // The default comes from defaultSearchScopes(), so a change to that function changes what an
    // absent entry means here.
    searchScopes.m_value = readList(d, key(SettingID::searchScopes), defaultSearchScopes());
    KV_READ_BOOL(launcherShowsSuggestions, true)
    KV_READ_ENUM(rootSearchSensitivity, SearchSensitivity::medium)
    KV_READ_BOOL(clipboardEnabled, true)
    KV_READ_BOOL(clipboardTextSearchEnabled, false)
    KV_READ_ENUM(clipboardRetention, ClipboardRetention::threeMonths)
    // The desktops' own keyring managers show stored passwords in the clear; what they copy stays
    // out of the history. Password managers that mark what they copy are kept out by the mark.
    KV_READ_LIST(clipboardDisabledApps, QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("org.kde.kwalletmanager5"))
    KV_READ_ENUM(clipboardDefaultAction, ClipboardDefaultAction::paste)
    launchAtLogin.m_value = m_loginItem.isEnabled();
    KV_READ_BOOL(showInMenuBar, true)
    KV_READ_BOOL(automaticallyCheckForUpdates, true)
    KV_READ_ENUM(hyperKey, HyperKeyPhysicalKey::none)
    KV_READ_BOOL(hyperKeyIncludesShift, true)
    KV_READ_ENUM(hyperKeyQuickPress, HyperKeyQuickPress::none)
    KV_READ_BOOL(hyperKeySecureInputCompatibility, false)
    KV_READ_ENUM(emojiSkinTone, EmojiSkinTone::none)
    KV_READ_ENUM(emojiGridColumns, EmojiGridColumns::eight)
    KV_READ_ENUM(popToRootTimeout, PopToRootTimeout::immediately)
    KV_READ_ENUM(escapeKeyBehavior, EscapeKeyBehavior::navigateBackOrClose)
    KV_READ_ENUM(appearance, AppAppearance::system)
    language.m_value = currentLanguage(d, m_bundleIdentifier, m_systemLanguages);
    KV_READ_ENUM(calcNumberStyle, CalcNumberStyle::system)
    KV_READ_ENUM(interfaceSize, InterfaceSize::standard)
    KV_READ_BOOL(compactMode, true)
    compactBarCommands.m_value = readCompactBar(d, key(SettingID::compactBarCommands));
    KV_READ_BOOL(openOnCursorScreen, true)
    KV_READ_TEXT(autoSwitchInputSourceID)
    KV_READ_BOOL(paletteDraggable, false)
    KV_READ_BOOL(animationsEnabled, true)
    KV_READ_ENUM(iconStyle, IconStyle::system)
    palettePositions.m_value = readPositions(d, key(SettingID::palettePositions));
    {
        // Stored as a list and kept as a set: order is not preserved and duplicates collapse.
        const QStringList list = readList(d, key(SettingID::paletteExpandedCenterDisplays), {});
        paletteExpandedCenterDisplays.m_value = std::set<QString>(list.begin(), list.end());
    }
    KV_READ_BOOL(fileSearchEnabled, false)
    KV_READ_LIST(fileSearchScopes, QStringLiteral("~"))
    KV_READ_LIST(fileSearchIgnorePatterns)
    KV_READ_LIST(fileSearchRemovedDefaultPatterns)
    KV_READ_BOOL(fileSearchShowInLauncher, false)
    KV_READ_BOOL(fileSearchIncludesHiddenFiles, false)
    KV_READ_BOOL(notesEnabled, false)
    KV_READ_BOOL(dictationEnabled, false)
    KV_READ_ENUM(dictationMode, DictationMode::toggle)
    KV_READ_ENUM(dictationModel, DictationModel::redux)
    KV_READ_TEXT(dictationMicrophone)
    KV_READ_ENUM(dictationDestination, DictationDestination::paste)
    KV_READ_BOOL(dictationAdaptsCapitalization, true)
    KV_READ_BOOL(dictationLiveInsertion, false)
    KV_READ_BOOL(dictationPlaysSounds, true)
    KV_READ_STRICT(dictationIdleRelease, DictationIdleRelease::oneMinute)
    {
        // Kept as text, but accepted only when it names a known DictationLanguage. An absent entry
        // and an unknown code both read as no value.
        const auto text = d.stringValue(key(SettingID::dictationLanguage));
        const std::string s = text ? text->toStdString() : std::string();
        dictationLanguage.m_value = text && fromRawValue<DictationLanguage>(view(s)) ? text : std::nullopt;
    }
    KV_READ_BOOL(notesRendersMarkdown, true)
    KV_READ_BOOL(notesShowsFormattingBar, true)
    KV_READ_BOOL(notesShowsInMenuBar, false)
    KV_READ_TEXT(notesFolder)
    KV_READ_BOOL(mcpEnabled, false)
    KV_READ_BOOL(aiEnabled, false)
    KV_READ_BOOL(customCommandsEnabled, false)
    KV_READ_BOOL(customCommandsShowInLauncher, true)
    KV_READ_BOOL(snippetsEnabled, false)
    KV_READ_BOOL(quickActionsEnabled, false)
    KV_READ_BOOL(snippetsShowInLauncher, true)
    KV_READ_TEXT(snippetsFolder)
    KV_READ_ENUM(snippetDefaultAction, SnippetDefaultAction::paste)
    KV_READ_BOOL(navigationEnabled, false)
    KV_READ_LIST(menuSearchDisabledApps)
    KV_READ_BOOL(menuSearchShowsAppleMenu, false)
    KV_READ_BOOL(extensionsEnabled, false)
    KV_READ_BOOL(extensionsShowInLauncher, true)
    KV_READ_ENUM(extensionPackageManager, ExtensionPackageManager::automatic)
    KV_READ_LIST(extensionCustomSearchPaths)
    KV_READ_BOOL(calendarEnabled, false)
    KV_READ_BOOL(calendarShowInLauncher, true)
    KV_READ_STRICT(calendarLauncherLimit, CalendarLauncherLimit::five)
    KV_READ_ENUM(calendarSpan, MeetingSpan::todayAndTomorrow)
    KV_READ_ENUM(joinWindowMinutes, JoinWindow::five)
    KV_READ_BOOL(autoJoinMeetings, false)
    KV_READ_BOOL(autoJoinConfirms, true)
    KV_READ_BOOL(autoJoinNamedProvidersOnly, false)
    KV_READ_BOOL(cameraPreview, false)
    KV_READ_TEXT(meetingBrowserBundleID)
    KV_READ_ENUM(menuBarEvents, MenuBarEvents::today)
    KV_READ_ENUM(calendarMenuBarDisplay, CalendarMenuBarDisplay::disabled)
    KV_READ_BOOL(menuBarLinkedEventsOnly, true)
    KV_READ_BOOL(calendarMenuBarHidesWhenEmpty, false)
    KV_READ_STRICT(hideCurrentEvent, HideCurrentEvent::dontHide)
    KV_READ_BOOL(windowManagementEnabled, false)
    KV_READ_BOOL(windowManagementShowInLauncher, true)
    {
        // A plain number, so there is no case to check it against: an absent entry gives 0, a
        // stored one its integer value.
        const auto v = d.value(key(SettingID::windowGap));
        windowGap.m_value = v ? v->toInteger() : 0;
    }
    KV_READ_BOOL(windowLayoutsShowInLauncher, true)
    KV_READ_BOOL(windowRoomsShowInLauncher, true)
    KV_READ_ENUM(windowCycle, WindowCycle::off)
    KV_READ_BOOL(windowWrapsDisplays, true)
    KV_READ_BOOL(windowKeepsProportions, true)
    KV_READ_BOOL(quicklinksEnabled, false)
    KV_READ_BOOL(quicklinksShowInLauncher, true)
    KV_READ_BOOL(appleShortcutsEnabled, false)
    KV_READ_BOOL(quicklinkOpensNewWindow, false)
    KV_READ_BOOL(quicklinkPassesSelectedText, false)
    KV_READ_BOOL(quicklinkConfirmsBeforeDelete, true)
    KV_READ_BOOL(supportRemindersEnabled, true)
    KV_READ_BOOL(settingsFileEnabled, false)
    KV_READ_BOOL(iCloudSyncEnabled, false)
    iCloudSyncDisabledCategories.m_value = readCategories(d, key(SettingID::iCloudSyncDisabledCategories));
    iCloudSyncOptedInCategories.m_value = readCategories(d, key(SettingID::iCloudSyncOptedInCategories));
    KV_READ_LIST(allowedDeepLinks)
    // Window classes (WM_CLASS) of terminals the built-in list does not know; they paste with
    // Ctrl+Shift+V.
    KV_READ_LIST(terminalWindowClasses)
#undef KV_READ_BOOL
#undef KV_READ_ENUM
#undef KV_READ_STRICT
#undef KV_READ_LIST
#undef KV_READ_TEXT
}

// The first step of Setting::set(), while the old value is still in place. By the time written()
// runs the old interface size is gone, and the palette shift needs both sizes, so it is remembered
// here.
void AppSettings::willAssign(SettingID id)
{
    if (id == SettingID::interfaceSize)
        m_sizeBeforeAssignment = interfaceSize.m_value;
}

// Called by Setting::set() on every assignment, changed or not, after the new value is in place
// and before its observers are notified. Code that reacts to a setting can therefore count on the
// store having been handled first.
void AppSettings::written(SettingID id)
{
    if (id == SettingID::launchAtLogin) {
        const bool wanted = launchAtLogin.m_value;
        // Compares with the actual state of the login item and not with the previous value of the
        // setting, since the item can be changed from outside. An assignment that matches it makes
        // no call. When the change fails, the error goes to the log and the setting keeps the
        // assigned value.
        if (wanted != m_loginItem.isEnabled()) {
            if (auto r = m_loginItem.setEnabled(wanted); !r)
                qCWarning(lcSettings).noquote() << "Kestrova: launch-at-login change failed:" << r.error();
        }
        // Must not reach the store below: this setting has no key, and readAll() takes its value
        // from the login item.
        return;
    }
    if (id == SettingID::language) {
        // currentLanguage() reads a list from this key, so the code is wrapped in a list of one
        // element. The general path below would store the enum as a bare text.
        m_defaults.setValue(settingKey(id), DefaultsValue::stringArray({toQString(rawValue(language.m_value))}));
        return;
    }
    std::optional<DefaultsValue> value;
    // KV_APP_SETTINGS generates one case per setting, so a new setting is stored without an edit
    // here. The cases for launchAtLogin and language exist too but are not reached, as both
    // returned above.
    switch (id) {
#define KV_STORE(T, name)                 \
    case SettingID::name:                 \
        value = stored(name.m_value);     \
        break;
        KV_APP_SETTINGS(KV_STORE)
#undef KV_STORE
    }
    // An empty result comes only from an optional text without a value, for example notesFolder
    // set to none. Removing the key makes the next read find it absent.
    if (value)
        m_defaults.setValue(settingKey(id), std::move(*value));
    else
        m_defaults.removeValue(settingKey(id));
    // Runs after the new size is stored but before the observers of interfaceSize are told, so
    // they already find the shifted positions.
    if (id == SettingID::interfaceSize)
        shiftPalettePositions(m_sizeBeforeAssignment, interfaceSize.m_value);
}

// Keeps the palette centred on the same spot when its width changes, by moving the first number of
// each position by half the difference. With widths of 700 and then 800 the shift is (700 - 800) *
// 0.5 = -50: an x of 300 becomes 250, and the centre stays at 300 + 350 = 250 + 400 = 650. The
// second number is left alone.
void AppSettings::shiftPalettePositions(InterfaceSize from, InterfaceSize to)
{
    const double shift = (paletteWidth(from) - paletteWidth(to)) * 0.5;
    // Also the way out when the size was assigned again without a change, because written() calls
    // this on every assignment. Nothing is written then.
    if (shift == 0)
        return;
    // Works on a copy, so that set() can still compare old with new and hand the old positions to
    // the observers of the coming change.
    PalettePositions moved = palettePositions.m_value;
    for (auto& [display, numbers] : moved) {
        // An entry with another count of numbers is no usable position and passes through
        // unchanged.
        if (numbers.size() == 2)
            numbers[0] += shift;
    }
    // Equal when there was no position to move, for example with an empty map. The key is still
    // written, but nobody is notified.
    if (moved == palettePositions.m_value)
        m_defaults.setValue(settingKey(SettingID::palettePositions), *stored(moved));
    else
        palettePositions.set(std::move(moved));
}

// Compares the current values with a fresh reading of the store and assigns the ones that differ
// through set(). Observers thus hear of an outside change just as they do of a local one.
void AppSettings::reload()
{
    // Built once, on the first call, and shared by all instances; this works because the keys are
    // constant.
    static const QHash<QString, SettingID> byKey = [] {
        QHash<QString, SettingID> map;
        // Relies on the SettingIDs running from 0 without gaps and on kSettingCount being their
        // exact number. With a smaller count the last settings would not be in the map and would
        // not be reloaded.
        for (int i = 0; i < kSettingCount; ++i) {
            const auto id = static_cast<SettingID>(i);
            // Left out because it has no key to be looked up by.
            if (id != SettingID::launchAtLogin)
                map.insert(settingKey(id), id);
        }
        return map;
    }();
    // Reads everything before the first assignment below. Side effects of those assignments, such
    // as the palette shift after a new interfaceSize, change the store but not this snapshot; if
    // the key of the positions comes later in the loop, the positions read here are put back.
    const AppSettings fresh(m_defaults, m_bundleIdentifier, m_loginItem, m_systemLanguages);
    // This list decides both order and coverage: a setting whose key is not in it is not reloaded.
    // Observers run inside the loop, so while one is being told, settings further down the list
    // may still hold their old values.
    for (std::string_view key : kDefaultsKeys) {
        const auto it = byKey.constFind(toQString(key));
        if (it == byKey.constEnd())
            continue; // a key of another store
        switch (*it) {
// The comparison matters because set() writes the key even for an equal value; without it, each
// reload would rewrite all the settings it visits. The launchAtLogin test is there because the
// macro generates a case for that setting as well.
#define KV_RELOAD(T, name)                                                                      \
    case SettingID::name:                                                                       \
        if (SettingID::name != SettingID::launchAtLogin && !(fresh.name.m_value == name.m_value)) \
            name.set(fresh.name.m_value);                                                       \
        break;
            KV_APP_SETTINGS(KV_RELOAD)
#undef KV_RELOAD
        }
    }
}

std::optional<QPointF> AppSettings::palettePosition(const QString& displayKey) const
{
    const auto it = palettePositions.m_value.find(displayKey);
    // readPositions() lets entries of any length through, so the count is checked before the two
    // numbers are indexed. An entry such as [10] is treated as if nothing were saved.
    if (it == palettePositions.m_value.end() || it->second.size() != 2)
        return std::nullopt;
    return QPointF(it->second[0], it->second[1]);
}

// Keeps two settings in step: the position itself and the mark that the display uses the expanded
// centre. The mark is set first, so an observer of palettePositions already sees the matching
// mark. Each modify() writes its key, even when the value stays the same.
void AppSettings::setPalettePosition(std::optional<QPointF> position, const QString& displayKey, bool expandedCenter)
{
    if (position && expandedCenter) {
        paletteExpandedCenterDisplays.modify([&](std::set<QString>& s) { s.insert(displayKey); });
    } else {
        // Reached for a position without the mark, and also when there is no position, whatever
        // expandedCenter says: a mark is not kept for a display that has no position.
        paletteExpandedCenterDisplays.modify([&](std::set<QString>& s) { s.erase(displayKey); });
        // Clearing erases the whole entry, so palettePosition() finds nothing for this display
        // afterwards. Erasing a display that is not in the map changes nothing.
        if (!position) {
            palettePositions.modify([&](PalettePositions& p) { p.erase(displayKey); });
            return;
        }
    }
    // Both remaining paths have a position, so the dereference is valid. It replaces any earlier
    // entry for the display, and the pair is stored as x, then y, the order palettePosition()
    // reads.
    palettePositions.modify([&](PalettePositions& p) { p.insert_or_assign(displayKey, std::vector<double>{position->x(), position->y()}); });
}

} // namespace kv
