#pragma once
// Secrets in the session's Secret Service (or KWallet) through QtKeychain. A missing service
// fails every call visibly; QtKeychain's plain-text fallback is never enabled.
//
// The calls are synchronous, as the stores above them expect, but the QtKeychain jobs run on
// one thread of this store's own: the calling thread waits for the answer (bounded by the
// time-out) without spinning a nested event loop, so nothing else of the caller runs meanwhile.

#include "platform/secret_store.h"

#include <chrono>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace kv {

class QtKeychainSecretStore final : public SecretStore {
public:
    explicit QtKeychainSecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~QtKeychainSecretStore() override;
    QtKeychainSecretStore(const QtKeychainSecretStore&) = delete;
    QtKeychainSecretStore& operator=(const QtKeychainSecretStore&) = delete;

    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override;
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override;
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;

    // What a job answered; `finished` is false when it did not answer in time.
    struct Outcome;

private:
    Outcome run(std::function<void(std::function<void(Outcome)>)> start);

    std::chrono::milliseconds m_timeout;
    std::unique_ptr<QThread> m_thread;
    QObject* m_worker = nullptr; // lives on m_thread
};

} // namespace kv
