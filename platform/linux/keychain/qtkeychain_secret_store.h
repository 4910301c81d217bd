#pragma once
// Secrets in the session's Secret Service (or KWallet) through QtKeychain. A missing service
// fails every call visibly; QtKeychain's plain-text fallback is never enabled.

#include "platform/secret_store.h"

#include <chrono>

namespace kv {

class QtKeychainSecretStore final : public SecretStore {
public:
    explicit QtKeychainSecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(10))
        : m_timeout(timeout)
    {
    }
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override;
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override;
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace kv
