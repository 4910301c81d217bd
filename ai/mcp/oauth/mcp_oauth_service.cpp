/*
 * Every step here is asynchronous: discover() sends a probe, then fetches two metadata documents
 * one after the other, and registerClient() takes the resulting Discovery and answers with a
 * client for it. Both return a Cancel at once and hand their outcome to `done` later. The requests
 * of one run share a Chain, so a single Cancel reaches whichever request is in flight. Outcomes
 * known without a request are posted to the event loop, so the calling thread needs a running one.
 */
#include "ai/mcp/oauth/mcp_oauth_service.h"

#include "ai/mcp/mcp_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <openssl/rand.h>

#include <memory>

namespace kv::MCPOAuthService {

using MCPOAuth::Error;
using MCPOAuth::Failure;

namespace {

// The request in flight of a chain of requests; cancelling ends whichever runs.
struct Chain {
    // Replaced whenever the run starts its next request, so a Cancel handed out at the beginning
    // still works for later ones.
    MCPOAuthHTTP::Cancel current;
    // Stays set once cancelled. registerClient() reads it to tell a cancellation from a failed
    // registration.
    bool cancelled = false;
};

// The returned function shares ownership of the chain, so it may be called even after the run has
// ended.
MCPOAuthHTTP::Cancel cancelOf(const std::shared_ptr<Chain>& chain)
{
    return [chain] {
        chain->cancelled = true;
        // Moved into a local first, so the function being run is not the one stored in the chain.
        // On paths that started no request it is empty, and only the flag is set.
        if (auto cancel = std::move(chain->current))
            cancel();
    };
}

// A zero timer runs the task on a later pass of the event loop, so `done` is not called before the
// caller has received its Cancel.
void later(std::function<void()> task) { QTimer::singleShot(0, std::move(task)); }

// Tries the candidates in order and gives `done` the first 2xx body. The response handler calls
// this function again with the next index. With two candidates, a 404 at index 0 leads to index 1,
// and a 404 there leads to index 2, which ends in invalidMetadata.
void fetchMetadata(std::shared_ptr<Chain> chain, std::vector<QUrl> candidates, std::size_t index,
                   MCPOAuthHTTP::Done<QByteArray> done)
{
    if (index >= candidates.size()) {
        later([done] { done(std::unexpected(Error(Failure::invalidMetadata))); });
        return;
    }
    HttpRequest request(candidates[index]);
    // The timeout belongs to this one request, so the waits of several slow candidates add up.
    request.setTransferTimeout(15'000);
    chain->current = MCPOAuthHTTP::data(request, "GET", {}, MCPOAuthHTTP::bodyLimit,
                                        [chain, candidates, index, done](MCPOAuth::Result<MCPOAuthHTTP::Response> response) {
                                            // A transport error ends the search at once; the
                                            // remaining candidates are not tried.
                                            if (!response)
                                                return done(std::unexpected(response.error()));
                                            if (response->status >= 200 && response->status <= 299)
                                                return done(response->body);
                                            // Only "not here" answers move on. A 500 or a redirect
                                            // ends the search, so a failing server is not mistaken
                                            // for one that publishes its document elsewhere.
                                            if (response->status == 404 || response->status == 405)
                                                return fetchMetadata(chain, candidates, index + 1, done);
                                            done(std::unexpected(Error(Failure::invalidMetadata)));
                                        });
}

} // namespace

// The exact spelling matters: callbackPort() and reusable() compare this address as text.
QString callbackAddress(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(port);
}

std::optional<quint16> callbackPort(const QString& redirectURI)
{
    const QUrl url(redirectURI, QUrl::StrictMode);
    const int port = url.port();
    if (port <= 0 || port > 65535 || callbackAddress(quint16(port)) != redirectURI)
        return std::nullopt;
    return quint16(port);
}

bool reusable(const Discovery& discovery, const MCPOAuth::Credentials& credentials, const QString& redirectURI)
{
    const auto& stored = credentials.registration;
    if (!stored)
        return false;
    // With no typed client, any stored one will do. A typed ID must match together with its
    // secret, and an empty typed secret matches only a registration stored without one, so adding
    // or clearing the secret rules out the old registration.
    const bool sameClient = credentials.clientID.isEmpty() ||
                            (credentials.clientID == stored->clientID &&
                             (credentials.clientSecret.isEmpty() ? !stored->clientSecret
                                                                 : stored->clientSecret == credentials.clientSecret));
    // The redirect address includes the port, so a registration made for another callback port is
    // not reused.
    return stored->resource == discovery.resource && stored->issuer == discovery.metadata.issuer &&
           stored->tokenEndpoint == discovery.metadata.tokenEndpoint && stored->redirectURI == redirectURI && sameClient;
}

std::optional<QString> chosenScope(const std::map<QString, QString>& challenge, const MCPOAuth::ResourceMetadata& resource,
                                   const MCPOAuth::ServerMetadata& server)
{
    std::optional<QString> scope;
    // A scope in the challenge wins even when it is empty; the resource's list counts only when
    // the challenge has no such key.
    if (const auto it = challenge.find(QStringLiteral("scope")); it != challenge.end())
        scope = it->second;
    else if (resource.scopesSupported)
        scope = resource.scopesSupported->join(u' ');
    // "mcp:tools" becomes "mcp:tools offline_access", and no scope at all becomes "offline_access"
    // alone. Splitting and joining also reduces repeated spaces to one, which happens only in this
    // branch.
    if (server.scopesSupported && server.scopesSupported->contains(QStringLiteral("offline_access"))) {
        QStringList pieces = scope.value_or(QString()).split(u' ', Qt::SkipEmptyParts);
        if (!pieces.contains(QStringLiteral("offline_access")))
            pieces << QStringLiteral("offline_access");
        scope = pieces.join(u' ');
    }
    return scope;
}

MCPOAuthHTTP::Cancel discover(const QString& address, MCPOAuthHTTP::Done<Discovery> done)
{
    auto chain = std::make_shared<Chain>();
    const auto resource = MCPOAuth::resourceIdentifier(address);
    // The probe goes to the address as typed, only trimmed, while the canonical form is kept for
    // the metadata addresses and checks.
    const auto endpoint = resource ? MCPOAuth::validated(address.trimmed()) : MCPOAuth::Result<QUrl>(std::unexpected(resource.error()));
    if (!endpoint) {
        later([done, error = endpoint.error()] { done(std::unexpected(error)); });
        return cancelOf(chain);
    }
    HttpRequest probe(*endpoint);
    probe.setTransferTimeout(15'000);
    probe.setRawHeader("Content-Type", "application/json");
    probe.setRawHeader("Accept", "application/json, text/event-stream");
    const QJsonObject params{{"protocolVersion", "2025-06-18"},
                             {"capabilities", QJsonObject()},
                             {"clientInfo", QJsonObject{{"name", "kestrova"}, {"version", "1"}}}};
    const QByteArray body = MCPProtocol::encodeRequest(1, QStringLiteral("initialize"), params, false);
    const QString canonical = *resource;
    chain->current = MCPOAuthHTTP::data(probe, "POST", body, MCPOAuthHTTP::bodyLimit, [chain, canonical, done](MCPOAuth::Result<MCPOAuthHTTP::Response> answer) {
        if (!answer)
            return done(std::unexpected(answer.error()));
        // The status of the probe is not looked at, only this header. Without a Bearer challenge
        // the map is empty, and the candidates come from the canonical address alone.
        const auto challenge = MCPOAuth::bearerChallenge(answer->header("WWW-Authenticate"));
        const auto candidates = MCPOAuth::resourceMetadataURLs(canonical, challenge);
        if (!candidates)
            return done(std::unexpected(candidates.error()));
        fetchMetadata(chain, *candidates, 0, [chain, canonical, challenge, done](MCPOAuth::Result<QByteArray> document) {
            if (!document)
                return done(std::unexpected(document.error()));
            const auto resourceMetadata = MCPOAuth::decodeResourceMetadata(*document, canonical);
            if (!resourceMetadata)
                return done(std::unexpected(resourceMetadata.error()));
            // first() needs at least one entry. Later servers in the list are not tried if this
            // one fails.
            const QString issuer = resourceMetadata->authorizationServers.first();
            const auto serverCandidates = MCPOAuth::serverMetadataURLs(issuer);
            if (!serverCandidates)
                return done(std::unexpected(serverCandidates.error()));
            fetchMetadata(chain, *serverCandidates, 0,
                          [canonical, challenge, issuer, resourceMetadata = *resourceMetadata, done](MCPOAuth::Result<QByteArray> document) {
                              if (!document)
                                  return done(std::unexpected(document.error()));
                              // The document is checked against the issuer the resource named, so
                              // metadata of a different issuer is refused.
                              const auto metadata = MCPOAuth::decodeServerMetadata(*document, issuer);
                              if (!metadata)
                                  return done(std::unexpected(metadata.error()));
                              done(Discovery{canonical, *metadata, chosenScope(challenge, resourceMetadata, *metadata)});
                          });
        });
    });
    return cancelOf(chain);
}

QByteArray registrationBody(const QString& redirectURI)
{
    // Asks for a public client, one without a secret; registerClient() refuses an answer that
    // names another authentication method.
    const QJsonObject body{{"client_name", "Kestrova"},
                           {"application_type", "native"},
                           {"redirect_uris", QJsonArray{redirectURI}},
                           {"grant_types", QJsonArray{"authorization_code", "refresh_token"}},
                           {"response_types", QJsonArray{"code"}},
                           {"token_endpoint_auth_method", "none"}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

MCPOAuth::Result<QByteArray> randomBytes()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // RAND_bytes returns 1 on success. The buffer starts uninitialized, so it must not be handed
    // out after a failure.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        return std::unexpected(Error(Failure::invalidCallback));
    return bytes;
}

// The cases are tried in a fixed order: a reusable registration, then a typed client, then dynamic
// registration. Only the last one uses the network.
MCPOAuthHTTP::Cancel registerClient(const Discovery& discovery, const MCPOAuth::Credentials& credentials,
                                    const QString& redirectURI, MCPOAuthHTTP::Done<MCPOAuth::Registration> done)
{
    auto chain = std::make_shared<Chain>();
    const auto answer = [done](MCPOAuth::Result<MCPOAuth::Registration> result) {
        later([done, result] { done(result); });
    };
    // This reference is good only during the call, so the network handler below captures the
    // filled-in `registration` by copy instead.
    const MCPOAuth::ServerMetadata& metadata = discovery.metadata;
    if (reusable(discovery, credentials, redirectURI)) {
        answer(*credentials.registration);
        return cancelOf(chain);
    }
    MCPOAuth::Registration registration{discovery.resource, metadata.issuer, {}, std::nullopt, metadata.tokenEndpoint,
                                        QStringLiteral("none"), redirectURI};
    if (!credentials.clientID.isEmpty()) {
        // The typed client was last used with another issuer. Stopping here keeps its ID and
        // secret from being paired with the newly discovered server.
        if (credentials.registration && credentials.registration->issuer != metadata.issuer) {
            answer(std::unexpected(Error(Failure::issuerChanged)));
            return cancelOf(chain);
        }
        registration.clientID = credentials.clientID;
        if (!credentials.clientSecret.isEmpty()) {
            // A missing list counts as empty, so a typed secret then ends in invalidMetadata.
            // Where both methods are offered, basic is preferred.
            const QStringList methods = metadata.tokenEndpointAuthMethodsSupported.value_or(QStringList());
            if (methods.contains(QStringLiteral("client_secret_basic")))
                registration.authMethod = QStringLiteral("client_secret_basic");
            else if (methods.contains(QStringLiteral("client_secret_post")))
                registration.authMethod = QStringLiteral("client_secret_post");
            else {
                answer(std::unexpected(Error(Failure::invalidMetadata)));
                return cancelOf(chain);
            }
            registration.clientSecret = credentials.clientSecret;
        }
        answer(registration);
        return cancelOf(chain);
    }
    if (!metadata.registrationEndpoint) {
        answer(std::unexpected(Error(Failure::clientRequired)));
        return cancelOf(chain);
    }
    // This address comes from the server's own document, so it passes the endpoint policy before
    // anything is posted to it.
    const auto endpoint = MCPOAuth::validated(*metadata.registrationEndpoint);
    if (!endpoint) {
        answer(std::unexpected(Error(Failure::registration)));
        return cancelOf(chain);
    }
    chain->current = MCPOAuthHTTP::requestJSON(
        *endpoint, registrationBody(redirectURI), QStringLiteral("application/json"),
        [chain, registration, redirectURI, done](MCPOAuth::Result<QByteArray> body) mutable {
            // Folds every error, transport errors included, into one failure; the chain's flag
            // keeps a cancellation apart.
            const auto failed = [&] { done(std::unexpected(Error(chain->cancelled ? Failure::cancelled : Failure::registration))); };
            if (!body)
                return failed();
            const QJsonDocument document = QJsonDocument::fromJson(*body);
            const QJsonObject o = document.object();
            // A missing key reads as undefined. The checks below treat undefined and null alike,
            // as a field the server left out.
            const QJsonValue id = o.value("client_id"), secret = o.value("client_secret"), method = o.value("token_endpoint_auth_method"),
                             uris = o.value("redirect_uris");
            if (!document.isObject() || !id.isString() || id.toString().isEmpty())
                return failed();
            if (!secret.isUndefined() && !secret.isNull() && !secret.isString())
                return failed();
            if (!method.isUndefined() && !method.isNull() && (!method.isString() || method.toString() != QLatin1String("none")))
                return failed();
            // The list may be left out and may hold other addresses, but a list that is present
            // must contain ours exactly. An empty array therefore fails.
            if (!uris.isUndefined() && !uris.isNull()) {
                if (!uris.isArray())
                    return failed();
                bool found = false;
                for (const QJsonValue& uri : uris.toArray()) {
                    if (!uri.isString())
                        return failed();
                    found = found || uri.toString() == redirectURI;
                }
                if (!found)
                    return failed();
            }
            registration.clientID = id.toString();
            if (secret.isString())
                registration.clientSecret = secret.toString();
            done(registration);
        });
    return cancelOf(chain);
}

} // namespace kv::MCPOAuthService
