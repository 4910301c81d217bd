#include "ai/mcp/mcp_server_sync_source.h"

#include <QJsonDocument>

#include <algorithm>

namespace kv {

std::vector<MCPServer> MCPServerSyncSource::records(std::vector<MCPServer> servers)
{
    // Trust is a decision about this computer: changing it here must not change what is sent.
    for (MCPServer& server : servers)
        server.trust = MCPTrust::ask;
    return servers;
}

bool MCPServerSyncSource::isDuplicate(const MCPServer& a, const MCPServer& b)
{
    return a.name == b.name && a.transport == b.transport;
}

QByteArray MCPServerSyncSource::payload(const MCPServer& server)
{
    // QJsonObject keeps its keys sorted, so the compact form is the sorted-key form.
    return QJsonDocument(server.toJson()).toJson(QJsonDocument::Compact);
}

std::optional<MCPServer> MCPServerSyncSource::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    auto server = MCPServer::fromJson(document.object());
    if (!server)
        return std::nullopt;
    return *server;
}

namespace {

RecordSyncSource<MCPServer>::Functions recordFunctions(const MCPServerSyncSource::Closures& closures)
{
    RecordSyncSource<MCPServer>::Functions f;
    f.records = [servers = closures.servers]() -> std::optional<std::vector<MCPServer>> {
        return MCPServerSyncSource::records(servers());
    };
    // Arrivals and deletions are applied by the source itself, which waits for each; the
    // records only list, send and compare.
    f.isDuplicate = MCPServerSyncSource::isDuplicate;
    f.encode = MCPServerSyncSource::payload;
    f.decode = MCPServerSyncSource::decode;
    f.observe = closures.observe;
    return f;
}

} // namespace

MCPServerSyncSource::Source::Source(Closures closures)
    : m_closures(std::move(closures)), m_records(SyncSourceID::mcpServers, recordFunctions(m_closures))
{
}

std::set<QString> MCPServerSyncSource::Source::apply(const SyncChanges& changes)
{
    // The task runs on by itself once dropped.
    auto applying = applyArrivals(changes);
    return {};
}

QCoro::Task<std::set<QString>> MCPServerSyncSource::Source::applyArrivals(SyncChanges changes)
{
    std::weak_ptr<bool> alive = m_alive;
    std::set<QString> notApplied;
    for (const auto& [key, bytes] : changes.upserts) {
        auto server = decode(bytes);
        if (!server)
            continue;
        // Looked at right before its own write: the writes before it gave the event loop turns.
        if (!changes.holdsAsWeighed(key, versions())) {
            notApplied.insert(key);
            continue;
        }
        // A received server is always taken in; what it may do here is this computer's to decide.
        auto saving = awaitSyncCallback<void>([this, server = std::move(*server)](auto done) mutable {
            m_closures.save(std::move(server), std::move(done));
        });
        co_await saving;
        if (alive.expired())
            co_return notApplied;
    }
    for (const QString& key : changes.deletions) {
        const QUuid id = QUuid::fromString(key);
        if (id.isNull())
            continue;
        const std::vector<MCPServer> servers = m_closures.servers();
        if (std::none_of(servers.begin(), servers.end(), [&](const MCPServer& s) { return s.id == id; }))
            continue;
        if (!changes.holdsAsWeighed(key, versions())) {
            notApplied.insert(key);
            continue;
        }
        // A keyring that refuses to delete the secrets keeps the server, and the deletion is retried.
        auto removing = awaitSyncCallback<bool>([this, id](auto done) { m_closures.remove(id, std::move(done)); });
        const bool removed = co_await removing;
        if (alive.expired())
            co_return notApplied;
        if (!removed)
            notApplied.insert(key);
    }
    co_return notApplied;
}

std::unique_ptr<MCPServerSyncSource::Source> MCPServerSyncSource::make(Closures closures)
{
    return std::make_unique<Source>(std::move(closures));
}

} // namespace kv
