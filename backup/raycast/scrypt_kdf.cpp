/*
 * Derives keys from passwords through OpenSSL, with PBKDF2-HMAC-SHA256 or with scrypt, and returns
 * `length` raw bytes. The functions keep no state and do not call each other.
 */
#include "backup/raycast/scrypt_kdf.h"

#include <openssl/evp.h>

namespace kv::ScryptKDF {

QByteArray pbkdf2SHA256(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    QByteArray out(length, '\0');
    // Lengths are passed explicitly, so a zero byte inside the password or salt does not end it.
    PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                      static_cast<int>(salt.size()), iterations, EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::optional<QByteArray> derive(const QByteArray& password, const QByteArray& salt, std::uint64_t n, std::uint64_t r,
                                 std::uint64_t p, int length)
{
    QByteArray out(length, '\0');
    // The work area is 128 * r * n bytes (16 MiB for the exports' 16384 and 8), with room for p blocks.
    const std::uint64_t memory = 128 * r * n + 128 * r * p + (std::uint64_t(1) << 20);
    // OpenSSL refuses an n that is not a power of two above 1, or parameters needing more than
    // `memory`; the caller then gets no key.
    if (EVP_PBE_scrypt(password.constData(), static_cast<std::size_t>(password.size()),
                       reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<std::size_t>(salt.size()), n, r, p,
                       memory, reinterpret_cast<unsigned char*>(out.data()), static_cast<std::size_t>(length))
        != 1)
        return std::nullopt;
    return out;
}

} // namespace kv::ScryptKDF
