#pragma once
// A desktop launcher shortcut held in memory. Empty, it is the program's backend on Linux (no
// desktop shortcut to hand over); tests give it a shortcut and make its switches fail.

#include "platform/system_launcher_shortcut.h"

#include <functional>

namespace kv {

class MemorySystemLauncherShortcut final : public SystemLauncherShortcut {
public:
    MemorySystemLauncherShortcut() = default;
    explicit MemorySystemLauncherShortcut(KeyCombination shortcut) : shortcut(shortcut), enabled(true), available(true) {}

    bool isAvailable() const override { return available; }
    std::optional<KeyCombination> current() const override
    {
        if (!available || !enabled || !shortcut)
            return std::nullopt;
        return shortcut;
    }
    bool setEnabled(bool value) override
    {
        ++switches;
        if (failsSwitch || (value && failsSwitchOn))
            return false;
        enabled = value;
        if (onSwitched)
            onSwitched(value);
        return true;
    }
    bool storeEnabled(bool value) override
    {
        if (failsStore)
            return false;
        storedEnabled = value;
        return true;
    }

    std::optional<KeyCombination> shortcut;
    bool enabled = false;
    bool available = false;
    std::optional<bool> storedEnabled;
    bool failsSwitch = false;
    bool failsSwitchOn = false;
    bool failsStore = false;
    int switches = 0;
    // Told after each successful switch (a test's desktop lets go of its grab).
    std::function<void(bool enabled)> onSwitched;
};

} // namespace kv
