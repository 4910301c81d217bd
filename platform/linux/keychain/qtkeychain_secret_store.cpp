#include "platform/linux/keychain/qtkeychain_secret_store.h"

#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/module_entry.h"

#include <QLoggingCategory>


namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcSecretsModule, "com.kestrova.platform.secrets")

using Entry = SecretStore* (*)(qint64 timeoutMilliseconds, const std::atomic<bool>* (*userWait)(), bool (*quitting)());

// A read that begins a write is waited for as the write is.
bool keychainSeesQuitUnderWay()
{
    return quitSignal().isWoken() && !SecretStoreWriteIntent::active();
}

// The stores the module makes live in its code: it stays loaded.
Entry entryOf(const QString& path)
{
    return moduleEntry<Entry>(path, "kestrovaMakeKeychainSecretStore", lcSecretsModule(), "the keyring module could not be loaded:");
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(std::chrono::milliseconds timeout, QString modulePath)
    : m_timeout(timeout), m_modulePath(std::move(modulePath))
{
    if (m_modulePath.isEmpty())
        m_modulePath = kv::modulePath(QStringLiteral("libkestrova-keychain.so"));
}

QtKeychainSecretStore::~QtKeychainSecretStore() = default;

SecretStoreError QtKeychainSecretStore::moduleMissing()
{
    return {SecretStoreErrorKind::Unavailable,
            QStringLiteral("The keyring could not be used: Kestrova's keyring module could not be loaded.")};
}

SecretStore* QtKeychainSecretStore::backend()
{
    const std::scoped_lock guard(m_mutex);
    if (!m_tried) {
        m_tried = true;
        if (const Entry entry = entryOf(m_modulePath))
            m_backend.reset(entry(qint64(m_timeout.count()), &SecretStoreUserWait::current, &keychainSeesQuitUnderWay));
    }
    return m_backend.get();
}

std::expected<std::optional<QByteArray>, SecretStoreError> QtKeychainSecretStore::read(const QString& service, const QString& account)
{
    if (SecretStore* store = backend())
        return store->read(service, account);
    return std::unexpected(moduleMissing());
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    if (SecretStore* store = backend())
        return store->write(service, account, data);
    return std::unexpected(moduleMissing());
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::remove(const QString& service, const QString& account)
{
    if (SecretStore* store = backend())
        return store->remove(service, account);
    return std::unexpected(moduleMissing());
}

} // namespace kv
