// The hot-key manager's wiring to the core; see hot_key_wiring.h.

#include "app/kernel/hot_key_wiring.h"

#include "app/app_core.h"
#include "app/kernel/store_inputs.h"
#include "hotkeys/command_escape_tap.h"
#include "launcher/command_info.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"

namespace kv {

namespace {

// `body(core, args…)` while the core exists; nothing after.
template <typename Body>
auto withCore(const AppCore& core, Body body)
{
    return [weak = core.weakHandle(), body](auto&&... args) {
        if (auto self = weak.lock(); self && *self)
            body(**self, std::forward<decltype(args)>(args)...);
    };
}

void applyAllowedActions(AppCore& core)
{
    core.hotKeys.manager.applyAllowedActions();
}

} // namespace

void wireHotKeyCallbacks(AppCore& core)
{
    HotKeyManager& manager = core.hotKeys.manager;
    manager.onTogglePalette = withCore(core, [](AppCore& self) { self.togglePalette(); });
    manager.onRunCommand = withCore(core, [](AppCore& self, const QString& id) {
        if (const auto command = commandFromRawValue(id); command && self.featureTables().runCommand)
            self.featureTables().runCommand(*command);
    });
    const auto toggleApplication = withCore(core, [](AppCore& self, const QString& bundleID) {
        if (self.featureTables().toggleApplication)
            self.featureTables().toggleApplication(bundleID);
    });
    manager.onOpenApplication = toggleApplication;
    manager.onOpenSettingsPane = toggleApplication;
}

std::unique_ptr<CommandEscapeTap> paletteCommandEscape(AppCore& core, PaletteWindowHooks& hooks)
{
    auto tap = std::make_unique<CommandEscapeTap>(core.hotKeys.manager.center(), [&core] {
        if (core.hasPalette() && core.windowController().isPanelVisible())
            core.paletteAssembly().root.commandEscape();
    });
    hooks.keyWindowChanged = [escape = tap.get()](bool isKey) {
        if (isKey)
            escape->start();
        else
            escape->stop();
    };
    return tap;
}

void dropShortcutsOfRemovedApplications(AppCore& core)
{
    const ApplicationScanInput where = launcherScanInput(core.services().environment, core.settings);
    core.hotKeys.manager.dropMissingApplications([&core, &where](const QString& bundleID) {
        return core.appIndex.isApplicationMissing(bundleID, [&where](const QString& id) { return isDesktopFileInstalled(id, where); });
    });
}

std::vector<Subscription> followAllowedActions(AppCore& core)
{
    std::vector<Subscription> subscriptions;
    // What a shortcut may run follows the hidden kinds and the dictation switch.
    subscriptions.push_back(core.visibility.observeRevision(withCore(core, [](AppCore& self, const std::int64_t&) {
        applyAllowedActions(self);
    })));
    subscriptions.push_back(core.settings.dictationEnabled.observe(withCore(core, [](AppCore& self, const bool&) {
        applyAllowedActions(self);
    })));
    // Snippet shortcuts follow the snippets switch.
    core.observe({AppCore::track(core.settings.snippetsEnabled)}, [](AppCore& self) { applyAllowedActions(self); });
    // A custom command or quicklink switched off on its own leaves its shortcut to the other
    // programs, and takes it back when switched on again.
    subscriptions.push_back(core.customCommandStore.observe(withCore(core, [](AppCore& self, const std::vector<CustomCommand>&) {
        applyAllowedActions(self);
    })));
    subscriptions.push_back(core.quicklinkStore.quicklinks().observe(withCore(core, [](AppCore& self, const std::vector<Quicklink>&) {
        applyAllowedActions(self);
    })));
    // A command hidden or listed again later (a feature switched off or on) grabs or releases
    // its shortcut too; the registrations run after the change is complete.
    subscriptions.push_back(core.appIndex.observeHiddenCommands(withCore(core, [](AppCore& self, const std::set<CommandID>&) {
        self.scheduler().schedule(Duration::zero(), withCore(self, [](AppCore& later) { applyAllowedActions(later); }));
    })));
    return subscriptions;
}

} // namespace kv
