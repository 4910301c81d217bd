#include "ai/mcp/mcp_stdio_transport.h"

#include <algorithm>

#include "ai/mcp/mcp_protocol.h"

#include "core/executable_locator.h"
#include "platform/async.h"
#include "platform/boottime_wait.h"

#include <QDir>
#include <QFileInfo>

namespace kv {

MCPStdioTransport::MCPStdioTransport(Config config, ProcessChannelLauncher& launcher, Scheduler& scheduler,
                                     MCPNotificationHandler onNotification,
                                     std::function<void(const QString&)> onExit, Options options)
    : m_config(std::move(config)), m_launcher(launcher), m_scheduler(scheduler),
      m_onNotification(std::move(onNotification)), m_onExit(std::move(onExit)), m_options(options)
{
}

MCPStdioTransport::~MCPStdioTransport()
{
    stop();
}

std::optional<QString> MCPStdioTransport::searchPath(const QString& command, const Environment& search)
{
    auto runnable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    if (command.isEmpty())
        return std::nullopt;
    if (command.contains('/')) {
        const QString path = command.startsWith("~/") ? QDir::homePath() + command.mid(1) : command;
        return runnable(path) ? std::optional<QString>(QFileInfo(path).absoluteFilePath()) : std::nullopt;
    }
    const auto it = search.find(QStringLiteral("PATH"));
    const QString path = it != search.end() && !it->second.isEmpty() ? it->second : QStringLiteral("/usr/bin:/bin");
    for (const QString& folder : path.split(':', Qt::SkipEmptyParts)) {
        const QString candidate = folder + '/' + command;
        if (runnable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> MCPStdioTransport::childEnvironment(const QString& executable, const Environment& configured,
                                                             const Environment& process)
{
    return environmentEntries(childProcessEnvironment(executable, configured, process));
}

MCPStdioTransport::Locator MCPStdioTransport::pathLocator()
{
    return [](const QString& command, const Environment& search, std::function<void(std::optional<QString>)> found) {
        found(searchPath(command, search));
    };
}

MCPStdioTransport::Locator MCPStdioTransport::loginShellLocator()
{
    return [](const QString& command, const Environment& search, std::function<void(std::optional<QString>)> found) {
        if (command.contains('/')) {
            found(searchPath(command, search));
            return;
        }
        // The answer comes back through the application object, which outlives every lookup.
        runOffMain(
            QCoreApplication::instance(),
            [command, search]() -> std::optional<QString> {
                if (auto path = loginShellLookup(command, loginShellPath()))
                    return path;
                for (const QString& candidate : executableCandidates(command, {}, search))
                    if (QFileInfo(candidate).isFile() && QFileInfo(candidate).isExecutable())
                        return candidate;
                return std::nullopt;
            },
            std::move(found));
    };
}

void MCPStdioTransport::start(StartHandler done)
{
    if (m_channel) {
        done({});
        return;
    }
    const std::uint64_t attempt = ++m_startAttempt;
    std::weak_ptr<bool> alive = m_alive;
    m_locator(m_config.command, m_config.searchEnvironment,
              [this, alive, attempt, done = std::move(done)](std::optional<QString> executable) {
        if (alive.expired())
            return;
        if (m_channel) {
            done({});
            return;
        }
        if (attempt != m_startAttempt) {
            done(std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}}));
            return;
        }
        if (!executable) {
            done(std::unexpected(MCPTransportError{
                MCPTransportError::Kind::launchFailed, mcpText("`%1` was not found on this computer.").arg(m_config.command)}));
            return;
        }
        done(launch(*executable));
    });
}

std::expected<void, MCPTransportError> MCPStdioTransport::launch(const QString& executable)
{
    ProcessSpec spec;
    spec.executable = executable.toStdString();
    for (const QString& argument : m_config.arguments)
        spec.arguments.push_back(argument.toStdString());
    spec.environment = childEnvironment(executable, m_config.environment, m_config.processEnvironment);
    spec.workingDirectory =
        (m_config.workingDirectory.isEmpty() ? QDir::homePath() : m_config.workingDirectory).toStdString();
    spec.standardInput = ProcessSpec::Stream::pipe;

    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> current = token;
    ProcessChannel::Handlers handlers;
    handlers.line = [this, current](QByteArrayView line) {
        if (!current.expired())
            receiveLine(line);
    };
    handlers.oversized = [this, current] {
        if (!current.expired())
            cutOff(mcpText("The server sent an unterminated oversized response and was disconnected."));
    };
    handlers.ended = [this, current](ExitStatus status) {
        if (!current.expired())
            channelEnded(status);
    };
    ProcessChannel::Options options;
    options.maxLineBytes = m_options.maxLineBytes;
    // A whole message is read however long; only a line left unfinished is held to the limit.
    options.limitsWholeLines = false;
    options.errorTailBytes = 8192;
    options.grace = m_options.killGrace;
    auto channel = m_launcher.start(std::move(spec), std::move(handlers), options);
    if (!channel)
        return std::unexpected(MCPTransportError{MCPTransportError::Kind::launchFailed,
                                                 QString::fromStdString(channel.error().message())});
    m_channel = std::move(*channel);
    m_launch = std::move(token);
    return {};
}

std::int64_t MCPStdioTransport::request(const QString& method, const std::optional<QJsonObject>& params,
                                        MCPReplyHandler done)
{
    if (!m_channel) {
        failLater(std::move(done), {MCPTransportError::Kind::notRunning, {}});
        return 0;
    }
    const std::int64_t id = m_nextID++;
    const Duration limit = method == QLatin1String("tools/call") ? m_options.toolCallTimeout : m_options.requestTimeout;
    Pending pending;
    pending.done = std::move(done);
    m_pending.emplace(id, std::move(pending));
    armTimeout(id, continuousNow() + limit);
    // A child that closed its input fails the request with the system's own error at once.
    std::weak_ptr<bool> alive = m_alive;
    m_channel->write(MCPProtocol::encodeRequest(id, method, params, true), [this, alive, id](std::error_code error) {
        if (!alive.expired())
            finish(id, std::unexpected(MCPTransportError::failed(QString::fromStdString(error.message()))));
    });
    return id;
}

Duration MCPStdioTransport::continuousNow() const
{
    return m_options.continuousNow ? m_options.continuousNow() : continuousClockNow();
}

void MCPStdioTransport::armTimeout(std::int64_t id, Duration deadline)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    constexpr Duration slice = std::chrono::seconds(5);
    const Duration left = std::clamp(deadline - continuousNow(), Duration::zero(), slice);
    std::weak_ptr<bool> alive = m_alive;
    it->second.timeout = m_scheduler.schedule(left, [this, alive, id, deadline] {
        if (alive.expired())
            return;
        if (continuousNow() < deadline)
            return armTimeout(id, deadline);
        finish(id, std::unexpected(MCPTransportError{MCPTransportError::Kind::timedOut, {}}));
    });
}

void MCPStdioTransport::cancel(std::int64_t id)
{
    finish(id, std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
}

std::expected<void, MCPTransportError> MCPStdioTransport::notify(const QString& method,
                                                                 const std::optional<QJsonObject>& params)
{
    if (!m_channel)
        return std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}});
    m_channel->write(MCPProtocol::encodeNotification(method, params, true));
    return {};
}

void MCPStdioTransport::stop()
{
    ++m_startAttempt;
    if (!m_channel)
        return;
    std::shared_ptr<ProcessChannel> channel(std::move(m_channel));
    tearDown({MCPTransportError::Kind::notRunning, {}});
    retire(std::move(channel), true);
}

void MCPStdioTransport::retire(std::shared_ptr<ProcessChannel> channel, bool closeFirst)
{
    // The channel outlives us: it is released once its group has surely been killed.
    channel->dropOutput();
    if (closeFirst)
        channel->closeInput();
    Scheduler* scheduler = &m_scheduler;
    const Duration killGrace = m_options.killGrace;
    m_scheduler.schedule(closeFirst ? m_options.closeGrace : Duration::zero(), [channel, scheduler, killGrace] {
        if (channel->hasEnded())
            return;
        channel->stop();
        scheduler->schedule(killGrace + std::chrono::seconds(1), [channel] {});
    });
}

void MCPStdioTransport::receiveLine(QByteArrayView line)
{
    handleMessage(MCPProtocol::decode(line));
}

void MCPStdioTransport::handleMessage(const MCPMessage& message)
{
    switch (message.kind) {
    case MCPMessage::Kind::response:
        finish(message.id, message.result);
        break;
    case MCPMessage::Kind::failure:
        finish(message.id, std::unexpected(MCPTransportError::failed(message.message)));
        break;
    case MCPMessage::Kind::notification:
        if (m_onNotification)
            m_onNotification(message.method, message.params);
        break;
    case MCPMessage::Kind::request:
        // A ping must be answered for the server to keep us; everything else asks for a
        // capability we do not offer.
        if (!m_channel)
            break;
        // A server that asks on and on without reading what we answer would have every answer
        // wait here, in memory, for a pipe it never drains.
        if (m_channel->queuedInputBytes() > m_options.maxUnreadAnswerBytes) {
            cutOff(mcpText("The server stopped reading Kestrova's answers and was disconnected."));
            break;
        }
        m_channel->write(message.method == QLatin1String("ping")
                                 ? MCPProtocol::encodeEmptyResult(message.requestId, true)
                                 : MCPProtocol::encodeMethodNotFound(message.requestId, true));
        break;
    case MCPMessage::Kind::invalid:
        break;
    }
}

void MCPStdioTransport::finish(std::int64_t id, MCPResult result)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    m_scheduler.cancel(pending.timeout);
    pending.done(std::move(result));
}

void MCPStdioTransport::failLater(MCPReplyHandler done, MCPTransportError error)
{
    m_scheduler.schedule(Duration::zero(), [done = std::move(done), error = std::move(error)] {
        done(std::unexpected(error));
    });
}

void MCPStdioTransport::tearDown(const MCPTransportError& error)
{
    m_launch.reset();
    m_channel.reset();
    std::map<std::int64_t, Pending> pending;
    pending.swap(m_pending);
    for (auto& [id, entry] : pending) {
        m_scheduler.cancel(entry.timeout);
        failLater(std::move(entry.done), error);
    }
}

void MCPStdioTransport::channelEnded(ExitStatus status)
{
    QString sentence = QString::fromUtf8(m_channel->errorTail()).trimmed();
    if (sentence.isEmpty())
        sentence = mcpText("The server exited with status %1.").arg(status.code);
    // The channel has ended: destroying it here is allowed and kills nothing.
    tearDown(MCPTransportError::failed(sentence));
    if (m_onExit)
        m_onExit(sentence);
}

void MCPStdioTransport::cutOff(const QString& sentence)
{
    std::shared_ptr<ProcessChannel> channel(std::move(m_channel));
    tearDown(MCPTransportError::failed(sentence));
    retire(std::move(channel), true);
    if (m_onExit)
        m_onExit(sentence);
}

} // namespace kv
