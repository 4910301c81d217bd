#pragma once
// A provider's own model list for the connection editor: the request (address, key and custom
// headers), the parsing of the OpenAI-style and Gemini lists into clean models, the lookup of a
// typed identifier and the order of suggestions; and the service that fetches the list.

#include "ai/providers/ai_connection.h"
#include "platform/network/http_client.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>


namespace kv {

// The largest model list read from any server: the largest providers' lists run to a few
// megabytes, and an answer past this is none, not to be held in memory until a time-out.
inline constexpr qint64 kMaxModelListBytes = 32 * 1024 * 1024;

namespace AIModelDiscovery {

struct Model {
    QString id;
    QString name;
    std::optional<QStringList> inputModalities;
    std::optional<AIReasoningOptions> reasoningOptions;
    std::optional<qint64> maxOutputTokens;
    bool operator==(const Model&) const = default;
};

enum class DiscoveryError { malformedResponse, rejectedKey, unavailable, unsupported };
QString message(DiscoveryError error);

struct Query {
    enum class ResponseShape { openAI, gemini };
    HttpRequest request;
    ResponseShape responseShape = ResponseShape::openAI;
};

std::optional<QUrl> modelsURL(AIProviderKind provider, const QUrl& baseURL, bool nativeGemini);
bool isNativeGemini(AIProviderKind provider, const QUrl& baseURL);
std::expected<Query, DiscoveryError> query(AIProviderKind provider, const QUrl& baseURL, const QString& apiKey,
                                           const QString& applicationTitle, const std::map<QString, QString>& headers);
// Nothing when the body does not have the expected shape.
std::optional<std::vector<Model>> parseModels(const QByteArray& body, Query::ResponseShape shape);
std::vector<Model> normalized(const std::vector<Model>& models);
std::optional<Model> matchingModel(const QString& typed, const std::vector<Model>& models);
// What a search text names exactly, ignoring case: the first model with that identifier, else the
// first with that name.
std::optional<Model> exactMatch(const std::vector<Model>& models, const QString& text);
int searchRank(const Model& model, const QString& query);
std::vector<Model> searchOrder(const std::vector<Model>& models, const QString& query);

} // namespace AIModelDiscovery

// The outcome of a fetch: the models, a discovery error, or the transfer's own failure (its
// sentence from networkFailureMessage).
struct AIModelDiscoveryFailure {
    std::optional<AIModelDiscovery::DiscoveryError> discovery;
    QString transferMessage;
    QString description() const;
};

class AIModelDiscoveryService {
public:
    AIModelDiscoveryService(std::shared_ptr<HttpClient> network, QString applicationTitle);

    using Result = std::expected<std::vector<AIModelDiscovery::Model>, AIModelDiscoveryFailure>;
    // `done` runs on the main thread once, unless the returned cancel function ran first.
    std::function<void()> fetchModels(AIProviderKind provider, const QUrl& baseURL, const QString& apiKey,
                                      const std::map<QString, QString>& headers, std::function<void(Result)> done);

    std::chrono::milliseconds timeout = std::chrono::seconds(20);

private:
    std::shared_ptr<HttpClient> m_network;
    QString m_applicationTitle;
};

} // namespace kv
