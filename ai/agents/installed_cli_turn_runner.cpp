/*
 * Runs each chat turn as a child process of an installed agent and turns its output lines into
 * stream events. A turn is prepared in steps that pass one Start along: executable, workspace,
 * tool servers, private files, bridge, launch. Its values become the runner's members at the end
 * of launch; until then the superseded flag and the stream's cancelled state stop it, afterwards
 * callbacks compare its token with m_token. Stream and process end separately: the stream may
 * close first, while token, session identifier and channel wait for the exit.
 */
#include "ai/agents/installed_cli_turn_runner.h"

#include "ai/agents/agent_command_line.h"
#include "ai/agents/agent_output_readers.h"
#include "ai/agents/agent_turn_files.h"
#include "ai/agents/installed_ai.h"
#include "ai/agents/installed_ai_probe.h"
#include "platform/async.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <limits>
#include <utility>

namespace kv {
namespace {

// Looks the text up under one fixed context, so the free functions and lambdas here share their
// translations with the class.
QString turnRunnerText(const char* text)
{
    return QCoreApplication::translate("InstalledCLITurnRunner", text);
}

// 8 << 20 is 8,388,608 bytes, the longest output line accepted when the environment gives no
// usable limit.
constexpr std::size_t defaultLineLimit = std::size_t(8) << 20;
// Bytes of standard error kept for a failure message.
constexpr std::size_t errorTailLimit = 16384;
// Answers the agent has not read yet, past which it is stopped.
constexpr std::size_t unreadAnswerLimit = std::size_t(8) << 20;

// Earlier messages count too: a request whose newest user message is blank still passes if an
// older one has text or an image.
bool hasUserContent(const AIRequest& request)
{
    for (const AIMessage& message : request.messages) {
        if (message.role == AIMessage::Role::user && (!message.images.empty() || !message.text.trimmed().isEmpty()))
            return true;
    }
    return false;
}

// Only the last user message's images travel with a turn.
std::vector<AIImage> lastUserImages(const AIRequest& request)
{
    // The search stops at the newest user message even if it has no images. A user message with a
    // picture, a reply and then a user message of plain text give an empty list.
    for (auto it = request.messages.rbegin(); it != request.messages.rend(); ++it) {
        if (it->role == AIMessage::Role::user)
            return it->images;
    }
    return {};
}

// Removes every folder named `sessionID` under the entries of Cursor's chats folder. The
// identifier comes from the agent's output, so it is only ever one folder name.
void removeCursorSession(const QString& chatsRoot, const QString& sessionID)
{
    // An empty name would resolve to the entry folder itself, and ".." to its parent: chats/a1/..
    // is chats, so the recursive removal would take every session. Such names are dropped before a
    // path is built.
    if (sessionID.isEmpty() || sessionID.contains(QLatin1Char('/')) || sessionID == QLatin1String(".")
        || sessionID == QLatin1String("..") || sessionID.contains(QChar(u'\0')))
        return;
    // Works on its own thread with copies of both strings, so the end of a turn does not wait for
    // the disk.
    startOwnThread([chatsRoot, sessionID] {
        const QDir root(chatsRoot);
        if (!root.exists())
            return;
        // Without the Hidden flag a session under a dot folder would stay behind.
        for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QDir session(root.filePath(entry) + QLatin1Char('/') + sessionID);
            if (session.exists())
                session.removeRecursively();
        }
    });
}

// The standard-error tail as text. The tail keeps a fixed number of bytes, so it may begin inside
// a character: those leading continuation bytes go, or the whole message would read as invalid
// and the user would see only an exit status.
QString errorTailText(const QByteArray& tail)
{
    // 0xC0 keeps the top two bits, and 10 in them marks a continuation byte. The character E2 82
    // AC cut after its first byte leaves 82 AC, so start becomes 2. A valid character has at most
    // three such bytes, hence the bound.
    qsizetype start = 0;
    while (start < tail.size() && start < 3 && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80)
        ++start;
    // Escapes go before trimming, so that blanks next to an escape sequence are trimmed as well.
    // An empty result makes handleExit report the exit status instead.
    return strippingTerminalEscapes(decodeUtf8Strictly(tail.sliced(start))).trimmed();
}

} // namespace

// Builds the search that startTurn uses when the settings name no executable. The returned
// function keeps its own copies of the environment and home folder, and hands the result on
// unchanged, an empty optional included.
InstalledAILocator installedAILocator(Environment environment, QString homeFolder)
{
    return [environment, homeFolder](InstalledAIKind kind, std::function<void(std::optional<QString>)> done) {
        QStringList extras;
        // The candidate is relative to the home folder: .grok/bin/grok under /home/u becomes
        // /home/u/.grok/bin/grok.
        if (const std::optional<QString> extra = installedAIExtraCandidate(kind))
            extras.append(QDir(homeFolder).filePath(*extra));
        QCoro::connect(locateExecutable(installedAICommandName(kind), extras, environment),
                       QCoreApplication::instance(), [done](std::optional<QString> found) { done(found); });
    };
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a name. The empty string is left for a value outside the enumerators.
QString installedAIKindMessageName(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::codex: return QStringLiteral("Codex");
    case InstalledAIKind::claude: return QStringLiteral("Claude");
    case InstalledAIKind::grok: return QStringLiteral("Grok");
    case InstalledAIKind::openCode: return QStringLiteral("OpenCode");
    case InstalledAIKind::cursor: return QStringLiteral("Cursor");
    }
    return {};
}

// Reads the longest accepted output line from the environment. "+4096" gives 4096; an unset or
// empty variable, "-5", "0", "4k" or a number too large for 64 signed bits gives the default. The
// result is therefore always positive.
std::size_t installedAgentLineLimit(const Environment& environment)
{
    const auto found = environment.find(QStringLiteral("KV_INSTALLED_MAX_LINE_BYTES"));
    if (found == environment.end() || found->second.isEmpty())
        return defaultLineLimit;
    QString text = found->second;
    bool negative = false;
    // One sign is taken off by hand; a second one, as in "+-5", then fails the digit check.
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    if (text.isEmpty())
        return defaultLineLimit;
    // Only the digits 0 to 9 pass, while toLongLong alone would also tolerate surrounding white
    // space.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return defaultLineLimit;
    }
    bool ok = false;
    // Overflow clears ok: 9223372036854775807 still passes, and one more falls back to the
    // default.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || negative || value <= 0)
        return defaultLineLimit;
    return std::size_t(value);
}

QString installedAIRoundCapMessage(qint64 rounds)
{
    return turnRunnerText("Stopped after %1 rounds of tool calls.").arg(rounds);
}

// The end a stream gets when its turn is cancelled or displaced or the runner is gone, as opposed
// to a failure of the agent.
AIProviderError installedAITurnCancelledError()
{
    return AIProviderError::responseFailed(turnRunnerText("Cancelled"));
}

// The values of one turn while it is being prepared, before it owns the runner.
struct InstalledCLITurnRunner::Start {
    // The caller's stream; after the hand-over the same object is m_continuation.
    std::shared_ptr<AIEventStream> stream;
    AIRequest request;
    // Identity of the turn: callbacks compare this pointer with m_token to learn whether the turn
    // is still the current one.
    Token token;
    QString executable;
    QString prompt;
    std::vector<AIImage> images;
    std::vector<AIToolServer> servers;
    // Every private file of the turn, so that one list is enough to delete them; mcpFile,
    // promptFile and imageFiles name the same paths by purpose.
    std::vector<QString> files;
    std::optional<QString> promptFile;
    std::optional<QString> mcpFile;
    std::vector<QString> imageFiles;
    std::shared_ptr<OpenCodeMCPBridge> bridge;
    std::optional<QString> bridgeConfiguration;
    // A newer turn took the runner over while this one was being prepared.
    bool superseded = false;

    // Ends a turn that does not own the runner yet. The bridge is stopped before the end is
    // posted. Private files are not touched, so a caller that has already written some removes
    // them itself.
    void fail(AIProviderError error)
    {
        if (bridge)
            bridge->stop();
        stream->postEnd(std::move(error));
    }
};

// weak_from_this and shared_from_this work only on an object owned by a shared_ptr, so a runner
// has to be made this way.
std::shared_ptr<InstalledCLITurnRunner> InstalledCLITurnRunner::create(Settings settings, InstalledCLIContext context)
{
    return std::shared_ptr<InstalledCLITurnRunner>(new InstalledCLITurnRunner(std::move(settings), std::move(context)));
}

InstalledCLITurnRunner::InstalledCLITurnRunner(Settings settings, InstalledCLIContext context)
    : m_settings(std::move(settings)), m_context(std::move(context))
{
}

// Ends a stream that is still open, so that its consumer is not left waiting, and deletes the
// files of the turn.
InstalledCLITurnRunner::~InstalledCLITurnRunner()
{
    // The channel kills the group of a process still running as it goes.
    if (m_continuation)
        m_continuation->postEnd(installedAITurnCancelledError());
    removePrivateFiles(m_privateFiles);
}

// Returns the stream first and starts the turn from the scheduler, so the caller holds the stream
// before the turn can post to it. A turn already running is not disturbed yet; that happens in
// continueWithExecutable.
std::shared_ptr<AIEventStream> InstalledCLITurnRunner::stream(const AIRequest& request)
{
    auto stream = AIEventStream::create();
    auto start = std::make_shared<Start>();
    start->stream = stream;
    start->request = request;
    start->token = std::make_shared<TurnToken>();
    std::weak_ptr<InstalledCLITurnRunner> weak = weak_from_this();
    // Acts only while this turn owns the runner. Before the hand-over the tokens differ and the
    // preparation steps look at isCancelled themselves; later, a late cancel of an old stream must
    // not stop the newer turn. An expired token locks to null, and the check of m_token keeps that
    // from matching an idle runner.
    stream->setCancelHandler([weak, token = std::weak_ptr<TurnToken>(start->token)] {
        auto runner = weak.lock();
        if (runner && runner->m_token && runner->m_token == token.lock())
            runner->cancelTurn();
    });
    m_context.scheduler->schedule(Duration::zero(), [weak, start] {
        if (auto runner = weak.lock())
            runner->startTurn(start);
        else
            start->fail(installedAITurnCancelledError());
    });
    return stream;
}

// Turns away what cannot run, then picks the executable in a fixed order: command path, configured
// executable, locator. A failure here leaves a running turn alone, because that one is cancelled
// only once an executable is known.
void InstalledCLITurnRunner::startTurn(const std::shared_ptr<Start>& start)
{
    if (start->stream->isCancelled())
        return;
    if (m_settings.kind == InstalledAIKind::codex) {
        start->fail(AIProviderError::unavailable(turnRunnerText("Codex requires its app-server adapter.")));
        return;
    }
    if (!hasUserContent(start->request)) {
        start->fail(AIProviderError::unavailable(turnRunnerText("There is no user message to send.")));
        return;
    }
    const InstalledAILaunch::Command command =
        InstalledAILaunch::command(m_settings.launch.commandPath, m_context.homeFolder);
    switch (command.kind) {
    case InstalledAILaunch::Command::Case::executable:
        continueWithExecutable(start, command.path);
        return;
    // A command path that leads nowhere fails here and does not fall back to the search, so the
    // message names the setting to correct.
    case InstalledAILaunch::Command::Case::missing:
        start->fail(AIProviderError::unavailable(
            turnRunnerText("Nothing can be run at %1. Check the command path.").arg(m_settings.launch.commandPath.trimmed())));
        return;
    case InstalledAILaunch::Command::Case::automatic:
        break;
    }
    if (m_settings.configuredExecutable) {
        continueWithExecutable(start, m_settings.configuredExecutable);
        return;
    }
    // Having no locator counts as having found nothing and ends in the install message.
    if (!m_context.locate) {
        continueWithExecutable(start, std::nullopt);
        return;
    }
    std::weak_ptr<InstalledCLITurnRunner> weak = weak_from_this();
    m_context.locate(m_settings.kind, [weak, start](std::optional<QString> found) {
        if (auto runner = weak.lock())
            runner->continueWithExecutable(start, std::move(found));
        else
            start->fail(installedAITurnCancelledError());
    });
}

// An empty executable fails before anything is displaced, so a missing agent does not cost the
// user a reply that is still running.
void InstalledCLITurnRunner::continueWithExecutable(const std::shared_ptr<Start>& start,
                                                    std::optional<QString> executable)
{
    if (!executable) {
        start->fail(AIProviderError::unavailable(
            turnRunnerText("Install %1 before using this model.").arg(installedAIKindMessageName(m_settings.kind))));
        return;
    }
    if (start->stream->isCancelled())
        return;
    start->executable = *executable;
    // The turn takes the runner over: one still running ends here, and so does one still being
    // prepared.
    cancelTurn();
    // m_preparing is weak and names the latest turn to get this far. The callbacks of the earlier
    // turn still arrive; the flag tells them that its stream has been ended and that they should
    // only clean up.
    if (auto earlier = m_preparing.lock(); earlier && earlier != start) {
        earlier->superseded = true;
        earlier->fail(installedAITurnCancelledError());
    }
    m_preparing = start;
    // Made off the main thread: a home on a network share can take its time answering.
    auto prepare = [folder = m_settings.workspace] {
        // Owner access only, since the folder receives prompts, images and MCP configuration.
        // mkpath also succeeds for a folder that exists, whose permissions are then set again.
        return QDir().mkpath(folder) && QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // The application is the context and the runner is held weakly, so the callback can still end
    // the stream after the runner has gone.
    runOffMain(QCoreApplication::instance(), std::move(prepare), [weak = weak_from_this(), start](bool prepared) {
        auto runner = weak.lock();
        if (!runner) {
            start->fail(installedAITurnCancelledError());
            return;
        }
        // A newer turn already ended this one.
        if (start->superseded || start->stream->isCancelled())
            return;
        if (!prepared) {
            start->fail(AIProviderError::unavailable(turnRunnerText("Kestrova could not prepare its private AI workspace.")));
            return;
        }
        runner->continueInWorkspace(start);
    });
}

void InstalledCLITurnRunner::continueInWorkspace(const std::shared_ptr<Start>& start)
{
    std::weak_ptr<InstalledCLITurnRunner> weak = weak_from_this();
    resolveToolServers([weak, start](std::vector<AIToolServer> servers) {
        if (auto runner = weak.lock())
            runner->continueWithServers(start, std::move(servers));
        else
            start->fail(installedAITurnCancelledError());
    });
}

// Asks for servers only for claude, and not while the managed MCP file exists. In the other cases
// done runs before this function returns, with an empty list.
void InstalledCLITurnRunner::resolveToolServers(std::function<void(std::vector<AIToolServer>)> done)
{
    if (m_settings.kind == InstalledAIKind::claude && m_settings.toolServers && m_settings.toolServers->servers
        && !QFile::exists(m_context.managedMCPFile)) {
        m_settings.toolServers->servers(std::move(done));
        return;
    }
    done({});
}

// Writes what the agent will read from disk. The values the worker needs are copied into locals
// first, so it touches neither the runner nor Start from the other thread.
void InstalledCLITurnRunner::continueWithServers(const std::shared_ptr<Start>& start,
                                                 std::vector<AIToolServer> servers)
{
    start->servers = std::move(servers);
    const bool offersInAppTools = m_settings.toolSession && !m_settings.toolSession->tools.empty();
    start->prompt = turnPrompt(start->request, !start->servers.empty() || offersInAppTools);
    start->images = lastUserImages(start->request);
    // The files are written off the main thread; the turn goes on when they are there.
    struct Written {
        std::vector<QString> files;
        std::optional<QString> mcpFile, promptFile;
        std::vector<QString> imageFiles;
        // Empty means success.
        QString failure;
    };
    const QString folder = m_settings.workspace;
    const InstalledAIKind kind = m_settings.kind;
    const QByteArray mcpConfiguration =
        start->servers.empty() ? QByteArray() : ClaudeControlProtocol::mcpConfiguration(start->servers).toUtf8();
    const QByteArray prompt = start->prompt.toUtf8();
    // claude gets its images inside the message that launch writes, so image files are made for
    // openCode alone.
    const std::vector<AIImage> images = kind == InstalledAIKind::openCode ? start->images : std::vector<AIImage>{};
    auto write = [folder, kind, mcpConfiguration, prompt, images]() -> Written {
        Written out;
        const QDir workspace(folder);
        if (!mcpConfiguration.isEmpty()) {
            const QString path = workspace.filePath(agentMCPConfigurationFileName());
            // A failed write may leave part of a file. Its path is not in out.files yet, so it is
            // removed by name.
            if (!writePrivateFile(mcpConfiguration, path)) {
                QFile::remove(path);
                out.failure = turnRunnerText("Kestrova could not write its private MCP configuration.");
                return out;
            }
            out.files.push_back(path);
            out.mcpFile = path;
        }
        if (kind == InstalledAIKind::grok) {
            const QString path = workspace.filePath(agentPromptFileName());
            if (!writePrivateFile(prompt, path)) {
                QFile::remove(path);
                // An MCP configuration written just before would otherwise stay behind, as the
                // callback deletes nothing when it sees a failure.
                removePrivateFiles(out.files);
                out.failure = turnRunnerText("Kestrova could not write its private AI prompt.");
                return out;
            }
            out.files.push_back(path);
            out.promptFile = path;
        } else if (!images.empty()) {
            auto written = writeImageFiles(images, folder);
            if (!written) {
                removePrivateFiles(out.files);
                out.failure = turnRunnerText("Kestrova could not write its private image attachments.");
                return out;
            }
            out.imageFiles = *written;
            out.files.insert(out.files.end(), written->begin(), written->end());
        }
        return out;
    };
    // The application as the context: the files are removed even when the runner went meanwhile.
    runOffMain(QCoreApplication::instance(), std::move(write), [weak = weak_from_this(), start](Written written) {
        auto runner = weak.lock();
        if (!runner) {
            removePrivateFiles(written.files);
            start->fail(installedAITurnCancelledError());
            return;
        }
        if (!written.failure.isEmpty()) {
            start->fail(AIProviderError::unavailable(written.failure));
            return;
        }
        // The newer turn has already ended this stream, so just the files are left to remove. A
        // plain cancel is caught in launch, which removes them too.
        if (start->superseded) {
            removePrivateFiles(written.files);
            return;
        }
        start->files = std::move(written.files);
        start->mcpFile = written.mcpFile;
        start->promptFile = written.promptFile;
        start->imageFiles = std::move(written.imageFiles);
        runner->continueWithFiles(start);
    });
}

// Starts the bridge for in-app tools, if there are any, before the agent, because the bridge's
// configuration goes into the agent's environment. If it fails, no process exists yet and the
// files are removed here.
void InstalledCLITurnRunner::continueWithFiles(const std::shared_ptr<Start>& start)
{
    const bool offersInAppTools = m_settings.toolSession && !m_settings.toolSession->tools.empty();
    if (offersInAppTools) {
        std::weak_ptr<InstalledCLITurnRunner> weak = weak_from_this();
        std::weak_ptr<TurnToken> token = start->token;
        // Tool events go straight to the stream, while a bridge failure goes through the runner
        // and counts only if this turn's token is the current one.
        start->bridge = OpenCodeMCPBridge::create(
            *m_settings.toolSession, [stream = start->stream](AIStreamEvent event) { stream->post(std::move(event)); },
            [weak, token](QString message) {
                auto runner = weak.lock();
                if (runner && runner->m_token && runner->m_token == token.lock())
                    runner->failTurn(message);
            },
            *m_context.scheduler);
        auto configuration = start->bridge->start();
        if (!configuration) {
            removePrivateFiles(start->files);
            start->fail(AIProviderError::responseFailed(configuration.error()));
            return;
        }
        start->bridgeConfiguration = *configuration;
    }
    launch(start);
}

// Builds and starts the process, and only then gives the turn to the runner. Every return before
// the hand-over must release the files and the bridge itself, since the runner's own cleanup does
// not know them yet.
void InstalledCLITurnRunner::launch(const std::shared_ptr<Start>& start)
{
    const InstalledAIKind kind = m_settings.kind;
    ProcessSpec spec;
    spec.executable = start->executable.toStdString();
    spec.workingDirectory = m_settings.workspace.toStdString();
    Environment environment = InstalledAILaunch::processEnvironment(start->executable, kind, m_settings.workspace,
                                                                    m_settings.launch, m_context.environment);
    // Set after processEnvironment has built the map, so it replaces an entry of the same name.
    if (start->bridgeConfiguration)
        environment[QStringLiteral("OPENCODE_CONFIG_CONTENT")] = *start->bridgeConfiguration;
    spec.environment = environmentEntries(environment);
    // grok reads its prompt from a file and gets no input pipe. m_inputOpen below has to agree
    // with this choice, or writeInput would use a pipe that was not made.
    spec.standardInput = kind == InstalledAIKind::grok ? ProcessSpec::Stream::null : ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::pipe;

    AgentCommandLineInputs inputs;
    inputs.kind = kind;
    inputs.model = m_settings.model;
    inputs.effort = m_settings.effort;
    inputs.workspace = m_settings.workspace;
    inputs.activeServers = start->servers;
    inputs.roundLimit = m_settings.toolServers ? m_settings.toolServers->rounds : std::nullopt;
    inputs.promptFile = start->promptFile;
    inputs.mcpConfigurationFile = start->mcpFile;
    inputs.imageFiles = start->imageFiles;
    inputs.managedMCPFileExists = QFile::exists(m_context.managedMCPFile);
    for (const QString& argument : agentCommandLine(inputs))
        spec.arguments.push_back(argument.toStdString());

    // The last check before a process exists. The stream needs no end here: it was cancelled by
    // its consumer or ended by the newer turn.
    if (start->stream->isCancelled() || start->superseded) {
        removePrivateFiles(start->files);
        if (start->bridge)
            start->bridge->stop();
        return;
    }

    ProcessChannel::Options options;
    options.maxLineBytes = installedAgentLineLimit(m_context.environment);
    options.errorTailBytes = errorTailLimit;
    std::weak_ptr<InstalledCLITurnRunner> weak = weak_from_this();
    const Token token = start->token;
    // The handlers hold the runner weakly: a runner that is gone destroyed its channel with it.
    ProcessChannel::Handlers handlers{
        [weak, token](QByteArrayView line) {
            if (auto runner = weak.lock())
                runner->handleLine(line, token);
        },
        [weak, token] {
            // The token check keeps an oversized line from an earlier turn's process from failing
            // the current turn.
            auto runner = weak.lock();
            if (runner && runner->m_token == token)
                runner->failTurn(turnRunnerText("%1 returned an oversized response.")
                                     .arg(installedAIKindMessageName(runner->m_settings.kind)));
        },
        [weak, token](ExitStatus status) {
            // The runner may let go of this channel, and with it of this handler, on the way.
            const Token ended = token;
            if (auto runner = weak.lock())
                runner->channelEnded(status, ended);
        },
        {}};
    auto channel = m_context.launcher->start(std::move(spec), std::move(handlers), options);
    if (!channel) {
        removePrivateFiles(start->files);
        start->fail(AIProviderError::responseFailed(
            turnRunnerText("%1 could not start: %2")
                .arg(installedAIKindMessageName(kind), QString::fromStdString(channel.error().message()))));
        return;
    }

    // Hand-over: from here the turn is the runner's. A turn that was prepared beside this one and
    // handed over first ends now, so that no stream is left open.
    if (m_token)
        cancelTurn();
    // Must come before m_token changes, because the old channel is filed under its own turn's
    // token. Assigning over m_channel instead would destroy it and kill a process that is still
    // within its grace.
    retireChannel();
    // The runner owns itself while a process lives, so the exit is still handled and the session
    // discarded after the last outside owner lets go. channelEnded and endNow break the cycle.
    m_self = shared_from_this();
    m_privateFiles = std::move(start->files);
    m_channel = std::move(*channel);
    m_bridge = start->bridge;
    m_activeExecutable = start->executable;
    m_activeServers = start->servers;
    m_token = start->token;
    m_continuation = start->stream;
    // The earlier turn may have left this set; the new output would then be read for its session
    // alone.
    m_outputDropped = false;
    m_inputOpen = kind != InstalledAIKind::grok;

    switch (kind) {
    case InstalledAIKind::claude: {
        const QByteArray message = ClaudeControlProtocol::userMessage(start->prompt, start->images);
        if (message.isEmpty()) {
            failTurn(turnRunnerText("Kestrova could not frame the request for %1.").arg(QStringLiteral("Claude")));
            return;
        }
        // With MCP servers the input stays open: the answers to tool questions go there.
        writeInput(message, m_activeServers.empty());
        break;
    }
    case InstalledAIKind::cursor:
    // Closing the input after the prompt tells the agent that the prompt is complete.
    case InstalledAIKind::openCode: writeInput(start->prompt.toUtf8(), true); break;
    case InstalledAIKind::grok:
    case InstalledAIKind::codex: break;
    }
}

// Lines from a process set aside fail the token check. Parsing comes before the look at
// m_outputDropped, since dropped output may still carry the session identifier.
void InstalledCLITurnRunner::handleLine(QByteArrayView line, const Token& token)
{
    if (!m_token || m_token != token)
        return;
    const InstalledAIStreamFrame frame = InstalledAIStreamFrame::parse(line, m_settings.kind, m_activeServers);
    // Once the turn has ended, its output is read only for the session the agent saved, so
    // that the session is still discarded when the process exits.
    if (m_outputDropped) {
        if (frame.sessionID)
            m_turnSessionID = frame.sessionID;
        return;
    }
    handleFrame(frame, token);
}

// Requests are answered first and end the handling of the frame. Otherwise the events are posted
// before the cap, error or completion is looked at, so text that arrives in the same frame as an
// error still reaches the reader.
void InstalledCLITurnRunner::handleFrame(const InstalledAIStreamFrame& frame, const Token& token)
{
    if (frame.sessionID)
        m_turnSessionID = frame.sessionID;
    if (frame.controlRequest) {
        answerControlRequest(*frame.controlRequest, token);
        return;
    }
    // An unknown request gets an error reply, so that an agent waiting for an answer is not left
    // hanging. The queue is measured before the reply is added, so it may pass the limit by one
    // reply; the next request then fails the turn.
    if (frame.unsupportedRequestID) {
        // An agent that asks on and on without reading what we answer would have every answer
        // wait here, in memory, for a pipe it never drains.
        if (m_channel && m_channel->queuedInputBytes() > unreadAnswerLimit) {
            failTurn(turnRunnerText("%1 stopped reading Kestrova's answers and was stopped.")
                         .arg(installedAIKindMessageName(m_settings.kind)));
            return;
        }
        const QByteArray response = ClaudeControlProtocol::errorResponse(
            *frame.unsupportedRequestID, turnRunnerText("Kestrova does not answer this request."));
        if (!response.isEmpty())
            writeInput(response, false);
        return;
    }
    if (m_continuation) {
        for (const AIStreamEvent& event : frame.events)
            m_continuation->post(event);
    }
    if (frame.stoppedAtRoundCap) {
        QString message;
        // Without servers one round is reported, whatever the settings say. With servers and a
        // setting of 5 the message names 5 rounds, and without a setting it is the general one.
        if (m_activeServers.empty())
            message = installedAIRoundCapMessage(1);
        else if (m_settings.toolServers && m_settings.toolServers->rounds)
            message = installedAIRoundCapMessage(*m_settings.toolServers->rounds);
        else
            message = turnRunnerText("%1 could not finish the response.").arg(installedAIKindMessageName(m_settings.kind));
        failTurn(message);
    } else if (frame.error) {
        failTurn(*frame.error);
    } else if (frame.completed) {
        // completeTurn only schedules the cancel, so the channel is still there and its input can
        // be closed, which lets the agent exit by itself.
        completeTurn();
        writeInput({}, true);
    }
}

// Puts a tool call to the user and writes the reply. The shared flag marks the question as
// settled, by an answer or by the end of the turn, so a second or late answer does nothing. The
// entry is stored before asking, so that cancelConsents can reach it.
void InstalledCLITurnRunner::answerControlRequest(const ClaudeControlProtocol::Request& request, const Token& token)
{
    auto cancelled = std::make_shared<bool>(false);
    m_consents.push_back({cancelled, {}});
    std::weak_ptr<InstalledCLITurnRunner> weak = weak_from_this();
    auto answer = [weak, token, cancelled, request](bool allowed) {
        auto runner = weak.lock();
        if (*cancelled || !runner || runner->m_token != token)
            return;
        *cancelled = true;
        // The pointer identifies the entry, not the value it points to, as several questions can
        // be open at once.
        std::erase_if(runner->m_consents, [&](const Consent& consent) { return consent.cancelled == cancelled; });
        const QByteArray response =
            ClaudeControlProtocol::permissionResponse(request, allowed, turnRunnerText("The user declined this tool call."));
        if (!response.isEmpty())
            runner->writeInput(response, false);
    };
    // With nobody to ask, the call is declined and the agent still gets a reply.
    if (!m_settings.toolServers || !m_settings.toolServers->consent)
        return answer(false);
    // If consent answers before it returns, the entry is already erased, the loop finds nothing,
    // and the withdraw function is dropped with the settled question.
    std::function<void()> withdraw = m_settings.toolServers->consent(request.call, std::move(answer));
    // Still open: the question goes with the turn.
    for (Consent& consent : m_consents)
        if (consent.cancelled == cancelled)
            consent.withdraw = std::move(withdraw);
}

// Ends the stream once: the exchange empties m_continuation, so a later error or exit finds
// nothing to end. An empty error is a normal end.
void InstalledCLITurnRunner::endStream(std::optional<AIProviderError> error)
{
    auto stream = std::exchange(m_continuation, nullptr);
    if (!stream)
        return;
    stream->postEnd(std::move(error));
    // The end of a turn's stream ends the turn: as when its consumer stops, the process is
    // stopped and the files removed, while the exit still resets the runner.
    std::weak_ptr<InstalledCLITurnRunner> weak = weak_from_this();
    // Delayed because callers still use the channel after this returns: failTurn stops it and
    // handleFrame closes its input. The token check drops the task if the exit or a newer turn
    // came first.
    m_context.scheduler->schedule(Duration::zero(), [weak, token = std::weak_ptr<TurnToken>(m_token)] {
        auto runner = weak.lock();
        if (runner && runner->m_token && runner->m_token == token.lock())
            runner->cancelTurn();
    });
}

void InstalledCLITurnRunner::stopBridge()
{
    if (m_bridge)
        m_bridge->stop();
}

// The finished event goes out before the end of the stream. When openCode exits successfully after
// its stream was already ended, nothing is posted.
void InstalledCLITurnRunner::completeTurn()
{
    stopBridge();
    cancelConsents();
    if (m_continuation)
        m_continuation->post(AIStreamEvent::makeFinished());
    endStream(std::nullopt);
}

// Ends the stream with an error, then stops a process that still runs. Token and channel stay, so
// the exit still reaches handleExit, which discards the session and resets the runner.
void InstalledCLITurnRunner::failTurn(const QString& message)
{
    stopBridge();
    cancelConsents();
    endStream(AIProviderError::responseFailed(message));
    if (m_channel && !m_channel->hasEnded()) {
        // The group goes, SIGKILL after the grace; what it still prints only tells the session.
        m_outputDropped = true;
        m_channel->stop();
    }
}

// A successful exit is what completes an openCode turn. For the other kinds, an exit while the
// stream is open is a failure even if the status reports success, because their completion comes
// as a frame.
void InstalledCLITurnRunner::handleExit(ExitStatus status, const Token& token)
{
    if (!m_token || m_token != token)
        return;
    if (status.succeeded() && m_settings.kind == InstalledAIKind::openCode) {
        completeTurn();
    } else if (m_continuation) {
        // Read while the channel exists; resetTurn destroys it.
        QString message = errorTailText(m_channel->errorTail());
        if (message.isEmpty())
            message = turnRunnerText("%1 exited with status %2.").arg(installedAIKindMessageName(m_settings.kind)).arg(status.code);
        failTurn(message);
    }
    // Comes before resetTurn, which clears the session identifier and the executable needed here.
    discardAgentSession();
    resetTurn();
}

// Drops writes once the input is closed, and for grok, which has none. The flag falls with the
// first close, so a second one has no effect. Empty bytes with close set just close the input.
void InstalledCLITurnRunner::writeInput(const QByteArray& bytes, bool close)
{
    if (!m_inputOpen || !m_channel)
        return;
    if (close)
        m_inputOpen = false;
    if (!bytes.isEmpty())
        m_channel->write(bytes);
    if (close)
        m_channel->closeInput();
}

void InstalledCLITurnRunner::cancelConsents()
{
    // The list is moved out and all flags are set before a withdraw function runs, so one that
    // answers or comes back here finds no open question.
    std::vector<Consent> open = std::exchange(m_consents, {});
    for (const Consent& consent : open)
        *consent.cancelled = true;
    // A question still on screen is taken away; its answer finds the turn gone.
    for (const Consent& consent : open)
        if (consent.withdraw)
            consent.withdraw();
}

// Removes the conversation the agent saved for this turn. grok and openCode are run again with
// their deletion arguments, cursor's folders are deleted directly, and claude and codex need
// nothing. The exchange keeps one identifier from being handled twice.
void InstalledCLITurnRunner::discardAgentSession()
{
    const std::optional<QString> sessionID = std::exchange(m_turnSessionID, std::nullopt);
    if (!sessionID)
        return;
    switch (m_settings.kind) {
    case InstalledAIKind::grok:
    case InstalledAIKind::openCode: {
        const QStringList arguments = agentSessionDeletionArguments(m_settings.kind, *sessionID);
        if (!m_activeExecutable || arguments.isEmpty())
            return;
        InstalledAIProbe::Request request;
        request.executable = *m_activeExecutable;
        request.arguments = arguments;
        request.workingDirectory = m_settings.workspace;
        request.environment = InstalledAILaunch::processEnvironment(*m_activeExecutable, m_settings.kind,
                                                                    m_settings.workspace, m_settings.launch,
                                                                    m_context.environment);
        request.timeout = std::chrono::seconds(30);
        // The result is ignored, so a failed deletion goes unreported and does not affect the next
        // turn.
        InstalledAIProbe::run(*m_context.launcher, *m_context.scheduler, std::move(request), nullptr,
                              [](InstalledAIProbe::Result) {});
        return;
    }
    case InstalledAIKind::cursor:
        removeCursorSession(cursorChatsRoot(m_context.environment, m_context.homeFolder), *sessionID);
        return;
    case InstalledAIKind::claude:
    case InstalledAIKind::codex: return;
    }
}

// Ends the turn for its consumer but not for the runner: token, session identifier and channel
// stay until the process exits, so the session can still be discarded. With no turn open it finds
// nothing to end, which is why continueWithExecutable can call it unconditionally.
void InstalledCLITurnRunner::cancelTurn()
{
    stopBridge();
    m_bridge.reset();
    cancelConsents();
    if (auto stream = std::exchange(m_continuation, nullptr))
        stream->postEnd(installedAITurnCancelledError());
    if (m_channel && !m_channel->hasEnded()) {
        m_outputDropped = true;
        m_channel->stop();
    }
    removePrivateFiles(m_privateFiles);
    m_privateFiles.clear();
}

void InstalledCLITurnRunner::endNow()
{
    // m_self may be the last owner, and resetting it would destroy the runner in the middle of
    // this function.
    auto keep = shared_from_this();
    cancelTurn();
    // Destroying a channel that has not ended kills its group.
    m_retiring.clear();
    if (m_channel)
        resetTurn();
    m_self.reset();
}

// Keeps a displaced turn's channel until its process exits, when channelEnded finds it by token
// and erases it.
void InstalledCLITurnRunner::retireChannel()
{
    if (m_channel)
        m_retiring.emplace_back(m_token, std::move(m_channel));
}

// Sorts exits by token. With turn A set aside and B running, the exit of A erases A's entry, and
// m_self stays because m_channel is set. The exit of B then leaves both empty, and the runner lets
// go of itself.
void InstalledCLITurnRunner::channelEnded(ExitStatus status, const Token& token)
{
    if (m_channel && m_token == token) {
        handleExit(status, token);
    } else {
        // A process of an earlier turn: its exit changes nothing of the turn running now.
        std::erase_if(m_retiring, [&](const auto& entry) { return entry.first == token; });
    }
    // The caller holds the runner, so letting go of it here never ends it mid-call.
    if (!m_channel && m_retiring.empty())
        m_self.reset();
}

// Returns the runner to idle. Steps that failTurn or cancelTurn already took are repeated without
// effect. Clearing the token makes late callbacks of this turn fail their check.
void InstalledCLITurnRunner::resetTurn()
{
    stopBridge();
    m_bridge.reset();
    cancelConsents();
    m_token.reset();
    m_continuation.reset();
    m_turnSessionID.reset();
    m_outputDropped = false;
    removePrivateFiles(m_privateFiles);
    m_privateFiles.clear();
    m_activeExecutable.reset();
    m_activeServers.clear();
    m_inputOpen = false;
    // Called from the channel's own end handler, which allows it.
    m_channel.reset();
}

// A file that is already gone is ignored, so overlapping cleanup paths may pass the same list
// twice.
void InstalledCLITurnRunner::removePrivateFiles(const std::vector<QString>& files)
{
    for (const QString& file : files)
        QFile::remove(file);
}

} // namespace kv
