/*
 * Tests the tool search from its parts up to the whole coroutine, and the environment for child
 * processes. Pure functions are checked on literal values. The shell lookup runs real processes: a
 * small script stands in for the login shell inside a temporary home, and its prelude makes it
 * answer, fail, hang or leave a job behind. Time bounds on those cases show that a bad shell
 * delays the search but does not block it. The last test uses the account's own shell.
 */
#include "core/executable_locator.h"

#include "testing/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The file must exist before its permissions can be set, so it is written first. The owner's
// execute bit is what the search looks for.
QString makeExecutable(const testing::TemporaryHome& home, const QString& relative, const QByteArray& contents = "#!/bin/sh\n")
{
    const QString path = home.writeFile(relative, contents);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST(LoginShellInvocation, PicksTheScriptFormByShellName)
{
    // The scripts are spelled out again here, so a change to either one has to be made in both
    // places.
    const QString posix = QStringLiteral("printf 'kestrova-locator:%s\\n' \"$(command -v -- \"$1\")\"");
    const QString fish = QStringLiteral("printf 'kestrova-locator:%s\\n' (command -v -- $argv[1])");
    const QString tool = QStringLiteral("codex");
    const QString marker = QStringLiteral("kestrova-locator");
    EXPECT_EQ(loginShellInvocation(QStringLiteral("/usr/bin/fish"), tool),
              (ShellInvocation{QStringLiteral("/usr/bin/fish"), {QStringLiteral("-ilc"), fish, tool}}));
    EXPECT_EQ(loginShellInvocation(QStringLiteral("/bin/bash"), tool),
              (ShellInvocation{QStringLiteral("/bin/bash"), {QStringLiteral("-ilc"), posix, marker, tool}}));
    // Shells with a syntax of their own, and an empty shell path, get /bin/sh together with the
    // POSIX script. The original shell is not started.
    for (const char* other : {"/bin/tcsh", "/usr/bin/nu", ""}) {
        EXPECT_EQ(loginShellInvocation(QString::fromLatin1(other), tool),
                  (ShellInvocation{QStringLiteral("/bin/sh"), {QStringLiteral("-ilc"), posix, marker, tool}}))
            << other;
    }
}

TEST(LoginShellLookup, ReadsTheLastMarkerLine)
{
    // The cases cover noise before the marker, two markers, blanks around the path including a
    // no-break space, and a carriage return. The /earlier case shows that an unusable last marker
    // is not replaced by an earlier one. In the last case the Unicode line separator ends the
    // path.
    struct Case {
        const char* output;
        std::optional<QString> path;
    } cases[] = {
        {"Welcome back!\nkestrova-locator:/opt/tools/codex\n", QStringLiteral("/opt/tools/codex")},
        {"kestrova-locator:/first\nnoise\nkestrova-locator:/second\n", QStringLiteral("/second")},
        {"kestrova-locator: \t\u00a0/usr/bin/codex  \r\n", QStringLiteral("/usr/bin/codex")},
        {"kestrova-locator:\n", std::nullopt},
        {"kestrova-locator:alias codex='npx codex'\n", std::nullopt},
        {"kestrova-locator:/earlier\nkestrova-locator:codex\n", std::nullopt},
        {"/usr/bin/codex\n", std::nullopt},
        {"kestrova-locator:/a\u2028tail", QStringLiteral("/a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseLocatorOutput(QString::fromUtf8(c.output)), c.path) << c.output;
}

class FakeShellTest : public ::testing::Test {
protected:
    // A fake login shell named "bash" so the POSIX form reaches it; it runs the script with
    // the real sh after what `prelude` does.
    QString fakeShell(const QByteArray& prelude)
    {
        // Called with -ilc, the script, the marker word and the tool name. The shift drops -ilc,
        // so the real sh gets the script after -c, the marker as $0 and the tool as $1. Exit code
        // 9 makes the lookup fail if KESTROVA was not passed on.
        return makeExecutable(home, QStringLiteral("shells/bash"),
                              "#!/bin/sh\n[ \"$KESTROVA\" = 1 ] || exit 9\n" + prelude
                                  + "\nshift\nexec /bin/sh -c \"$@\"\n");
    }
    testing::TemporaryHome home;
};

TEST_F(FakeShellTest, LookupRunsTheShellWithTheToolAsAnArgument)
{
    // The space in the name shows that it travels as a single argument and is not split.
    const QString tool = makeExecutable(home, QStringLiteral("custom/bin/my tool"));
    const QString shell = fakeShell("PATH=\"$HOME/custom/bin:$PATH\"; echo 'greeting from rc'");
    // The prelude extends PATH as a start-up file would, and its greeting lands in the output
    // ahead of the marker line.
    EXPECT_EQ(loginShellLookup(QStringLiteral("my tool"), shell), tool);
    // The shell succeeds here but prints a bare marker, which counts as no answer.
    EXPECT_EQ(loginShellLookup(QStringLiteral("no-such-tool-xyz"), shell), std::nullopt);
    // A name that would do something if it were spliced into the script.
    EXPECT_EQ(loginShellLookup(QStringLiteral("$(touch pwned)"), shell), std::nullopt);
    // The shell is started in the home folder, so a file made by the injected command would appear
    // there.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/pwned")));
}

TEST_F(FakeShellTest, FailingOrHangingShellFallsBack)
{
    const QString inPath = makeExecutable(home, QStringLiteral("pathdir/codex"));
    Environment environment{{QStringLiteral("PATH"), home.path() + QStringLiteral("/pathdir")}};
    // Three ways to be of no use: a failing exit code, a shell that ignores SIGTERM and outlives
    // its time limit, and a successful answer naming a file that does not exist. Each must lead to
    // the copy in the given PATH.
    for (const QByteArray& prelude : {QByteArray("exit 1"), QByteArray("trap '' TERM; sleep 60"),
                                      QByteArray("echo kestrova-locator:/nonexistent/codex; exit 0")}) {
        // Every round writes its prelude to the same path, so a shell must be used before the next
        // one is made.
        const QString shell = fakeShell(prelude);
        const auto start = std::chrono::steady_clock::now();
        const auto found = QCoro::waitFor(locateExecutableWithShell(QStringLiteral("codex"), {}, environment, shell, 300ms));
        EXPECT_EQ(found, inPath) << prelude.constData();
        // The hanging shell costs its 300 ms limit plus 500 ms of grace, well below the bound and
        // far from its 60 seconds of sleep.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << prelude.constData();
    }
}

TEST_F(FakeShellTest, ABackgroundJobHoldingTheOutputDoesNotHangTheLookup)
{
    const QString tool = makeExecutable(home, QStringLiteral("custom/bin/codex"));
    // The background sleep inherits the output pipe and keeps it open after the shell has ended.
    // Waiting for end of file would take a minute; the drain limit of 500 ms ends the wait, and
    // the path already printed is still used.
    const QString shell = fakeShell("PATH=\"$HOME/custom/bin:$PATH\"; sleep 60 &");
    const auto start = std::chrono::steady_clock::now();
    const auto found = QCoro::waitFor(locateExecutableWithShell(QStringLiteral("codex"), {}, {}, shell, 2000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(found, tool);
}

TEST_F(FakeShellTest, ShellAnswerMustBeAnExecutableFile)
{
    // A folder with the tool's name: it exists and can be entered, but it is no file.
    const QString folder = home.path() + QStringLiteral("/folder/codex");
    QDir().mkpath(folder);
    const QString plain = home.writeFile(QStringLiteral("plain/codex"), "not executable");
    const QString fallback = makeExecutable(home, QStringLiteral(".cargo/bin/codex"));
    for (const QString& answer : {folder, plain}) {
        // The exit ends the fake shell before the real script runs, so the echoed marker is the
        // only one in the output.
        const QString shell = fakeShell("echo kestrova-locator:" + answer.toUtf8() + "; exit 0");
        EXPECT_EQ(QCoro::waitFor(locateExecutableWithShell(QStringLiteral("codex"), {}, {}, shell, 2000ms)), fallback);
    }
    const QString nothing = fakeShell("exit 1");
    // With a failing shell and no candidate on disk the search ends with nothing, not with a
    // guessed path.
    EXPECT_EQ(QCoro::waitFor(locateExecutableWithShell(QStringLiteral("absent"), {}, {}, nothing, 2000ms)), std::nullopt);
}

TEST(ExecutableCandidates, FollowThePathThenTheUsualFoldersThenNvm)
{
    testing::TemporaryHome home;
    const QString h = home.path();
    // Created out of order, and ordered so that plain text sorting would put v9.0.0 first. The bin
    // folders stay empty, since candidates are listed without a look at whether the tool is there.
    for (const char* version : {"v9.0.0", "v20.11.1", "v18.17.0"})
        QDir().mkpath(h + QStringLiteral("/.nvm/versions/node/") + QLatin1String(version) + QStringLiteral("/bin"));
    // An empty part and a trailing slash: the first must vanish, the second must not give a double
    // slash.
    const Environment environment{{QStringLiteral("PATH"), QStringLiteral("/a::/b/")}};
    const QStringList expected = {
        QStringLiteral("/a/codex"), QStringLiteral("/b/codex"),
        QStringLiteral("/usr/local/bin/codex"), QStringLiteral("/usr/bin/codex"), QStringLiteral("/bin/codex"),
        QStringLiteral("/snap/bin/codex"),
        h + QStringLiteral("/.local/bin/codex"), h + QStringLiteral("/.npm-global/bin/codex"),
        h + QStringLiteral("/.volta/bin/codex"), h + QStringLiteral("/.bun/bin/codex"),
        h + QStringLiteral("/.cargo/bin/codex"), h + QStringLiteral("/.local/share/mise/shims/codex"),
        h + QStringLiteral("/.asdf/shims/codex"),
        h + QStringLiteral("/.agent/bin/codex-cli"),
        h + QStringLiteral("/.nvm/versions/node/v20.11.1/bin/codex"),
        h + QStringLiteral("/.nvm/versions/node/v18.17.0/bin/codex"),
        h + QStringLiteral("/.nvm/versions/node/v9.0.0/bin/codex"),
    };
    EXPECT_EQ(executableCandidates(QStringLiteral("codex"), {QStringLiteral(".agent/bin/codex-cli")}, environment), expected);
    // Without a PATH entry the list starts directly with the system folders.
    EXPECT_EQ(executableCandidates(QStringLiteral("codex"), {}, {}).first(), QStringLiteral("/usr/local/bin/codex"));
}

TEST(ExecutableCandidates, NvmFirstInstalledVersionIsFoundThroughTheFallback)
{
    testing::TemporaryHome home;
    makeExecutable(home, QStringLiteral(".nvm/versions/node/v18.17.0/bin/fake-node-tool"));
    const QString newest = makeExecutable(home, QStringLiteral(".nvm/versions/node/v20.11.1/bin/fake-node-tool"));
    // Neither version contains a tool named "x", yet both are listed; existence is checked later.
    EXPECT_TRUE(nvmNodeCandidates(QStringLiteral("x")).size() == 2);
    // The unknown shell name leads to /bin/sh, which does not have the nvm folders in its search
    // path. Both versions hold the tool, so the result also proves that the newest one is tried
    // first.
    const auto found = QCoro::waitFor(locateExecutableWithShell(QStringLiteral("fake-node-tool"), {}, {},
                                                                QStringLiteral("/bin/false-shell-name"), 2000ms));
    EXPECT_EQ(found, newest);
}

TEST(NumericCompare, ComparesDigitRunsByValue)
{
    EXPECT_GT(numericCompare(QStringLiteral("20.11.1"), QStringLiteral("18.17.0")), 0);
    // As plain text "9" would beat "1"; by value 18 is larger than 9.
    EXPECT_GT(numericCompare(QStringLiteral("18.17.0"), QStringLiteral("9.0.0")), 0);
    // Zero means equal in value, not the same text: the leading zeros are ignored.
    EXPECT_EQ(numericCompare(QStringLiteral("v007"), QStringLiteral("v7")), 0);
    EXPECT_LT(numericCompare(QStringLiteral("v1.2"), QStringLiteral("v1.10")), 0);
    EXPECT_LT(numericCompare(QStringLiteral("a"), QStringLiteral("ab")), 0);
}

TEST(ChildProcessEnvironment, PutsTheToolFolderFirstAndColourOff)
{
    const Environment base{{QStringLiteral("HOME"), QStringLiteral("/home/u")}, {QStringLiteral("LANG"), QStringLiteral("C")}};
    // LANG shows that an override replaces the base value, PATH that an override of the search
    // path is dropped.
    const Environment overrides{{QStringLiteral("PATH"), QStringLiteral("/ignored")}, {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")}};
    const Environment result = childProcessEnvironment(QStringLiteral("/home/u/.local/bin/codex"), overrides, base);
    // The base has no PATH, so /usr/bin:/bin is put in its place after the tool's folder and
    // /usr/local/bin.
    EXPECT_EQ(result.at(QStringLiteral("PATH")), QStringLiteral("/home/u/.local/bin:/usr/local/bin:/usr/bin:/bin"));
    EXPECT_EQ(result.at(QStringLiteral("NO_COLOR")), QStringLiteral("1"));
    EXPECT_EQ(result.at(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(result.at(QStringLiteral("HOME")), QStringLiteral("/home/u"));

    const Environment withPath = childProcessEnvironment(QStringLiteral("/opt/x/tool"), {}, {{QStringLiteral("PATH"), QStringLiteral("/p:/q")}});
    EXPECT_EQ(withPath.at(QStringLiteral("PATH")), QStringLiteral("/opt/x:/usr/local/bin:/p:/q"));
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(LocateExecutable, FindsASystemToolThroughTheUsersOwnShell)
{
    testing::TemporaryHome home;
    // Where sh lives differs between systems, so the checks below ask only for an absolute path to
    // something executable.
    const auto found = QCoro::waitFor(locateExecutable(QStringLiteral("sh"), {}, {}));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->startsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(*found).isExecutable());
    EXPECT_EQ(QCoro::waitFor(locateExecutable(QStringLiteral("kestrova-no-such-tool"), {}, {})), std::nullopt);
}

} // namespace
} // namespace kv
