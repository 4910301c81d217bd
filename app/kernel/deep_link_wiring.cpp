// The deep-link coordinator's wiring to the core; see deep_link_wiring.h.

#include "app/kernel/deep_link_wiring.h"

#include "app/kernel/entry_link_input.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "hotkeys/hot_key_services.h"
#include "settings/link/settings_request.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/command_info.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"

namespace kv {

namespace {

// A module's hook that does nothing (answers false) once the modules have gone.
template <typename Result, typename... Args>
std::function<Result(Args...)> whileFeaturesLast(const CoreServicesHost& core, std::function<Result(Args...)> hook)
{
    // An absent hook stays empty, so that a caller can still tell it was never provided; wrapping
    // it would make it look present.
    if (!hook)
        return {};
    // The hook is moved in and owned by the wrapper, but the core is held by reference and must
    // outlive it.
    return [&core, hook = std::move(hook)](Args... args) -> Result {
        // Checked on each call, since the modules may go after the wrapper was made. Result() is
        // false for a bool, an empty value for a class type, and nothing for void.
        if (core.features().empty())
            return Result();
        return hook(std::forward<Args>(args)...);
    };
}

} // namespace

// Builds the services from closures that hold the core by reference, so the core must outlive
// them. The modules must already be in the core's feature list, because their link hooks are
// collected once, here; the feature tables are instead looked up on each call.
DeepLinkServices coreDeepLinkServices(CoreServicesHost& core)
{
    DeepLinkServices services;
    services.showMessage = [&core](const QString& message, kit::DialogTone tone) { core.showMessage(message, tone); };
    services.present = [&core](kit::DialogRequest request, std::function<void(int)> answer) {
        core.presentDialog(std::move(request), std::move(answer));
    };
    services.allowsHotKeyAction = [&core](const HotKeyAction& action) { return core.allowsHotKeyAction(action); };
    services.displayName = [&core](const HotKeyAction& action) { return core.hotKeyDisplayName(action); };
    services.title = [&core](const HotKeyAction& action) { return core.services().hotKeys.manager.title(action); };
    services.performHotKey = [&core](const HotKeyAction& action) {
        const FeatureTables& tables = core.featureTables();
        if (action.kind() == HotKeyAction::Kind::command)
            if (const auto command = commandFromRawValue(action.payload()))
                if (const auto link = tables.linkCommands.find(*command); link != tables.linkCommands.end()) {
                    // The manager is bypassed on this path, so permission is asked for here. The
                    // return below applies either way: a command that has a link handler never
                    // goes on to the manager, even when it is not allowed.
                    if (core.allowsHotKeyAction(action))
                        link->second();
                    return;
                }
        core.services().hotKeys.manager.perform(action);
    };
    services.performWithInput = [&core](const HotKeyAction& action, const DeepLinkInput& input, DeepLinkSource) {
        const FeatureTables& tables = core.featureTables();
        // A kind may be in the table without a handler for input, so both are tested before the
        // call. Such a kind falls through to the rules below.
        if (const auto kind = tables.hotKeyKinds.find(action.kind()); kind != tables.hotKeyKinds.end() && kind->second.performWithInput)
            return kind->second.performWithInput(action, input);
        // A link's input means what its command makes of it; a command that has no use for
        // it, and the kinds whose features are not part of the program yet, run as their
        // shortcuts do.
        if (action.kind() != HotKeyAction::Kind::command)
            return false;
        // A payload that names no known command gives false, the same answer as a command with no
        // use for the input.
        const auto command = commandFromRawValue(action.payload());
        return command && performCommandLink(core, *command, input);
    };
    services.openLauncher = [&core](std::optional<QString> query, bool resume) { core.openLauncher(std::move(query), resume); };
    services.openSettings = [&core](const QString& slug) { core.showSettings(SettingsRequest{slug, {}, {}}); };
    services.openChat = [&core](const QUuid& id) {
        // Without a chat feature the table's function is empty, and calling an empty std::function
        // would throw.
        if (core.featureTables().openChat)
            core.featureTables().openChat(id);
    };
    // The modules fill a separate set, from which only the five hooks below are taken, so they
    // can't replace the services set above.
    DeepLinkServices links;
    for (const auto& module : core.features())
        module->addDeepLinks(links);
    // The modules' links do nothing once the modules have gone in the core's teardown.
    services.applyWindowSize = whileFeaturesLast(core, std::move(links.applyWindowSize));
    services.presentNote = whileFeaturesLast(core, std::move(links.presentNote));
    services.joinMeeting = whileFeaturesLast(core, std::move(links.joinMeeting));
    services.meetingTitle = whileFeaturesLast(core, std::move(links.meetingTitle));
    services.isReadableVolume = std::move(links.isReadableVolume);
    return services;
}

// Plans first, then carries the plan out. True means the link was dealt with, which includes
// telling the user that the feature is unavailable; false leaves the caller to run the command
// without input.
bool performCommandLink(CoreServicesHost& core, CommandID command, const DeepLinkInput& input)
{
    using Step = CommandLinkPlan::Step;
    const FeatureTables& tables = core.featureTables();
    CommandLinkPlan plan = planCommandLink(command, input);
    const auto unavailable = [&] {
        core.showMessage(LauncherFeatures::featureUnavailableMessage(commandTitle(command)), kit::DialogTone::neutral);
    };
    // A module's handler for the step is asked first and so wins over the handling below.
    if (const auto link = tables.commandLinks.find(plan.step); link != tables.commandLinks.end()) {
        link->second(plan);
        return true;
    }
    switch (plan.step) {
    case Step::notHandled: return false;
    // The plan's mode is dereferenced unchecked, so a plan with this step must carry one, as
    // planCommandLink ensures. A screen's own link handler is preferred to opening it in the
    // palette.
    case Step::openScreen:
        if (const auto screen = tables.screenLinks.find(*plan.mode); screen != tables.screenLinks.end())
            screen->second(plan);
        else if (core.paletteAssembly().screens.hasScreen(*plan.mode))
            core.paletteAssembly().coordinator.open(*plan.mode, false, plan.text);
        else
            unavailable();
        return true;
    // The palette is hidden before the text is handed over, and stays hidden if no handler is
    // found.
    case Step::insertChatDraft:
        core.services().hidePalette(false);
        [[fallthrough]];
    case Step::openWithQuery:
        // Looked up by command and not by step, since several commands share openWithQuery: a
        // quickAI link and a define link need different handlers.
        if (const auto open = tables.linkTexts.find(command); open != tables.linkTexts.end()) {
            open->second(plan.text);
            return true;
        }
        unavailable();
        return true;
    default:
        // A step only a feature module carries out, when its feature is not in the feature list.
        unavailable();
        return true;
    }
}

} // namespace kv
