#pragma once
// What each built-in command does when it runs (from its launcher row, its shortcut or its
// link). A command whose feature is not part of the program says so in the message HUD, so no
// command ever does nothing. The commands reach the program through hooks, which the
// application core fills in. Main thread only.

#include "launcher/apps/launcher_coordinator.h"
#include "palette/core/palette_mode.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"

#include <functional>
#include <map>
#include <optional>

namespace kv {

struct BuiltInCommandHooks {
    // A command is about to run at the user's asking.
    std::function<void()> commandGiven;
    std::function<bool()> paletteVisible;
    std::function<void(bool focusBack)> hidePalette;
    // Whether the palette has a screen for the mode, and whether it shows it now.
    std::function<bool(PaletteMode)> hasScreen;
    std::function<bool(PaletteMode)> isShowing;
    std::function<void(PaletteMode)> openScreen;
    // When the shown palette lost the keyboard to another window it is still shown under, shows
    // it in front again as it is (its query kept), taking the keyboard back, and says true.
    std::function<bool()> bringPaletteBackIfLostKeyboard;
    std::function<void(const SettingsRequest&)> openSettings;
    // Records the ask and shows the support window; empty while the program has none.
    std::function<void()> showSupport;
    std::function<void()> quit;
    // Names a command whose feature the program does not have.
    std::function<void(const QString& title)> showUnavailable;
    // Whether the command's feature is switched off now, and switching it on. A command of a
    // feature that is off asks first (through `confirm`) and, once the user agrees, switches the
    // feature on and runs.
    std::function<bool(CommandID)> featureIsOff;
    std::function<void(CommandID)> switchFeatureOn;
    std::function<void(const QString& title, const QString& message, const QString& confirmTitle, std::function<void(bool)> answer)>
        confirm;
    // Commands that features answer themselves (their own screens or windows), by command.
    std::map<CommandID, std::function<void()>> featureCommands;
};

class BuiltInCommands final : public BuiltInCommandRunner {
public:
    explicit BuiltInCommands(BuiltInCommandHooks hooks) : m_hooks(std::move(hooks)) {}

    void runCommand(CommandID command) override;
    bool openSettingsTab(const QString& tab) override;

    // The palette screen a command toggles, when it is one of those.
    static std::optional<PaletteMode> toggledScreen(CommandID command);
    // Whether the command hides the palette before it acts, because what it opens is not the
    // palette.
    static bool hidesPaletteFirst(CommandID command);

    // The feature a command belongs to, by the name Settings gives it; nothing for commands that
    // belong to no feature that can be switched off.
    static std::optional<QString> featureTitle(CommandID command);
    // The setting that switches that feature on and off.
    static Setting<bool>* featureSetting(AppSettings& settings, CommandID command);

private:
    void offerToSwitchOn(CommandID command);
    void hideIfShowing();
    void unavailable(CommandID command);

    BuiltInCommandHooks m_hooks;
};

} // namespace kv
