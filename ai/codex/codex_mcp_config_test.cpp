/*
 * Checks the functions that turn offered tool servers into Codex settings and back. A server list
 * goes in, and what comes out is compared in two halves that must agree: the override texts for
 * the command line and the variables that hold the secrets, tied together by names such as
 * KV_MCP_1_0. The wrapper for command-line servers is also run in a real shell, since comparing
 * its text alone would not show that quoting survives. The rest feeds in what Codex prints or
 * asks, including malformed input, which gives nothing.
 */
#include "ai/codex/codex_mcp_config.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The handle serves as the display name too, so the expected texts below depend on one word per
// server.
AIToolServer command(QString handle, QString path, QStringList arguments, std::map<QString, QString> environment)
{
    return {handle, handle, AIToolServer::Command {std::move(path), std::move(arguments), std::move(environment)}};
}

// An empty header value stands for a server without a secret: it yields neither an override nor a
// variable.
AIToolServer url(QString handle, QString address, QString name, QString value)
{
    return {handle, handle, AIToolServer::URL {std::move(address), std::move(name), std::move(value)}};
}

// The overrides as "key=value" texts, without the "-c" before each.
QStringList overrides(const std::vector<AIToolServer>& servers, const QStringList& disabling)
{
    const QStringList arguments = codexMCPConfigurationArguments(servers, disabling);
    QStringList texts;
    // Steps by two because flags and texts alternate; the list must have an even length for the
    // second index to stay in range.
    for (int i = 0; i < arguments.size(); i += 2) {
        EXPECT_EQ(arguments[i], "-c");
        texts.append(arguments[i + 1]);
    }
    return texts;
}

TEST(CodexMCPConfig, ReadsTheListingOfTheUsersServers)
{
    // An empty array is a readable listing of no servers, which differs from the nothing returned
    // for unreadable output.
    EXPECT_EQ(codexMCPServerNames("[]"), QStringList {});
    EXPECT_EQ(codexMCPServerNames(R"([{"name":"a","x":1},{"name":"b"}])"), (QStringList {"a", "b"}));
    EXPECT_EQ(codexMCPServerNames(R"({"name":"a"})"), std::nullopt);
    // One entry without a name rejects the whole listing; "a" is not returned alone, since a
    // partial list would leave some server unnoticed.
    EXPECT_EQ(codexMCPServerNames(R"([{"name":"a"},{"title":"b"}])"), std::nullopt);
    EXPECT_EQ(codexMCPServerNames("Error: no config"), std::nullopt);

    // Names become part of a dotted key, so "a.b" would be read as two levels in
    // mcp_servers.a.b.enabled. The first such name in list order is reported.
    EXPECT_EQ(unaddressableCodexServerName({"ok", "a.b", "c=d"}), "a.b");
    EXPECT_EQ(unaddressableCodexServerName({"ok"}), std::nullopt);
    const std::vector<AIToolServer> offered {url("docs", "https://x", "", ""), url("web", "https://y", "", "")};
    EXPECT_EQ(clashingCodexServerName(offered, {"mine", "kestrova-web"}), "kestrova-web");
    // The comparison is case-sensitive: the handle "web" gives "kestrova-web", which
    // "Kestrova-web" does not clash with.
    EXPECT_EQ(clashingCodexServerName(offered, {"Kestrova-web"}), std::nullopt);
}

TEST(CodexMCPConfig, NoServersGiveNothing)
{
    EXPECT_TRUE(codexMCPConfigurationArguments({}, {}).isEmpty());
    EXPECT_EQ(codexMCPEnvironment({}), (std::map<QString, QString> {}));
}

TEST(CodexMCPConfig, HTTPServersCarryTheirHeaderOnlyInTheEnvironment)
{
    // Header name and scheme are matched without regard to case. Server a splits after the seven
    // characters of "bEaReR ", leaving the token "tok en" with its inner space; server b has
    // nothing after them, so its whole value is sent as an ordinary header.
    const std::vector<AIToolServer> servers {
        url("a", "https://a/mcp", "AUTHORIZATION", "bEaReR tok en"),
        url("b", "https://b/mcp", "Authorization", "Bearer "), // 7 characters: not bearer form
        url("c", "https://c/mcp", "X-Key", ""),
    };
    // The order is part of the check: the user's servers are switched off first, then each offered
    // server follows in list order. A variable's first number is the server's position and its
    // second the secret's, so b, at position 1, gets KV_MCP_1_0.
    EXPECT_EQ(overrides(servers, {"mine"}), (QStringList {
                                                "mcp_servers.mine.enabled=false",
                                                "mcp_servers.kestrova-a.enabled=true",
                                                R"(mcp_servers.kestrova-a.default_tools_approval_mode="prompt")",
                                                R"(mcp_servers.kestrova-a.url="https://a/mcp")",
                                                R"(mcp_servers.kestrova-a.bearer_token_env_var="KV_MCP_0_0")",
                                                "mcp_servers.kestrova-b.enabled=true",
                                                R"(mcp_servers.kestrova-b.default_tools_approval_mode="prompt")",
                                                R"(mcp_servers.kestrova-b.url="https://b/mcp")",
                                                R"(mcp_servers.kestrova-b.env_http_headers={"Authorization"="KV_MCP_1_0"})",
                                                "mcp_servers.kestrova-c.enabled=true",
                                                R"(mcp_servers.kestrova-c.default_tools_approval_mode="prompt")",
                                                R"(mcp_servers.kestrova-c.url="https://c/mcp")",
                                            }));
    EXPECT_EQ(codexMCPEnvironment(servers),
              (std::map<QString, QString> {{"KV_MCP_0_0", "tok en"}, {"KV_MCP_1_0", "Bearer "}}));
}

TEST(CodexMCPConfig, EnvironmentKeysAreShellNamesInCodePointOrder)
{
    // Upper case sorts before the underscore and that before lower case. A leading digit, a hyphen
    // or an empty name cannot be exported by the shell, so those three keys drop out.
    EXPECT_EQ(exportableEnvironmentKeys({{"b", "1"}, {"A", "2"}, {"_c", "3"}, {"9LIVES", ""}, {"MY-KEY", ""}, {"", ""}}),
              (QStringList {"A", "_c", "b"}));
    const auto plain = command("p", "/bin/srv", {"x"}, {{"9LIVES", "1"}, {"MY-KEY", "2"}});
    // With no exportable key there is nothing to rename, so path and arguments come back without
    // the wrapper.
    EXPECT_EQ(codexMCPLaunch("/bin/srv", {"x"}, {{"9LIVES", "1"}}, 0), (CodexMCPLaunch {"/bin/srv", {"x"}}));
    EXPECT_TRUE(overrides({plain}, {}).contains(R"(mcp_servers.kestrova-p.env_vars=[])"));
}

TEST(CodexMCPConfig, QuotingEscapesQuotesBackslashesAndControls)
{
    // The newline and the delete character become four-digit escapes, while the é passes through
    // unescaped.
    EXPECT_EQ(tomlQuoted("a\"b\\c\nd\x7f" "é"), QString::fromUtf8(R"("a\"b\\c\u000Ad\u007Fé")"));
    EXPECT_EQ(tomlArray({}), "[]");
    EXPECT_EQ(tomlArray({"a", "b c"}), R"(["a","b c"])");
}

// The wrapper run for real: the server sees its own variables, never the numbered ones, and its
// arguments exactly.
TEST(CodexMCPConfig, TheShellWrapperRenamesSecretsAndKeepsArguments)
{
    // Quotes and a dollar sign would be damaged if the shell expanded the values a second time.
    // Map order fixes the numbering: API_KEY is 0 and TOKEN is 1.
    const std::map<QString, QString> environment {{"API_KEY", "s3cret \"q\""}, {"TOKEN", "t$x"}};
    const CodexMCPLaunch launch = codexMCPLaunch("/bin/sh", {"-c", "printf '%s|%s|%s|%s' \"$API_KEY\" \"$TOKEN\" \"${KV_MCP_2_0-unset}\" \"$0\"", "arg one"}, environment, 2);
    EXPECT_EQ(launch.path, "/bin/sh");
    // The word after a "-c" script becomes the shell's $0. This filler takes that place so that
    // "$@" begins with the real program.
    EXPECT_EQ(launch.arguments[2], "kestrova-mcp");
    // The secrets are put in front as $1 and $2, the numbered variables are removed, the real
    // names are exported, and "shift 2" drops the secrets again. What is left is the server's path
    // and arguments, which exec runs in the shell's place.
    EXPECT_EQ(launch.arguments[1], R"(set -- "$KV_MCP_2_0" "$KV_MCP_2_1" "$@"; unset KV_MCP_2_0 KV_MCP_2_1; export API_KEY="${1}"; export TOKEN="${2}"; shift 2; exec "$@")");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Two servers without variables come first so that this one has position 2, matching the index
    // given to codexMCPLaunch; otherwise the names would differ and the values arrive empty.
    const auto secrets = codexMCPEnvironment(
        {command("s0", "/x", {}, {}), command("s1", "/x", {}, {}), command("s2", "/bin/sh", {}, environment)});
    ASSERT_TRUE(secrets);
    for (const auto& [name, value] : *secrets)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.start(launch.path, launch.arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), "s3cret \"q\"|t$x|unset|arg one");

    const QStringList texts = overrides({command("s", "/bin/srv", {"a\"b", "c\\d", "e\nf"}, {{"K", "v"}})}, {});
    EXPECT_TRUE(texts.contains(R"(mcp_servers.kestrova-s.command="/bin/sh")"));
    EXPECT_TRUE(texts.contains(R"(mcp_servers.kestrova-s.env_vars=["KV_MCP_0_0"])"));
    // Only the end of the list is compared here, because the script before it was pinned above.
    const QString args = texts.filter("kestrova-s.args=").value(0);
    EXPECT_TRUE(args.endsWith(R"("kestrova-mcp","/bin/srv","a\"b","c\\d","e\u000Af"])")) << args.toStdString();
    EXPECT_FALSE(texts.join(" ").contains("s3cretvalue")) << "no secret value on the command line";
}

TEST(CodexMCPConfig, ReadsToolCallApprovals)
{
    auto params = [](JSONValue::Object meta, const char* message = "") {
        return JSONValue::Object {{"serverName", JSONValue::string("kestrova-docs")},
                                  {"threadId", JSONValue::string("t1")},
                                  {"message", JSONValue::string(QString::fromUtf8(message))},
                                  {"_meta", JSONValue::object(std::move(meta))}};
    };
    const auto kind = std::pair {QStringLiteral("codex_approval_kind"), JSONValue::string("mcp_tool_call")};
    // "tool_name" fills both fields; the cases after it show that a title or a name quoted in the
    // message does not count as namedTool.
    EXPECT_EQ(CodexElicitation::fromParams(params({kind, {"tool_name", JSONValue::string("echo")}})),
              (CodexElicitation {"kestrova-docs", QStringLiteral("t1"), "echo", QStringLiteral("echo")}));
    EXPECT_EQ(CodexElicitation::fromParams(params({kind, {"tool_title", JSONValue::string("Echo")}}))->namedTool, std::nullopt);
    EXPECT_EQ(CodexElicitation::fromParams(params({kind}, "Allow the “search” tool?"))->toolName, "search");
    // Empty quotes name no tool, so the general wording is used, as when there are no quotes.
    EXPECT_EQ(CodexElicitation::fromParams(params({kind}, "Allow the “” tool?"))->toolName, "a tool");
    EXPECT_EQ(CodexElicitation::fromParams(params({kind}, "Allow it?"))->toolName, "a tool");
    EXPECT_EQ(CodexElicitation::fromParams(params({{"codex_approval_kind", JSONValue::string("other")}})), std::nullopt);
    auto notObject = params({kind});
    notObject["_meta"] = JSONValue::string("x");
    EXPECT_EQ(CodexElicitation::fromParams(notObject), std::nullopt);
}

} // namespace
} // namespace kv
