#pragma once
// The MCP server list as a sync source: one item per server, keyed by its id. Only the
// server records travel; their secrets stay in each computer's keyring, and each computer
// keeps its own trust, so a server always leaves with trust "ask". Main thread; taking in and
// removing a server wait for its keyring record off the main thread, and an apply answers once
// every one of them is done.

#include "ai/mcp/mcp_server.h"
#include "sync/record_sync_source.h"

#include <memory>
#include <vector>

namespace kv {

class MCPServerSyncSource {
public:
    struct Closures {
        // The settings store's servers in list order.
        std::function<std::vector<MCPServer>()> servers;
        // Calls back whenever that list changes.
        std::function<Subscription(std::function<void()>)> observe;
        // Takes in one server received from another computer; `done` runs once it is stored.
        std::function<void(MCPServer, std::function<void()> done)> save;
        // Removes the server with the id, its secrets and its sign-in; `done` says whether it
        // succeeded.
        std::function<void(const QUuid&, std::function<void(bool)> done)> remove;
    };

    class Source final : public SyncSource {
    public:
        Source(Closures closures);

        static QString recordKey(const QUuid& id) { return RecordSyncSource<MCPServer>::recordKey(id); }

        SyncSourceID id() const override { return m_records.id(); }
        bool isReady() const override { return m_records.isReady(); }
        [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override
        {
            return m_records.observeChanges(std::move(callback));
        }
        std::map<QString, QString> versions() override { return m_records.versions(); }
        std::optional<QByteArray> payload(const QString& key) override { return m_records.payload(key); }
        std::set<QString> duplicates(const std::map<QString, QByteArray>& incoming, const std::set<QString>& localKeys) override
        {
            return m_records.duplicates(incoming, localKeys);
        }
        // The plain form starts the apply and cannot wait for it: it answers that nothing is
        // left to try again. The engine waits for applyArrivals, whose answer is the outcome.
        std::set<QString> apply(const SyncChanges& changes) override;
        // In the order given, each server once the one before it is done: arrivals, then deletions.
        QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override;

    private:
        Closures m_closures;
        RecordSyncSource<MCPServer> m_records;
        std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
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
