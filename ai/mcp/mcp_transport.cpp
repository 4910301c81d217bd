/*
 * Turns a transport failure into the sentence to show: three kinds carry their own text in the
 * payload, the others have a fixed translated sentence, and a cancelled request gives an empty
 * string.
 */
#include "ai/mcp/mcp_transport.h"

namespace kv {

QString MCPTransportError::text() const
{
    switch (kind) {
    case Kind::launchFailed:
    case Kind::invalidEndpoint:
    case Kind::requestFailed:
        return payload;
    case Kind::notRunning:
        return mcpText("The server is not running.");
    case Kind::malformedResponse:
        return mcpText("The server sent a response Kestrova could not read.");
    case Kind::timedOut:
        return mcpText("The server did not respond in time.");
    case Kind::signInRequired:
        return mcpText("Sign-in required. Open this MCP server in Settings to sign in.");
    case Kind::cancelled:
        return {};
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return payload;
}

} // namespace kv
