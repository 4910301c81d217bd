#pragma once
// The hot-key manager's wiring to the kernel: what a shortcut runs (the palette's toggle, a
// built-in command, an application or a settings pane), which of the registrations follow
// later changes of what may run, and the palette's Ctrl+Escape. Everything handed to the
// manager holds the kernel weakly, so a shortcut that fires while it goes does nothing. Main
// thread only.

#include "platform/subscription.h"

#include <memory>
#include <vector>

namespace kv {

class CommandEscapeTap;
class CoreServicesHost;
class CustomCommandStore;
class QuicklinkStore;
struct PaletteWindowHooks;

// The manager's callbacks for the palette's toggle, built-in commands, applications and
// settings panes.
void wireHotKeyCallbacks(CoreServicesHost& core);

// Ctrl+Escape, held on the desktop while the palette has the keyboard, returns the palette to
// its root screen; the hook set in `hooks` holds it while the palette is the key window. The tap
// returned must outlive the palette whose hooks these are.
std::unique_ptr<CommandEscapeTap> paletteCommandEscape(CoreServicesHost& core, PaletteWindowHooks& hooks);

// After an application scan: the shortcuts of applications that were removed go with them; one
// the launcher only does not list (another desktop's, its program missing) keeps its own.
void dropShortcutsOfRemovedApplications(CoreServicesHost& core);

// What a shortcut may run follows the hidden kinds and items, the dictation and snippets
// switches, custom commands and quicklinks switched off on their own, and commands hidden or
// listed again; the subscriptions returned keep that going.
std::vector<Subscription> followAllowedActions(CoreServicesHost& core, CustomCommandStore& customCommands,
                                               QuicklinkStore& quicklinks);

} // namespace kv
