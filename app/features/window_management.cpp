// Window management in the running program; see window_management.h.

#include "app/features/window_management.h"
#include "core/localized_text.h"
#include "app/kernel/deep_link_coordinator.h"

#include "app/features/window_management_commands.h"
#include "app/features/window_management_layouts.h"
#include "app/kernel/app_core_environment.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/app_entry.h"
#include "settings/app_settings.h"
#include "windows/custom_window_size_store.h"
#include "windows/window_command.h"
#include "windows/window_layout_store.h"

#include <QCoreApplication>

namespace kv {

namespace {

// Brings window management into the program: a start step makes the window commands and the
// layouts, and the hot key manager, the feature tables, backups and deep links are then led to
// them. Both objects are null until that step has run, so the entry points that can be called
// earlier test for them. The hot key tables need neither object, as they ask the settings and the
// stores directly. The free functions find the feature among the core's modules for callers that
// hold only the core.
const WindowManagementFeature* windowManagementIn(const CoreServicesHost& core)
{
    // The cast gives null for every other kind of module, so the loop passes over those and stops
    // at the first match.
    for (const auto& module : core.features())
        if (const auto* found = dynamic_cast<const WindowManagementFeature*>(module.get()))
            return found;
    return nullptr;
}

} // namespace

// Null has two meanings here: the core has no such module, or the module has not been started.
// Callers have to test the result in either case.
AppWindowCommands* startedWindowCommands(const CoreServicesHost& core)
{
    const auto* module = windowManagementIn(core);
    return module ? module->commands() : nullptr;
}

AppWindowLayouts* startedWindowLayouts(const CoreServicesHost& core)
{
    const auto* module = windowManagementIn(core);
    return module ? module->layouts() : nullptr;
}

// The struct is copied, but its members are references, so both stores must outlive the feature.
WindowManagementFeature::WindowManagementFeature(CoreServices& services, WindowManagementStores stores)
    : m_services(services), m_stores(stores)
{
}

WindowManagementFeature::~WindowManagementFeature()
{
    // The shortcuts and the sizes' changes reach nothing once the feature goes.
    HotKeyManager& manager = m_services.hotKeys.manager;
    // The hooks hold `this`, and they are cleared here, before the members they call into are
    // destroyed.
    manager.onRunWindowLayout = nullptr;
    manager.onRunWindowCommand = nullptr;
    manager.onRunCustomWindowSize = nullptr;
    m_stores.customWindowSizes.onChange = nullptr;
}

std::vector<FeatureStep> WindowManagementFeature::startSteps()
{
    return {{"windowManagement", [this] { start(); }}};
}

// Each object is made before the hooks that use it are set, because the hooks dereference it
// without a test.
void WindowManagementFeature::start()
{
    const AppCoreEnvironment& environment = m_services.environment;
    HotKeyManager& manager = m_services.hotKeys.manager;
    // `windowFrames` may be null. The commands then have no mover and no space switcher: their
    // rows are still listed, but running one reports that windows are unavailable.
    m_windowCommands = std::make_unique<AppWindowCommands>(m_services, m_stores.customWindowSizes, environment.windowFrames,
                                                           environment.windows);
    m_windowCommands->start();
    m_windowLayouts = std::make_unique<AppWindowLayouts>(m_services, m_stores.windowLayouts, environment.windowFrames, environment.windows);
    m_windowLayouts->start();
    manager.onRunWindowLayout = [this](const QUuid& id) { m_windowLayouts->apply(id); };
    // Qt puts the count in place of %n and also uses it to choose the plural form in a
    // translation.
    if (m_stores.windowLayouts.skippedCount() > 0)
        m_services.showFailure(QCoreApplication::translate("WindowLayoutStore",
                                                           "%n saved window layout(s) could not be read. A copy of them is kept.",
                                                           nullptr, m_stores.windowLayouts.skippedCount()));
    // --- Window command shortcuts and links: both arrive through the hot key manager.
    manager.onRunWindowCommand = [this](const QString& id) {
        // An ID that names no known command is dropped without a message.
        if (const auto command = WindowCommand::idFromRaw(id))
            m_windowCommands->runCommand(*command);
    };
    // The ID is looked up when the shortcut fires, so one that belongs to a deleted size does
    // nothing.
    manager.onRunCustomWindowSize = [this](const QUuid& id) { m_windowCommands->runCustomSize(id); };
    // The list passed in is ignored because publish() reads the sizes from the store itself, along
    // with the settings that decide whether they are shown.
    m_stores.customWindowSizes.onChange = [this](const std::vector<CustomWindowSize>&) { m_windowCommands->publish(); };
    if (m_stores.customWindowSizes.skippedCount() > 0)
        m_services.showFailure(QCoreApplication::translate("CustomWindowSize",
                                                           "%n saved window size(s) could not be read. A copy of them is kept.",
                                                           nullptr, m_stores.customWindowSizes.skippedCount()));
    // Switched off, window management leaves its shortcuts to the other programs.
    m_services.observe({trackValue(m_services.settings.windowManagementEnabled)},
                       [this] { m_services.hotKeys.manager.applyAllowedActions(); });
    // --- End of window command shortcuts and links.
}

void WindowManagementFeature::deleteCustomWindowSize(const QUuid& id)
{
    // The removed size is returned because its name is still needed to form the launcher entry's
    // ID. For an unknown ID nothing is forgotten.
    if (const auto removed = m_stores.customWindowSizes.remove(id))
        m_services.forgetLauncherItems({HotKeyAction::customWindowSize(id)}, {AppEntry::customWindowSizeEntry(id, removed->name).id});
}

void WindowManagementFeature::fillTables(FeatureTables& tables)
{
    // Window commands, custom sizes and layouts run while window management is on and the item
    // is still there; each is named as its list names it.
    const auto enabled = [this] { return m_services.settings.windowManagementEnabled.value(); };
    HotKeyKindRunner& commands = tables.hotKeyKinds[HotKeyAction::Kind::windowCommand];
    // `enabled` is copied into the lambda, which outlives this call, and reads the setting each
    // time it is asked.
    commands.allows = [enabled](const HotKeyAction& action) {
        return enabled() && WindowCommand::idFromRaw(action.payload()).has_value();
    };
    // Does not look at the setting, so a command can still be named in a list while window
    // management is off.
    commands.displayName = [](const HotKeyAction& action) -> std::optional<QString> {
        if (const auto command = WindowCommand::idFromRaw(action.payload()))
            return WindowCommand::byID(*command).name;
        return std::nullopt;
    };
    HotKeyKindRunner& sizes = tables.hotKeyKinds[HotKeyAction::Kind::customWindowSize];
    // size() gives null once a size has been deleted, so a shortcut left over for it is refused
    // even with the setting on.
    sizes.allows = [this, enabled](const HotKeyAction& action) {
        return enabled() && m_stores.customWindowSizes.size(action.uuid()) != nullptr;
    };
    sizes.displayName = [this](const HotKeyAction& action) -> std::optional<QString> {
        if (const CustomWindowSize* size = m_stores.customWindowSizes.size(action.uuid()))
            return size->name;
        return std::nullopt;
    };
    HotKeyKindRunner& layouts = tables.hotKeyKinds[HotKeyAction::Kind::windowLayout];
    // Asks the store and not the layouts object, so the answer does not depend on the start step.
    layouts.allows = [this, enabled](const HotKeyAction& action) {
        return enabled() && m_stores.windowLayouts.layout(action.uuid()) != nullptr;
    };
    layouts.displayName = [this](const HotKeyAction& action) -> std::optional<QString> {
        if (const WindowLayout* layout = m_stores.windowLayouts.layout(action.uuid()))
            return layout->name;
        return std::nullopt;
    };
    // The layout editor opens in the settings window.
    for (const CommandID command : {CommandID::createWindowLayout, CommandID::captureWindowLayout})
        tables.commands[command] = [this, command] {
            // Tested when the command runs, not when the table is filled, since the layouts may be
            // made in between.
            if (!m_windowLayouts)
                return m_services.showFailure(kv::tr("Window layouts aren’t ready yet."));
            command == CommandID::captureWindowLayout ? m_windowLayouts->captureLayout() : m_windowLayouts->createLayout();
        };
}

void WindowManagementFeature::addBackupParts(BackupParts& parts)
{
    parts.restoreWindowLayouts = [this](const std::vector<WindowLayout>& list) {
        // Before the start the list is not applied and the answer is 0.
        if (AppWindowLayouts* made = layouts())
            return made->replaceLayouts(list);
        return 0;
    };
}

void WindowManagementFeature::addDeepLinks(DeepLinkServices& links)
{
    links.applyWindowSize = [this](const AdHocWindowSize& size) {
        // A size described by a link goes straight to the commands without being saved in the
        // store. applySize() checks the setting itself; before the start the link has no effect.
        if (AppWindowCommands* made = commands())
            made->applySize(size.customSize());
    };
}

void WindowManagementFeature::linkArriving(const QUrl& url)
{
    // Lets the commands remember the window in front as the link arrives. If a question of our own
    // is in front by the time the command runs, that remembered window is the one arranged.
    if (AppWindowCommands* started = commands())
        started->noteLinkArrived(url);
}

} // namespace kv
