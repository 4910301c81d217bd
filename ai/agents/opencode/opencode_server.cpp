/*
 * Runs an OpenCode server as a child process and talks to it over HTTP with a password made for
 * that one process. The server announces its address as a JSON line on its output; ready() hands
 * that address out, and get() sends authorized requests to it. The model catalogue builds on both:
 * it waits for the address, polls the plugin list until it is no longer empty, and then asks for
 * the models. One deadline covers that whole chain, and whichever outcome comes first is the one
 * reported.
 */
#include "ai/agents/opencode/opencode_server.h"

#include "ai/agents/installed_ai_probe.h"

#include "ai/agents/agent_json.h"
#include "ai/agents/agent_output_readers.h"
#include "ai/providers/model_discovery.h"
#include "platform/boottime_wait.h"
#include "platform/scheduler.h"
#include "platform/network/http_client.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr auto requestTimeout = 60s;
constexpr auto pluginPollPause = 50ms;

// One client for every OpenCode server of the process: no proxy (the server is on loopback),
// nothing cached.
HttpClient& sharedClient()
{
    static HttpClient* client = [] {
        auto* made = new HttpClient(QCoreApplication::instance());
        made->setProxyUsed(false);
        made->setCookiesKept(false);
        return made;
    }();
    return *client;
}

// The base address with `path` appended as further path components.
QUrl appending(QUrl base, const QString& path)
{
    // A base without a path gets a slash first, so "api/plugin" becomes "/api/plugin", and a base
    // path of "/x" gives "/x/api/plugin". The path passed in must not begin with a slash, or it
    // would be doubled.
    QString basePath = base.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    base.setPath(basePath + path);
    return base;
}

} // namespace

std::expected<std::unique_ptr<OpenCodeServer>, std::error_code>
OpenCodeServer::start(ProcessChannelLauncher& launcher, const QString& executable, const QString& workingDirectory,
                      Environment environment)
{
    // Two random UUIDs without braces make 72 characters. The child learns them from its
    // environment and not from its arguments, and this side keeps them only inside the finished
    // Authorization value. The environment was passed by value, so the caller's copy does not
    // receive the password.
    const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                             + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::unique_ptr<OpenCodeServer> server(new OpenCodeServer());
    server->m_authorization = "Basic " + (QByteArray("opencode:") + password.toUtf8()).toBase64();
    environment[QStringLiteral("OPENCODE_PASSWORD")] = password;

    ProcessSpec spec;
    spec.executable = executable.toStdString();
    // Port 0 leaves the choice of a free port to the system, which is why the address has to be
    // read from the server's output.
    spec.arguments = {"serve", "--stdio", "--port", "0"};
    spec.workingDirectory = workingDirectory.toStdString();
    spec.environment = environmentEntries(environment);
    // Input stays open for the server's life: the server ends when it closes.
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;

    OpenCodeServer* raw = server.get();
    // The handlers hold a plain pointer that may outlive the server object. The weak reference
    // expires together with the server, so they test it before touching that pointer.
    std::weak_ptr<bool> alive = server->m_alive;
    ProcessChannel::Handlers handlers{
        [raw, alive](QByteArrayView line) {
            if (alive.expired() || raw->m_url)
                return;
            // Other output may come before the announcement: lines that are no JSON object, have
            // no "url" text or hold an address without a scheme, such as "/api", are skipped and
            // the wait goes on.
            const std::optional<QJsonObject> object = parseAgentJSONObject(line);
            if (!object)
                return;
            const std::optional<QString> text = agentJSONString(object->value(QLatin1String("url")));
            if (!text)
                return;
            const QUrl url(*text, QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty())
                return;
            // Stored before the callback runs, so that a call of ready() from inside it is
            // answered at once. The next step uses m_channel, which is assigned only after the
            // launcher has returned, so no line may be delivered before that.
            raw->m_url = url;
            // The rest of the output is of no interest.
            raw->m_channel->dropOutput();
            raw->settleReady(url);
        },
        {},
        [raw, alive](ExitStatus) {
            if (alive.expired())
                return;
            // Remembered so that a ready() called after the end fails at once instead of waiting
            // for an address that cannot come any more.
            raw->m_outputEnded = true;
            if (!raw->m_url)
                raw->settleReady(std::unexpected(Failure::cannotConnectToHost));
        },
        {}};
    auto channel = launcher.start(std::move(spec), std::move(handlers), ProcessChannel::Options{});
    if (!channel)
        return std::unexpected(channel.error());
    server->m_channel = std::move(*channel);
    return server;
}

OpenCodeServer::~OpenCodeServer()
{
    *m_alive = false;
    // The channel kills the group of a server still running.
}

// Answers within the call if the outcome is known, otherwise later from settleReady(). There is
// room for one waiting callback, and a further call before the announcement replaces it. An
// address once announced is handed out even after the process has ended.
void OpenCodeServer::ready(std::function<void(std::expected<QUrl, Failure>)> done)
{
    if (m_url)
        done(*m_url);
    else if (m_outputEnded)
        done(std::unexpected(Failure::cannotConnectToHost));
    else
        m_ready = std::move(done);
}

void OpenCodeServer::settleReady(std::expected<QUrl, Failure> result)
{
    // The slot is emptied before the call, so the callback runs once at most and may itself call
    // ready() again.
    if (auto done = std::exchange(m_ready, nullptr))
        done(std::move(result));
}

void OpenCodeServer::get(const QUrl& url, std::function<void(std::expected<QByteArray, Failure>)> done)
{
    HttpRequest request(url);
    request.setAlwaysNetwork();
    request.setTransferTimeout(int(std::chrono::milliseconds(requestTimeout).count()));
    request.setRawHeader("Authorization", m_authorization);
    // The reply's handlers use nothing of this object, so the answer still arrives if the server
    // object is destroyed meanwhile. Callers have to check its lifetime themselves.
    HttpReply* reply = sharedClient().get(request);
    // The server answers its plugin and model lists; every byte resets the transfer limit, so
    // only the size ends a body that never does.
    auto tooLarge = std::make_shared<bool>(false);
    // The total is -1 while the length is unknown, and then the received bytes alone decide. A
    // declared length above the limit ends the request early. The flag is set before the abort
    // because aborting can emit finished at once.
    QObject::connect(reply, &HttpReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        if (*tooLarge || (received <= kMaxModelListBytes && total <= kMaxModelListBytes))
            return;
        *tooLarge = true;
        reply->abort();
    });
    QObject::connect(reply, &HttpReply::finished, reply, [reply, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        // Tested first, since an abort for size looks like any other cancelled request and would
        // be reported as a timeout below.
        if (*tooLarge) {
            done(std::unexpected(Failure::badServerResponse));
            return;
        }
        // An error without a status means that no HTTP answer came. A reply such as 404 also
        // counts as an error in Qt but has a status, so it passes on to the check for 200.
        if (reply->error() != HttpReply::NoError && reply->statusCode().isNull()) {
            done(std::unexpected(reply->error() == HttpReply::OperationCanceledError ? Failure::timedOut
                                                                                         : Failure::transport));
            return;
        }
        if (reply->statusCode().toInt() != 200) {
            done(std::unexpected(Failure::badServerResponse));
            return;
        }
        done(reply->readAll());
    });
}

void OpenCodeServer::stop()
{
    if (!m_channel || m_channel->hasEnded())
        return;
    // Closing the input comes first, as that is the server's own signal to end; the channel is
    // then told to stop it. Without a channel or after the end this method does nothing.
    m_channel->closeInput();
    m_channel->stop();
}

QString OpenCodeServer::configuration(const QString& server, const QString& endpoint, const QString& bearer,
                                      std::size_t toolCount)
{
    // The first rule denies everything and the following ones allow the bridge's tools by
    // position: a server named "s" with two tools gives "s_tool_0" and "s_tool_1". The count must
    // therefore match the tools the bridge offers; zero leaves only the denial.
    QJsonArray permissions{QJsonObject{{"action", "*"}, {"resource", "*"}, {"effect", "deny"}}};
    for (std::size_t i = 0; i < toolCount; ++i) {
        permissions.append(QJsonObject{{"action", server + QStringLiteral("_tool_") + QString::number(i)},
                                       {"resource", "*"},
                                       {"effect", "allow"}});
    }
    const QJsonObject agent{
        {"system", "You are generating text inside Kestrova. Use only the supplied MCP tools."},
        {"permissions", permissions}};
    const QJsonObject bridge{{"type", "remote"},
                             {"url", endpoint},
                             {"oauth", false},
                             {"codemode", false},
                             {"headers", QJsonObject{{"Authorization", QStringLiteral("Bearer ") + bearer}}}};
    const QJsonObject root{{"agents", QJsonObject{{"kestrova", agent}}},
                           {"mcp", QJsonObject{{"servers", QJsonObject{{server, bridge}}}}},
                           {"share", "disabled"},
                           {"snapshots", false}};
    // QJsonObject keeps its members sorted by key.
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

namespace {

// One catalogue read, racing its limit; whichever ends first settles it.
struct CatalogRead : std::enable_shared_from_this<CatalogRead> {
    // May dangle, so it is reached through liveServer(), which checks the lifetime first.
    OpenCodeServer* server = nullptr;
    std::weak_ptr<bool> serverAlive;
    Scheduler* scheduler = nullptr;
    ScheduledTask limit;
    ScheduledTask pause;
    QUrl base;
    std::function<Duration()> continuousNow;
    Duration deadline{}; // on continuousNow
    Duration timeLeft{}; // on the scheduler
    std::function<void(std::expected<std::vector<InstalledAIModel>, OpenCodeServer::Failure>)> done;

    // The limit, waited for in slices so that a sleep of the computer counts: it ends once the
    // deadline has passed on the clock that counts sleep, or the whole time on the scheduler.
    void armLimit()
    {
        constexpr Duration slice = std::chrono::seconds(5);
        // A limit of 12 s is waited for as 5, 5 and 2 s. If the computer sleeps past the deadline
        // during the first slice, the read ends with that slice instead of waiting out the other 7
        // s. A deadline already passed gives a wait of zero, not a negative one.
        const Duration wait = std::clamp(std::min(deadline - continuousNow(), timeLeft), Duration::zero(), slice);
        limit.arm(wait, [self = shared_from_this(), wait] {
            self->timeLeft -= wait;
            if (self->timeLeft > Duration::zero() && self->continuousNow() < self->deadline)
                return self->armLimit();
            // Stopping ends a pending announcement and lets a pending request fail.
            if (OpenCodeServer* live = self->liveServer())
                live->stop();
            self->settle(std::unexpected(OpenCodeServer::Failure::timedOut));
        });
    }

    bool settled() const { return !done; }
    void settle(std::expected<std::vector<InstalledAIModel>, OpenCodeServer::Failure> result)
    {
        // Taking the callback out first makes settled() true before anything else happens, so
        // later or nested outcomes are dropped and the caller hears once.
        auto finish = std::exchange(done, nullptr);
        if (!finish)
            return;
        limit.cancel();
        pause.cancel();
        finish(std::move(result));
    }
    OpenCodeServer* liveServer() const { return serverAlive.expired() ? nullptr : server; }

    void pollPlugins()
    {
        OpenCodeServer* live = liveServer();
        // With the server gone this returns without settling; the limit, which is still armed,
        // then ends the read.
        if (settled() || !live)
            return;
        live->get(appending(base, QStringLiteral("api/plugin")),
                  [self = shared_from_this()](std::expected<QByteArray, OpenCodeServer::Failure> body) {
                      self->pluginsArrived(std::move(body));
                  });
    }
    void pluginsArrived(std::expected<QByteArray, OpenCodeServer::Failure> body)
    {
        // The limit may have settled the read while the request was under way.
        if (settled())
            return;
        if (!body) {
            settle(std::unexpected(body.error()));
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(*body);
        if (!document.isObject() || !document.object().value(QLatin1String("data")).isArray()) {
            settle(std::unexpected(OpenCodeServer::Failure::decoding));
            return;
        }
        // An empty list is taken as not ready yet and asked for again 50 ms after the reply. The
        // attempts are not counted, so the limit is what ends a list that stays empty.
        if (document.object().value(QLatin1String("data")).toArray().isEmpty()) {
            pause.arm(pluginPollPause, [self = shared_from_this()] { self->pollPlugins(); });
            return;
        }
        OpenCodeServer* live = liveServer();
        if (!live) {
            settle(std::unexpected(OpenCodeServer::Failure::cancelled));
            return;
        }
        live->get(appending(base, QStringLiteral("api/model")),
                  [self = shared_from_this()](std::expected<QByteArray, OpenCodeServer::Failure> models) {
                      if (!models)
                          self->settle(std::unexpected(models.error()));
                      else
                          self->settle(openCodeModels(decodeUtf8Strictly(*models)));
                  });
    }
};

} // namespace

// The server may be destroyed while the read runs, but the scheduler has to outlive it. The clock
// can be supplied by the caller and must be one that counts sleep, as the deadline is measured on
// it.
void openCodeCatalogModels(OpenCodeServer& server, Scheduler& scheduler, Duration limit,
                           std::function<void(std::expected<std::vector<InstalledAIModel>, OpenCodeServer::Failure>)> done,
                           std::function<Duration()> continuousNow)
{
    auto read = std::make_shared<CatalogRead>();
    read->server = &server;
    read->serverAlive = server.lifetime();
    read->scheduler = &scheduler;
    read->limit.setScheduler(scheduler);
    read->pause.setScheduler(scheduler);
    read->done = std::move(done);
    // Holds the read until it settles (settling cancels it) or the limit passes.
    read->continuousNow = continuousNow ? std::move(continuousNow) : continuousClockNow;
    read->deadline = read->continuousNow() + limit;
    read->timeLeft = limit;
    // Comes after the clock, the deadline, the time left and the scheduler are set, because it
    // uses them at once. From here on the limit also covers the wait for the address.
    read->armLimit();
    // The answer never comes synchronously, even from a server that has already announced.
    scheduler.schedule(Duration::zero(), [read] {
        OpenCodeServer* live = read->liveServer();
        if (read->settled())
            return;
        if (!live) {
            read->settle(std::unexpected(OpenCodeServer::Failure::cancelled));
            return;
        }
        live->ready([read](std::expected<QUrl, OpenCodeServer::Failure> base) {
            if (!base) {
                read->settle(std::unexpected(base.error()));
                return;
            }
            // Needed before the first poll, which builds its request address from it.
            read->base = *base;
            read->pollPlugins();
        });
    });
}

} // namespace kv
