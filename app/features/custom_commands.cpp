// Custom commands in the running program; see custom_commands.h.

#include "app/features/custom_commands.h"

#include "app/app_core.h"
#include "app/app_custom_commands.h"
#include "app/app_window.h"
#include "commands/custom_command.h"
#include "palette/core/root_palette_controller.h"

#include <QCoreApplication>

namespace kv {

CustomCommandsFeature::CustomCommandsFeature(CoreServices& services, CustomCommandStore& store, AppCore& core)
    : m_services(services), m_store(store), m_core(core)
{
}

CustomCommandsFeature::~CustomCommandsFeature()
{
    // The output window goes before the palette and the kit it draws with.
    m_store.onChange = nullptr;
    m_subscriptions.clear();
    m_services.hotKeys.manager.onRunCustomCommand = nullptr;
    m_customCommands.reset();
}

AppCustomCommands& CustomCommandsFeature::customCommands()
{
    if (!m_customCommands)
        m_customCommands = std::make_unique<AppCustomCommands>(m_core);
    return *m_customCommands;
}

std::vector<FeatureStep> CustomCommandsFeature::startSteps()
{
    return {{"customCommands", [this] { start(); }}};
}

void CustomCommandsFeature::start()
{
    AppSettings& settings = m_services.settings;
    // The commands' launcher entries follow the list and the two settings; a shortcut
    // runs its command with no argument values.
    m_store.onChange = [this](const std::vector<CustomCommand>&) { customCommands().coordinator().applySettings(); };
    m_subscriptions.push_back(settings.customCommandsEnabled.observe([this](bool) { customCommands().coordinator().applySettings(); }));
    m_subscriptions.push_back(
        settings.customCommandsShowInLauncher.observe([this](bool) { customCommands().coordinator().applySettings(); }));
    m_services.hotKeys.manager.onRunCustomCommand = [this](const QUuid& id) { customCommands().coordinator().runCommand(id, {}); };
    customCommands().coordinator().applySettings();
    if (m_store.skippedCount() > 0)
        m_services.showFailure(QCoreApplication::translate("CustomCommands",
                                                           "%n saved custom command(s) could not be read. They are kept as they are.",
                                                           nullptr, m_store.skippedCount()));
}

std::vector<FeatureStep> CustomCommandsFeature::shutdownSteps()
{
    return {{"stopCustomCommands", [this] {
                 // Live runs end with their process groups: SIGTERM now, SIGKILL 2 s later.
                 if (m_customCommands)
                     m_customCommands->coordinator().stopAll();
             }}};
}

void CustomCommandsFeature::registerScreens(PaletteAssembly& palette)
{
    AppCustomCommands::registerScreens(m_core, palette);
}

void CustomCommandsFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The editor's icon menu opens as the palette's input menu.
    hooks.menuModel = [this, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind == OpenMenu::Kind::inputOptions && m_services.palette.mode() == PaletteMode::customCommandEditor && m_customCommands)
            return m_customCommands->iconMenu();
        return earlier ? earlier(kind) : std::nullopt;
    };
}

void CustomCommandsFeature::fillTables(FeatureTables& tables)
{
    tables.bringWindowForward["customCommands"] = [this] { return bringOutputForward(); };
    // The editor for a new command, and the list (run again, it hides).
    tables.commands[CommandID::createCustomCommand] = [this] { customCommands().coordinator().openEditor(std::nullopt); };
    tables.commands[CommandID::searchCustomCommands] = [this] { customCommands().coordinator().openList(QString()); };
    tables.screenLinks[PaletteMode::customCommands] = [this](const CommandLinkPlan& plan) {
        customCommands().coordinator().openList(plan.text);
    };
    // "Run Shell Command" (its row and its fallback) runs the typed text.
    tables.commandsWithQuery[CommandID::runShellCommand] = [this](const QString& query) {
        customCommands().coordinator().runShellCommand(query);
    };

    HotKeyKindRunner& kind = tables.hotKeyKinds[HotKeyAction::Kind::customCommand];
    kind.allows = [this](const HotKeyAction& action) {
        const CustomCommand* command = m_store.findCommand(action.uuid());
        return m_services.settings.customCommandsEnabled.value() && command && command->isEnabled;
    };
    kind.displayName = [this](const HotKeyAction& action) -> std::optional<QString> {
        if (const CustomCommand* command = m_store.findCommand(action.uuid()))
            return command->name;
        return std::nullopt;
    };
    // The link's values go to the command's arguments by name or by position; a lone text is
    // the first argument. With values missing the palette asks for the rest.
    kind.performWithInput = [this](const HotKeyAction& action, const DeepLinkInput& input) {
        const CustomCommand* command = m_store.findCommand(action.uuid());
        if (!command)
            return false;
        QStringList names;
        for (const CustomCommandArgument& argument : command->arguments)
            names << argument.name;
        customCommands().coordinator().runCommand(action.uuid(), input.commandValues(names));
        return true;
    };
}

bool CustomCommandsFeature::bringOutputForward()
{
    if (!m_customCommands || !m_customCommands->outputWindow() || !m_customCommands->outputWindow()->window()
        || !m_customCommands->outputWindow()->window()->isVisible())
        return false;
    m_customCommands->outputWindow()->bringToFront();
    return true;
}

std::optional<BusyReason> CustomCommandsFeature::busyReason() const
{
    if (m_customCommands && m_customCommands->coordinator().hasRunningCommands())
        return BusyReason::commandRunning;
    return std::nullopt;
}

void CustomCommandsFeature::addBackupParts(BackupParts& parts)
{
    // The coordinator replaces the list and forgets what belonged to the commands it dropped.
    parts.restoreCustomCommands = [this](const std::vector<CustomCommand>& list) {
        return customCommands().coordinator().replaceCommands(list);
    };
}

} // namespace kv
