#pragma once
// What a sign-in needs before the browser opens: the authorization server protecting an MCP
// server (an unauthenticated probe, then the protected-resource and authorization-server
// metadata), the scope to ask for, and a client registered with that server (a stored one
// reused, one the user typed in, or a public client registered dynamically). No state.

#include "ai/mcp/oauth/mcp_oauth_http.h"

#include <optional>

namespace kv::MCPOAuthService {

// The loopback redirect address the program registers and listens on.
QString callbackAddress(quint16 port);
// The port of a loopback redirect address this program registered, if it is one.
std::optional<quint16> callbackPort(const QString& redirectURI);

struct Discovery {
    QString resource;
    MCPOAuth::ServerMetadata metadata;
    std::optional<QString> scope;
};

// Whether a stored registration is the one to use again for this server and typed-in client.
bool reusable(const Discovery& discovery, const MCPOAuth::Credentials& credentials, const QString& redirectURI);

MCPOAuthHTTP::Cancel discover(const QString& address, MCPOAuthHTTP::Done<Discovery> done);
// `redirectURI` is the loopback callback address.
MCPOAuthHTTP::Cancel registerClient(const Discovery& discovery, const MCPOAuth::Credentials& credentials,
                                    const QString& redirectURI, MCPOAuthHTTP::Done<MCPOAuth::Registration> done);
MCPOAuth::Result<QByteArray> randomBytes();
QByteArray registrationBody(const QString& redirectURI);
// The scope to ask for: the challenge's, else the resource's list, with "offline_access" added
// where the authorization server offers it.
std::optional<QString> chosenScope(const std::map<QString, QString>& challenge, const MCPOAuth::ResourceMetadata& resource,
                                   const MCPOAuth::ServerMetadata& server);

} // namespace kv::MCPOAuthService
