/*
 * Turns a stored command path into a launch decision and layers the variables an agent process
 * starts with. A typed path is resolved against the file system without starting anything. The
 * user's variables pass a name filter before they cover the base environment, and
 * childProcessEnvironment builds the child's environment from the result. A turn then puts the
 * fixed variables of its kind on top, while a check stops before that step.
 */
#include "ai/agents/installed_ai_launch.h"

#include "ai/providers/ai_settings_store.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kv {

namespace {

// Trims white space and line breaks at both ends, as every text the user typed is.
QString trimmedUserText(const QString& text)
{
    return text.trimmed();
}

} // namespace

InstalledAILaunch::Command InstalledAILaunch::command(const QString& commandPath, const QString& homeFolder)
{
    const QString typed = trimmedUserText(commandPath);
    if (typed.isEmpty())
        return Command::automatic();
    // Expands a lone "~" or a leading "~/" and nothing else: "~bob/tool" stays as typed, has no
    // leading slash and ends up missing. With home "/home/u", mid(1) keeps the slash, so
    // "~/bin/claude" becomes "/home/u/bin/claude".
    QString expanded = typed;
    if (typed == QLatin1String("~"))
        expanded = homeFolder;
    else if (typed.startsWith(QLatin1String("~/")))
        expanded = homeFolder + typed.mid(1);
    // QFileInfo would resolve a relative name against the program's current directory, so a bare
    // "claude" is refused here.
    if (expanded.startsWith(QLatin1Char('/'))) {
        const QFileInfo info(expanded);
        // Directories often carry the execute bit too, so isFile must hold as well.
        if (info.isFile() && info.isExecutable())
            return Command::executable(expanded);
    }
    // Hands back the trimmed text before expansion, so the message shows "~/bin/none" as the user
    // wrote it.
    return Command::missing(typed);
}

QString InstalledAILaunch::missingCommandMessage(const QString& typedPath)
{
    // The agent's status shows it, so it is translated like the manager's other sentences.
    return QCoreApplication::translate("InstalledAIManager", "Nothing can be run at %1. Check the command path.").arg(typedPath);
}

bool InstalledAILaunch::isValidVariableName(const QString& name)
{
    return AISettingsStore::isValidEnvironmentName(name);
}

bool InstalledAILaunch::isReservedVariableName(const QString& name, InstalledAIKind kind)
{
    if (name == QLatin1String("NO_COLOR") || name.startsWith(QLatin1String("KV_MCP_")))
        return true;
    // The rest depends on the kind: a name reserved for Claude can still be set by the user for
    // Grok.
    return fixedEnvironment(kind).contains(name);
}

const QString& openCodeBaseConfiguration()
{
    static const QString configuration = QStringLiteral(
        "{\"share\":\"disabled\",\"snapshots\":false,\"agents\":{\"kestrova\":{\"system\":\"You are generating text "
        "inside Kestrova. Use only the conversation in this request.\",\"permissions\":[{\"action\":\"*\","
        "\"resource\":\"*\",\"effect\":\"deny\"}]}}}");
    return configuration;
}

std::map<QString, QString> InstalledAILaunch::fixedEnvironment(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::claude:
        return {{QStringLiteral("CLAUDE_CODE_SKIP_PROMPT_HISTORY"), QStringLiteral("1")},
                {QStringLiteral("ENABLE_CLAUDEAI_MCP_SERVERS"), QStringLiteral("false")}};
    case InstalledAIKind::grok:
        return {{QStringLiteral("GROK_DISABLE_AUTOUPDATER"), QStringLiteral("1")},
                {QStringLiteral("GROK_AGENT_DASHBOARD"), QStringLiteral("0")}};
    case InstalledAIKind::openCode:
        return {{QStringLiteral("OPENCODE_CONFIG_CONTENT"), openCodeBaseConfiguration()}};
    case InstalledAIKind::codex:
    case InstalledAIKind::cursor: return {};
    }
    return {};
}

std::map<QString, QString> InstalledAILaunch::userEnvironment(const std::map<QString, QString>& environment,
                                                              InstalledAIKind kind)
{
    std::map<QString, QString> kept;
    for (const auto& [name, value] : environment) {
        if (isValidVariableName(name) && !isReservedVariableName(name, kind))
            kept.emplace(name, value);
    }
    return kept;
}

namespace {

Environment withUserVariables(InstalledAIKind kind, const InstalledAILaunch& launch, const Environment& base)
{
    // The user's value must replace an inherited one; a plain insert would keep the base value.
    Environment result = base;
    for (const auto& [name, value] : InstalledAILaunch::userEnvironment(launch.environment, kind))
        result.insert_or_assign(name, value);
    return result;
}

} // namespace

Environment InstalledAILaunch::processEnvironment(const QString& executable, InstalledAIKind kind,
                                                  const QString& workspace, const InstalledAILaunch& launch,
                                                  const Environment& base)
{
    Environment result = childProcessEnvironment(executable, {{QStringLiteral("PWD"), workspace}},
                                                 withUserVariables(kind, launch, base));
    // Runs last because the name filter covers just the user's entries: a fixed name inherited
    // from the base with another value is corrected here.
    for (const auto& [name, value] : fixedEnvironment(kind))
        result.insert_or_assign(name, value);
    return result;
}

Environment InstalledAILaunch::checkEnvironment(const QString& executable, InstalledAIKind kind,
                                                const InstalledAILaunch& launch, const Environment& base)
{
    return childProcessEnvironment(executable, {}, withUserVariables(kind, launch, base));
}

} // namespace kv
