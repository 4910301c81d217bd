#pragma once
// The sync server account in the user's keyring: one item holding the address, the user, the
// password and the passphrase. Both processes read it; the settings window writes it. Never in
// a file, a log or the settings link.

#include "core/keychain_secret_store.h"
#include "sync/cloud_sync_coordinator.h"

namespace kv {

class CloudSyncAccountStore {
public:
    explicit CloudSyncAccountStore(SecretStore& secrets);

    // Nothing when no account was set; the error is a sentence for the user.
    std::expected<std::optional<CloudSyncAccount>, QString> read() const;
    std::expected<void, QString> write(const CloudSyncAccount& account);

private:
    KeychainSecretStore m_store;
};

// Why an account cannot be used, as a sentence; nothing when it can.
std::optional<QString> cloudSyncAccountProblem(const CloudSyncAccount& account);

} // namespace kv
