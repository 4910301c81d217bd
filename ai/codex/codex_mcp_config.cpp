/*
 * Turns the chat's tool servers into "-c" settings for Codex and into the environment variables
 * that carry their secrets, so that the command line holds only variable names. The settings, the
 * variables and the shell wrapper that unpacks them agree only because all three number servers by
 * position and items by the order of `exportableEnvironmentKeys`; they must be given the same list
 * in the same order. The rest reads Codex's own server listing, finds names in it that cannot be
 * used, and recognises the agent's questions about tool calls.
 */
#include "ai/codex/codex_mcp_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kv {

namespace {

const QString prefix = QString::fromLatin1(codexServerPrefix);

// A missing member and one of another type look the same to the caller: both give nothing.
std::optional<QString> stringMember(const JSONValue::Object& object, const char* key)
{
    auto it = object.find(QString::fromLatin1(key));
    if (it == object.end() || it->second.kind() != JSONValue::Kind::string)
        return std::nullopt;
    return it->second.toString();
}

// Numbers keep two servers with the same key apart: the first item of the second server is
// KV_MCP_1_0.
QString variableName(int server, int item)
{
    return QStringLiteral("KV_MCP_%1_%2").arg(server).arg(item);
}

// "Bearer " is 7 characters long, so the minimum of 8 asks for at least one character of token. A
// value of "Bearer " alone is treated as an ordinary header.
bool isBearer(const AIToolServer::URL& url)
{
    return url.headerName.compare(QStringLiteral("Authorization"), Qt::CaseInsensitive) == 0 && url.headerValue.size() >= 8
        && url.headerValue.left(7).compare(QStringLiteral("Bearer "), Qt::CaseInsensitive) == 0;
}

// ASCII only, since the names end up in a /bin/sh script; `QChar::isLetter` would let through
// letters the shell does not accept in a name.
bool isShellNameStart(QChar c)
{
    return c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

std::optional<QString> quotedToolName(const QString& message)
{
    // From the first opening to the last closing quotation mark, so a name that contains quotation
    // marks stays whole: “a “b” c” gives a “b” c. Empty quotation marks give nothing.
    const qsizetype open = message.indexOf(QChar(0x201C));
    const qsizetype close = message.lastIndexOf(QChar(0x201D));
    if (open < 0 || close < 0 || open >= close || close - open <= 1)
        return std::nullopt;
    return message.mid(open + 1, close - open - 1);
}

std::optional<CodexElicitation> CodexElicitation::fromParams(const JSONValue::Object& params)
{
    const auto server = stringMember(params, "serverName");
    if (!server || server->isEmpty())
        return std::nullopt;
    JSONValue::Object meta;
    if (auto it = params.find(QStringLiteral("_meta")); it != params.end() && it->second.kind() == JSONValue::Kind::object)
        meta = it->second.toObject();
    // Without a "_meta" object `meta` is empty, the lookup gives nothing, and the question is
    // turned down here like one of any other kind.
    if (stringMember(meta, "codex_approval_kind") != QStringLiteral("mcp_tool_call"))
        return std::nullopt;
    CodexElicitation result;
    result.serverName = *server;
    result.threadID = stringMember(params, "threadId");
    // Only "tool_name" fills `namedTool`. A title or a name taken from the message goes into
    // `toolName` alone, so callers can tell an exact name from a text to show.
    if (auto name = stringMember(meta, "tool_name")) {
        result.toolName = *name;
        result.namedTool = *name;
    } else if (auto title = stringMember(meta, "tool_title")) {
        result.toolName = *title;
    } else {
        result.toolName = quotedToolName(stringMember(params, "message").value_or(QString())).value_or(QStringLiteral("a tool"));
    }
    return result;
}

// One entry that is not an object or has no string name spoils the whole listing, because a server
// left out unnoticed would not be switched off. An empty array is a valid listing without servers.
std::optional<QStringList> codexMCPServerNames(const QString& listing)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listing.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& element : document.array()) {
        const QJsonValue name = element.toObject().value(QStringLiteral("name"));
        if (!element.isObject() || !name.isString())
            return std::nullopt;
        names.append(name.toString());
    }
    return names;
}

// Names go unquoted into "mcp_servers.NAME.enabled=false", where a dot would start another key
// level and "=" would end the key early.
std::optional<QString> unaddressableCodexServerName(const QStringList& names)
{
    for (const QString& name : names) {
        if (name.contains(u'.') || name.contains(u'='))
            return name;
    }
    return std::nullopt;
}

// With equal names, our settings and those of the user's server would fall under the same
// "mcp_servers" key.
std::optional<QString> clashingCodexServerName(const std::vector<AIToolServer>& servers, const QStringList& existing)
{
    for (const AIToolServer& server : servers) {
        const QString name = prefix + server.handle;
        if (existing.contains(name, Qt::CaseSensitive))
            return name;
    }
    return std::nullopt;
}

// The position in this list is the item number in the variable names. Keys the shell cannot export
// are left out before numbering: of "1A", "B_2" and "a-b" only "B_2" remains, as item 0.
QStringList exportableEnvironmentKeys(const std::map<QString, QString>& environment)
{
    QStringList keys;
    for (const auto& [key, value] : environment) {
        if (key.isEmpty() || !isShellNameStart(key.front()))
            continue;
        const bool valid = std::all_of(key.begin(), key.end(), [](QChar c) { return isShellNameStart(c) || (c >= u'0' && c <= u'9'); });
        if (valid)
            keys.append(key);
    }
    // std::map orders QStrings by UTF-16 code units, which for these ASCII names is code-point order.
    return keys;
}

std::optional<std::map<QString, QString>> codexMCPEnvironment(const std::vector<AIToolServer>& servers)
{
    std::map<QString, QString> result;
    auto add = [&](const QString& name, const QString& value) { return result.emplace(name, value).second; };
    for (int index = 0; index < int(servers.size()); ++index) {
        if (const auto* url = std::get_if<AIToolServer::URL>(&servers[index].transport)) {
            // Skipping a server without a header still moves `index` on, so the servers after it
            // keep the numbers the settings use.
            if (url->headerValue.isEmpty())
                continue;
            // The bearer setting expects the token alone, so "Bearer abc" is stored as "abc"; any
            // other header keeps its full value.
            if (!add(variableName(index, 0), isBearer(*url) ? url->headerValue.mid(7) : url->headerValue))
                return std::nullopt;
        } else {
            const auto& command = std::get<AIToolServer::Command>(servers[index].transport);
            const QStringList keys = exportableEnvironmentKeys(command.environment);
            for (int n = 0; n < keys.size(); ++n) {
                if (!add(variableName(index, n), command.environment.at(keys[n])))
                    return std::nullopt;
            }
        }
    }
    return result;
}

CodexMCPLaunch codexMCPLaunch(const QString& path, const QStringList& arguments,
                              const std::map<QString, QString>& environment, int serverIndex)
{
    const QStringList keys = exportableEnvironmentKeys(environment);
    if (keys.isEmpty())
        return {path, arguments};
    QStringList names;
    QStringList references;
    for (int n = 0; n < keys.size(); ++n) {
        names.append(variableName(serverIndex, n));
        references.append(QStringLiteral("\"$%1\"").arg(names.back()));
    }
    QStringList parts;
    // The script's positional parameters start as the path and its arguments. Putting the values
    // in front of them lets the carrying variables be unset before the real names are exported, so
    // the server does not inherit both. For API_KEY on server 0 the script reads: set --
    // "$KV_MCP_0_0" "$@"; unset KV_MCP_0_0; export API_KEY="${1}"; shift 1; exec "$@".
    parts.append(QStringLiteral("set -- ") + references.join(u' ') + QStringLiteral(" \"$@\""));
    parts.append(QStringLiteral("unset ") + names.join(u' '));
    // The braces matter from the tenth value on, since the shell reads $10 as $1 followed by a
    // zero.
    for (int n = 0; n < keys.size(); ++n)
        parts.append(QStringLiteral("export %1=\"${%2}\"").arg(keys[n]).arg(n + 1));
    // Drops the values again, so that only the path and its arguments are left to run.
    parts.append(QStringLiteral("shift %1").arg(keys.size()));
    parts.append(QStringLiteral("exec \"$@\""));
    // The argument after the script becomes $0, so `path` is the first one that "$@" covers.
    QStringList wrapped {QStringLiteral("-c"), parts.join(QStringLiteral("; ")), QStringLiteral("kestrova-mcp"), path};
    wrapped.append(arguments);
    return {QStringLiteral("/bin/sh"), wrapped};
}

QString tomlQuoted(const QString& text)
{
    QString result = QStringLiteral("\"");
    for (char32_t scalar : text.toUcs4()) {
        if (scalar == U'"')
            result += QStringLiteral("\\\"");
        else if (scalar == U'\\')
            result += QStringLiteral("\\\\");
        else if (scalar < 32 || scalar == 127)
            result += QStringLiteral("\\u") + QStringLiteral("%1").arg(uint(scalar), 4, 16, QLatin1Char('0')).toUpper();
        else
            result += QString::fromUcs4(&scalar, 1);
    }
    return result + u'"';
}

QString tomlArray(const QStringList& elements)
{
    QStringList quoted;
    for (const QString& element : elements)
        quoted.append(tomlQuoted(element));
    return u'[' + quoted.join(u',') + u']';
}

QStringList codexMCPConfigurationArguments(const std::vector<AIToolServer>& servers, const QStringList& disabling)
{
    QStringList result;
    auto add = [&](const QString& text) { result << QStringLiteral("-c") << text; };
    // These names are written as they are, so they need to have passed
    // `unaddressableCodexServerName` first.
    for (const QString& name : disabling)
        add(QStringLiteral("mcp_servers.") + name + QStringLiteral(".enabled=false"));
    for (int index = 0; index < int(servers.size()); ++index) {
        const AIToolServer& server = servers[index];
        const QString key = QStringLiteral("mcp_servers.") + prefix + server.handle;
        add(key + QStringLiteral(".enabled=true"));
        add(key + QStringLiteral(".default_tools_approval_mode=") + tomlQuoted(QStringLiteral("prompt")));
        if (const auto* url = std::get_if<AIToolServer::URL>(&server.transport)) {
            add(key + QStringLiteral(".url=") + tomlQuoted(url->address));
            if (url->headerValue.isEmpty())
                continue;
            // The same test decides in `codexMCPEnvironment` whether "Bearer " is cut off, so the
            // two have to stay in step. Another header gives, for instance,
            // {"X-Key"="KV_MCP_0_0"}.
            if (isBearer(*url))
                add(key + QStringLiteral(".bearer_token_env_var=") + tomlQuoted(variableName(index, 0)));
            else
                add(key + QStringLiteral(".env_http_headers={") + tomlQuoted(url->headerName) + u'='
                    + tomlQuoted(variableName(index, 0)) + u'}');
        } else {
            const auto& command = std::get<AIToolServer::Command>(server.transport);
            const CodexMCPLaunch launch = codexMCPLaunch(command.path, command.arguments, command.environment, index);
            add(key + QStringLiteral(".command=") + tomlQuoted(launch.path));
            add(key + QStringLiteral(".args=") + tomlArray(launch.arguments));
            // Names exactly the variables the wrapper script reads; without exportable keys the
            // list is [] and the command runs unwrapped.
            QStringList names;
            for (int n = 0; n < exportableEnvironmentKeys(command.environment).size(); ++n)
                names.append(variableName(index, n));
            add(key + QStringLiteral(".env_vars=") + tomlArray(names));
        }
    }
    return result;
}

} // namespace kv
