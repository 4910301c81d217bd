#pragma once
// What the program knows of each installed coding agent: whether its program is there, its
// version, whether the user is signed in and which models it offers, one status per kind,
// checked by running the agent's own commands. Also the maker of chat providers for agent
// models, the reader of a conversation title from Claude, and the owner of the agents' private
// workspace. One per process; statuses live in memory only.
//
// A check never fails as an operation: every problem becomes a phase with a sentence that tells
// the user what to do. A kind has at most one current check; a newer one stops the older one's
// program and the older result is dropped.
//
// Threads: main thread. The launcher and scheduler must outlive the manager.

#include "ai/agents/installed_ai.h"
#include "ai/agents/installed_ai_launch.h"
#include "ai/agents/installed_ai_probe.h"
#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/providers/model_menu.h"

#include <QDateTime>
#include <QObject>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class InstalledAIManager : public QObject {
    Q_OBJECT
public:
    // OpenCode's models come from its server, which the manager starts through this; cancelling
    // `handle` stops the server.
    using OpenCodeModelLister = std::function<void(const QString& executable, const QString& workspace,
                                                   const Environment& environment,
                                                   std::shared_ptr<InstalledAIProbe::ProcessHandle> handle,
                                                   std::function<void(std::optional<std::vector<InstalledAIModel>>)> done)>;

    struct Dependencies {
        ProcessChannelLauncher* launcher = nullptr;
        Scheduler* scheduler = nullptr;
        // The program's own environment.
        Environment environment;
        QString homeFolder;
        QString managedMCPFile = QString::fromLatin1(ClaudeControlProtocol::managedMCPFilePath);
        // Finds a kind's program when the user named none; by default as the login shell would.
        InstalledAILocator locate;
        // Nothing: a server of the agent is started for each check and asked for its catalogue.
        OpenCodeModelLister openCodeModels;
        // Turns a title the agent suggested into the chat's title (the chat's own cleaning).
        std::function<std::optional<QString>(const QString&)> cleanTitle;
        // The manager's creation time, for the clean-up of files left by an earlier run.
        QDateTime now = QDateTime::currentDateTimeUtc();
        // False in a process that only checks agents (the settings window): the files of a turn
        // the main application is running at that moment are not an earlier run's leftovers.
        bool removesStaleFiles = true;
    };

    // `applicationSupport`: the folder under which "InstalledAI/Workspace" is kept.
    InstalledAIManager(const QString& applicationSupport, Dependencies dependencies, QObject* parent = nullptr);
    ~InstalledAIManager() override;

    const std::map<InstalledAIKind, InstalledAIStatus>& statuses() const { return m_statuses; }
    InstalledAIStatus status(InstalledAIKind kind) const;
    std::vector<InstalledAIModel> models(const AIModelSource& source) const;
    const QString& workspace() const { return m_workspace; }
    // The models of the agents that are ready, as the model menus offer them.
    AIAgentOffers agentOffers() const;

    // Until set, every kind has an empty command path and no variables.
    void setLaunchSettings(std::function<InstalledAILaunch(InstalledAIKind)> settings);
    // Called before a check reads the launch settings; the check goes on once it calls back
    // (on the main thread), so settings that come from a slow store are in by then.
    void setLaunchPreparation(std::function<void(InstalledAIKind, std::function<void()>)> prepare);

    // A provider whose every stream is one turn of the agent.
    std::expected<std::shared_ptr<AIProvider>, AIProviderError>
    provider(InstalledAIKind kind, const QString& model, const std::optional<QString>& effort,
             std::optional<AIToolServerSession> toolServers, std::optional<AIToolSession> toolSession = {});

    // Checks one kind again; `done` runs once that check has ended (also when it was superseded).
    void refresh(InstalledAIKind kind, std::function<void()> done = {});
    // Checks the enabled kinds not looked at yet, joins checks already running, and returns the
    // others to idle; `done` runs once every check it started or joined has ended.
    void refreshAll(const std::set<InstalledAIKind>& enabled, std::function<void()> done = {});
    // The process is terminating: every check's agent, and every Claude session that names a
    // chat or reads its usage, is killed with its group at once (their `done` never runs), and
    // every kind is back to idle.
    void resetStatuses();
    // The program is quitting: every turn still running ends, and its process group with it.
    void endTurns();

    // Codex is checked by its own client: its status is told here, and checks of it go there
    // (`wanted`: whether Codex is enabled; `force`: check again even when it has been checked).
    void setCodexStatus(InstalledAIStatus status);
    void setCodexControl(std::function<void(bool wanted, bool force)> control);

    // What Claude prints in answer to the usage request, for the plan usage reader; nothing when
    // Claude is not usable. `cancel`, when given, stops it.
    void claudeUsageOutput(std::function<void(std::optional<QString>)> done,
                           std::shared_ptr<InstalledAIProbe::ProcessHandle> cancel = {});

    // Asks Claude to name a conversation; nothing on any failure. `cancel`, when given, stops it.
    void claudeSessionTitle(const QString& conversation, std::function<void(std::optional<QString>)> done,
                            std::shared_ptr<InstalledAIProbe::ProcessHandle> cancel = {});

Q_SIGNALS:
    void statusesChanged();

private:
    struct Check;

    void setStatus(InstalledAIKind kind, InstalledAIStatus status);
    void runCheck(const std::shared_ptr<Check>& check);
    void checkKind(const std::shared_ptr<Check>& check);
    void run(const std::shared_ptr<Check>& check, QStringList arguments, std::optional<QByteArray> input,
             Duration timeout, std::function<void(InstalledAIProbe::Result)> next);
    void finish(const std::shared_ptr<Check>& check, InstalledAIStatus status);
    void removeStaleFiles();
    void killChecks();
    // A control session of the usable Claude that ends once a complete line names `marker`.
    bool runClaudeControlSession(const QByteArray& input, const QString& marker,
                                 std::shared_ptr<InstalledAIProbe::ProcessHandle> cancel,
                                 std::function<void(QString)> done);

    Dependencies m_dependencies;
    QString m_workspace;
    std::map<InstalledAIKind, InstalledAIStatus> m_statuses;
    std::map<InstalledAIKind, std::shared_ptr<Check>> m_checks;
    // The Claude sessions that name a chat or read its usage, while they run.
    std::vector<std::weak_ptr<InstalledAIProbe::ProcessHandle>> m_controlSessions;
    std::function<InstalledAILaunch(InstalledAIKind)> m_launchSettings;
    std::function<void(InstalledAIKind, std::function<void()>)> m_launchPreparation;
    std::function<void(bool wanted, bool force)> m_codexControl;
    // The runners of the providers made here; each outlives its provider while its process runs.
    std::vector<std::weak_ptr<InstalledCLITurnRunner>> m_runners;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
