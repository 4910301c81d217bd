// The hot-key manager's wiring to the kernel; see hot_key_wiring.h.

#include "app/kernel/hot_key_wiring.h"

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "commands/custom_command.h"
#include "hotkeys/command_escape_tap.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/app_index.h"
#include "launcher/command_info.h"
#include "launcher/visibility_store.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"
#include "platform/scheduler.h"
#include "quicklinks/quicklink_store.h"
#include "settings/app_settings.h"

namespace kv {

namespace {

// `body(core, args…)` while the kernel exists; nothing after.
template <typename Body>
auto withCore(CoreServicesHost& core, Body body)
{
    return [weak = core.weakHandle(), host = &core, body](auto&&... args) {
        if (auto self = weak.lock(); self && *self)
            body(*host, std::forward<decltype(args)>(args)...);
    };
}

void applyAllowedActions(CoreServicesHost& core)
{
    core.services().hotKeys.manager.applyAllowedActions();
}

} // namespace

void wireHotKeyCallbacks(CoreServicesHost& core)
{
    HotKeyManager& manager = core.services().hotKeys.manager;
    manager.onTogglePalette = withCore(core, [](CoreServicesHost& self) { self.togglePalette(); });
    manager.onRunCommand = withCore(core, [](CoreServicesHost& self, const QString& id) {
        if (const auto command = commandFromRawValue(id); command && self.featureTables().runCommand)
            self.featureTables().runCommand(*command);
    });
    const auto toggleApplication = withCore(core, [](CoreServicesHost& self, const QString& bundleID) {
        if (self.featureTables().toggleApplication)
            self.featureTables().toggleApplication(bundleID);
    });
    manager.onOpenApplication = toggleApplication;
    manager.onOpenSettingsPane = toggleApplication;
}

std::unique_ptr<CommandEscapeTap> paletteCommandEscape(CoreServicesHost& core, PaletteWindowHooks& hooks)
{
    auto tap = std::make_unique<CommandEscapeTap>(core.services().hotKeys.manager.center(), [&core] {
        if (PaletteAssembly* palette = core.madePalette(); palette && palette->window.isPanelVisible())
            palette->root.commandEscape();
    });
    hooks.keyWindowChanged = [escape = tap.get()](bool isKey) {
        if (isKey)
            escape->start();
        else
            escape->stop();
    };
    return tap;
}

void dropShortcutsOfRemovedApplications(CoreServicesHost& core)
{
    CoreServices& services = core.services();
    const ApplicationScanInput where = launcherScanInput(services.environment, services.settings);
    services.hotKeys.manager.dropMissingApplications([&services, &where](const QString& bundleID) {
        return services.appIndex.isApplicationMissing(bundleID, [&where](const QString& id) { return isDesktopFileInstalled(id, where); });
    });
}

std::vector<Subscription> followAllowedActions(CoreServicesHost& core, CustomCommandStore& customCommands,
                                               QuicklinkStore& quicklinks)
{
    CoreServices& services = core.services();
    std::vector<Subscription> subscriptions;
    // What a shortcut may run follows the hidden kinds and the dictation switch.
    subscriptions.push_back(services.visibility.observeRevision(withCore(core, [](CoreServicesHost& self, const std::int64_t&) {
        applyAllowedActions(self);
    })));
    subscriptions.push_back(services.settings.dictationEnabled.observe(withCore(core, [](CoreServicesHost& self, const bool&) {
        applyAllowedActions(self);
    })));
    // Snippet shortcuts follow the snippets switch.
    core.observeValues({trackValue(services.settings.snippetsEnabled)}, [&core] { applyAllowedActions(core); });
    // A custom command or quicklink switched off on its own leaves its shortcut to the other
    // programs, and takes it back when switched on again.
    subscriptions.push_back(customCommands.observe(withCore(core, [](CoreServicesHost& self, const std::vector<CustomCommand>&) {
        applyAllowedActions(self);
    })));
    subscriptions.push_back(quicklinks.quicklinks().observe(withCore(core, [](CoreServicesHost& self, const std::vector<Quicklink>&) {
        applyAllowedActions(self);
    })));
    // A command hidden or listed again later (a feature switched off or on) grabs or releases
    // its shortcut too; the registrations run after the change is complete.
    subscriptions.push_back(services.appIndex.observeHiddenCommands(withCore(core, [](CoreServicesHost& self, const std::set<CommandID>&) {
        self.services().scheduler.schedule(Duration::zero(), withCore(self, [](CoreServicesHost& later) { applyAllowedActions(later); }));
    })));
    return subscriptions;
}

} // namespace kv
