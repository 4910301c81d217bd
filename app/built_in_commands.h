#pragma once
// What each built-in command does when it runs (from its launcher row, its shortcut or its
// link). A command whose feature is not part of the program says so in the message HUD, so no
// command ever does nothing. The commands reach the program through hooks, which the
// application core fills in. Main thread only.

#include "launcher/apps/launcher_coordinator.h"
#include "palette/core/palette_mode.h"
#include "settings/link/settings_request.h"

#include <functional>
#include <map>
#include <optional>

namespace kv {

struct BuiltInCommandHooks {
    std::function<bool()> paletteVisible;
    std::function<void(bool focusBack)> hidePalette;
    // Whether the palette has a screen for the mode, and whether it shows it now.
    std::function<bool(PaletteMode)> hasScreen;
    std::function<bool(PaletteMode)> isShowing;
    std::function<void(PaletteMode)> openScreen;
    std::function<void(const SettingsRequest&)> openSettings;
    // Records the ask and shows the support window; empty while the program has none.
    std::function<void()> showSupport;
    std::function<void()> quit;
    // Names a command whose feature the program does not have.
    std::function<void(const QString& title)> showUnavailable;
    // Commands that features answer themselves (their own screens or windows), by command.
    std::map<CommandID, std::function<void()>> featureCommands;
};

class BuiltInCommands final : public BuiltInCommandRunner {
public:
    explicit BuiltInCommands(BuiltInCommandHooks hooks) : m_hooks(std::move(hooks)) {}

    void runCommand(CommandID command) override;

    // The palette screen a command toggles, when it is one of those.
    static std::optional<PaletteMode> toggledScreen(CommandID command);
    // Whether the command hides the palette before it acts, because what it opens is not the
    // palette.
    static bool hidesPaletteFirst(CommandID command);

private:
    void hideIfShowing();
    void unavailable(CommandID command);

    BuiltInCommandHooks m_hooks;
};

} // namespace kv
