#include "platform/linux/keychain/qtkeychain_secret_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

#include <map>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcSecretsModule, "com.kestrova.platform.secrets")

using Entry = SecretStore* (*)(qint64 timeoutMilliseconds);

// Loads a module once per process and keeps it loaded: the stores it made live in its code.
Entry entryOf(const QString& path)
{
    static std::mutex lock;
    static std::map<QString, Entry> entries;
    const std::scoped_lock guard(lock);
    if (const auto found = entries.find(path); found != entries.end())
        return found->second;
    auto* library = new QLibrary(path);
    library->setLoadHints(QLibrary::PreventUnloadHint);
    Entry entry = nullptr;
    if (library->load())
        entry = reinterpret_cast<Entry>(library->resolve("kestrovaMakeKeychainSecretStore"));
    if (!entry)
        qCWarning(lcSecretsModule) << "the keyring module could not be loaded:" << library->errorString();
    entries.emplace(path, entry);
    return entry;
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(std::chrono::milliseconds timeout, QString modulePath)
    : m_timeout(timeout), m_modulePath(std::move(modulePath))
{
    if (m_modulePath.isEmpty())
        m_modulePath = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrova/libkestrova-keychain.so"));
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
            m_backend.reset(entry(qint64(m_timeout.count())));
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
