/*
 * Keeps one server's secrets as a single JSON text in the keyring. save goes through toJson to the
 * keychain; the readers come back through decodedMCPRecord and fromJson. They differ in what a
 * failed read becomes: secrets turns it into an empty record, while storedSecrets and
 * secretsToChange pass on errors other than a bad encoding.
 */
#include "ai/mcp/mcp_secret_store.h"

#include <QJsonDocument>

namespace kv {

QJsonObject MCPSecretStore::Secrets::toJson() const
{
    QJsonObject values;
    for (const auto& [name, value] : environment)
        values.insert(name, value);
    // Both keys are written even when empty, because fromJson refuses a record that lacks either.
    QJsonObject object{{"headerValue", headerValue}, {"environment", values}};
    if (oauth)
        object.insert("oauth", *oauth);
    return object;
}

std::optional<MCPSecretStore::Secrets> MCPSecretStore::Secrets::fromJson(const QJsonObject& json)
{
    if (!json.value("headerValue").isString() || !json.value("environment").isObject())
        return std::nullopt;
    Secrets secrets;
    secrets.headerValue = json.value("headerValue").toString();
    const QJsonObject environment = json.value("environment").toObject();
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        // One value of the wrong type, as in {"PORT":1}, rejects the whole record and not just
        // that entry.
        if (!it.value().isString())
            return std::nullopt;
        secrets.environment[it.key()] = it.value().toString();
    }
    // A missing or null "oauth" means none is stored; any other non-object rejects the record.
    const QJsonValue oauth = json.value("oauth");
    if (oauth.isObject())
        secrets.oauth = oauth.toObject();
    else if (!oauth.isUndefined() && !oauth.isNull())
        return std::nullopt;
    return secrets;
}

namespace {

MCPSecretStore::Secrets decodedMCPRecord(const std::optional<QString>& text)
{
    if (!text)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return {};
    return MCPSecretStore::Secrets::fromJson(document.object()).value_or(MCPSecretStore::Secrets{});
}

} // namespace

MCPSecretStore::Secrets MCPSecretStore::secrets(const QUuid& server) const
{
    const auto text = m_keychain.read(server);
    // This tests whether the read failed; an item that does not exist is a successful read of an
    // empty optional, handled in decodedMCPRecord.
    if (!text)
        return {};
    return decodedMCPRecord(*text);
}

KeychainSecretStore::Result<MCPSecretStore::Secrets> MCPSecretStore::storedSecrets(const QUuid& server) const
{
    const auto text = m_keychain.read(server);
    if (!text && text.error().kind == KeychainSecretStore::StoreError::Kind::invalidEncoding)
        return Secrets{};
    if (!text)
        return std::unexpected(text.error());
    return decodedMCPRecord(*text);
}

KeychainSecretStore::Result<MCPSecretStore::Secrets> MCPSecretStore::secretsToChange(const QUuid& server) const
{
    // Must be a named local: it has to last until the read below has finished, and a temporary
    // would end before it.
    const SecretStoreWriteIntent writing;
    return storedSecrets(server);
}

KeychainSecretStore::Result<void> MCPSecretStore::save(const Secrets& secrets, const QUuid& server)
{
    if (secrets.isEmpty())
        return m_keychain.remove(server);
    return m_keychain.write(QString::fromUtf8(QJsonDocument(secrets.toJson()).toJson(QJsonDocument::Compact)), server);
}

} // namespace kv
