#pragma once
// The scrypt building blocks the import of encrypted exports composes into its key: PBKDF2
// with HMAC-SHA-256, the Salsa20/8 core, BlockMix and Integerify, and the whole derivation
// with N = 16384, r = 8, p = 1.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kv::passphrase {

// None only when the crypto library fails or the length is out of range.
std::optional<QByteArray> pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);
// 64 bytes in, 64 out; other sizes give an empty array.
QByteArray salsa20_8(const QByteArray& block);
// `block` must hold 128 × r bytes; other sizes give an empty array.
QByteArray blockMix(const QByteArray& block, int r);
std::uint32_t integerify(const QByteArray& block, int r);

// The 32-byte key for a passphrase and salt (16 MiB of work memory).
std::optional<QByteArray> deriveKey(const QByteArray& passphrase, const QByteArray& salt);
// The same key composed from the blocks above, step by step (empty on failure).
QByteArray deriveKeyFromBlocks(const QByteArray& passphrase, const QByteArray& salt);

} // namespace kv::passphrase
