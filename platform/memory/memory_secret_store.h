#pragma once
// Secrets in memory, for tests: inspectable, and able to act as a missing secret service. Safe
// to call from any thread, as the keyring is called from the pool while a test looks on.

#include "platform/secret_store.h"

#include <map>
#include <mutex>
#include <utility>

namespace kv {

class MemorySecretStore final : public SecretStore {
public:
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        const std::scoped_lock guard(m_mutex);
        if (!m_available)
            return std::unexpected(SecretStoreError::unavailable());
        auto it = m_items.find({service, account});
        if (it == m_items.end())
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(it->second);
    }
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        const std::scoped_lock guard(m_mutex);
        if (!m_available)
            return std::unexpected(SecretStoreError::unavailable());
        m_items[{service, account}] = data;
        return {};
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        const std::scoped_lock guard(m_mutex);
        if (!m_available)
            return std::unexpected(SecretStoreError::unavailable());
        m_items.erase({service, account});
        return {};
    }

    void setAvailable(bool available)
    {
        const std::scoped_lock guard(m_mutex);
        m_available = available;
    }
    std::map<std::pair<QString, QString>, QByteArray> items() const
    {
        const std::scoped_lock guard(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    bool m_available = true;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
};

} // namespace kv
