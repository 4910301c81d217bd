#pragma once
// Secrets in memory, for tests: inspectable, and able to act as a missing secret service.

#include "platform/secret_store.h"

#include <map>
#include <utility>

namespace kv {

class MemorySecretStore final : public SecretStore {
public:
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        if (!m_available)
            return std::unexpected(SecretStoreError::unavailable());
        auto it = m_items.find({service, account});
        if (it == m_items.end())
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(it->second);
    }
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        if (!m_available)
            return std::unexpected(SecretStoreError::unavailable());
        m_items[{service, account}] = data;
        return {};
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        if (!m_available)
            return std::unexpected(SecretStoreError::unavailable());
        m_items.erase({service, account});
        return {};
    }

    void setAvailable(bool available) { m_available = available; }
    const std::map<std::pair<QString, QString>, QByteArray>& items() const { return m_items; }

private:
    bool m_available = true;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
};

} // namespace kv
