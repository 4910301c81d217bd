#pragma once
// The provider of the user's HTTP connections: one streamed POST per request, its server-sent
// events decoded line by line as they arrive, every failure one sentence for the user with the
// request's secrets redacted. No cache, no cookies, no redirects (a 3xx is an error, so a key
// never follows a redirect to a host nobody checked), no retries, nothing logged.
//
// Runs on the main thread's event loop: the transfer itself runs in Qt's network thread, the
// decoding of each arriving piece here. A provider made with a credential reader reads the key
// and headers off the main thread at each request (a keyring that hangs never holds the program).

#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_provider.h"
#include "ai/providers/provider_errors.h"
#include "platform/network/http_client.h"

#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>


namespace kv {

// What every HTTP request of the AI layer shares.
struct AIHTTPEnvironment {
    // One manager for the process: no cache, no cookies, no redirects.
    static std::shared_ptr<HttpClient> makeNetworkManager();

    std::shared_ptr<HttpClient> network;
    QString applicationTitle = QStringLiteral("Kestrova");
    QString applicationVersion = QStringLiteral("0");
    // The stream's idle limit: a stream that brings no whole line for this long has failed (a
    // server trickling a byte at a time makes no progress and does not hold the reply).
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(90);
    // No request runs longer than this, however steadily it sends: 32,000 output tokens at a
    // slow model's pace fit well inside it.
    std::chrono::milliseconds overallTimeout = std::chrono::minutes(10);
    // The longest line of an event stream, and the most an unfinished event may hold; more is
    // not an event anybody sends.
    qsizetype maxLineBytes = 8 * 1024 * 1024;
    // The most of one answer read in all: lines within their limit can still come for ever.
    qsizetype maxAnswerBytes = kMaxProviderAnswerBytes;
    // How long, and how much of, an error answer's body is read.
    std::chrono::milliseconds errorBodyTimeout = std::chrono::seconds(5);
    qsizetype errorBodyLimit = 8000;
};

// The sentence for a transfer that failed without an HTTP answer.
QString networkFailureMessage(int networkError);

// What a request authenticates with: the key and the connection's custom headers.
struct AIHTTPCredentials {
    QString apiKey;
    std::map<QString, QString> headers;
};
// Reads the credentials; runs on a worker thread, so it touches nothing of the main thread.
using AIHTTPCredentialReader = std::function<std::expected<AIHTTPCredentials, AIProviderError>()>;

class HTTPAIProvider final : public AIProvider {
public:
    HTTPAIProvider(AIHTTPConfiguration configuration, QString apiKey, AIHTTPEnvironment environment);
    // The key and headers come from `credentials` at each request, read off the main thread, and
    // join the configuration's headers (the reader's win on a clash).
    HTTPAIProvider(AIHTTPConfiguration configuration, AIHTTPCredentialReader credentials, AIHTTPEnvironment environment);

    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override;

    const AIHTTPConfiguration& configuration() const { return m_configuration; }
    const QString& apiKey() const { return m_apiKey; }
    // The credentials a request would use, read on the calling thread.
    std::expected<AIHTTPCredentials, AIProviderError> readCredentials() const;

private:
    void start(const std::shared_ptr<AIEventStream>& stream, const AIRequest& request, const AIHTTPCredentials& credentials) const;

    AIHTTPConfiguration m_configuration;
    QString m_apiKey;
    AIHTTPCredentialReader m_credentials;
    AIHTTPEnvironment m_environment;
};

} // namespace kv
