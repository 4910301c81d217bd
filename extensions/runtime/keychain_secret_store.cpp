/*
 * Packs a map of texts into one store item as compact JSON and unpacks it again, handing the
 * store's errors on unchanged. A write carries the whole map, so changing one entry takes a read,
 * an edit and a write of everything.
 */
#include "extensions/runtime/keychain_secret_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kv::extensions {

std::expected<std::map<QString, QString>, SecretStoreError> KeychainSecretStore::readDictionary(const QString& service,
                                                                                                 const QString& account)
{
    auto data = m_store.read(service, account);
    if (!data)
        return std::unexpected(data.error());
    std::map<QString, QString> values;
    // Success has two forms here: an item with data, or no item. The second is not an error.
    if (!*data)
        return values;
    const QJsonObject object = QJsonDocument::fromJson(**data).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Entries that are not texts are dropped: {"a":"x","b":1} reads as a alone.
        if (it.value().isString())
            values[it.key()] = it.value().toString();
    }
    return values;
}

std::expected<void, SecretStoreError> KeychainSecretStore::writeDictionary(const QString& service, const QString& account,
                                                                           const std::map<QString, QString>& values)
{
    if (values.empty())
        return m_store.remove(service, account);
    QJsonObject object;
    for (const auto& [key, value] : values)
        object.insert(key, value);
    return m_store.write(service, account, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::expected<void, SecretStoreError> KeychainSecretStore::remove(const QString& service, const QString& account)
{
    return m_store.remove(service, account);
}

} // namespace kv::extensions
