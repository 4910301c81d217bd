/*
 * Gives one compile-time list of key names that code can walk by index or with a range-for,
 * without touching a settings store. The list holds names only: no types, defaults or values, so a
 * reader must know for itself how to read what a key names. Since the position in the array is the
 * visiting order, inserting or moving a name changes when that key is handled relative to its
 * neighbours.
 */
#pragma once
// The 127 user-defaults keys of the application settings and of the AI, MCP and quick-action
// settings stores, in the fixed order in which AppSettings::reload visits them.

#include <array>
#include <string_view>

namespace kv {

// The explicit size guards the count one way only: a 128th name fails to compile, while 126 names
// would compile and leave the last element an empty string_view. Adding or removing a key
// therefore means changing 127 as well. The views point at string literals, which live as long as
// the program, so a copied element stays valid. Prefixes don't mark out the groups:
// "joinWindowMinutes" and "cameraPreview" stand among the calendar keys.
inline constexpr std::array<std::string_view, 127> kDefaultsKeys{
    "clipboardEnabled", "clipboardTextSearchEnabled", "clipboardRetentionDays", "clipboardDefaultAction",
    "clipboardDisabledApps", "hyperKeyPhysicalKey", "hyperKeyIncludesShift", "hyperKeyQuickPress",
    "hyperKeySecureInputCompatibility", "emojiSkinTone", "emojiGridColumns", "showInMenuBar",
    "automaticallyCheckForUpdates", "popToRootTimeout", "escapeKeyBehavior", "appearance", "AppleLanguages",
    "calculatorNumberStyle", "interfaceSize", "compactMode", "compactBarCommands", "launcherSearchScopes",
    "launcherShowsSuggestions", "rootSearchSensitivity", "openOnCursorScreen", "autoSwitchInputSource",
    "paletteDraggable", "animationsEnabled", "iconStyle", "palettePosition", "paletteExpandedCenterDisplays",
    "fileSearchEnabled", "fileSearchScopes", "fileSearchIgnorePatterns", "fileSearchRemovedDefaultPatterns",
    "fileSearchShowInLauncher", "fileSearchIncludesHiddenFiles", "notesEnabled", "notesRendersMarkdown",
    "notesShowsFormattingBar", "notesShowsInMenuBar", "notesFolder", "customCommandsEnabled",
    "customCommandsShowInLauncher", "snippetsEnabled", "snippetsShowInLauncher", "snippetsFolder",
    "snippetDefaultAction", "navigationEnabled", "menuSearchDisabledApps", "menuSearchShowsAppleMenu",
    "windowManagementEnabled", "windowManagementShowInLauncher", "windowManagementGap",
    "windowManagementCycleMode", "windowManagementWrapDisplays", "windowManagementKeepProportions",
    "windowLayoutsShowInLauncher", "windowRoomsShowInLauncher", "quicklinksEnabled", "quicklinksShowInLauncher",
    "quicklinkOpensNewWindow", "quicklinkPassesSelectedText", "quicklinkConfirmsBeforeDelete",
    "appleShortcutsEnabled", "extensionsEnabled", "extensionsShowInLauncher", "extensionPackageManager",
    "extensionCustomSearchPaths", "calendarEnabled", "calendarShowInLauncher", "calendarLauncherLimit",
    "calendarSpan", "joinWindowMinutes", "autoJoinMeetings", "autoJoinConfirms", "autoJoinNamedProvidersOnly",
    "cameraPreview", "meetingBrowser", "menuBarEvents", "calendarMenuBarDisplay", "menuBarLinkedEventsOnly",
    "calendarMenuBarHidesWhenEmpty", "hideCurrentEvent", "aiEnabled", "aiInstalledProviders", "aiConnections",
    "aiDefaultModel", "aiWebSearch", "aiChoices", "aiExpandsReasoning", "aiUsageMenuBar", "aiUsageAlerts",
    "aiSystemPrompt", "aiSystemPromptEnabled", "aiRetentionDays", "aiOpensTo", "aiNewChatAfterMinutes",
    "aiToolRounds", "aiShownModels", "aiDisabledRoutes", "aiInstalledOverrides", "mcpEnabled", "mcpServers",
    "quickActionsEnabled", "quickActionModel", "quickActionModelOverrides", "quickActionPreviews",
    "quickActionInstructions", "quickActionLanguage", "dictationEnabled", "dictationMode", "dictationModel",
    "dictationMicrophone", "dictationDestination", "dictationAdaptsCapitalization", "dictationLiveInsertion",
    "dictationPlaysSounds", "dictationIdleReleaseMinutes", "dictationLanguage", "supportReminders",
    "settingsFileEnabled", "iCloudSyncEnabled", "iCloudSyncDisabledCategories", "iCloudSyncOptedInCategories",
    "allowedDeepLinks", "terminalWindowClasses",
};

} // namespace kv
