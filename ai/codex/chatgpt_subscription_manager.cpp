/*
 * Keeps one Codex app server running for account checks and chat turns, and mirrors what it
 * reports as phase, access, models and usage. A check starts the server, reads the account, then
 * loads models and usage; a chat turn takes the same path through prepare, but skips the reads
 * while the access is known. Replies come back through callbacks that hold a weak copy of m_alive,
 * and those of a check also compare m_operation, so late ones change nothing. When the server has
 * been idle long enough it is stopped while the mirrored state stays. Usage reads and reset
 * credits for the usage source run on temporary clients that are stopped when they finish.
 */
#include "ai/codex/chatgpt_subscription_manager.h"

#include "ai/usage/plan_usage_readers.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <algorithm>

namespace kv {

namespace {

constexpr auto managerRequestTimeout = std::chrono::seconds(15);
constexpr auto idleRelease = std::chrono::minutes(10);

QString managerText(const char* source)
{
    return QCoreApplication::translate("ChatGPTSubscriptionManager", source);
}

// The title function goes in with the reply so that the reading carries a readable plan name.
std::optional<PlanUsage> rateLimits(const JSONValue::Object& result)
{
    return PlanUsageReaders::codexRateLimits(JSONValue::object(result), ChatGPTSubscription::planTitle);
}

} // namespace

// The context is moved into m_context first, and m_idleRelease then takes its scheduler from
// there. That works because members are initialised in the order of their declaration, so
// m_context must stay declared before m_idleRelease.
ChatGPTSubscriptionManager::ChatGPTSubscriptionManager(const QString& applicationSupport, CodexAppServerClient::Context context,
                                                       std::function<Duration()> continuousNow, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_continuousNow(std::move(continuousNow)),
      m_idleRelease(*m_context.scheduler)
{
    const QString workspace = QDir(applicationSupport).filePath(QStringLiteral("InstalledAI/Codex/Workspace"));
    m_client = CodexAppServerClient::create(std::nullopt, workspace, m_context);
    m_turns = CodexTurnRunner::create(m_client);
    std::weak_ptr<bool> alive = m_alive;
    // The turn runner calls this to get a running server and the model list. Once the manager is
    // gone it gets a cancelled error instead of waiting for an answer.
    m_turns->connect = [this, alive](std::vector<AIToolServer> servers, auto done) {
        if (alive.expired()) {
            done(std::unexpected(ChatGPTSubscription::providerError(CodexClientError::cancelled())));
            return;
        }
        prepare(std::move(servers), std::move(done));
    };
    m_turns->onTurnEnded = [this, alive] {
        if (alive.expired())
            return;
        // The usage request goes through the scheduler rather than being sent from inside the
        // runner's callback. The task checks the flag again, since the manager may be destroyed
        // before it runs.
        m_context.scheduler->schedule(Duration::zero(), [this, alive] {
            if (!alive.expired())
                refreshUsage();
        });
        scheduleIdleRelease();
    };
    m_client->onNotification = [this, alive](const QString& method, const JSONValue::Object& params) {
        if (alive.expired())
            return;
        // A change of account makes the access and models held here doubtful, so the whole check
        // runs again; other notifications belong to the turns.
        if (method == QStringLiteral("account/updated"))
            check();
        else
            m_turns->handleNotification(method, params);
    };
    m_client->onExit = [this, alive](const QString& message) {
        if (alive.expired())
            return;
        // The state goes before the phase changes, so listeners told of the failure find no
        // account or models left over from the dead server.
        clearState();
        m_turns->endAll();
        setPhase({Phase::Kind::failed, message});
    };
}

ChatGPTSubscriptionManager::~ChatGPTSubscriptionManager()
{
    // The flag goes first: m_alive holds the only strong reference, so from here on the callbacks
    // that test it return early, even if ending the turns or stopping the client sets them off.
    m_alive.reset();
    m_turns->connect = nullptr;
    m_turns->onTurnEnded = nullptr;
    m_turns->endAll();
    m_client->onNotification = nullptr;
    m_client->onExit = nullptr;
    m_client->stop();
}

void ChatGPTSubscriptionManager::setLaunchSettings(std::function<InstalledAILaunch()> settings)
{
    m_client->launchSettings = std::move(settings);
}

void ChatGPTSubscriptionManager::setLaunchPreparation(std::function<void(std::function<void()>)> prepare)
{
    m_client->prepareLaunch = std::move(prepare);
}

void ChatGPTSubscriptionManager::notify()
{
    Q_EMIT changed();
    if (m_onChange)
        m_onChange();
}

void ChatGPTSubscriptionManager::setPhase(Phase phase)
{
    // Setting an equal phase is silent, but the message counts too: a second failure with another
    // text is announced.
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    notify();
}

void ChatGPTSubscriptionManager::clearState()
{
    // Noted before the reset, so that clearing an already empty state tells nobody. The executable
    // is left alone, as it does not depend on the account.
    const bool had = m_access || !m_models.empty() || m_usage;
    m_access.reset();
    m_models.clear();
    m_usage.reset();
    if (had)
        notify();
}

void ChatGPTSubscriptionManager::start()
{
    if (m_phase.kind == Phase::Kind::idle)
        setPhase({Phase::Kind::starting, {}});
    check();
}

void ChatGPTSubscriptionManager::stop()
{
    // Raising the number first makes a running check stale, so its late replies cannot move the
    // phase away from idle.
    ++m_operation;
    clearState();
    m_turns->endAll();
    setPhase({});
    // Cancelled after the turns are ended, because onTurnEnded arms this timer.
    m_idleRelease.cancel();
    m_client->stop();
}

// Each check takes a new number. If check 4 waits for its reply when check 5 starts, m_operation
// is 5, so the steps of check 4 find a mismatch and stop without touching the phase.
void ChatGPTSubscriptionManager::check()
{
    const std::uint64_t operation = ++m_operation;
    setPhase({Phase::Kind::starting, {}});
    std::weak_ptr<bool> alive = m_alive;
    auto current = [this, alive, operation] { return !alive.expired() && m_operation == operation; };
    m_client->ensureRunning([this, current, operation](std::optional<CodexClientError> error) {
        if (!current())
            return;
        if (error) {
            recordFailure(operation, *error);
            return;
        }
        if (m_executable != m_client->executable()) {
            m_executable = m_client->executable();
            notify();
        }
        readAccount([this, current, operation](std::expected<bool, CodexClientError> usable) {
            if (!current())
                return;
            if (!usable) {
                recordFailure(operation, usable.error());
                return;
            }
            if (*usable) {
                // The phase turns to connected before the models arrive, so listeners can see a
                // connected account with an empty list for a moment.
                setPhase({Phase::Kind::connected, {}});
                loadModels([this, current] {
                    // A check may be the only use of the server, with no turn whose end would arm
                    // the release, so it is armed here.
                    if (current())
                        scheduleIdleRelease();
                });
            } else {
                setPhase({Phase::Kind::signedOut, {}});
                // Without a sign-in the server has nothing to do; the next check or turn starts it
                // again.
                m_client->stop();
            }
        });
    });
}

void ChatGPTSubscriptionManager::recordFailure(std::uint64_t operation, const CodexClientError& error)
{
    // A cancelled request is not a failure to show; it leaves phase and state as they were.
    if (operation != m_operation || error.kind == CodexClientError::Kind::cancelled)
        return;
    clearState();
    m_turns->endAll();
    const QString message = ChatGPTSubscription::providerError(error).errorDescription();
    setPhase({error.kind == CodexClientError::Kind::executableMissing ? Phase::Kind::unavailable : Phase::Kind::failed, message});
}

void ChatGPTSubscriptionManager::prepare(std::vector<AIToolServer> servers,
                                         std::function<void(std::expected<std::vector<Model>, AIProviderError>)> done)
{
    // Without this a release already counting down could stop the server while the turn is being
    // prepared. The end of the turn arms it again.
    m_idleRelease.cancel();
    std::weak_ptr<bool> alive = m_alive;
    m_client->start(std::move(servers), [this, alive, done](std::optional<CodexClientError> error) {
        if (alive.expired())
            return;
        if (error) {
            done(std::unexpected(ChatGPTSubscription::providerError(*error)));
            return;
        }
        // The idle release stops the server but keeps m_access, so the first turn after a pause
        // restarts it and answers from the models already held, without reading the account again.
        if (m_access) {
            done(m_models);
            return;
        }
        readAccount([this, alive, done](std::expected<bool, CodexClientError> usable) {
            if (alive.expired())
                return;
            if (!usable) {
                done(std::unexpected(ChatGPTSubscription::providerError(usable.error())));
                return;
            }
            if (!*usable) {
                setPhase({Phase::Kind::signedOut, {}});
                m_client->stop();
                done(std::unexpected(AIProviderError::unavailable(managerText("Sign in with `codex login`, then check Codex again."))));
                return;
            }
            setPhase({Phase::Kind::connected, {}});
            loadModels([this, alive, done] {
                if (!alive.expired())
                    done(m_models);
            });
        });
    });
}

// Answers true when Codex can be used, false when a sign-in is needed, and an error when the
// request failed. An error leaves the stored access as it was; the caller decides what to do with
// it.
void ChatGPTSubscriptionManager::readAccount(std::function<void(std::expected<bool, CodexClientError>)> done)
{
    std::weak_ptr<bool> alive = m_alive;
    m_client->request(QStringLiteral("account/read"), {{QStringLiteral("refreshToken"), JSONValue::boolean(false)}},
                      managerRequestTimeout, [this, alive, done](std::expected<JSONValue::Object, CodexClientError> reply) {
        if (alive.expired())
            return;
        if (!reply) {
            done(std::unexpected(reply.error()));
            return;
        }
        const auto account = reply->find(QStringLiteral("account"));
        if (account != reply->end() && account->second.kind() == JSONValue::Kind::object) {
            const JSONValue::Object& object = account->second.toObject();
            auto string = [&](const char* key) -> std::optional<QString> {
                auto it = object.find(QString::fromLatin1(key));
                return it != object.end() && it->second.kind() == JSONValue::Kind::string ? std::optional(it->second.toString())
                                                                                          : std::nullopt;
            };
            ChatGPTSubscription::Account read;
            read.email = string("email");
            // The plan falls back to the account type. An account with type apiKey and no planType
            // gets the plan apiKey, which isAPIKey recognises and which keeps it out of usage
            // tracking.
            read.plan = string("planType").value_or(string("type").value_or(QStringLiteral("unknown")));
            const Access access = Access::signedIn(read);
            if (m_access != access) {
                m_access = access;
                notify();
            }
            done(true);
            return;
        }
        const auto flag = reply->find(QStringLiteral("requiresOpenaiAuth"));
        // Only an explicit false means another provider that needs no sign-in. A missing flag, or
        // one that is not a boolean, counts as signed out.
        if (flag != reply->end() && flag->second.kind() == JSONValue::Kind::boolean && !flag->second.toBool()) {
            if (m_access != Access::provider()) {
                m_access = Access::provider();
                notify();
            }
            done(true);
            return;
        }
        clearState();
        m_turns->endAll();
        done(false);
    });
}

// A failed request is not reported: it leaves an empty list, and done still runs, so a check or a
// turn goes on without models. Entries that cannot be read are dropped one by one.
void ChatGPTSubscriptionManager::loadModels(std::function<void()> done)
{
    std::weak_ptr<bool> alive = m_alive;
    m_client->request(QStringLiteral("model/list"),
                      {{QStringLiteral("includeHidden"), JSONValue::boolean(false)}, {QStringLiteral("limit"), JSONValue::number(100)}},
                      managerRequestTimeout, [this, alive, done](std::expected<JSONValue::Object, CodexClientError> reply) {
        if (alive.expired())
            return;
        std::vector<Model> models;
        if (reply) {
            const auto data = reply->find(QStringLiteral("data"));
            if (data != reply->end() && data->second.kind() == JSONValue::Kind::array)
                for (const JSONValue& entry : data->second.toArray())
                    if (auto model = Model::fromEntry(entry))
                        models.push_back(*model);
        }
        if (m_models != models) {
            m_models = std::move(models);
            notify();
        }
        // Sent without waiting, so done does not depend on the usage reply.
        refreshUsage();
        done();
    });
}

void ChatGPTSubscriptionManager::refreshUsage()
{
    // Taken before the request goes out, so the receiver of the usage learns when the reading
    // began, not when it arrived.
    const Duration startedAt = m_continuousNow();
    std::weak_ptr<bool> alive = m_alive;
    m_client->request(QStringLiteral("account/rateLimits/read"), {}, managerRequestTimeout,
                      [this, alive, startedAt](std::expected<JSONValue::Object, CodexClientError> reply) {
        if (alive.expired())
            return;
        std::optional<PlanUsage> usage = reply ? rateLimits(*reply) : std::nullopt;
        // Compared before the move below empties usage. A failed read gives nothing and so clears
        // an earlier reading.
        const bool differs = !(m_usage == usage);
        m_usage = std::move(usage);
        if (differs)
            notify();
        // Runs for a successful reading even when it equals the last one, unlike the change
        // notice.
        if (m_usage && m_onUsage)
            m_onUsage(*m_usage, startedAt);
    });
}

void ChatGPTSubscriptionManager::scheduleIdleRelease()
{
    armIdleRelease(m_continuousNow() + idleRelease);
}

void ChatGPTSubscriptionManager::armIdleRelease(Duration end)
{
    constexpr Duration slice = std::chrono::seconds(5);
    const Duration left = end - m_continuousNow();
    std::weak_ptr<bool> alive = m_alive;
    // With 600 seconds left the timer is set for 5, with 3 left for 3, and with the end already
    // past for 0, as the clamp allows no negative wait. Each early wake arms it again with the
    // same end, so the slices do not push the release back.
    m_idleRelease.arm(std::clamp(left, Duration::zero(), slice), [this, alive, end] {
        if (alive.expired())
            return;
        if (m_continuousNow() < end)
            return armIdleRelease(end);
        // A turn that outlasts the wait keeps the server. The timer is not armed again here,
        // because the end of the turn starts a fresh ten minutes.
        if (m_turns->hasRunningTurns())
            return;
        m_turns->endAll();
        m_client->stop();
    });
}

void ChatGPTSubscriptionManager::toolServersChanged(const std::set<QString>& handles)
{
    if (m_turns->hasRunningTurns())
        return;
    const auto& running = m_client->toolServers();
    // Only a server that went away matters. Running with a and b while a and c are offered stops
    // the client, since b is gone; running with a alone does not, as c is merely new. A client
    // without tool servers passes too, because all_of is true for an empty range.
    if (std::all_of(running.begin(), running.end(), [&](const AIToolServer& s) { return handles.contains(s.handle); }))
        return;
    m_idleRelease.cancel();
    m_turns->endAll();
    m_client->stop();
}

bool ChatGPTSubscriptionManager::isTrackable() const
{
    // isConnected comes first because it proves that m_access holds a value before it is read. API
    // key accounts are left out, as are other providers.
    return isConnected() && m_access->kind == Access::Kind::account && !m_access->account.isAPIKey();
}

bool ChatGPTSubscriptionManager::isStarting() const
{
    return m_phase.kind == Phase::Kind::starting;
}

std::shared_ptr<CodexAppServerClient> ChatGPTSubscriptionManager::temporaryClient()
{
    // Shares the workspace and launch hooks with the main client but gets no notification or exit
    // handlers, so what happens to it does not reach the phase or the turns.
    auto client = CodexAppServerClient::create(std::nullopt, m_client->workspace(), m_context);
    client->launchSettings = m_client->launchSettings;
    client->prepareLaunch = m_client->prepareLaunch;
    return client;
}

void ChatGPTSubscriptionManager::readUsage(CancellationToken cancel, std::function<void(PlanUsageReading)> done)
{
    if (!m_access || m_access->kind != Access::Kind::account || m_access->account.isAPIKey()) {
        done(PlanUsageReading::unavailable());
        return;
    }
    auto client = temporaryClient();
    // Cancellation and the reply can both reach end, so they share one function object. The first
    // to arrive swaps it for null before calling it, and a later one finds nothing to call; done
    // therefore runs once.
    auto finish = std::make_shared<std::function<void(PlanUsageReading)>>(std::move(done));
    auto end = [client, finish](PlanUsageReading reading) {
        client->stop();
        if (*finish)
            std::exchange(*finish, nullptr)(std::move(reading));
    };
    cancel.onCancel([end] { end(PlanUsageReading::failed()); });
    client->start({}, [client, end](std::optional<CodexClientError> error) {
        if (error) {
            end(PlanUsageReading::failed());
            return;
        }
        client->request(QStringLiteral("account/rateLimits/read"), {}, managerRequestTimeout,
                        [end](std::expected<JSONValue::Object, CodexClientError> reply) {
            std::optional<PlanUsage> usage = reply ? rateLimits(*reply) : std::nullopt;
            end(usage ? PlanUsageReading::of(*usage) : PlanUsageReading::failed());
        });
    });
}

// The limits are read anew before anything is spent. If the credit is no longer among them, the
// outcome is noCredit and no consume request is sent.
void ChatGPTSubscriptionManager::consumeResetCredit(const PlanUsage::ResetCredit& credit,
                                                    std::function<void(std::expected<PlanUsage::ResetOutcome, QString>)> done)
{
    auto client = temporaryClient();
    auto end = [client, done](std::expected<PlanUsage::ResetOutcome, QString> outcome) {
        client->stop();
        done(std::move(outcome));
    };
    auto failure = [](const CodexClientError& error) { return ChatGPTSubscription::providerError(error).errorDescription(); };
    client->start({}, [client, end, failure, credit](std::optional<CodexClientError> error) {
        if (error) {
            end(std::unexpected(failure(*error)));
            return;
        }
        client->request(QStringLiteral("account/rateLimits/read"), {}, managerRequestTimeout,
                        [client, end, failure, credit](std::expected<JSONValue::Object, CodexClientError> reply) {
            if (!reply) {
                end(std::unexpected(failure(reply.error())));
                return;
            }
            if (!PlanUsageReaders::codexResetCredit(JSONValue::object(*reply), credit.id)) {
                end(PlanUsage::ResetOutcome::noCredit);
                return;
            }
            // A fresh key for each call that gets this far, so two separate calls never count as
            // one request.
            const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            client->request(QStringLiteral("account/rateLimitResetCredit/consume"),
                            {{QStringLiteral("idempotencyKey"), JSONValue::string(key)},
                             {QStringLiteral("creditId"), JSONValue::string(credit.id)}},
                            managerRequestTimeout, [end, failure](std::expected<JSONValue::Object, CodexClientError> reply) {
                if (!reply) {
                    end(std::unexpected(failure(reply.error())));
                    return;
                }
                const auto outcome = reply->find(QStringLiteral("outcome"));
                const auto read = outcome != reply->end() && outcome->second.kind() == JSONValue::Kind::string
                    ? PlanUsage::resetOutcome(outcome->second.toString())
                    : std::nullopt;
                // An outcome that is absent, not a string or not recognised is reported as a
                // malformed reply rather than taken for success.
                if (read)
                    end(*read);
                else
                    end(std::unexpected(AIProviderError::malformed().errorDescription()));
            });
        });
    });
}

} // namespace kv
