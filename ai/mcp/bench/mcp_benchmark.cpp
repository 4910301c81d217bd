// The MCP client and the Codex launch against their peers, run in the same session. Not run by CI.
//
// - Echo over standard I/O: npm's server-everything started by our connection, its "echo" tool
//   called one call after another; the peer is the MCP SDK's own client (sdk_echo_client.mjs)
//   starting the same server the same way. Median and p99 of the call round trip.
// - Echo over Streamable HTTP: one server-everything on 127.0.0.1, reached by our connection
//   and then by the SDK's HTTP client. Median round trip.
// - Codex launch: from start() to the answer of "initialize" (the server listing first, then
//   the app server), against the same fake run bare through pipes with the same arguments and
//   the same "initialize" line.
// - 1,000 tools with 2 KB schemas over ten servers made into the model's offer of tools, within
//   one 60 Hz frame.

#include "ai/codex/codex_app_server_client.h"
#include "ai/mcp/mcp_server_manager.h"
#include "ai/mcp/mcp_tool_bridge.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv;
using namespace std::chrono_literals;

namespace {

// Both echo series use this count and the warm-up below. They also go to the SDK client on its
// command line, so the two sides discard and measure the same number of calls.
constexpr int echoRounds = 300;
constexpr int echoWarmup = 30;
// Each launch loop runs two more rounds than this and drops them: 17 rounds give 15 samples.
constexpr int launchRounds = 15;

const QString modules = QStringLiteral(KV_MCP_REFERENCE_MODULES);
// The one executable serves both transports, chosen by its first argument. main checks that it
// exists before either echo benchmark starts.
const QString everything = modules + QStringLiteral("/.bin/mcp-server-everything");

// Runs the event loop until `done` holds or `timeout` passes.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s)
{
    // A condition that already holds returns without entering the event loop. Otherwise `done` is
    // called again on each tick, so it has to be cheap and must bear being called many times.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    // Polling can notice the condition about a millisecond late. Code that measures therefore
    // reads its stopwatch inside the callback, not after this function returns.
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The loop is the receiver, so a timeout still pending when the loop is destroyed is dropped
    // with it.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    // Asked once more, so a condition that came true just as the timeout fired still counts as
    // success.
    return done();
}

MCPStdioTransport::Environment processEnvironment()
{
    MCPStdioTransport::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment[name] = system.value(name);
    return environment;
}

// Owns what a connection works with. The connection is handed pointers to the launcher and
// scheduler, so a Client has to outlive it; the benchmarks declare the Client first for that
// reason. Member order matters too: the launcher takes the scheduler and the secrets take the
// keyring, so each must be built after what it uses.
struct Client {
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    MemorySecretStore keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, "com.lornquist.kestrova.mcp-secrets")};

    std::unique_ptr<MCPServerConnection> connect(MCPTransportKind transport)
    {
        // The slug is set by hand because this server never passes through a settings store.
        MCPServer server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("Everything");
        server.slug = QStringLiteral("everything");
        server.transport = std::move(transport);
        MCPTransportContext context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        context.searchEnvironment = processEnvironment();
        context.processEnvironment = context.searchEnvironment;
        auto connection = MCPServerManager::connectionMaker(secrets, context)(server);
        connection->connect();
        // Only the ready state ends the wait early. A connection that gets into any other state
        // uses up the default 60 seconds, then the caller gets null.
        if (!spinUntil([&] { return connection->status()->kind == MCPServerStatus::Kind::ready; }))
            return nullptr;
        return connection;
    }
};

// Wall milliseconds of each measured echo call; empty when a call failed.
std::vector<double> ourEchoes(MCPServerConnection& connection)
{
    // Calls are strictly sequential, the next one made only after the last was answered, so the
    // figures are latency and not throughput.
    std::vector<double> times;
    for (int i = 0; i < echoWarmup + echoRounds; ++i) {
        QEventLoop loop;
        bool done = false, ok = false;
        double ms = 0;
        // Started before the arguments are built, so making the JSON of the request is part of the
        // measured time.
        bench::Stopwatch watch;
        connection.callTool(QStringLiteral("echo"), QJsonObject{{"message", QStringLiteral("round %1").arg(i)}},
                            [&](MCPToolCallResult result) {
                                // Read first thing in the callback, which keeps leaving the event
                                // loop out of the figure.
                                ms = watch.wallMs();
                                ok = result.has_value();
                                done = true;
                                loop.quit();
                            });
        // The answer may come before callTool returns. Quitting a loop that is not yet running has
        // no effect, so entering it then would sit out the full timeout.
        if (!done) {
            QTimer::singleShot(60s, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // One failed or unanswered call, even during warm-up, throws away the whole series.
        // Callers take an empty vector as failure.
        if (!ok)
            return {};
        // With 30 warm-up calls and 300 rounds, i runs from 0 to 329 and the samples come from 30
        // to 329, exactly 300 of them.
        if (i >= echoWarmup)
            times.push_back(ms);
    }
    return times;
}

// `target` is the tail of the SDK client's command line: the transport word, then the server
// command with its argument for stdio, or the URL for HTTP. The times are those the client prints
// as a JSON array. Output that is no such array yields an empty vector, the same as a failed run.
std::vector<double> peerEchoes(const QStringList& target)
{
    QProcess node;
    node.start(QStringLiteral("node"), QStringList{QStringLiteral(KV_MCP_SDK_CLIENT), modules, QString::number(echoRounds),
                                                   QString::number(echoWarmup)} + target);
    // Blocks without running our event loop, for at most five minutes over the whole series. A
    // node that cannot be started also ends up here.
    if (!node.waitForFinished(300000) || node.exitCode() != 0) {
        std::fprintf(stderr, "the SDK client failed: %s\n", node.readAllStandardError().constData());
        return {};
    }
    std::vector<double> times;
    for (const QJsonValue value : QJsonDocument::fromJson(node.readAllStandardOutput()).array())
        times.push_back(value.toDouble());
    return times;
}

void benchStdio()
{
    const char* what = "echo over standard I/O (server-everything; the MCP SDK's client)";
    Client client;
    auto connection = client.connect(MCPTransportKind{MCPTransportKind::Stdio{everything, {QStringLiteral("stdio")}, {}}});
    const std::vector<double> ours = connection ? ourEchoes(*connection) : std::vector<double>{};
    // Ours is told to disconnect before the peer starts its own server, so that the two are not
    // measured against each other's load.
    if (connection)
        connection->disconnect();
    const std::vector<double> peer = peerEchoes({QStringLiteral("stdio"), everything, QStringLiteral("stdio")});
    // Checked before any median is taken, since an empty series has none. When both sides failed,
    // the message names ours.
    if (ours.empty() || peer.empty()) {
        bench::reportFailure(what, ours.empty() ? "our calls failed" : "the SDK client failed");
        return;
    }
    const double om = bench::median(ours), pm = bench::median(peer);
    const double o99 = bench::percentile(ours, 0.99), p99 = bench::percentile(peer, 0.99);
    std::printf("stdio echo: ours median %.3f ms p99 %.3f ms; SDK median %.3f ms p99 %.3f ms\n", om, o99, pm, p99);
    bench::reportRow("echo round trip over standard I/O, median (MCP SDK client)", bench::Figure{om, "ms"},
                     bench::Figure{pm, "ms"}, "<= 1.0x", om <= pm);
    // The tail gets 20% of slack where the median gets none: a peer p99 of 2.0 ms lets ours reach
    // 2.4 ms.
    bench::reportRow("echo round trip over standard I/O, p99 (MCP SDK client)", bench::Figure{o99, "ms"},
                     bench::Figure{p99, "ms"}, "<= 1.2x", o99 <= 1.2 * p99);
}

void benchHTTP()
{
    const char* what = "echo over Streamable HTTP (server-everything; the MCP SDK's HTTP client)";
    QTcpServer probe;
    // Port 0 makes the system pick a free port. The probe is closed once the number is known,
    // because the server has to bind that same port, which it learns from PORT.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PORT"), QString::number(port));
    server.setProcessEnvironment(environment);
    // Merged, so the start-up line is found whichever of the two streams the server writes it to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(everything, {QStringLiteral("streamableHttp")});
    QByteArray said;
    // The output is gathered across polls because the word can arrive in pieces, such as "liste"
    // and then "ning". What was gathered also goes into the failure message.
    if (!spinUntil([&] {
            said += server.readAll();
            return said.contains("listening");
        })) {
        bench::reportFailure(what, "the server did not start: " + said.toStdString());
        return;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);
    Client client;
    auto connection = client.connect(MCPTransportKind{MCPTransportKind::HTTP{url, QString()}});
    const std::vector<double> ours = connection ? ourEchoes(*connection) : std::vector<double>{};
    if (connection)
        connection->disconnect();
    const std::vector<double> peer = peerEchoes({QStringLiteral("http"), url});
    // Stopped only after the peer's series, as both clients talk to this one process.
    server.terminate();
    server.waitForFinished(5000);
    if (ours.empty() || peer.empty()) {
        bench::reportFailure(what, ours.empty() ? "our calls failed" : "the SDK client failed");
        return;
    }
    const double om = bench::median(ours), pm = bench::median(peer);
    std::printf("HTTP echo: ours median %.3f ms p99 %.3f ms; SDK median %.3f ms p99 %.3f ms\n", om,
                bench::percentile(ours, 0.99), pm, bench::percentile(peer, 0.99));
    // Ours may be 10% slower here: a peer median of 2.00 ms allows 2.20 ms. The p99 values are
    // printed but not judged.
    bench::reportRow("echo round trip over Streamable HTTP, median (MCP SDK HTTP client)", bench::Figure{om, "ms"},
                     bench::Figure{pm, "ms"}, "<= 1.1x", om <= 1.1 * pm);
}

// One child run bare: spawn with pipes, write `input` (standard input stays open), read until
// `untilLine` lines have arrived or the output ends. Wall ms, or nothing when it failed.
std::optional<double> runBare(const std::string& executable, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, const QByteArray& input, int untilLine)
{
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. The copies that dup2 makes on
    // descriptors 0 and 1 do not carry the flag, so just those survive. A child that inherited
    // in[1] would hold its own input open and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    // The first entry is the program's own path, so `arguments` must not contain it. The pointers
    // borrow from the caller's strings, which stay alive through the spawn.
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is not redirected, so a message from the child appears in the benchmark's
    // own.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    bench::Stopwatch watch;
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends were closed in the parent just above. With out[1] still open here, read
    // would never report the end of output after the child exits.
    std::optional<double> result;
    if (failed == 0) {
        if (!input.isEmpty()) {
            const ssize_t written = ::write(in[1], input.constData(), size_t(input.size()));
            (void)written;
        }
        int lines = 0;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            // The end of output counts as success only for a caller that asked for it with 0. If a
            // line was awaited, an early end leaves the result empty and the run counts as failed.
            if (n <= 0) {
                if (untilLine == 0)
                    result = watch.wallMs();
                break;
            }
            for (ssize_t i = 0; i < n; ++i)
                lines += buffer[i] == '\n';
            // A read need not stop at a line's end, so newlines are added up over the chunks. With
            // untilLine 1, a first chunk without a newline leaves the count at 0 and the loop
            // reads on.
            if (untilLine > 0 && lines >= untilLine) {
                result = watch.wallMs();
                break;
            }
        }
    }
    ::close(in[1]);
    ::close(out[0]);
    if (failed == 0) {
        ::kill(pid, SIGTERM);
        // The wait reaps the child, so no zombie is left behind. Until then its process id stays
        // taken, even if it has already exited, so the signal cannot reach some other process.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return result;
}

void benchCodexLaunch()
{
    const char* what = "Codex launch to \"initialize\" answered (fake codex; the same run bare by pipes)";
    QTemporaryDir folder;
    const QString codex = folder.filePath(QStringLiteral("codex"));
    // Copied into the temporary folder because the script must be executable and stand under the
    // name "codex"; the source file stays untouched.
    if (!QFile::copy(QStringLiteral(KV_FAKE_CODEX_SCRIPT), codex)
        || !QFile::setPermissions(codex, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        bench::reportFailure(what, "the fake could not be installed");
        return;
    }
    const QString log = folder.filePath(QStringLiteral("log"));
    Environment environment = currentEnvironment();
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    std::vector<double> ours;
    for (int round = 0; round < launchRounds + 2; ++round) {
        // The first round logs what the fake was given, for the bare runs.
        if (round == 0)
            environment[QStringLiteral("FAKE_CODEX_LOG")] = log;
        else
            environment.erase(QStringLiteral("FAKE_CODEX_LOG"));
        CodexAppServerClient::Context context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        context.environment = environment;
        context.homeFolder = folder.path();
        // Answers at once with the fake's path, so no search for an installed program enters the
        // time.
        context.locate = [codex](InstalledAIKind, std::function<void(std::optional<QString>)> done) { done(codex); };
        auto client = CodexAppServerClient::create(std::nullopt, folder.filePath(QStringLiteral("Workspace")), context);
        client->launchSettings = [] { return InstalledAILaunch{}; };
        bool done = false;
        std::optional<CodexClientError> error;
        double ms = 0;
        // Started after the client is built, so only start() up to its callback is timed.
        bench::Stopwatch watch;
        client->start({}, [&](std::optional<CodexClientError> e) {
            ms = watch.wallMs();
            error = e;
            done = true;
        });
        if (!spinUntil([&] { return done; }) || error) {
            bench::reportFailure(what, "our launch failed");
            return;
        }
        // Round 0 also writes the log and round 1 is the first without it. Neither is kept.
        if (round >= 2)
            ours.push_back(ms);
        client->stop();
        // The condition never holds, so this simply runs the event loop for 50 ms. Events left
        // over from stop() are handled here rather than during the next round's measurement.
        spinUntil([] { return false; }, 50ms);
    }

    // The fake's two runs as our launch made them: the listing, then the app server and its
    // first line.
    QFile file(log);
    // The log holds one JSON object per line. An entry with "argv" marks a started process and one
    // with "received" a line it was sent. The empty piece after the last newline parses to an
    // empty object and matches neither.
    std::vector<std::vector<std::string>> runs;
    QByteArray initialize;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.contains(QStringLiteral("argv"))) {
                std::vector<std::string> arguments;
                for (const QJsonValue argument : entry.value(QStringLiteral("argv")).toArray())
                    arguments.push_back(argument.toString().toStdString());
                runs.push_back(std::move(arguments));
            } else if (entry.contains(QStringLiteral("received")) && initialize.isEmpty()) {
                // Only the first received message is kept, written compactly with a newline at its
                // end because messages are sent one to a line.
                initialize = QJsonDocument(entry.value(QStringLiteral("received")).toObject()).toJson(QJsonDocument::Compact) + '\n';
            }
        }
    // Two runs are needed because the loop below takes runs[0] as the listing and runs[1] as the
    // app server.
    if (runs.size() < 2 || initialize.isEmpty()) {
        bench::reportFailure(what, "the fake logged no launch to repeat");
        return;
    }
    std::vector<std::string> bareEnvironment;
    environment.erase(QStringLiteral("FAKE_CODEX_LOG"));
    // The form posix_spawn expects for its environment: one "NAME=value" string per variable.
    for (const auto& [key, value] : environment)
        bareEnvironment.push_back((key + QLatin1Char('=') + value).toStdString());
    std::vector<double> peer;
    for (int round = 0; round < launchRounds + 2; ++round) {
        // A single watch spans both processes, as our start() does. The times runBare returns
        // serve here only to tell success from failure.
        bench::Stopwatch watch;
        // The listing gets no input and is read to its end. The app server gets the initialize
        // line and is read up to its first answer line.
        const auto listing = runBare(codex.toStdString(), runs[0], bareEnvironment, {}, 0);
        const auto served = runBare(codex.toStdString(), runs[1], bareEnvironment, initialize, 1);
        if (!listing || !served) {
            bench::reportFailure(what, "the bare run failed");
            return;
        }
        if (round >= 2)
            peer.push_back(watch.wallMs());
    }
    const double o = bench::median(ours), p = bench::median(peer);
    std::printf("Codex launch: ours median %.2f ms p95 %.2f ms; bare median %.2f ms p95 %.2f ms\n", o,
                bench::percentile(ours, 0.95), p, bench::percentile(peer, 0.95));
    // The allowance is 15%: a bare median of 40 ms lets ours take up to 46 ms.
    bench::reportRow("Codex launch to initialize answered, median (the fake run bare by pipes)", bench::Figure{o, "ms"},
                     bench::Figure{p, "ms"}, "<= 1.15x", o <= 1.15 * p);
}

void benchOffer()
{
    // Settings live in memory and no connection is made, so the example.com addresses are only
    // data.
    MemoryUserDefaults defaults;
    MCPSettingsStore store{defaults};
    std::vector<MCPTool> tools;
    for (int s = 0; s < 10; ++s) {
        MCPServer server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("Server %1").arg(s);
        server.transport = MCPTransportKind{MCPTransportKind::HTTP{QStringLiteral("https://example.com/%1").arg(s), QString()}};
        store.save(server);
        // Read back because the slug comes from the stored copy; the local `server` never sets
        // one.
        const MCPServer saved = *store.server(server.id);
        for (int t = 0; t < 100; ++t) {
            // Sixteen properties of roughly 130 bytes each, name and punctuation included, come to
            // about 2.1 KB.
            QJsonObject properties;
            // About 2 KB of schema per tool.
            for (int p = 0; p < 16; ++p)
                properties.insert(QStringLiteral("parameter_%1").arg(p),
                                  QJsonObject{{"type", "string"},
                                              {"description", QStringLiteral("What parameter %1 of tool %2 means, in a sentence of "
                                                                             "ordinary length for a schema.").arg(p).arg(t)}});
            MCPTool tool;
            tool.serverID = saved.id;
            tool.serverSlug = saved.slug;
            tool.serverTitle = saved.name;
            tool.name = QStringLiteral("tool_%1").arg(t);
            tool.description = QStringLiteral("Does the thing number %1.").arg(t);
            tool.inputSchema = JSONValue::fromQJsonValue(QJsonObject{{"type", "object"}, {"properties", properties}});
            tools.push_back(std::move(tool));
        }
    }
    // Taken from the first tool and used only in the printed line, to show that the schemas have
    // the intended size.
    const qsizetype schemaBytes = QJsonDocument(tools.front().inputSchema.toQJsonValue().toObject()).toJson(QJsonDocument::Compact).size();
    std::vector<double> times;
    std::size_t offered = 0;
    for (int round = 0; round < 32; ++round) {
        bench::Stopwatch watch;
        const MCPToolOffer offer = MCPToolOffer::make(tools, store, std::nullopt);
        times.push_back(watch.wallMs());
        offered = offer.tools.size();
    }
    // Guards the timing: an offer that left tools out would look faster for having done less. Ten
    // servers with 100 tools each must give 1,000.
    if (offered != tools.size()) {
        bench::reportFailure("1,000 tools offered", "the offer holds " + std::to_string(offered) + " tools");
        return;
    }
    const double m = bench::median(times);
    std::printf("offer of %zu tools (%lld bytes of schema each): median %.2f ms p95 %.2f ms\n", offered,
                static_cast<long long>(schemaBytes), m, bench::percentile(times, 0.95));
    // One frame at 60 Hz lasts 1000 / 60, about 16.7 ms. There is no peer to compare with, hence
    // the empty second figure.
    bench::reportRow("1,000 tools with 2 KB schemas offered, median", bench::Figure{m, "ms"}, std::nullopt, "<= 16.7 ms",
                     m <= 16.7);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without node or the reference server only the two echo benchmarks are skipped; the launch
    // and the offer are measured regardless.
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() || !QFile::exists(everything)) {
        bench::reportFailure("echo over standard I/O and HTTP", "node or the MCP reference servers are not installed");
    } else {
        benchStdio();
        benchHTTP();
    }
    benchCodexLaunch();
    benchOffer();
    // Zero even when a row missed its target or a failure was reported, so the outcome has to be
    // read from the output.
    return 0;
}
