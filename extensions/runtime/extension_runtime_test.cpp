#include "extensions/runtime/extension_runtime.h"

#include "extensions/runtime/boot_config.h"
#include "platform/async.h"
#include "platform/termination_signals.h"
#include "platform/user_account.h"
#include "testing/event_loop.h"
#include "testing/resident_memory.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

// What the engine's full-collection timer reads first; exported by the library.
namespace WTF {
class MemoryPressureHandler {
public:
    static MemoryPressureHandler& singleton();
};
} // namespace WTF

namespace kv::extensions {
namespace {

struct Recorder : ExtensionRuntimeDelegate {
    std::vector<std::pair<QString, RenderTree>> renders;
    std::vector<QString> failures, finished;
    std::vector<int> depths;
    std::vector<std::pair<QString, QString>> logs;
    void didRender(ExtensionRuntime&, const QString& s, RenderTree t) override { renders.emplace_back(s, std::move(t)); }
    void didFail(ExtensionRuntime&, const QString&, const QString& m) override { failures.push_back(m); }
    void navigationDepthChanged(ExtensionRuntime&, const QString&, int d) override { depths.push_back(d); }
    void didFinish(ExtensionRuntime&, const QString& s) override { finished.push_back(s); }
    void didLog(ExtensionRuntime&, const QString& l, const QString& m) override { logs.emplace_back(l, m); }
    bool logged(const QString& text) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const auto& l) { return l.second.contains(text); });
    }
};

// Answers "echo" calls with their first argument, holds "hold" calls until released.
struct FakeHost : ExtensionHostAPI {
    std::vector<QString> calls;
    std::vector<HostCallReply> held;
    int resets = 0;
    void handle(const QString& ns, const QString& method, std::vector<RenderValue> args, CancellationToken,
                HostCallReply reply) override
    {
        calls.push_back(ns + u'.' + method);
        if (ns == QLatin1String("hold")) {
            held.push_back(std::move(reply));
        } else if (ns == QLatin1String("fail")) {
            reply(std::unexpected(QStringLiteral("No extension command is running.")));
        } else {
            reply(args.empty() ? std::optional<QJsonValue>() : std::optional<QJsonValue>(args[0].jsonObject()));
        }
    }
    void reset() override { ++resets; }
};

struct SyncModules : ExtensionSyncModules {
    int closes = 0;
    // Set on the runtime's thread by a script's "signal" call, while the main thread may be busy.
    std::atomic<int> signals = 0;
    QString call(const QString& module, const QString& function, const QString& args) override
    {
        if (module == QLatin1String("signal"))
            ++signals;
        return QStringLiteral(R"({"ok":true,"value":"%1.%2 %3"})").arg(module, function, QString(args).replace(u'"', u'\''));
    }
    void closeAllFiles() override { ++closes; }
    void interrupt() override {}
};

// A small stand-in for the runtime script: it records into globals and answers entry points.
constexpr char kScript[] = R"JS(
var H = __kestrovaHost;
var settled = [];
globalThis.__kestrova = {
  boot: function (config) { globalThis.config = JSON.parse(config); },
  start: function (session, source, path, folder, mode, launch) {
    globalThis.session = session;
    var fn = __kestrovaCompile(source, path);
    var module = { exports: {} };
    fn(module.exports, null, module, path, folder);
    module.exports.run(session, mode, folder, JSON.parse(launch));
  },
  dispatch: function (session, id, args, fromMenuBar) { handlers[id].apply(null, JSON.parse(args).concat([fromMenuBar])); },
  popNavigation: function (session) { return session === "pop" ? 1 : "1"; },
  runToastAction: function (token) { H.log("info", "toast " + token); },
  stop: function (session) { H.log("info", "stopped " + session); },
  settle: function (id, ok, payload) { H.log("info", "settle " + id + " " + ok + " [" + payload + "]"); },
  fireTimer: function (id) { H.log("info", "timer " + id); if (id === "throw") throw new Error("boom"); }
};
var handlers = {};
globalThis.compiledAtTop = typeof __kestrovaCompile("1", "/x.js");
)JS";

class ExtensionRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scriptPath = dir.filePath("runtime.js");
        writeScript(kScript);
    }
    void writeScript(const QByteArray& text)
    {
        QFile file(scriptPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    std::unique_ptr<ExtensionRuntime> make(std::chrono::milliseconds limit = 10s)
    {
        auto shims = std::make_unique<SyncModules>();
        modules = shims.get();
        auto runtime = std::make_unique<ExtensionRuntime>(host, std::move(shims), ExtensionRuntimeOptions{scriptPath, limit});
        runtime->setDelegate(&recorder);
        return runtime;
    }
    std::expected<void, RuntimeError> boot(ExtensionRuntime& runtime)
    {
        std::optional<std::expected<void, RuntimeError>> result;
        runtime.boot(ExtensionBootConfig::current(dir.path()), [&](auto r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(RuntimeError{RuntimeErrorKind::BootFailed, "timeout"}));
    }
    void start(ExtensionRuntime& runtime, const QString& body)
    {
        bool done = false;
        runtime.start(QStringLiteral("s1"), QStringLiteral("exports.run = function (session, mode, folder, launch) {\n") + body + u'}',
                      dir.filePath("cmd/index.js"), ExtensionCommandMode::NoView, QStringLiteral(R"({"a":1})"),
                      [&] { done = true; });
        ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    }
    void settle() { testing::spinFor(50ms); }

    QTemporaryDir dir;
    QString scriptPath;
    Recorder recorder;
    FakeHost host;
    SyncModules* modules = nullptr;
};

TEST_F(ExtensionRuntimeTest, BootFailuresAreReportedAndRetried)
{
    QFile::remove(scriptPath);
    auto runtime = make();
    auto missing = boot(*runtime);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description(), "RaycastRuntime.generated.js is missing from the app bundle.");

    writeScript("var e = new Error('top'); throw e;");
    auto thrown = boot(*runtime);
    ASSERT_FALSE(thrown);
    EXPECT_THAT(thrown.error().description().toStdString(),
                ::testing::StartsWith("The extension runtime failed to start: Error: top\n"));
    EXPECT_FALSE(runtime->isBooted());

    writeScript(kScript);
    ASSERT_TRUE(boot(*runtime));
    EXPECT_TRUE(runtime->isBooted());
    // A second boot keeps the context.
    writeScript("throw 1;");
    EXPECT_TRUE(boot(*runtime));
}

// The threads of this process named as the runtime names its thread.
int runtimeThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "com.kestrova.ex")
            ++count;
    }
    return count;
}

// The program makes its runtime as it starts: the runtime's thread starts with the first work
// queued for it, and a runtime that never ran anything goes without one.
TEST_F(ExtensionRuntimeTest, TheThreadStartsWithTheFirstWorkAndAnUnusedRuntimeGoesWithoutOne)
{
    // Runtimes of earlier tests in this process have ended theirs.
    ASSERT_TRUE(testing::waitUntil([] { return runtimeThreads() == 0; }, 30s));
    {
        auto unused = make();
        EXPECT_EQ(runtimeThreads(), 0);
        EXPECT_FALSE(unused->isBooted());
    }
    auto runtime = make();
    EXPECT_EQ(runtimeThreads(), 0);
    ASSERT_TRUE(boot(*runtime));
    // At least the runtime's own: threads the engine starts from it (its collector, when told to
    // collect continuously) inherit its name.
    EXPECT_GE(runtimeThreads(), 1);
    EXPECT_TRUE(runtime->isBooted());
    runtime.reset();
    // The thread's work is done when the runtime goes; the system thread ends right after.
    EXPECT_TRUE(testing::waitUntil([] { return runtimeThreads() == 0; }, 30s));
}

TEST_F(ExtensionRuntimeTest, ReportsReachTheDelegateAndTextKeepsNulAndEveryPlane)
{
    auto runtime = make();
    ASSERT_TRUE(boot(*runtime));
    start(*runtime, R"JS(
        __kestrovaHost.log("info", "a\u0000b " + typeof globalThis.config.node.env.PATH + " " + compiledAtTop + " " + folder + " " + mode + " " + launch.a);
        __kestrovaHost.render(session, JSON.stringify({children: [{id: 1, type: "__screen", props: {}, children: [{id: 2, type: "Detail", props: {markdown: "\u00e9\u0000\u4e2d\ud83d\ude00"}, children: []}]}]}));
        __kestrovaHost.render(session, "not json");
        ["3", "+2", "", "word"].forEach(function (d) { __kestrovaHost.navigationDepthChanged(session, d); });
        __kestrovaHost.failed(session, "bad");
        __kestrovaHost.finished(session);
    )JS");
    settle();
    ASSERT_FALSE(recorder.logs.empty());
    EXPECT_EQ(recorder.logs[0].second, QStringLiteral("a") + QChar(0) + QStringLiteral("b string undefined ") + dir.filePath("cmd") + " no-view 1");
    ASSERT_EQ(recorder.renders.size(), 1u);
    EXPECT_EQ(recorder.renders[0].second.rootElement()->string("markdown"), QStringLiteral("\u00e9") + QChar(0) + QString::fromUtf8("\u4e2d\U0001F600"));
    EXPECT_TRUE(recorder.logged("Could not decode the render tree for s1."));
    EXPECT_THAT(recorder.depths, ::testing::ElementsAre(3, 2, 1, 1));
    EXPECT_THAT(recorder.failures, ::testing::ElementsAre("bad"));
    EXPECT_THAT(recorder.finished, ::testing::ElementsAre("s1"));
}

// A script that renders faster than the interface takes its renders (here the main thread does
// not run at all meanwhile) leaves the interface one tree to draw, the newest, not a backlog of
// every frame in memory; what it reported around the renders keeps its order.
TEST_F(ExtensionRuntimeTest, RendersTheInterfaceIsBehindOnCollapseIntoTheNewest)
{
    auto runtime = make(120s);
    ASSERT_TRUE(boot(*runtime));
    runtime->start(QStringLiteral("s1"), QStringLiteral(R"JS(exports.run = function (session) {
        var big = new Array(256 * 1024 + 1).join("x");
        var frame = function (n) {
          return JSON.stringify({children: [{id: 1, type: "__screen", props: {}, children: [
            {id: 2, type: "Detail", props: {markdown: "frame " + n + " " + big}, children: []}]}]});
        };
        __kestrovaHost.render(session, frame(0));
        __kestrovaHost.log("info", "first shown");
        __kestrovaHost.invokeSync("signal", "", "");
        for (var n = 1; n <= 600; ++n)
          __kestrovaHost.render(session, frame(n));
        __kestrovaHost.finished(session);
        __kestrovaHost.render(session, frame(601));
        __kestrovaHost.invokeSync("signal", "", "");
    })JS"), dir.filePath("cmd/index.js"), ExtensionCommandMode::View, QStringLiteral("{}"), [] {});
    // The main thread stays away from its events until the script is done, as one busy drawing would.
    const auto waitForSignals = [&](int count) {
        QElapsedTimer waited;
        waited.start();
        while (modules->signals.load() < count && waited.elapsed() < 60'000)
            std::this_thread::sleep_for(5ms);
        return modules->signals.load() >= count;
    };
    ASSERT_TRUE(waitForSignals(1));
    const qint64 before = testing::residentBytesOfThisProcess();
    ASSERT_TRUE(waitForSignals(2));
    const qint64 grown = testing::residentBytesOfThisProcess() - before;
    // 600 frames of half a megabyte of text each would hold 300 MB.
    EXPECT_LT(grown, qint64(100) << 20) << grown;

    ASSERT_TRUE(testing::waitUntil([&] { return recorder.renders.size() >= 3u; }));
    settle();
    const auto markdown = [&](std::size_t i) { return recorder.renders[i].second.rootElement()->string("markdown").value_or(QString()).left(12); };
    ASSERT_EQ(recorder.renders.size(), 3u);
    EXPECT_EQ(markdown(0), "frame 0 xxxx");
    EXPECT_EQ(markdown(1), "frame 600 xx");
    EXPECT_EQ(markdown(2), "frame 601 xx");
    EXPECT_TRUE(recorder.logged("first shown"));
    EXPECT_THAT(recorder.finished, ::testing::ElementsAre("s1"));
}

TEST_F(ExtensionRuntimeTest, HostCallsSettleUnlessTheRuntimeWasReset)
{
    auto runtime = make();
    ASSERT_TRUE(boot(*runtime));
    start(*runtime, R"JS(
        __kestrovaHost.invoke("c1", "echo", "x", JSON.stringify(["hi", 2]));
        __kestrovaHost.invoke("c2", "echo", "x", "{not an array}");
        __kestrovaHost.invoke("c3", "fail", "x", "[]");
        __kestrovaHost.invoke("c4", "echo", "x", "[null]");
        __kestrovaHost.log("info", __kestrovaHost.invokeSync("fs", "exists", "[\"/tmp\"]"));
    )JS");
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.logs.size() >= 5; }));
    EXPECT_TRUE(recorder.logged("settle c1 true [\"hi\"]"));
    EXPECT_TRUE(recorder.logged("settle c2 true []"));
    EXPECT_TRUE(recorder.logged("settle c3 false [No extension command is running.]"));
    EXPECT_TRUE(recorder.logged("settle c4 true []"));
    EXPECT_TRUE(recorder.logged("fs.exists ['/tmp']"));

    // Two held calls: drain waits for both; a reset drops their late answers.
    start(*runtime, R"JS(
        __kestrovaHost.invoke("h1", "hold", "x", "[]");
        __kestrovaHost.invoke("h2", "hold", "x", "[]");
    )JS");
    ASSERT_TRUE(testing::waitUntil([&] { return host.held.size() == 2; }));
    bool drained = false;
    runtime->drainHostCalls([&] { drained = true; });
    host.held[0](std::optional<QJsonValue>(QJsonValue(1)));
    settle();
    EXPECT_FALSE(drained);
    host.held[1](std::optional<QJsonValue>(QJsonValue(2)));
    ASSERT_TRUE(testing::waitUntil([&] { return drained; }));

    start(*runtime, R"JS(__kestrovaHost.invoke("late", "hold", "x", "[]");)JS");
    ASSERT_TRUE(testing::waitUntil([&] { return host.held.size() == 3; }));
    bool drainedByReset = false;
    runtime->drainHostCalls([&] { drainedByReset = true; });
    runtime->reset();
    ASSERT_TRUE(testing::waitUntil([&] { return drainedByReset && host.resets == 1; }));
    EXPECT_EQ(modules->closes, 1);
    host.held[2](std::optional<QJsonValue>(QJsonValue(3)));
    settle();
    EXPECT_FALSE(recorder.logged("settle late"));
    EXPECT_FALSE(runtime->isBooted());
}

TEST_F(ExtensionRuntimeTest, TimersFireRepeatAndClear)
{
    auto runtime = make();
    ASSERT_TRUE(boot(*runtime));
    start(*runtime, R"JS(
        __kestrovaHost.startTimer("once", 0, false);
        __kestrovaHost.startTimer("replaced", 5, false);
        __kestrovaHost.startTimer("replaced", 10000, false);
        __kestrovaHost.startTimer("tick", 1, true);
        __kestrovaHost.startTimer("cleared", 5, false);
        __kestrovaHost.clearTimer("cleared");
        __kestrovaHost.clearTimer("unknown");
        __kestrovaHost.startTimer("throw", 0, false);
    )JS");
    ASSERT_TRUE(testing::waitUntil([&] {
        return std::count_if(recorder.logs.begin(), recorder.logs.end(), [](auto& l) { return l.second == "timer tick"; }) >= 3;
    }));
    settle();
    EXPECT_TRUE(recorder.logged("timer once"));
    EXPECT_FALSE(recorder.logged("timer replaced"));
    EXPECT_FALSE(recorder.logged("timer cleared"));
    // An exception in a timer becomes an error log with its stack.
    EXPECT_TRUE(std::any_of(recorder.logs.begin(), recorder.logs.end(), [](auto& l) {
        return l.first == "error" && l.second.startsWith("Error: boom\n");
    }));
    runtime->reset();
    // The ending is queued on the runtime's thread, which a loaded machine can leave behind
    // any fixed wait; its ticks already sent still arrive before the count.
    EXPECT_FALSE(runtime->isBooted());
    settle();
    const auto ticks = recorder.logs.size();
    settle();
    EXPECT_EQ(recorder.logs.size(), ticks);
}

TEST_F(ExtensionRuntimeTest, EntryPointsAnswer)
{
    auto runtime = make();
    std::optional<bool> before;
    runtime->popNavigation("x", [&](bool popped) { before = popped; });
    ASSERT_TRUE(testing::waitUntil([&] { return before.has_value(); }));
    EXPECT_FALSE(*before);

    ASSERT_TRUE(boot(*runtime));
    std::optional<bool> number, text;
    runtime->popNavigation("pop", [&](bool popped) { number = popped; });
    runtime->popNavigation("other", [&](bool popped) { text = popped; });
    ASSERT_TRUE(testing::waitUntil([&] { return number && text; }));
    EXPECT_TRUE(*number); // the number 1 reads "1"
    EXPECT_TRUE(*text);
    bool stopped = false;
    runtime->runToastAction("tok");
    runtime->stop("s9", [&] { stopped = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return stopped && recorder.logged("stopped s9"); }));
    EXPECT_TRUE(recorder.logged("toast tok"));
}

TEST_F(ExtensionRuntimeTest, OneVisitLaunchesBootsReadsAndStartsAndAResetLeavesNothingBehind)
{
    auto runtime = make();
    using Result = std::expected<ExtensionRuntime::LaunchResult, RuntimeError>;
    const QString command = dir.filePath("cmd/index.js");
    auto launch = [&](const QString& session, std::function<bool()> wanted = {}) {
        std::optional<Result> result;
        runtime->bootAndStart(ExtensionBootConfig::current(dir.path()), {session, command, 1 << 20, ExtensionCommandMode::NoView, "{}"},
                              std::move(wanted), [&](Result r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(RuntimeError{RuntimeErrorKind::BootFailed, "timeout"}));
    };
    EXPECT_EQ(launch("none"), ExtensionRuntime::LaunchResult::scriptUnreadable);
    QDir().mkpath(dir.filePath("cmd"));
    QFile file(command);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"JS(exports.run = function (session) {
        __kestrovaHost.log("info", session + " saw " + typeof globalThis.leftover + " in " + config.node.cwd);
        __kestrovaHost.log("info", session + " runs as " + config.node.username);
        globalThis.leftover = 1;
    };)JS");
    file.close();
    // Given up before it ran: nothing starts.
    EXPECT_EQ(launch("dropped", [] { return false; }), ExtensionRuntime::LaunchResult::givenUp);
    EXPECT_FALSE(recorder.logged("dropped saw undefined in " + dir.path()));

    EXPECT_EQ(launch("first"), ExtensionRuntime::LaunchResult::started);
    EXPECT_TRUE(recorder.logged("first saw undefined in " + dir.path()));
    // The account's name, looked up as the runtime booted.
    const std::optional<QString> account = userAccountName();
    ASSERT_TRUE(account);
    EXPECT_TRUE(recorder.logged("first runs as " + *account));
    // The context made ready while nothing ran is a fresh one, booted with the next launch's
    // configuration.
    runtime->reset();
    EXPECT_EQ(launch("second"), ExtensionRuntime::LaunchResult::started);
    EXPECT_TRUE(recorder.logged("second saw undefined in " + dir.path()));
    // A booted runtime is reused as it is.
    EXPECT_EQ(launch("third"), ExtensionRuntime::LaunchResult::started);
    EXPECT_TRUE(recorder.logged("third saw number in " + dir.path()));
}

// A script the time limit stops cannot say so itself: its session fails with the reason, once,
// whether it ran away as the command started or in one of its handlers. An ordinary exception
// stays a log line, as the command reports its own failures.
TEST_F(ExtensionRuntimeTest, RunawayScriptIsTerminatedAndTheRuntimeStaysUsable)
{
    auto runtime = make(300ms);
    ASSERT_TRUE(boot(*runtime));
    start(*runtime, "for (;;) {}");
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.logs.empty() && !recorder.failures.empty(); }));
    EXPECT_EQ(recorder.logs[0].first, "error");
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(recorder.failures[0].contains("without a pause and was stopped")) << recorder.failures[0].toStdString();
    start(*runtime, R"JS(handlers.spin = function () { for (;;) {} }; handlers.boom = function () { throw new Error("boom"); };)JS");
    bool dispatched = false;
    runtime->dispatch(QStringLiteral("s1"), QStringLiteral("boom"), QStringLiteral("[]"), false, [&] { dispatched = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return dispatched; }));
    runtime->dispatch(QStringLiteral("s1"), QStringLiteral("spin"), QStringLiteral("[]"), false);
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.failures.size() == 2u; }));
    settle();
    EXPECT_EQ(recorder.failures.size(), 2u);
    EXPECT_TRUE(recorder.logged("boom"));
    runtime->reset();
    ASSERT_TRUE(boot(*runtime));
    start(*runtime, R"JS(__kestrovaHost.finished(session);)JS");
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.finished.empty(); }));
}

// A command running away: stopping its session or resetting the runtime only queues the work
// behind the script, so the main thread (the interface) goes on at once. A quit then ends within
// its own bound rather than the script's time limit: the runtime's going away leaves the thread
// to the process's end and says so, so that the process ends without running its exit handlers
// under the engine. The quit's span holds for good, so it runs in a process of its own.
TEST_F(ExtensionRuntimeTest, ARunawayCommandHoldsNeitherTheInterfaceNorTheQuit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitWhileTheCommandSpins = [this] {
        // Far beyond any bound of the quit's.
        auto runtime = make(10min);
        if (!boot(*runtime))
            ::_exit(2);
        runtime->start(QStringLiteral("s1"),
                       QStringLiteral(R"JS(exports.run = function () { __kestrovaHost.log("info", "spinning"); for (;;) {} };)JS"),
                       dir.filePath("cmd/index.js"), ExtensionCommandMode::NoView, QStringLiteral("{}"));
        if (!testing::waitUntil([&] { return recorder.logged("spinning"); }))
            ::_exit(3);
        QElapsedTimer asked;
        asked.start();
        runtime->stop(QStringLiteral("s1"));
        runtime->reset();
        bool mainThreadRan = false;
        QTimer::singleShot(0, [&] { mainThreadRan = true; });
        if (!testing::waitUntil([&] { return mainThreadRan; }, 5s) || asked.elapsed() > 5000)
            ::_exit(4);
        // The program's quit, as its main role and entry go; a quit held past its bound ends with
        // a status of its own.
        quitIsUnderWay(20s, 5);
        runtime.reset();
        if (waitForBackgroundWork(quitWaitDeadline(2s)))
            ::_exit(6); // the thread still inside the script went unreported
        endQuitNow(0);
    };
    EXPECT_EXIT(quitWhileTheCommandSpins(), ::testing::ExitedWithCode(0), "");

    auto runtime = make();
    ASSERT_TRUE(boot(*runtime));
    start(*runtime, R"JS(__kestrovaHost.finished(session);)JS");
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.finished.empty(); }));
}

// A runaway command closed from the palette: its runtime goes at once and the main thread goes on
// (the palette answers the next key) while the script still spins; the thread ends by itself at
// the script's time limit, and its core with it.
TEST_F(ExtensionRuntimeTest, ARunawayRuntimeGoesWithoutHoldingTheMainThread)
{
    ASSERT_TRUE(testing::waitUntil([] { return runtimeThreads() == 0; }, 30s));
    auto runtime = make(5s);
    ASSERT_TRUE(boot(*runtime));
    runtime->start(QStringLiteral("s1"),
                   QStringLiteral(R"JS(exports.run = function () { __kestrovaHost.log("info", "spinning"); for (;;) {} };)JS"),
                   dir.filePath("cmd/index.js"), ExtensionCommandMode::NoView, QStringLiteral("{}"));
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.logged("spinning"); }, 30s));
    std::optional<int> threadsWhenAnswered;
    QTimer::singleShot(0, [&] { threadsWhenAnswered = runtimeThreads(); });
    runtime.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return threadsWhenAnswered.has_value(); }, 30s));
    EXPECT_GE(*threadsWhenAnswered, 1) << "the main thread answered only once the script had been stopped";
    EXPECT_TRUE(testing::waitUntil([] { return runtimeThreads() == 0; }, 120s)) << "the let-go thread never ended";
}

// The engine's timed full collection makes the memory-pressure handler on first use, which needs
// the engine's main run loop; without one the program crashed at a random later moment.
TEST_F(ExtensionRuntimeTest, TheEnginesTimedFullCollectionFindsItsMainRunLoop)
{
    auto runtime = make();
    ASSERT_TRUE(boot(*runtime));
    WTF::MemoryPressureHandler::singleton();
    start(*runtime, R"JS(__kestrovaHost.finished(session);)JS");
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.finished.empty(); }));
}

// The arguments of an entry point are made one after another before the call; a large one (a
// bundle's source, a host call's answer) makes the collector run meanwhile. Each argument must
// come through as it was made: a session id freed by then reached the script as some other text
// and every report of the command was dropped.
TEST_F(ExtensionRuntimeTest, EntryPointArgumentsSurviveTheCollectorWhileLaterOnesAreMade)
{
    auto runtime = make();
    ASSERT_TRUE(boot(*runtime));
    const QString padding = QStringLiteral("\n// ") + QString(1 << 20, u'x') + u'\n';
    const QString body = QStringLiteral(R"JS(
        for (var i = 0; i < 2000; i++) globalThis["g" + (i % 50)] = { n: "garbage " + i + Math.random() };
        __kestrovaHost.invoke("call-" + session, "echo", "x", JSON.stringify([new Array(200000).join("y")]));
        __kestrovaHost.finished(session);
    )JS");
    QStringList sessions;
    for (int round = 0; round < 12; ++round) {
        const QString session = QStringLiteral("session-%1-%2").arg(round).arg(QString(40, QChar(u'a' + round)));
        sessions << session;
        bool done = false;
        runtime->start(session, QStringLiteral("exports.run = function (session, mode, folder, launch) {\n") + body + u'}' + padding,
                       dir.filePath("cmd/index.js"), ExtensionCommandMode::NoView, QStringLiteral(R"({"a":1})"), [&] { done = true; });
        ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.finished.size() == 12u && recorder.logs.size() >= 12u; }, 60s));
    EXPECT_EQ(QStringList(recorder.finished.begin(), recorder.finished.end()).join(u'\n').toStdString(), sessions.join(u'\n').toStdString());
    for (const QString& session : sessions)
        EXPECT_TRUE(recorder.logged("settle call-" + session + " true [\"y")) << session.toStdString();
}

TEST(ExtensionJSONStringTest, FragmentsAndNothing)
{
    EXPECT_EQ(extensionJSONString(std::nullopt), "");
    EXPECT_EQ(extensionJSONString(QJsonValue(QJsonValue::Null)), "");
    EXPECT_EQ(extensionJSONString(QJsonValue("a\"b")), R"("a\"b")");
    EXPECT_EQ(extensionJSONString(QJsonValue(true)), "true");
    EXPECT_EQ(extensionJSONString(QJsonValue(42)), "42");
}

} // namespace
} // namespace kv::extensions
