/*
 * Checks the command runner against real shells: streamed runs under a pseudo-terminal, captured
 * runs without one, and the helpers for folders, chunks, last lines and shell choice. The
 * parameterized tests run under each listed shell, with a temporary home. There, start launches a
 * stream whose callback gathers events in collected, and finish waits until the finished event is
 * in. A test that streams again must reset collected first, or finish returns at once on the old
 * result and the callback reports a failure. Captured runs bypass both and block in runBlocking.
 */
#include "commands/shell_command_runner.h"

#include "commands/commands_test_support.h"

#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <pwd.h>
#include <unistd.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// What the callback has received since the last reset. finished stays empty while a run goes on,
// so it doubles as the end marker.
struct Collected {
    QStringList outputs;
    std::optional<ShellCommandTermination> finished;
    // Where one chunk ends and the next begins depends on timing, so tests compare the joined
    // text, not the pieces.
    QString text() const { return outputs.join(QString()); }
};

// The parameter is the path of the shell under test.
class ShellRuns : public ::testing::TestWithParam<const char*> {
protected:
    ShellRuns()
    {
        environment.shell = QString::fromLatin1(GetParam());
        environment.home = home.path();
        environment.scriptFolder = home.path() + QStringLiteral("/run");
    }

    // The returned session is needed only to stop the run; a test that drops it still gets every
    // event.
    ShellCommandSession start(const QString& command, std::vector<QString> arguments = {},
                              std::optional<QString> folder = std::nullopt, ShellCommandRunner::StreamPacing pacing = {})
    {
        // The false is loadsShellEnvironment. The callback writes into the fixture, which is sound
        // because nothing is delivered once receiver, a member of it, is gone.
        return ShellCommandRunner::stream({command, std::move(arguments), false, std::move(folder)}, environment, &receiver,
                                          [this](const ShellCommandEvent& event) {
                                              // ADD_FAILURE fails the test without leaving the
                                              // callback, so the stray event is still recorded
                                              // below.
                                              if (collected.finished)
                                                  ADD_FAILURE() << "an event after the finished one";
                                              if (event.kind == ShellCommandEvent::Kind::output)
                                                  collected.outputs << event.text;
                                              else
                                                  collected.finished = event.termination;
                                          },
                                          pacing);
    }

    // Returns false on a timeout. Callers assert the result before they dereference
    // collected.finished, which would be undefined on an empty optional.
    bool finish(std::chrono::milliseconds timeout = 20s)
    {
        return waitUntil([this] { return collected.finished.has_value(); }, timeout);
    }

    // The login shell reads its start-up files from this home, never the real one.
    testing::TemporaryHome home;
    ShellEnvironment environment;
    // Events arrive on this object's thread, the one the test runs on, so collected needs no lock.
    QObject receiver;
    Collected collected;
};

TEST_P(ShellRuns, ShellSeesItsArgumentsAndEnvironment)
{
    start(QStringLiteral("echo \"$0|$1|$2|$KESTROVA|$TERM\"; printf 'x\\n'"), {QStringLiteral("one two"), QStringLiteral("3")});
    ASSERT_TRUE(finish());
    // The terminal turns each line feed into "\r\n", also the one printf writes. "one two"
    // arriving as $1 alone shows that arguments are not split again at spaces.
    EXPECT_EQ(collected.text(), "kestrova|one two|3|1|xterm-256color\r\nx\r\n");
    EXPECT_EQ(*collected.finished, ShellCommandTermination::exited(0));
}

// A text or a value that looks like an option stays what it is: the shell must not take
// "--version" as its own option and run "kestrova" in the text's place.
TEST_P(ShellRuns, TextsAndValuesThatLookLikeOptionsStayTexts)
{
    start(QStringLiteral("--version"));
    ASSERT_TRUE(finish());
    // 127 is the shell's status for a command it cannot find: "--version" was looked up as a
    // command, not taken as an option.
    EXPECT_EQ(*collected.finished, ShellCommandTermination::exited(127)) << collected.text().toStdString();
    // Shells word this message in either order, "name: not found" or "not found: name", so both
    // are ruled out.
    EXPECT_FALSE(collected.text().contains(QStringLiteral("kestrova: not found"))) << collected.text().toStdString();
    EXPECT_FALSE(collected.text().contains(QStringLiteral("not found: kestrova"))) << collected.text().toStdString();

    collected = {};
    start(QStringLiteral("printf '[%s]' \"$@\"; echo"), {QStringLiteral("-x"), QStringLiteral("--"), QStringLiteral("a\nb")});
    ASSERT_TRUE(finish());
    EXPECT_EQ(collected.text(), "[-x][--][a\r\nb]\r\n");
}

TEST_P(ShellRuns, ScriptsRunFromAPrivateFileThatIsDeletedAfterwards)
{
    // The script reports its own path and mode, since the file can no longer be inspected once the
    // run has finished.
    start(QStringLiteral("#!/bin/sh\necho \"$0 $1\"; stat -c %a \"$0\""), {QStringLiteral("arg")});
    ASSERT_TRUE(finish());
    // The path, the argument and the mode come out as three words, provided the temporary home's
    // path holds no white space.
    const QStringList words = collected.text().trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
    ASSERT_EQ(words.size(), 3) << collected.text().toStdString();
    EXPECT_TRUE(QFileInfo(words[0]).fileName().startsWith(QStringLiteral("kestrova-command-script-")));
    EXPECT_TRUE(words[0].startsWith(environment.scriptFolder));
    EXPECT_EQ(words[1], "arg");
    EXPECT_EQ(words[2], "700");
    // The file must already be gone when the finished event arrives, not some time later.
    EXPECT_FALSE(QFile::exists(words[0]));
    EXPECT_EQ(QFileInfo(environment.scriptFolder).permissions() & QFileDevice::ReadGroup, 0);
}

TEST_P(ShellRuns, LaunchFailuresSayWhy)
{
    start(QStringLiteral("true"), {}, QStringLiteral("~/missing"));
    ASSERT_TRUE(finish());
    // The sentence quotes the folder as typed, with its "~", not the expanded path.
    EXPECT_EQ(*collected.finished, ShellCommandTermination::launchFailed(QStringLiteral("The folder “~/missing” no longer exists.")));
    EXPECT_TRUE(collected.outputs.isEmpty());

    collected = {};
    start(QStringLiteral("true"), {}, QStringLiteral("~no-such-account-kv"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(*collected.finished, ShellCommandTermination::launchFailed(QStringLiteral("The folder “~no-such-account-kv” no longer exists.")));

    collected = {};
    // The text is a script on purpose of the last check: a launch that fails at the shell must not
    // leave a script file behind either.
    environment.shell = QStringLiteral("/no/such/shell");
    start(QStringLiteral("#!/bin/sh\ntrue"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(*collected.finished, ShellCommandTermination::launchFailed(QStringLiteral("The shell could not be started.")));
    EXPECT_TRUE(QDir(environment.scriptFolder).entryList(QDir::Files).isEmpty());
}

// A leading "~" is the user's home and "~name" that account's home, as a shell reads them; a
// name with no account stays as typed, and the run then says the folder does not exist.
TEST(ShellCommandFolders, ALeadingTildeNamesAHomeFolder)
{
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_TRUE(me && me->pw_name && me->pw_dir);
    // getpwuid returns static storage that a later account lookup may overwrite, so both values
    // are copied before expandLeadingTilde runs.
    const QString name = QString::fromLocal8Bit(me->pw_name);
    const QString theirs = QString::fromLocal8Bit(me->pw_dir);
    const QString home = QStringLiteral("/tmp/kv-home");
    // A plain "~" takes the home passed in, while "~name" takes the account's, which differs from
    // it here. The last two cases show that a tilde anywhere but at the start is an ordinary
    // character.
    const struct {
        QString typed;
        QString expanded;
    } cases[] = {
        {QStringLiteral("~"), home},
        {QStringLiteral("~/src"), home + QStringLiteral("/src")},
        {u'~' + name, theirs},
        {u'~' + name + QStringLiteral("/src/a b"), theirs + QStringLiteral("/src/a b")},
        {QStringLiteral("~no-such-account-kv/src"), QStringLiteral("~no-such-account-kv/src")},
        {QStringLiteral("/opt/~x"), QStringLiteral("/opt/~x")},
        {QStringLiteral("src/~"), QStringLiteral("src/~")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellCommandRunner::expandLeadingTilde(c.typed, home), c.expanded) << c.typed.toStdString();
}

TEST_P(ShellRuns, ExitCodesAndSignalsFromOutside)
{
    start(QStringLiteral("exit 7"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(*collected.finished, ShellCommandTermination::exited(7));
    collected = {};
    start(QStringLiteral("kill -KILL $$"));
    ASSERT_TRUE(finish());
    // A shell killed by a signal is reported as 128 plus its number: 128 + 9 = 137 for SIGKILL.
    EXPECT_EQ(*collected.finished, ShellCommandTermination::exited(137));
}

TEST_P(ShellRuns, StopEndsATrappingShellAsStopped)
{
    // The trap turns SIGTERM into a normal exit with status 0; the run must still count as
    // stopped, not as exited(0).
    auto session = start(QStringLiteral("trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done"));
    // "ready" is printed after the trap is set. Stopping earlier could hit a shell without the
    // trap and prove nothing.
    ASSERT_TRUE(waitUntil([this] { return collected.text().contains(QStringLiteral("ready")); }, 20s));
    session.stop();
    ASSERT_TRUE(finish());
    EXPECT_EQ(*collected.finished, ShellCommandTermination::stopped());
    // Stopping again after the end signals nothing and changes nothing.
    session.stop();
}

TEST_P(ShellRuns, AGroupThatIgnoresTerminationIsKilledAfterTheGracePeriod)
{
    // An ignored signal stays ignored in programs the shell starts, so sleep is deaf to SIGTERM
    // too and only SIGKILL ends the group.
    auto session = start(QStringLiteral("trap '' TERM; echo ready; sleep 600"));
    ASSERT_TRUE(waitUntil([this] { return collected.text().contains(QStringLiteral("ready")); }, 20s));
    // Taken before stop is called, so the measured time covers the whole grace period.
    const auto stopped = std::chrono::steady_clock::now();
    session.stop();
    ASSERT_TRUE(finish(30s));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(ShellCommandRunner::stopGraceMilliseconds));
    EXPECT_EQ(*collected.finished, ShellCommandTermination::stopped());
}

// A child deaf to SIGTERM that has let go of the terminal must not outlive a stop just
// because the shell itself ended at once.
TEST_P(ShellRuns, StoppingKillsADetachedChildThatIgnoresTermination)
{
    const QString pidFile = home.path() + QStringLiteral("/child.pid");
    // exec makes the recorded $! the pid of sleep itself, and the redirections close its hold on
    // the terminal. The pid is written before "ready", so the file is complete when it is read
    // below.
    auto session = start(QStringLiteral("(trap '' TERM HUP; exec sleep 600) </dev/null >/dev/null 2>&1 & echo $! > \"$1\"; echo ready; wait"),
                         {pidFile});
    ASSERT_TRUE(waitUntil([this] { return collected.text().contains(QStringLiteral("ready")); }, 20s));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(file.readAll().trimmed().toInt());
    // toInt gives 0 for unreadable text, and kill with pid 0 would signal the test's own process
    // group.
    ASSERT_GT(child, 0);
    session.stop();
    ASSERT_TRUE(finish(30s));
    EXPECT_EQ(*collected.finished, ShellCommandTermination::stopped());
    // Gone (or at most an unreaped zombie of init) well before its sleep would end.
    auto alive = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The name in parentheses may itself contain ")", so the last one counts. In "123 (sleep)
        // Z 1" it is at index 10 and the state at 12; Z marks a zombie.
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 || line.mid(close + 2, 1) != "Z";
    };
    EXPECT_TRUE(waitUntil([&] { return !alive(); }, 20s));
    // Leaves no sleeping process behind when the check above has failed.
    if (alive())
        ::kill(child, SIGKILL);
}

TEST_P(ShellRuns, ABackgroundChildDoesNotKeepTheRunGoing)
{
    // The shell ends at once; its background child, deaf to the hang-up, holds the terminal
    // open for half a minute.
    const auto started = std::chrono::steady_clock::now();
    start(QStringLiteral("echo before; (trap '' HUP; exec sleep 30) & echo after"));
    ASSERT_TRUE(finish(20s));
    // Far below the child's 30 s, with ample room above the 2 s that drainMilliseconds allows.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(*collected.finished, ShellCommandTermination::exited(0));
    EXPECT_TRUE(collected.text().contains(QStringLiteral("after")));
}

TEST_P(ShellRuns, LongOutputWithoutLineEndsNeverSplitsACharacter)
{
    // 5,000 two-byte characters and no line end: delivered in pieces of whole characters.
    start(QStringLiteral("i=0; while [ $i -lt 50 ]; do printf 'éééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééé'; i=$((i+1)); [ $i -eq 25 ] && sleep 0.5; done; sleep 1"));
    ASSERT_TRUE(finish());
    // 50 rounds of 100 characters, two bytes each: 10,000 bytes, more than two gatherings of
    // 4,096.
    EXPECT_EQ(collected.text(), QString(5000, QChar(0xE9)));
    // The half-second pause after round 25 also exceeds the 40 ms of quiet that sends a partial
    // line.
    EXPECT_GE(collected.outputs.size(), 2);
    for (const QString& piece : collected.outputs)
        EXPECT_FALSE(piece.contains(QChar::ReplacementCharacter));
}

TEST_P(ShellRuns, APacedReceiverGetsAllOutputInOrderBeforeTheEnd)
{
    // A small queue and a long interval: the command waits for the receiver, and what is
    // still queued when the shell ends arrives before the finished event.
    start(QStringLiteral("seq 1 30000"), {}, std::nullopt, ShellCommandRunner::StreamPacing{40, 2048});
    // The numbers and their line ends make 198,894 characters. Taken about 2,048 at a time every
    // 40 ms, they need some 4 s.
    ASSERT_TRUE(finish(60s));
    EXPECT_TRUE(collected.finished->isExit(0));
    QStringList expected;
    for (int i = 1; i <= 30000; ++i)
        expected << QString::number(i);
    EXPECT_EQ(collected.text(), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // The condition is never true, so the event loop runs the full 200 ms and a late event would
    // trip the callback's failure.
    waitUntil([] { return false; }, 200ms); // nothing more comes
}

TEST_P(ShellRuns, OutputThatIsNotUtf8ArrivesAsLatin1)
{
    start(QStringLiteral("printf 'caf\\351\\n'"));
    ASSERT_TRUE(finish());
    // Octal 351 is 0xE9, which is "é" in Latin-1 but an unfinished sequence in UTF-8 when a line
    // feed follows.
    EXPECT_EQ(collected.text(), QStringLiteral("caf\u00e9\r\n"));
}

TEST_P(ShellRuns, ManyRunsLeaveNoDescriptorsBehind)
{
    const auto descriptors = testing::openDescriptors;
    // One run first, so that whatever is opened once (the pool, the event loop's pipes) is open.
    start(QStringLiteral("true"));
    ASSERT_TRUE(finish());
    const int before = descriptors();
    for (int i = 0; i < 200; ++i) {
        collected = {};
        start(QStringLiteral("echo $$"));
        ASSERT_TRUE(finish()) << i;
    }
    // Descriptors may close shortly after the finished event, so the count gets up to 5 s to
    // settle; the next line decides.
    waitUntil([&] { return descriptors() <= before; }, 5s);
    EXPECT_LE(descriptors(), before);
}

TEST_P(ShellRuns, CapturedRunsKeepOnlyTheTails)
{
    const auto result = ShellCommandRunner::runBlocking(
        {QStringLiteral("head -c 19999 /dev/zero | tr '\\0' 'a'; echo; echo problem >&2; echo \"[$(cat)]\"; echo \"$KESTROVA:${TERM-none}\"; exit 4"),
         {}, false, std::nullopt},
        [&] {
            auto e = environment;
            // A base that is not empty replaces this process's environment, so TERM is absent
            // unless the runner adds it. PATH is needed to find head, tr and cat.
            e.base = {"PATH=/usr/bin:/bin", "HOME=" + home.path().toStdString()};
            return e;
        }());
    EXPECT_EQ(result.termination, ShellCommandTermination::exited(4));
    ASSERT_TRUE(result.standardOutput);
    EXPECT_LE(result.standardOutput->toUtf8().size(), 4096);
    // "[]" shows that cat met the end of its input at once, and "none" that no TERM was set. The
    // line feed of the last echo is trimmed.
    EXPECT_TRUE(result.standardOutput->endsWith(QStringLiteral("[]\n1:none")));
    EXPECT_EQ(result.standardError, QStringLiteral("problem"));

    const auto silent = ShellCommandRunner::runBlocking({QStringLiteral("echo '   '; kill -KILL $$"), {}, false, {}}, environment);
    // A captured run reports the bare signal number, 9, where a streamed one reports 137.
    EXPECT_EQ(silent.termination, ShellCommandTermination::exited(SIGKILL));
    // Output of nothing but white space counts as none, not as an empty text.
    EXPECT_FALSE(silent.standardOutput);
    EXPECT_FALSE(silent.standardError);
}

// A tail starts at a character boundary only when the head before it was cut: a stream of
// exactly the tail's length is kept whole, a stray continuation byte at its start included.
TEST_P(ShellRuns, ATailIsCutOnlyWhenTheStreamWasLonger)
{
    // With 4,097 bytes the tail drops the "x" and would begin with the stray byte 0x80, which is
    // dropped too, leaving 4,095 letters. With 4,096 nothing is cut, and the stray byte stays as a
    // replacement character.
    const struct {
        const char* name;
        const char* command;
        bool error;
        QString expected;
    } cases[] = {
        {"output of 4,096 bytes", "printf '\\200'; head -c 4095 /dev/zero | tr '\\0' a", false,
         QChar(QChar::ReplacementCharacter) + QString(4095, u'a')},
        {"output of 4,097 bytes", "printf 'x\\200'; head -c 4095 /dev/zero | tr '\\0' a", false, QString(4095, u'a')},
        {"errors of 8,192 bytes", "{ printf '\\200'; head -c 8191 /dev/zero | tr '\\0' b; } >&2", true,
         QChar(QChar::ReplacementCharacter) + QString(8191, u'b')},
        {"errors of 8,193 bytes", "{ printf 'x\\200'; head -c 8191 /dev/zero | tr '\\0' b; } >&2", true, QString(8191, u'b')},
    };
    for (const auto& c : cases) {
        const auto result = ShellCommandRunner::runBlocking({QString::fromLatin1(c.command), {}, false, {}}, environment);
        EXPECT_EQ(result.termination, ShellCommandTermination::exited(0)) << c.name;
        const auto& text = c.error ? result.standardError : result.standardOutput;
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(*text, c.expected) << c.name;
    }
}

TEST_P(ShellRuns, ACapturedFloodIsReadNotStored)
{
    // A flood ends by itself after 100 MB; only its tail is kept.
    const auto result = ShellCommandRunner::runBlocking({QStringLiteral("yes | head -c 100000000; echo end"), {}, false, {}},
                                                        environment);
    // The status is that of the final echo, whatever became of yes when head closed the pipe.
    EXPECT_EQ(result.termination, ShellCommandTermination::exited(0));
    ASSERT_TRUE(result.standardOutput);
    EXPECT_TRUE(result.standardOutput->endsWith(QStringLiteral("y\nend")));
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("kestrova-command-stream.*")}).isEmpty());
}

// The suffix is the bare file name, "zsh" or "sh", because a test name may not contain slashes.
INSTANTIATE_TEST_SUITE_P(Shells, ShellRuns, ::testing::Values("/bin/zsh", "/bin/sh"),
                         [](const auto& info) { return std::string(QFileInfo(info.param).fileName().toStdString()); });

TEST(ShellCommandRunner, LastLine)
{
    using ShellCommandRunner::lastLine;
    EXPECT_EQ(lastLine(QStringLiteral("one\ntwo\n\n")), QStringLiteral("two"));
    EXPECT_EQ(lastLine(QStringLiteral("one\r\n \t done \u2029")), QStringLiteral("done"));
    // Empty lines at the end are skipped, as in the first case, but a last line of spaces gives
    // none instead of falling back to "text".
    EXPECT_EQ(lastLine(QStringLiteral("text\n   ")), std::nullopt);
    EXPECT_EQ(lastLine(std::nullopt), std::nullopt);
    EXPECT_EQ(lastLine(QString()), std::nullopt);
}

TEST(ShellCommandRunner, ChunksEndAtLinesOrCharacterBoundaries)
{
    using namespace ShellCommandRunner;
    EXPECT_EQ(completeUTF8Length(""), 0u);
    EXPECT_EQ(completeUTF8Length("ab"), 2u);
    EXPECT_EQ(completeUTF8Length("a\xC3"), 1u);
    EXPECT_EQ(completeUTF8Length("a\xC3\xA9"), 3u);
    // 0xF0 opens a four-byte sequence of which three bytes are there, so all three are held back.
    EXPECT_EQ(completeUTF8Length("a\xF0\x9F\x98"), 1u);
    // Four continuation bytes cannot be the start of a sequence still to be completed, so they
    // count as complete instead of waiting for more.
    EXPECT_EQ(completeUTF8Length("\x80\x80\x80\x80"), 4u);

    std::string pending = "one\ntw";
    EXPECT_EQ(takeChunk(pending, false), QStringLiteral("one\n"));
    EXPECT_EQ(pending, "tw");
    EXPECT_EQ(takeChunk(pending, false), std::nullopt);
    EXPECT_EQ(takeChunk(pending, true), QStringLiteral("tw"));
    pending = "x\xC3";
    EXPECT_EQ(takeChunk(pending, true), QStringLiteral("x"));
    // Even a flush keeps the lone lead byte for the bytes still to come, and with nothing else
    // pending there is no chunk.
    EXPECT_EQ(pending, "\xC3");
    EXPECT_EQ(takeChunk(pending, true), std::nullopt);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(ShellCommandRunner, CommandsRunInTheAccountsShellWhenItTakesThemAsShDoes)
{
    // Worked out on the machine at hand, so the cases also hold where bash is not installed.
    const QString fallback = QFileInfo(QStringLiteral("/bin/bash")).isExecutable() ? QStringLiteral("/bin/bash") : QStringLiteral("/bin/sh");
    struct Case {
        std::optional<QString> login;
        QString shell;
    } cases[] = {
        {QStringLiteral("/bin/sh"), QStringLiteral("/bin/sh")},
        {std::nullopt, fallback},
        // Not sh-like, not a path, or not there: commands written for sh still run.
        {QStringLiteral("/usr/bin/fish"), fallback},
        {QStringLiteral("/bin/csh"), fallback},
        {QStringLiteral("bash"), fallback},
        {QStringLiteral("/nonexistent/zsh"), fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellEnvironment::userShell(c.login), c.shell) << c.login.value_or(QStringLiteral("(none)")).toStdString();
    // Without zsh installed the answer would be the fallback, so this case is checked only where
    // it exists.
    if (QFileInfo(QStringLiteral("/bin/zsh")).isExecutable()) {
        EXPECT_EQ(ShellEnvironment::userShell(QStringLiteral("/bin/zsh")), QStringLiteral("/bin/zsh"));
    }
}

// The editor names the file the run's own shell reads when it loads the user's environment.
TEST(ShellCommandRunner, TheStartupFileIsTheShellsOwn)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/bin/zsh", "~/.zshrc"}, {"/usr/bin/zsh", "~/.zshrc"}, {"/bin/bash", "~/.bashrc"},
        {"/usr/local/bin/bash", "~/.bashrc"}, {"/bin/sh", "~/.profile"}, {"/bin/dash", "~/.profile"}, {"/bin/ksh", "~/.profile"},
    };
    for (const auto& [shell, file] : cases) {
        ShellEnvironment environment;
        // With shell set, the $SHELL of the session running the tests has no say in the answer.
        environment.shell = QString::fromLatin1(shell);
        EXPECT_EQ(environment.startupFile(), QString::fromLatin1(file)) << shell;
    }
}

} // namespace
} // namespace kv
