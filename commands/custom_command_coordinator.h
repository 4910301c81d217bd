#pragma once
// The one controller of custom commands: runs them (from the launcher, a shortcut, a link or
// the output window) with their confirmation, live in the output window or silently with
// their outcome in the message HUD or a dialog; publishes them as launcher entries; deletes
// them with everything tied to them. It reaches the rest of the program through
// CustomCommandHost. Main thread only.

#include "commands/command_output_presenter.h"
#include "commands/custom_command.h"
#include "commands/custom_command_editor_session.h"
#include "commands/shell_command_runner.h"
#include "palette/kit/dialog_request.h"
#include "platform/user_account.h"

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

    // The palette's two screens of this feature. The list counts as showing only while the
    // palette is on screen; the editor while the palette's mode is the editor.
    virtual bool isShowingListScreen() const { return false; }
    virtual bool isShowingEditorScreen() const { return false; }
    virtual void showListScreen(const std::optional<QString>& /*query*/) {}
    // Keeps the screen before it on the back stack when the palette is visible.
    virtual void showEditorScreen() {}
    // Back to the screen under the editor, else the palette hides and returns to the launcher.
    virtual void leaveEditorScreen() {}
    // Asks for the folder a command runs in, starting in `start` (may be empty); none when the
    // user cancels. The answer may come later.
    virtual void chooseWorkingFolder(const QString& /*start*/, std::function<void(std::optional<QString>)> done)
    {
        done(std::nullopt);
    }
    // In the settings process a confirmed delete is carried out by the main program: true when
    // the host took it over (sent, or dropped while the link is down).
    virtual bool deletesInMainProgram(const QUuid&) { return false; }
};

class CustomCommandCoordinator final : public QObject {
public:
    // An environment without a shell takes the account's, looked up off the main thread with
    // `loginShell`; commands asked to run before it answers run once it has.
    CustomCommandCoordinator(CustomCommandStore& store, AppIndex& appIndex, CustomCommandHost& host,
                             ShellEnvironment environment = ShellEnvironment::standard(),
                             std::function<std::optional<QString>()> loginShell = userLoginShell);
    ~CustomCommandCoordinator() override;

    CustomCommandStore& store() const { return m_store; }
    const ShellEnvironment& shellEnvironment() const { return m_environment; }

    // Running.
    void runCommand(const QUuid& id, const std::map<QString, QString>& values);
    void runShellCommand(const QString& text);
    void rerun(const QUuid& commandID);
    void stop(const QUuid& runID);
    void openCommandSettings() { m_host.openCommandSettings(); }
    CommandOutputPresenter& outputPresenter();
    bool hasOutputPresenter() const { return m_presenter != nullptr; }
    // Runs whose process may still be going (live or silent).
    bool hasRunningCommands() const
    {
        return !m_liveSessions.empty() || !m_silentSessions.empty() || !m_waitingForShell.empty();
    }
    // Stops every run, live or silent (SIGTERM to its group, SIGKILL after the grace period).
    void stopAll();

    // Entries and settings.
    void applySettings();

    // The list and editor screens.
    Observable<std::shared_ptr<CustomCommandEditorSession>>& editor() { return m_editor; }
    void openList(const QString& query);
    void openEditor(const std::optional<CustomCommand>& command);
    void saveEditor();
    void closeEditor();
    void chooseWorkingDirectory();
    // A path under the home folder written with "~", and back.
    static QString abbreviatedPath(const QString& path, const QString& home);
    static QString expandedPath(const QString& path, const QString& home);

    void deleteCommand(const QUuid& id);
    void confirmDelete(const QUuid& id);
    int replaceCommands(const std::vector<CustomCommand>& list);

    // Import of a folder of Raycast script commands: asks for the folder, scans it off the main
    // thread, warns, adds what the store accepts and says what happened.
    void importScriptFolder();
    void importScripts(const std::vector<CustomCommand>& found);
    static QString importSummary(int added, int found);
    // The warning's title for `found` scripts.
    static QString importQuestion(int found);

    static QString terminationSummary(const ShellCommandTermination& termination);
    static QString failureMessage(const CustomCommand& command, const ShellCommandResult& result);
    static QString aliasHint();

private:
    void startRun(const CustomCommand& command, std::vector<QString> values);
    // `windowOnItsWay`: the announcement of the output window to the shortcut that asked for the
    // run, kept until that window shows.
    void performRun(const CustomCommand& command, std::vector<QString> values, std::shared_ptr<void> windowOnItsWay);
    void runWithOutput(const CustomCommand& command, std::vector<QString> values, std::shared_ptr<void> windowOnItsWay = {});
    void runSilently(const CustomCommand& command, std::vector<QString> values);
    void reportSilentResult(const CustomCommand& command, const ShellCommandResult& result);
    ShellCommandRequest requestFor(const CustomCommand& command, std::vector<QString> values) const;

    CustomCommandStore& m_store;
    AppIndex& m_appIndex;
    CustomCommandHost& m_host;
    ShellEnvironment m_environment;
    // Runs asked for before the account's shell was known.
    std::vector<std::function<void()>> m_waitingForShell;
    std::unique_ptr<CommandOutputPresenter> m_presenter;
    struct LiveRun {
        QUuid id;
        std::function<void()> stop;
    };
    std::optional<LiveRun> m_liveRun;
    // Every streaming run still going, by run, so that quitting can stop them all.
    std::map<QUuid, std::function<void()>> m_liveSessions;
    std::map<QUuid, std::function<void()>> m_silentSessions;
    struct LastShellCommand {
        QUuid id;
        QString text;
    };
    std::optional<LastShellCommand> m_lastShellCommand;
    Observable<std::shared_ptr<CustomCommandEditorSession>> m_editor;
};

} // namespace kv
