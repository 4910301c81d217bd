#pragma once
// The deep-link coordinator's wiring to the kernel: what a link of this program's own scheme runs
// (a shortcut's item, a command with the input the link carries, the launcher, a settings pane,
// a chat) and the modules' own links (a note, a meeting, a window size), which do nothing once
// the modules have gone in the core's teardown. Main thread only.

#include "app/kernel/deep_link_coordinator.h"
#include "core/deep_link_input.h"
#include "settings/values/launcher_settings_types.h"

namespace kv {

class CoreServicesHost;

// What the core's deep-link coordinator is made with.
DeepLinkServices coreDeepLinkServices(CoreServicesHost& core);

// Runs a command with the input of its link; false when the command has no use for it.
bool performCommandLink(CoreServicesHost& core, CommandID command, const DeepLinkInput& input);

} // namespace kv
