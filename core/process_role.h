#pragma once
// The role of this process of the main program, decided once from the command line.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

enum class ProcessRole { main, settings };

std::string_view rawValue(ProcessRole role);
// Exactly "main" or "settings": case-sensitive, no trimming.
std::optional<ProcessRole> processRoleFromRawValue(std::string_view raw);

// The first argument "--role=<raw>" whose raw value names a role; `main` when none does.
// The program path counts as an argument like any other.
ProcessRole processRoleFromArguments(std::span<const std::string> arguments);

// This process's role, read from /proc/self/cmdline on first use and fixed afterwards.
ProcessRole currentProcessRole();

} // namespace kv
