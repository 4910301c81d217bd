/*
 * Runs the Codex app server as a child process and exchanges line-based messages with it over
 * pipes. One launch at a time finds the executable, makes the folders, lists the user's own MCP
 * servers, starts the process and shakes hands; finishLaunch then answers the waiters. Three
 * numbers guard these asynchronous steps: the generation, raised by stop, the launch id and the
 * process instance. Callbacks may release the last reference to the client, so deferred steps hold
 * weak pointers. A stopped or replaced process waits in m_retiring until it exits.
 */
#include "ai/codex/codex_app_server_client.h"

#include "ai/agents/installed_ai_probe.h"
#include "core/app_version.h"
#include "platform/async.h"
#include "platform/boottime_wait.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kv {

namespace P = CodexAppServerProtocol;

namespace {

// Applies to the initialize request alone; other callers of request pass a time-out of their own.
constexpr auto requestTimeout = std::chrono::seconds(15);

QString clientText(const char* text)
{
    return QCoreApplication::translate("CodexAppServerClient", text);
}

JSONValue::Object handshake()
{
    // The agent is told which Kestrova greets it: the version the program reports everywhere.
    const auto current = AppVersion::current();
    // An unknown or empty version is sent as "0", so the version field is never blank.
    const QString version = current ? current->description() : QString();
    return {
        {QStringLiteral("clientInfo"),
         JSONValue::object({{QStringLiteral("name"), JSONValue::string(QStringLiteral("kestrova"))},
                            {QStringLiteral("title"), JSONValue::string(QStringLiteral("Kestrova"))},
                            {QStringLiteral("version"), JSONValue::string(version.isEmpty() ? QStringLiteral("0") : version)}})},
        {QStringLiteral("capabilities"), JSONValue::object({{QStringLiteral("experimentalApi"), JSONValue::boolean(false)}})},
    };
}

QString listingFailure()
{
    return clientText("Kestrova could not read which MCP servers your Codex configuration runs, so it could not keep them out "
                      "of the chat. Run “codex mcp list” in a terminal to see why.");
}

} // namespace

CodexClientError CodexClientError::stopped()
{
    return processExited(clientText("Codex stopped."));
}

QString CodexClientError::description() const
{
    // Exit and request failures already carry a full sentence, so they are shown as they stand,
    // while a launch failure gets a prefix. A cancelled request has no text, as there is nothing
    // to tell the user.
    switch (kind) {
    case Kind::launchFailed: return clientText("Codex could not start: ") + message;
    case Kind::processExited:
    case Kind::requestFailed: return message;
    case Kind::executableMissing: return clientText("Install the Codex CLI to use your Codex account.");
    case Kind::timedOut: return clientText("Codex did not respond in time.");
    case Kind::cancelled: return {};
    }
    return {};
}

const QStringList& codexFixedOverrides()
{
    // Built once on first use and shared by the listing and the app server, so both run with the
    // same features off. Each setting needs a -c of its own: the fifteen settings become thirty
    // arguments.
    static const QStringList overrides = [] {
        const char* settings[] = {"check_for_update_on_startup=false", "features.apps=false", "features.plugins=false",
                                  "features.remote_plugin=false", "features.plugin_sharing=false",
                                  "features.shell_tool=false", "features.unified_exec=false",
                                  "features.browser_use=false", "features.in_app_browser=false",
                                  "features.computer_use=false", "features.image_generation=false",
                                  "features.multi_agent=false", "features.hooks=false",
                                  "features.workspace_dependencies=false", "memories.use_memories=false"};
        QStringList list;
        for (const char* setting : settings)
            list << QStringLiteral("-c") << QString::fromLatin1(setting);
        return list;
    }();
    return overrides;
}

std::shared_ptr<CodexAppServerClient> CodexAppServerClient::create(std::optional<QString> codexHome, QString workspace,
                                                                   Context context)
{
    // The client must be owned by a shared_ptr, because its callbacks rely on weak_from_this.
    return std::shared_ptr<CodexAppServerClient>(
        new CodexAppServerClient(std::move(codexHome), std::move(workspace), std::move(context)));
}

CodexAppServerClient::CodexAppServerClient(std::optional<QString> codexHome, QString workspace, Context context)
    : m_context(std::move(context)), m_codexHome(std::move(codexHome)), m_workspace(std::move(workspace))
{
    launchSettings = [] { return InstalledAILaunch {}; };
}

CodexAppServerClient::~CodexAppServerClient()
{
    // The timers are cancelled, but the replies still waiting are dropped without being called.
    for (auto& [id, pending] : m_pending)
        m_context.scheduler->cancel(pending.timeout);
}

// Starting

void CodexAppServerClient::start(std::vector<AIToolServer> servers, Done done)
{
    // The generation is taken now, at the call, so that a stop arriving while this start waits its
    // turn can be told apart from one made before it.
    startStep(std::move(servers), m_generation, std::move(done));
}

void CodexAppServerClient::startStep(std::vector<AIToolServer> servers, std::uint64_t generation, Done done)
{
    // With no launch under way there are two outcomes: a process that already runs with exactly
    // these servers answers done at once, and anything else opens a new launch. The server list is
    // part of the process's arguments, so a different list needs a new process.
    if (!m_launch) {
        if (isRunning() && m_toolServers == servers) {
            done(std::nullopt);
            return;
        }
        const std::uint64_t id = ++m_nextLaunch;
        // The launch is recorded before any step runs, so that a start made from within
        // prepareLaunch joins or queues instead of opening a second one.
        m_launch = Launch {id, servers, {std::move(done)}};
        if (!prepareLaunch) {
            launch(id, generation);
            return;
        }
        std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
        // The owner has to call this back, or the launch stays open and its waiters are never
        // answered. The id check ignores a call that comes after the launch has ended.
        prepareLaunch([weak, id, generation] {
            auto self = weak.lock();
            if (self && self->m_launch && self->m_launch->id == id)
                self->launch(id, generation);
        });
        return;
    }
    // A start with the same servers shares the launch under way and gets the same outcome.
    if (m_launch->servers == servers) {
        m_launch->waiters.push_back(std::move(done));
        return;
    }
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // A start with other servers waits for the launch to end and then decides afresh. If the first
    // asked for server A and this one for B, the process running with A no longer matches, so a
    // second launch replaces it.
    m_launchEnded.push_back([weak, servers = std::move(servers), generation, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto error = self->checkGeneration(generation))
            done(error);
        else
            self->startStep(std::move(servers), generation, std::move(done));
    });
}

void CodexAppServerClient::ensureRunning(Done done)
{
    ensureStep(m_generation, std::move(done));
}

void CodexAppServerClient::ensureStep(std::uint64_t generation, Done done)
{
    // The launch is looked at before isRunning, because during the handshake a process exists that
    // has not yet been greeted. Which tool servers it has does not matter here; only when nothing
    // runs is one started, with none.
    if (!m_launch) {
        if (isRunning())
            done(std::nullopt);
        else
            startStep({}, generation, std::move(done));
        return;
    }
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // The outcome of the other launch is not passed on. If it succeeded, the retry finds a running
    // process; if it failed, the retry makes an attempt of its own without tool servers.
    m_launchEnded.push_back([weak, generation, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto error = self->checkGeneration(generation))
            done(error);
        else
            self->ensureStep(generation, std::move(done));
    });
}

std::optional<CodexClientError> CodexAppServerClient::checkGeneration(std::uint64_t generation) const
{
    // A differing number means that stop was called after the work began, so the work ends with
    // the stopped error instead of bringing a process back.
    if (generation != m_generation)
        return CodexClientError::stopped();
    return std::nullopt;
}

void CodexAppServerClient::finishLaunch(std::uint64_t launchID, std::optional<CodexClientError> error)
{
    // A launch is answered once: a late step of one that has ended finds no launch, or another id,
    // and changes nothing.
    if (!m_launch || m_launch->id != launchID)
        return;
    // Everything is moved out before the first callback runs. A waiter may call start again, which
    // must find no launch in the way, and callers that queue meanwhile go into the emptied list
    // for the next launch.
    std::vector<Done> waiters = std::move(m_launch->waiters);
    m_launch.reset();
    std::vector<std::function<void()>> ended = std::move(m_launchEnded);
    m_launchEnded.clear();
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    for (Done& waiter : waiters) {
        waiter(error);
        if (weak.expired())
            return;
    }
    // The queued steps check their own weak pointers and this loop touches no member, so it may go
    // on even if one of them releases the client.
    for (auto& next : ended)
        next();
}

void CodexAppServerClient::launch(std::uint64_t launchID, std::uint64_t generation)
{
    const InstalledAILaunch settings = launchSettings ? launchSettings() : InstalledAILaunch {};
    const QString typed = settings.commandPath.trimmed();
    // The user's variables are laid over the inherited ones, so on a shared name the user's value
    // wins.
    Environment base = m_context.environment;
    for (const auto& [name, value] : InstalledAILaunch::userEnvironment(settings.environment, InstalledAIKind::codex))
        base[name] = value;
    // With no command path typed, the executable is searched for; a typed path is used as given or
    // refused, with no fallback to the search.
    if (typed.isEmpty()) {
        std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
        m_context.locate(InstalledAIKind::codex, [weak, launchID, generation, base](std::optional<QString> found) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!found) {
                self->finishLaunch(launchID, CodexClientError::executableMissing());
                return;
            }
            self->m_executable = *found;
            self->launchWithExecutable(launchID, generation, *found, base);
        });
        return;
    }
    QString path = typed;
    // Only the user's own home is expanded: with the home folder /home/u, "~/bin/codex" becomes
    // "/home/u/bin/codex". A form such as "~other/codex" is left alone and then refused below, as
    // it does not start with a slash.
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        path = m_context.homeFolder + path.mid(1);
    const QFileInfo info(path);
    if (!path.startsWith(u'/') || !info.isFile() || !info.isExecutable()) {
        finishLaunch(launchID, CodexClientError::launchFailed(
                                   clientText("Nothing can be run at %1. Check the command path.").arg(typed)));
        return;
    }
    m_executable = path;
    launchWithExecutable(launchID, generation, path, base);
}

void CodexAppServerClient::launchWithExecutable(std::uint64_t launchID, std::uint64_t generation, QString executable,
                                                Environment base)
{
    // Finding the executable may have taken a while, so a stop made meanwhile is noticed here,
    // before a running process is touched.
    if (auto error = checkGeneration(generation)) {
        finishLaunch(launchID, error);
        return;
    }
    const std::vector<AIToolServer> servers = m_launch ? m_launch->servers : std::vector<AIToolServer> {};
    // The old process is given up only now that an executable is known. A missing program or a bad
    // command path ends the launch earlier and leaves the running one in place.
    if (isRunning()) {
        if (onRelaunch)
            onRelaunch();
        const std::uint64_t old = m_instance;
        // The channel is taken out first, so that disconnect fails the open requests without
        // retiring it; it is then retired under its old instance number, by which its exit will be
        // recognised.
        auto channel = std::move(m_channel);
        disconnect(CodexClientError::stopped());
        retire(std::move(channel), old);
    }
    // Each server's secrets travel in environment variables. No value here means that two of them
    // would need the same variable, so the launch ends before anything is run.
    const auto secrets = codexMCPEnvironment(servers);
    if (!secrets) {
        finishLaunch(launchID, CodexClientError::launchFailed(clientText("Two MCP servers' secrets would share one variable.")));
        return;
    }
    // The folders are made off the main thread: a home on a network share can take its time
    // answering.
    auto prepare = [workspace = m_workspace, codexHome = m_codexHome] {
        // The task copies both paths, as it runs on another thread and must not read members. Each
        // folder is made if needed and limited to its owner, which is mode 0700 on Unix; the first
        // step that fails makes the whole result false.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        bool prepared = QDir().mkpath(workspace);
        if (prepared && codexHome)
            prepared = QDir().mkpath(*codexHome) && QFile::setPermissions(*codexHome, ownerOnly);
        return prepared && QFile::setPermissions(workspace, ownerOnly);
    };
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    runOffMain(QCoreApplication::instance(), std::move(prepare),
               [weak, launchID, generation, executable, base, secrets = *secrets](bool prepared) {
                   auto self = weak.lock();
                   if (!self)
                       return;
                   if (auto error = self->checkGeneration(generation)) {
                       self->finishLaunch(launchID, error);
                       return;
                   }
                   if (!prepared) {
                       self->finishLaunch(launchID,
                                          CodexClientError::launchFailed(clientText("Its private support folder could not be prepared.")));
                       return;
                   }
                   self->listServersAndLaunch(launchID, generation, executable, base, secrets);
               });
}

void CodexAppServerClient::listServersAndLaunch(std::uint64_t launchID, std::uint64_t generation, QString executable,
                                                Environment base, std::map<QString, QString> secrets)
{
    Environment extra;
    if (m_codexHome)
        extra[QStringLiteral("CODEX_HOME")] = *m_codexHome;
    // The listing runs in the same folder, with the same CODEX_HOME and fixed overrides, as the
    // app server will, so that both read the same configuration. It does not get the tool servers'
    // secrets, which are only handed on to the next step.
    InstalledAIProbe::Request listing;
    listing.executable = executable;
    listing.arguments = codexFixedOverrides() + QStringList {QStringLiteral("mcp"), QStringLiteral("list"), QStringLiteral("--json")};
    listing.workingDirectory = m_workspace;
    listing.environment = childProcessEnvironment(executable, extra, base);
    listing.timeout = std::chrono::seconds(10);
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    InstalledAIProbe::run(*m_context.launcher, *m_context.scheduler, std::move(listing),
                          std::make_shared<InstalledAIProbe::ProcessHandle>(),
                          [weak, launchID, generation, executable, base, secrets](InstalledAIProbe::Result result) {
                              if (auto self = weak.lock())
                                  self->launchWithListing(launchID, generation, executable, base, secrets, result.status,
                                                          result.output);
                          });
}

void CodexAppServerClient::launchWithListing(std::uint64_t launchID, std::uint64_t generation, QString executable,
                                             Environment base, std::map<QString, QString> secrets, int status,
                                             QString output)
{
    // A non-zero exit and output that cannot be read are treated alike. Going on without the names
    // would let the user's own servers into the chat, so the launch fails instead.
    const auto names = status == 0 ? codexMCPServerNames(output) : std::nullopt;
    if (!names) {
        finishLaunch(launchID, CodexClientError::launchFailed(listingFailure()));
        return;
    }
    if (auto error = checkGeneration(generation)) {
        finishLaunch(launchID, error);
        return;
    }
    const std::vector<AIToolServer> servers = m_launch ? m_launch->servers : std::vector<AIToolServer> {};
    // An override is a dotted path, then an equals sign and a value, as in features.apps=false. A
    // server called "a.b" would be read as two steps of the path, so it could not be switched off
    // by name.
    if (auto name = unaddressableCodexServerName(*names)) {
        finishLaunch(launchID, CodexClientError::launchFailed(
                                   clientText("Your Codex MCP server \u201C%1\u201D cannot be kept out of a Kestrova chat, because "
                                              "a dot or an equals sign in its name cannot be addressed. Rename it in your "
                                              "Codex configuration.")
                                       .arg(*name)));
        return;
    }
    // A tool server and a configured one of the same name would share one configuration entry, so
    // neither could be set without touching the other.
    if (auto name = clashingCodexServerName(servers, *names)) {
        finishLaunch(launchID, CodexClientError::launchFailed(
                                   clientText("Your Codex configuration has its own MCP server named \u201C%1\u201D. Rename it "
                                              "to use this Kestrova server with Codex.")
                                       .arg(*name)));
        return;
    }
    // A relaunch may have started meanwhile through another path; the old one goes first.
    if (isRunning()) {
        if (onRelaunch)
            onRelaunch();
        const std::uint64_t old = m_instance;
        auto channel = std::move(m_channel);
        disconnect(CodexClientError::stopped());
        retire(std::move(channel), old);
    }

    // CODEX_HOME is set after the secrets are copied in, so a secret of that name cannot redirect
    // the home.
    Environment extra = secrets;
    if (m_codexHome)
        extra[QStringLiteral("CODEX_HOME")] = *m_codexHome;
    const QStringList arguments = codexFixedOverrides() + codexMCPConfigurationArguments(servers, *names)
        + QStringList {QStringLiteral("app-server")};
    ProcessSpec spec;
    spec.executable = executable.toStdString();
    for (const QString& argument : arguments)
        spec.arguments.push_back(argument.toStdString());
    spec.environment = environmentEntries(childProcessEnvironment(executable, extra, base));
    spec.workingDirectory = m_workspace.toStdString();
    // Requests are written to this pipe, and closing it is also how retire asks the process to
    // leave.
    spec.standardInput = ProcessSpec::Stream::pipe;

    // The handlers carry the number of their process. Lines from a process that has been replaced
    // no longer match m_instance and are dropped, while its exit is still passed on, because ended
    // has to clear it from m_retiring.
    const std::uint64_t instance = ++m_nextInstance;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    ProcessChannel::Handlers handlers;
    handlers.line = [weak, instance](QByteArrayView line) {
        auto self = weak.lock();
        if (self && self->m_instance == instance)
            self->handleLine(line);
    };
    handlers.oversized = [weak, instance] {
        if (auto self = weak.lock())
            self->handleOversized(instance);
    };
    handlers.ended = [weak, instance](ExitStatus status) {
        if (auto self = weak.lock())
            self->ended(instance, status);
    };
    ProcessChannel::Options options;
    // The last 8192 bytes of error output are kept, from which handleExit takes its message. A
    // single line may reach 8 << 20 = 8,388,608 bytes before the process is cut off.
    options.errorTailBytes = 8192;
    options.maxLineBytes = std::size_t(8) << 20;
    auto started = m_context.launcher->start(std::move(spec), std::move(handlers), options);
    if (!started) {
        finishLaunch(launchID, CodexClientError::launchFailed(QString::fromStdString(started.error().message())));
        return;
    }
    m_channel = std::move(*started);
    m_instance = instance;
    m_toolServers = servers;

    // The launch stays open until this reply comes, so callers wait for the handshake and not just
    // for the process. A stop in between fails the request through disconnect, which ends the
    // launch as well.
    request(QStringLiteral("initialize"), handshake(), requestTimeout,
            [weak, launchID, instance](std::expected<JSONValue::Object, CodexClientError> reply) {
                auto self = weak.lock();
                if (!self)
                    return;
                std::optional<CodexClientError> error;
                if (!reply)
                    error = reply.error();
                else if (!self->m_channel || self->m_instance != instance)
                    error = CodexClientError::processExited(clientText("Codex is not running."));
                else
                    self->sendLine(P::encodeInitialized());
                // A handshake that timed out or was refused leaves a process nobody can use, so it
                // is retired. If the process has already gone, the channel is empty and only the
                // launch is left to finish. On success the initialized line is sent before the
                // waiters run, so it precedes their requests.
                if (error && self->m_channel && self->m_instance == instance) {
                    auto channel = std::move(self->m_channel);
                    self->disconnect(CodexClientError::stopped());
                    self->retire(std::move(channel), instance);
                }
                self->finishLaunch(launchID, error);
            });
}

// Stopping

void CodexAppServerClient::stop()
{
    // The number is raised even when no process runs: a launch still finding its executable or
    // making folders then ends at its next generation check.
    ++m_generation;
    if (!m_channel)
        return;
    const std::uint64_t old = m_instance;
    auto channel = std::move(m_channel);
    disconnect(CodexClientError::stopped());
    retire(std::move(channel), old);
}

void CodexAppServerClient::disconnect(const CodexClientError& error)
{
    // Requests and questions are moved to locals before any callback runs, so that a reply which
    // sends a new request or starts again works on fresh state and does not disturb the loops
    // here.
    std::map<std::int64_t, Pending> pending = std::move(m_pending);
    m_pending.clear();
    std::vector<Elicitation> elicitations = std::move(m_elicitations);
    m_elicitations.clear();
    for (Elicitation& elicitation : elicitations)
        *elicitation.cancelled = true;
    withdraw(elicitations);
    m_toolServers.clear();
    // Callers that have already taken the channel out retire it themselves, so this step covers
    // only one still in place.
    if (m_channel) {
        auto channel = std::move(m_channel);
        retire(std::move(channel), m_instance);
    }
    // Zero stands for no process, so answers and write errors that belong to the old one no longer
    // match.
    m_instance = 0;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    for (auto& [id, entry] : pending) {
        m_context.scheduler->cancel(entry.timeout);
        entry.reply(std::unexpected(error));
        if (weak.expired())
            return;
    }
}

void CodexAppServerClient::retire(std::unique_ptr<ProcessChannel> channel, std::uint64_t instance)
{
    if (!channel)
        return;
    // A channel whose process has ended needs no farewell and is released on return.
    if (channel->hasEnded())
        return;
    // Output from here on is of no use. The channel must stay alive in m_retiring until its exit
    // is reported, so it is filed under the instance number that ended will look up.
    channel->dropOutput();
    channel->closeInput();
    m_retiring[instance] = std::move(channel);
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // A second to leave by itself once its input is closed; then the group is signalled.
    m_context.scheduler->schedule(std::chrono::seconds(1), [weak, instance] {
        auto self = weak.lock();
        if (!self)
            return;
        auto it = self->m_retiring.find(instance);
        if (it != self->m_retiring.end() && !it->second->hasEnded())
            it->second->stop();
    });
}

void CodexAppServerClient::ended(std::uint64_t instance, ExitStatus status)
{
    // An exit expected after retire only clears the entry: onExit is not called, and no request is
    // failed a second time.
    if (auto it = m_retiring.find(instance); it != m_retiring.end()) {
        // The handler may destroy its channel; it is not touched afterwards.
        auto channel = std::move(it->second);
        m_retiring.erase(it);
        // This runs inside the channel's own handler, so the last reference goes to a task with no
        // delay and the channel is destroyed after the handler returns. The shared_ptr keeps the
        // lambda copyable.
        m_context.scheduler->schedule(Duration::zero(), [channel = std::shared_ptr<ProcessChannel>(std::move(channel))] {});
        return;
    }
    handleExit(instance, status);
}

void CodexAppServerClient::handleExit(std::uint64_t instance, ExitStatus status)
{
    if (!m_channel || m_instance != instance)
        return;
    // The error tail is read while the channel is still held. With nothing there, the message
    // falls back on the exit code, for example "Codex exited with status 1."
    QString message = QString::fromUtf8(m_channel->errorTail()).trimmed();
    if (message.isEmpty())
        message = clientText("Codex exited with status %1.").arg(status.code);
    auto channel = std::move(m_channel);
    m_context.scheduler->schedule(Duration::zero(), [channel = std::shared_ptr<ProcessChannel>(std::move(channel))] {});
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    // The owner hears of the exit before the open requests fail with the same message. It may
    // release the client in doing so, hence the weak pointer.
    if (onExit)
        onExit(message);
    if (auto self = weak.lock())
        self->disconnect(CodexClientError::processExited(message));
}

void CodexAppServerClient::handleOversized(std::uint64_t instance)
{
    cutOff(instance, clientText("Codex sent an unterminated oversized response and was disconnected."));
}

void CodexAppServerClient::cutOff(std::uint64_t instance, const QString& message)
{
    if (!m_channel || m_instance != instance)
        return;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    if (onExit)
        onExit(message);
    if (auto self = weak.lock()) {
        // The check is repeated because onExit may have stopped the client or begun another
        // process, which must not be torn down in place of this one.
        if (self->m_channel && self->m_instance == instance) {
            auto channel = std::move(self->m_channel);
            self->disconnect(CodexClientError::processExited(message));
            self->retire(std::move(channel), instance);
        }
    }
}

// Requests

std::int64_t CodexAppServerClient::request(const QString& method, JSONValue::Object params, Duration timeout, Reply reply)
{
    // With no process the reply is called before request returns, and the id is 0, so a caller
    // must be ready for its reply to run first.
    if (!isRunning()) {
        reply(std::unexpected(CodexClientError::processExited(clientText("Codex is not running."))));
        return 0;
    }
    // Numbering goes on across relaunches, so an id from an earlier process does not come up again
    // for a new request.
    const std::int64_t id = m_nextID++;
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    Pending pending;
    pending.reply = std::move(reply);
    // The entry goes in before the timer and the write, since both find the request by its id.
    m_pending.emplace(id, std::move(pending));
    armTimeout(id, continuousNow() + timeout);
    // An agent that stopped reading ends the request now, not at its time-out or its exit.
    const std::uint64_t instance = m_instance;
    m_channel->write(P::encodeRequest(id, method, params), [weak, id, instance](std::error_code error) {
        auto self = weak.lock();
        if (!self || self->m_instance != instance)
            return;
        self->finish(id, std::unexpected(CodexClientError::requestFailed(
                             clientText("Codex stopped reading requests: %1.").arg(QString::fromStdString(error.message())))));
    });
    return id;
}

Duration CodexAppServerClient::continuousNow() const
{
    return m_context.continuousNow ? m_context.continuousNow() : continuousClockNow();
}

void CodexAppServerClient::armTimeout(std::int64_t id, Duration deadline)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    constexpr Duration slice = std::chrono::seconds(5);
    // The wait is cut into slices of at most five seconds and the deadline is checked against the
    // clock after each. A 15-second request normally takes three slices; if the clock jumps ahead
    // by a minute during the first, the request times out when that slice ends. A deadline already
    // past gives a wait of zero.
    const Duration left = std::clamp(deadline - continuousNow(), Duration::zero(), slice);
    std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
    it->second.timeout = m_context.scheduler->schedule(left, [weak, id, deadline] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->continuousNow() < deadline)
            return self->armTimeout(id, deadline);
        self->finish(id, std::unexpected(CodexClientError::timedOut()));
    });
}

void CodexAppServerClient::cancelRequest(std::int64_t id)
{
    // Nothing is sent to the agent: the request is only given up on this side, and an answer that
    // still arrives finds no entry and is ignored.
    finish(id, std::unexpected(CodexClientError::cancelled()));
}

void CodexAppServerClient::finish(std::int64_t id, std::expected<JSONValue::Object, CodexClientError> outcome)
{
    // Response, time-out, write error and cancellation all end here, and the first to come wins,
    // because it removes the entry. The reply is called last, after the members have been dealt
    // with, since it may send requests or release the client.
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    m_context.scheduler->cancel(pending.timeout);
    pending.reply(std::move(outcome));
}

void CodexAppServerClient::sendLine(const QByteArray& line)
{
    if (m_channel)
        m_channel->write(line);
}

void CodexAppServerClient::handleLine(QByteArrayView line)
{
    P::Message message = P::parse(line);
    switch (message.kind) {
    case P::Message::Kind::response: finish(message.id, std::move(message.payload)); break;
    case P::Message::Kind::failure: finish(message.id, std::unexpected(CodexClientError::requestFailed(message.message))); break;
    case P::Message::Kind::notification:
        if (onNotification)
            onNotification(message.method, message.payload);
        break;
    case P::Message::Kind::request: handleServerRequest(message); break;
    // A line that cannot be understood is skipped, and the connection goes on.
    case P::Message::Kind::invalid: break;
    }
}

// The agent's own requests: only the question about one of our tools reaches the owner.
void CodexAppServerClient::handleServerRequest(const P::Message& message)
{
    // An agent that asks on and on without reading what we answer would have every answer wait
    // here, in memory, for a pipe it never drains.
    constexpr std::size_t maxUnreadAnswerBytes = std::size_t(8) << 20;
    if (m_channel && m_channel->queuedInputBytes() > maxUnreadAnswerBytes) {
        m_channel->dropOutput();
        cutOff(m_instance, clientText("Codex stopped reading Kestrova's answers and was disconnected."));
        return;
    }
    const P::RequestID id = message.requestID;
    auto result = [&](JSONValue::Object object) { sendLine(P::encodeResult(id, object)); };
    const auto object = [](JSONValue::Object members) { return JSONValue::object(std::move(members)); };
    const auto string = [](const char* text) { return JSONValue::string(QString::fromLatin1(text)); };

    if (message.method == QStringLiteral("mcpServer/elicitation/request")) {
        const auto question = CodexElicitation::fromParams(message.payload);
        // The question goes to the owner only if it can be read and a handler is set; otherwise it
        // is declined at once, so that the agent is not left waiting.
        if (question && onElicitation) {
            auto cancelled = std::make_shared<bool>(false);
            auto withdrawal = std::make_shared<std::function<void()>>();
            // The entry is filed before the owner is asked, with the withdrawal still empty, so
            // that a cancellation made during the call finds the question. It stays filed after an
            // answer, so the owner's withdrawal function may also run for a question already
            // answered.
            m_elicitations.push_back({question->threadID, cancelled, withdrawal});
            std::weak_ptr<CodexAppServerClient> weak = weak_from_this();
            const std::uint64_t instance = m_instance;
            auto answered = std::make_shared<bool>(false);
            // The owner may keep this function and call it late. Only the first call counts, an
            // answer for a process that has gone is dropped, and a yes given after the turn was
            // cancelled is sent as a decline.
            auto answer = [weak, instance, id, cancelled, answered](bool allowed) {
                if (*answered)
                    return;
                *answered = true;
                auto self = weak.lock();
                if (!self || self->m_instance != instance || !self->m_channel)
                    return;
                self->sendLine(P::encodeResult(
                    id, {{QStringLiteral("action"), JSONValue::string(allowed && !*cancelled ? QStringLiteral("accept")
                                                                                                : QStringLiteral("decline"))}}));
            };
            *withdrawal = onElicitation(*question, answer);
            return;
        }
        result({{QStringLiteral("action"), string("decline")}});
        return;
    }
    if (message.method == QStringLiteral("item/commandExecution/requestApproval")
        || message.method == QStringLiteral("item/fileChange/requestApproval")) {
        // The remaining requests are answered without asking anyone: commands and file changes are
        // cancelled, permissions are granted with no file entries and no network, and requests for
        // user input get no answers.
        result({{QStringLiteral("decision"), string("cancel")}});
    } else if (message.method == QStringLiteral("item/permissions/requestApproval")) {
        result({{QStringLiteral("permissions"),
                 object({{QStringLiteral("fileSystem"), object({{QStringLiteral("entries"), JSONValue::array({})}})},
                         {QStringLiteral("network"), object({{QStringLiteral("enabled"), JSONValue::boolean(false)}})}})}});
    } else if (message.method == QStringLiteral("tool/requestUserInput")) {
        result({{QStringLiteral("answers"), object({})}});
    } else {
        // Unknown methods get an error instead of silence, so the agent has an answer to go on
        // with.
        sendLine(P::encodeError(id, QStringLiteral("Kestrova does not expose Codex tools.")));
    }
}

void CodexAppServerClient::cancelElicitations(const QString& threadID)
{
    std::vector<Elicitation> ended;
    // The matching questions are marked and taken off the list before any withdrawal runs, so a
    // withdrawal that calls back into the client finds the list consistent. Questions of other
    // threads stay.
    std::erase_if(m_elicitations, [&](const Elicitation& elicitation) {
        if (elicitation.threadID != threadID)
            return false;
        *elicitation.cancelled = true;
        ended.push_back(elicitation);
        return true;
    });
    withdraw(ended);
}

void CodexAppServerClient::withdraw(const std::vector<Elicitation>& elicitations)
{
    // A question still before the user goes with its turn; its answer is then a decline.
    for (const Elicitation& elicitation : elicitations)
        if (elicitation.withdraw && *elicitation.withdraw)
            std::exchange(*elicitation.withdraw, nullptr)();
}

} // namespace kv
