#pragma once
// Builds the transport a server's configuration asks for: its command as a child process, with
// the environment values from its keyring record, or its HTTP endpoint, vetted by the providers'
// endpoint policy, with its header value or (for OAuth servers) a token provider.

#include "ai/mcp/mcp_http_transport.h"
#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_server_connection.h"
#include "ai/mcp/mcp_stdio_transport.h"

namespace kv {

struct MCPTransportContext {
    ProcessChannelLauncher* launcher = nullptr;
    Scheduler* scheduler = nullptr;
    MCPStdioTransport::Environment searchEnvironment;
    MCPStdioTransport::Environment processEnvironment;
    // Plugs in the user's login-shell search; the plain PATH search when unset.
    MCPStdioTransport::Locator locator;
    // For servers signed in with OAuth; none: such a server needs sign-in.
    std::function<MCPHTTPTransport::TokenProvider(const MCPServer&)> tokenProvider;
};

MCPTransportFactory makeMCPTransportFactory(MCPSecretStore::Secrets secrets, MCPTransportContext context);

} // namespace kv
