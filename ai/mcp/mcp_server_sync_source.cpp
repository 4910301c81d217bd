#include "ai/mcp/mcp_server_sync_source.h"

#include <QJsonDocument>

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

std::unique_ptr<MCPServerSyncSource::Source> MCPServerSyncSource::make(Closures closures)
{
    Source::Functions f;
    f.records = [servers = closures.servers]() -> std::optional<std::vector<MCPServer>> { return records(servers()); };
    // A received server is always taken in; what it may do here is this computer's to decide.
    f.save = [save = closures.save](const MCPServer& server) {
        save(server);
        return true;
    };
    // A keyring that refuses to delete the secrets keeps the server, and the deletion is retried.
    f.remove = closures.remove;
    f.isDuplicate = isDuplicate;
    f.encode = payload;
    f.decode = decode;
    f.observe = closures.observe;
    return std::make_unique<Source>(SyncSourceID::mcpServers, std::move(f));
}

} // namespace kv
