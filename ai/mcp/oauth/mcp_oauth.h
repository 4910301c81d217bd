#pragma once
// What the OAuth sign-in of MCP servers shares: its failures and the pure steps of the exchange
// (the PKCE pair, the loopback callback's parsing). No state; any thread.

#include <QByteArray>
#include <QString>

#include <expected>
#include <utility>

namespace kv::MCPOAuth {

enum class Failure {
    invalidMetadata,
    unsupportedPKCE,
    clientRequired,
    issuerChanged,
    invalidCallback,
    denied,
    invalidToken,
    signInRequired,
    network,
    registration,
    listenerUnavailable,
    signInInProgress,
    timedOut,
    cancelled, // the attempt was ended from outside; never shown
};
QString errorDescription(Failure failure);

// The base64url form without padding.
QByteArray base64URL(const QByteArray& bytes);
// RFC 7636, S256: (verifier, challenge) from the random bytes.
std::pair<QString, QString> pkcePair(const QByteArray& randomBytes);
// `count` bytes from the system's secure random source.
QByteArray randomBytes(int count);

// The authorization code of the browser's redirect to the loopback listener, or
// `invalidCallback` / `denied`.
std::expected<QString, Failure> callbackCode(const QString& target, const QString& state, const QString& issuer,
                                             bool requiresIssuer);

} // namespace kv::MCPOAuth
