#pragma once
// For tests: a settings process played by the test itself, at the far end of real pipes,
// recording what the main application sends it, and the launcher that makes such children.

#include "platform/fd_io.h"
#include "settings/link/settings_process_controller.h"

#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kv::testing {

// The messages of one kind among those received, in order.
template <typename M, typename Message>
std::vector<M> messagesOfKind(const std::vector<Message>& received)
{
    std::vector<M> found;
    for (const auto& m : received)
        if (auto* x = std::get_if<M>(&m))
            found.push_back(*x);
    return found;
}

struct ScriptedSettingsChild {
    using End = link::ProcessLink<ToMainApp, ToSettings, SettingsSideCodec>;
    std::unique_ptr<End> link;
    std::vector<ToSettings> received;
    template <typename M>
    std::vector<M> all() const
    {
        return messagesOfKind<M>(received);
    }
};

struct ScriptedSettingsLauncher final : SettingsProcessLauncher {
    std::optional<SettingsLaunchError> failWith;
    std::vector<std::unique_ptr<ScriptedSettingsChild>> children;
    int reaped = 0;
    // Runs as each child starts, where a real one would read its preferences.
    std::function<void()> onLaunch;
    std::expected<LaunchedSettingsProcess, SettingsLaunchError> launch() override
    {
        if (onLaunch)
            onLaunch();
        if (failWith)
            return std::unexpected(*failWith);
        auto [toChildRead, toChildWrite] = makePipe();
        auto [fromChildRead, fromChildWrite] = makePipe();
        auto child = std::make_unique<ScriptedSettingsChild>();
        child->link = std::make_unique<ScriptedSettingsChild::End>(toChildRead, fromChildWrite);
        child->link->onReceive = [c = child.get()](ToSettings m) { c->received.push_back(std::move(m)); };
        child->link->startReading();
        children.push_back(std::move(child));
        return LaunchedSettingsProcess{std::make_unique<MainSideLink>(fromChildRead, toChildWrite), 4242, [this] { ++reaped; }};
    }
    ScriptedSettingsChild& last() { return *children.back(); }
};

} // namespace kv::testing
