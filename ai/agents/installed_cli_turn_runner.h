#pragma once
// One chat turn answered by an installed coding agent (Claude, Grok, OpenCode, Cursor): the turn
// is prepared (checks, executable, private files, command line, environment), the agent runs as
// a child process in its own group, its JSON lines become the turn's stream events as they
// arrive, its tool-permission questions go to the user and their answers back to the agent, and
// whatever ends the stream ends the turn: the process group is stopped and the turn's files go.
//
// A runner serves one turn at a time; a new turn ends the one still running. Every delayed piece
// of work carries its turn's token and does nothing once the runner serves another turn.
//
// The exit of the agent is acted on only after its output has ended (the channel waits for the
// end of output, or kills the group 2 s after the exit), so a result line still in the pipe is
// never lost to the exit.
//
// A runner lives on while a process it started runs, even when nobody holds it any more: the
// chat lets go of the provider as it stops a reply, and the agent still gets SIGTERM and its
// grace before SIGKILL rather than dying with the runner. endNow() is for the program's quit.
//
// Threads: main thread only; the launcher and scheduler must outlive the runner.

#include "ai/agents/installed_ai_launch.h"
#include "ai/agents/installed_ai_stream_frame.h"
#include "ai/agents/opencode/opencode_mcp_bridge.h"
#include "ai/providers/ai_provider.h"
#include "core/executable_locator.h"
#include "platform/process_channel.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

class Scheduler;

// The MCP servers the chat offers to one reply, the question whether one tool call may run, and
// the limit of tool-call rounds. Each operation answers once through its callback.
struct AIToolServerSession {
    std::function<void(std::function<void(std::vector<AIToolServer>)> done)> servers;
    // Asks whether the call may run; what it returns takes the question back while it is still
    // open (it is then answered as refused), and may be empty.
    std::function<std::function<void()>(const AIToolServerCall& call, std::function<void(bool allowed)> done)> consent;
    std::optional<int> rounds;
};

// What the runner needs of the program around it.
using InstalledAILocator = std::function<void(InstalledAIKind, std::function<void(std::optional<QString>)>)>;

struct InstalledCLIContext {
    ProcessChannelLauncher* launcher = nullptr;
    Scheduler* scheduler = nullptr;
    // The program's own environment, the base of every agent's.
    Environment environment;
    QString homeFolder;
    // Where an administrator fixes Claude's MCP servers.
    QString managedMCPFile = QString::fromLatin1(ClaudeControlProtocol::managedMCPFilePath);
    // How an executable is found when the user named none and no check found one yet.
    InstalledAILocator locate;
};

// Finds a kind's program as the login shell would, else in the usual places and the kind's own
// place under the home folder; answers on the main thread.
InstalledAILocator installedAILocator(Environment environment, QString homeFolder);

// The name of an agent kind in messages ("Claude", "OpenCode", …).
QString installedAIKindMessageName(InstalledAIKind kind);
// The longest agent line accepted: "KV_INSTALLED_MAX_LINE_BYTES" when it is a decimal number
// above zero, else 8 MiB.
std::size_t installedAgentLineLimit(const Environment& environment);
// "Stopped after <n> rounds of tool calls."
QString installedAIRoundCapMessage(qint64 rounds);
// How a turn's stream ends when the turn was stopped by a newer one or by the program.
AIProviderError installedAITurnCancelledError();

class InstalledCLITurnRunner : public std::enable_shared_from_this<InstalledCLITurnRunner> {
public:
    struct TurnToken {};
    using Token = std::shared_ptr<TurnToken>;

    struct Settings {
        InstalledAIKind kind = InstalledAIKind::claude;
        std::optional<QString> configuredExecutable;
        QString model;
        std::optional<QString> effort;
        QString workspace;
        InstalledAILaunch launch;
        std::optional<AIToolServerSession> toolServers;
        // The chat's in-app tools, offered to OpenCode through the loopback bridge.
        std::optional<AIToolSession> toolSession;
    };

    static std::shared_ptr<InstalledCLITurnRunner> create(Settings settings, InstalledCLIContext context);
    ~InstalledCLITurnRunner();
    InstalledCLITurnRunner(const InstalledCLITurnRunner&) = delete;
    InstalledCLITurnRunner& operator=(const InstalledCLITurnRunner&) = delete;

    const Settings& settings() const { return m_settings; }

    // One turn: returns at once; the stream carries the answer. Starting a turn while one runs
    // ends the running one with a cancellation once the new one has found its executable.
    std::shared_ptr<AIEventStream> stream(const AIRequest& request);

    // Ends whatever turn is running: its stream with a cancellation, its process group stopped,
    // its files removed.
    void cancelTurn();
    // The program is quitting: the turn ends as cancelTurn() ends it, and every process group
    // the runner still waits for is killed now, since no grace can run any more.
    void endNow();

    bool isIdle() const { return !m_token && !m_channel && m_retiring.empty(); }
    // The process of the running turn (for tests and diagnostics); -1 when none.
    pid_t processID() const { return m_channel ? m_channel->pid() : -1; }

private:
    struct Start;

    InstalledCLITurnRunner(Settings settings, InstalledCLIContext context);

    void startTurn(const std::shared_ptr<Start>& start);
    void continueWithExecutable(const std::shared_ptr<Start>& start, std::optional<QString> executable);
    void continueInWorkspace(const std::shared_ptr<Start>& start);
    void continueWithServers(const std::shared_ptr<Start>& start, std::vector<AIToolServer> servers);
    void continueWithFiles(const std::shared_ptr<Start>& start);
    void launch(const std::shared_ptr<Start>& start);
    void stopBridge();
    void resolveToolServers(std::function<void(std::vector<AIToolServer>)> done);

    void handleLine(QByteArrayView line, const Token& token);
    void handleFrame(const InstalledAIStreamFrame& frame, const Token& token);
    void answerControlRequest(const ClaudeControlProtocol::Request& request, const Token& token);
    void completeTurn();
    void failTurn(const QString& message);
    void endStream(std::optional<AIProviderError> error);
    void handleExit(ExitStatus status, const Token& token);
    void writeInput(const QByteArray& bytes, bool close);
    void cancelConsents();
    void discardAgentSession();
    void resetTurn();
    void channelEnded(ExitStatus status, const Token& token);
    void retireChannel();
    static void removePrivateFiles(const std::vector<QString>& files);

    Settings m_settings;
    InstalledCLIContext m_context;

    Token m_token;
    // The turn that took the runner over last and is still being prepared.
    std::weak_ptr<Start> m_preparing;
    std::unique_ptr<ProcessChannel> m_channel;
    // Processes of earlier turns, told to stop, until they have ended.
    std::vector<std::pair<Token, std::unique_ptr<ProcessChannel>>> m_retiring;
    // Holds the runner while any of its processes runs; released when the last one has ended.
    std::shared_ptr<InstalledCLITurnRunner> m_self;
    std::shared_ptr<OpenCodeMCPBridge> m_bridge;
    std::shared_ptr<AIEventStream> m_continuation;
    std::optional<QString> m_turnSessionID;
    std::vector<QString> m_privateFiles;
    std::optional<QString> m_activeExecutable;
    std::vector<AIToolServer> m_activeServers;
    bool m_inputOpen = false;
    bool m_outputDropped = false;
    // One per pending consent question: its flag is set, and the question taken back, when it no
    // longer matters.
    struct Consent {
        std::shared_ptr<bool> cancelled;
        std::function<void()> withdraw;
    };
    std::vector<Consent> m_consents;
};

} // namespace kv
