#pragma once
// The program's secrets as items of the user's keyring: one store per service, one item per
// account (an owner's UUID in upper-case text), holding one text or a JSON object of texts.
// Errors carry no sentence: each caller says in its own words what could not be done.
// Calls complete before they return (the platform's SecretStore does not wait on the main
// thread's event loop).

#include "platform/secret_store.h"

#include <QString>
#include <QUuid>

#include <expected>
#include <map>
#include <memory>
#include <optional>

namespace kv {

class KeychainSecretStore {
public:
    struct StoreError {
        enum class Kind { keychain, invalidEncoding };
        Kind kind = Kind::keychain;
        // What the keyring answered (for `invalidEncoding`, a plain sentence of ours); callers
        // that tell the user say it in their own words where they can.
        SecretStoreError keyring;
        bool operator==(const StoreError& other) const { return kind == other.kind && keyring.kind == other.keyring.kind; }
    };
    template <typename T>
    using Result = std::expected<T, StoreError>;

    // Holds `store` alive, and so do its copies, when a shared pointer owns it.
    KeychainSecretStore(SecretStore& store, QString service)
        : m_store(&store), m_storeOwner(store.weak_from_this().lock()), m_service(std::move(service))
    {
    }

    // The bundle identifier (or "com.lornquist.kestrova"), a full stop and the suffix.
    static QString serviceName(const QString& suffix, const std::optional<QString>& bundleIdentifier = {});
    static QString accountText(const QUuid& account);

    const QString& service() const { return m_service; }
    // Whether a copy keeps the store alive: work that may outlive whoever started it (a pool job
    // still waiting on the keyring) can then take one along; otherwise the starter waits for it.
    bool keepsStoreAlive() const { return m_storeOwner != nullptr; }

    // Nothing (not an error) when there is no item; data that is not UTF-8 is invalidEncoding.
    Result<std::optional<QString>> read(const QUuid& account) const;
    // The empty map when there is no item or its data is not a JSON object of texts.
    Result<std::map<QString, QString>> readDictionary(const QUuid& account) const;
    Result<void> write(const QString& text, const QUuid& account);
    // An empty map deletes the item.
    Result<void> writeDictionary(const std::map<QString, QString>& values, const QUuid& account);
    // Deleting a missing item succeeds.
    Result<void> remove(const QUuid& account);
    Result<bool> contains(const QUuid& account) const;

    // The same operations for accounts that are not UUIDs (extensions name theirs).
    Result<std::optional<QString>> read(const QString& account) const;
    Result<std::map<QString, QString>> readDictionary(const QString& account) const;
    Result<void> write(const QString& text, const QString& account);
    Result<void> writeDictionary(const std::map<QString, QString>& values, const QString& account);
    Result<void> remove(const QString& account);

private:
    SecretStore* m_store;
    std::shared_ptr<SecretStore> m_storeOwner;
    QString m_service;
};

} // namespace kv
