/*
 * Fetches a provider's model list over HTTP and turns it into trimmed models without repeated IDs,
 * then matches and ranks them against typed text. A fetch goes from query(), which settles URL,
 * headers and response shape together, through one GET to parseModels(), which must be given the
 * shape that query() chose. The callbacks of one fetch share a flag, so a result, a timeout and a
 * cancel cannot each report. Failures carry either a DiscoveryError or ready-made text about the
 * transfer.
 */
#include "ai/providers/model_discovery.h"

#include "ai/providers/http_ai_provider.h"
#include "ai/providers/provider_errors.h"
#include "core/localized_text.h"
#include "platform/network/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv {

namespace AIModelDiscovery {

QString message(DiscoveryError error)
{
    switch (error) {
    case DiscoveryError::malformedResponse:
        return tr("The provider returned an unreadable model list. Enter a model ID manually.");
    case DiscoveryError::rejectedKey: return tr("The API key was rejected. Check it and try again.");
    case DiscoveryError::unavailable:
        return tr("The provider could not load models right now. Try again or enter one manually.");
    case DiscoveryError::unsupported: return tr("This endpoint does not expose a model list. Enter a model ID manually.");
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new DiscoveryError gets no sentence.
    return {};
}

// Compares the host alone, so every path on the standard Gemini host counts as native, including
// one ending in "/openai". Gemini behind any other host is asked, and read, in the OpenAI shape
// instead.
bool isNativeGemini(AIProviderKind provider, const QUrl& baseURL)
{
    if (provider != AIProviderKind::gemini)
        return false;
    const QUrl standard(aiProviderKindDefaultBaseURL(AIProviderKind::gemini));
    return baseURL.host() == standard.host();
}

// Accepts a base address or a full endpoint address and rebuilds its path for the model list. For
// a provider on the last branch, "/v1/chat/completions/" loses its slash, then the suffix, and
// becomes "/v1/models". Query items already in the address are kept unless setLast replaces them.
std::optional<QUrl> modelsURL(AIProviderKind provider, const QUrl& baseURL, bool nativeGemini)
{
    if (!baseURL.isValid())
        return std::nullopt;
    QUrl url = baseURL;
    // Read decoded here and written back with DecodedMode below; the two must stay paired, or
    // percent signs in the path would be encoded twice or read as escapes.
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // The loop above stops at a single slash. Clearing it keeps the appended part from producing
    // "//models".
    if (path == QStringLiteral("/"))
        path.clear();
    // Order matters: "/v1/messages" has to be tried before "/messages". An Anthropic address
    // ending in "/v1/messages" then loses the version too, and gets it back once from
    // "/v1/models"; the shorter suffix would leave "/v1/v1/models". At most one suffix is removed.
    for (const char* suffix : {"/chat/completions", "/responses", "/v1/messages", "/messages"}) {
        if (path.endsWith(QLatin1String(suffix))) {
            path.chop(qsizetype(qstrlen(suffix)));
            break;
        }
    }
    QUrlQuery query(url);
    // Removes before adding, so a value already in the base address cannot stand beside the one
    // set here.
    auto setLast = [&query](const QString& name, const QString& value) {
        query.removeAllQueryItems(name);
        query.addQueryItem(name, value);
    };
    if (nativeGemini) {
        // The compatibility path sits below the native one: "/v1beta/openai" is cut to "/v1beta"
        // and ends as "/v1beta/models".
        if (path.endsWith(QStringLiteral("/openai")))
            path.chop(7);
        path += QStringLiteral("/models");
        setLast(QStringLiteral("pageSize"), QStringLiteral("1000"));
    } else if (provider == AIProviderKind::openRouter) {
        path += QStringLiteral("/models/user");
    } else if (provider == AIProviderKind::anthropic) {
        path += QStringLiteral("/v1/models");
        setLast(QStringLiteral("limit"), QStringLiteral("1000"));
    } else {
        path += QStringLiteral("/models");
    }
    url.setPath(path, QUrl::DecodedMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

// Builds the request without sending it. The address is checked before the key, so an unusable
// address reports unsupported even when the key is bad as well. Extra headers that fail their
// check are also reported as rejectedKey.
std::expected<Query, DiscoveryError> query(AIProviderKind provider, const QUrl& baseURL, const QString& apiKey,
                                           const QString& applicationTitle, const std::map<QString, QString>& headers)
{
    const bool native = isNativeGemini(provider, baseURL);
    auto url = modelsURL(provider, baseURL, native);
    if (!url)
        return std::unexpected(DiscoveryError::unsupported);
    // A key with a line break would write header lines of its own.
    if (!AIRequestHeaders::fitsOneHeaderLine(apiKey) || !AIRequestHeaders::isSafeSet(headers))
        return std::unexpected(DiscoveryError::rejectedKey);
    Query q;
    // Decided by the same flag as the URL and the key header, so the parser expects what the
    // chosen endpoint sends.
    q.responseShape = native ? Query::ResponseShape::gemini : Query::ResponseShape::openAI;
    q.request = HttpRequest(*url);
    q.request.setRawHeader("Accept", "application/json");
    if (provider == AIProviderKind::anthropic) {
        if (!apiKey.isEmpty())
            q.request.setRawHeader("x-api-key", apiKey.toUtf8());
        q.request.setRawHeader("anthropic-version", "2023-06-01");
    } else if (native) {
        if (!apiKey.isEmpty())
            q.request.setRawHeader("x-goog-api-key", apiKey.toUtf8());
    } else {
        // An empty key sends no Authorization header at all rather than a bare "Bearer ", which
        // lets endpoints that need no key be asked.
        if (!apiKey.isEmpty())
            q.request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
        if (provider == AIProviderKind::openRouter)
            q.request.setRawHeader("X-OpenRouter-Title", applicationTitle.toUtf8());
    }
    for (const auto& [name, value] : headers)
        q.request.setRawHeader(name.toLatin1(), value.toUtf8());
    return q;
}

namespace {

// For optional fields: a value of the wrong type counts as absent, where a wrong type in a
// required field makes parseModels reject the whole list.
std::optional<QString> lenientString(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

// One malformed entry gives nullopt for the whole list, not a shorter list. An empty array is
// valid and gives an empty vector, so callers must tell the two apart.
std::optional<std::vector<Model>> parseModels(const QByteArray& body, Query::ResponseShape shape)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    std::vector<Model> models;
    if (shape == Query::ResponseShape::gemini) {
        const QJsonValue list = document.object().value(QStringLiteral("models"));
        if (!list.isArray())
            return std::nullopt;
        for (const QJsonValue& value : list.toArray()) {
            if (!value.isObject())
                return std::nullopt;
            const QJsonObject o = value.toObject();
            const QJsonValue name = o.value(QStringLiteral("name"));
            const QJsonValue display = o.value(QStringLiteral("displayName"));
            auto methods = jsonStringList(o.value(QStringLiteral("supportedGenerationMethods")));
            // Checked before the generateContent filter, so a malformed entry fails the list even
            // if it would have been skipped. A missing or null displayName is allowed and falls
            // back to the ID.
            if (!name.isString() || !methods || (!display.isUndefined() && !display.isNull() && !display.isString()))
                return std::nullopt;
            if (!methods->contains(QStringLiteral("generateContent")))
                continue;
            // Names arrive with a resource prefix: "models/abc" is kept as "abc", seven characters
            // shorter.
            QString id = name.toString();
            if (id.startsWith(QStringLiteral("models/")))
                id = id.mid(7);
            models.push_back(Model{id, display.isString() ? display.toString() : id, {}, {}, {}});
        }
        return normalized(models);
    }
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray())
        return std::nullopt;
    for (const QJsonValue& value : data.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject o = value.toObject();
        if (!o.value(QStringLiteral("id")).isString())
            return std::nullopt;
        Model model;
        model.id = o.value(QStringLiteral("id")).toString();
        // Falls from name to display_name to the ID. An empty name is still a string, so it wins
        // over display_name here, and normalized() later replaces it with the ID.
        model.name = lenientString(o, "name").value_or(lenientString(o, "display_name").value_or(model.id));
        const QJsonValue architecture = o.value(QStringLiteral("architecture"));
        if (architecture.isObject())
            model.inputModalities = jsonStringList(architecture.toObject().value(QStringLiteral("input_modalities")));
        const QJsonValue reasoning = o.value(QStringLiteral("reasoning"));
        const QJsonValue capabilities = o.value(QStringLiteral("capabilities"));
        // A reasoning object takes precedence; capabilities.effort is read only without one. If
        // neither is there, reasoningOptions stays as the new Model has it.
        if (reasoning.isObject()) {
            const QJsonObject r = reasoning.toObject();
            model.reasoningOptions = AIReasoningOptions{
                jsonStringList(r.value(QStringLiteral("supported_efforts"))).value_or(QStringList()),
                lenientString(r, "default_effort")};
        } else if (capabilities.isObject() && capabilities.toObject().value(QStringLiteral("effort")).isObject()) {
            const QJsonObject effort = capabilities.toObject().value(QStringLiteral("effort")).toObject();
            QStringList levels;
            // The levels come out in this order whatever the order in the JSON. With high and low
            // supported and max set to false, the result is low, high. Names not listed here are
            // ignored.
            for (const char* level : {"minimal", "low", "medium", "high", "xhigh", "max"}) {
                const QJsonValue entry = effort.value(QLatin1String(level));
                if (entry.isObject() && entry.toObject().value(QStringLiteral("supported")).isBool() &&
                    entry.toObject().value(QStringLiteral("supported")).toBool())
                    levels.append(QLatin1String(level));
            }
            model.reasoningOptions = AIReasoningOptions{levels, std::nullopt};
        }
        const QJsonValue maxTokens = o.value(QStringLiteral("max_tokens"));
        // JSON numbers are read as doubles, so only whole ones are taken: 4096 is stored, 4096.5
        // is ignored without failing the entry.
        if (maxTokens.isDouble() && std::floor(maxTokens.toDouble()) == maxTokens.toDouble())
            model.maxOutputTokens = qint64(maxTokens.toDouble());
        models.push_back(std::move(model));
    }
    return normalized(models);
}

// Keeps the order of the input and the first of each repeated ID. Trimming comes before the
// comparison, so " a " and "a" are one model, but the comparison is case-sensitive, so "A" and "a"
// both stay.
std::vector<Model> normalized(const std::vector<Model>& models)
{
    std::vector<Model> out;
    QStringList seen;
    for (Model model : models) {
        model.id = model.id.trimmed();
        if (model.id.isEmpty() || seen.contains(model.id))
            continue;
        seen.append(model.id);
        model.name = model.name.trimmed();
        if (model.name.isEmpty())
            model.name = model.id;
        out.push_back(std::move(model));
    }
    return out;
}

// Ignores case and outer spaces in the typed text. Where two IDs differ only in case, the earlier
// one is returned.
std::optional<Model> matchingModel(const QString& typed, const std::vector<Model>& models)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const Model& model : models) {
        if (model.id.compare(trimmed, Qt::CaseInsensitive) == 0)
            return model;
    }
    return std::nullopt;
}

// Tries the IDs of the whole list before any name, so a model whose ID matches wins over an
// earlier one whose name does.
std::optional<Model> exactMatch(const std::vector<Model>& models, const QString& text)
{
    if (auto byID = matchingModel(text, models))
        return byID;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const Model& model : models) {
        if (model.name.compare(trimmed, Qt::CaseInsensitive) == 0)
            return model;
    }
    return std::nullopt;
}

// Lower is better. Rank 5 covers both a match inside the name only and no match at all. An empty
// query is a prefix of every ID, so models with a non-empty ID and name all get 2.
int searchRank(const Model& model, const QString& query)
{
    if (model.id.compare(query, Qt::CaseInsensitive) == 0)
        return 0;
    if (model.name.compare(query, Qt::CaseInsensitive) == 0)
        return 1;
    if (model.id.startsWith(query, Qt::CaseInsensitive))
        return 2;
    if (model.name.startsWith(query, Qt::CaseInsensitive))
        return 3;
    if (model.id.contains(query, Qt::CaseInsensitive))
        return 4;
    return 5;
}

// Reorders but drops nothing; models that don't match sink to the end. The stable sort keeps the
// given order within a rank, so an empty query leaves a normalized list as it was.
std::vector<Model> searchOrder(const std::vector<Model>& models, const QString& query)
{
    std::vector<Model> out = models;
    std::stable_sort(out.begin(), out.end(),
                     [&](const Model& a, const Model& b) { return searchRank(a, query) < searchRank(b, query); });
    return out;
}

} // namespace AIModelDiscovery

QString AIModelDiscoveryFailure::description() const
{
    return discovery ? AIModelDiscovery::message(*discovery) : transferMessage;
}

AIModelDiscoveryService::AIModelDiscoveryService(std::shared_ptr<HttpClient> network, QString applicationTitle)
    : m_network(std::move(network))
    , m_applicationTitle(std::move(applicationTitle))
{
    if (!m_network)
        m_network = AIHTTPEnvironment::makeNetworkManager();
}

// Calls done at most once, and not at all if the returned function is called first. That function
// may be called again, or after the result, without effect.
std::function<void()> AIModelDiscoveryService::fetchModels(AIProviderKind provider, const QUrl& baseURL,
                                                           const QString& apiKey,
                                                           const std::map<QString, QString>& headers,
                                                           std::function<void(Result)> done)
{
    using namespace AIModelDiscovery;
    auto q = query(provider, baseURL, apiKey, m_applicationTitle, headers);
    auto state = std::make_shared<bool>(false); // finished or cancelled
    if (!q) {
        // Deferred to the event loop so the caller holds the cancel function before done can run,
        // and can still stop it.
        QTimer::singleShot(0, [state, done, error = q.error()] {
            if (!*state) {
                *state = true;
                done(std::unexpected(AIModelDiscoveryFailure{error, {}}));
            }
        });
        return [state] { *state = true; };
    }
    q->request.setAlwaysNetwork();
    // A redirect is not followed, so the key headers go to no second host; a 302 ends below as
    // unavailable.
    q->request.setRedirectPolicy(HttpRequest::ManualRedirectPolicy);
    // Nothing is remembered between fetches, whatever jar the caller's manager carries.
    q->request.setManualCookies();
    // The single-shot timer limits the fetch as a whole. A transfer timeout starts over with each
    // byte, so a slow trickle would never reach it.
    q->request.setTransferTimeout(0);
    QPointer<HttpReply> reply = m_network->get(q->request);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    const auto shape = q->responseShape;
    // The flag is set and the reply disconnected before abort(), because abort() can emit finished
    // at once and would come back in here. done runs last, after the reply has been let go.
    auto finish = [state, reply, done](Result result) {
        if (*state)
            return;
        *state = true;
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
        done(std::move(result));
    };
    QObject::connect(timer, &QTimer::timeout, reply, [finish] {
        finish(std::unexpected(AIModelDiscoveryFailure{std::nullopt, networkFailureMessage(HttpReply::TimeoutError)}));
    });
    QObject::connect(reply, &HttpReply::readyRead, reply, [finish, reply] {
        // Nothing reads the body until finished, so bytesAvailable() is everything received so
        // far. A list of exactly the limit still passes.
        if (reply->bytesAvailable() > kMaxModelListBytes)
            finish(std::unexpected(AIModelDiscoveryFailure{DiscoveryError::malformedResponse, {}}));
    });
    QObject::connect(reply, &HttpReply::finished, reply, [finish, reply, shape] {
        const QVariant status = reply->statusCode();
        // No status means no HTTP answer came, so the failure is described by the transfer error.
        // With no error either, there is nothing to quote and it counts as unavailable.
        if (!status.isValid()) {
            if (reply->error() != HttpReply::NoError) {
                const QString text = reply->isModuleMissing() ? reply->errorString() : networkFailureMessage(reply->error());
                finish(std::unexpected(AIModelDiscoveryFailure{std::nullopt, text}));
            } else {
                finish(std::unexpected(AIModelDiscoveryFailure{DiscoveryError::unavailable, {}}));
            }
            return;
        }
        const int code = status.toInt();
        if (code == 200) {
            auto models = parseModels(reply->readAll(), shape);
            if (!models)
                finish(std::unexpected(AIModelDiscoveryFailure{DiscoveryError::malformedResponse, {}}));
            else
                finish(std::move(*models));
            return;
        }
        // A refusal points to the key, and 404, 405 or 501 to an endpoint without a list.
        // Everything else, such as 429 or 500, may pass and suggests trying again.
        if (code == 401 || code == 403)
            finish(std::unexpected(AIModelDiscoveryFailure{DiscoveryError::rejectedKey, {}}));
        else if (code == 404 || code == 405 || code == 501)
            finish(std::unexpected(AIModelDiscoveryFailure{DiscoveryError::unsupported, {}}));
        else
            finish(std::unexpected(AIModelDiscoveryFailure{DiscoveryError::unavailable, {}}));
    });
    timer->start(timeout);
    return [state, reply] {
        if (*state)
            return;
        *state = true;
        // The reply may already be gone when the caller cancels; the QPointer is then null and
        // only the flag is set.
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    };
}

} // namespace kv
