#include "sync/cloud_sync_account_store.h"

#include "core/localized_text.h"
#include "platform/linux/webdav/webdav_cloud_database.h"

namespace kv {

namespace {
const QString kAccount = QStringLiteral("server");

QString keyringSentence(const KeychainSecretStore::StoreError& error)
{
    if (!error.keyring.message.isEmpty())
        return error.keyring.message;
    return tr("The sync server account could not be read from the keyring.");
}
} // namespace

CloudSyncAccountStore::CloudSyncAccountStore(SecretStore& secrets) : m_store(secrets, KeychainSecretStore::serviceName(QStringLiteral("CloudSync")))
{
}

std::expected<std::optional<CloudSyncAccount>, QString> CloudSyncAccountStore::read() const
{
    auto values = m_store.readDictionary(kAccount);
    if (!values)
        return std::unexpected(keyringSentence(values.error()));
    if (values->empty())
        return std::optional<CloudSyncAccount>();
    auto value = [&](const char* key) {
        const auto it = values->find(QLatin1String(key));
        return it == values->end() ? QString() : it->second;
    };
    return std::optional<CloudSyncAccount>(CloudSyncAccount{value("address"), value("user"), value("password"), value("passphrase")});
}

std::expected<void, QString> CloudSyncAccountStore::write(const CloudSyncAccount& account)
{
    auto written = m_store.writeDictionary({{QStringLiteral("address"), account.address.trimmed()},
                                            {QStringLiteral("user"), account.user},
                                            {QStringLiteral("password"), account.password},
                                            {QStringLiteral("passphrase"), account.passphrase}},
                                           kAccount);
    if (!written)
        return std::unexpected(written.error().keyring.message.isEmpty() ? tr("The sync server account could not be kept in the keyring.")
                                                                         : written.error().keyring.message);
    return {};
}

std::optional<QString> cloudSyncAccountProblem(const CloudSyncAccount& account)
{
    if (account.address.trimmed().isEmpty())
        return tr("Enter the address of the sync server's folder.");
    if (auto problem = WebDAVCloudDatabase::addressProblem(QUrl(account.address.trimmed())))
        return *problem;
    if (account.passphrase.isEmpty())
        return tr("Choose a passphrase. Use the same one on every computer.");
    return std::nullopt;
}

} // namespace kv
