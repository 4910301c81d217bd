/*
 * Turns a server's loosely typed JSON into plain values and gives its tools names that a model can
 * call. decodeList builds the MCPTool records, and callResultText reduces a call's result to one
 * string with the help of contentBlockText. MCPToolNames builds its names from the slug and tool
 * name of such records; the constructor fills the table and resolve only reads it. The offered
 * name is therefore the one key that leads back to the unsanitised slug and tool name.
 */
#include "ai/mcp/mcp_tool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace kv {

std::vector<MCPTool> MCPTool::decodeList(const QJsonValue& result, const QUuid& serverID, const QString& serverSlug,
                                         const QString& serverTitle)
{
    std::vector<MCPTool> tools;
    // toObject() gives an empty object for any other JSON type, so this lookup can come before the
    // isObject test.
    const QJsonValue list = result.toObject().value("tools");
    if (!result.isObject() || !list.isArray())
        return tools;
    for (const QJsonValue& entry : list.toArray()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue name = object.value("name");
        if (!entry.isObject() || !name.isString() || name.toString().isEmpty())
            continue;
        MCPTool tool;
        tool.serverID = serverID;
        tool.serverSlug = serverSlug;
        tool.serverTitle = serverTitle;
        tool.name = name.toString();
        tool.description = object.value("description").isString() ? object.value("description").toString() : QString();
        // contains() tells a missing schema from a null one: without the key the tool gets
        // {"type":"object"}, while an explicit null is converted as it stands.
        tool.inputSchema = JSONValue::fromQJsonValue(object.contains("inputSchema") ? object.value("inputSchema")
                                                                                   : QJsonValue(QJsonObject{{"type", "object"}}));
        tools.push_back(std::move(tool));
    }
    return tools;
}

std::optional<QString> MCPTool::contentBlockText(const QJsonValue& block)
{
    const QJsonObject object = block.toObject();
    const QJsonValue type = object.value("type");
    if (!type.isString())
        return std::nullopt;
    const QString kind = type.toString();
    if (kind == QLatin1String("text")) {
        const QJsonValue text = object.value("text");
        // An empty string is still a text here. callResultText then returns "" for it and not its
        // "no content" sentence.
        return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
    }
    if (kind == QLatin1String("resource")) {
        const QJsonObject resource = object.value("resource").toObject();
        if (resource.isEmpty())
            return std::nullopt;
        // Text wins over the address, so a resource with both gives its content, and one with a
        // "blob" and a "uri" gives only "[resource <uri>]".
        if (resource.value("text").isString())
            return resource.value("text").toString();
        if (resource.value("uri").isString())
            return QStringLiteral("[resource ") + resource.value("uri").toString() + ']';
        return std::nullopt;
    }
    if (kind == QLatin1String("resource_link")) {
        const QJsonValue uri = object.value("uri");
        return uri.isString() ? std::optional<QString>(QStringLiteral("[resource ") + uri.toString() + ']')
                              : std::nullopt;
    }
    if (kind == QLatin1String("image") || kind == QLatin1String("audio"))
        return '[' + kind + QStringLiteral(" content omitted]");
    // Blocks of other kinds give no text, and callResultText leaves them out without a gap.
    return std::nullopt;
}

std::pair<QString, bool> MCPTool::callResultText(const QJsonValue& result)
{
    const QJsonObject object = result.toObject();
    // Only a JSON true marks an error; a string such as "yes" counts as false.
    const bool isError = object.value("isError").isBool() && object.value("isError").toBool();
    QStringList texts;
    for (const QJsonValue& block : object.value("content").toArray())
        if (auto text = contentBlockText(block))
            texts.append(*text);
    // The list is tested, not the joined text. Structured content is a fallback for results in
    // which no block gave a text.
    if (!texts.isEmpty())
        return {texts.join('\n'), isError};
    const QJsonValue structured = object.value("structuredContent");
    if (structured.isObject())
        return {QString::fromUtf8(QJsonDocument(structured.toObject()).toJson(QJsonDocument::Compact)), isError};
    if (structured.isArray())
        return {QString::fromUtf8(QJsonDocument(structured.toArray()).toJson(QJsonDocument::Compact)), isError};
    return {QStringLiteral("The tool returned no content."), isError};
}

QString MCPTool::sanitizedName(const QString& text)
{
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary closes the character that began at start, and -1 ends the walk, at once for an
    // empty text.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        start = end;
        // A surrogate pair or a letter with a combining mark takes several UTF-16 units, so it
        // fails this test and becomes a single "_".
        const bool single = character.size() == 1;
        const QChar c = single ? character.front() : QChar();
        const bool keep = single && c.unicode() < 128 && (c.isLetterOrNumber() || c == '-');
        out.append(keep ? c : QChar('_'));
    }
    return out;
}

namespace {

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

QString MCPToolNames::baseName(const QString& slug, const QString& tool)
{
    // Sanitised names are ASCII, so characters and UTF-16 units agree.
    const QString server = MCPTool::sanitizedName(slug);
    const QString name = MCPTool::sanitizedName(tool);
    // With the slug "files" this leaves 64 - 2 - 5 = 57 characters, with a slug of 61 just one.
    // The end of the tool name is what stays.
    const qsizetype keep = std::max<qsizetype>(1, maxLength - 2 - characterCount(server));
    return server + QStringLiteral("__") + name.right(keep);
}

MCPToolNames::MCPToolNames(const std::vector<MCPTool>& tools)
{
    m_names.reserve(tools.size());
    for (const MCPTool& tool : tools) {
        const QString base = baseName(tool.serverSlug, tool.name);
        QString name = base;
        // Candidates are checked against every name given so far, suffixed ones included. If
        // "s__a" and "s__a_2" are both taken, the next "s__a" becomes "s__a_3".
        for (int n = 2; m_targets.contains(name); ++n) {
            const QString suffix = '_' + QString::number(n);
            // The suffix replaces the end so the name stays within the limit, but never eats
            // into the server part and its "__".
            const qsizetype serverPart = MCPTool::sanitizedName(tool.serverSlug).size() + 2;
            // For a base of 64 characters and "_2", 62 characters stay; a short base is kept
            // whole.
            const qsizetype room =
                std::max<qsizetype>(serverPart + 1, std::min<qsizetype>(base.size(), maxLength - suffix.size()));
            name = base.left(room) + suffix;
        }
        // One name is added per tool and in the same order, which MCPToolOffer::make relies on
        // when it pairs names()[i] with its tool.
        m_targets.emplace(name, Target{tool.serverID, tool.serverSlug, tool.name});
        m_names.push_back(name);
    }
}

std::optional<MCPToolNames::Target> MCPToolNames::resolve(const QString& offeredName) const
{
    const auto it = m_targets.find(offeredName);
    if (it == m_targets.end())
        return std::nullopt;
    return it->second;
}

} // namespace kv
