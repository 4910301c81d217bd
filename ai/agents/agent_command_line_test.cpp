/*
 * Pins the exact argument lists, order included, that the builders give for each agent kind, along
 * with the session clean-up arguments and the choice of Cursor's chats folder. The tests start
 * from the same small set of inputs, change one or two fields and compare either the whole list or
 * its tail from a known index. Because of those indexes, adding or removing an argument in a
 * builder's fixed block shifts several expectations at once.
 */
#include "ai/agents/agent_command_line.h"

#include "ai/agents/agent_turn_files.h"
#include "ai/providers/ai_test_printers.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// ClaudeWithTools spells this path out again in its expected list, so the two must change
// together.
const QString workspace = QStringLiteral("/home/u/.local/share/com.lornquist.kestrova/InstalledAI/Workspace");

// Gives the least a builder needs: a kind, the model "m" and the workspace. Servers, files and
// limits stay unset, so whatever a test adds is what changes the list.
AgentCommandLineInputs inputs(InstalledAIKind kind, std::optional<QString> effort = {})
{
    AgentCommandLineInputs in;
    in.kind = kind;
    in.model = QStringLiteral("m");
    in.effort = std::move(effort);
    in.workspace = workspace;
    return in;
}

// Lets expected lists be written as plain literals. Values known only at run time, such as the
// instruction texts, are joined on with +.
QStringList strings(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* s : list)
        result.append(QString::fromUtf8(s));
    return result;
}

TEST(AgentCommandLineTest, ClaudeWithoutTools)
{
    // The 17 elements before the system prompt text, which takes index 17; what depends on the
    // inputs starts at index 18.
    const QStringList head = strings({"-p", "--model", "m", "--input-format", "stream-json", "--output-format",
                                      "stream-json", "--thinking-display", "summarized", "--verbose",
                                      "--include-partial-messages", "--no-session-persistence",
                                      "--disable-slash-commands", "--tools", "", "--no-chrome", "--system-prompt"});
    // The effort comes last, after the MCP arguments, so this one comparison also fixes the order
    // of the optional parts.
    const QStringList plain = agentCommandLine(inputs(InstalledAIKind::claude, QStringLiteral("high")));
    EXPECT_EQ(plain, head + QStringList{agentNoToolsInstructions()} +
                         strings({"--disallowedTools", "*", "--max-turns", "1", "--strict-mcp-config", "--mcp-config",
                                  "{\"mcpServers\":{}}", "--effort", "high"}));
    EXPECT_EQ(plain.at(14), QString()) << "the empty argument after --tools is its own element";

    // With a managed file the list ends after the four limiting arguments: 18 + 4 = 22. Without
    // one, the three strict-configuration arguments bring it to 25. Neither case sets an effort.
    AgentCommandLineInputs managed = inputs(InstalledAIKind::claude);
    managed.managedMCPFileExists = true;
    EXPECT_EQ(agentCommandLine(managed).size(), 22);
    EXPECT_EQ(agentCommandLine(managed).mid(18), strings({"--disallowedTools", "*", "--max-turns", "1"}));
    EXPECT_EQ(agentCommandLine(inputs(InstalledAIKind::claude)).size(), 25);
}

TEST(AgentCommandLineTest, ClaudeWithTools)
{
    AgentCommandLineInputs in = inputs(InstalledAIKind::claude);
    // Setting the configuration file is what switches to the branch with tools; the servers alone
    // would not.
    in.mcpConfigurationFile = workspace + QStringLiteral("/kestrova-mcp-A.json");
    in.activeServers = {{QStringLiteral("files"), QStringLiteral("Files"), AIToolServer::URL{}},
                        {QStringLiteral("web"), QStringLiteral("Web"), AIToolServer::URL{}}};
    const QStringList noLimit = agentCommandLine(in);
    // 18 fixed elements plus the 9 from ClaudeControlProtocol::arguments make 27. The assertion
    // stops the test here because at(17) below needs the list to be long enough.
    ASSERT_EQ(noLimit.size(), 27);
    EXPECT_EQ(noLimit.at(17), agentToolsInstructions());
    // No round limit was set, so the list ends with the settings and has no --max-turns.
    EXPECT_EQ(noLimit.mid(18), strings({"--strict-mcp-config", "--mcp-config",
                                        "/home/u/.local/share/com.lornquist.kestrova/InstalledAI/Workspace/kestrova-mcp-A.json",
                                        "--permission-prompt-tool", "stdio", "--permission-mode", "default",
                                        "--settings", R"({"permissions":{"ask":["mcp__files","mcp__web"]}})"}));
    // A limit only adds to the end: the first 27 elements stay, and the new pair starts at index
    // 27.
    in.roundLimit = 10;
    EXPECT_EQ(agentCommandLine(in).mid(27), strings({"--max-turns", "10"}));
    // roundLimit is still 10 here, yet the expected value is 1, because an empty server list takes
    // precedence over the chat's limit. The configuration file is still set, so the settings at
    // index 26 remain, with an empty "ask" list.
    in.activeServers.clear();
    in.effort = QStringLiteral("low");
    EXPECT_EQ(agentCommandLine(in).mid(26), strings({R"({"permissions":{"ask":[]}})", "--max-turns", "1", "--effort", "low"}))
        << "no active servers: one round";
}

TEST(AgentCommandLineTest, OtherKinds)
{
    // The expected list is built in three parts because the workspace and the instructions are
    // QString values, not literals.
    AgentCommandLineInputs grok = inputs(InstalledAIKind::grok, QStringLiteral("high"));
    grok.promptFile = QStringLiteral("/w/kestrova-prompt-B.txt");
    EXPECT_EQ(agentCommandLine(grok),
              strings({"--prompt-file", "/w/kestrova-prompt-B.txt", "--output-format", "streaming-messages-json",
                       "--include-partial-messages", "--model", "m", "--max-turns", "1", "--no-subagents",
                       "--disable-web-search", "--no-plan", "--permission-mode", "dontAsk", "--tools", "", "--deny",
                       "*", "--disallowed-tools", "Agent", "--sandbox", "workspace", "--verbatim", "--cwd"}) +
                  (QStringList{workspace, QStringLiteral("--rules"), agentNoToolsInstructions()}) +
                  strings({"--effort", "high"}));
    // 27 elements without an effort; the effort pair is the only part of Grok's list that can be
    // absent.
    EXPECT_EQ(agentCommandLine(inputs(InstalledAIKind::grok)).size(), 27);
    EXPECT_EQ(agentCommandLine(inputs(InstalledAIKind::grok)).at(1), QString()) << "no prompt file: an empty argument";

    // Three images give three --file pairs in the given order, and the effort shows up as "m#high"
    // rather than as an option.
    AgentCommandLineInputs openCode = inputs(InstalledAIKind::openCode, QStringLiteral("high"));
    openCode.imageFiles = {QStringLiteral("/w/1.png"), QStringLiteral("/w/2.jpg"), QStringLiteral("/w/3.png")};
    EXPECT_EQ(agentCommandLine(openCode),
              strings({"run", "--standalone", "--format", "json", "--thinking", "--agent", "kestrova", "--model",
                       "m#high", "--title", "Kestrova", "--file", "/w/1.png", "--file", "/w/2.jpg", "--file",
                       "/w/3.png"}));
    // Index 8 is the value after --model; without an effort it has no "#" suffix.
    EXPECT_EQ(agentCommandLine(inputs(InstalledAIKind::openCode)).at(8), QStringLiteral("m"));

    // The input carries the effort "high", but the expected list has no trace of it.
    const QStringList cursor = strings({"-p", "--mode", "ask", "--trust", "--workspace"}) + (QStringList{workspace}) +
                               strings({"--model", "m", "--output-format", "stream-json", "--stream-partial-output"});
    EXPECT_EQ(agentCommandLine(inputs(InstalledAIKind::cursor, QStringLiteral("high"))), cursor);
    EXPECT_TRUE(agentCommandLine(inputs(InstalledAIKind::codex)).isEmpty());
}

TEST(AgentCommandLineTest, SessionDeletion)
{
    // The two agents differ in the subcommand, "sessions" against "session", and only OpenCode
    // gets --standalone.
    EXPECT_EQ(agentSessionDeletionArguments(InstalledAIKind::grok, QStringLiteral("g1")),
              strings({"sessions", "delete", "g1"}));
    EXPECT_EQ(agentSessionDeletionArguments(InstalledAIKind::openCode, QStringLiteral("ses_1")),
              strings({"session", "delete", "ses_1", "--standalone"}));
    // A well-formed identifier is used here, so the empty result comes from the kind and not from
    // the identifier check.
    for (InstalledAIKind kind : {InstalledAIKind::claude, InstalledAIKind::cursor, InstalledAIKind::codex})
        EXPECT_TRUE(agentSessionDeletionArguments(kind, QStringLiteral("s")).isEmpty());
    // An identifier from the agent's output never becomes an option.
    EXPECT_TRUE(agentSessionDeletionArguments(InstalledAIKind::grok, QStringLiteral("--all")).isEmpty());
    // An empty identifier gives no command at all, rather than a delete command without its
    // target.
    EXPECT_TRUE(agentSessionDeletionArguments(InstalledAIKind::openCode, QString()).isEmpty());
}

TEST(AgentCommandLineTest, CursorChatsRoot)
{
    // Covers the three cases in turn: variable absent, set but empty (same as absent), and set.
    // The last shows that "~" is not expanded.
    EXPECT_EQ(cursorChatsRoot({}, QStringLiteral("/home/u")), QStringLiteral("/home/u/.cursor/chats"));
    EXPECT_EQ(cursorChatsRoot({{QStringLiteral("KV_CURSOR_CHATS_ROOT"), QString()}}, QStringLiteral("/home/u")),
              QStringLiteral("/home/u/.cursor/chats"));
    EXPECT_EQ(cursorChatsRoot({{QStringLiteral("KV_CURSOR_CHATS_ROOT"), QStringLiteral("~/chats")}},
                              QStringLiteral("/home/u")),
              QStringLiteral("~/chats"));
}

} // namespace
} // namespace kv
