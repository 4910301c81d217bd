#pragma once
// Sealing of what leaves this computer: AES-256-GCM with a random 12-byte nonce, the sealed
// form being nonce, cipher text and the 16-byte tag; the associated data binds a sealed value
// to the record (and field) it belongs to, so a value moved to another record fails to open.
// The data key is random and travels wrapped under a key derived from the user's passphrase
// with scrypt. Pure functions, safe on any thread; scrypt is slow on purpose, so it runs off the
// main thread.

#include <QByteArray>

#include <optional>

namespace kv {

struct SyncScryptParameters {
    quint64 n = 1u << 15;
    quint64 r = 8;
    quint64 p = 1;
    friend bool operator==(const SyncScryptParameters&, const SyncScryptParameters&) = default;
};

inline constexpr int kSyncKeyBytes = 32;
inline constexpr int kSyncSaltBytes = 16;

QByteArray syncRandomBytes(int count);
// Nothing when the parameters are refused (too much memory, not a power of two).
std::optional<QByteArray> deriveSyncPassphraseKey(const QByteArray& passphrase, const QByteArray& salt, const SyncScryptParameters& parameters);
// Nothing only when the key is not 32 bytes or the cipher fails.
std::optional<QByteArray> sealSyncValue(const QByteArray& key, const QByteArray& plain, const QByteArray& associatedData);
// Nothing when the value was changed, sealed under another key or for other associated data.
std::optional<QByteArray> openSyncValue(const QByteArray& key, const QByteArray& sealed, const QByteArray& associatedData);

} // namespace kv
