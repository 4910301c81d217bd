// The built-in commands in the running program; see built_in_commands.h.

#include "app/features/built_in_commands.h"

#include "app/kernel/built_in_commands.h"
#include "launcher/command_info.h"
#include "palette/core/palette_coordinator.h"
#include "palette/ui/palette_assembly.h"
#include "settings/app_settings.h"

namespace kv {

// Only the references and the callback are kept here; the runner is left to the first `commands()`
// call, because the core's palette, support window and command table are read there.
BuiltInCommandsFeature::BuiltInCommandsFeature(CoreServices& services, std::function<void()> markSupportAsked)
    : m_services(services), m_markSupportAsked(std::move(markSupportAsked))
{
}

BuiltInCommandsFeature::~BuiltInCommandsFeature() = default;

BuiltInCommands& BuiltInCommandsFeature::commands()
{
    // One runner is built and kept. Its hooks hold the core by reference and ask it again at each
    // call, so palette state and settings are current, but the support hook and the module
    // commands are settled once, in this block.
    if (!m_commands) {
        CoreServices& core = m_services;
        BuiltInCommandHooks hooks;
        hooks.commandGiven = [&core] {
            if (core.commandGiven)
                core.commandGiven();
        };
        hooks.paletteVisible = [&core] { return core.isPaletteVisible(); };
        hooks.hidePalette = [&core](bool focusBack) { core.closePalette(focusBack); };
        hooks.hasScreen = [&core](PaletteMode mode) { return core.paletteAssembly().screens.hasScreen(mode); };
        hooks.isShowing = [&core](PaletteMode mode) { return core.paletteAssembly().coordinator.isShowing(mode); };
        hooks.openScreen = [&core](PaletteMode mode) { core.openPalette(mode); };
        hooks.bringPaletteBackIfLostKeyboard = [&core] { return bringPaletteBackIfLostKeyboard(core); };
        hooks.openSettings = [&core](const SettingsRequest& request) { core.showSettings(request); };
        // Tested once, when the runner is made: without a support window at that moment
        // `showSupport` stays an empty function for the runner's whole life.
        if (core.hasSupportWindow())
            hooks.showSupport = [this] {
                m_markSupportAsked();
                m_services.showSupportWindow();
            };
        hooks.quit = [&core] { core.quit(); };
        hooks.showUnavailable = [&core](const QString& title) {
            core.showMessage(LauncherFeatures::featureUnavailableMessage(title), kit::DialogTone::neutral);
        };
        // A command with no setting of its own gives a null pointer here and counts as not off, so
        // it is not held back.
        hooks.featureIsOff = [&core](CommandID command) {
            const Setting<bool>* setting = BuiltInCommands::featureSetting(core.settings, command);
            return setting && !setting->value();
        };
        hooks.switchFeatureOn = [&core](CommandID command) {
            if (Setting<bool>* setting = BuiltInCommands::featureSetting(core.settings, command))
                setting->set(true);
        };
        hooks.confirm = [&core](const QString& title, const QString& message, const QString& confirmTitle,
                                std::function<void(bool)> answer) {
            core.confirm(title, message, QStringLiteral("power"), confirmTitle, kit::DialogTone::neutral,
                         kit::DialogAction::Role::standard, std::move(answer));
        };
        // The functions are copied, so the modules must have filled the table before the first
        // `commands()` call; an entry added afterwards does not reach this runner.
        for (const auto& [command, run] : core.featureTables().commands)
            hooks.featureCommands[command] = run;
        m_commands = std::make_unique<BuiltInCommands>(std::move(hooks));
    }
    return *m_commands;
}

} // namespace kv
