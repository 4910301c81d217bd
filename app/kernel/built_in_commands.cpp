/*
 * Carries out a built-in command by handing it to a hook, or reports its title as unavailable when
 * nothing takes it. `runCommand` is the main path: a command of a switched-off feature goes to
 * `offerToSwitchOn`, which calls `runCommand` again after a yes. Otherwise the palette may be
 * hidden first, then a feature's own handler, a palette screen and a fixed switch are tried in
 * that order. The static lookups hold no state; whether the palette is up or a feature is off is
 * asked of the hooks at each run.
 */
#include "app/kernel/built_in_commands.h"

#include "launcher/command_info.h"

#include <QCoreApplication>

namespace kv {

// A value here makes `runCommand` treat the command as a toggle and return before its final
// switch. `pasteSequentially` shares the clipboard feature but has no screen here, so it needs a
// handler in `featureCommands` to do anything but report itself unavailable.
std::optional<PaletteMode> BuiltInCommands::toggledScreen(CommandID command)
{
    switch (command) {
    case CommandID::calculatorHistory: return PaletteMode::calculatorHistory;
    case CommandID::clipboardHistory: return PaletteMode::clipboard;
    case CommandID::searchEmoji: return PaletteMode::emoji;
    case CommandID::mySchedule: return PaletteMode::schedule;
    case CommandID::searchQuicklinks: return PaletteMode::quicklinks;
    default: return std::nullopt;
    }
}

// Looks at the command alone, not at whether anything will handle it. `support` without a
// `showSupport` hook therefore still hides a visible palette before it is reported unavailable.
bool BuiltInCommands::hidesPaletteFirst(CommandID command)
{
    using C = CommandID;
    switch (command) {
    case C::openCamera:
    // Its switcher grabs the keyboard for itself, so the palette that ran it is out of the way first.
    case C::searchNotes:
    case C::createWindowLayout:
    case C::captureWindowLayout:
    case C::importQuicklinks:
    case C::exportQuicklinks:
    case C::exportSettings:
    case C::importSettings:
    case C::checkForUpdates:
    case C::support: return true;
    // The settings window's commands are not here: the palette stays until that window, another
    // process's, has the keyboard, so that what is typed meanwhile reaches it (`showSettings`).
    default: return false;
    }
}

namespace {

enum class Feature { fileSearch, clipboard, snippets, quicklinks, customCommands, windowManagement, navigation, notes, calendar, ai, quickActions };

// The one table of which feature owns a command. `featureTitle` and `featureSetting` both read it,
// so the name in the question and the setting behind it can't disagree. A command left out, such
// as `searchEmoji`, has neither title nor setting.
std::optional<Feature> featureOf(CommandID command)
{
    using C = CommandID;
    switch (command) {
    case C::searchFiles: return Feature::fileSearch;
    case C::clipboardHistory:
    case C::pasteSequentially: return Feature::clipboard;
    case C::searchSnippets:
    case C::createSnippet: return Feature::snippets;
    case C::createQuicklink:
    case C::searchQuicklinks:
    case C::importQuicklinks:
    case C::exportQuicklinks: return Feature::quicklinks;
    case C::createCustomCommand:
    case C::searchCustomCommands: return Feature::customCommands;
    case C::createWindowLayout:
    case C::captureWindowLayout:
    case C::switchRoom:
    case C::createRoom:
    case C::switchToPreviousRoom:
    case C::tidyCurrentRoom: return Feature::windowManagement;
    case C::switchWindows:
    case C::switchWindowsBackwards:
    case C::searchMenuItems: return Feature::navigation;
    case C::showNotes:
    case C::createNote:
    case C::searchNotes: return Feature::notes;
    case C::joinNextMeeting:
    case C::mySchedule:
    case C::createEvent:
    case C::copyMeetingLink:
    case C::openInCalendar: return Feature::calendar;
    case C::quickAI:
    case C::aiChat: return Feature::ai;
    case C::fixGrammar:
    case C::rewrite:
    case C::translate:
    case C::summarize: return Feature::quickActions;
    default: return std::nullopt;
    }
}

QString launcherText(const char* text) { return QCoreApplication::translate("Launcher", text); }

} // namespace

std::optional<QString> BuiltInCommands::featureTitle(CommandID command)
{
    const auto feature = featureOf(command);
    if (!feature)
        return std::nullopt;
    // A new `Feature` needs a case here and in `featureSetting`; without one it falls to the empty
    // result below, as if the command had no owner.
    switch (*feature) {
    case Feature::fileSearch: return launcherText("File Search");
    case Feature::clipboard: return launcherText("Clipboard History");
    case Feature::snippets: return launcherText("Snippets");
    case Feature::quicklinks: return launcherText("Quicklinks");
    case Feature::customCommands: return launcherText("Custom Commands");
    case Feature::windowManagement: return launcherText("Window Management");
    case Feature::navigation: return launcherText("Navigation");
    case Feature::notes: return launcherText("Notes");
    case Feature::calendar: return launcherText("Calendar");
    case Feature::ai: return launcherText("AI");
    case Feature::quickActions: return launcherText("Quick Actions");
    }
    return std::nullopt;
}

// The pointer leads into the caller's `settings` object, so it is valid only as long as that
// object. Null means the command has no feature to switch, and callers must check for it.
Setting<bool>* BuiltInCommands::featureSetting(AppSettings& settings, CommandID command)
{
    const auto feature = featureOf(command);
    if (!feature)
        return nullptr;
    switch (*feature) {
    case Feature::fileSearch: return &settings.fileSearchEnabled;
    case Feature::clipboard: return &settings.clipboardEnabled;
    case Feature::snippets: return &settings.snippetsEnabled;
    case Feature::quicklinks: return &settings.quicklinksEnabled;
    case Feature::customCommands: return &settings.customCommandsEnabled;
    case Feature::windowManagement: return &settings.windowManagementEnabled;
    case Feature::navigation: return &settings.navigationEnabled;
    case Feature::notes: return &settings.notesEnabled;
    case Feature::calendar: return &settings.calendarEnabled;
    case Feature::ai: return &settings.aiEnabled;
    case Feature::quickActions: return &settings.quickActionsEnabled;
    }
    return nullptr;
}

void BuiltInCommands::offerToSwitchOn(CommandID command)
{
    const auto feature = featureTitle(command);
    // Without a feature name there is no question to word, and without both hooks a yes could not
    // be acted on, so the command is reported unavailable instead.
    if (!feature || !m_hooks.confirm || !m_hooks.switchFeatureOn)
        return unavailable(command);
    const QString title = launcherText("Turn on %1?").arg(*feature);
    // Both values go in through one `arg` call, so a "%2" inside the command's title would stay as
    // text instead of being replaced by the feature's name.
    const QString message = launcherText("“%1” belongs to %2, which is turned off. Turning it on also lists its other commands; "
                               "you can turn it off again in Settings.")
                                .arg(commandTitle(command), *feature);
    // The answer may come after this method has returned, so the callback copies `command`. It
    // also holds `this`, which must still exist when the answer arrives.
    m_hooks.confirm(title, message, launcherText("Turn On"), [this, command](bool yes) {
        if (!yes)
            return;
        m_hooks.switchFeatureOn(command);
        // A feature that would not switch on says so rather than asking again.
        if (m_hooks.featureIsOff && m_hooks.featureIsOff(command))
            return unavailable(command);
        // Starts again from the top, now past the off check, so the palette hiding, handlers and
        // screens apply as for a feature that was on from the start.
        runCommand(command);
    });
}

bool BuiltInCommands::openSettingsTab(const QString& tab)
{
    // False tells the caller that no settings hook took the request. True means just that it was
    // handed over.
    if (!m_hooks.openSettings)
        return false;
    // The palette is left to the settings window's showing, as for the Settings command.
    m_hooks.openSettings(SettingsRequest{tab, {}, {}});
    return true;
}

void BuiltInCommands::hideIfShowing()
{
    // Passes false for `focusBack`, unlike the screen toggle in `runCommand`, because the command
    // is about to open something other than the palette.
    if (m_hooks.paletteVisible && m_hooks.paletteVisible() && m_hooks.hidePalette)
        m_hooks.hidePalette(false);
}

void BuiltInCommands::unavailable(CommandID command)
{
    if (m_hooks.showUnavailable)
        m_hooks.showUnavailable(commandTitle(command));
}

void BuiltInCommands::runCommand(CommandID command)
{
    // Comes before every early return, so it also fires for a command that ends up asking or
    // unavailable. A command switched on by the user's yes fires it twice, once for each pass.
    if (m_hooks.commandGiven)
        m_hooks.commandGiven();
    // Both act on the typed text through their own entries; run alone they have nothing to do.
    if (command == CommandID::openInBrowser)
        return;
    // Must stay ahead of the hiding and the handlers: the palette is left as it is while the
    // question is asked, and a feature's own handler can't run while its feature is off.
    if (m_hooks.featureIsOff && m_hooks.featureIsOff(command))
        return offerToSwitchOn(command);
    if (hidesPaletteFirst(command))
        hideIfShowing();
    // A handler registered here wins over the screen and switch below, even for a command in
    // `toggledScreen`. An entry holding an empty function counts as no entry.
    if (const auto feature = m_hooks.featureCommands.find(command); feature != m_hooks.featureCommands.end() && feature->second)
        return feature->second();
    if (const auto mode = toggledScreen(command)) {
        if (!m_hooks.hasScreen || !m_hooks.hasScreen(*mode)) {
            // A mode without a screen is reported before visibility matters. With
            // `clipboardHistory` and no clipboard screen, the result is "unavailable Clipboard
            // History", palette up or not.
            unavailable(command);
        } else if (m_hooks.paletteVisible && m_hooks.paletteVisible() && m_hooks.isShowing && m_hooks.isShowing(*mode)) {
            // Still shown under a window that took the keyboard from it, the screen is wanted in
            // front again, with what was typed into it.
            if (!m_hooks.bringPaletteBackIfLostKeyboard || !m_hooks.bringPaletteBackIfLostKeyboard())
                m_hooks.hidePalette(true);
        } else if (m_hooks.openScreen) {
            m_hooks.openScreen(*mode);
        }
        return;
    }
    switch (command) {
    // Each case returns when its hook is set and breaks when it is not, so a missing hook ends in
    // `unavailable` below. An empty `SettingsRequest` names no tab.
    case CommandID::settings:
        if (m_hooks.openSettings)
            return m_hooks.openSettings(SettingsRequest{});
        break;
    case CommandID::about:
        if (m_hooks.openSettings)
            return m_hooks.openSettings(SettingsRequest{QStringLiteral("about"), {}, {}});
        break;
    case CommandID::importFromRaycast:
        if (m_hooks.openSettings)
            return m_hooks.openSettings(SettingsRequest{QStringLiteral("backup"), {}, {}});
        break;
    case CommandID::support:
        if (m_hooks.showSupport)
            return m_hooks.showSupport();
        break;
    case CommandID::quit:
        if (m_hooks.quit)
            return m_hooks.quit();
        break;
    default: break;
    }
    // The rest belong to features that are not part of the program yet.
    unavailable(command);
}

} // namespace kv
