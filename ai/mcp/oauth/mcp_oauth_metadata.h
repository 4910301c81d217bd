#pragma once
// The records of an OAuth sign-in (what the keyring keeps and what the network answers) and the
// pure steps around them: token requests' form bodies, token answers, the Bearer challenge, the
// canonical resource address, the well-known discovery addresses, the metadata checks and the
// authorization address. No state; any thread.

#include "ai/mcp/oauth/mcp_oauth.h"
#include "ai/providers/ai_connection.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace kv::MCPOAuth {

// A failure of the sign-in, or the endpoint policy's own refusal of an address.
struct Error {
    Failure failure = Failure::network;
    std::optional<AIEndpointPolicy::ValidationError> policy;

    // Another part's own sentence, such as the keyring's.
    std::optional<QString> message;

    Error(Failure f) : failure(f) {}
    Error(AIEndpointPolicy::ValidationError p) : failure(Failure::invalidMetadata), policy(p) {}
    static Error other(QString text)
    {
        Error e(Failure::network);
        e.message = std::move(text);
        return e;
    }
    QString description() const;
    bool isCancelled() const { return !policy && !message && failure == Failure::cancelled; }
    bool operator==(const Error&) const = default;
};
template <typename T>
using Result = std::expected<T, Error>;

struct Token {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> scope;
    bool operator==(const Token&) const = default;
    QJsonObject toJson() const;
    static std::optional<Token> fromJson(const QJsonValue& json);
};

struct Registration {
    QString resource;
    QString issuer;
    QString clientID;
    std::optional<QString> clientSecret;
    QString tokenEndpoint;
    QString authMethod;
    QString redirectURI;
    bool operator==(const Registration&) const = default;
    QJsonObject toJson() const;
    static std::optional<Registration> fromJson(const QJsonValue& json);
};

struct Credentials {
    QString clientID;
    QString clientSecret;
    std::optional<Registration> registration;
    std::optional<Token> token;
    // What the user typed, without surrounding white space.
    static Credentials typed(const QString& clientID, const QString& clientSecret);
    bool operator==(const Credentials&) const = default;
    QJsonObject toJson() const;
    static std::optional<Credentials> fromJson(const QJsonValue& json);
};

struct ResourceMetadata {
    QString resource;
    QStringList authorizationServers;
    std::optional<QStringList> scopesSupported;
};

struct ServerMetadata {
    QString issuer;
    QString authorizationEndpoint;
    QString tokenEndpoint;
    std::optional<QString> registrationEndpoint;
    std::optional<QStringList> codeChallengeMethodsSupported;
    std::optional<QStringList> tokenEndpointAuthMethodsSupported;
    std::optional<QStringList> scopesSupported;
    std::optional<bool> authorizationResponseIssParameterSupported;
};

// Only the RFC 3986 unreserved characters stay as they are.
QByteArray percentEncoded(const QString& text);
QByteArray formBody(const std::map<QString, QString>& fields);
Result<Token> decodeToken(const QByteArray& body, const std::optional<Token>& previous, const QDateTime& now);

std::map<QString, QString> bearerChallenge(const std::optional<QString>& header);
// The endpoint policy, then no user, password or fragment.
Result<QUrl> validated(const QString& text);
Result<QString> resourceIdentifier(const QString& address);
int effectivePort(const QUrl& url);
bool sameOrigin(const QUrl& a, const QUrl& b);
Result<std::vector<QUrl>> wellKnownURLs(const QString& base, const QStringList& suffixes, bool openID, bool rootFallback);
Result<std::vector<QUrl>> resourceMetadataURLs(const QString& address, const std::map<QString, QString>& challenge);
Result<std::vector<QUrl>> serverMetadataURLs(const QString& issuer);
Result<bool> resourceCovers(const QString& resource, const QString& address);
Result<ResourceMetadata> decodeResourceMetadata(const QByteArray& body, const QString& address);
Result<ServerMetadata> decodeServerMetadata(const QByteArray& body, const QString& issuer);
Result<QUrl> authorizationURL(const ServerMetadata& metadata, const Registration& registration, const QString& challenge,
                              const QString& state, const std::optional<QString>& scope);

} // namespace kv::MCPOAuth
