#pragma once
// The scrypt key derivation (RFC 7914) and the PBKDF2-HMAC-SHA256 it is built on, over
// OpenSSL. Pure functions, safe on any thread.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kv::ScryptKDF {

// PBKDF2 (RFC 8018) with HMAC-SHA256; `iterations` at least 1.
QByteArray pbkdf2SHA256(const QByteArray& password, const QByteArray& salt, int iterations, int length);
// scrypt with cost `n` (a power of two), block size `r` and parallelism `p`; none when the
// parameters are refused or the work area cannot be had.
std::optional<QByteArray> derive(const QByteArray& password, const QByteArray& salt, std::uint64_t n, std::uint64_t r,
                                 std::uint64_t p, int length);

} // namespace kv::ScryptKDF
