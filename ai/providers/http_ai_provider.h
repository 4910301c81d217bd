#pragma once
// The provider of the user's HTTP connections: one streamed POST per request, its server-sent
// events decoded line by line as they arrive, every failure one sentence for the user with the
// request's secrets redacted. No cache, no cookies, no redirects (a 3xx is an error, so a key
// never follows a redirect to a host nobody checked), no retries, nothing logged.
//
// Runs on the main thread's event loop: the transfer itself runs in Qt's network thread, the
// decoding of each arriving piece here.

#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_provider.h"

#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace kv {

// What every HTTP request of the AI layer shares.
struct AIHTTPEnvironment {
    // One manager for the process: no cache, no cookies, no redirects.
    static std::shared_ptr<QNetworkAccessManager> makeNetworkManager();

    std::shared_ptr<QNetworkAccessManager> network;
    QString applicationTitle = QStringLiteral("Kestrova");
    QString applicationVersion = QStringLiteral("0");
    // The stream's idle limit: a stream that sends nothing for this long has failed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(90);
    // How long, and how much of, an error answer's body is read.
    std::chrono::milliseconds errorBodyTimeout = std::chrono::seconds(5);
    qsizetype errorBodyLimit = 8000;
};

// The sentence for a transfer that failed without an HTTP answer.
QString networkFailureMessage(int networkError);

class HTTPAIProvider final : public AIProvider {
public:
    HTTPAIProvider(AIHTTPConfiguration configuration, QString apiKey, AIHTTPEnvironment environment);

    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override;

    const AIHTTPConfiguration& configuration() const { return m_configuration; }
    const QString& apiKey() const { return m_apiKey; }

private:
    AIHTTPConfiguration m_configuration;
    QString m_apiKey;
    AIHTTPEnvironment m_environment;
};

} // namespace kv
