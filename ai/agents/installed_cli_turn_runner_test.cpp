/*
 * Plays whole turns of InstalledCLITurnRunner and checks them from three sides: what the stream's
 * consumer receives, what the agent process is given and told, and what is left in the workspace
 * folder. One fixture scripts the process and drives a manual clock, so a test acts as the agent
 * by emitting output and exits, and a grace runs out only when the test advances time. The other
 * runs a fake agent as a real child process under a real scheduler. In both, a Reply collects the
 * stream's events and its end. Turns prepare their files off the main thread, so a test waits for
 * the process or for the end of the stream before it checks anything.
 */
#include "ai/agents/installed_cli_turn_runner.h"

#include "ai/agents/installed_cli_provider.h"
#include "ai/agents/testdata/fake_agent.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/resident_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <functional>
#include <optional>

namespace kv {
namespace {

using namespace std::chrono_literals;
using Runner = InstalledCLITurnRunner;

// Builds a request with one user message. Blank text without an image gives a request the runner
// refuses, which some tests use to get a turn that fails its checks.
AIRequest userRequest(const QString& text, std::vector<AIImage> images = {})
{
    AIRequest request;
    request.instructions = QStringLiteral("Be brief.");
    AIMessage message;
    message.role = AIMessage::Role::user;
    message.text = text;
    message.images = std::move(images);
    request.messages.push_back(message);
    return request;
}

// What the consumer of a turn's stream saw.
struct Reply {
    std::vector<AIStreamEvent> events;
    // Two levels: the outer value is empty while the stream still runs, set with an empty inner
    // value after a normal end, and set with an error after a failure. Tests therefore check the
    // outer one before they look inside.
    std::optional<std::optional<AIProviderError>> end;
    std::shared_ptr<AIEventStream> stream;

    Reply() = default;
    // The stream's handlers hold this object's address, so a reply must stay where it was
    // attached.
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    // Deliveries already queued must not reach a reply that is gone.
    ~Reply()
    {
        if (stream)
            stream->setHandlers(nullptr, nullptr);
    }
    // Both handlers write into this object through the captured pointer, and the destructor is
    // what takes them off again. Attach before the turn has had a chance to deliver, so that no
    // event is missed.
    void attach(const std::shared_ptr<AIEventStream>& s)
    {
        stream = s;
        stream->setHandlers([this](const AIStreamEvent& event) { events.push_back(event); },
                            [this](const std::optional<AIProviderError>& error) { end = error; });
    }
    // Joins the text events in the order they came; tool calls and the finished event add nothing.
    QString text() const
    {
        QString all;
        for (const AIStreamEvent& event : events) {
            if (event.kind == AIStreamEvent::Kind::text)
                all += event.text;
        }
        return all;
    }
    // True only when finished is the last event, so anything delivered after it makes the check
    // fail.
    bool finishedEvent() const
    {
        return !events.empty() && events.back().kind == AIStreamEvent::Kind::finished;
    }
    // False while the stream still runs, not only after a failure.
    bool succeeded() const { return end && !*end; }
    // Empty both for a normal end and for a stream that has not ended, so an empty result alone
    // does not prove success.
    QString error() const { return end && *end ? (*end)->message : QString(); }
};

// One output line with a piece of answer text. The text goes into the JSON as it is, so it must
// hold no quote, backslash or line feed; the line feed at the end is what completes the line for
// the runner.
QByteArray claudeDelta(const char* text)
{
    return QByteArray(R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")")
           + text + "\"}}}\n";
}

// Permission bits of a path, or -1 when it cannot be read. The mask drops the file type: a plain
// file with st_mode 0100600 gives 0600, and a folder with 040700 gives 0700.
int mode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The frame that completes a Claude turn, ending in exactly one line feed; one case cuts that byte
// off to get a whole frame that is never terminated.
const QByteArray claudeResult = R"({"type":"result","subtype":"success","is_error":false})" "\n";

// Runs turns on the scripted channel and a manual clock.
class ScriptedTurnTest : public ::testing::Test {
protected:
    ScriptedTurnTest()
    {
        // A SIGTERM ends the script's output and exits it, a moment later as a process would.
        launcher.onStart = [this](ScriptedProcessChannel& channel) {
            channel.onTerminate = [this, &channel] {
                // Runs at the next advance of the scheduler, not inside the runner's own call to
                // terminate. The pid is captured instead of the channel because the channel may
                // have been destroyed by then; the lookup below then simply finds nothing.
                scheduler.schedule(Duration::zero(), [this, pid = channel.pid()] {
                    for (ScriptedProcessChannel* live : launcher.channels()) {
                        if (live->pid() == pid && !live->hasEnded()) {
                            // Output ends before the exit, since the runner acts on an exit only
                            // after the end of output; with the output left open it would wait out
                            // its 2 s first.
                            live->endOutput();
                            live->exit({true, SIGTERM}); // may destroy the channel
                            // The loop has to stop here: the exit may have removed the channel
                            // from the list being walked.
                            return;
                        }
                    }
                });
            };
        };
    }

    // Copies the environment as it is now, so a test must change it before it makes the runner.
    // The locator is different: it reads the fixture's field at the moment it is asked.
    InstalledCLIContext context()
    {
        InstalledCLIContext c;
        c.launcher = &launcher;
        c.scheduler = &scheduler;
        c.environment = environment;
        c.homeFolder = folder.filePath(QStringLiteral("home"));
        c.managedMCPFile = folder.filePath(QStringLiteral("managed-mcp.json"));
        c.locate = [this](InstalledAIKind, std::function<void(std::optional<QString>)> done) { done(located); };
        return c;
    }
    // Makes a runner whose executable is already known, so no turn asks the locator unless a test
    // clears that setting. The launch settings are copied here, which is why tests fill them in
    // first.
    std::shared_ptr<Runner> makeRunner(InstalledAIKind kind, std::optional<AIToolServerSession> servers = {})
    {
        Runner::Settings settings;
        settings.kind = kind;
        // Appears in the process spec as it stands; the scripted launcher runs nothing from it.
        settings.configuredExecutable = QStringLiteral("/opt/agents/agent");
        settings.model = QStringLiteral("m1");
        settings.workspace = workspace();
        settings.launch = launch;
        settings.toolServers = std::move(servers);
        return Runner::create(settings, context());
    }
    // The fixture does not create this folder. A turn does, so its absence shows that a turn
    // stopped before it touched the disk.
    QString workspace() const { return folder.filePath(QStringLiteral("support/InstalledAI/Workspace")); }
    // A folder that does not exist lists as empty, and hidden files and subfolders are left out.
    QStringList workspaceFiles() const { return QDir(workspace()).entryList(QDir::Files); }

    // Runs work that is already due, without moving the clock. One step often posts or schedules
    // the next (output, then a frame, then the stream's delivery), so several rounds are needed
    // for such a chain to settle. Work on another thread is not waited for; that takes
    // pumpUntil().
    void pump()
    {
        for (int i = 0; i < 6; ++i) {
            scheduler.advance(Duration::zero());
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // Turns write their files off the main thread: waits for what follows.
    bool pumpUntil(const std::function<bool()>& done)
    {
        // Gives up after 20 s and returns false. The manual clock is advanced by zero each time,
        // so however long the wait takes, it brings no SIGKILL nearer.
        return testing::waitUntil(
            [&] {
                scheduler.advance(Duration::zero());
                return done();
            },
            20s);
    }
    // Starts a turn and waits until its process runs.
    ScriptedProcessChannel& start(Runner& runner, Reply& reply, const AIRequest& request = userRequest("hello"))
    {
        // Counted before the turn starts, because the launcher's count runs on over all turns and
        // runners of a test.
        const int before = launcher.startCount();
        reply.attach(runner.stream(request));
        EXPECT_TRUE(pumpUntil([&] { return launcher.startCount() == before + 1; }));
        pump();
        return *launcher.channels().back();
    }

    QTemporaryDir folder;
    // The order of these members matters: the scheduler uses the clock and the launcher uses the
    // scheduler, so each is built after the one it needs and destroyed before it. Runners are
    // locals of the tests and normally go first, as they need the launcher and the scheduler to
    // outlive them.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ScriptedProcessChannelLauncher launcher{scheduler};
    // A fixed environment rather than that of the test process, so variables set on the machine
    // cannot change a scripted turn.
    Environment environment{{QStringLiteral("HOME"), QStringLiteral("/home/u")},
                            {QStringLiteral("PATH"), QStringLiteral("/usr/bin")}};
    InstalledAILaunch launch;
    // What the locator answers; empty means that no executable was found.
    std::optional<QString> located;
};

// Each case plays the agent's part once its process runs, and the loop at the end checks text,
// finished event and error together. The cases differ mainly in the order of last output, end of
// output and exit, since that order decides whether a turn counts as answered.
TEST_F(ScriptedTurnTest, HowATurnEnds)
{
    using Script = std::function<void(ScriptedProcessChannel&)>;
    const struct {
        const char* name;
        InstalledAIKind kind;
        Script script;
        QString text;
        bool finished;
        QString error; // empty: a normal end
    } cases[] = {
        {"completing frame, split anywhere", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             // Pieces of 7 bytes cut through JSON tokens and run across line feeds, so the lines
             // must be put together again before parsing. The last piece is whatever remains,
             // hence the minimum.
             const QByteArray all = claudeDelta("Hel") + claudeDelta("lo") + claudeResult;
             for (qsizetype i = 0; i < all.size(); i += 7)
                 c.emitOutput(QByteArrayView(all).sliced(i, std::min<qsizetype>(7, all.size() - i)));
         },
         "Hello", true, {}},
        {"the result line still in the pipe when the exit is seen", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             // The exit arrives between the text and the result line while the output is still
             // open. Acting on the exit at once would end the turn with "Claude exited with status
             // 0.", as in the last case of this table; waiting for the end of output lets the
             // result complete it.
             c.emitOutput(claudeDelta("Hi"));
             c.exit({false, 0});
             c.emitOutput(claudeResult);
             c.endOutput();
         },
         "Hi", true, {}},
        {"OpenCode exits with 0 before its output has been read", InstalledAIKind::openCode,
         [](ScriptedProcessChannel& c) {
             // No frame here completes the turn. For OpenCode an exit with 0 after the end of
             // output is itself the normal end, and "B", emitted after the exit, still has to
             // reach the text.
             c.emitOutput(R"({"type":"text","part":{"text":"A"}})" "\n");
             c.exit({false, 0});
             c.emitOutput(R"({"type":"text","part":{"text":"B"}})" "\n");
             c.endOutput();
         },
         "AB", true, {}},
        {"OpenCode exits non-zero", InstalledAIKind::openCode,
         [](ScriptedProcessChannel& c) {
             // Text delivered before the failure stays with the consumer: the reply holds both "A"
             // and the error.
             c.emitOutput(R"({"type":"text","part":{"text":"A"}})" "\n");
             c.endOutput();
             c.exit({false, 1});
         },
         "A", false, "OpenCode exited with status 1."},
        {"frame with an error", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             c.emitOutput(claudeDelta("x") + R"({"type":"result","is_error":true,"result":"Prompt is too long"})" "\n");
         },
         "x", false, "Prompt is too long"},
        {"round cap without servers", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             // A turn without tool servers names a limit of 1, and the frame's own "stopped" is
             // not shown.
             c.emitOutput(R"({"type":"result","subtype":"error_max_turns","is_error":true,"result":"stopped"})" "\n");
         },
         "", false, "Stopped after 1 rounds of tool calls."},
        {"Cursor exits with 0 without completing and says nothing", InstalledAIKind::cursor,
         [](ScriptedProcessChannel& c) {
             // Unlike OpenCode, Cursor has to send a completing frame: a bare exit with 0 is a
             // failure, and with nothing on standard error the status becomes the message.
             c.endOutput();
             c.exit({false, 0});
         },
         "", false, "Cursor exited with status 0."},
        {"standard error is the message, without colour", InstalledAIKind::grok,
         [](ScriptedProcessChannel& c) {
             // The colour codes and the trailing line feeds are both taken off before the text
             // becomes the message.
             c.emitErrors("\x1b[31mRate limited\x1b[0m\n\n");
             c.endOutput();
             c.exit({false, 2});
         },
         "", false, "Rate limited"},
        {"standard error of colour codes and blank lines counts as empty", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             c.emitErrors("\x1b[0m\n \n\x1b[1;32m");
             c.endOutput();
             c.exit({false, 3});
         },
         "", false, "Claude exited with status 3."},
        {"only the last 16,384 bytes of standard error are shown", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             // 16,484 bytes in all: the tail limit pushes out exactly the 100 bytes of the first
             // write, so a single "a" left in the message would fail the case.
             c.emitErrors(QByteArray(100, 'a'));
             c.emitErrors(QByteArray(16384, 'b'));
             c.endOutput();
             c.exit({false, 1});
         },
         "", false, QString(16384, QLatin1Char('b'))},
        {"a tail cut inside a character still shows the rest", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             // 8192 two-byte characters and the "x" make 16,385 bytes. The kept tail is one stray
             // second byte, 8191 whole characters and the "x"; the stray byte is dropped instead
             // of spoiling the rest.
             QByteArray text;
             for (int i = 0; i < 8192; ++i)
                 text += "\xc3\xa9";
             c.emitErrors(text + "x"); // one byte over: the tail starts with the second byte of an "é"
             c.endOutput();
             c.exit({false, 1});
         },
         "", false, QString(8191, QChar(0xE9)) + QLatin1Char('x')},
        {"a last line without its line feed is never parsed", InstalledAIKind::claude,
         [](ScriptedProcessChannel& c) {
             // Only the line feed is cut off, so the last line is complete JSON and still does not
             // count; the turn ends by its exit. The blank lines before it are passed over without
             // an error.
             c.emitOutput(claudeDelta("a") + "\n\n" + claudeResult.chopped(1));
             c.endOutput();
             c.exit({false, 0});
         },
         "a", false, "Claude exited with status 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = makeRunner(c.kind);
        Reply reply;
        ScriptedProcessChannel& channel = start(*runner, reply);
        c.script(channel);
        pump();
        ASSERT_TRUE(reply.end);
        EXPECT_EQ(reply.text(), c.text);
        EXPECT_EQ(reply.finishedEvent(), c.finished);
        EXPECT_EQ(reply.error(), c.error);
        if (!c.error.isEmpty()) {
            // Failures of a started agent are all of this kind, as opposed to the unavailable
            // errors of turns that could not start.
            EXPECT_EQ((*reply.end)->kind, AIProviderError::Kind::responseFailed);
        }
        // Whatever the end, the process goes and the runner is idle again.
        scheduler.advance(3s);
        // Three seconds are more than the 2 s grace. Some scripts never exit by themselves, such
        // as the first, and there it is the runner that has to stop the process once the frame has
        // completed the turn.
        pump();
        EXPECT_TRUE(runner->isIdle());
    }
}

TEST_F(ScriptedTurnTest, AnOversizedLineFailsTheTurnBeforeItsLineFeedAndStopsTheGroup)
{
    // Set before the runner is made, since the environment is copied then. The leading plus sign
    // is accepted and the limit is 100 bytes.
    environment[QStringLiteral("KV_INSTALLED_MAX_LINE_BYTES")] = QStringLiteral("+100");
    auto runner = makeRunner(InstalledAIKind::grok);
    Reply reply;
    ScriptedProcessChannel& channel = start(*runner, reply);
    channel.onTerminate = nullptr; // ignores SIGTERM
    // The JSON around the text takes 73 bytes, so 27 letters bring the line to exactly 100. That
    // is still allowed, and the line feed is not counted.
    const QByteArray exact = R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":")"
                             + QByteArray(100 - 73, 'x') + "\"}}}";
    ASSERT_EQ(exact.size(), 100);
    channel.emitOutput(exact + "\n");
    // 101 bytes with no line feed after them: the turn has to fail as soon as the limit is passed,
    // since an agent might never end the line and the buffer would keep growing.
    channel.emitOutput(QByteArray(101, 'y'));
    pump();
    ASSERT_TRUE(reply.end);
    EXPECT_EQ(reply.text(), QString(27, QLatin1Char('x')));
    EXPECT_EQ(reply.error(), "Grok returned an oversized response.");
    // Told to stop at once, although this process ignores it; only the 2 s advanced below bring
    // the kill.
    EXPECT_EQ(channel.terminateCount(), 1);
    scheduler.advance(2s);
    pump();
    EXPECT_TRUE(runner->isIdle()) << "SIGKILL after the grace ends a child ignoring SIGTERM";
}

TEST(InstalledCLITurnRunnerLimits, LineLimitComesFromTheEnvironmentOnlyWhenPositiveAndDecimal)
{
    // 8 × 1024 × 1024 bytes.
    const std::size_t fallback = 8388608;
    const struct {
        // No value means the variable is not set, which is a separate case from one set to an
        // empty text. A number too large for the type, such as the 20-digit one, gives the default
        // as well instead of being cut down to the largest possible limit.
        std::optional<const char*> value;
        std::size_t limit;
    } cases[] = {
        {std::nullopt, fallback}, {"", fallback}, {"0", fallback}, {"-5", fallback}, {"abc", fallback},
        {" 100", fallback},       {"1e3", fallback}, {"+", fallback}, {"100", 100}, {"+100", 100},
        {"99999999999999999999", fallback},
    };
    for (const auto& c : cases) {
        Environment environment;
        if (c.value)
            environment[QStringLiteral("KV_INSTALLED_MAX_LINE_BYTES")] = QString::fromUtf8(*c.value);
        EXPECT_EQ(installedAgentLineLimit(environment), c.limit) << c.value.value_or("(unset)");
    }
}

// The same request, with one image, goes to each kind, to show where prompt and image travel: as a
// JSON line on standard input for Claude, as plain text on standard input for OpenCode and Cursor,
// and in a file for Grok.
TEST_F(ScriptedTurnTest, EachKindGetsItsCommandLineInputAndPrivateFiles)
{
    const struct {
        InstalledAIKind kind;
        ProcessSpec::Stream input;
        const char* firstArgument;
        // False for Grok because it is given no input pipe that could be closed. The others get
        // their prompt and then the end of input, as no tool servers are offered and no answers
        // will follow.
        bool inputClosed;
        // Files in the workspace while the process runs. Grok's one is the prompt; OpenCode's one
        // is there because of the image, and a later test finds none without it.
        int privateFiles;
    } cases[] = {
        {InstalledAIKind::claude, ProcessSpec::Stream::pipe, "-p", true, 0},
        {InstalledAIKind::grok, ProcessSpec::Stream::null, "--prompt-file", false, 1},
        {InstalledAIKind::openCode, ProcessSpec::Stream::pipe, "run", true, 1},
        {InstalledAIKind::cursor, ProcessSpec::Stream::pipe, "-p", true, 0},
    };
    const AIImage image{QByteArray("\x89PNG"), QStringLiteral("image/png")};
    for (const auto& c : cases) {
        SCOPED_TRACE(installedAIKindRawValue(c.kind).toStdString());
        launch.environment = {{QStringLiteral("MY_TOKEN"), QStringLiteral("s3cret")}};
        auto runner = makeRunner(c.kind);
        Reply reply;
        ScriptedProcessChannel& channel = start(*runner, reply, userRequest(QStringLiteral("hello"), {image}));
        const ProcessSpec& spec = channel.spec();
        EXPECT_EQ(spec.executable, "/opt/agents/agent");
        EXPECT_EQ(spec.workingDirectory, workspace().toStdString());
        EXPECT_EQ(spec.standardInput, c.input);
        // An assertion rather than an expectation, because taking the front of an empty list is
        // undefined.
        ASSERT_FALSE(spec.arguments.empty());
        EXPECT_EQ(spec.arguments.front(), c.firstArgument);
        EXPECT_EQ(mode(workspace()), 0700) << "the workspace is the owner's only";
        // The user's variable reaches the environment, never the command line.
        ASSERT_TRUE(spec.environment);
        EXPECT_NE(std::ranges::find(*spec.environment, std::string("MY_TOKEN=s3cret")), spec.environment->end());
        for (const std::string& argument : spec.arguments)
            EXPECT_EQ(QString::fromStdString(argument).indexOf(QLatin1String("s3cret")), -1);
        EXPECT_EQ(channel.inputClosed(), c.inputClosed);
        switch (c.kind) {
        case InstalledAIKind::claude:
            EXPECT_TRUE(channel.input().contains(R"("type":"user")"));
            EXPECT_TRUE(channel.input().contains(R"("media_type":"image/png")"));
            break;
        case InstalledAIKind::openCode:
        case InstalledAIKind::cursor:
            EXPECT_TRUE(channel.input().contains("hello"));
            EXPECT_FALSE(channel.input().contains("{\"type\""));
            break;
        default: break;
        }
        // Checked while the process still runs, since the files are gone once the turn has ended.
        EXPECT_EQ(workspaceFiles().size(), c.privateFiles) << workspaceFiles().join(',').toStdString();
        if (c.kind == InstalledAIKind::grok) {
            // The path is the argument right after "--prompt-file".
            const QString promptFile = QString::fromStdString(spec.arguments.at(1));
            QFile file(promptFile);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains("hello"));
            EXPECT_EQ(mode(promptFile), 0600);
        }
        // The agent goes by itself here, so no grace is involved and the runner must be idle
        // without any advance of the clock.
        channel.endOutput();
        channel.exit({false, 0});
        pump();
        EXPECT_TRUE(runner->isIdle());
        EXPECT_TRUE(workspaceFiles().isEmpty()) << "the turn's files go with it";
    }
}

// Each case fails at a different check, and the error arrives through the stream, never from the
// call that starts the turn. A command path is trimmed first: "  claude " is reported as "claude",
// and one of blanks only counts as not given, so that the search for an executable decides.
TEST_F(ScriptedTurnTest, TurnsThatCannotStartSayWhyAndStartNothing)
{
    const struct {
        const char* name;
        InstalledAIKind kind;
        QString commandPath;
        bool configured;
        AIRequest request;
        AIProviderError error;
    } cases[] = {
        {"codex", InstalledAIKind::codex, {}, true, userRequest("hi"),
         AIProviderError::unavailable("Codex requires its app-server adapter.")},
        {"no user text or image", InstalledAIKind::claude, {}, true, userRequest("  \n "),
         AIProviderError::unavailable("There is no user message to send.")},
        {"relative command path", InstalledAIKind::claude, QStringLiteral("  claude "), true, userRequest("hi"),
         AIProviderError::unavailable("Nothing can be run at claude. Check the command path.")},
        {"nothing found", InstalledAIKind::grok, QStringLiteral("   "), false, userRequest("hi"),
         AIProviderError::unavailable("Install Grok before using this model.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch.commandPath = c.commandPath;
        auto runner = makeRunner(c.kind);
        if (!c.configured) {
            // Copies the settings and clears the executable; with a blank command path and a
            // locator that finds nothing, no program is left to run. The first runner is dropped
            // without having started a turn.
            Runner::Settings settings = runner->settings();
            settings.configuredExecutable.reset();
            runner = Runner::create(settings, context());
        }
        Reply reply;
        reply.attach(runner->stream(c.request));
        ASSERT_TRUE(pumpUntil([&] { return reply.end.has_value(); }));
        ASSERT_TRUE(*reply.end);
        EXPECT_EQ(**reply.end, c.error);
        EXPECT_EQ(launcher.startCount(), 0);
        // The checks come before any work on the disk, so not even the folder is made.
        EXPECT_FALSE(QDir(workspace()).exists());
    }
}

TEST_F(ScriptedTurnTest, AnImageOnlyMessageIsAcceptedAndATildePathIsTheHomeFolder)
{
    // The same folder that context() gives the runner as the home folder.
    const QString home = folder.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/bin"));
    // An empty file with the owner's execute permission is enough, as the scripted launcher runs
    // nothing.
    QFile tool(home + QStringLiteral("/bin/agent"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    launch.commandPath = QStringLiteral("~/bin/agent");
    auto runner = makeRunner(InstalledAIKind::cursor);
    Reply reply;
    ScriptedProcessChannel& channel =
        start(*runner, reply, userRequest(QString(), {AIImage{QByteArray("x"), QStringLiteral("image/png")}}));
    // The user's command path wins over the executable that makeRunner() has also configured.
    EXPECT_EQ(QString::fromStdString(channel.spec().executable), home + QStringLiteral("/bin/agent"));
}

TEST_F(ScriptedTurnTest, OnlyTheLastUserMessagesImagesTravel)
{
    AIRequest request = userRequest(QStringLiteral("look"), {AIImage{QByteArray("old"), QStringLiteral("image/png")}});
    AIMessage answer;
    answer.role = AIMessage::Role::assistant;
    answer.text = QStringLiteral("seen");
    request.messages.push_back(answer);
    // The role is left at its default, and the test relies on that being the user's: otherwise the
    // first message would be the last user message and its image would rightly travel.
    AIMessage last;
    last.text = QStringLiteral("and now?");
    request.messages.push_back(last);
    for (const InstalledAIKind kind : {InstalledAIKind::openCode, InstalledAIKind::claude}) {
        auto runner = makeRunner(kind);
        Reply reply;
        ScriptedProcessChannel& channel = start(*runner, reply, request);
        // OpenCode would get its image as a file and Claude inside its input, so both ways are
        // checked for both kinds.
        EXPECT_TRUE(workspaceFiles().isEmpty());
        EXPECT_EQ(std::ranges::find(channel.spec().arguments, "--file"), channel.spec().arguments.end());
        EXPECT_FALSE(channel.input().contains("image/png"));
        channel.endOutput();
        channel.exit({false, 0});
        pump();
    }
}

TEST_F(ScriptedTurnTest, AConsumerStoppingWhileTheServersAreAskedForStartsNoProcessAndLeavesNoFile)
{
    std::function<void(std::vector<AIToolServer>)> answerServers;
    AIToolServerSession session;
    // Keeps the callback without answering, which holds the turn between the preparation of the
    // workspace and the start of the process until the test lets it go on.
    session.servers = [&](auto done) { answerServers = std::move(done); };
    auto runner = makeRunner(InstalledAIKind::claude, session);
    auto stream = runner->stream(userRequest("hi"));
    Reply reply;
    reply.attach(stream);
    // The workspace is prepared off the main thread before the servers are asked for.
    ASSERT_TRUE(pumpUntil([&] { return bool(answerServers); }));
    stream->cancel();
    // The answer comes after the stop. It must be ignored, because a turn that went on here would
    // write a configuration file and start an agent nobody listens to.
    answerServers({AIToolServer{QStringLiteral("files"), QStringLiteral("Files"), AIToolServer::URL{"http://x", {}, {}}}});
    // Something that must not happen cannot be waited for, so real time is given to any file work
    // still under way on another thread before the checks.
    testing::spinFor(300ms);
    pump();
    EXPECT_EQ(launcher.startCount(), 0);
    EXPECT_TRUE(workspaceFiles().isEmpty());
}

TEST_F(ScriptedTurnTest, ConsentAnswersGoBackToClaudeInOrderAndTheMCPFileLivesOnlyDuringTheTurn)
{
    AIToolServer server;
    server.handle = QStringLiteral("files");
    server.title = QStringLiteral("Files");
    server.transport = AIToolServer::Command{QStringLiteral("/usr/bin/files-mcp"), {}, {{"API_KEY", "k-123"}}};
    // The callbacks are kept, so that the test can answer the questions later and in an order of
    // its own.
    std::vector<std::pair<AIToolServerCall, std::function<void(bool)>>> questions;
    std::vector<AIToolServerCall> withdrawn;
    AIToolServerSession session;
    session.servers = [server](auto done) { done({server}); };
    session.consent = [&questions, &withdrawn](const AIToolServerCall& call,
                                               std::function<void(bool)> done) -> std::function<void()> {
        questions.emplace_back(call, std::move(done));
        // The call is copied into the withdrawal, which outlives the reference it was passed by.
        return [&withdrawn, call] { withdrawn.push_back(call); };
    };
    session.rounds = 25;
    auto runner = makeRunner(InstalledAIKind::claude, session);
    Reply reply;
    ScriptedProcessChannel& channel = start(*runner, reply);

    // The configuration holds the server's secret: a file of the owner's, named on the command line.
    const QStringList files = workspaceFiles();
    ASSERT_EQ(files.size(), 1);
    const QString mcpFile = QDir(workspace()).filePath(files.front());
    EXPECT_EQ(mode(mcpFile), 0600);
    EXPECT_NE(std::ranges::find(channel.spec().arguments, mcpFile.toStdString()), channel.spec().arguments.end());
    for (const std::string& argument : channel.spec().arguments)
        EXPECT_EQ(argument.find("k-123"), std::string::npos);
    EXPECT_FALSE(channel.inputClosed()) << "input stays open for the answers";
    // Marks where the prompt ends, so that what follows can be read as answers alone.
    const qsizetype firstInput = channel.input().size();

    // A permission question as Claude prints it. The tool's name carries the server's handle and
    // the tool, so "mcp__files__read" must reach the chat as the pair "files" and "read".
    auto request = [](const char* id, const char* tool) {
        return QByteArray(R"({"type":"control_request","request_id":")") + id
               + R"(","request":{"subtype":"can_use_tool","tool_name":"mcp__files__)" + tool
               + R"(","input":{}}})" "\n";
    };
    channel.emitOutput(request("r1", "read") + request("r2", "delete")
                       + R"({"type":"control_request","request_id":"r3","request":{"subtype":"hook_callback"}})" "\n");
    pump();
    // Only the two permission questions reach the user. The third request is of a kind the runner
    // does not support and is refused at once, without asking anybody.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].first, (AIToolServerCall{"files", "read"}));
    EXPECT_EQ(questions[1].first, (AIToolServerCall{"files", "delete"}));
    // So far only the refusal of r3 was written, since r1 and r2 still wait for the user; its
    // length is used below to skip it.
    const QByteArray afterUnsupported = channel.input().mid(firstInput);
    EXPECT_TRUE(afterUnsupported.contains("r3"));
    EXPECT_TRUE(afterUnsupported.contains("Kestrova does not answer this request."));

    // Answered in reverse. Each answer is written when it is given and carries the id of its
    // request, so r2 comes first in the input and is still matched to the right question.
    questions[1].second(false);
    questions[0].second(true);
    // Two lines split into three parts, the last one empty after the final line feed, hence the
    // lower bound.
    const QList<QByteArray> answers = channel.input().mid(firstInput + afterUnsupported.size()).split('\n');
    ASSERT_GE(answers.size(), 2);
    EXPECT_TRUE(answers[0].contains("r2") && answers[0].contains("deny")
                && answers[0].contains("The user declined this tool call."))
        << answers[0].toStdString();
    EXPECT_TRUE(answers[1].contains("r1") && answers[1].contains("allow")) << answers[1].toStdString();

    // A completing frame closes input and takes back the question still open; an answer due
    // later is dropped.
    channel.emitOutput(request("r4", "read") + claudeResult);
    pump();
    EXPECT_TRUE(reply.succeeded());
    EXPECT_TRUE(channel.inputClosed());
    EXPECT_EQ(withdrawn, (std::vector<AIToolServerCall>{{"files", "read"}})) << "only the unanswered question";
    // Taken after the input was closed; the late "yes" to r4 below must leave it unchanged.
    const QByteArray closedInput = channel.input();
    ASSERT_EQ(questions.size(), 3u);
    questions[2].second(true);
    EXPECT_EQ(channel.input(), closedInput);
    // Lets a grace run out, after which nothing is left of the turn, including the file with the
    // server's secret.
    scheduler.advance(3s);
    pump();
    EXPECT_TRUE(runner->isIdle());
    EXPECT_FALSE(QFile::exists(mcpFile));
}

TEST_F(ScriptedTurnTest, AnOpenCodeTurnReachesTheChatsToolsThroughItsBridgeWhileItRuns)
{
    std::vector<AIToolCall> invoked;
    AIToolSession tools;
    tools.tools = {AITool{QStringLiteral("read"), QStringLiteral("Reads"), JSONValue::fromQJsonValue(QJsonObject{}),
                          QStringLiteral("Files"), QStringLiteral("Read")}};
    // Answers inside the call, so the tool's result can go into the very HTTP response that asked
    // for it.
    tools.invoke = [&](const AIToolCall& call, std::function<void(AIToolResult)> done) {
        invoked.push_back(call);
        done(AIToolResult{call.id, QStringLiteral("contents"), false});
    };
    // makeRunner() sets no in-app tools, so its settings are copied, completed and used for a
    // second runner.
    Runner::Settings settings = makeRunner(InstalledAIKind::openCode)->settings();
    settings.toolSession = tools;
    auto runner = Runner::create(settings, context());
    Reply reply;
    ScriptedProcessChannel& channel = start(*runner, reply);
    QString configuration;
    for (const std::string& entry : channel.spec().environment.value()) {
        // 24 is the length of the prefix together with its equals sign.
        if (entry.starts_with("OPENCODE_CONFIG_CONTENT="))
            configuration = QString::fromStdString(entry.substr(24));
    }
    const QJsonObject servers = QJsonDocument::fromJson(configuration.toUtf8()).object()["mcp"].toObject()["servers"].toObject();
    ASSERT_EQ(servers.size(), 1) << configuration.toStdString();
    const QJsonObject bridge = servers.begin()->toObject();
    const QUrl endpoint(bridge["url"].toString());
    // Address and authorization are taken from the configuration, the same way the agent itself
    // learns of them.
    const QByteArray authorization = bridge["headers"].toObject()["Authorization"].toString().toUtf8();

    // Sends one request to the bridge as raw HTTP and returns the whole response, or nothing when
    // the connection is refused. The event loop has to keep running during the waits, since the
    // bridge answers on this same thread.
    auto post = [&](const QByteArray& body) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(endpoint.port()));
        // Waits for either state, so that a refused connection ends the wait at once instead of
        // after the full 10 s.
        testing::waitUntil(
            [&] {
                return socket.state() == QAbstractSocket::ConnectedState
                       || socket.state() == QAbstractSocket::UnconnectedState;
            },
            10s);
        if (socket.state() != QAbstractSocket::ConnectedState)
            return QByteArray(); // refused: nobody listens any more
        socket.write("POST /mcp HTTP/1.1\r\nAuthorization: " + authorization + "\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        testing::waitUntil(
            [&] {
                answer += socket.readAll();
                // The bridge closes the connection after its response, and that marks the end of
                // the answer.
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            10s);
        return answer;
    };
    // The bridge offers the tools under numbered names: "tool_0" stands for the first one, which
    // the chat knows as "read".
    const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tool_0","arguments":{}}})";
    EXPECT_TRUE(post(call).startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(invoked.size(), 1u);
    pump();
    ASSERT_GE(reply.events.size(), 2u);
    // The consumer sees the call under the titles meant for people, and with the same id that the
    // tool was invoked with.
    EXPECT_EQ(reply.events[0], AIStreamEvent::makeToolCall(invoked[0].id, "Files", "Read"));

    channel.emitOutput(R"({"type":"text","part":{"text":"done"}})" "\n");
    channel.endOutput();
    channel.exit({false, 0});
    pump();
    EXPECT_TRUE(reply.succeeded());
    EXPECT_EQ(post(call), QByteArray()) << "the bridge ends with the turn";
    EXPECT_EQ(invoked.size(), 1u);
}

// Both frames are the same and carry no text of their own. With a limit of 25 the message names
// it; without a limit there is no number to name, so the general sentence is used.
TEST_F(ScriptedTurnTest, RoundCapWithServersNamesTheLimitOrSaysTheAgentCouldNotFinish)
{
    for (const std::optional<int> rounds : {std::optional<int>(25), std::optional<int>()}) {
        AIToolServerSession session;
        session.servers = [](auto done) {
            done({AIToolServer{QStringLiteral("files"), QStringLiteral("Files"), AIToolServer::URL{"http://x", {}, {}}}});
        };
        session.rounds = rounds;
        auto runner = makeRunner(InstalledAIKind::claude, session);
        Reply reply;
        ScriptedProcessChannel& channel = start(*runner, reply);
        channel.emitOutput(R"({"type":"result","subtype":"error_max_turns","is_error":true})" "\n");
        pump();
        EXPECT_EQ(reply.error(), rounds ? QStringLiteral("Stopped after 25 rounds of tool calls.")
                                        : QStringLiteral("Claude could not finish the response."));
        // Gives the stopped process time to go before the next pass starts another one.
        scheduler.advance(3s);
        pump();
    }
}

TEST_F(ScriptedTurnTest, WithoutToolServersOrWithTheManagedFileClaudeIsDeniedAtOnceAndGetsNoConfiguration)
{
    // The file context() names as the managed one. It is left empty, so its mere existence
    // decides.
    QFile managed(folder.filePath(QStringLiteral("managed-mcp.json")));
    ASSERT_TRUE(managed.open(QIODevice::WriteOnly));
    managed.close();
    bool asked = false;
    AIToolServerSession session;
    session.servers = [&asked](auto done) {
        asked = true;
        done({});
    };
    auto runner = makeRunner(InstalledAIKind::claude, session);
    Reply reply;
    ScriptedProcessChannel& channel = start(*runner, reply);
    EXPECT_FALSE(asked) << "the organization's servers replace the chat's";
    EXPECT_TRUE(workspaceFiles().isEmpty());
    // Without servers there are no permission questions to answer, so the input is closed right
    // after the prompt.
    EXPECT_TRUE(channel.inputClosed());
    EXPECT_EQ(std::ranges::find(channel.spec().arguments, "--mcp-config"), channel.spec().arguments.end());
}

TEST_F(ScriptedTurnTest, ANewTurnEndsTheRunningOneOnlyOnceItCanStart)
{
    auto runner = makeRunner(InstalledAIKind::claude);
    // Turns are started through the provider here, which passes them on to the one runner; both
    // streams therefore compete for it.
    InstalledCLIProvider provider(runner);
    Reply first;
    first.attach(provider.stream(userRequest("one")));
    ASSERT_TRUE(pumpUntil([&] { return launcher.startCount() == 1; }));
    ScriptedProcessChannel& firstChannel = *launcher.channels().back();
    firstChannel.emitOutput(claudeDelta("1"));

    // A request that fails its checks leaves the running turn alone.
    Reply refused;
    // Fails the check for a user message, which comes before the runner is taken over from the
    // turn still running.
    refused.attach(provider.stream(userRequest(" ")));
    pump();
    EXPECT_EQ(refused.error(), "There is no user message to send.");
    EXPECT_FALSE(first.end);
    EXPECT_EQ(firstChannel.terminateCount(), 0);

    Reply second;
    second.attach(provider.stream(userRequest("two")));
    ASSERT_TRUE(pumpUntil([&] { return launcher.startCount() == 2; }));
    // By the time the second process has started, the first stream must already have ended, with
    // the text it had received left in place.
    ASSERT_TRUE(first.end);
    EXPECT_EQ(**first.end, installedAITurnCancelledError());
    EXPECT_EQ(first.text(), "1");
    ASSERT_EQ(launcher.startCount(), 2);
    ScriptedProcessChannel& secondChannel = *launcher.channels().back();
    // Sent by the second process only, so a text other than "2" would mean that the turns had been
    // mixed up.
    secondChannel.emitOutput(claudeDelta("2") + claudeResult);
    pump();
    EXPECT_TRUE(second.succeeded());
    EXPECT_EQ(second.text(), "2");
}

TEST_F(ScriptedTurnTest, TwoTurnsPreparedTogetherLeaveOnlyTheLaterRunning)
{
    auto runner = makeRunner(InstalledAIKind::grok);
    Reply first, second;
    // Neither turn has a process yet when the second begins, so the first has to be given up in
    // the middle of its preparation.
    first.attach(runner->stream(userRequest("one")));
    second.attach(runner->stream(userRequest("two")));
    ASSERT_TRUE(pumpUntil([&] { return launcher.startCount() == 1 && first.end.has_value(); }));
    EXPECT_EQ(**first.end, installedAITurnCancelledError()) << "the newer turn took the runner over";
    // Time for the earlier turn's file work to finish, which must lead neither to a process nor to
    // a file left behind.
    testing::spinFor(200ms);
    pump();
    EXPECT_EQ(launcher.startCount(), 1) << "the earlier turn starts no process";
    EXPECT_EQ(workspaceFiles().size(), 1) << "only the running turn's prompt";
    ScriptedProcessChannel& channel = *launcher.channels().back();
    // This result names a session, for which the runner may start another process afterwards; the
    // starts are therefore counted before it.
    channel.emitOutput(R"({"type":"result","session_id":"g"})" "\n");
    ASSERT_TRUE(pumpUntil([&] { return second.end.has_value(); }));
    EXPECT_TRUE(second.succeeded());
}

TEST_F(ScriptedTurnTest, TheConsumerStoppingStopsTheProcessAndRemovesTheFiles)
{
    auto runner = makeRunner(InstalledAIKind::grok);
    Reply reply;
    auto stream = runner->stream(userRequest("hi"));
    reply.attach(stream);
    ASSERT_TRUE(pumpUntil([&] { return launcher.startCount() == 1; }));
    ScriptedProcessChannel& channel = *launcher.channels().back();
    ASSERT_EQ(workspaceFiles().size(), 1);
    stream->cancel();
    pump();
    // One SIGTERM, even though both the consumer's stop and the end of the turn lead to stopping
    // the process.
    EXPECT_EQ(channel.terminateCount(), 1);
    EXPECT_TRUE(workspaceFiles().isEmpty());
    EXPECT_TRUE(runner->isIdle());

    // A consumer that stops before the process runs starts none.
    auto early = runner->stream(userRequest("hi"));
    // Stopped right after the call, while the turn is still being prepared.
    early->cancel();
    pump();
    EXPECT_EQ(launcher.startCount(), 1);
}

// The chat lets go of the provider as it stops a reply (the provider lives in the stream's
// handlers): the agent still gets SIGTERM first and SIGKILL only after the grace, also when a
// newer turn takes the runner over, and the runner goes once its last process has ended.
TEST_F(ScriptedTurnTest, AStoppedAgentGetsItsGraceThoughNobodyHoldsTheRunner)
{
    // Replaces the fixture's own handler as a whole, so neither process of a pass goes before it
    // is killed.
    launcher.onStart = [](ScriptedProcessChannel& channel) { channel.onTerminate = nullptr; }; // ignores SIGTERM
    for (const bool byNewTurn : {false, true}) {
        SCOPED_TRACE(byNewTurn ? "a newer turn took over" : "stopped from the chat");
        std::weak_ptr<Runner> weak;
        std::shared_ptr<AIEventStream> stream;
        Reply second;
        {
            // Inside this block the provider is held by a local and by the stream's handlers, as
            // the chat holds it. After the block the handlers are the last to hold it, and
            // stopping the stream lets go of them.
            auto provider = std::make_shared<InstalledCLIProvider>(makeRunner(InstalledAIKind::claude));
            weak = provider->runner();
            const int before = launcher.startCount();
            stream = provider->stream(userRequest("hi"));
            stream->setHandlers([provider](const AIStreamEvent&) {}, [](const std::optional<AIProviderError>&) {});
            ASSERT_TRUE(pumpUntil([&] { return launcher.startCount() == before + 1; }));
            if (byNewTurn) {
                second.attach(provider->stream(userRequest("again")));
                ASSERT_TRUE(pumpUntil([&] { return launcher.startCount() == before + 2; }));
            }
        }
        // The oldest channel still alive is the one being stopped, as the pass before left none.
        // The pointer must not be used once the kill below has removed the channel.
        ScriptedProcessChannel* old = launcher.channels().front();
        if (!byNewTurn)
            stream->cancel();
        pump();
        ASSERT_FALSE(weak.expired()) << "the runner waits for its process";
        EXPECT_EQ(old->terminateCount(), 1);
        EXPECT_FALSE(old->killed());
        // 1.9 s lie just inside the 2 s grace, and the 0.2 s added below go just past it.
        scheduler.advance(1900ms);
        pump();
        EXPECT_FALSE(old->killed()) << "SIGKILL before the grace ran out";
        const int liveBefore = int(launcher.channels().size());
        scheduler.advance(200ms);
        pump();
        EXPECT_EQ(int(launcher.channels().size()), liveBefore - 1) << "the killed group's channel is gone";
        if (byNewTurn) {
            // The old process's end left the running turn alone.
            ASSERT_FALSE(weak.expired());
            EXPECT_FALSE(second.end.has_value());
            ScriptedProcessChannel& channel = *launcher.channels().back();
            channel.emitOutput(claudeDelta("2") + claudeResult);
            ASSERT_TRUE(pumpUntil([&] { return second.end.has_value(); }));
            EXPECT_TRUE(second.succeeded());
            EXPECT_EQ(second.text(), "2");
            // The second agent ignores SIGTERM too, so it also has to be waited out before the
            // runner can go.
            scheduler.advance(3s);
            pump();
            second.stream->setHandlers(nullptr, nullptr);
        }
        EXPECT_TRUE(launcher.channels().empty());
        EXPECT_TRUE(weak.expired()) << "the runner went with its last process";
    }
}

TEST_F(ScriptedTurnTest, AProgramQuittingKillsTheGroupsOfTurnsStillRunning)
{
    // With SIGTERM ignored, only a kill can empty the launcher's list below.
    launcher.onStart = [](ScriptedProcessChannel& channel) { channel.onTerminate = nullptr; };
    auto runner = makeRunner(InstalledAIKind::openCode);
    Reply reply;
    start(*runner, reply);
    std::weak_ptr<Runner> weak = runner;
    runner.reset();
    // Nobody outside holds the runner any more; it keeps itself alive for as long as its process
    // runs.
    ASSERT_FALSE(weak.expired());
    ASSERT_EQ(launcher.channels().size(), 1u);
    // The temporary pointer holds the runner for the length of the call, in which it may let go of
    // itself.
    weak.lock()->endNow();
    // The clock does not move here, so the process cannot have gone because a grace ran out.
    pump();
    EXPECT_TRUE(launcher.channels().empty()) << "the group was killed";
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(**reply.end, installedAITurnCancelledError());
}

TEST_F(ScriptedTurnTest, AProcessThatCannotStartFailsTheTurnAndLeavesNoFile)
{
    // Set before the turn starts, so its launch is refused. Grok is used because its prompt file
    // has already been written by then and has to be removed again.
    launcher.failure = std::make_error_code(std::errc::permission_denied);
    auto runner = makeRunner(InstalledAIKind::grok);
    Reply reply;
    reply.attach(runner->stream(userRequest("hi")));
    ASSERT_TRUE(pumpUntil([&] { return reply.end.has_value(); }));
    EXPECT_EQ(reply.error(), "Grok could not start: " + QString::fromStdString(launcher.failure->message()));
    EXPECT_TRUE(workspaceFiles().isEmpty());
}

// Agents keep a record of each session, and the runner removes it once the turn is over: through
// Grok's own command in a further process, and for Cursor by deleting folders. The count of starts
// runs through the first two parts: 1 and 2 for the first turn and its deletion, 3 and 4 for the
// stopped one.
TEST_F(ScriptedTurnTest, SessionsAreDiscardedAfterTheTurn)
{
    // Grok: its own command deletes the session it reported.
    auto grok = makeRunner(InstalledAIKind::grok);
    Reply reply;
    ScriptedProcessChannel& channel = start(*grok, reply);
    channel.emitOutput(R"({"type":"result","session_id":"g1"})" "\n");
    channel.endOutput();
    channel.exit({false, 0});
    pump();
    ASSERT_EQ(launcher.startCount(), 2);
    ScriptedProcessChannel& deletion = *launcher.channels().back();
    EXPECT_EQ(deletion.spec().arguments, (std::vector<std::string>{"sessions", "delete", "g1"}));
    deletion.endOutput();
    deletion.exit({false, 0});

    // A session the agent reports only after the reply was stopped is still discarded.
    {
        auto stopped = makeRunner(InstalledAIKind::grok);
        Reply stoppedReply;
        auto stream = stopped->stream(userRequest("hi"));
        stoppedReply.attach(stream);
        ASSERT_TRUE(pumpUntil([&] { return launcher.startCount() == 3; }));
        ScriptedProcessChannel& late = *launcher.channels().back();
        late.onTerminate = nullptr; // prints its last line before it goes
        // The stream is over from here on, yet the output of the process must still be read until
        // it ends, or the id printed below would be lost and the session would stay.
        stream->cancel();
        pump();
        ASSERT_EQ(late.terminateCount(), 1);
        late.emitOutput(R"({"type":"result","session_id":"g2"})" "\n");
        late.endOutput();
        late.exit({false, 0});
        pump();
        ASSERT_EQ(launcher.startCount(), 4);
        ScriptedProcessChannel& lateDeletion = *launcher.channels().back();
        EXPECT_EQ(lateDeletion.spec().arguments, (std::vector<std::string>{"sessions", "delete", "g2"}));
        lateDeletion.endOutput();
        lateDeletion.exit({false, 0});
        pump();
    }

    // Cursor: the session's folder under every folder of the chats folder; nothing else.
    const QString chats = folder.filePath(QStringLiteral("chats"));
    for (const char* path : {"a/c1/x", "b/c1", "b/c2", "c1"})
        QDir().mkpath(QDir(chats).filePath(QLatin1String(path)));
    // Points the deletion at the test's own folder; it must be set before the runners are made.
    environment[QStringLiteral("KV_CURSOR_CHATS_ROOT")] = chats;
    for (const char* sessionLine : {R"({"type":"assistant","session_id":"..","message":{"content":[]}})",
                                    R"({"type":"assistant","session_id":"c1","message":{"content":[]}})"}) {
        auto cursor = makeRunner(InstalledAIKind::cursor);
        Reply cursorReply;
        ScriptedProcessChannel& cursorChannel = start(*cursor, cursorReply);
        // The id comes with an earlier line than the completing one, so it has to be remembered
        // until the turn ends. The first pass reports "..", which as a folder name would lead out
        // of the folder searched, and must delete nothing.
        cursorChannel.emitOutput(QByteArray(sessionLine) + "\n" + R"({"type":"result","subtype":"success"})" "\n");
        cursorChannel.endOutput();
        cursorChannel.exit({false, 0});
        pump();
    }
    EXPECT_TRUE(testing::waitUntil(
        [&] { return !QDir(chats + "/a/c1").exists() && !QDir(chats + "/b/c1").exists(); }, 10s));
    EXPECT_TRUE(QDir(chats + "/b/c2").exists());
    // A folder of the same name directly under the chats folder is not a match; only the level
    // below is searched.
    EXPECT_TRUE(QDir(chats + "/c1").exists());
    EXPECT_TRUE(QDir(chats + "/a").exists());
}

// Real processes: the fake agent under the agents' names.
class FakeAgentTurnTest : public ::testing::Test {
protected:
    // As in the other fixture, but with the real environment, which a real child process needs,
    // and a variable that tells the fake agent where its scenario is.
    std::shared_ptr<Runner> makeRunner(InstalledAIKind kind, const QString& name,
                                       std::optional<AIToolServerSession> toolServers = std::nullopt)
    {
        InstalledCLIContext context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        context.environment = currentEnvironment();
        context.environment[QStringLiteral("KV_FAKE_AGENT_SCENARIO")] = fake.scenarioPath();
        context.homeFolder = folder.path();
        context.managedMCPFile = folder.filePath(QStringLiteral("managed-mcp.json"));
        Runner::Settings settings;
        settings.kind = kind;
        settings.configuredExecutable = fake.executable(name);
        settings.model = QStringLiteral("sonnet");
        settings.workspace = folder.filePath(QStringLiteral("workspace"));
        settings.toolServers = std::move(toolServers);
        return Runner::create(settings, context);
    }
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but has
    // not been waited for still counts as existing, so a true result also means it was reaped.
    static bool isGone(pid_t pid) { return ::kill(pid, 0) != 0; }
    // Whether the agent's log holds this mark. The log keeps its entries through the test, so a
    // test that runs the agent twice has to remove it in between.
    bool reached(const char* mark) const
    {
        for (const QJsonObject& entry : fake.log(QStringLiteral("mark"))) {
            if (entry.value("name").toString() == QLatin1String(mark))
                return true;
        }
        return false;
    }

    testing::FakeAgent fake;
    QTemporaryDir folder;
    // As in the program, they outlive every run, also the session deletions nobody waits for.
    static QtScheduler& sharedScheduler()
    {
        // Made at first use and shared by the tests of this fixture; the launcher below is built
        // on it.
        static auto* made = new QtScheduler(QCoreApplication::instance());
        return *made;
    }
    static LinuxProcessChannelLauncher& sharedLauncher()
    {
        static auto* made = new LinuxProcessChannelLauncher(sharedScheduler());
        return *made;
    }
    QtScheduler& scheduler = sharedScheduler();
    LinuxProcessChannelLauncher& launcher = sharedLauncher();
};

TEST_F(FakeAgentTurnTest, AClaudeTurnStreamsItsDeltasAndLeavesNoProcess)
{
    // The agent reads its prompt, prints the text, starts a helper that sleeps for 100 s and then
    // prints the result. The helper inherits the output pipe and keeps it open, so the end of
    // output would be long in coming if only the agent itself were stopped.
    fake.setScenario(QJsonArray{QJsonObject{
        {"agent", "claude"},
        {"argsPrefix", QJsonArray{"-p", "--model", "sonnet"}},
        {"steps", QJsonArray{QJsonObject{{"readLine", true}},
                             QJsonObject{{"out", QString::fromUtf8(claudeDelta("Hel") + claudeDelta("lo"))}},
                             QJsonObject{{"spawn", QJsonArray{"sleep", "100"}}},
                             QJsonObject{{"out", QString::fromUtf8(claudeResult)}}}}}});
    auto runner = makeRunner(InstalledAIKind::claude, QStringLiteral("claude"));
    Reply reply;
    reply.attach(runner->stream(userRequest(QStringLiteral("hello"))));
    ASSERT_TRUE(testing::waitUntil([&] { return reply.end.has_value(); }, 30s));
    EXPECT_TRUE(reply.succeeded()) << reply.error().toStdString();
    EXPECT_EQ(reply.text(), "Hello");
    EXPECT_TRUE(reply.finishedEvent());
    const auto inputs = fake.log(QStringLiteral("input"));
    ASSERT_EQ(inputs.size(), 1u);
    const QJsonObject line = QJsonDocument::fromJson(inputs[0].value("text").toString().toUtf8()).object();
    EXPECT_EQ(line.value("type").toString(), "user");
    EXPECT_TRUE(line.value("message").toObject().value("content").toString().contains("hello"));
    const auto spawned = fake.log(QStringLiteral("spawned"));
    ASSERT_EQ(spawned.size(), 1u);
    // Logged by the agent; the helper is not a child of this test, so its end can only be seen
    // through its pid.
    const pid_t helper = pid_t(spawned[0].value("pid").toInt());
    EXPECT_TRUE(testing::waitUntil([&] { return runner->isIdle() && isGone(helper); }, 15s))
        << "the helper holding the pipe goes with the group";
}

// With tool servers Claude's input stays open for the answers. Two million questions Kestrova
// refuses, not one answer read: the turn fails, saying why, before the answers fill memory.
TEST_F(FakeAgentTurnTest, AClaudeThatAsksWithoutReadingTheAnswersFailsItsTurn)
{
    // Each question is a line of 75 bytes, so two million of them come to 150 MB, and every
    // refusal repeats the id and adds a text of its own. The agent then hangs, so that nothing but
    // the runner can end the turn.
    fake.setScenario(QJsonArray{QJsonObject{
        {"agent", "claude"},
        {"steps", QJsonArray{QJsonObject{{"readLine", true}},
                             QJsonObject{{"out", R"({"type":"control_request","request_id":"r1","request":{"subtype":"other"}})" "\n"},
                                         {"repeat", 2000000}},
                             QJsonObject{{"mark", "asked"}},
                             QJsonObject{{"hang", true}}}}}});
    // Needed only to keep the input open: without a server it would be closed after the prompt,
    // and no answers could pile up.
    AIToolServer server;
    server.handle = QStringLiteral("files");
    server.title = QStringLiteral("Files");
    server.transport = AIToolServer::Command{QStringLiteral("/usr/bin/files-mcp"), {}, {}};
    AIToolServerSession session;
    session.servers = [server](auto done) { done({server}); };
    session.consent = [](const AIToolServerCall&, std::function<void(bool)> done) -> std::function<void()> {
        done(false);
        return [] {};
    };
    session.rounds = 25;
    auto runner = makeRunner(InstalledAIKind::claude, QStringLiteral("claude"), session);
    const qint64 before = testing::residentBytesOfThisProcess();
    Reply reply;
    reply.attach(runner->stream(userRequest(QStringLiteral("hello"))));
    // Stops at whichever comes first, the end of the turn or the last question, so that memory is
    // measured when the most answers could be waiting.
    ASSERT_TRUE(testing::waitUntil([&] { return reply.end.has_value() || reached("asked"); }, 120s));
    const qint64 grown = testing::residentBytesOfThisProcess() - before;
    // The bound is 64 MiB, well below the size of the questions alone, so holding on to either
    // side of the exchange would pass it.
    EXPECT_LT(grown, qint64(64) << 20) << grown;
    ASSERT_TRUE(testing::waitUntil([&] { return reply.end.has_value(); }, 10s));
    EXPECT_EQ(reply.error(), "Claude stopped reading Kestrova's answers and was stopped.");
    EXPECT_TRUE(testing::waitUntil([&] { return runner->isIdle(); }, 15s));
}

TEST_F(FakeAgentTurnTest, AGrokTurnReadsItsPromptFileAndItsSessionIsDeletedAfterwards)
{
    // Two scripts for one agent name, told apart by their arguments: the turn begins with
    // "--prompt-file", and the deletion has to match exactly.
    fake.setScenario(QJsonArray{
        QJsonObject{{"agent", "grok"},
                    {"argsPrefix", QJsonArray{"--prompt-file"}},
                    {"steps", QJsonArray{QJsonObject{{"out", R"({"type":"stream_event","session_id":"g1","event":{"delta":{"type":"text_delta","text":"Hi"}}})" "\n"}},
                                         QJsonObject{{"out", R"({"type":"result","session_id":"g1"})" "\n"}}}}},
        QJsonObject{{"agent", "grok"}, {"args", QJsonArray{"sessions", "delete", "g1"}}, {"steps", QJsonArray{}}}});
    auto runner = makeRunner(InstalledAIKind::grok, QStringLiteral("grok"));
    Reply reply;
    reply.attach(runner->stream(userRequest(QStringLiteral("hello"))));
    ASSERT_TRUE(testing::waitUntil([&] { return reply.end.has_value(); }, 30s));
    EXPECT_TRUE(reply.succeeded()) << reply.error().toStdString();
    EXPECT_EQ(reply.text(), "Hi");
    // The deletion starts after the stream has ended, so it is waited for separately; the second
    // start in the log is that process.
    ASSERT_TRUE(testing::waitUntil([&] { return fake.log(QStringLiteral("start")).size() == 2; }, 30s));
    const auto starts = fake.log(QStringLiteral("start"));
    EXPECT_EQ(starts[1]["argv"].toArray(), (QJsonArray{"sessions", "delete", "g1"}));
    // The logged list leaves out the program's name, so the path after "--prompt-file" is at index
    // 1.
    const QString promptFile = starts[0]["argv"].toArray()[1].toString();
    EXPECT_TRUE(promptFile.startsWith(folder.filePath(QStringLiteral("workspace"))));
    EXPECT_TRUE(testing::waitUntil([&] { return runner->isIdle() && !QFile::exists(promptFile); }, 15s));
}

TEST_F(FakeAgentTurnTest, AnAgentIgnoringSigtermAndPrintingForEverIsGoneAfterAStopOrAFailure)
{
    // Both ways to end a turn early have to lead through the same steps: SIGTERM, the grace, then
    // SIGKILL for the whole group. The agent prints without pause, so waiting for the end of its
    // output would never finish.
    for (const bool consumerStops : {true, false}) {
        SCOPED_TRACE(consumerStops ? "stopped from the chat" : "failed by its own frame");
        QJsonArray steps{QJsonObject{{"readAll", true}}};
        if (!consumerStops)
            steps.append(QJsonObject{{"out", R"({"type":"error","message":"Model not found"})" "\n"}});
        steps.append(QJsonObject{{"mark", "printing"}});
        steps.append(QJsonObject{{"forever", R"({"type":"text","part":{"text":"x"}})" "\n"}});
        fake.setScenario(QJsonArray{QJsonObject{{"agent", "opencode"}, {"ignoreTerm", true}, {"steps", steps}}});
        auto runner = makeRunner(InstalledAIKind::openCode, QStringLiteral("opencode"));
        Reply reply;
        auto stream = runner->stream(userRequest(QStringLiteral("hello")));
        reply.attach(stream);
        ASSERT_TRUE(testing::waitUntil([&] { return reached("printing") && runner->processID() > 0; }, 30s));
        // Noted while the turn runs, because processID() gives -1 once the runner has let go of
        // the process.
        const pid_t pid = runner->processID();
        if (consumerStops) {
            // Waits for output first, so the stop falls into the middle of a stream that is being
            // delivered.
            ASSERT_TRUE(testing::waitUntil([&] { return !reply.events.empty(); }, 30s));
            stream->cancel();
        } else {
            ASSERT_TRUE(testing::waitUntil([&] { return reply.end.has_value(); }, 30s));
            EXPECT_EQ(reply.error(), "Model not found");
        }
        // The process ignores SIGTERM, so this takes the real 2 s of the grace; 15 s leave room
        // for a slow machine.
        EXPECT_TRUE(testing::waitUntil([&] { return runner->isIdle() && isGone(pid); }, 15s));
        EXPECT_FALSE(fake.log(QStringLiteral("term")).empty()) << "SIGTERM came first";
        // Otherwise the second pass would find the first one's "printing" mark and its SIGTERM
        // entry and go on too early.
        QFile::remove(fake.logPath());
    }
}

} // namespace
} // namespace kv
