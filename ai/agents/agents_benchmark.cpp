// The installed agents against their peers, run in the same session. Not run by CI.
//
// - A turn: from the `stream` call to the first text event, against the fake agent started bare
//   with the same input, to its first line.
// - Agent output: 1 KB JSON lines of a turn to stream events, against `jq -c .type` over the
//   same file. Both sides end when the last line has been handled.
// - A check (Grok: its version and its models), against the same two commands of the same fake
//   run by hyperfine.
// - The plan usage popup with two providers: built and painted offscreen within one 60 Hz frame.

#include "ai/agents/installed_ai_manager.h"
#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/agents/testdata/fake_agent.h"
#include "ai/usage/plan_usage_coordinator.h"
#include "ai/usage/plan_usage_monitor.h"
#include "ai/usage/plan_usage_section.h"
#include "ai/usage/plan_usage_tray.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"
#include "testing/manual_clock.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kv;
using namespace std::chrono_literals;

namespace {

// Rounds that count. The loops using these two add 2 warm-up rounds, so 30 means 32 turns.
constexpr int turnRounds = 30;
constexpr int checkRounds = 20;
constexpr int lineCount = 20000;

// Runs the event loop until `done` holds or `timeout` passes; the clocks stop in the handlers,
// so the loop's own waiting is not measured.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The loop is the timer's context object, so when the loop goes out of scope first, the
    // pending quit goes with it.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    // Asked once before the loop starts, so a condition that already holds costs no timer tick.
    if (done())
        return true;
    poll.start();
    loop.exec();
    // Asked again because the loop also ends on timeout; the answer tells the two apart.
    return done();
}

AIRequest userRequest()
{
    AIRequest request;
    request.instructions = QStringLiteral("Be brief.");
    AIMessage message;
    message.role = AIMessage::Role::user;
    message.text = QStringLiteral("hello");
    request.messages.push_back(message);
    return request;
}

// One line of Claude's streamed output, with its newline. The text goes into the JSON as it is,
// without escaping, so callers must pass text free of quotes, backslashes and control characters.
QByteArray claudeDelta(const QByteArray& text)
{
    return R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")" + text
           + "\"}}}\n";
}
// The line that closes a successful turn. The scripted Claude outputs below end with it.
const QByteArray claudeResult = R"({"type":"result","subtype":"success","is_error":false})" "\n";

// The fake started bare: spawn, write the user line, read to the first line of output. Wall ms.
std::optional<double> bareFirstLine(const QString& executable, const Environment& environment, const QByteArray& input)
{
    int in[2], out[2];
    // With O_CLOEXEC the child keeps only the copies made on 0 and 1, as dup2 clears the flag on
    // the copy. Otherwise the child would also hold the write end of its own input and could never
    // see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<std::string> env;
    for (const auto& [key, value] : environment)
        env.push_back((key + QLatin1Char('=') + value).toStdString());
    // The pointers are taken only after env is complete, since a growing vector may move its
    // strings. env must also live until the spawn has been made.
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    // posix_spawn finds the end of the list by this null.
    envp.push_back(nullptr);
    const std::string path = executable.toStdString();
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("-p"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Started right before the spawn, so process start counts here as it does in runTurn, while
    // preparing the environment and the pipes does not.
    bench::Stopwatch watch;
    pid_t pid = -1;
    // Gives the error number as its result. When it isn't 0 there is no child, so the reading and
    // the waiting below are both skipped.
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    std::optional<double> result;
    if (failed == 0) {
        const ssize_t written = ::write(in[1], input.constData(), size_t(input.size()));
        (void)written;
        char buffer[4096];
        // Reads until a chunk holds a newline. If the child ends without one, read gives 0 and the
        // result stays empty; that works because the parent has already closed its own copy of the
        // output's write end.
        for (;;) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            if (std::memchr(buffer, '\n', size_t(n))) {
                result = watch.wallMs();
                break;
            }
        }
    }
    ::close(in[1]);
    ::close(out[0]);
    // Reaped after the pipes are closed: a child still waiting for input then sees it end and can
    // exit, where waiting first could block for good. The time was taken earlier, so the child's
    // shutdown isn't in it.
    if (failed == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return result;
}

// The kind is fixed to Claude because both turn benchmarks feed Claude's line format. The
// executable is set outright, so a test agent stands in for the installed one.
std::shared_ptr<InstalledCLITurnRunner> makeRunner(InstalledCLIContext context, const QString& executable,
                                                   const QString& workspace)
{
    InstalledCLITurnRunner::Settings settings;
    settings.kind = InstalledAIKind::claude;
    settings.configuredExecutable = executable;
    settings.model = QStringLiteral("sonnet");
    settings.workspace = workspace;
    return InstalledCLITurnRunner::create(settings, context);
}

// Times count from just before the stream call. An empty one means that the event never came,
// which callers check before using the number.
struct TurnOutcome {
    std::optional<double> firstTextMs;
    std::optional<double> endMs;
    long long events = 0;
    bool succeeded = false;
};

// Runs one turn to its end and returns only once the runner is idle or 15 s have passed, so that
// rounds sharing a runner don't overlap.
TurnOutcome runTurn(InstalledCLITurnRunner& runner)
{
    TurnOutcome outcome;
    bool ended = false;
    bench::Stopwatch watch;
    auto stream = runner.stream(userRequest());
    stream->setHandlers(
        [&](const AIStreamEvent& event) {
            ++outcome.events;
            // Only the first text event sets the time; later ones just raise the count.
            if (event.kind == AIStreamEvent::Kind::text && !outcome.firstTextMs)
                outcome.firstTextMs = watch.wallMs();
        },
        [&](const std::optional<AIProviderError>& error) {
            outcome.endMs = watch.wallMs();
            outcome.succeeded = !error;
            if (error)
                std::fprintf(stderr, "turn failed: %s\n", qPrintable(error->message));
            ended = true;
        });
    spinUntil([&] { return ended; });
    // The handlers refer to locals of this function, so they are removed before it returns; a late
    // event would otherwise write to variables that are gone.
    stream->setHandlers(nullptr, nullptr);
    spinUntil([&] { return runner.isIdle(); }, 15s);
    return outcome;
}

void benchFirstText(InstalledCLIContext context, const QTemporaryDir& folder)
{
    testing::FakeAgent fake;
    // The script reads the user line before it answers, so the time covers the way in as well as
    // the way out: input written, one delta back, then the result line.
    fake.setScenario(QJsonArray{},
                     QJsonObject{{"steps", QJsonArray{QJsonObject{{"readLine", true}},
                                                      QJsonObject{{"out", QString::fromUtf8(claudeDelta("Hello"))}},
                                                      QJsonObject{{"out", QString::fromUtf8(claudeResult)}}}}});
    // context was passed by value, so the variable stays in this benchmark and doesn't reach the
    // next one.
    context.environment[QStringLiteral("KV_FAKE_AGENT_SCENARIO")] = fake.scenarioPath();
    const QString executable = fake.executable(QStringLiteral("claude"));
    auto runner = makeRunner(context, executable, folder.filePath(QStringLiteral("workspace")));
    const QByteArray input = R"({"type":"user","message":{"role":"user","content":"hello"}})" "\n";
    std::vector<double> ours, peer;
    // Each round runs both sides one after the other, so a machine that slows down midway affects
    // both medians alike.
    for (int round = 0; round < turnRounds + 2; ++round) {
        const TurnOutcome outcome = runTurn(*runner);
        const std::optional<double> bare = bareFirstLine(executable, context.environment, input);
        if (round < 2)
            continue; // warm-up: the interpreter's files into the page cache
        if (!outcome.firstTextMs || !bare) {
            bench::reportFailure("stream call to first text event", "no text event or no line from the bare fake");
            return;
        }
        ours.push_back(*outcome.firstTextMs);
        peer.push_back(*bare);
    }
    const double o = bench::median(ours), p = bench::median(peer);
    std::printf("first text: ours median %.2f ms p95 %.2f ms; bare fake median %.2f ms p95 %.2f ms\n", o,
                bench::percentile(ours, 0.95), p, bench::percentile(peer, 0.95));
    // Passes when the runner adds at most 15 percent: with a bare median of 40 ms, ours may take
    // up to 46 ms.
    bench::reportRow("stream call to first text event, median (fake agent)", bench::Figure{o, "ms"}, bench::Figure{p, "ms"},
                     "<= 1.15x", o <= 1.15 * p);
}

void benchLines(InstalledCLIContext context, const QTemporaryDir& folder)
{
    // Lines of 1 KB: a delta whose text fills the line.
    const QByteArray shortest = claudeDelta("");
    QByteArray file;
    for (int i = 0; i < lineCount; ++i) {
        QByteArray text = QByteArray::number(i) + ' ';
        // shortest is the line around an empty text, newline included, so filling up the rest
        // makes each line exactly 1024 bytes. For i = 27 the text is "27 " followed by the letter
        // b, as 27 % 26 is 1. The number in front keeps the lines different from one another.
        text += QByteArray(1024 - shortest.size() - text.size(), 'a' + char(i % 26));
        file += claudeDelta(text);
    }
    file += claudeResult;
    const QString linesPath = folder.filePath(QStringLiteral("lines.jsonl"));
    const QString agentPath = folder.filePath(QStringLiteral("cat-agent"));
    {
        // The inner scope closes both files, and so flushes them, before the script is made
        // executable and run.
        QFile lines(linesPath);
        lines.open(QIODevice::WriteOnly);
        lines.write(file);
        // The agent reads its user line as a real one does, then prints the file.
        QFile agent(agentPath);
        agent.open(QIODevice::WriteOnly);
        // exec puts cat in the shell's place, so no shell stays around between cat and the runner.
        agent.write("#!/bin/sh\nread -r line\nexec cat '" + QFile::encodeName(linesPath) + "'\n");
    }
    // The script is started by its path, which needs the execute bit; a file made by QFile doesn't
    // have it.
    QFile::setPermissions(agentPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    // A missing tool is reported as a failure of this row alone, and the benchmarks after it still
    // run.
    if (jq.isEmpty()) {
        bench::reportFailure("1 KB agent lines to events", "jq is not installed (apt-get install jq)");
        return;
    }
    auto runner = makeRunner(context, agentPath, folder.filePath(QStringLiteral("workspace")));
    std::vector<double> ours, peer;
    // Six rounds, the first of them for warm-up, leave five values for each median.
    for (int round = 0; round < 6; ++round) {
        const TurnOutcome outcome = runTurn(*runner);
        std::string output;
        const bench::ChildRun run = bench::runChild({jq.toStdString(), "-c", ".type", linesPath.toStdString()}, &output);
        if (round == 0)
            continue;
        // Each delta should give at least one event, so a count below 20000 means lost lines.
        // Without this check a turn that dropped output would look fast.
        if (!outcome.succeeded || !outcome.endMs || outcome.events < lineCount || run.exitCode != 0) {
            bench::reportFailure("1 KB agent lines to events", "the turn or jq did not finish");
            return;
        }
        // The +1 is the result line. Times are in milliseconds: 20001 lines in 100 ms give 200010
        // lines/s.
        ours.push_back((lineCount + 1) / (*outcome.endMs / 1000.0));
        peer.push_back((lineCount + 1) / (run.wallMs / 1000.0));
    }
    const double o = bench::median(ours), p = bench::median(peer);
    std::printf("1 KB lines: ours %.0f lines/s, jq %.0f lines/s\n", o, p);
    // These are rates, so higher is better and the comparison runs the other way from the timed
    // rows.
    bench::reportRow("1 KB agent lines to events, median (jq -c .type)", bench::Figure{o, "/s"}, bench::Figure{p, "/s"},
                     ">= 1.0x", o >= p);
}

void benchCheck(ProcessChannelLauncher& launcher, Scheduler& scheduler, const QTemporaryDir& folder)
{
    const QString hyperfine = QStandardPaths::findExecutable(QStringLiteral("hyperfine"));
    if (hyperfine.isEmpty()) {
        bench::reportFailure("an agent check", "hyperfine is not installed (apt-get install hyperfine)");
        return;
    }
    testing::FakeAgent fake;
    // One entry of the fake's script: the agent, its single argument and the text to print. The
    // check and hyperfine both run against the same two entries.
    auto run = [](const char* argument, const char* output) {
        return QJsonObject{{"agent", "grok"},
                           {"args", QJsonArray{QString::fromLatin1(argument)}},
                           {"steps", QJsonArray{QJsonObject{{"out", QString::fromLatin1(output)}}}}};
    };
    fake.setScenario(QJsonArray{run("--version", "grok 0.1.9\n"), run("models", "* grok-4 (default)\n- grok-3\n")});

    InstalledAIManager::Dependencies d;
    // The manager gets plain pointers here; launcher and scheduler belong to main and outlive it.
    d.launcher = &launcher;
    d.scheduler = &scheduler;
    d.environment = currentEnvironment();
    d.environment[QStringLiteral("KV_FAKE_AGENT_SCENARIO")] = fake.scenarioPath();
    d.homeFolder = folder.path();
    d.managedMCPFile = folder.filePath(QStringLiteral("managed-mcp.json"));
    // Answers at once with the fake's path, so no search for an installed agent enters the
    // measured time.
    d.locate = [&fake](InstalledAIKind kind, std::function<void(std::optional<QString>)> done) {
        done(fake.executable(installedAICommandName(kind)));
    };
    d.cleanTitle = [](const QString& raw) -> std::optional<QString> { return raw; };
    InstalledAIManager manager(folder.filePath(QStringLiteral("support")), d);
    manager.setLaunchSettings([](InstalledAIKind) { return InstalledAILaunch{}; });

    std::vector<double> ours;
    for (int round = 0; round < checkRounds + 2; ++round) {
        bool done = false;
        double ms = 0;
        bench::Stopwatch watch;
        // The time is taken inside the callback, so the up to 1 ms until spinUntil next polls
        // isn't counted.
        manager.refresh(InstalledAIKind::grok, [&] {
            ms = watch.wallMs();
            done = true;
        });
        // A check that ended in any other phase may have stopped early, and its time would be too
        // good, so it ends the benchmark.
        if (!spinUntil([&] { return done; }) || manager.status(InstalledAIKind::grok).phase != InstalledAIStatus::Phase::ready()) {
            bench::reportFailure("an agent check (fake grok)", "the check did not end ready");
            return;
        }
        if (round >= 2)
            ours.push_back(ms);
    }

    // The same two commands, with the same environment, run by hyperfine without a shell.
    const QString json = folder.filePath(QStringLiteral("hyperfine.json"));
    const QString grok = fake.executable(QStringLiteral("grok"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KV_FAKE_AGENT_SCENARIO"), fake.scenarioPath());
    process.setProcessEnvironment(environment);
    process.start(hyperfine, {QStringLiteral("-N"), QStringLiteral("--warmup"), QStringLiteral("2"), QStringLiteral("--runs"),
                              QString::number(checkRounds), QStringLiteral("--export-json"), json,
                              grok + QStringLiteral(" --version"), grok + QStringLiteral(" models")});
    // The wait is in milliseconds, so hyperfine gets five minutes for its warm-up and measured
    // runs of both commands.
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        bench::reportFailure("an agent check (fake grok)", "hyperfine failed: " + process.readAllStandardError().toStdString());
        return;
    }
    QFile file(json);
    file.open(QIODevice::ReadOnly);
    double peer = 0;
    // hyperfine writes one result per command, in seconds. The medians are added because one check
    // covers both: 0.020 and 0.022 become 42 ms.
    for (const QJsonValue& result : QJsonDocument::fromJson(file.readAll()).object().value("results").toArray())
        peer += result.toObject().value("median").toDouble() * 1000.0;
    const double o = bench::median(ours);
    std::printf("check: ours median %.2f ms p95 %.2f ms; hyperfine medians summed %.2f ms\n", o,
                bench::percentile(ours, 0.95), peer);
    // A missing or unreadable result file leaves peer at 0, and the first condition turns that
    // into a failed row.
    bench::reportRow("agent check, median (fake grok; hyperfine of its two commands)", bench::Figure{o, "ms"},
                     bench::Figure{peer, "ms"}, "<= 1.1x", peer > 0 && o <= 1.1 * peer);
}

// A fixed moment for both the manual clock and the reset times, so the time left in each window is
// the same on every run.
WallTime base()
{
    return WallTime{} + 1756807200s;
}

PlanUsage::Window window(double percent, std::chrono::seconds resetsIn, const char* id, const char* title)
{
    PlanUsage::Window w{QString::fromLatin1(id), QString::fromLatin1(title), percent, 18000.0, std::nullopt};
    w.resetsAt = base() + resetsIn;
    return w;
}

// A usage source that answers inside the call itself, so the reading is there as soon as the
// scheduler has run the poll. Its data never changes, which is why the two setters can drop their
// callbacks.
class FixedChatGPT final : public ChatGPTUsageSource {
public:
    bool isTrackable() const override { return true; }
    bool isStarting() const override { return false; }
    void readUsage(CancellationToken, std::function<void(PlanUsageReading)> done) override
    {
        done(PlanUsageReading::of(PlanUsage{QStringLiteral("Plus"),
                                            {window(97, 1h, "codex/primary", "5-hour"), window(12, 100h, "codex/secondary", "Weekly")},
                                            PlanUsage::ResetCredit{QStringLiteral("c"), 2}}));
    }
    void consumeResetCredit(const PlanUsage::ResetCredit&,
                            std::function<void(std::expected<PlanUsage::ResetOutcome, QString>)> done) override
    {
        done(PlanUsage::ResetOutcome::reset);
    }
    void setOnUsage(std::function<void(const PlanUsage&, Duration)>) override {}
    void setOnChange(std::function<void()>) override {}
};

void benchPopup()
{
    testing::ManualClock clock{base()};
    // Nothing scheduled here runs by itself: work waits until runDue is called, which keeps
    // polling out of the timed part.
    testing::ManualScheduler scheduler{clock};
    PlanUsageMonitor::Dependencies dependencies;
    dependencies.clock = &clock;
    dependencies.scheduler = &scheduler;
    dependencies.continuousNow = [&clock] { return clock.elapsed(); };
    // No sleep observer is set, so the monitor depends only on the manual clock.
    dependencies.observeSleep = nullptr;
    PlanUsageMonitor monitor(dependencies);
    FixedChatGPT chatGPT;
    InstalledAIStatus claude;
    claude.phase = InstalledAIStatus::Phase::ready();
    claude.executable = QStringLiteral("/usr/bin/claude");
    claude.models = {InstalledAIModel{}};
    PlanUsageCoordinator::Host host;
    host.aiEnabled = [] { return true; };
    // The monitor polls only while the item or the alerts want it.
    host.usageMenuBarEnabled = [] { return true; };
    host.makeMenuBar = [](PlanUsageCoordinator& c) { return std::make_unique<PlanUsageTray>(c); };
    host.usageAlertsEnabled = [] { return false; };
    host.claudeStatus = [&claude] { return claude; };
    // Answers at once too, like the ChatGPT source, so neither provider needs the event loop.
    host.readClaudeUsage = [](CancellationToken, std::function<void(PlanUsageReading)> done) {
        done(PlanUsageReading::of(PlanUsage{QStringLiteral("Max"),
                                            {window(60, 2h + 30min, "five_hour", "5-hour"), window(84, 50h, "seven_day", "Weekly")},
                                            std::nullopt}));
    };
    host.showAISettings = [](const QString&) {};
    host.chatGPT = &chatGPT;
    PlanUsageCoordinator coordinator(monitor, host);
    coordinator.start();
    // Runs what start has scheduled. The providers are announced after that, and the second runDue
    // carries out the work this brings, so both readings are in before the first popup is built.
    scheduler.runDue();
    coordinator.providersChanged();
    scheduler.runDue();
    // With fewer than two entries the popup would have less to paint and the figure would be too
    // low.
    if (monitor.entries().size() != 2) {
        bench::reportFailure("plan usage popup paint",
                             "the monitor holds " + std::to_string(monitor.entries().size()) + " providers, not 2");
        return;
    }
    std::vector<double> frames;
    for (int round = 0; round < 60; ++round) {
        // The popup is built anew in each round, so the time covers construction, layout and
        // painting, and also the allocation of the canvas.
        bench::Stopwatch watch;
        PlanUsagePopup popup(coordinator);
        popup.adjustSize();
        // The image is sized in device pixels and then told its ratio, so painting in logical
        // units fills it exactly. A popup of 300 x 200 at ratio 2 needs 600 x 400 pixels.
        QImage canvas(popup.size() * popup.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(popup.devicePixelRatio());
        popup.render(&canvas);
        if (popup.findChildren<PlanUsageSection*>().size() != 2) {
            bench::reportFailure("plan usage popup paint", "the popup does not show both providers");
            return;
        }
        // The first three rounds are warm-up, which leaves 57 values. The time is read before the
        // popup is destroyed, so its teardown isn't part of the frame.
        if (round >= 3)
            frames.push_back(watch.wallMs());
    }
    const double p95 = bench::percentile(frames, 0.95);
    std::printf("popup build + paint: median %.2f ms, p95 %.2f ms\n", bench::median(frames), p95);
    // There is no peer to compare with, only the frame budget: 1000 ms / 60 is about 16.7 ms. The
    // p95 is judged rather than the median, so a few slow frames can fail the row.
    bench::reportRow("plan usage popup build + paint p95 (two providers, offscreen)", bench::Figure{p95, "ms"}, std::nullopt,
                     "<= 16.7 ms", p95 <= 16.7);
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is made, as its constructor loads the platform plugin.
    // With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Writing to an agent that has already exited then gives EPIPE instead of ending the
    // benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    // Declared before the scheduler and the launcher, so the folder is deleted only after both are
    // destroyed. The benchmarks share it, each using its own file names apart from the common
    // workspace folder.
    QTemporaryDir folder;
    QtScheduler scheduler(&app);
    LinuxProcessChannelLauncher launcher(scheduler);
    InstalledCLIContext context;
    context.launcher = &launcher;
    context.scheduler = &scheduler;
    context.environment = currentEnvironment();
    context.homeFolder = folder.path();
    context.managedMCPFile = folder.filePath(QStringLiteral("managed-mcp.json"));
    benchFirstText(context, folder);
    benchLines(context, folder);
    // Takes the launcher and the scheduler rather than the context, because it builds a manager
    // with its own dependencies.
    benchCheck(launcher, scheduler, folder);
    benchPopup();
    return 0;
}
