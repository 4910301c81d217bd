/*
 * Turns a server's configuration into a transport, chosen each time the returned closure is
 * called. A server with a stdio configuration gets a child process transport; any other is taken
 * as HTTP, and its endpoint must pass the policy before anything is built. A rejected endpoint is
 * the one error returned here, while a missing sign-in shows up later, when a token is asked for.
 */
#include "ai/mcp/mcp_transport_factory.h"

#include "ai/mcp/mcp_server_form.h"
#include "ai/providers/ai_connection.h"

namespace kv {

MCPTransportFactory makeMCPTransportFactory(MCPSecretStore::Secrets secrets, MCPTransportContext context)
{
    // The captures are copied into each transport, not moved, so the closure can be called again
    // for a later connection. `scheduler` must be set for both kinds and `launcher` for stdio, as
    // they are dereferenced here.
    return [secrets = std::move(secrets), context = std::move(context)](
               const MCPServer& server, MCPNotificationHandler onNotification,
               MCPExitHandler onExit) -> std::expected<std::unique_ptr<MCPTransport>, MCPTransportError> {
        if (const auto* stdio = server.transport.stdio()) {
            MCPStdioTransport::Config config;
            config.command = stdio->command;
            config.arguments = stdio->arguments;
            config.environment = secrets.environment;
            config.searchEnvironment = context.searchEnvironment;
            config.processEnvironment = context.processEnvironment;
            auto transport = std::make_unique<MCPStdioTransport>(std::move(config), *context.launcher, *context.scheduler,
                                                                 std::move(onNotification), std::move(onExit));
            if (context.locator)
                transport->setLocator(context.locator);
            return transport;
        }
        const auto* http = server.transport.http();
        const auto endpoint = AIEndpointPolicy::validatedURL(http->url.trimmed());
        if (!endpoint)
            return std::unexpected(MCPTransportError{MCPTransportError::Kind::invalidEndpoint,
                                                     AIEndpointPolicy::message(endpoint.error())});
        MCPHTTPTransport::TokenProvider tokens;
        if (server.usesOAuth()) {
            tokens = context.tokenProvider ? context.tokenProvider(server) : MCPHTTPTransport::TokenProvider{};
            // Covers both a context without a provider and one that returned an empty function.
            // The transport is still built, and each token request is answered with
            // `signInRequired`.
            if (!tokens)
                tokens = [](const std::optional<QString>&, std::function<void(MCPHTTPTransport::TokenResult)> done) {
                    done(std::unexpected(MCPTransportError{MCPTransportError::Kind::signInRequired, {}}));
                };
        }
        return std::make_unique<MCPHTTPTransport>(*endpoint, MCPServerForm::trimSpacesAndTabs(http->headerName),
                                                  secrets.headerValue, std::move(tokens), *context.scheduler,
                                                  std::move(onNotification));
    };
}

} // namespace kv
