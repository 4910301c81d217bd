/*
 * Pins down which variable names are accepted, which are reserved for a kind, how the layers of an
 * environment override each other and how typed command paths resolve. The environment tests work
 * on plain maps with invented paths and touch no disk. The command test needs real files, because
 * the execute bit decides its result, and builds them in a temporary folder that serves as the
 * home.
 */
#include "ai/agents/installed_ai_launch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Just text for these tests: the folder need not exist, since a turn's environment only copies it
// into PWD.
const QString workspace = QStringLiteral("/home/u/.local/share/com.lornquist.kestrova/InstalledAI/Workspace");

TEST(InstalledAILaunchTest, VariableNames)
{
    for (const char* name : {"A", "_hidden", "TOKEN2", "my_Var_9"})
        EXPECT_TRUE(InstalledAILaunch::isValidVariableName(QString::fromUtf8(name))) << name;
    // One rule is broken by each name: empty, a leading digit, a hyphen, a space, a letter outside
    // ASCII, and an equals sign.
    for (const char* name : {"", "2FA", "MY-VAR", "MY VAR", "CAFÉ", "=X"})
        EXPECT_FALSE(InstalledAILaunch::isValidVariableName(QString::fromUtf8(name))) << name;
}

TEST(InstalledAILaunchTest, ReservedNamesAndUserEnvironment)
{
    // Four entries fall for Claude, each for its own reason: a fixed variable of the kind, the
    // colour switch, the reserved prefix and an invalid name. API_KEY alone survives.
    const std::map<QString, QString> stored = {
        {QStringLiteral("ENABLE_CLAUDEAI_MCP_SERVERS"), QStringLiteral("true")},
        {QStringLiteral("NO_COLOR"), QStringLiteral("0")},
        {QStringLiteral("KV_MCP_TOKEN"), QStringLiteral("x")},
        {QStringLiteral("BAD-NAME"), QStringLiteral("x")},
        {QStringLiteral("API_KEY"), QStringLiteral("k")},
    };
    EXPECT_EQ(InstalledAILaunch::userEnvironment(stored, InstalledAIKind::claude),
              (std::map<QString, QString>{{QStringLiteral("API_KEY"), QStringLiteral("k")}}));
    // The same input for another kind: ENABLE_CLAUDEAI_MCP_SERVERS is not fixed for Grok, so the
    // user's value passes, while the other three are still dropped.
    EXPECT_EQ(InstalledAILaunch::userEnvironment(stored, InstalledAIKind::grok),
              (std::map<QString, QString>{{QStringLiteral("API_KEY"), QStringLiteral("k")},
                                          {QStringLiteral("ENABLE_CLAUDEAI_MCP_SERVERS"), QStringLiteral("true")}}));
    EXPECT_TRUE(InstalledAILaunch::isReservedVariableName(QStringLiteral("OPENCODE_CONFIG_CONTENT"),
                                                          InstalledAIKind::openCode));
    EXPECT_FALSE(InstalledAILaunch::isReservedVariableName(QStringLiteral("OPENCODE_CONFIG_CONTENT"),
                                                           InstalledAIKind::cursor));
    // Reservation does not test validity.
    EXPECT_TRUE(InstalledAILaunch::isReservedVariableName(QStringLiteral("KV_MCP_-"), InstalledAIKind::codex));
}

TEST(InstalledAILaunchTest, FixedVariablesPerKind)
{
    EXPECT_EQ(InstalledAILaunch::fixedEnvironment(InstalledAIKind::claude),
              (std::map<QString, QString>{{QStringLiteral("CLAUDE_CODE_SKIP_PROMPT_HISTORY"), QStringLiteral("1")},
                                          {QStringLiteral("ENABLE_CLAUDEAI_MCP_SERVERS"), QStringLiteral("false")}}));
    EXPECT_EQ(InstalledAILaunch::fixedEnvironment(InstalledAIKind::grok),
              (std::map<QString, QString>{{QStringLiteral("GROK_DISABLE_AUTOUPDATER"), QStringLiteral("1")},
                                          {QStringLiteral("GROK_AGENT_DASHBOARD"), QStringLiteral("0")}}));
    EXPECT_TRUE(InstalledAILaunch::fixedEnvironment(InstalledAIKind::cursor).empty());
    EXPECT_TRUE(InstalledAILaunch::fixedEnvironment(InstalledAIKind::codex).empty());
    // at() throws when the variable is missing, which fails the test here instead of comparing an
    // empty text.
    const QString config = InstalledAILaunch::fixedEnvironment(InstalledAIKind::openCode).at(
        QStringLiteral("OPENCODE_CONFIG_CONTENT"));
    EXPECT_EQ(config,
              QStringLiteral("{\"share\":\"disabled\",\"snapshots\":false,\"agents\":{\"kestrova\":{\"system\":\"You "
                             "are generating text inside Kestrova. Use only the conversation in this request.\","
                             "\"permissions\":[{\"action\":\"*\",\"resource\":\"*\",\"effect\":\"deny\"}]}}}"));
    // Compares the buffers, not the text. Copying a QString shares its buffer, so the copy that
    // went through the map still points at the data of the static one.
    EXPECT_EQ(config.constData(), openCodeBaseConfiguration().constData()) << "built once per process";
}

TEST(InstalledAILaunchTest, TurnEnvironmentOrder)
{
    // Each clash with the base tests one layer: TOKEN and PATH against the user's values, PWD
    // against the workspace, and the history switch against the kind's fixed value.
    const Environment base = {{QStringLiteral("HOME"), QStringLiteral("/home/u")},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                              {QStringLiteral("PWD"), QStringLiteral("/home/u")},
                              {QStringLiteral("CLAUDE_CODE_SKIP_PROMPT_HISTORY"), QStringLiteral("0")},
                              {QStringLiteral("TOKEN"), QStringLiteral("inherited")}};
    InstalledAILaunch launch;
    // PWD passes the name filter and must lose later to the workspace, while NO_COLOR is already
    // dropped by the filter.
    launch.environment = {{QStringLiteral("TOKEN"), QStringLiteral("user")},
                          {QStringLiteral("PATH"), QStringLiteral("/opt/user/bin")},
                          {QStringLiteral("PWD"), QStringLiteral("/tmp/elsewhere")},
                          {QStringLiteral("NO_COLOR"), QStringLiteral("0")}};
    const QString executable = QStringLiteral("/home/u/.local/bin/claude");

    const Environment turn =
        InstalledAILaunch::processEnvironment(executable, InstalledAIKind::claude, workspace, launch, base);
    EXPECT_EQ(turn.at(QStringLiteral("TOKEN")), QStringLiteral("user"));
    EXPECT_EQ(turn.at(QStringLiteral("PWD")), workspace);
    EXPECT_EQ(turn.at(QStringLiteral("NO_COLOR")), QStringLiteral("1"));
    // The folder of the executable leads the search path, so programs installed beside the agent
    // are found first.
    EXPECT_TRUE(turn.at(QStringLiteral("PATH")).startsWith(QStringLiteral("/home/u/.local/bin:")));
    // The user's PATH has replaced "/usr/bin:/bin" before the search path is built, so it is the
    // user's text that stands at the end.
    EXPECT_TRUE(turn.at(QStringLiteral("PATH")).endsWith(QStringLiteral(":/opt/user/bin")))
        << "the user's PATH is the last element of the search path";
    // The "0" comes from the base, which no filter touches, so this passes only if the fixed
    // variables are applied last.
    EXPECT_EQ(turn.at(QStringLiteral("CLAUDE_CODE_SKIP_PROMPT_HISTORY")), QStringLiteral("1"));
    EXPECT_EQ(turn.at(QStringLiteral("HOME")), QStringLiteral("/home/u"));

    const Environment check = InstalledAILaunch::checkEnvironment(executable, InstalledAIKind::claude, launch, base);
    EXPECT_EQ(check.at(QStringLiteral("PWD")), QStringLiteral("/tmp/elsewhere")) << "checks keep the user's PWD";
    EXPECT_EQ(check.at(QStringLiteral("CLAUDE_CODE_SKIP_PROMPT_HISTORY")), QStringLiteral("0"))
        << "checks set no fixed variables";
    // A check adds no variables of its own, yet colour is still off: the value comes from
    // childProcessEnvironment, after the user's "0" was filtered out.
    EXPECT_EQ(check.at(QStringLiteral("NO_COLOR")), QStringLiteral("1"));
}

TEST(InstalledAILaunchTest, CommandPaths)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("bin"));
    const QString tool = home.filePath(QStringLiteral("bin/claude"));
    const QString plain = home.filePath(QStringLiteral("bin/notes.txt"));
    // Opening for writing creates each file empty, and the QFile closes it at the end of its turn
    // of the loop. The content does not matter, as nothing is run.
    for (const QString& path : {tool, plain}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Only the tool gets the execute bit, so the rows for it and for notes.txt differ in that
    // alone.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    using Command = InstalledAILaunch::Command;
    struct Row {
        QString typed;
        Command expected;
    };
    // Blank text of either sort means automatic. The missing rows cover a relative name, a file
    // without the execute bit, a folder and a path that does not exist, and each expects the
    // trimmed text with its "~" unexpanded.
    const Row rows[] = {
        {QString(), Command::automatic()},
        {QStringLiteral(" \n\t"), Command::automatic()},
        {QStringLiteral("  ~/bin/claude \n"), Command::executable(tool)},
        {tool, Command::executable(tool)},
        {QStringLiteral("claude"), Command::missing(QStringLiteral("claude"))},
        {QStringLiteral(" ~/bin/notes.txt"), Command::missing(QStringLiteral("~/bin/notes.txt"))},
        {QStringLiteral("~/bin"), Command::missing(QStringLiteral("~/bin"))},
        {QStringLiteral("~/bin/none"), Command::missing(QStringLiteral("~/bin/none"))},
    };
    for (const Row& row : rows)
        EXPECT_EQ(InstalledAILaunch::command(row.typed, home.path()), row.expected) << row.typed.toStdString();
    // No translator is installed in the test, so translate returns the source text with the path
    // filled in.
    EXPECT_EQ(InstalledAILaunch::missingCommandMessage(QStringLiteral("claude")),
              QStringLiteral("Nothing can be run at claude. Check the command path."));
}

} // namespace
} // namespace kv
