#pragma once
// Custom commands in the program: the coordinator with the core as its host, the "Command
// Output" window, and the launcher's way into the commands (entries with their arguments).
// Made on first use by the custom commands module (app/features/custom_commands.*). Main thread
// only.

#include "app/app_window.h"
#include "palette/kit/popover_menu.h"
#include "commands/custom_command_coordinator.h"
#include "commands/ui/custom_command_editor_presence.h"
#include "launcher/apps/launcher_coordinator.h"

#include <memory>

namespace kv {

class AppCore;
struct PaletteAssembly;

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
    bool isShowingListScreen() const override;
    bool isShowingEditorScreen() const override;
    void showListScreen(const std::optional<QString>& query) override;
    void showEditorScreen() override;
    void leaveEditorScreen() override;
    void chooseWorkingFolder(const QString& start, std::function<void(std::optional<QString>)> done) override;

    // The list and editor screens in the palette, and the editor's icon menu (the palette's
    // input menu reads it while the editor shows).
    static void registerScreens(AppCore& core, PaletteAssembly& palette);
    std::optional<kit::PopoverMenuContent> iconMenu() const { return m_iconMenu; }

    // CustomCommandEntryRunner
    void runCommand(const QString& id, const LauncherArguments& arguments) override;
    std::optional<int> argumentCount(const QString& entryID) const override;

private:
    AppCore& m_core;
    std::optional<kit::PopoverMenuContent> m_iconMenu;
    std::unique_ptr<AppWindowController> m_window;
    std::unique_ptr<CustomCommandCoordinator> m_coordinator;
    std::unique_ptr<CustomCommandEditorPresence> m_editorPresence;
};

} // namespace kv
