/*
 * Converts connection records to and from JSON and derives from them what a request needs: the
 * dialect, the endpoint address, the reasoning efforts and the capabilities. Much of it rests on
 * aiAPIShape, which picks the dialect from the kind of provider and, for one kind, from the host.
 * Default addresses and host comparisons read one shared ProviderHosts value, so a
 * ScopedProviderHosts changes them together. validatedURL stands apart as the check on an address
 * typed by the user; the other functions take the stored text as it is.
 */
#include "ai/providers/ai_connection.h"

#include "core/localized_text.h"

#include <QJsonArray>

#include <cmath>

namespace kv {

namespace {

// The one changeable copy of the hosts, built on first use. ScopedProviderHosts writes through
// this reference, and other code gets it as const from providerHosts.
ProviderHosts& currentHosts()
{
    static ProviderHosts hosts;
    return hosts;
}

// Removes every slash at the end: "/v1//" becomes "/v1" and "/" becomes empty, so that a component
// can be joined with exactly one slash.
QString withoutTrailingSlash(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Replaces only the path; host, port and query stay. DecodedMode takes a "%" literally, so the
// path must be passed fully decoded, as the callers read it. Passing an encoded path would encode
// it twice.
QUrl withPath(const QUrl& url, const QString& path)
{
    QUrl result = url;
    result.setPath(path, QUrl::DecodedMode);
    return result;
}

QUrl appendingPath(const QUrl& url, const QString& component)
{
    return withPath(url, withoutTrailingSlash(url.path(QUrl::FullyDecoded)) + u'/' + component);
}

QJsonArray jsonArray(const QStringList& list)
{
    QJsonArray out;
    for (const QString& text : list)
        out.append(text);
    return out;
}

} // namespace

// An empty array gives an empty list, which is not the same as nothing. A missing key arrives as
// an undefined value and gives nothing, so callers can use this to require the key.
std::optional<QStringList> jsonStringList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}

const ProviderHosts& providerHosts()
{
    return currentHosts();
}

// The old hosts are copied in the initializer, before the body overwrites them, and the destructor
// puts them back. Nested scopes must end in reverse order, or an outer value is restored too
// early.
ScopedProviderHosts::ScopedProviderHosts(ProviderHosts hosts) : m_previous(currentHosts())
{
    currentHosts() = std::move(hosts);
}

ScopedProviderHosts::~ScopedProviderHosts()
{
    currentHosts() = m_previous;
}

// These strings are what toJson stores, so changing one makes saved connections of that kind
// unreadable to fromJson.
QString aiProviderKindRawValue(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::openAI: return QStringLiteral("openAI");
    case AIProviderKind::anthropic: return QStringLiteral("anthropic");
    case AIProviderKind::gemini: return QStringLiteral("gemini");
    case AIProviderKind::openRouter: return QStringLiteral("openRouter");
    case AIProviderKind::openAICompatible: return QStringLiteral("openAICompatible");
    }
    return {};
}

// Searches allAIProviderKinds by the exact, case-sensitive string. A kind added to the enum but
// not to that array could be saved and then not loaded.
std::optional<AIProviderKind> aiProviderKindFromRawValue(const QString& raw)
{
    for (AIProviderKind kind : allAIProviderKinds) {
        if (aiProviderKindRawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString aiProviderKindDisplayName(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::openAI: return QStringLiteral("OpenAI API");
    case AIProviderKind::anthropic: return QStringLiteral("Anthropic Claude");
    case AIProviderKind::gemini: return QStringLiteral("Google Gemini");
    case AIProviderKind::openRouter: return QStringLiteral("OpenRouter");
    case AIProviderKind::openAICompatible: return tr("OpenAI Compatible");
    }
    return {};
}

// The results carry no trailing slash, and isCustomCompatibleEndpoint compares them as plain text,
// so a change of form here changes which connections count as custom. Two kinds share the address
// ending in "/v1".
QString aiProviderKindDefaultBaseURL(AIProviderKind kind)
{
    const ProviderHosts& hosts = providerHosts();
    const QString prefix = hosts.scheme + QStringLiteral("://");
    switch (kind) {
    case AIProviderKind::openAI:
    case AIProviderKind::openAICompatible: return prefix + hosts.openAI + QStringLiteral("/v1");
    case AIProviderKind::anthropic: return prefix + hosts.anthropic;
    case AIProviderKind::gemini: return prefix + hosts.gemini + QStringLiteral("/v1beta/openai");
    case AIProviderKind::openRouter: return prefix + hosts.openRouter + QStringLiteral("/api/v1");
    }
    return {};
}

// Tries the preferred effort, then the default, then the first one listed, and accepts the first
// two only if they are still on offer. With efforts "low" and "high", default "medium" and
// preferred "max", the result is "low".
std::optional<QString> AIReasoningOptions::resolvedEffort(const std::optional<QString>& preferred) const
{
    if (efforts.isEmpty())
        return std::nullopt;
    if (preferred && efforts.contains(*preferred))
        return preferred;
    if (defaultEffort && efforts.contains(*defaultEffort))
        return defaultEffort;
    return efforts.first();
}

// Relative text such as "abc" is valid to QUrl and passes, so users of the result must cope with
// an empty host, as aiAPIShape does.
std::optional<QUrl> parsedBaseURL(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty())
        return std::nullopt;
    return url;
}

AIAPIShape aiAPIShape(const std::optional<QUrl>& baseURL, AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::anthropic: return AIAPIShape::anthropic;
    case AIProviderKind::gemini:
    case AIProviderKind::openRouter:
    case AIProviderKind::openAICompatible: return AIAPIShape::openAICompatible;
    case AIProviderKind::openAI: break;
    }
    if (!baseURL)
        return AIAPIShape::openAICompatible;
    const QString host = baseURL->host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return AIAPIShape::openAICompatible;
    return host == providerHosts().openAI.toLower() ? AIAPIShape::openAIResponses : AIAPIShape::openAICompatible;
}

// For openAI and anthropic the search is offered only at the official host, so a proxy address
// turns it off; openRouter offers it at any address.
bool aiProviderOffersWebSearch(const std::optional<QUrl>& baseURL, AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::openAI: return aiAPIShape(baseURL, kind) == AIAPIShape::openAIResponses;
    case AIProviderKind::anthropic:
        return baseURL && baseURL->host(QUrl::FullyEncoded).toLower() == providerHosts().anthropic.toLower();
    case AIProviderKind::gemini:
    case AIProviderKind::openAICompatible: return false;
    case AIProviderKind::openRouter: return true;
    }
    return false;
}

AIConnection AIConnection::make(AIProviderKind kind)
{
    AIConnection connection;
    connection.id = QUuid::createUuid();
    connection.provider = kind;
    connection.baseURL = aiProviderKindDefaultBaseURL(kind);
    return connection;
}

// An unset optional map writes no key, while an empty one writes an empty object. This keeps the
// two apart when the record is read back.
QJsonObject AIConnection::toJson() const
{
    QJsonObject object;
    // Without braces the id has 36 characters, the length fromJson insists on.
    object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("provider"), aiProviderKindRawValue(provider));
    object.insert(QStringLiteral("baseURL"), baseURL);
    object.insert(QStringLiteral("models"), jsonArray(models));
    object.insert(QStringLiteral("visionModels"), jsonArray(visionModels));
    if (reasoningOptions) {
        QJsonObject map;
        for (const auto& [model, options] : *reasoningOptions) {
            QJsonObject entry;
            entry.insert(QStringLiteral("efforts"), jsonArray(options.efforts));
            if (options.defaultEffort)
                entry.insert(QStringLiteral("defaultEffort"), *options.defaultEffort);
            map.insert(model, entry);
        }
        object.insert(QStringLiteral("reasoningOptions"), map);
    }
    if (outputLimits) {
        QJsonObject map;
        for (const auto& [model, limit] : *outputLimits)
            map.insert(model, double(limit));
        object.insert(QStringLiteral("outputLimits"), map);
    }
    return object;
}

// One bad value refuses the whole record rather than dropping a part of it. Only the two maps may
// be absent or null, and keys not read here are ignored.
std::optional<AIConnection> AIConnection::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AIConnection c;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    c.id = QUuid::fromString(id.toString());
    // QUuid also accepts the form with braces; the length check leaves only the bare one.
    if (c.id.isNull() || id.toString().size() != 36)
        return std::nullopt;
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue provider = object.value(QStringLiteral("provider"));
    const QJsonValue baseURL = object.value(QStringLiteral("baseURL"));
    if (!name.isString() || !provider.isString() || !baseURL.isString())
        return std::nullopt;
    c.name = name.toString();
    auto kind = aiProviderKindFromRawValue(provider.toString());
    if (!kind)
        return std::nullopt;
    c.provider = *kind;
    c.baseURL = baseURL.toString();
    auto models = jsonStringList(object.value(QStringLiteral("models")));
    auto vision = jsonStringList(object.value(QStringLiteral("visionModels")));
    if (!models || !vision)
        return std::nullopt;
    c.models = *models;
    c.visionModels = *vision;
    const QJsonValue reasoning = object.value(QStringLiteral("reasoningOptions"));
    if (!reasoning.isUndefined() && !reasoning.isNull()) {
        if (!reasoning.isObject())
            return std::nullopt;
        std::map<QString, AIReasoningOptions> map;
        const QJsonObject entries = reasoning.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!it.value().isObject())
                return std::nullopt;
            const QJsonObject entry = it.value().toObject();
            auto efforts = jsonStringList(entry.value(QStringLiteral("efforts")));
            if (!efforts)
                return std::nullopt;
            AIReasoningOptions options{*efforts, std::nullopt};
            const QJsonValue def = entry.value(QStringLiteral("defaultEffort"));
            // A default that isn't among the efforts is kept as read; resolvedEffort passes over
            // it later.
            if (def.isString())
                options.defaultEffort = def.toString();
            else if (!def.isUndefined() && !def.isNull())
                return std::nullopt;
            map.emplace(it.key(), std::move(options));
        }
        c.reasoningOptions = std::move(map);
    }
    const QJsonValue limits = object.value(QStringLiteral("outputLimits"));
    if (!limits.isUndefined() && !limits.isNull()) {
        if (!limits.isObject())
            return std::nullopt;
        std::map<QString, qint64> map;
        const QJsonObject entries = limits.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // A value that isn't a number becomes NaN and is refused by isDouble. The floor test
            // refuses fractions such as 4096.5, and the bound of 9.0e15 lies just under 2^53
            // (about 9.007e15), so the conversion to qint64 is exact. Zero and negative whole
            // numbers pass.
            const double number = it.value().toDouble(std::nan(""));
            if (!it.value().isDouble() || std::floor(number) != number || std::abs(number) > 9.0e15)
                return std::nullopt;
            map.emplace(it.key(), qint64(number));
        }
        c.outputLimits = std::move(map);
    }
    return c;
}

QString AIConnection::title() const
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? aiProviderKindDisplayName(provider) : trimmed;
}

// True for a connection that speaks chat completions at an address other than its kind's default.
// The comparison is textual apart from outer spaces, so the default address with a slash added
// counts as custom. Connections of the anthropic kind never do.
bool AIConnection::isCustomCompatibleEndpoint() const
{
    if (aiAPIShape(parsedBaseURL(baseURL), provider) != AIAPIShape::openAICompatible)
        return false;
    return baseURL.trimmed() != aiProviderKindDefaultBaseURL(provider);
}

// The order matters: setReasoningEfforts stores the levels in the order given here. openRouter is
// settled before the address is looked at, so it has no standard levels even at a custom one. The
// custom list omits "none" because setReasoningEfforts appends it there.
QStringList AIConnection::standardEfforts() const
{
    if (provider == AIProviderKind::openRouter)
        return {};
    if (isCustomCompatibleEndpoint())
        return {"minimal", "low", "medium", "high", "xhigh", "max"};
    switch (provider) {
    case AIProviderKind::openAI:
    case AIProviderKind::openAICompatible: return {"minimal", "low", "medium", "high", "xhigh", "max", "none"};
    case AIProviderKind::anthropic: return {"low", "medium", "high", "xhigh", "max"};
    case AIProviderKind::gemini: return {"minimal", "low", "medium", "high", "none"};
    case AIProviderKind::openRouter: break;
    }
    return {};
}

// A stored entry wins even if its list of efforts is empty. Only without one does a custom
// endpoint get the pair "default" and "none"; elsewhere there is nothing to choose.
std::optional<AIReasoningOptions> AIConnection::effectiveReasoningOptions(const QString& model) const
{
    if (reasoningOptions) {
        auto it = reasoningOptions->find(model);
        if (it != reasoningOptions->end())
            return it->second;
    }
    if (isCustomCompatibleEndpoint())
        return AIReasoningOptions{{"default", "none"}, QStringLiteral("default")};
    return std::nullopt;
}

// The stored list also holds entries that setReasoningEfforts adds by itself, and the filter hides
// them. At a custom endpoint, "default", "low", "none" comes back as just "low".
std::set<QString> AIConnection::enabledEfforts(const QString& model) const
{
    std::set<QString> out;
    if (!reasoningOptions)
        return out;
    auto it = reasoningOptions->find(model);
    if (it == reasoningOptions->end())
        return out;
    const QStringList standard = standardEfforts();
    for (const QString& effort : it->second.efforts) {
        if (standard.contains(effort))
            out.insert(effort);
    }
    return out;
}

// Walks the standard levels, not the given set, which fixes the order and drops unknown names.
// "high" and "low" at a custom endpoint are stored as "default", "low", "high", "none".
void AIConnection::setReasoningEfforts(const std::set<QString>& efforts, const QString& model)
{
    QStringList kept;
    for (const QString& level : standardEfforts()) {
        if (efforts.contains(level))
            kept.append(level);
    }
    // With no level left the model's entry goes away, so effectiveReasoningOptions returns to its
    // fallback. The map itself stays, perhaps empty.
    if (kept.isEmpty()) {
        if (reasoningOptions)
            reasoningOptions->erase(model);
        return;
    }
    if (isCustomCompatibleEndpoint())
        kept.append(QStringLiteral("none"));
    // The map must exist before it is indexed below.
    if (!reasoningOptions)
        reasoningOptions.emplace();
    kept.prepend(QStringLiteral("default"));
    (*reasoningOptions)[model] = AIReasoningOptions{kept, QStringLiteral("default")};
}

// Images depend on the model only for openRouter, whose models must be listed in visionModels. PDF
// support follows the kind whatever the address, while web search may depend on the host as well.
AIModelCapabilities AIConnection::capabilities(const QString& model) const
{
    AIModelCapabilities caps;
    caps.acceptsImages = provider != AIProviderKind::openRouter || visionModels.contains(model);
    caps.acceptsPDFs = provider == AIProviderKind::openAI || provider == AIProviderKind::anthropic;
    caps.offersWebSearch = aiProviderOffersWebSearch(parsedBaseURL(baseURL), provider);
    caps.supportsTools = true;
    return caps;
}

// The base address may already be the full endpoint; it is then returned unchanged, including any
// slash at its end. Otherwise the dialect's path is appended.
QUrl AIHTTPConfiguration::endpointURL() const
{
    const QString path = withoutTrailingSlash(baseURL.path(QUrl::FullyDecoded));
    switch (apiShape()) {
    case AIAPIShape::openAICompatible:
        if (path.endsWith(QStringLiteral("/chat/completions")))
            return baseURL;
        return appendingPath(baseURL, QStringLiteral("chat/completions"));
    case AIAPIShape::openAIResponses:
        if (path.endsWith(QStringLiteral("/responses")))
            return baseURL;
        // An address written for chat completions is moved to the Responses endpoint:
        // "/v1/chat/completions" loses its ending and becomes "/v1/responses".
        if (path.endsWith(QStringLiteral("/chat/completions")))
            return withPath(baseURL, path.chopped(int(QStringLiteral("/chat/completions").size())) + QStringLiteral("/responses"));
        return appendingPath(baseURL, QStringLiteral("responses"));
    case AIAPIShape::anthropic:
        if (path.endsWith(QStringLiteral("/messages")))
            return baseURL;
        return appendingPath(baseURL, QStringLiteral("v1/messages"));
    }
    return baseURL;
}

namespace AIEndpointPolicy {

QString message(ValidationError error)
{
    switch (error) {
    case ValidationError::invalidURL: return tr("Enter a valid provider base URL.");
    case ValidationError::insecureRemoteURL: return tr("Remote AI providers require an HTTPS base URL.");
    }
    return {};
}

// Accepts https to any host and http only to this computer. Another scheme, such as ftp, is
// reported as invalidURL; insecureRemoteURL is kept for http to a remote host. The URL returned is
// built from the trimmed text.
std::expected<QUrl, ValidationError> validatedURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::unexpected(ValidationError::invalidURL);
    QUrl url(trimmed, QUrl::StrictMode);
    // Text without a scheme, such as "example/v1", parses as a relative URL, and the missing host
    // is what refuses it.
    if (!url.isValid() || url.host(QUrl::FullyEncoded).isEmpty())
        return std::unexpected(ValidationError::invalidURL);
    // Compared as typed: QUrl lower-cases the scheme, and "HTTPS" is refused.
    const QString scheme = trimmed.left(trimmed.indexOf(u':'));
    // Text without a colon, such as "//host/v1", makes left(-1) return the whole text, which
    // matches neither scheme.
    if (scheme == QStringLiteral("https"))
        return url;
    if (scheme != QStringLiteral("http"))
        return std::unexpected(ValidationError::invalidURL);
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1"))
        return url;
    return std::unexpected(ValidationError::insecureRemoteURL);
}

} // namespace AIEndpointPolicy

} // namespace kv
