/*
 * Turns Bearer challenge headers, OAuth discovery documents and token replies into typed values,
 * and builds the lookup URLs, form bodies and authorization URL for the requests. The parameters
 * read from a challenge steer which resource metadata URL to fetch; the decoded document lists
 * authorization servers, each of which can serve as the issuer for the server metadata lookup, and
 * that result supplies the endpoint for the authorization URL. Decoders check a reply against the
 * address or issuer it was requested for, so callers must pass the same value they used for the
 * lookup. Failures come back as an Error inside Result, while the stored JSON forms report them as
 * nullopt. The functions keep no mutable state between calls.
 */
#include "ai/mcp/oauth/mcp_oauth_metadata.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QJsonDocument>

#include <cmath>

namespace kv::MCPOAuth {

namespace {

// Seconds between the Unix epoch and 1 January 2001 00:00:00 UTC, the stored dates' origin.
constexpr double referenceEpoch = 978307200.0;

// A key that is missing and a key set to null are treated alike, so {"scope": null} reads the same
// as {}.
bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// Returns false only for a value of the wrong type. A missing key succeeds and leaves out
// untouched, so callers pass in an empty optional and test it afterwards.
bool optionalText(const QJsonObject& o, const char* key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v))
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// A missing key yields an undefined value, which is not a string, so missing, null and mistyped
// keys all fail through one test. An empty string passes; a caller that needs content has to check
// for it.
bool requiredText(const QJsonObject& o, const char* key, QString& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool optionalList(const QJsonObject& o, const char* key, std::optional<QStringList>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v))
        return true;
    if (!v.isArray())
        return false;
    // Collected separately so that a non-string item part way through leaves out unchanged. An
    // empty array still sets out to an empty list, which differs from a missing key.
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString())
            return false;
        list << item.toString();
    }
    out = list;
    return true;
}

std::optional<QJsonObject> objectOf(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON whose top level is an array is rejected too, since the decoders look up keys.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString trimmedSpacesAndTabs(QString text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    // The bound is start rather than zero, so text made only of blanks ends with start equal to
    // end and gives an empty string.
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Removes a single slash at most: "/a/" becomes "/a", "/a//" becomes "/a/", and "/" becomes empty,
// which wellKnownURLs relies on to recognise a base without a path.
QString withoutTrailingSlash(QString text)
{
    if (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

QString Error::description() const
{
    // The most specific text wins: an explicit message, then the endpoint policy's wording, then
    // the general text for the failure.
    if (message)
        return *message;
    return policy ? AIEndpointPolicy::message(*policy) : errorDescription(failure);
}

QJsonObject Token::toJson() const
{
    QJsonObject o{{"accessToken", accessToken}};
    if (refreshToken)
        o.insert("refreshToken", *refreshToken);
    // Stored as seconds from the 2001 origin with milliseconds as the fraction: an expiry at Unix
    // time 978307260.5 is written as 60.5. fromJson has to apply the exact reverse.
    if (expiresAt)
        o.insert("expiresAt", double(expiresAt->toMSecsSinceEpoch()) / 1000.0 - referenceEpoch);
    if (scope)
        o.insert("scope", *scope);
    return o;
}

std::optional<Token> Token::fromJson(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    Token t;
    if (!json.isObject() || !requiredText(o, "accessToken", t.accessToken) || !optionalText(o, "refreshToken", t.refreshToken) ||
        !optionalText(o, "scope", t.scope))
        return std::nullopt;
    const QJsonValue expires = o.value("expiresAt");
    if (!absent(expires)) {
        if (!expires.isDouble())
            return std::nullopt;
        // Rounds instead of truncating, because the floating-point sum can land just under a whole
        // millisecond and would otherwise lose one on each load.
        t.expiresAt = QDateTime::fromMSecsSinceEpoch(qint64(std::llround((expires.toDouble() + referenceEpoch) * 1000.0)), Qt::UTC);
    }
    return t;
}

QJsonObject Registration::toJson() const
{
    // These keys are read back by fromJson, which requires all six, so renaming one here alone
    // makes saved registrations unreadable.
    QJsonObject o{{"resource", resource},       {"issuer", issuer},         {"clientID", clientID},
                  {"tokenEndpoint", tokenEndpoint}, {"authMethod", authMethod}, {"redirectURI", redirectURI}};
    if (clientSecret)
        o.insert("clientSecret", *clientSecret);
    return o;
}

std::optional<Registration> Registration::fromJson(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    Registration r;
    if (!json.isObject() || !requiredText(o, "resource", r.resource) || !requiredText(o, "issuer", r.issuer) ||
        !requiredText(o, "clientID", r.clientID) || !optionalText(o, "clientSecret", r.clientSecret) ||
        !requiredText(o, "tokenEndpoint", r.tokenEndpoint) || !requiredText(o, "authMethod", r.authMethod) ||
        !requiredText(o, "redirectURI", r.redirectURI))
        return std::nullopt;
    return r;
}

Credentials Credentials::typed(const QString& clientID, const QString& clientSecret)
{
    // Surrounding whitespace, including line breaks picked up by pasting, is dropped. Registration
    // and token start out empty.
    return {clientID.trimmed(), clientSecret.trimmed(), std::nullopt, std::nullopt};
}

QJsonObject Credentials::toJson() const
{
    QJsonObject o{{"clientID", clientID}, {"clientSecret", clientSecret}};
    if (registration)
        o.insert("registration", registration->toJson());
    if (token)
        o.insert("token", token->toJson());
    return o;
}

// A missing registration or token is fine, but one that is present and malformed rejects the whole
// value instead of being silently dropped.
std::optional<Credentials> Credentials::fromJson(const QJsonValue& json)
{
    const QJsonObject o = json.toObject();
    Credentials c;
    if (!json.isObject() || !requiredText(o, "clientID", c.clientID) || !requiredText(o, "clientSecret", c.clientSecret))
        return std::nullopt;
    if (const QJsonValue v = o.value("registration"); !absent(v)) {
        c.registration = Registration::fromJson(v);
        if (!c.registration)
            return std::nullopt;
    }
    if (const QJsonValue v = o.value("token"); !absent(v)) {
        c.token = Token::fromJson(v);
        if (!c.token)
            return std::nullopt;
    }
    return c;
}

// Encodes the UTF-8 bytes and leaves only letters, digits and "-", ".", "_", "~" as they are. A
// space becomes %20, not a plus sign: "a b&c" gives "a%20b%26c".
QByteArray percentEncoded(const QString& text)
{
    return text.toUtf8().toPercentEncoding();
}

// The map is ordered by name, so equal fields always give the same bytes. Names and values are
// encoded before joining, so an "&" or "=" inside a value cannot split a pair.
QByteArray formBody(const std::map<QString, QString>& fields)
{
    QByteArrayList pairs;
    for (const auto& [name, value] : fields)
        pairs << percentEncoded(name) + '=' + percentEncoded(value);
    return pairs.join('&');
}

// The expiry is counted from the now argument, so pass the time that belongs to this reply. Pass
// the earlier token when refreshing, so that values the reply leaves out can be carried over.
Result<Token> decodeToken(const QByteArray& body, const std::optional<Token>& previous, const QDateTime& now)
{
    const auto invalid = std::unexpected(Error(Failure::invalidToken));
    const auto o = objectOf(body);
    if (!o)
        return invalid;
    QString access, type;
    std::optional<QString> refresh, scope;
    if (!requiredText(*o, "access_token", access) || !requiredText(*o, "token_type", type) ||
        !optionalText(*o, "refresh_token", refresh) || !optionalText(*o, "scope", scope))
        return invalid;
    if (type.toLower() != QLatin1String("bearer") || access.isEmpty())
        return invalid;
    // Limits the token to visible ASCII, 0x21 to 0x7E, which keeps spaces and line breaks out of a
    // value that is sent as a bearer credential.
    for (QChar c : access)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return invalid;
    Token token;
    token.accessToken = access;
    if (const QJsonValue expires = o->value("expires_in"); !absent(expires)) {
        if (!expires.isDouble())
            return invalid;
        const double seconds = expires.toDouble();
        // A zero or negative lifetime is an invalid reply, whereas a missing expires_in leaves
        // expiresAt empty. A value of 3600 gives now plus 3,600,000 ms.
        if (!std::isfinite(seconds) || seconds <= 0)
            return invalid;
        token.expiresAt = now.addMSecs(qint64(std::llround(seconds * 1000.0)));
    }
    // A refresh reply may omit the refresh token, meaning the old one stays in use; without this
    // fallback it would be lost after the first refresh.
    token.refreshToken = refresh ? refresh : (previous ? previous->refreshToken : std::nullopt);
    token.scope = scope ? scope : (previous ? previous->scope : std::nullopt);
    return token;
}

// Works in two passes: it cuts the header at commas outside quotes, then decides for each piece
// whether it opens a new scheme or continues the current one. The result is empty when there is no
// Bearer challenge, when it has no parameters and when the header is malformed, so callers cannot
// tell these apart.
std::map<QString, QString> bearerChallenge(const std::optional<QString>& header)
{
    if (!header || header->toUtf8().size() > 16384)
        return {};
    QStringList elements;
    QString current;
    bool quoted = false, escaped = false;
    for (QChar c : *header) {
        if (escaped) {
            current += c;
            escaped = false;
        } else if (quoted && c == u'\\') {
            // The backslash is kept here because parse removes it later. Tracking it in this pass
            // stops an escaped quote from ending the quoted string and exposing a comma inside it.
            current += c;
            escaped = true;
        } else if (c == u'"') {
            current += c;
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            elements << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // An unclosed quote makes the comma positions unreliable, so nothing is returned.
    if (quoted || escaped)
        return {};
    elements << current;

    std::map<QString, QString> map;
    bool bad = false;
    const auto parse = [&](const QString& parameter) {
        const qsizetype equals = parameter.indexOf(u'=');
        if (equals < 0)
            return;
        const QString name = trimmedSpacesAndTabs(parameter.left(equals)).toLower();
        QString value = trimmedSpacesAndTabs(parameter.mid(equals + 1));
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            const QString inner = value.mid(1, value.size() - 2);
            value.clear();
            for (qsizetype i = 0; i < inner.size(); ++i) {
                // Drops the backslash and takes the next character literally, so a\"b becomes a"b.
                // Advancing i past that character makes a doubled backslash yield one.
                if (inner[i] == u'\\') {
                    if (i + 1 < inner.size())
                        value += inner[++i];
                } else {
                    value += inner[i];
                }
            }
        }
        // Names are already lowercased, so "Scope" and "scope" clash. A repeated name discards the
        // whole result rather than letting one value win.
        if (map.contains(name))
            bad = true;
        map[name] = value;
    };
    bool challenge = false, seen = false;
    for (const QString& raw : elements) {
        const QString element = trimmedSpacesAndTabs(raw);
        if (element.isEmpty())
            continue;
        qsizetype space = -1;
        for (qsizetype i = 0; i < element.size(); ++i)
            if (element[i].isSpace()) {
                space = i;
                break;
            }
        // Separates parameters from scheme names. In Bearer realm="x", scope="a b" the first piece
        // has "Bearer" before its space and no "=", so it opens a scheme; in the second the text
        // before the space is scope="a, which holds "=", so it is a parameter. The last test
        // accepts blanks before the sign, as in scope = "a".
        if (space < 0 || element.left(space).contains(u'=') || element.mid(space + 1).startsWith(u'=')) {
            if (challenge)
                parse(element);
        } else {
            // Once a Bearer challenge has been read, the next scheme ends the scan, so parameters
            // of a later challenge cannot mix with it.
            if (seen)
                break;
            if (element.left(space).toLower() == QLatin1String("bearer")) {
                challenge = seen = true;
                parse(trimmedSpacesAndTabs(element.mid(space + 1)));
            } else {
                challenge = false;
            }
        }
        if (bad)
            return {};
    }
    return map;
}

// Adds to the endpoint policy's own checks: a URL carrying a user name, password or fragment is
// refused even if the policy accepts it.
Result<QUrl> validated(const QString& text)
{
    const auto url = AIEndpointPolicy::validatedURL(text);
    if (!url)
        return std::unexpected(Error(url.error()));
    if (!url->userName().isEmpty() || !url->password().isEmpty() || url->hasFragment())
        return std::unexpected(Error(Failure::invalidMetadata));
    return *url;
}

Result<QString> resourceIdentifier(const QString& address)
{
    auto url = validated(address);
    if (!url)
        return std::unexpected(url.error());
    url->setScheme(url->scheme().toLower());
    url->setHost(url->host().toLower());
    if (url->path() == QLatin1String("/"))
        url->setPath(QString());
    if (!url->isValid())
        return std::unexpected(Error(Failure::invalidMetadata));
    return url->toString(QUrl::FullyEncoded);
}

int effectivePort(const QUrl& url)
{
    if (url.port() >= 0)
        return url.port();
    return url.scheme().toLower() == QLatin1String("https") ? 443 : 80;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().toLower() == b.scheme().toLower() &&
           a.host(QUrl::FullyEncoded).toLower() == b.host(QUrl::FullyEncoded).toLower() && effectivePort(a) == effectivePort(b);
}

Result<std::vector<QUrl>> wellKnownURLs(const QString& base, const QStringList& suffixes, bool openID, bool rootFallback)
{
    const auto url = validated(base);
    if (!url)
        return std::unexpected(url.error());
    const QString path = withoutTrailingSlash(url->path(QUrl::FullyEncoded));
    QUrl root = *url;
    root.setQuery(QString());
    std::vector<QUrl> list;
    const auto add = [&](const QString& candidatePath) {
        QUrl candidate = root;
        // The path is already percent-encoded. Tolerant mode keeps its sequences, while the
        // default decoded mode would turn each "%" into "%25".
        candidate.setPath(candidatePath, QUrl::TolerantMode);
        if (candidate.isValid() && std::find(list.begin(), list.end(), candidate) == list.end())
            list.push_back(candidate);
    };
    for (const QString& suffix : suffixes)
        add(QStringLiteral("/.well-known/") + suffix + path);
    // Without a path the fallback would only repeat the first candidate, so it is skipped.
    if (!path.isEmpty()) {
        if (openID)
            add(path + QStringLiteral("/.well-known/openid-configuration"));
        else if (rootFallback && !suffixes.isEmpty())
            add(QStringLiteral("/.well-known/") + suffixes.first());
    }
    return list;
}

Result<std::vector<QUrl>> resourceMetadataURLs(const QString& address, const std::map<QString, QString>& challenge)
{
    // A URL named by the challenge is the sole candidate. If it fails validation the error is
    // returned, with no fall back to the well-known locations.
    if (const auto it = challenge.find(QStringLiteral("resource_metadata")); it != challenge.end()) {
        const auto url = validated(it->second);
        if (!url)
            return std::unexpected(url.error());
        return std::vector<QUrl>{*url};
    }
    return wellKnownURLs(address, {QStringLiteral("oauth-protected-resource")}, false, true);
}

Result<std::vector<QUrl>> serverMetadataURLs(const QString& issuer)
{
    const auto url = validated(issuer);
    if (!url)
        return std::unexpected(url.error());
    // wellKnownURLs drops the query, so an issuer with one would be looked up under a different
    // identity; it is refused instead.
    if (url->hasQuery())
        return std::unexpected(Error(Failure::invalidMetadata));
    return wellKnownURLs(issuer, {QStringLiteral("oauth-authorization-server"), QStringLiteral("openid-configuration")}, true,
                         false);
}

// An invalid URL is an error, while false means both are valid but the resource does not include
// the address.
Result<bool> resourceCovers(const QString& resource, const QString& address)
{
    const auto advertised = validated(resource);
    if (!advertised)
        return std::unexpected(advertised.error());
    const auto server = validated(address);
    if (!server)
        return std::unexpected(server.error());
    if (!sameOrigin(*advertised, *server))
        return false;
    // A query on the advertised resource must match exactly. Without one, the address may carry
    // any query.
    if (advertised->hasQuery() && (!server->hasQuery() || advertised->query(QUrl::FullyEncoded) != server->query(QUrl::FullyEncoded)))
        return false;
    // Closing both paths with a slash makes the prefix test respect whole segments: "/mcp" covers
    // "/mcp" and "/mcp/x" but not "/mcp2".
    QString a = advertised->path(QUrl::FullyEncoded), s = server->path(QUrl::FullyEncoded);
    if (!a.endsWith(u'/'))
        a += u'/';
    if (!s.endsWith(u'/'))
        s += u'/';
    return s.startsWith(a);
}

Result<ResourceMetadata> decodeResourceMetadata(const QByteArray& body, const QString& address)
{
    const auto invalid = std::unexpected(Error(Failure::invalidMetadata));
    const auto o = objectOf(body);
    ResourceMetadata m;
    std::optional<QStringList> servers;
    // The list reader accepts a missing key, so the extra test on servers is what makes
    // authorization_servers mandatory.
    if (!o || !requiredText(*o, "resource", m.resource) || !optionalList(*o, "authorization_servers", servers) || !servers ||
        !optionalList(*o, "scopes_supported", m.scopesSupported))
        return invalid;
    m.authorizationServers = *servers;
    const auto covers = resourceCovers(m.resource, address);
    if (!covers)
        return std::unexpected(covers.error());
    if (!*covers || m.authorizationServers.isEmpty())
        return invalid;
    // One invalid server URL rejects the whole document, so callers may use any entry of the list.
    for (const QString& server : m.authorizationServers)
        if (const auto url = validated(server); !url)
            return std::unexpected(url.error());
    return m;
}

Result<ServerMetadata> decodeServerMetadata(const QByteArray& body, const QString& issuer)
{
    const auto invalid = std::unexpected(Error(Failure::invalidMetadata));
    const auto o = objectOf(body);
    ServerMetadata m;
    if (!o || !requiredText(*o, "issuer", m.issuer) || !requiredText(*o, "authorization_endpoint", m.authorizationEndpoint) ||
        !requiredText(*o, "token_endpoint", m.tokenEndpoint) || !optionalText(*o, "registration_endpoint", m.registrationEndpoint) ||
        !optionalList(*o, "code_challenge_methods_supported", m.codeChallengeMethodsSupported) ||
        !optionalList(*o, "token_endpoint_auth_methods_supported", m.tokenEndpointAuthMethodsSupported) ||
        !optionalList(*o, "scopes_supported", m.scopesSupported))
        return invalid;
    if (const QJsonValue v = o->value("authorization_response_iss_parameter_supported"); !absent(v)) {
        if (!v.isBool())
            return invalid;
        m.authorizationResponseIssParameterSupported = v.toBool();
    }
    // Ties the document to the issuer it was requested for, so one server cannot answer in
    // another's name. This compares text apart from one trailing slash, so a difference in letter
    // case counts as a mismatch.
    if (withoutTrailingSlash(m.issuer) != withoutTrailingSlash(issuer))
        return invalid;
    // A missing list counts as no S256 support, because authorizationURL always sends that method.
    if (!m.codeChallengeMethodsSupported || !m.codeChallengeMethodsSupported->contains(QStringLiteral("S256")))
        return std::unexpected(Error(Failure::unsupportedPKCE));
    QStringList endpoints{m.authorizationEndpoint, m.tokenEndpoint};
    if (m.registrationEndpoint)
        endpoints << *m.registrationEndpoint;
    for (const QString& endpoint : endpoints)
        if (const auto url = validated(endpoint); !url)
            return std::unexpected(url.error());
    return m;
}

// Keeps the endpoint's own query parameters and appends the request's after them. The challenge
// argument must be the S256 form, since the method is fixed below.
Result<QUrl> authorizationURL(const ServerMetadata& metadata, const Registration& registration, const QString& challenge,
                              const QString& state, const std::optional<QString>& scope)
{
    auto url = validated(metadata.authorizationEndpoint);
    if (!url)
        return std::unexpected(url.error());
    std::map<QString, QString> fields{{"response_type", "code"},
                                      {"client_id", registration.clientID},
                                      {"redirect_uri", registration.redirectURI},
                                      {"code_challenge", challenge},
                                      {"code_challenge_method", "S256"},
                                      {"state", state},
                                      {"resource", registration.resource}};
    if (scope)
        fields["scope"] = *scope;
    // Parameters with these names are removed from the endpoint's query so that each appears once:
    // "tenant=a&state=b" keeps tenant=a and loses state=b. The endpoint's scope is removed even
    // when the caller passes none.
    static const QStringList replaced{"response_type", "client_id", "redirect_uri", "code_challenge",
                                      "code_challenge_method", "state", "resource", "scope"};
    QByteArrayList items;
    if (url->hasQuery()) {
        for (const QByteArray& piece : url->query(QUrl::FullyEncoded).toUtf8().split('&')) {
            // The name is decoded before comparing, so "%73tate" is recognised as state. A piece
            // without "=" counts as a name in full.
            const QString name = QUrl::fromPercentEncoding(piece.left(piece.indexOf('=') < 0 ? piece.size() : piece.indexOf('=')));
            if (!replaced.contains(name))
                items << piece;
        }
    }
    items << formBody(fields);
    // Both parts are already encoded ASCII, so strict mode takes them as they are, and the
    // validity test below catches a query that it refuses.
    url->setQuery(QString::fromLatin1(items.join('&')), QUrl::StrictMode);
    if (!url->isValid())
        return std::unexpected(Error(Failure::invalidMetadata));
    return *url;
}

} // namespace kv::MCPOAuth
