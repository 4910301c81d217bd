#pragma once
// Two fixed sets of window-command shortcuts for people who come from other window tools, and
// what applying one would change: which commands get new keys, which other commands hold one of
// those keys now, and which shortcuts the user set would be replaced (asked about first).
// Applying goes through the hot key manager, which keeps the bindings. Main thread.

#include "hotkeys/hot_key_binding.h"
#include "windows/window_command.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kv {

class HotKeyManager;

enum class WindowShortcutPreset { rectangle, spectacle };

struct WindowShortcutPresets {
    static std::vector<WindowShortcutPreset> all() { return {WindowShortcutPreset::rectangle, WindowShortcutPreset::spectacle}; }
    static QString title(WindowShortcutPreset preset);
    static QString rawValue(WindowShortcutPreset preset);
    static std::optional<WindowShortcutPreset> fromRaw(const QString& text);
    // The preset's table in command order.
    static const std::vector<std::pair<WindowCommand::ID, HotKeyBinding>>& bindings(WindowShortcutPreset preset);
    // The first preset every entry of which is bound exactly so; other commands do not matter.
    static std::optional<WindowShortcutPreset> matching(const std::map<WindowCommand::ID, HotKeyBinding>& current);
};

struct WindowShortcutPresetPlan {
    std::vector<std::pair<WindowCommand::ID, HotKeyBinding>> changes;
    std::vector<WindowCommand::ID> conflicts;
    std::vector<WindowCommand::ID> replaced;
};

class WindowShortcutPresetCoordinator {
public:
    struct Effects {
        // A yes-or-no question (title, message); the answer may come later. False when it
        // cannot be asked now (another question is open): that counts as a no.
        std::function<bool(const QString& title, const QString& message, std::function<void(bool)> answer)> confirm;
        // The outcome in one line; `success` picks the accessory.
        std::function<void(const QString& text, bool success)> report;
    };

    WindowShortcutPresetCoordinator(HotKeyManager& hotKeys, Effects effects) : m_hotKeys(hotKeys), m_effects(std::move(effects)) {}

    std::map<WindowCommand::ID, HotKeyBinding> currentBindings() const;
    static WindowShortcutPresetPlan plan(WindowShortcutPreset preset, const std::map<WindowCommand::ID, HotKeyBinding>& current);
    static QString replacementMessage(const std::vector<WindowCommand::ID>& replaced, WindowShortcutPreset preset);
    std::optional<WindowShortcutPreset> matchingPreset() const { return WindowShortcutPresets::matching(currentBindings()); }

    void apply(WindowShortcutPreset preset);

private:
    void applyPlan(WindowShortcutPreset preset, const WindowShortcutPresetPlan& plan,
                   const std::map<WindowCommand::ID, HotKeyBinding>& before);

    HotKeyManager& m_hotKeys;
    Effects m_effects;
};

} // namespace kv
