#pragma once
// Secrets in the session's Secret Service (or KWallet) through QtKeychain. A missing service
// fails every call visibly; QtKeychain's plain-text fallback is never enabled.
//
// QtKeychain is a module (libkestrova-keychain.so in lib/kestrova beside the program) loaded at
// the first secret operation, on whichever thread makes it; a start loads neither it nor the
// store's thread. A module that cannot be loaded fails every call with its own sentence.
//
// The calls are synchronous, as the stores above them expect, but the QtKeychain jobs run on
// one keyring thread that every store of the process shares: the calling thread waits for the answer (bounded by the
// time-out) without spinning a nested event loop, so nothing else of the caller runs meanwhile.
// Once the program begins to quit, a read still waiting is given up at once; a write keeps its
// time-out, within what the quit leaves it.

#include "platform/secret_store.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

namespace kv {

class QtKeychainSecretStore final : public SecretStore {
public:
    // `modulePath`: the module's file; empty for the one beside the program.
    explicit QtKeychainSecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(10), QString modulePath = {});
    ~QtKeychainSecretStore() override;
    QtKeychainSecretStore(const QtKeychainSecretStore&) = delete;
    QtKeychainSecretStore& operator=(const QtKeychainSecretStore&) = delete;

    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override;
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override;
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;

    // What a store answers when its module cannot be loaded.
    static SecretStoreError moduleMissing();

private:
    // The module's store, made at the first call; null when the module cannot be loaded.
    SecretStore* backend();

    std::chrono::milliseconds m_timeout;
    QString m_modulePath;
    std::mutex m_mutex;
    bool m_tried = false;
    std::unique_ptr<SecretStore> m_backend;
};

} // namespace kv
