#pragma once
// The commands of the compact bar: at most four of eight choices, each once, in the user's
// order. The edits below keep that; the bar shows the configured commands whose feature is on.

#include "settings/values/launcher_settings_types.h"

#include <functional>
#include <set>
#include <vector>

namespace kv {

namespace CompactShortcuts {

inline constexpr std::size_t kMaximum = 4;

const std::vector<CommandID>& choices();
// The commands of `configured` that are on (not in `off`, the launcher's hidden commands), in
// order: what the compact bar shows.
std::vector<CommandID> availableCommands(const std::vector<CommandID>& configured, const std::set<CommandID>& off);

// Each returns the new list, or the same list when the edit does not apply.
std::vector<CommandID> add(std::vector<CommandID> list, CommandID command);
std::vector<CommandID> replace(std::vector<CommandID> list, CommandID command, CommandID by);
std::vector<CommandID> move(std::vector<CommandID> list, CommandID command, int by);
std::vector<CommandID> remove(std::vector<CommandID> list, CommandID command);

// Menu contents: choices that are on first, then (under "Off") the ones that are off.
struct MenuChoices {
    std::vector<CommandID> on;
    std::vector<CommandID> off;
    friend bool operator==(const MenuChoices&, const MenuChoices&) = default;
};
MenuChoices addChoices(const std::vector<CommandID>& list, const std::set<CommandID>& off);
MenuChoices replacementChoices(const std::vector<CommandID>& list, CommandID row, const std::set<CommandID>& off);

} // namespace CompactShortcuts

} // namespace kv
