#pragma once
// Custom commands in the running program: the program's side of the commands (runs, the output
// window, the launcher's entries, the list and editor screens), made on first use; the start
// step that follows the stored list and the two settings, the shortcuts and links that run a
// command with its argument values, and the shutdown step that ends live runs. Main thread only.

#include "app/kernel/app_window.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "commands/custom_command_coordinator.h"
#include "commands/ui/custom_command_editor_presence.h"
#include "launcher/apps/launcher_coordinator.h"
#include "palette/kit/popover_menu.h"
#include "platform/subscription.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class ActivationPolicy;
class CustomCommandStore;

// The coordinator with the core's services as its host, the "Command Output" window, and the launcher's way
// into the commands (entries with their arguments). Made on first use by the module below.
class AppCustomCommands final : public CustomCommandHost, public CustomCommandEntryRunner {
public:
    AppCustomCommands(CoreServices& services, CustomCommandStore& store, ActivationPolicy& activation);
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
    bool isShowingListScreen() const override;
    bool isShowingEditorScreen() const override;
    void showListScreen(const std::optional<QString>& query) override;
    void showEditorScreen() override;
    void leaveEditorScreen() override;
    void chooseWorkingFolder(const QString& start, std::function<void(std::optional<QString>)> done) override;

    // The list and editor screens in the palette, and the editor's icon menu (the palette's
    // input menu reads it while the editor shows).
    // `commands` is the module's, made on first use.
    static void registerScreens(PaletteAssembly& palette, CoreServices& services, CustomCommandStore& store,
                                std::function<AppCustomCommands&()> commands);
    std::optional<kit::PopoverMenuContent> iconMenu() const { return m_iconMenu; }

    // CustomCommandEntryRunner
    void runCommand(const QString& id, const LauncherArguments& arguments) override;
    std::optional<int> argumentCount(const QString& entryID) const override;

private:
    CoreServices& m_services;
    CustomCommandStore& m_store;
    ActivationPolicy& m_activation;
    std::optional<kit::PopoverMenuContent> m_iconMenu;
    std::unique_ptr<AppWindowController> m_window;
    std::unique_ptr<CustomCommandCoordinator> m_coordinator;
    std::unique_ptr<CustomCommandEditorPresence> m_editorPresence;
};


class CustomCommandsFeature final : public FeatureModule {
public:
    // `store` is the core's stored list; `activation` keeps the program in the task bar while the
    // output window is open.
    CustomCommandsFeature(CoreServices& services, CustomCommandStore& store, ActivationPolicy& activation);
    ~CustomCommandsFeature() override;

    std::string_view name() const override { return "customCommands"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    // Waits for the runs the shutdown step stopped, up to their SIGKILL and a little after.
    void finishQuit(std::function<void()> done) override;
    void registerScreens(PaletteAssembly& palette) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void addBackupParts(BackupParts& parts) override;
    std::optional<BusyReason> busyReason() const override;

    // Made on first use and kept.
    AppCustomCommands& customCommands();
    AppCustomCommands* customCommandsIfMade() const { return m_customCommands.get(); }
    // The program was started again: an open output window comes forward; false when none is
    // open.
    bool bringOutputForward();

private:
    void start();
    void waitForRuns(std::chrono::steady_clock::time_point deadline, std::function<void()> done);

    CoreServices& m_services;
    CustomCommandStore& m_store;
    ActivationPolicy& m_activation;
    std::unique_ptr<AppCustomCommands> m_customCommands;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv
