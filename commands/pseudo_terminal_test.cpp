#include "platform/pseudo_terminal.h"

#include "commands/commands_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace kv {
namespace {

// Everything the terminal gives until the child side closes.
std::string readAll(PseudoTerminal& terminal)
{
    std::string output;
    char buffer[4096];
    for (;;) {
        pollfd p{terminal.parentEnd(), POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            break;
        const ssize_t n = ::read(terminal.parentEnd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, std::size_t(n));
    }
    return output;
}

std::unique_ptr<PseudoTerminal> shell(const std::string& script, const std::string& folder = "/")
{
    return PseudoTerminal::spawn("/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin", "ONLY=this"}, folder);
}

TEST(PseudoTerminal, OutputArrivesWithCrLfAndTheChildOwnsItsTerminal)
{
    // Standard input, output and error are one terminal, the controlling one of a new session
    // whose group is the child's own number; the end-of-input byte written at the start is
    // not echoed back.
    auto terminal = shell("printf 'a\\nb\\n'; echo err >&2; test -t 0 && test -t 1 && test -t 2 && echo tty;"
                          " set -- $(cat /proc/$$/stat); echo \" $5 $6\"; env | sort; echo \"[$(cat)]\"");
    ASSERT_TRUE(terminal);
    const std::string output = readAll(*terminal);
    EXPECT_EQ(terminal->waitForExit(), 0);
    EXPECT_EQ(output.find("a\r\nb\r\nerr\r\ntty\r\n"), 0u) << output;
    const std::string pid = std::to_string(terminal->processID());
    EXPECT_NE(output.find(" " + pid + " " + pid + "\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ONLY=this\r\nPATH=/usr/bin:/bin\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("[]"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x04'), std::string::npos);
}

TEST(PseudoTerminal, ExitCodesAndSignals)
{
    struct Case {
        std::string script;
        int code;
    };
    for (const Case& c : {Case{"exit 3", 3}, Case{"kill -TERM $$", 128 + SIGTERM}, Case{"kill -KILL $$", 128 + SIGKILL}}) {
        auto terminal = shell(c.script);
        ASSERT_TRUE(terminal);
        readAll(*terminal);
        EXPECT_EQ(terminal->waitForExit(), c.code) << c.script;
    }
}

TEST(PseudoTerminal, AMissingFolderOrProgramFailsWithNothingLeftOpen)
{
    const int before = testing::openDescriptors();
    EXPECT_FALSE(shell("true", "/no/such/folder"));
    EXPECT_FALSE(PseudoTerminal::spawn("/no/such/program", {}, {}, "/"));
    EXPECT_EQ(testing::openDescriptors(), before);
}

} // namespace
} // namespace kv
