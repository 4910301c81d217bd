#pragma once
// The Codex agent run as an app server: found, started with the chat's MCP servers (after
// asking it which servers its own configuration runs, to switch those off), greeted, sent
// requests with time-outs, relaunched for other tool servers and stopped. Its requests are
// answered with fixed refusals, except the question whether one of our MCP tools may run,
// which goes to the owner.
//
// The process runs in its own group on a line channel: replies still in the pipe when it exits
// are read before the exit is handled, and a retired process gets SIGTERM to its group after
// 1 s (its input already closed) and SIGKILL 2 s later, so nothing it started outlives it.
//
// A client runs at most one app server and never restarts one by itself. Main thread only; the
// launcher and scheduler must outlive it. Destroying the client kills what it still runs.

#include "ai/agents/installed_ai_launch.h"
#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/codex/codex_mcp_config.h"
#include "ai/codex/codex_protocol.h"
#include "platform/process_channel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class Scheduler;

struct CodexClientError {
    enum class Kind { launchFailed, processExited, requestFailed, executableMissing, timedOut, cancelled };
    Kind kind = Kind::cancelled;
    QString message;
    bool operator==(const CodexClientError&) const = default;

    static CodexClientError launchFailed(QString m) { return {Kind::launchFailed, std::move(m)}; }
    static CodexClientError processExited(QString m) { return {Kind::processExited, std::move(m)}; }
    static CodexClientError requestFailed(QString m) { return {Kind::requestFailed, std::move(m)}; }
    static CodexClientError executableMissing() { return {Kind::executableMissing, {}}; }
    static CodexClientError timedOut() { return {Kind::timedOut, {}}; }
    static CodexClientError cancelled() { return {Kind::cancelled, {}}; }
    static CodexClientError stopped();
    // What users read; empty for a cancellation.
    QString description() const;
};

// The overrides every Codex invocation starts with ("-c" and a setting, fifteen times).
const QStringList& codexFixedOverrides();

class CodexAppServerClient : public std::enable_shared_from_this<CodexAppServerClient> {
public:
    struct Context {
        ProcessChannelLauncher* launcher = nullptr;
        Scheduler* scheduler = nullptr;
        Environment environment;
        InstalledAILocator locate;
        QString homeFolder;
        // The clock request time-outs are measured on; it counts the time the computer sleeps
        // (the boot-time clock) unless a test gives another.
        std::function<Duration()> continuousNow;
    };
    using Done = std::function<void(std::optional<CodexClientError>)>;
    using Reply = std::function<void(std::expected<JSONValue::Object, CodexClientError>)>;

    static std::shared_ptr<CodexAppServerClient> create(std::optional<QString> codexHome, QString workspace, Context context);
    ~CodexAppServerClient();
    CodexAppServerClient(const CodexAppServerClient&) = delete;
    CodexAppServerClient& operator=(const CodexAppServerClient&) = delete;

    std::function<void(const QString& method, const JSONValue::Object& params)> onNotification;
    std::function<void(const QString& message)> onExit;
    // Answers once; true lets the tool call run. What it returns takes the question back while it
    // is open (its thread's turn ended, or the app server went); it may be empty.
    std::function<std::function<void()>(const CodexElicitation& question, std::function<void(bool)> answer)> onElicitation;
    std::function<void()> onRelaunch;
    std::function<InstalledAILaunch()> launchSettings;
    // Called before a launch reads `launchSettings`; the launch goes on once it calls back.
    std::function<void(std::function<void()>)> prepareLaunch;

    // Once an app server launched with exactly these servers has answered "initialize".
    void start(std::vector<AIToolServer> servers, Done done);
    // Once some app server is ready.
    void ensureRunning(Done done);
    void stop();
    // The reply's result; returns the request's id (0 when it failed at once).
    std::int64_t request(const QString& method, JSONValue::Object params, Duration timeout, Reply reply);
    // The request ends with a cancellation (nothing when it has ended already).
    void cancelRequest(std::int64_t id);
    void cancelElicitations(const QString& threadID);

    bool isRunning() const { return m_channel && !m_channel->hasEnded(); }
    pid_t processID() const { return m_channel ? m_channel->pid() : -1; }
    const std::optional<QString>& executable() const { return m_executable; }
    const std::vector<AIToolServer>& toolServers() const { return m_toolServers; }
    const QString& workspace() const { return m_workspace; }
    const std::optional<QString>& codexHome() const { return m_codexHome; }
    const Context& context() const { return m_context; }

private:
    struct Pending {
        Reply reply;
        std::uint64_t timeout = 0;
    };
    struct Launch {
        std::uint64_t id = 0;
        std::vector<AIToolServer> servers;
        std::vector<Done> waiters;
    };
    struct Elicitation {
        std::optional<QString> threadID;
        std::shared_ptr<bool> cancelled;
        std::shared_ptr<std::function<void()>> withdraw;
    };

    CodexAppServerClient(std::optional<QString> codexHome, QString workspace, Context context);
    static void withdraw(const std::vector<Elicitation>& elicitations);

    void startStep(std::vector<AIToolServer> servers, std::uint64_t generation, Done done);
    void ensureStep(std::uint64_t generation, Done done);
    void launch(std::uint64_t launchID, std::uint64_t generation);
    void launchWithExecutable(std::uint64_t launchID, std::uint64_t generation, QString executable, Environment base);
    void listServersAndLaunch(std::uint64_t launchID, std::uint64_t generation, QString executable, Environment base,
                              std::map<QString, QString> secrets);
    void launchWithListing(std::uint64_t launchID, std::uint64_t generation, QString executable, Environment base,
                           std::map<QString, QString> secrets, int status, QString output);
    void finishLaunch(std::uint64_t launchID, std::optional<CodexClientError> error);
    std::optional<CodexClientError> checkGeneration(std::uint64_t generation) const;

    void handleLine(QByteArrayView line);
    void handleServerRequest(const CodexAppServerProtocol::Message& message);
    void sendLine(const QByteArray& line);
    void handleExit(std::uint64_t instance, ExitStatus status);
    void handleOversized(std::uint64_t instance);
    void cutOff(std::uint64_t instance, const QString& message);
    // Waits for a request's deadline in slices, so a suspend that outlasts the time-out ends
    // the wait within a slice of waking.
    void armTimeout(std::int64_t id, Duration deadline);
    Duration continuousNow() const;
    void finish(std::int64_t id, std::expected<JSONValue::Object, CodexClientError> outcome);
    void disconnect(const CodexClientError& error);
    void retire(std::unique_ptr<ProcessChannel> channel, std::uint64_t instance);
    void ended(std::uint64_t instance, ExitStatus status);

    Context m_context;
    std::optional<QString> m_codexHome;
    QString m_workspace;
    std::optional<QString> m_executable;
    std::unique_ptr<ProcessChannel> m_channel;
    std::uint64_t m_instance = 0;
    std::uint64_t m_nextInstance = 0;
    std::map<std::uint64_t, std::unique_ptr<ProcessChannel>> m_retiring;
    std::int64_t m_nextID = 1;
    std::map<std::int64_t, Pending> m_pending;
    std::vector<AIToolServer> m_toolServers;
    std::vector<Elicitation> m_elicitations;
    std::optional<Launch> m_launch;
    std::uint64_t m_nextLaunch = 0;
    std::vector<std::function<void()>> m_launchEnded;
    std::uint64_t m_generation = 0;
};

} // namespace kv
