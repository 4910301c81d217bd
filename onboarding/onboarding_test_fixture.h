#pragma once
// For the onboarding's tests: a hot key manager over in-memory registrations, key events and
// storage on a manual clock, and a desktop launcher shortcut in memory (none until a test gives
// it one).

#include "hotkeys/hot_key_center.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/hot_key_storage.h"
#include "hotkeys/modifier_tap_monitor.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_system_launcher_shortcut.h"
#include "testing/manual_clock.h"

#include <optional>

namespace kv::testing {

struct OnboardingHotKeys {
    // `keysUnavailable`: why modifier keys cannot be watched (gestures then need access).
    explicit OnboardingHotKeys(std::optional<QString> keysUnavailable = std::nullopt) : keys(std::move(keysUnavailable)) {}
    ManualClock clock;
    ManualScheduler scheduler{clock};
    MemoryHotKeyStorage defaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager manager{defaults, center, monitor, scheduler};
    MemorySystemLauncherShortcut desktop;
};

} // namespace kv::testing
