#pragma once
// HTTP connections to AI services: the record the settings keep, the kinds of service with their
// default addresses, the wire dialect and request address of a connection, its reasoning
// efforts and capabilities, and the one rule for the base addresses that may be used.
// Plain values and pure functions; any thread.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <map>
#include <optional>
#include <set>

namespace kv {

enum class AIProviderKind { openAI, anthropic, gemini, openRouter, openAICompatible };
inline constexpr AIProviderKind allAIProviderKinds[] = {AIProviderKind::openAI, AIProviderKind::anthropic,
                                                        AIProviderKind::gemini, AIProviderKind::openRouter,
                                                        AIProviderKind::openAICompatible};

QString aiProviderKindRawValue(AIProviderKind kind);
std::optional<AIProviderKind> aiProviderKindFromRawValue(const QString& raw);
QString aiProviderKindDisplayName(AIProviderKind kind);

// The hosts of the official services. A setting of the build, used the same way wherever a base
// address is compared with them; tests point them at loopback through ScopedProviderHosts.
struct ProviderHosts {
    QString openAI = QStringLiteral("api.openai.com");
    QString anthropic = QStringLiteral("api.anthropic.com");
    QString gemini = QStringLiteral("generativelanguage.googleapis.com");
    QString openRouter = QStringLiteral("openrouter.ai");
    // Only loopback tests change the scheme, so that an "official" host can be a local server.
    QString scheme = QStringLiteral("https");
};
const ProviderHosts& providerHosts();
class ScopedProviderHosts {
public:
    explicit ScopedProviderHosts(ProviderHosts hosts);
    ~ScopedProviderHosts();
    ScopedProviderHosts(const ScopedProviderHosts&) = delete;
    ScopedProviderHosts& operator=(const ScopedProviderHosts&) = delete;

private:
    ProviderHosts m_previous;
};

QString aiProviderKindDefaultBaseURL(AIProviderKind kind);

enum class AIAPIShape { openAICompatible, openAIResponses, anthropic };

struct AIReasoningOptions {
    QStringList efforts;
    std::optional<QString> defaultEffort;
    bool operator==(const AIReasoningOptions&) const = default;

    std::optional<QString> resolvedEffort(const std::optional<QString>& preferred) const;
};

struct AIModelCapabilities {
    bool acceptsImages = false;
    bool acceptsPDFs = false;
    bool offersWebSearch = false;
    bool supportsTools = false;
    bool operator==(const AIModelCapabilities&) const = default;
};

struct AIConnection {
    QUuid id;
    QString name;
    AIProviderKind provider = AIProviderKind::openAI;
    QString baseURL;
    QStringList models;
    QStringList visionModels;
    std::optional<std::map<QString, AIReasoningOptions>> reasoningOptions;
    std::optional<std::map<QString, qint64>> outputLimits;

    bool operator==(const AIConnection&) const = default;

    // A fresh connection of the kind at its default address.
    static AIConnection make(AIProviderKind kind);

    QJsonObject toJson() const;
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<AIConnection> fromJson(const QJsonValue& value);

    // The connection's name trimmed, else the kind's display name.
    QString title() const;
    bool isCustomCompatibleEndpoint() const;
    QStringList standardEfforts() const;
    std::optional<AIReasoningOptions> effectiveReasoningOptions(const QString& model) const;
    std::set<QString> enabledEfforts(const QString& model) const;
    void setReasoningEfforts(const std::set<QString>& efforts, const QString& model);
    AIModelCapabilities capabilities(const QString& model) const;
};

// A JSON array whose every element is a string; nothing otherwise.
std::optional<QStringList> jsonStringList(const QJsonValue& value);

// A URL parsed as stored (not trimmed); nothing when it does not parse.
std::optional<QUrl> parsedBaseURL(const QString& text);

AIAPIShape aiAPIShape(const std::optional<QUrl>& baseURL, AIProviderKind kind);
bool aiProviderOffersWebSearch(const std::optional<QUrl>& baseURL, AIProviderKind kind);

struct AIHTTPConfiguration {
    AIProviderKind provider = AIProviderKind::openAICompatible;
    QUrl baseURL;
    QString model;
    std::optional<QString> effort;
    bool disablesThinking = false;
    std::optional<qint64> maxOutputTokens;
    std::map<QString, QString> headers;
    bool operator==(const AIHTTPConfiguration&) const = default;

    AIAPIShape apiShape() const { return aiAPIShape(baseURL, provider); }
    QUrl endpointURL() const;
};

namespace AIEndpointPolicy {
enum class ValidationError { invalidURL, insecureRemoteURL };
QString message(ValidationError error);
std::expected<QUrl, ValidationError> validatedURL(const QString& text);
} // namespace AIEndpointPolicy

} // namespace kv
