#pragma once
// The one controller of custom commands: runs them (from the launcher, a shortcut, a link or
// the output window) with their confirmation, live in the output window or silently with
// their outcome in the message HUD or a dialog; publishes them as launcher entries; deletes
// them with everything tied to them. It reaches the rest of the program through
// CustomCommandHost. Main thread only.

#include "commands/command_output_presenter.h"
#include "commands/custom_command.h"
#include "commands/shell_command_runner.h"
#include "palette/kit/dialog_request.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class AppIndex;

// What the coordinator needs of the program.
class CustomCommandHost {
public:
    virtual ~CustomCommandHost() = default;
    virtual bool customCommandsEnabled() const = 0;
    virtual bool customCommandsShowInLauncher() const = 0;
    virtual bool isPaletteVisible() const = 0;
    virtual void hidePalette(bool focusBack) = 0;
    // Opens the launcher on the command's entry so its arguments can be typed.
    virtual void openArguments(const CustomCommand& command, const std::map<QString, QString>& values) = 0;
    // Answers with the chosen index; a dialog that cannot be shown (another one is open)
    // answers its cancel index.
    virtual void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) = 0;
    virtual void showMessage(const QString& message, kit::DialogTone tone) = 0;
    // Settings at the Commands tab.
    virtual void openCommandSettings() = 0;
    // Shows the output window on the presenter and brings it to the front.
    virtual void showOutputWindow(CommandOutputPresenter& presenter) = 0;
    // Removes what other stores keep for deleted commands: shortcut (and its recording),
    // favourite, hidden-item key, alias and ranking, in that order.
    virtual void forgetCommands(const std::set<QUuid>& ids, const std::set<QString>& keys) = 0;
    // The palette's mode names one of this feature's screens.
    virtual bool isShowingCommandScreen() const { return false; }
    virtual void resetPaletteToLauncher() {}
    // Asks for a folder of script commands; none when the user cancels.
    virtual std::optional<QString> chooseImportFolder() { return std::nullopt; }
};

class CustomCommandCoordinator final : public QObject {
public:
    CustomCommandCoordinator(CustomCommandStore& store, AppIndex& appIndex, CustomCommandHost& host,
                             ShellEnvironment environment = ShellEnvironment::standard());
    ~CustomCommandCoordinator() override;

    CustomCommandStore& store() const { return m_store; }

    // Running.
    void runCommand(const QUuid& id, const std::map<QString, QString>& values);
    void runShellCommand(const QString& text);
    void rerun(const QUuid& commandID);
    void stop(const QUuid& runID);
    void openCommandSettings() { m_host.openCommandSettings(); }
    CommandOutputPresenter& outputPresenter();
    bool hasOutputPresenter() const { return m_presenter != nullptr; }
    // Runs whose process may still be going (live or silent).
    bool hasRunningCommands() const { return !m_liveSessions.empty() || m_silentRuns > 0; }
    // Stops every live run (SIGTERM to its group, SIGKILL after the grace period).
    void stopAll();

    // Entries and settings.
    void applySettings();
    void deleteCommand(const QUuid& id);
    void confirmDelete(const QUuid& id);
    int replaceCommands(const std::vector<CustomCommand>& list);

    // Import of a folder of Raycast script commands: asks for the folder, scans it off the main
    // thread, warns, adds what the store accepts and says what happened.
    void importScriptFolder();
    void importScripts(const std::vector<CustomCommand>& found);
    static QString importSummary(int added, int found);

    static QString terminationSummary(const ShellCommandTermination& termination);
    static QString failureMessage(const CustomCommand& command, const ShellCommandResult& result);
    static QString aliasHint();

private:
    void startRun(const CustomCommand& command, std::vector<QString> values);
    void performRun(const CustomCommand& command, std::vector<QString> values);
    void runWithOutput(const CustomCommand& command, std::vector<QString> values);
    void runSilently(const CustomCommand& command, std::vector<QString> values);
    void reportSilentResult(const CustomCommand& command, const ShellCommandResult& result);
    ShellCommandRequest requestFor(const CustomCommand& command, std::vector<QString> values) const;

    CustomCommandStore& m_store;
    AppIndex& m_appIndex;
    CustomCommandHost& m_host;
    ShellEnvironment m_environment;
    std::unique_ptr<CommandOutputPresenter> m_presenter;
    struct LiveRun {
        QUuid id;
        std::function<void()> stop;
    };
    std::optional<LiveRun> m_liveRun;
    // Every streaming run still going, by run, so that quitting can stop them all.
    std::map<QUuid, std::function<void()>> m_liveSessions;
    int m_silentRuns = 0;
    struct LastShellCommand {
        QUuid id;
        QString text;
    };
    std::optional<LastShellCommand> m_lastShellCommand;
};

} // namespace kv
