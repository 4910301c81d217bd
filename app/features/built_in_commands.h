#pragma once
// The built-in commands in the running program: the runner (made on first use) of the commands
// the program answers itself (quit, settings, support, the palette's own screens) and of those
// the modules put in the command table, with the palette, the settings window, the support
// window and the confirmations they reach. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <functional>
#include <memory>

namespace kv {

class BuiltInCommands;

class BuiltInCommandsFeature final : public FeatureModule {
public:
    // `markSupportAsked` records that the user was asked for support (the support command
    // counts as asking), so that the reminder waits.
    BuiltInCommandsFeature(CoreServices& services, std::function<void()> markSupportAsked);
    ~BuiltInCommandsFeature() override;

    std::string_view name() const override { return "builtInCommands"; }

    BuiltInCommands& commands();

private:
    CoreServices& m_services;
    std::function<void()> m_markSupportAsked;
    std::unique_ptr<BuiltInCommands> m_commands;
};

} // namespace kv
