#pragma once
// Generic-password secrets (service + account -> bytes), as the login keychain keeps them.
// Calls run on the main thread and complete before they return. Without a working secret
// service every call fails with Unavailable: secrets are never kept in a file instead.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <expected>
#include <memory>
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

// While a scope lives, the keyring calls its thread makes wait for the user: a call the keyring
// answers with a question of its own (unlock the keyring, "create a new keyring") takes as long
// as the user takes to answer it, until the answer comes or `cancelled` is set. Without a scope
// a call is bounded by its store's time-out. For calls a user started, off the main thread,
// with a sentence on screen that says the program is waiting and a way to cancel.
class SecretStoreUserWait {
public:
    explicit SecretStoreUserWait(std::shared_ptr<std::atomic<bool>> cancelled);
    ~SecretStoreUserWait();
    SecretStoreUserWait(const SecretStoreUserWait&) = delete;
    SecretStoreUserWait& operator=(const SecretStoreUserWait&) = delete;

    // The flag of the innermost scope on the calling thread, or null.
    static const std::atomic<bool>* current();

    // What a call answers when the user cancelled the wait.
    static SecretStoreError cancelledError();

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    const std::atomic<bool>* m_outer;
};

// While a scope lives, the reads its thread makes are the first half of a write (a dictionary
// read, changed and written back): a quit under way waits for them as for the write, where it
// gives up a plain read at once.
class SecretStoreWriteIntent {
public:
    SecretStoreWriteIntent();
    ~SecretStoreWriteIntent();
    SecretStoreWriteIntent(const SecretStoreWriteIntent&) = delete;
    SecretStoreWriteIntent& operator=(const SecretStoreWriteIntent&) = delete;

    static bool active();
};

// A store owned by a shared pointer is kept alive by the work that uses it (a keyring call left
// waiting in a pool job as its starter goes, a quit that ends before the keyring answers); one
// owned otherwise must outlive every call into it, which its users then wait for.
class SecretStore : public std::enable_shared_from_this<SecretStore> {
public:
    virtual ~SecretStore() = default;
    // Nothing (not an error) when no item exists.
    virtual std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) = 0;
    virtual std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Removing a missing item succeeds.
    virtual std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) = 0;
};

} // namespace kv
