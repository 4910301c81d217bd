#pragma once
// The user's MCP servers, kept under "mcpServers" in user defaults as a JSON array.
//
// An entry that does not read (written by a newer version, damaged by hand) is set aside on
// its own rather than emptying the list, reported through skipped(), and written back
// unchanged with every save, so no change made here destroys it.
//
// Main thread only.

#include "ai/mcp/mcp_server.h"
#include "platform/observable.h"
#include "platform/subscription.h"

#include <QJsonValue>

#include <optional>
#include <vector>

namespace kv {

class UserDefaults;

class MCPSettingsStore {
public:
    static constexpr char defaultsKey[] = "mcpServers";

    struct Skipped {
        int index = 0;      // its place in the stored array
        QString reason;     // why it did not read
        QJsonValue entry;   // as stored, written back as it is
        bool operator==(const Skipped&) const = default;
    };

    explicit MCPSettingsStore(UserDefaults& defaults);

    const std::vector<MCPServer>& servers() const { return m_servers.value(); }
    // Writes the list (also when it equals the current one); observers hear only of a change.
    void setServers(std::vector<MCPServer> servers);
    [[nodiscard]] Subscription observe(std::function<void(const std::vector<MCPServer>&)> callback)
    {
        return m_servers.observe(std::move(callback));
    }
    const std::vector<Skipped>& skipped() const { return m_skipped; }

    void reload();
    std::optional<MCPServer> server(const QUuid& id) const;
    std::vector<MCPServer> enabledServers() const;
    // Trims the name and settles the slug, then replaces the server with the same id in place
    // or appends it.
    void save(MCPServer server);
    void remove(const QUuid& id);
    void setTrust(MCPTrust trust, const QUuid& id);
    MCPServer normalized(MCPServer server) const;

private:
    struct Loaded {
        std::vector<MCPServer> servers;
        std::vector<Skipped> skipped;
    };
    MCPSettingsStore(UserDefaults& defaults, Loaded loaded);
    static Loaded load(const UserDefaults& defaults);
    void persist(const std::vector<MCPServer>& servers);

    UserDefaults& m_defaults;
    Observable<std::vector<MCPServer>> m_servers;
    std::vector<Skipped> m_skipped;
};

} // namespace kv
