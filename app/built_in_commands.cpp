/*
 * Runs a command by trying a fixed series of handlers and stopping at the first that takes it.
 * runCommand hides the palette for commands that open something else, then tries the feature's own
 * entry, then the palette screens that toggle, then a short switch for settings, support and quit.
 * What is left, or has an unset hook in that switch, ends in unavailable. The only state is the
 * set of hooks.
 */
#include "app/built_in_commands.h"

#include "launcher/command_info.h"

namespace kv {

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

// None of the commands in toggledScreen belongs in this list. Were the palette hidden first,
// runCommand could no longer see that the screen is showing, and a second run would reopen it
// instead of closing it.
bool BuiltInCommands::hidesPaletteFirst(CommandID command)
{
    using C = CommandID;
    switch (command) {
    case C::aiChat:
    case C::openCamera:
    case C::showNotes:
    case C::createNote:
    case C::searchNotes:
    case C::createWindowLayout:
    case C::captureWindowLayout:
    case C::importQuicklinks:
    case C::exportQuicklinks:
    case C::exportSettings:
    case C::importSettings:
    case C::importFromRaycast:
    case C::checkForUpdates:
    case C::settings:
    case C::about:
    case C::support: return true;
    default: return false;
    }
}

void BuiltInCommands::hideIfShowing()
{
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
    // Both act on the typed text through their own entries; run alone they have nothing to do.
    if (command == CommandID::openInBrowser)
        return;
    if (hidesPaletteFirst(command))
        hideIfShowing();
    // A feature's entry wins over the handling below, even for a command such as settings. An
    // entry holding an empty function counts as absent and falls through.
    if (const auto feature = m_hooks.featureCommands.find(command); feature != m_hooks.featureCommands.end() && feature->second)
        return feature->second();
    if (const auto mode = toggledScreen(command)) {
        // With the clipboard screen already up, clipboardHistory hides the palette and asks for
        // the focus to go back; with another screen up, or none, it opens the clipboard screen.
        if (!m_hooks.hasScreen || !m_hooks.hasScreen(*mode)) {
            unavailable(command);
        } else if (m_hooks.paletteVisible && m_hooks.paletteVisible() && m_hooks.isShowing && m_hooks.isShowing(*mode)) {
            m_hooks.hidePalette(true);
        } else if (m_hooks.openScreen) {
            m_hooks.openScreen(*mode);
        }
        return;
    }
    switch (command) {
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
