/*
 * Finds the role of this process by splitting /proc/self/cmdline into arguments and taking the
 * first usable "--role=" among them. Whatever goes wrong on the way, such as an unreadable file or
 * an unknown role, ends in main.
 */
#include "core/process_role.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace kv {

std::string_view rawValue(ProcessRole role)
{
    switch (role) {
    case ProcessRole::main:
        return "main";
    case ProcessRole::settings:
        return "settings";
    }
    return "main";
}

std::optional<ProcessRole> processRoleFromRawValue(std::string_view raw)
{
    if (raw == "main")
        return ProcessRole::main;
    if (raw == "settings")
        return ProcessRole::settings;
    return std::nullopt;
}

ProcessRole processRoleFromArguments(std::span<const std::string> arguments)
{
    constexpr std::string_view prefix = "--role=";
    for (const std::string& argument : arguments) {
        if (!argument.starts_with(prefix))
            continue;
        // An unknown value does not end the search: "--role=bogus" followed by "--role=settings"
        // gives settings.
        if (auto role = processRoleFromRawValue(std::string_view(argument).substr(prefix.size())))
            return *role;
    }
    return ProcessRole::main;
}

namespace {

std::vector<std::string> ownArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string current;
    // A zero byte ends each argument, so an empty argument is kept as an empty string.
    for (char c : all) {
        if (c == '\0') {
            arguments.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it must be cleared before reuse.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        arguments.push_back(std::move(current));
    return arguments;
}

} // namespace

ProcessRole currentProcessRole()
{
    static const ProcessRole role = [] {
        const auto arguments = ownArguments();
        return processRoleFromArguments(arguments);
    }();
    return role;
}

} // namespace kv
