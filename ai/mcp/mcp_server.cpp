/*
 * Compares configured MCP servers, writes them to JSON and reads them back, and derives slugs from
 * names. Reading is strict: the required-field helpers and both fromJson functions stop at the
 * first problem they report, and a value comes out only when all its checks have passed.
 * MCPServer's JSON functions hand the transport part to MCPTransportKind and the trust part to the
 * raw-value pair. Slugs are made in two steps, makeSlug for the shape and uniqueSlug for avoiding
 * those already taken.
 */
#include "ai/mcp/mcp_server.h"

#include "ai/mcp/mcp_transport.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kv {
namespace {

const char invalidKeyCount[] = "Invalid number of keys found, expected one.";

// An absent key gives an undefined value, which fails the same test as a wrong type, so both end
// in one message. An empty text passes.
std::expected<QString, QString> requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::unexpected(QStringLiteral("\"%1\" is missing or not a text.").arg(QLatin1String(key)));
    return value.toString();
}

std::expected<QStringList, QString> requiredStrings(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        return std::unexpected(QStringLiteral("\"%1\" is missing or not a list.").arg(QLatin1String(key)));
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::unexpected(QStringLiteral("\"%1\" holds something other than text.").arg(QLatin1String(key)));
        list.append(element.toString());
    }
    return list;
}

bool sameText(const QString& a, const QString& b)
{
    // The plain comparison comes first, so normalising is done only for texts that differ in code
    // units. The letter e followed by U+0301 then equals U+00E9; case still counts.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameTexts(const QStringList& a, const QStringList& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameText);
}

} // namespace

bool MCPHTTPTransport_::operator==(const MCPHTTPTransport_& other) const
{
    return sameText(url, other.url) && sameText(headerName, other.headerName);
}

bool MCPStdioTransport_::operator==(const MCPStdioTransport_& other) const
{
    return sameText(command, other.command) && sameTexts(arguments, other.arguments)
        && sameTexts(environmentKeys, other.environmentKeys);
}

// An unset `oauth` differs from one set to false here, although usesOAuth() answers false for
// both. The transports compare through the defaulted operator of MCPTransportKind, so an HTTP and
// a stdio transport are never equal.
bool MCPServer::operator==(const MCPServer& other) const
{
    return id == other.id && sameText(name, other.name) && sameText(slug, other.slug) && transport == other.transport
        && isEnabled == other.isEnabled && trust == other.trust && oauth == other.oauth;
}

QString mcpTrustRawValue(MCPTrust trust)
{
    switch (trust) {
    case MCPTrust::ask:
        return QStringLiteral("ask");
    case MCPTrust::always:
        return QStringLiteral("always");
    case MCPTrust::never:
        return QStringLiteral("never");
    }
    return QStringLiteral("ask");
}

std::optional<MCPTrust> mcpTrustFromRawValue(const QString& text)
{
    // Reading goes through mcpTrustRawValue, so the spelling is held in one place. A new trust
    // value has to join this list too, or its stored text would be refused. The match is exact,
    // case included.
    for (MCPTrust trust : {MCPTrust::ask, MCPTrust::always, MCPTrust::never})
        if (mcpTrustRawValue(trust) == text)
            return trust;
    return std::nullopt;
}

QString mcpTrustTitle(MCPTrust trust)
{
    switch (trust) {
    case MCPTrust::ask:
        return mcpText("Ask Each Chat");
    case MCPTrust::always:
        return mcpText("Always Allow");
    case MCPTrust::never:
        return mcpText("Never Allow");
    }
    return {};
}

QString mcpIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString MCPTransportKind::summary() const
{
    if (const HTTP* h = http())
        return h->url;
    // The variant has two alternatives, so a null http() means that stdio() is not null. Arguments
    // are joined with plain blanks and no quotes: the line is for display and cannot be split back
    // reliably.
    const Stdio& s = *stdio();
    return s.arguments.isEmpty() ? s.command : s.command + ' ' + s.arguments.join(' ');
}

QJsonObject MCPTransportKind::toJson() const
{
    if (const HTTP* h = http())
        return {{"http", QJsonObject{{"url", h->url}, {"headerName", h->headerName}}}};
    const Stdio& s = *stdio();
    return {{"stdio", QJsonObject{{"command", s.command},
                                  {"arguments", QJsonArray::fromStringList(s.arguments)},
                                  {"environmentKeys", QJsonArray::fromStringList(s.environmentKeys)}}}};
}

std::expected<MCPTransportKind, QString> MCPTransportKind::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::unexpected(QStringLiteral("\"transport\" is not an object."));
    const QJsonObject object = json.toObject();
    const bool hasHTTP = object.contains("http");
    const bool hasStdio = object.contains("stdio");
    // Equal flags mean both keys or neither, and either case is refused. Other keys are ignored.
    if (hasHTTP == hasStdio)
        return std::unexpected(QString::fromLatin1(invalidKeyCount));
    // toObject() gives an empty object for a value that is no object, so the check that follows is
    // what separates a wrong type from missing fields.
    const QJsonObject payload = object.value(hasHTTP ? "http" : "stdio").toObject();
    if (!object.value(hasHTTP ? "http" : "stdio").isObject())
        return std::unexpected(QStringLiteral("\"transport\" holds no object."));
    if (hasHTTP) {
        auto url = requiredString(payload, "url");
        auto headerName = requiredString(payload, "headerName");
        if (!url)
            return std::unexpected(url.error());
        if (!headerName)
            return std::unexpected(headerName.error());
        return MCPTransportKind{HTTP{*url, *headerName}};
    }
    auto command = requiredString(payload, "command");
    auto arguments = requiredStrings(payload, "arguments");
    auto keys = requiredStrings(payload, "environmentKeys");
    if (!command)
        return std::unexpected(command.error());
    if (!arguments)
        return std::unexpected(arguments.error());
    if (!keys)
        return std::unexpected(keys.error());
    return MCPTransportKind{Stdio{*command, *arguments, *keys}};
}

QString MCPServer::displayName() const
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? slug : trimmed;
}

QJsonObject MCPServer::toJson() const
{
    QJsonObject object{{"id", mcpIdText(id)},
                       {"name", name},
                       {"slug", slug},
                       {"transport", transport.toJson()},
                       {"isEnabled", isEnabled},
                       {"trust", mcpTrustRawValue(trust)}};
    // Written only when set, so an unset flag is still unset after reading and the server compares
    // equal to the one stored.
    if (oauth)
        object.insert("oauth", *oauth);
    return object;
}

std::expected<MCPServer, QString> MCPServer::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::unexpected(QStringLiteral("The entry is not an object."));
    const QJsonObject object = json.toObject();
    MCPServer server;
    auto id = requiredString(object, "id");
    if (!id)
        return std::unexpected(id.error());
    server.id = QUuid::fromString(*id);
    // fromString() returns the null id for text it cannot parse, and an all-zero id is refused
    // along with it. The length test turns away the form in braces, which QUuid parses but which
    // has 38 characters.
    if (server.id.isNull() || id->size() != 36)
        return std::unexpected(QStringLiteral("\"id\" is not a UUID."));
    auto name = requiredString(object, "name");
    auto slug = requiredString(object, "slug");
    if (!name)
        return std::unexpected(name.error());
    if (!slug)
        return std::unexpected(slug.error());
    server.name = *name;
    server.slug = *slug;
    auto transport = MCPTransportKind::fromJson(object.value("transport"));
    if (!transport)
        return std::unexpected(transport.error());
    server.transport = *transport;
    if (!object.value("isEnabled").isBool())
        return std::unexpected(QStringLiteral("\"isEnabled\" is missing or not a flag."));
    server.isEnabled = object.value("isEnabled").toBool();
    auto trustText = requiredString(object, "trust");
    if (!trustText)
        return std::unexpected(trustText.error());
    const auto trust = mcpTrustFromRawValue(*trustText);
    if (!trust)
        return std::unexpected(QStringLiteral("\"trust\" is not one of ask, always or never."));
    server.trust = *trust;
    const QJsonValue oauth = object.value("oauth");
    // This is the one optional field: absent or null leaves it unset, and any other value that is
    // not a flag fails the entry.
    if (oauth.isBool())
        server.oauth = oauth.toBool();
    else if (!oauth.isUndefined() && !oauth.isNull())
        return std::unexpected(QStringLiteral("\"oauth\" is not a flag."));
    return server;
}

namespace {

// The user-perceived characters of a text: a letter with its combining marks (a decomposed
// "é", a Devanagari syllable) is one character, as is a letter outside the basic plane.
std::vector<QStringView> characters(const QString& text)
{
    // The views point into `text`, so that string has to outlive the list.
    std::vector<QStringView> pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype to = finder.position();
        if (to > from)
            pieces.push_back(QStringView(text).mid(from, to - from));
        from = to;
    }
    return pieces;
}

bool isLetterOrNumber(QStringView character)
{
    // Only the first code point decides, so a letter counts whatever marks follow it. A surrogate
    // pair is joined first, since half a pair is no letter. The view must not be empty.
    const char32_t first = character.size() > 1 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate()
        ? QChar::surrogateToUcs4(character.at(0), character.at(1))
        : character.at(0).unicode();
    return QChar::isLetterOrNumber(first);
}

} // namespace

// Separators are only remembered, and a hyphen is written when the next letter or number arrives.
// "My  Server!" becomes "my-server": the two blanks give one hyphen, and the final mark gives none
// because nothing follows it. Leading separators vanish as the slug is still empty.
QString MCPServer::makeSlug(const QString& text)
{
    const QString lower = text.toLower();
    QString slug;
    qsizetype length = 0; // in characters as the user sees them
    bool separator = false;
    for (const QStringView character : characters(lower)) {
        if (length >= 24)
            break;
        if (isLetterOrNumber(character)) {
            if (separator && !slug.isEmpty()) {
                slug.append('-');
                ++length;
            }
            slug.append(character);
            ++length;
            separator = false;
        } else {
            separator = true;
        }
    }
    return slug.isEmpty() ? QStringLiteral("server") : slug;
}

QString MCPServer::uniqueSlug(const QString& text, const std::set<QString>& taken)
{
    const QString candidate = makeSlug(text);
    if (!taken.contains(candidate))
        return candidate;
    // 21 characters as the user sees them, so no letter loses its marks or half its code.
    QString stem;
    int count = 0;
    for (const QStringView character : characters(candidate)) {
        if (count++ == 21)
            break;
        stem.append(character);
    }
    // The unnumbered slug counts as the first, so a taken "server" leads to "server-2". The stem's
    // 21 characters, the hyphen and two digits come to 24 at most.
    for (int n = 2; n <= 99; ++n) {
        const QString next = stem + '-' + QString::number(n);
        if (!taken.contains(next))
            return next;
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

} // namespace kv
