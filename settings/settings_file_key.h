/*
 * Gives each setting one enumerator for use in code and one dotted text for use in the file, with
 * functions that convert between the two. The enum, the count and the RawEnum table describe the
 * same list three times and are tied together by position alone: an enumerator's numeric value is
 * its index in the table. The lookup functions index by that value, so a key added, removed or
 * moved in one place has to change in the others too. The text goes out through keyText() and
 * comes back through settingsFileKey().
 */
#pragma once
// The closed, ordered list of the dotted keys that settings.json may hold. The order is the
// order of the written file, of writes on load and of issues. A key is "section.name"; the
// keys of one section stand together.

#include "platform/raw_enum.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kv {

// No enumerator has an explicit value, so they run from 0 for launcherShortcut to 122 for
// extensionsShowInLauncher, and these numbers serve directly as array indexes. Inserting a key in
// the middle shifts the values of the later ones. That does no harm to a settings file, which
// holds the texts, but a number kept anywhere else would then mean another key. A new key belongs
// beside the others of its section, at the same place here and in the table.
enum class SettingsFileKey {
    launcherShortcut, showInMenuBar, automaticallyCheckForUpdates,
    // An enumerator's name need not match its text: popToRootTimeout is written as
    // "general.popToRootSeconds", with the unit in the text. The table is the one place to look up
    // what the file holds.
    popToRootTimeout, escapeKeyBehavior, autoSwitchInputSource,
    // The rows do not follow the sections. Here language (7) is the last key of "general" and
    // appearance (8) is the first of "appearance", stored as "appearance.theme".
    supportReminders, language, appearance,
    animationsEnabled, iconStyle, interfaceSize,
    compactMode, compactBarCommands, openOnCursorScreen,
    paletteDraggable, hyperKey, hyperKeyIncludesShift,
    hyperKeyQuickPress, hyperKeySecureInputCompatibility, calcNumberStyle,
    // The first word of an enumerator does not tell its section either: launcherShowsSuggestions
    // and rootSearchSensitivity both belong to "search", while applicationsEnabled opens
    // "applications".
    launcherShowsSuggestions, rootSearchSensitivity, applicationsEnabled,
    searchScopes, applications, systemSettingsEnabled,
    systemSettings, systemActionsEnabled, systemActions,
    // Built-in and custom commands share the section "commands", so their switches need different
    // names there: builtInCommandsEnabled is "commands.builtInEnabled" and customCommandsEnabled
    // is plain "commands.enabled".
    builtInCommandsEnabled, builtInCommands, customCommandsEnabled,
    customCommandsShowInLauncher, quicklinksEnabled, quicklinksShowInLauncher,
    quicklinkOpensNewWindow, quicklinkPassesSelectedText, quicklinkConfirmsBeforeDelete,
    quicklinkCommands, appleShortcutsEnabled, aiEnabled,
    aiWebSearch, aiChoices, aiExpandsReasoning,
    aiUsageMenuBar, aiUsageAlerts, aiSystemPrompt,
    aiSystemPromptEnabled, aiRetention, aiOpensTo,
    aiNewChatAfter, aiToolRounds, aiCommands,
    quickActionLanguage, quickActionCommands, dictationMode,
    dictationShortcut, dictationPlaysSounds, dictationModel,
    dictationMicrophone, dictationDestination, dictationAdaptsCapitalization,
    dictationLiveInsertion, dictationIdleRelease, dictationLanguage,
    fileSearchEnabled, fileSearchScopes, fileSearchIncludesHiddenFiles,
    fileSearchIgnorePatterns, fileSearchRemovedDefaultPatterns, fileSearchShowInLauncher,
    fileSearchCommands, notesEnabled, notesRendersMarkdown,
    notesShowsFormattingBar, notesShowsInMenuBar, notesFolder,
    notesCommands, snippetsShowInLauncher, snippetsFolder,
    snippetDefaultAction, snippetsCommands, navigationEnabled,
    menuSearchShowsAppleMenu, menuSearchDisabledApps, navigationCommands,
    windowManagementEnabled, windowManagementShowInLauncher, windowGap,
    windowCycle, windowWrapsDisplays, windowKeepsProportions,
    windowLayoutsShowInLauncher, windowRoomsShowInLauncher, windowShortcuts,
    windowAliases, customWindowSizes, windowLayouts,
    windowRooms, windowManagementCommands, clipboardEnabled,
    clipboardRetention, clipboardDefaultAction, clipboardDisabledApps,
    clipboardCommands, emojiSkinTone, emojiGridColumns,
    emojiCommands, calendarShowInLauncher, calendarLauncherLimit,
    // joinWindowMinutes is a "calendar" key and stands among them; grouping it with the window
    // keys because of its name would split the section in settingsFileSections().
    calendarSpan, joinWindowMinutes, autoJoinConfirms,
    autoJoinNamedProvidersOnly, meetingBrowser, calendarMenuBarDisplay,
    menuBarEvents, menuBarLinkedEventsOnly, calendarMenuBarHidesWhenEmpty,
    // The last value, 122, is one less than the count. A key appended after it needs a higher
    // count as well as a table entry.
    hideCurrentEvent, calendarCommands, extensionsShowInLauncher,
};

// Kept by hand: it must equal both the number of enumerators and the number of table entries. It
// sizes the array of converted texts and bounds the loops that build the reverse map and the
// section list. If it were too small, the last keys would index past that array and be absent from
// the reverse lookup; if it were too large, the conversion would read past the end of the table.
// Adding one key therefore means going from 123 to 124 here.
inline constexpr int kSettingsFileKeyCount = 123;

// Specializes the template from platform/raw_enum.h for this enum. Raw is a string_view over
// string literals, which live as long as the program, so the table can be constexpr and needs no
// allocation; the QString forms are made at run time from these views.
template <>
struct RawEnum<SettingsFileKey> {
    using Raw = std::string_view;
    using K = SettingsFileKey;
    // The array takes its size from the entries listed, so the compiler does not compare it with
    // kSettingsFileKeyCount. Entry i must hold the enumerator of value i: the conversion to
    // QString ignores the first half of the pair, and two swapped lines would silently swap the
    // texts of two keys. Each text must be unique, since the later of two equal ones would replace
    // the earlier in the reverse map, and must contain a dot for section() and keyName() to split
    // at. Changing a text means that settingsFileKey() no longer recognizes the old one in
    // existing files.
    static constexpr std::array cases{
        std::pair{K::launcherShortcut, Raw("general.launcherShortcut")},
        std::pair{K::showInMenuBar, Raw("general.showInMenuBar")},
        std::pair{K::automaticallyCheckForUpdates, Raw("general.automaticallyCheckForUpdates")},
        std::pair{K::popToRootTimeout, Raw("general.popToRootSeconds")},
        std::pair{K::escapeKeyBehavior, Raw("general.escapeKeyBehavior")},
        std::pair{K::autoSwitchInputSource, Raw("general.autoSwitchInputSource")},
        std::pair{K::supportReminders, Raw("general.supportReminders")},
        std::pair{K::language, Raw("general.language")},
        std::pair{K::appearance, Raw("appearance.theme")},
        std::pair{K::animationsEnabled, Raw("appearance.animations")},
        std::pair{K::iconStyle, Raw("appearance.iconStyle")},
        std::pair{K::interfaceSize, Raw("appearance.interfaceSize")},
        std::pair{K::compactMode, Raw("appearance.compactMode")},
        std::pair{K::compactBarCommands, Raw("appearance.compactBarCommands")},
        std::pair{K::openOnCursorScreen, Raw("appearance.followCursorAcrossDisplays")},
        std::pair{K::paletteDraggable, Raw("appearance.dragToReposition")},
        std::pair{K::hyperKey, Raw("hyperKey.key")},
        std::pair{K::hyperKeyIncludesShift, Raw("hyperKey.includesShift")},
        std::pair{K::hyperKeyQuickPress, Raw("hyperKey.quickPress")},
        std::pair{K::hyperKeySecureInputCompatibility, Raw("hyperKey.secureInputCompatibility")},
        std::pair{K::calcNumberStyle, Raw("calculator.numberStyle")},
        std::pair{K::launcherShowsSuggestions, Raw("search.showsSuggestions")},
        std::pair{K::rootSearchSensitivity, Raw("search.sensitivity")},
        std::pair{K::applicationsEnabled, Raw("applications.enabled")},
        std::pair{K::searchScopes, Raw("applications.searchScopes")},
        std::pair{K::applications, Raw("applications.apps")},
        std::pair{K::systemSettingsEnabled, Raw("systemSettings.enabled")},
        std::pair{K::systemSettings, Raw("systemSettings.panes")},
        std::pair{K::systemActionsEnabled, Raw("systemActions.enabled")},
        std::pair{K::systemActions, Raw("systemActions.actions")},
        std::pair{K::builtInCommandsEnabled, Raw("commands.builtInEnabled")},
        std::pair{K::builtInCommands, Raw("commands.builtIn")},
        std::pair{K::customCommandsEnabled, Raw("commands.enabled")},
        std::pair{K::customCommandsShowInLauncher, Raw("commands.showInLauncher")},
        std::pair{K::quicklinksEnabled, Raw("quicklinks.enabled")},
        std::pair{K::quicklinksShowInLauncher, Raw("quicklinks.showInLauncher")},
        std::pair{K::quicklinkOpensNewWindow, Raw("quicklinks.opensNewWindow")},
        std::pair{K::quicklinkPassesSelectedText, Raw("quicklinks.passesSelectedText")},
        std::pair{K::quicklinkConfirmsBeforeDelete, Raw("quicklinks.confirmsBeforeDelete")},
        std::pair{K::quicklinkCommands, Raw("quicklinks.commands")},
        std::pair{K::appleShortcutsEnabled, Raw("appleShortcuts.enabled")},
        std::pair{K::aiEnabled, Raw("ai.enabled")},
        std::pair{K::aiWebSearch, Raw("ai.webSearch")},
        std::pair{K::aiChoices, Raw("ai.choices")},
        std::pair{K::aiExpandsReasoning, Raw("ai.expandsReasoning")},
        std::pair{K::aiUsageMenuBar, Raw("ai.usageMenuBar")},
        std::pair{K::aiUsageAlerts, Raw("ai.usageAlerts")},
        std::pair{K::aiSystemPrompt, Raw("ai.systemPrompt")},
        std::pair{K::aiSystemPromptEnabled, Raw("ai.systemPromptEnabled")},
        std::pair{K::aiRetention, Raw("ai.retentionDays")},
        std::pair{K::aiOpensTo, Raw("ai.opensTo")},
        std::pair{K::aiNewChatAfter, Raw("ai.newChatAfterMinutes")},
        std::pair{K::aiToolRounds, Raw("ai.toolRounds")},
        std::pair{K::aiCommands, Raw("ai.commands")},
        std::pair{K::quickActionLanguage, Raw("quickActions.targetLanguage")},
        std::pair{K::quickActionCommands, Raw("quickActions.commands")},
        std::pair{K::dictationMode, Raw("dictation.mode")},
        std::pair{K::dictationShortcut, Raw("dictation.shortcut")},
        std::pair{K::dictationPlaysSounds, Raw("dictation.playsSounds")},
        std::pair{K::dictationModel, Raw("dictation.model")},
        std::pair{K::dictationMicrophone, Raw("dictation.microphone")},
        std::pair{K::dictationDestination, Raw("dictation.destination")},
        std::pair{K::dictationAdaptsCapitalization, Raw("dictation.adaptsCapitalization")},
        std::pair{K::dictationLiveInsertion, Raw("dictation.liveInsertion")},
        std::pair{K::dictationIdleRelease, Raw("dictation.releaseAfterMinutes")},
        std::pair{K::dictationLanguage, Raw("dictation.language")},
        std::pair{K::fileSearchEnabled, Raw("fileSearch.enabled")},
        std::pair{K::fileSearchScopes, Raw("fileSearch.scopes")},
        std::pair{K::fileSearchIncludesHiddenFiles, Raw("fileSearch.includesHiddenFiles")},
        std::pair{K::fileSearchIgnorePatterns, Raw("fileSearch.ignorePatterns")},
        std::pair{K::fileSearchRemovedDefaultPatterns, Raw("fileSearch.removedDefaultPatterns")},
        std::pair{K::fileSearchShowInLauncher, Raw("fileSearch.showInLauncher")},
        std::pair{K::fileSearchCommands, Raw("fileSearch.commands")},
        std::pair{K::notesEnabled, Raw("notes.enabled")},
        std::pair{K::notesRendersMarkdown, Raw("notes.rendersMarkdown")},
        std::pair{K::notesShowsFormattingBar, Raw("notes.showsFormattingBar")},
        std::pair{K::notesShowsInMenuBar, Raw("notes.showsInMenuBar")},
        std::pair{K::notesFolder, Raw("notes.folder")},
        std::pair{K::notesCommands, Raw("notes.commands")},
        std::pair{K::snippetsShowInLauncher, Raw("snippets.showInLauncher")},
        std::pair{K::snippetsFolder, Raw("snippets.folder")},
        std::pair{K::snippetDefaultAction, Raw("snippets.defaultAction")},
        std::pair{K::snippetsCommands, Raw("snippets.commands")},
        std::pair{K::navigationEnabled, Raw("navigation.enabled")},
        std::pair{K::menuSearchShowsAppleMenu, Raw("navigation.menuSearchShowsAppleMenu")},
        std::pair{K::menuSearchDisabledApps, Raw("navigation.menuSearchDisabledApps")},
        std::pair{K::navigationCommands, Raw("navigation.commands")},
        std::pair{K::windowManagementEnabled, Raw("windowManagement.enabled")},
        std::pair{K::windowManagementShowInLauncher, Raw("windowManagement.showInLauncher")},
        std::pair{K::windowGap, Raw("windowManagement.gap")},
        std::pair{K::windowCycle, Raw("windowManagement.cycle")},
        std::pair{K::windowWrapsDisplays, Raw("windowManagement.wrapDisplays")},
        std::pair{K::windowKeepsProportions, Raw("windowManagement.keepProportions")},
        std::pair{K::windowLayoutsShowInLauncher, Raw("windowManagement.layoutsShowInLauncher")},
        std::pair{K::windowRoomsShowInLauncher, Raw("windowManagement.roomsShowInLauncher")},
        std::pair{K::windowShortcuts, Raw("windowManagement.shortcuts")},
        std::pair{K::windowAliases, Raw("windowManagement.aliases")},
        std::pair{K::customWindowSizes, Raw("windowManagement.customSizes")},
        std::pair{K::windowLayouts, Raw("windowManagement.layouts")},
        std::pair{K::windowRooms, Raw("windowManagement.rooms")},
        std::pair{K::windowManagementCommands, Raw("windowManagement.commands")},
        std::pair{K::clipboardEnabled, Raw("clipboard.enabled")},
        std::pair{K::clipboardRetention, Raw("clipboard.retentionDays")},
        std::pair{K::clipboardDefaultAction, Raw("clipboard.defaultAction")},
        std::pair{K::clipboardDisabledApps, Raw("clipboard.disabledApps")},
        std::pair{K::clipboardCommands, Raw("clipboard.commands")},
        std::pair{K::emojiSkinTone, Raw("emoji.skinTone")},
        std::pair{K::emojiGridColumns, Raw("emoji.gridColumns")},
        std::pair{K::emojiCommands, Raw("emoji.commands")},
        std::pair{K::calendarShowInLauncher, Raw("calendar.showInLauncher")},
        std::pair{K::calendarLauncherLimit, Raw("calendar.launcherLimit")},
        std::pair{K::calendarSpan, Raw("calendar.span")},
        std::pair{K::joinWindowMinutes, Raw("calendar.joinWindowMinutes")},
        std::pair{K::autoJoinConfirms, Raw("calendar.autoJoinConfirms")},
        std::pair{K::autoJoinNamedProvidersOnly, Raw("calendar.autoJoinNamedProvidersOnly")},
        std::pair{K::meetingBrowser, Raw("calendar.meetingBrowser")},
        std::pair{K::calendarMenuBarDisplay, Raw("calendar.menuBar")},
        std::pair{K::menuBarEvents, Raw("calendar.menuBarUpcomingEvents")},
        std::pair{K::menuBarLinkedEventsOnly, Raw("calendar.menuBarLinkedEventsOnly")},
        std::pair{K::calendarMenuBarHidesWhenEmpty, Raw("calendar.menuBarHidesWhenEmpty")},
        std::pair{K::hideCurrentEvent, Raw("calendar.hideCurrentEventAfterMinutes")},
        std::pair{K::calendarCommands, Raw("calendar.commands")},
        std::pair{K::extensionsShowInLauncher, Raw("extensions.showInLauncher")},
    };
};

// The full dotted text, such as "general.popToRootSeconds" for popToRootTimeout. The key is used
// as an index without a range check, here and in the two functions below, so it must be a real
// enumerator and not a number cast from elsewhere. Passing the result to settingsFileKey() gives
// the same key back.
QString keyText(SettingsFileKey key);
// The text before the first ".", and after it.
QString section(SettingsFileKey key);
// The name is unique only within its section: "enabled" is the name of aiEnabled, notesEnabled and
// several others. To find a key again, join section, dot and name, as in "ai" and "enabled" to
// "ai.enabled", and look up the whole text.
QString keyName(SettingsFileKey key);
// Exact, case-sensitive match of the whole dotted text.
std::optional<SettingsFileKey> settingsFileKey(const QString& text);
// The 23 sections in order of first appearance.
const QStringList& settingsFileSections();

} // namespace kv
