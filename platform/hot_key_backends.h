#pragma once
// Picks the keyboard backends once at start: the X11 ones over the program's X session when the
// desktop is an X11 session, else in-memory ones that refuse with the sentence the user sees
// (a Wayland session has no global grabs nor key observation).

#include "platform/hot_key_registrar.h"
#include "platform/input_sources.h"
#include "platform/key_event_source.h"
#include "platform/keyboard_layout.h"

#include <memory>

namespace kv {

class X11Session;

struct HotKeyBackends {
    std::unique_ptr<HotKeyRegistrar> registrar;
    std::unique_ptr<KeyEventSource> keyEvents;
    std::unique_ptr<KeyboardLayout> layout;
    std::unique_ptr<InputSources> inputSources;
};

// `session` is the program's X session, or null when none could be opened.
HotKeyBackends makeHotKeyBackends(X11Session* session);

} // namespace kv
