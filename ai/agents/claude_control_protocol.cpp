/*
 * Builds the JSON lines written to the agent and the documents and arguments for its command line,
 * and sorts the control requests that come back. A parsed line goes to permissionRequest, which
 * splits the tool name with toolCall; the resulting Request is later handed to permissionResponse,
 * which repeats its id and input. A control request that fails there is caught by
 * unsupportedRequestID, whose id feeds errorResponse. No call changes shared state, so the pieces
 * depend on each other only through these values.
 */
#include "ai/agents/claude_control_protocol.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace kv::ClaudeControlProtocol {

namespace {

// Compact output has no line breaks and JSON escapes a newline inside a string, so the byte added
// here is the only "\n" and one object stays one line.
QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QByteArray userMessage(const QString& text, const std::vector<AIImage>& images)
{
    // Holds one of two shapes: a plain string without images, or an array of blocks with them.
    QJsonValue content;
    if (images.empty()) {
        content = text;
    } else {
        QJsonArray blocks;
        for (const AIImage& image : images) {
            // Base64 is pure ASCII, so the Latin-1 conversion loses nothing.
            blocks.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("image")},
                {QStringLiteral("source"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                             {QStringLiteral("media_type"), image.mimeType},
                             {QStringLiteral("data"), QString::fromLatin1(image.data.toBase64())}}}});
        }
        // The text block comes last and is added even for empty text, so two images give three
        // blocks.
        blocks.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}});
        content = blocks;
    }
    return line(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("user")},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                {QStringLiteral("content"), content}}}});
}

// A refusal is still sent with subtype "success": the request was served, and the verdict sits in
// the inner response. When allowing, message is ignored and the input goes back unchanged as
// updatedInput.
QByteArray permissionResponse(const Request& request, bool allow, const QString& message)
{
    const QJsonObject decision =
        allow ? QJsonObject{{QStringLiteral("behavior"), QStringLiteral("allow")},
                            {QStringLiteral("updatedInput"), request.input.toQJsonValue()}}
              : QJsonObject{{QStringLiteral("behavior"), QStringLiteral("deny")}, {QStringLiteral("message"), message}};
    return line(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("control_response")},
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("subtype"), QStringLiteral("success")},
                                                 {QStringLiteral("request_id"), request.id},
                                                 {QStringLiteral("response"), decision}}}});
}

// Takes a bare id because a request the program does not serve never becomes a Request.
QByteArray errorResponse(const QString& requestID, const QString& message)
{
    return line(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("control_response")},
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("subtype"), QStringLiteral("error")},
                                                 {QStringLiteral("request_id"), requestID},
                                                 {QStringLiteral("error"), message}}}});
}

// Does not pass through line(), so the literal must carry its own "\n". The fixed id differs from
// those of the usage and title requests, which keeps the three apart; two requests of the same
// kind share one id.
QByteArray initializeRequestLine()
{
    return QByteArrayLiteral(
        "{\"type\":\"control_request\",\"request_id\":\"kestrova-models\",\"request\":{\"subtype\":\"initialize\"}}\n");
}

QByteArray usageRequestLine()
{
    return QByteArrayLiteral(
        "{\"type\":\"control_request\",\"request_id\":\"kestrova-usage\",\"request\":{\"subtype\":\"get_usage\"}}\n");
}

// Built through line() because the description is free text whose quotes and newlines need
// escaping.
QByteArray sessionTitleRequestLine(const QString& description)
{
    return line(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("control_request")},
        {QStringLiteral("request_id"), QStringLiteral("kestrova-title")},
        {QStringLiteral("request"), QJsonObject{{QStringLiteral("subtype"), QStringLiteral("generate_session_title")},
                                                {QStringLiteral("description"), description},
                                                {QStringLiteral("persist"), false}}}});
}

std::optional<AIToolServerCall> toolCall(const QString& name)
{
    static const QString prefix = QStringLiteral("mcp__");
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QString rest = name.mid(prefix.size());
    // The first separator ends the handle: "mcp__files__read__all" leaves "files__read__all",
    // split is 5, and the result is "files" and "read__all". A handle must therefore not contain
    // "__" itself, or the rest of it would land in the tool name.
    const qsizetype split = rest.indexOf(QLatin1String("__"));
    // Covers both -1, no separator at all, and 0, an empty handle as in "mcp____t".
    if (split <= 0)
        return std::nullopt;
    AIToolServerCall call{rest.left(split), rest.mid(split + 2)};
    if (call.tool.isEmpty())
        return std::nullopt;
    return call;
}

// Missing keys read as undefined values, so a malformed line falls out at one of the checks and
// gives nullopt.
std::optional<Request> permissionRequest(const QJsonObject& line)
{
    if (line.value(QLatin1String("type")).toString() != QLatin1String("control_request"))
        return std::nullopt;
    const QJsonValue id = line.value(QLatin1String("request_id"));
    const QJsonValue request = line.value(QLatin1String("request"));
    // The answer carries the id as a string, so a numeric id is turned down instead of converted.
    if (!id.isString() || !request.isObject())
        return std::nullopt;
    const QJsonObject body = request.toObject();
    if (body.value(QLatin1String("subtype")) != QJsonValue(QStringLiteral("can_use_tool")))
        return std::nullopt;
    const QJsonValue toolName = body.value(QLatin1String("tool_name"));
    if (!toolName.isString())
        return std::nullopt;
    std::optional<AIToolServerCall> call = toolCall(toolName.toString());
    // A name without the MCP form, such as "Bash", stops here; unsupportedRequestID then reports
    // the same line.
    if (!call)
        return std::nullopt;
    const QJsonValue input = body.value(QLatin1String("input"));
    // An absent input becomes an empty object, so that an allowing answer still has an object to
    // echo. An explicit null is not undefined and is converted as it stands.
    return Request{id.toString(), *call,
                   input.isUndefined() ? JSONValue::object({}) : JSONValue::fromQJsonValue(input)};
}

std::optional<QString> unsupportedRequestID(const QJsonObject& line)
{
    // Running the full permission check here keeps the two functions exclusive: no line yields
    // both a Request and an unsupported id.
    if (line.value(QLatin1String("type")) != QJsonValue(QStringLiteral("control_request")) || permissionRequest(line))
        return std::nullopt;
    const QJsonValue id = line.value(QLatin1String("request_id"));
    // Without a string id there is nothing to address an answer to, so such a line gives nullopt
    // from both functions.
    if (!id.isString())
        return std::nullopt;
    return id.toString();
}

bool managedMCPFileExists(const QString& path)
{
    // Looks at the disk on each call. Any existing entry counts, whatever it contains, but a
    // symbolic link to a missing target does not.
    return QFileInfo::exists(path);
}

QStringList controlSessionArguments(bool managedMCPFileExists)
{
    QStringList list = {QStringLiteral("-p"),
                        QStringLiteral("--input-format"),
                        QStringLiteral("stream-json"),
                        QStringLiteral("--output-format"),
                        QStringLiteral("stream-json"),
                        QStringLiteral("--verbose"),
                        QStringLiteral("--no-session-persistence")};
    // This tests the parameter, which hides the function of the same name. False gives ten
    // arguments, true leaves the seven above.
    if (!managedMCPFileExists)
        list << QStringLiteral("--strict-mcp-config") << QStringLiteral("--mcp-config")
             << QString::fromLatin1(emptyMCPConfiguration);
    return list;
}

QString mcpConfiguration(const std::vector<AIToolServer>& servers)
{
    // Keyed by handle and kept sorted by key, so the output order does not follow the order of the
    // servers.
    QJsonObject members;
    for (const AIToolServer& server : servers) {
        QJsonObject entry;
        if (const auto* command = std::get_if<AIToolServer::Command>(&server.transport)) {
            QJsonObject environment;
            for (const auto& [name, value] : command->environment)
                environment.insert(name, value);
            entry = {{QStringLiteral("command"), command->path},
                     {QStringLiteral("args"), QJsonArray::fromStringList(command->arguments)},
                     {QStringLiteral("env"), environment}};
        } else {
            // std::get throws if the variant holds anything but a URL here, so a further transport
            // type would need its own branch above.
            const auto& url = std::get<AIToolServer::URL>(server.transport);
            entry = {{QStringLiteral("type"), QStringLiteral("http")}, {QStringLiteral("url"), url.address}};
            // The value decides: a header name with an empty value sends no headers member.
            if (!url.headerValue.isEmpty())
                entry.insert(QStringLiteral("headers"), QJsonObject{{url.headerName, url.headerValue}});
        }
        // A repeated handle replaces the whole entry; nothing of the earlier one is merged in.
        members.insert(server.handle, entry);
    }
    return compact(QJsonObject{{QStringLiteral("mcpServers"), members}});
}

QString permissionSettings(const QStringList& serverHandles)
{
    QJsonArray ask;
    // Each entry stops at the handle, naming a server and no single tool. The prefix must match
    // the one toolCall expects.
    for (const QString& handle : serverHandles)
        ask.append(QStringLiteral("mcp__") + handle);
    return compact(QJsonObject{{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("ask"), ask}}}});
}

QStringList arguments(const QString& mcpConfigurationArgument, const QStringList& serverHandles,
                      std::optional<int> maxTurns)
{
    // Flags and values are separate entries, and the configuration argument is passed on
    // untouched. These nine are present in every case, even with no handles.
    QStringList list = {QStringLiteral("--strict-mcp-config"),
                        QStringLiteral("--mcp-config"),
                        mcpConfigurationArgument,
                        QStringLiteral("--permission-prompt-tool"),
                        QStringLiteral("stdio"),
                        QStringLiteral("--permission-mode"),
                        QStringLiteral("default"),
                        QStringLiteral("--settings"),
                        permissionSettings(serverHandles)};
    // Tests whether a limit is given, not its value, so 0 would be passed on too.
    if (maxTurns)
        list << QStringLiteral("--max-turns") << QString::number(*maxTurns);
    return list;
}

} // namespace kv::ClaudeControlProtocol
