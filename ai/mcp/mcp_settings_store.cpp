#include "ai/mcp/mcp_settings_store.h"

#include "platform/user_defaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kv {

MCPSettingsStore::MCPSettingsStore(UserDefaults& defaults) : MCPSettingsStore(defaults, load(defaults)) {}

MCPSettingsStore::MCPSettingsStore(UserDefaults& defaults, Loaded loaded)
    : m_defaults(defaults), m_servers(std::move(loaded.servers)), m_skipped(std::move(loaded.skipped))
{
}

MCPSettingsStore::Loaded MCPSettingsStore::load(const UserDefaults& defaults)
{
    Loaded loaded;
    const std::optional<DefaultsValue> value = defaults.value(QString::fromLatin1(defaultsKey));
    const QByteArray* data = value ? value->asData() : nullptr;
    if (!data)
        return loaded;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isArray())
        return loaded;
    const QJsonArray array = document.array();
    for (int i = 0; i < array.size(); ++i) {
        auto server = MCPServer::fromJson(array.at(i));
        if (server)
            loaded.servers.push_back(std::move(*server));
        else
            loaded.skipped.push_back({i, server.error(), array.at(i)});
    }
    return loaded;
}

void MCPSettingsStore::persist(const std::vector<MCPServer>& servers)
{
    QJsonArray array;
    for (const MCPServer& server : servers)
        array.append(server.toJson());
    for (const Skipped& entry : m_skipped)
        array.append(entry.entry);
    m_defaults.setValue(QString::fromLatin1(defaultsKey),
                        DefaultsValue::data(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

void MCPSettingsStore::setServers(std::vector<MCPServer> servers)
{
    // Written before observers run: they may read user defaults.
    persist(servers);
    m_servers.set(std::move(servers));
}

void MCPSettingsStore::reload()
{
    Loaded loaded = load(m_defaults);
    m_skipped = std::move(loaded.skipped);
    if (loaded.servers != m_servers.value())
        setServers(std::move(loaded.servers));
}

std::optional<MCPServer> MCPSettingsStore::server(const QUuid& id) const
{
    for (const MCPServer& server : m_servers.value())
        if (server.id == id)
            return server;
    return std::nullopt;
}

std::vector<MCPServer> MCPSettingsStore::enabledServers() const
{
    std::vector<MCPServer> enabled;
    for (const MCPServer& server : m_servers.value())
        if (server.isEnabled)
            enabled.push_back(server);
    return enabled;
}

MCPServer MCPSettingsStore::normalized(MCPServer server) const
{
    server.name = server.name.trimmed();
    std::set<QString> taken;
    for (const MCPServer& other : m_servers.value())
        if (other.id != server.id)
            taken.insert(other.slug);
    const QString candidate = MCPServer::makeSlug(server.name.isEmpty() ? server.slug : server.name);
    if (candidate != server.slug || taken.contains(server.slug))
        server.slug = MCPServer::uniqueSlug(candidate, taken);
    return server;
}

void MCPSettingsStore::save(MCPServer server)
{
    server = normalized(std::move(server));
    std::vector<MCPServer> list = m_servers.value();
    const auto it = std::find_if(list.begin(), list.end(), [&](const MCPServer& s) { return s.id == server.id; });
    if (it != list.end())
        *it = std::move(server);
    else
        list.push_back(std::move(server));
    setServers(std::move(list));
}

void MCPSettingsStore::remove(const QUuid& id)
{
    std::vector<MCPServer> list = m_servers.value();
    std::erase_if(list, [&](const MCPServer& s) { return s.id == id; });
    setServers(std::move(list));
}

void MCPSettingsStore::setTrust(MCPTrust trust, const QUuid& id)
{
    std::vector<MCPServer> list = m_servers.value();
    const auto it = std::find_if(list.begin(), list.end(), [&](const MCPServer& s) { return s.id == id; });
    if (it == list.end())
        return;
    it->trust = trust;
    setServers(std::move(list));
}

} // namespace kv
