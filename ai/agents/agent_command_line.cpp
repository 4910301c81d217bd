/*
 * Turns the inputs of one turn into the argument list for the agent that will run it.
 * agentCommandLine picks a builder by kind; the builders start from a fixed block of options and,
 * where the kind supports it, append what depends on optional inputs. For Claude, the presence of
 * an MCP configuration file decides between a text-only turn and one with tools. After a turn,
 * agentSessionDeletionArguments gives the matching clean-up command and cursorChatsRoot names the
 * folder of Cursor's chats. Nothing here keeps state or starts a process.
 */
#include "ai/agents/agent_command_line.h"

#include "ai/agents/agent_turn_files.h"
#include "ai/agents/claude_control_protocol.h"

#include <QDir>

namespace kv {

namespace {

// Options and their values are separate elements, so a prompt with spaces or line breaks needs no
// quoting. The first 18 elements have the same layout for every turn; only the model and the text
// after --system-prompt vary.
QStringList claudeArguments(const AgentCommandLineInputs& in)
{
    QStringList list = {QStringLiteral("-p"),
                        QStringLiteral("--model"), in.model,
                        QStringLiteral("--input-format"), QStringLiteral("stream-json"),
                        QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                        QStringLiteral("--thinking-display"), QStringLiteral("summarized"),
                        QStringLiteral("--verbose"),
                        QStringLiteral("--include-partial-messages"),
                        QStringLiteral("--no-session-persistence"),
                        QStringLiteral("--disable-slash-commands"),
                        QStringLiteral("--tools"), QString(),
                        QStringLiteral("--no-chrome"),
                        QStringLiteral("--system-prompt"),
                        in.mcpConfigurationFile ? agentToolsInstructions() : agentNoToolsInstructions()};
    // A text-only turn: all tools are disallowed and there is one round. activeServers and
    // roundLimit are not consulted in this branch.
    if (!in.mcpConfigurationFile) {
        list << QStringLiteral("--disallowedTools") << QStringLiteral("*") << QStringLiteral("--max-turns")
             << QStringLiteral("1");
        // When a managed MCP file exists these three arguments are left out, so the list has 22
        // elements instead of 25 (without an effort).
        if (!in.managedMCPFileExists)
            list << QStringLiteral("--strict-mcp-config") << QStringLiteral("--mcp-config")
                 << QString::fromLatin1(ClaudeControlProtocol::emptyMCPConfiguration);
    } else {
        // The protocol helper gets the bare handles in the order of activeServers; "files" and
        // "web" come out of it as "mcp__files" and "mcp__web" in the settings.
        QStringList handles;
        for (const AIToolServer& server : in.activeServers)
            handles.append(server.handle);
        // With no active server the limit is 1, even if the chat allows 10 rounds. Otherwise the
        // chat's own limit is used, and an absent one leaves --max-turns out.
        const std::optional<int> maxTurns = in.activeServers.empty() ? std::optional<int>(1) : in.roundLimit;
        list << ClaudeControlProtocol::arguments(*in.mcpConfigurationFile, handles, maxTurns);
    }
    if (in.effort)
        list << QStringLiteral("--effort") << *in.effort;
    return list;
}

// Grok takes its prompt from a file and gets one round without tools, so activeServers,
// roundLimit, mcpConfigurationFile and imageFiles have no effect here.
QStringList grokArguments(const AgentCommandLineInputs& in)
{
    // A missing prompt file still fills its place with an empty argument; without it,
    // --output-format would stand where the file name belongs.
    QStringList list = {QStringLiteral("--prompt-file"), in.promptFile.value_or(QString()),
                        QStringLiteral("--output-format"), QStringLiteral("streaming-messages-json"),
                        QStringLiteral("--include-partial-messages"),
                        QStringLiteral("--model"), in.model,
                        QStringLiteral("--max-turns"), QStringLiteral("1"),
                        QStringLiteral("--no-subagents"),
                        QStringLiteral("--disable-web-search"),
                        QStringLiteral("--no-plan"),
                        QStringLiteral("--permission-mode"), QStringLiteral("dontAsk"),
                        QStringLiteral("--tools"), QString(),
                        QStringLiteral("--deny"), QStringLiteral("*"),
                        QStringLiteral("--disallowed-tools"), QStringLiteral("Agent"),
                        QStringLiteral("--sandbox"), QStringLiteral("workspace"),
                        QStringLiteral("--verbatim"),
                        QStringLiteral("--cwd"), in.workspace,
                        QStringLiteral("--rules"), agentNoToolsInstructions()};
    if (in.effort)
        list << QStringLiteral("--effort") << *in.effort;
    return list;
}

QStringList openCodeArguments(const AgentCommandLineInputs& in)
{
    // The effort is not an option of its own here but a suffix of the model: "m" with effort
    // "high" becomes "m#high", and without an effort it stays "m".
    QStringList list = {QStringLiteral("run"),
                        QStringLiteral("--standalone"),
                        QStringLiteral("--format"), QStringLiteral("json"),
                        QStringLiteral("--thinking"),
                        QStringLiteral("--agent"), QStringLiteral("kestrova"),
                        QStringLiteral("--model"), in.effort ? in.model + QLatin1Char('#') + *in.effort : in.model,
                        QStringLiteral("--title"), QStringLiteral("Kestrova")};
    // --file is repeated for each image, which keeps the order of imageFiles.
    for (const QString& image : in.imageFiles)
        list << QStringLiteral("--file") << image;
    return list;
}

// The effort is not passed on for this kind: the list is the same with and without one.
QStringList cursorArguments(const AgentCommandLineInputs& in)
{
    return {QStringLiteral("-p"),
            QStringLiteral("--mode"), QStringLiteral("ask"),
            QStringLiteral("--trust"),
            QStringLiteral("--workspace"), in.workspace,
            QStringLiteral("--model"), in.model,
            QStringLiteral("--output-format"), QStringLiteral("stream-json"),
            QStringLiteral("--stream-partial-output")};
}

} // namespace

QStringList agentCommandLine(const AgentCommandLineInputs& inputs)
{
    // No default case, so compilers can warn when a new kind is not handled; the return below
    // covers values outside the enumeration.
    switch (inputs.kind) {
    case InstalledAIKind::claude: return claudeArguments(inputs);
    case InstalledAIKind::grok: return grokArguments(inputs);
    case InstalledAIKind::openCode: return openCodeArguments(inputs);
    case InstalledAIKind::cursor: return cursorArguments(inputs);
    case InstalledAIKind::codex: return {};
    }
    return {};
}

// A NUL is refused as well, because a program argument ends at its first NUL and the agent would
// see a shortened identifier.
QStringList agentSessionDeletionArguments(InstalledAIKind kind, const QString& sessionID)
{
    // The identifier comes from the agent's output: it must not read as an option.
    if (sessionID.isEmpty() || sessionID.startsWith(QLatin1Char('-')) || sessionID.contains(QChar(u'\0')))
        return {};
    switch (kind) {
    case InstalledAIKind::grok: return {QStringLiteral("sessions"), QStringLiteral("delete"), sessionID};
    // --standalone repeats the flag that openCodeArguments gives the turn itself.
    case InstalledAIKind::openCode:
        return {QStringLiteral("session"), QStringLiteral("delete"), sessionID, QStringLiteral("--standalone")};
    case InstalledAIKind::claude:
    case InstalledAIKind::cursor:
    case InstalledAIKind::codex: return {};
    }
    return {};
}

QString cursorChatsRoot(const Environment& environment, const QString& homeFolder)
{
    // The override is returned as it stands: "~/chats" stays "~/chats". The default path is only
    // joined, without checking that the folder exists.
    const auto root = environment.find(QStringLiteral("KV_CURSOR_CHATS_ROOT"));
    if (root != environment.end() && !root->second.isEmpty())
        return root->second;
    return QDir(homeFolder).filePath(QStringLiteral(".cursor/chats"));
}

} // namespace kv
