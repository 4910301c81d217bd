#pragma once
// Everything secret about one MCP server in one keyring item named by the server's id: the
// header value, the environment values and the OAuth material, as one JSON document. An empty
// record is never stored: writing one removes the item.

#include "core/keychain_secret_store.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <type_traits>
#include <utility>

namespace kv {

class MCPSecretStore {
public:
    struct Secrets {
        QString headerValue;
        std::map<QString, QString> environment;
        // Kept as stored: the sign-in reads and writes its members.
        std::optional<QJsonObject> oauth;

        bool isEmpty() const { return headerValue.isEmpty() && environment.empty() && !oauth; }
        bool operator==(const Secrets&) const = default;
        QJsonObject toJson() const;
        static std::optional<Secrets> fromJson(const QJsonObject& json);
    };

    // The service's suffix after the bundle identifier and a full stop.
    static constexpr char serviceSuffix[] = "mcp-secrets";

    explicit MCPSecretStore(KeychainSecretStore keychain) : m_keychain(std::move(keychain)) {}

    // Never fails: no item, an unreadable item or a damaged record read as the empty record.
    Secrets secrets(const QUuid& server) const;
    // The record as stored, or why the keyring did not give it: for a reader that hands the
    // values on to be edited and saved (the settings window's editor).
    KeychainSecretStore::Result<Secrets> storedSecrets(const QUuid& server) const;
    // The same, read to be changed and written back: a quit under way waits for this read as
    // for the write, where it gives up a plain read at once. A read the keyring fails (locked,
    // refused, timed out, given up at the quit) fails here, where an empty record would be
    // written back over the rest of what the server kept (its sign-in, its header or
    // environment values). A damaged record (not UTF-8, not a record) still reads as empty: nothing
    // in it can be kept, and failing would leave the server's secrets unsavable for good.
    KeychainSecretStore::Result<Secrets> secretsToChange(const QUuid& server) const;
    KeychainSecretStore::Result<void> save(const Secrets& secrets, const QUuid& server);
    KeychainSecretStore::Result<void> remove(const QUuid& server) { return m_keychain.remove(server); }

private:
    KeychainSecretStore m_keychain;
};

// `work`, a keyring job for the pool, answering `fallback()` when it throws. Nobody waits on a
// pool job's throw, so without an answer the operation would never end, and those queued after
// it would never begin.
template <typename Work, typename Fallback>
auto keyringJobOrElse(Work work, Fallback fallback)
{
    return [work = std::move(work), fallback = std::move(fallback)]() mutable -> std::invoke_result_t<Work&> {
        try {
            return work();
        } catch (...) {
            return fallback();
        }
    };
}

// The failure a keyring job that threw ends its operation with: a keyring failure without words
// of its own, which callers tell the user in theirs.
inline KeychainSecretStore::StoreError keyringJobThrew()
{
    return {KeychainSecretStore::StoreError::Kind::keychain, SecretStoreError{SecretStoreErrorKind::Failed, {}}};
}

// A failure that comes from there being no keyring at all: its own sentence (start one) says how
// to go on, where any other failed read is told as a keyring to unlock.
inline bool mcpKeyringMissing(const KeychainSecretStore::StoreError& error)
{
    return error.keyring.kind == SecretStoreErrorKind::Unavailable && !error.keyring.message.isEmpty();
}

} // namespace kv
