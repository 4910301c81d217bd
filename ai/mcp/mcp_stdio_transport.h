#pragma once
// An MCP server run as a child process, one JSON-RPC message per line on its standard input
// and output, over the line channel.
//
// The channel keeps the main thread free of the child: writes go through its writer (a server
// that stops reading never blocks us), standard error is read as it comes and only its tail
// kept, and the end is reported after the output has ended (a reply still in the pipe is
// handled before the exit), or 2 s after the exit when a grandchild holds the pipes, its group
// killed then. Stopping closes standard input, gives the server a moment to leave by itself,
// then sends SIGTERM to its group and SIGKILL 2 s later, so nothing it started (a node under
// npx) outlives it.

#include "ai/mcp/mcp_transport.h"
#include "platform/clock.h"
#include "platform/process_channel.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace kv {

class MCPStdioTransport final : public MCPTransport {
public:
    using Environment = std::map<QString, QString>;
    // Finds the command's executable; answers once, on the main thread, with its path or nothing.
    using Locator = std::function<void(const QString& command, const Environment& search,
                                       std::function<void(std::optional<QString>)> found)>;

    struct Config {
        QString command;
        QStringList arguments;
        Environment environment;       // the configured values (from the keychain)
        Environment searchEnvironment; // where the command is looked up
        Environment processEnvironment; // the program's own environment, the child's base
        QString workingDirectory;      // empty: the user's home
    };
    struct Options {
        Duration requestTimeout = std::chrono::seconds(15);
        Duration toolCallTimeout = std::chrono::seconds(60);
        // After standard input closes on stop, before the group is asked to terminate.
        Duration closeGrace = std::chrono::seconds(1);
        // After SIGTERM, before SIGKILL to the group.
        Duration killGrace = std::chrono::seconds(2);
        std::size_t maxLineBytes = std::size_t(8) << 20;
        // Answers to the server's own requests that it has not read yet, past which it is let go.
        std::size_t maxUnreadAnswerBytes = std::size_t(8) << 20;
        // The clock the request time-outs are measured on; it counts the time the computer
        // sleeps (the boot-time clock) unless a test gives another.
        std::function<Duration()> continuousNow;
    };

    MCPStdioTransport(Config config, ProcessChannelLauncher& launcher, Scheduler& scheduler,
                      MCPNotificationHandler onNotification, std::function<void(const QString&)> onExit,
                      Options options);
    MCPStdioTransport(Config config, ProcessChannelLauncher& launcher, Scheduler& scheduler,
                      MCPNotificationHandler onNotification, std::function<void(const QString&)> onExit)
        : MCPStdioTransport(std::move(config), launcher, scheduler, std::move(onNotification), std::move(onExit),
                            Options{})
    {
    }
    ~MCPStdioTransport() override;

    void setLocator(Locator locator) { m_locator = std::move(locator); }

    void start(StartHandler done) override;
    std::int64_t request(const QString& method, const std::optional<QJsonObject>& params,
                         MCPReplyHandler done) override;
    void cancel(std::int64_t id) override;
    std::expected<void, MCPTransportError> notify(const QString& method,
                                                  const std::optional<QJsonObject>& params) override;
    void stop() override;

    bool isRunning() const { return m_channel != nullptr; }
    pid_t pid() const { return m_channel ? m_channel->pid() : 0; }

    // The child's environment: ours, the configured values over it, then NO_COLOR and a PATH
    // that starts with the executable's folder (a configured PATH does not survive).
    static std::vector<std::string> childEnvironment(const QString& executable, const Environment& configured,
                                                     const Environment& process);
    // PATH search in `search`'s PATH (or /usr/bin:/bin); a command holding "/" is taken as a path.
    static std::optional<QString> searchPath(const QString& command, const Environment& search);
    // The plain PATH search, answering at once.
    static Locator pathLocator();
    // As the user's login shell would find it (run off the main thread), else in the usual
    // places: what a program started from the desktop needs for npx, uvx and the like.
    static Locator loginShellLocator();

private:
    struct Pending {
        MCPReplyHandler done;
        Scheduler::TaskId timeout = 0;
    };
    // Waits for a request's deadline in slices, so a suspend that outlasts the time-out ends
    // the wait within a slice of waking.
    void armTimeout(std::int64_t id, Duration deadline);
    Duration continuousNow() const;
    void receiveLine(QByteArrayView line);
    void handleMessage(const struct MCPMessage& message);
    void channelEnded(ExitStatus status);
    void cutOff(const QString& sentence);
    void finish(std::int64_t id, MCPResult result);
    void failLater(MCPReplyHandler done, MCPTransportError error);
    void tearDown(const MCPTransportError& error);
    void retire(std::shared_ptr<ProcessChannel> channel, bool closeFirst);
    std::expected<void, MCPTransportError> launch(const QString& executable);

    Config m_config;
    ProcessChannelLauncher& m_launcher;
    Scheduler& m_scheduler;
    MCPNotificationHandler m_onNotification;
    std::function<void(const QString&)> m_onExit;
    Options m_options;
    Locator m_locator = pathLocator();
    std::uint64_t m_startAttempt = 0; // a stop overtakes a lookup still running
    std::unique_ptr<ProcessChannel> m_channel;
    std::shared_ptr<int> m_launch; // replaced per child: the handlers of an old child go quiet
    std::int64_t m_nextID = 1;
    std::map<std::int64_t, Pending> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
