/*
 * Finds out which installed agents can be used by running their own command line tools, keeps one
 * status for each kind and hands out providers for chat turns. A refresh sets the kind to
 * checking, settles the executable and then runs a chain of processes in which each callback
 * starts the next step or calls finish. The shared Check carries that chain, and m_checks names
 * the current one of a kind, so a replaced chain can run out without touching the status. Claude's
 * usage and title requests reuse the executable of its last check. Codex is checked elsewhere and
 * only reports its status here.
 */
#include "ai/agents/installed_ai_manager.h"

#include "ai/agents/agent_json.h"
#include "ai/agents/agent_output_readers.h"
#include "ai/agents/claude_control_protocol.h"
#include "ai/agents/installed_cli_provider.h"
#include "ai/agents/opencode/opencode_server.h"
#include "platform/async.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Holds for each process and not for the whole chain: a Claude check may take 10 s for the
// version, 10 s for the sign-in and 30 s for its control session.
constexpr Duration checkRunLimit = 10s;
constexpr Duration controlSessionLimit = 30s;

InstalledAIStatus initialStatus()
{
    return {};
}

std::map<InstalledAIKind, InstalledAIStatus> initialStatuses()
{
    std::map<InstalledAIKind, InstalledAIStatus> statuses;
    // Each listed kind gets an entry up front, so resetStatuses can compare whole maps to see
    // whether anything changed.
    for (const InstalledAIKind kind : allInstalledAIKinds)
        statuses[kind] = initialStatus();
    return statuses;
}

// The value of the version's leading digits, or nothing when it starts otherwise.
std::optional<qint64> majorVersion(const std::optional<QString>& version)
{
    if (!version)
        return std::nullopt;
    qsizetype digits = 0;
    // isDigit also accepts digits of other scripts, and the bound of 128 keeps those out. "2.1.0"
    // stops at the first dot and gives 2, while "v2" has no leading digit and gives nothing.
    while (digits < version->size() && version->at(digits).isDigit() && version->at(digits).unicode() < 128)
        ++digits;
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    // A qint64 holds any number of 18 digits, so a longer run is cut to its first 18 and the
    // conversion cannot overflow.
    const qint64 value = version->left(std::min<qsizetype>(digits, 18)).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Whether the output so far holds a complete line that mentions `marker`.
bool hasCompleteLineWith(const QString& output, const QString& marker)
{
    QStringList lines = output.split(QLatin1Char('\n'));
    // What follows the last line break may be half a line still being written: "a\nb" leaves just
    // "a". Empty output splits into one empty element, so there is always something to remove.
    lines.removeLast();
    for (const QString& line : lines) {
        if (line.contains(marker))
            return true;
    }
    return false;
}

// Looks for a line shaped {"response":{"request_id":"kestrova-title","response":{"title":"..."}}}.
// Lines that are not JSON, answers to other requests and a matching line without a title are
// passed over, so the first usable title wins.
std::optional<QString> titleIn(const QString& output)
{
    for (const QString& line : agentOutputLines(output)) {
        const std::optional<QJsonObject> object = parseAgentJSONObject(line.toUtf8());
        if (!object)
            continue;
        const QJsonValue response = object->value(QLatin1String("response"));
        if (!response.isObject())
            continue;
        const QJsonObject outer = response.toObject();
        if (outer.value(QLatin1String("request_id")) != QJsonValue(QStringLiteral("kestrova-title")))
            continue;
        const QJsonValue inner = outer.value(QLatin1String("response"));
        if (!inner.isObject())
            continue;
        if (const std::optional<QString> title = agentJSONString(inner.toObject().value(QLatin1String("title"))))
            return title;
    }
    return std::nullopt;
}

} // namespace

// One check of one kind: the chain of the agent's runs and what it learned so far.
struct InstalledAIManager::Check {
    InstalledAIKind kind = InstalledAIKind::claude;
    InstalledAILaunch launch;
    // Does not stop the chain by itself: the callbacks go on to finish, which then leaves the
    // status alone but still calls the waiters.
    bool cancelled = false;
    // A check stays in m_checks after its end, so refreshAll needs this to tell a finished one
    // from a running one.
    bool ended = false;
    // Belongs to the step now running. Each step puts a new one here and finish drops the last.
    std::shared_ptr<InstalledAIProbe::ProcessHandle> handle;
    // Called by finish, also for a cancelled check. More than one caller may wait, since
    // refreshAll joins a check already under way.
    std::vector<std::function<void()>> waiters;
    QString executable;
    std::optional<QString> version;
    Environment environment;

    // Marks the check and stops its current process. It neither removes the check from m_checks
    // nor calls the waiters, which is left to the caller and to finish.
    void cancel()
    {
        cancelled = true;
        if (handle)
            handle->cancel();
    }
    // Carries what the chain has learned so far, so a failure after the version step still reports
    // the executable and version. The models are left for the caller to fill in.
    InstalledAIStatus status(InstalledAIStatus::Phase phase) const
    {
        InstalledAIStatus status;
        status.phase = std::move(phase);
        status.executable = executable;
        status.version = version;
        return status;
    }
};

InstalledAIManager::InstalledAIManager(const QString& applicationSupport, Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_workspace(QDir(applicationSupport).filePath(QStringLiteral("InstalledAI/Workspace"))),
      m_statuses(initialStatuses()),
      m_launchSettings([](InstalledAIKind) { return InstalledAILaunch{}; })
{
    // The replaceable parts are filled in only where the caller gave none, and later code calls
    // them without a test.
    if (!m_dependencies.locate)
        m_dependencies.locate = installedAILocator(m_dependencies.environment, m_dependencies.homeFolder);
    if (!m_dependencies.openCodeModels) {
        // Captures the launcher and scheduler instead of the manager, so a model list that arrives
        // after the manager is gone does not reach into it.
        m_dependencies.openCodeModels = [launcher = m_dependencies.launcher, scheduler = m_dependencies.scheduler](
                                            const QString& executable, const QString& workspace,
                                            const Environment& environment, auto handle, auto done) {
            InstalledAIProbe::prepareFolder(workspace, handle, [=](bool start) {
                if (!start) {
                    done(std::nullopt);
                    return;
                }
                auto started = OpenCodeServer::start(*launcher, executable, workspace, environment);
                if (!started) {
                    done(std::nullopt);
                    return;
                }
                std::shared_ptr<OpenCodeServer> server = std::move(*started);
                // A cancelled check stops the server; the read then ends at once.
                handle->attach([weak = std::weak_ptr<OpenCodeServer>(server)] {
                    // The handle outlives the read while the check holds it, so a strong pointer
                    // here would keep the server alive longer than needed.
                    if (auto live = weak.lock())
                        live->stop();
                });
                // The server is passed by reference, and the copy of the pointer in this callback
                // is what keeps it alive until the answer comes. It is stopped before the models
                // are handed on.
                openCodeCatalogModels(*server, *scheduler, controlSessionLimit, [server, done](auto models) {
                    server->stop();
                    done(models ? std::optional(*models) : std::nullopt);
                });
            });
        };
    }
    if (!m_dependencies.cleanTitle) {
        m_dependencies.cleanTitle = [](const QString& raw) -> std::optional<QString> {
            const QString title = raw.trimmed();
            return title.isEmpty() ? std::nullopt : std::optional<QString>(title);
        };
    }
    if (m_dependencies.removesStaleFiles)
        removeStaleFiles();
}

InstalledAIManager::~InstalledAIManager()
{
    // A callback that comes after the manager is gone returns at its test of self, so waiters not
    // called by then are dropped.
    killChecks();
    // Their launcher and scheduler go with the program around the manager.
    endTurns();
}

InstalledAIStatus InstalledAIManager::status(InstalledAIKind kind) const
{
    // Looks up with find, because operator[] would insert an entry and cannot be used in a const
    // method.
    const auto found = m_statuses.find(kind);
    return found == m_statuses.end() ? initialStatus() : found->second;
}

AIAgentOffers InstalledAIManager::agentOffers() const
{
    AIAgentOffers offers;
    for (const auto& [kind, status] : m_statuses) {
        if (status.phase.kind != InstalledAIStatus::Phase::Case::ready)
            continue;
        // Creates the entry even when the status lists no models, so a ready kind appears in the
        // offers with an empty list.
        auto& models = offers.models[kind];
        for (const InstalledAIModel& model : status.models)
            models.push_back(AIAgentModel{model.id, model.name.isEmpty() ? model.id : model.name, model.efforts, {}, false,
                                          model.acceptsImages, model.supportsTools});
    }
    return offers;
}

std::vector<InstalledAIModel> InstalledAIManager::models(const AIModelSource& source) const
{
    const std::optional<InstalledAIKind> kind = source.agentKind();
    // A Codex status can be stored here, but its models are not served through this call. A source
    // that names no agent also gives an empty list.
    if (!kind || *kind == InstalledAIKind::codex)
        return {};
    return status(*kind).models;
}

void InstalledAIManager::setLaunchPreparation(std::function<void(InstalledAIKind, std::function<void()>)> prepare)
{
    m_launchPreparation = std::move(prepare);
}

void InstalledAIManager::setLaunchSettings(std::function<InstalledAILaunch(InstalledAIKind)> settings)
{
    // The function is called without a test for empty, so it must be callable. The constructor
    // sets one that returns default settings for use until this is called.
    m_launchSettings = std::move(settings);
}

std::expected<std::shared_ptr<AIProvider>, AIProviderError>
InstalledAIManager::provider(InstalledAIKind kind, const QString& model, const std::optional<QString>& effort,
                             std::optional<AIToolServerSession> toolServers, std::optional<AIToolSession> toolSession)
{
    if (kind == InstalledAIKind::codex)
        return std::unexpected(AIProviderError::unavailable(tr("Codex is handled by its app-server connection.")));
    const InstalledAIStatus current = status(kind);
    // Only these two phases refuse a turn. An idle, checking or failed kind still gets a provider,
    // and the configured executable is then whatever its status holds, which is none while a check
    // runs.
    switch (current.phase.kind) {
    case InstalledAIStatus::Phase::Case::signInRequired:
        return std::unexpected(AIProviderError::unavailable(
            tr("Sign in with `%1` first.").arg(installedAISignInCommand(kind).value_or(QString()))));
    case InstalledAIStatus::Phase::Case::notInstalled:
        return std::unexpected(AIProviderError::unavailable(
            tr("Install %1 before using this model.").arg(installedAIKindMessageName(kind))));
    default: break;
    }
    InstalledCLITurnRunner::Settings settings;
    settings.kind = kind;
    settings.configuredExecutable = current.executable;
    settings.model = model;
    settings.effort = effort;
    settings.workspace = m_workspace;
    // Read afresh for each provider rather than taken from the last check, so changed settings
    // count for the next one without a refresh.
    settings.launch = m_launchSettings(kind);
    settings.toolServers = std::move(toolServers);
    // Only OpenCode reaches the chat's in-app tools, through its bridge.
    if (kind == InstalledAIKind::openCode)
        settings.toolSession = std::move(toolSession);
    InstalledCLIContext context;
    context.launcher = m_dependencies.launcher;
    context.scheduler = m_dependencies.scheduler;
    context.environment = m_dependencies.environment;
    context.homeFolder = m_dependencies.homeFolder;
    context.managedMCPFile = m_dependencies.managedMCPFile;
    context.locate = m_dependencies.locate;
    auto runner = InstalledCLITurnRunner::create(settings, std::move(context));
    // Clears out runners that have ended whenever a new one is made, so the list does not grow
    // with each turn.
    std::erase_if(m_runners, [](const auto& weak) { return weak.expired(); });
    // A weak entry, since the provider owns the runner. The list serves endTurns alone and must
    // not keep a finished turn alive.
    m_runners.push_back(runner);
    return std::make_shared<InstalledCLIProvider>(std::move(runner));
}

void InstalledAIManager::endTurns()
{
    // The member is emptied first, so nothing that endNow sets off can change the list during the
    // loop, and a second call finds no old runners.
    for (const auto& weak : std::exchange(m_runners, {})) {
        if (auto runner = weak.lock())
            runner->endNow();
    }
}

void InstalledAIManager::setStatus(InstalledAIKind kind, InstalledAIStatus status)
{
    // Signals on each call, even when the value is the same. Callers that want silence for an
    // unchanged status compare first, as refreshAll and setCodexStatus do.
    m_statuses[kind] = std::move(status);
    Q_EMIT statusesChanged();
}

void InstalledAIManager::refresh(InstalledAIKind kind, std::function<void()> done)
{
    if (kind == InstalledAIKind::codex) {
        // The Codex client checks Codex; the answer still comes by way of the main thread.
        if (m_codexControl)
            m_codexControl(true, true);
        // This tells that the Codex check was asked for, not that it has ended: the call is queued
        // without waiting for a result.
        if (done)
            m_dependencies.scheduler->schedule(Duration::zero(), std::move(done));
        return;
    }
    // The old check is cancelled before the new one takes its place in the map. When its chain
    // reaches finish it is no longer the current check, so its late result cannot overwrite the
    // new status.
    if (auto previous = m_checks.find(kind); previous != m_checks.end())
        previous->second->cancel();
    InstalledAIStatus checking;
    checking.phase = InstalledAIStatus::Phase::checking();
    // The new status holds nothing but the phase, so the models, version and executable of the
    // earlier check are gone until this one finishes.
    setStatus(kind, checking);
    auto check = std::make_shared<Check>();
    check->kind = kind;
    if (done)
        check->waiters.push_back(std::move(done));
    m_checks[kind] = check;
    if (!m_launchPreparation) {
        check->launch = m_launchSettings(kind);
        runCheck(check);
        return;
    }
    QPointer<InstalledAIManager> self(this);
    // The preparation may call back much later: self tells whether the manager still exists, and
    // the captured check stays alive even if another refresh has replaced it.
    m_launchPreparation(kind, [self, check] {
        if (!self)
            return;
        if (check->cancelled) {
            // Its waiters hear the end as from a check cancelled while running.
            self->finish(check, InstalledAIStatus{});
            return;
        }
        // Read after the preparation has called back, so settings it loads or changes count for
        // this check.
        check->launch = self->m_launchSettings(check->kind);
        self->runCheck(check);
    });
}

void InstalledAIManager::refreshAll(const std::set<InstalledAIKind>& enabled, std::function<void()> done)
{
    // Codex is only told whether it is wanted. The count below does not wait for it.
    if (m_codexControl)
        m_codexControl(enabled.contains(InstalledAIKind::codex), false);
    // Starts at 1 for this call itself, so a check that ends during the loop cannot bring the
    // count to zero early. With two idle kinds it rises to 3, and the two checks and the queued
    // call at the end take one each. With nothing to wait for, that last call alone brings it from
    // 1 to 0.
    auto pending = std::make_shared<int>(1);
    auto arrive = [pending, done = std::move(done)] {
        if (--*pending == 0 && done)
            done();
    };
    for (const InstalledAIKind kind :
         {InstalledAIKind::claude, InstalledAIKind::grok, InstalledAIKind::openCode, InstalledAIKind::cursor}) {
        if (!enabled.contains(kind)) {
            if (auto check = m_checks.find(kind); check != m_checks.end()) {
                check->second->cancel();
                // Once erased, the cancelled check can no longer be the current one, so its end
                // leaves the initial status set below in place.
                m_checks.erase(check);
            }
            if (status(kind) != initialStatus())
                setStatus(kind, initialStatus());
            continue;
        }
        // Only an idle kind is checked. Ready, failed, sign-in and not-installed results stay as
        // they are until refresh is called for the kind.
        switch (status(kind).phase.kind) {
        case InstalledAIStatus::Phase::Case::idle:
            ++*pending;
            refresh(kind, arrive);
            break;
        case InstalledAIStatus::Phase::Case::checking:
            // Joins the running check instead of starting a second one. An ended check must not be
            // joined: finish hands out the waiters once, and one added later would keep the count
            // above zero for good.
            if (auto check = m_checks.find(kind); check != m_checks.end() && !check->second->ended) {
                ++*pending;
                check->second->waiters.push_back(arrive);
            }
            break;
        default: break;
        }
    }
    // Through the main thread, as the end of a check would come.
    m_dependencies.scheduler->schedule(Duration::zero(), arrive);
}

void InstalledAIManager::setCodexStatus(InstalledAIStatus status)
{
    // Repeated reports of the same Codex status cause no signal.
    if (this->status(InstalledAIKind::codex) != status)
        setStatus(InstalledAIKind::codex, std::move(status));
}

void InstalledAIManager::setCodexControl(std::function<void(bool wanted, bool force)> control)
{
    m_codexControl = std::move(control);
}

void InstalledAIManager::killChecks()
{
    for (auto& [kind, check] : m_checks) {
        // Copied first, because finish resets check->handle, and a callback run during cancel
        // could get there before killNow is reached.
        auto handle = check->handle;
        check->cancel();
        // The program is going and no grace can run: an agent that ignores SIGTERM, or a helper
        // it started, must not outlive it.
        if (handle)
            handle->killNow();
    }
    // With the map empty, a chain that still reports back finds no entry for itself and cannot set
    // a status.
    m_checks.clear();
    // The list holds weak pointers, so sessions that have already ended are skipped.
    for (const auto& session : std::exchange(m_controlSessions, {}))
        if (const auto handle = session.lock())
            handle->killNow();
}

void InstalledAIManager::resetStatuses()
{
    killChecks();
    auto initial = initialStatuses();
    // Gives one signal for the whole reset instead of one for each kind, and none when the
    // statuses are already initial.
    if (initial != m_statuses) {
        m_statuses = std::move(initial);
        Q_EMIT statusesChanged();
    }
}

void InstalledAIManager::run(const std::shared_ptr<Check>& check, QStringList arguments,
                             std::optional<QByteArray> input, Duration timeout,
                             std::function<void(InstalledAIProbe::Result)> next)
{
    InstalledAIProbe::Request request;
    request.executable = check->executable;
    request.arguments = std::move(arguments);
    request.workingDirectory = m_workspace;
    request.environment = check->environment;
    request.input = std::move(input);
    request.timeout = timeout;
    // Each step needs its own handle, as the one before belongs to a process that has ended.
    check->handle = std::make_shared<InstalledAIProbe::ProcessHandle>();
    // A cancel that came between two steps reached only the old handle. It is passed on here,
    // before the folder is prepared, so the next process is not started.
    if (check->cancelled)
        check->handle->cancel();
    InstalledAIProbe::prepareFolder(
        m_workspace, check->handle,
        [launcher = m_dependencies.launcher, scheduler = m_dependencies.scheduler, request = std::move(request),
         handle = check->handle, next = std::move(next)](bool start) mutable {
            // A cancelled check's owner may be gone with its launcher: nothing more is started.
            if (!start) {
                // The next step is called even though nothing ran, so the chain still reaches
                // finish and the waiters are not left hanging.
                next(InstalledAIProbe::Result{});
                return;
            }
            InstalledAIProbe::run(*launcher, *scheduler, std::move(request), std::move(handle), std::move(next));
        });
}

void InstalledAIManager::runCheck(const std::shared_ptr<Check>& check)
{
    // The path is tested anew for each check, so a tool installed or removed since the last one is
    // noticed.
    const InstalledAILaunch::Command command =
        InstalledAILaunch::command(check->launch.commandPath, m_dependencies.homeFolder);
    switch (command.kind) {
    case InstalledAILaunch::Command::Case::executable:
        check->executable = command.path;
        checkKind(check);
        return;
    case InstalledAILaunch::Command::Case::missing: {
        InstalledAIStatus failed;
        failed.phase = InstalledAIStatus::Phase::failed(InstalledAILaunch::missingCommandMessage(command.path));
        // As every end of a check, by way of the main thread's queue.
        m_dependencies.scheduler->schedule(Duration::zero(), [self = QPointer(this), check, failed] {
            if (self)
                self->finish(check, failed);
        });
        return;
    }
    case InstalledAILaunch::Command::Case::automatic: break;
    }
    // A blank path leaves the search to the locator, which may answer later, so self is tested
    // again. A search without a result ends the check as not installed, with no executable in the
    // status.
    m_dependencies.locate(check->kind, [self = QPointer(this), check](std::optional<QString> found) {
        if (!self)
            return;
        if (!found) {
            InstalledAIStatus missing;
            missing.phase = InstalledAIStatus::Phase::notInstalled();
            self->finish(check, missing);
            return;
        }
        check->executable = *found;
        self->checkKind(check);
    });
}

void InstalledAIManager::checkKind(const std::shared_ptr<Check>& check)
{
    using Phase = InstalledAIStatus::Phase;
    using Result = InstalledAIProbe::Result;
    // Needs check->executable, as its folder goes into the search path. Built once here and used
    // by each later run of the check.
    check->environment = InstalledAILaunch::checkEnvironment(check->executable, check->kind, check->launch,
                                                             m_dependencies.environment);
    const QPointer<InstalledAIManager> self(this);
    // This step comes first for each kind checked here. A non-zero exit ends the chain before any
    // question about sign-in or models, and the failed status keeps the executable.
    run(check, {QStringLiteral("--version")}, std::nullopt, checkRunLimit, [self, check](Result version) {
        if (!self)
            return;
        if (version.status != 0) {
            self->finish(check, check->status(Phase::failed(tr("The installed command could not run."))));
            return;
        }
        // Stored in the check so that each status made from here on carries it. It may be empty
        // when the output holds no version.
        check->version = InstalledAIProbe::version(version.output);
        switch (check->kind) {
        case InstalledAIKind::claude:
            self->run(check, {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")},
                      std::nullopt, checkRunLimit, [self, check](Result auth) {
                          if (!self)
                              return;
                          // Both are required: a clean exit and output that reports a signed-in
                          // user.
                          if (auth.status != 0 || !InstalledAIProbe::reportsSignedIn(auth.output)) {
                              self->finish(check, check->status(Phase::signInRequired()));
                              return;
                          }
                          // The arguments depend on whether the managed file exists, so this is
                          // looked up right before the session and not remembered from an earlier
                          // one.
                          const QStringList arguments = ClaudeControlProtocol::controlSessionArguments(
                              QFile::exists(self->m_dependencies.managedMCPFile));
                          self->run(check, arguments, ClaudeControlProtocol::initializeRequestLine(),
                                    controlSessionLimit, [self, check](Result session) {
                                        if (!self)
                                            return;
                                        InstalledAIStatus status = check->status(Phase::ready());
                                        status.models = claudeModels(session.output);
                                        status.account = claudeAccount(session.output);
                                        // The exit status of the session is not looked at. A list
                                        // without models is what turns ready into failed.
                                        if (status.models.empty())
                                            status.phase = Phase::failed(tr(
                                                "Claude listed no models. Update Claude Code, then Check Again."));
                                        self->finish(check, status);
                                    });
                      });
            return;
        case InstalledAIKind::grok:
            self->run(check, {QStringLiteral("models")}, std::nullopt, checkRunLimit, [self, check](Result models) {
                if (!self)
                    return;
                // Starts from sign-in required and becomes ready only when the command succeeded,
                // its output shows a signed-in user and at least one model was read. A non-zero
                // exit therefore also shows as sign-in required.
                InstalledAIStatus status = check->status(Phase::signInRequired());
                if (models.status == 0 && outputShowsSignedIn(models.output)) {
                    status.models = grokModels(models.output);
                    if (!status.models.empty())
                        status.phase = Phase::ready();
                }
                self->finish(check, status);
            });
            return;
        case InstalledAIKind::openCode: {
            const QString cannotList = tr("OpenCode could not list its models. Update OpenCode, then Check Again.");
            const std::optional<qint64> major = majorVersion(check->version);
            // "2.0.3" and "3.1" pass, while "1.9" fails, as does a version that is absent or has
            // no leading number.
            if (!major || *major < 2) {
                self->finish(check,
                             check->status(Phase::failed(tr("Kestrova needs OpenCode 2. Update OpenCode, then Check Again."))));
                return;
            }
            // This path does not go through run, which passes on an earlier cancel, so the flag is
            // tested here before a server is started.
            if (!self->m_dependencies.openCodeModels || check->cancelled) {
                self->finish(check, check->status(Phase::failed(cannotList)));
                return;
            }
            // Set before the call, so that a cancel from here on reaches the server through what
            // the reader attaches to the handle.
            check->handle = std::make_shared<InstalledAIProbe::ProcessHandle>();
            self->m_dependencies.openCodeModels(
                check->executable, self->m_workspace, check->environment, check->handle,
                [self, check, cannotList](std::optional<std::vector<InstalledAIModel>> models) {
                    if (!self)
                        return;
                    InstalledAIStatus status = check->status(Phase::failed(cannotList));
                    // There are three outcomes: no answer stays failed, an empty list means that
                    // no provider is signed in, and anything else is ready.
                    if (models) {
                        status.models = *models;
                        status.phase = models->empty() ? Phase::signInRequired() : Phase::ready();
                    }
                    self->finish(check, status);
                });
            return;
        }
        case InstalledAIKind::cursor:
            // Two runs, sign-in first. The model list is asked for only when the first reports a
            // signed-in user.
            self->run(check, {QStringLiteral("status"), QStringLiteral("--format"), QStringLiteral("json")},
                      std::nullopt, checkRunLimit, [self, check](Result signedIn) {
                          if (!self)
                              return;
                          if (signedIn.status != 0 || !InstalledAIProbe::reportsSignedIn(signedIn.output)) {
                              self->finish(check, check->status(Phase::signInRequired()));
                              return;
                          }
                          self->run(check, {QStringLiteral("--list-models")}, std::nullopt, checkRunLimit,
                                    [self, check](Result list) {
                                        if (!self)
                                            return;
                                        InstalledAIStatus status = check->status(Phase::ready());
                                        status.models = cursorModels(list.output);
                                        // Either a non-zero exit or an empty list makes the check
                                        // fail, even though the sign-in test passed.
                                        if (list.status != 0 || status.models.empty())
                                            status.phase = Phase::failed(tr("Cursor returned no models."));
                                        self->finish(check, status);
                                    });
                      });
            return;
        // Not reached, as refresh returns early for Codex and starts no check. The case keeps the
        // switch complete without a default.
        case InstalledAIKind::codex: return;
        }
    });
}

void InstalledAIManager::finish(const std::shared_ptr<Check>& check, InstalledAIStatus status)
{
    // Set before the signal of setStatus, so a slot that calls refreshAll does not join this
    // check.
    check->ended = true;
    check->handle.reset();
    // The result counts only if the check was not cancelled and is still the one in the map. A
    // check replaced by refresh, erased by refreshAll or dropped by killChecks fails this test.
    const auto current = m_checks.find(check->kind);
    if (!check->cancelled && current != m_checks.end() && current->second == check)
        setStatus(check->kind, std::move(status));
    // Runs after the status is set, so a waiter reads the new one, and also when the result was
    // discarded. The list is emptied first, so no waiter is called twice if one of them leads back
    // here.
    for (auto& waiter : std::exchange(check->waiters, {}))
        waiter();
}

// Returns false without calling done when Claude is not usable, has no known executable or there
// is nothing to send. The caller must then answer its own caller. After true, the answer comes
// through done.
bool InstalledAIManager::runClaudeControlSession(const QByteArray& input, const QString& marker,
                                                 std::shared_ptr<InstalledAIProbe::ProcessHandle> cancel,
                                                 std::function<void(QString)> done)
{
    const InstalledAIStatus claude = status(InstalledAIKind::claude);
    if (!claude.isUsable() || !claude.executable || input.isEmpty())
        return false;
    InstalledAIProbe::Request request;
    request.executable = *claude.executable;
    request.arguments =
        ClaudeControlProtocol::controlSessionArguments(QFile::exists(m_dependencies.managedMCPFile));
    request.workingDirectory = m_workspace;
    // The executable comes from the last check, but the user's variables are read now, so a change
    // to them counts at once.
    request.environment = InstalledAILaunch::checkEnvironment(*claude.executable, InstalledAIKind::claude,
                                                              m_launchSettings(InstalledAIKind::claude),
                                                              m_dependencies.environment);
    request.input = input;
    request.timeout = controlSessionLimit;
    // The caller's handle becomes the handle of the process, so cancelling it ends the session.
    // Without one, a private handle is made so that killChecks can still reach the process.
    auto handle = cancel ? std::move(cancel) : std::make_shared<InstalledAIProbe::ProcessHandle>();
    std::erase_if(m_controlSessions, [](const auto& session) { return session.expired(); });
    m_controlSessions.push_back(handle);
    InstalledAIProbe::prepareFolder(
        m_workspace, handle,
        [launcher = m_dependencies.launcher, scheduler = m_dependencies.scheduler, request = std::move(request),
         handle, marker, done = std::move(done)](bool start) mutable {
            if (!start) {
                // Cancelled before the start: the caller gets empty output, not silence.
                done(QString());
                return;
            }
            // The session can end as soon as a complete line holds the marker, without using up
            // the whole time limit. Half a line does not count, because the JSON in it could not
            // be read yet.
            InstalledAIProbe::runUntil(
                *launcher, *scheduler, std::move(request), std::move(handle),
                [marker](const QString& output) { return hasCompleteLineWith(output, marker); }, std::move(done));
        });
    return true;
}

void InstalledAIManager::claudeUsageOutput(std::function<void(std::optional<QString>)> done,
                                           std::shared_ptr<InstalledAIProbe::ProcessHandle> cancel)
{
    // The two failures differ for the caller: no session gives nullopt, while a session that was
    // stopped before its start gives an empty text. The callback is copied, not moved, because the
    // queued call below still needs it.
    const bool started = runClaudeControlSession(ClaudeControlProtocol::usageRequestLine(),
                                                 QStringLiteral("kestrova-usage"), std::move(cancel),
                                                 [done](const QString& output) { done(output); });
    // Queued instead of called directly, so done does not run before this method has returned.
    if (!started)
        m_dependencies.scheduler->schedule(Duration::zero(), [done] { done(std::nullopt); });
}

void InstalledAIManager::claudeSessionTitle(const QString& conversation,
                                            std::function<void(std::optional<QString>)> done,
                                            std::shared_ptr<InstalledAIProbe::ProcessHandle> cancel)
{
    // Here a session without a usable title also gives nullopt, the same as one that did not
    // start. The cleaning function is copied into the callback, so it works without the manager.
    const bool started = runClaudeControlSession(
        ClaudeControlProtocol::sessionTitleRequestLine(conversation), QStringLiteral("kestrova-title"),
        std::move(cancel), [done, clean = m_dependencies.cleanTitle](const QString& output) {
            const std::optional<QString> title = titleIn(output);
            done(title ? clean(*title) : std::nullopt);
        });
    if (!started)
        m_dependencies.scheduler->schedule(Duration::zero(), [done] { done(std::nullopt); });
}

void InstalledAIManager::removeStaleFiles()
{
    // Files of turns cut short by an earlier run: a Claude MCP configuration holds server secrets.
    // A short look at one folder, on the shared pool: its threads are there already when the
    // program starts, where a thread of its own would be started by the main thread.
    (void)futureOffMain([folder = m_workspace, before = m_dependencies.now] {
        const QDir workspace(folder);
        if (!workspace.exists())
            return;
        // Looks at this folder alone and not at those below it. Hidden and system entries are left
        // out unless asked for.
        for (const QFileInfo& entry : workspace.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString name = entry.fileName();
            // Prefix and suffix must both match, so other files an agent leaves in the workspace
            // are kept.
            const bool mcp = name.startsWith(QLatin1String("kestrova-mcp-")) && name.endsWith(QLatin1String(".json"));
            const bool prompt =
                name.startsWith(QLatin1String("kestrova-prompt-")) && name.endsWith(QLatin1String(".txt"));
            const QDateTime modified = entry.lastModified();
            // The time limit protects the files of this run: a turn may write one while this look
            // is still going on, and it is newer than the limit. A file whose time cannot be read
            // is kept.
            if ((mcp || prompt) && modified.isValid() && modified < before)
                QFile::remove(entry.filePath());
        }
    });
}

} // namespace kv
