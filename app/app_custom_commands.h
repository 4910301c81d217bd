#pragma once
// Custom commands in the program: the coordinator with the core as its host, the "Command
// Output" window, and the launcher's way into the commands (entries with their arguments).
// Made on first use by AppCore::customCommandCoordinator. Main thread only.

#include "app/app_window.h"
#include "commands/custom_command_coordinator.h"
#include "launcher/apps/launcher_coordinator.h"

#include <memory>

namespace kv {

class AppCore;

class AppCustomCommands final : public CustomCommandHost, public CustomCommandEntryRunner {
public:
    explicit AppCustomCommands(AppCore& core);
    ~AppCustomCommands() override;

    CustomCommandCoordinator& coordinator() { return *m_coordinator; }
    // The output window's controller; made with the first windowed run.
    AppWindowController* outputWindow() const { return m_window.get(); }

    // CustomCommandHost
    bool customCommandsEnabled() const override;
    bool customCommandsShowInLauncher() const override;
    bool isPaletteVisible() const override;
    void hidePalette(bool focusBack) override;
    void openArguments(const CustomCommand& command, const std::map<QString, QString>& values) override;
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) override;
    void showMessage(const QString& message, kit::DialogTone tone) override;
    void openCommandSettings() override;
    void showOutputWindow(CommandOutputPresenter& presenter) override;
    void forgetCommands(const std::set<QUuid>& ids, const std::set<QString>& keys) override;
    bool isShowingCommandScreen() const override;
    void resetPaletteToLauncher() override;
    std::optional<QString> chooseImportFolder() override;

    // CustomCommandEntryRunner
    void runCommand(const QString& id, const LauncherArguments& arguments) override;
    std::optional<int> argumentCount(const QString& entryID) const override;

private:
    AppCore& m_core;
    std::unique_ptr<AppWindowController> m_window;
    std::unique_ptr<CustomCommandCoordinator> m_coordinator;
};

} // namespace kv
