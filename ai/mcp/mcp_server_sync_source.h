#pragma once
// The MCP server list as a sync source: one item per server, keyed by its id. Only the
// server records travel; their secrets stay in each computer's keyring, and each computer
// keeps its own trust, so a server always leaves with trust "ask". Main thread.

#include "ai/mcp/mcp_server.h"
#include "sync/record_sync_source.h"

#include <memory>
#include <vector>

namespace kv {

class MCPServerSyncSource {
public:
    using Source = RecordSyncSource<MCPServer>;

    struct Closures {
        // The settings store's servers in list order.
        std::function<std::vector<MCPServer>()> servers;
        // Calls back whenever that list changes.
        std::function<Subscription(std::function<void()>)> observe;
        // Takes in one server received from another computer.
        std::function<void(MCPServer)> save;
        // Removes the server with the id, its secrets and its sign-in; whether it succeeded.
        std::function<bool(const QUuid&)> remove;
    };

    static std::unique_ptr<Source> make(Closures closures);

    // The servers as they are sent: every field unchanged but `trust`, which is `ask`.
    static std::vector<MCPServer> records(std::vector<MCPServer> servers);
    // The same server added separately on two computers: equal name (exactly) and transport.
    static bool isDuplicate(const MCPServer& a, const MCPServer& b);

    // The compact sorted-key JSON of a server, and its reading.
    static QByteArray payload(const MCPServer& server);
    static std::optional<MCPServer> decode(const QByteArray& bytes);
};

} // namespace kv
