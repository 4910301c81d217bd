#pragma once
// Generic-password secrets (service + account -> bytes), as the login keychain keeps them.
// Calls run on the main thread and complete before they return. Without a working secret
// service every call fails with Unavailable: secrets are never kept in a file instead.

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace kv {

enum class SecretStoreErrorKind { Unavailable, AccessDenied, Failed };

struct SecretStoreError {
    SecretStoreErrorKind kind = SecretStoreErrorKind::Failed;
    QString message; // a sentence for the user

    static SecretStoreError unavailable()
    {
        return {SecretStoreErrorKind::Unavailable,
                QStringLiteral("No secret service is available, so the secret could not be kept. Start a keyring such as GNOME Keyring or KWallet.")};
    }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Nothing (not an error) when no item exists.
    virtual std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) = 0;
    virtual std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Removing a missing item succeeds.
    virtual std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) = 0;
};

} // namespace kv
