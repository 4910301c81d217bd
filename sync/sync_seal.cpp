/*
 * Seals bytes under a key, opens them again, and derives a key from a passphrase, all through
 * OpenSSL's EVP interface. sealSyncValue puts a fresh nonce from syncRandomBytes in front of its
 * output, and openSyncValue finds nonce, cipher text and tag by position alone, so the two must
 * keep the same layout. Nothing is shared between calls: each makes its own cipher context, which
 * is released on every return path.
 */
#include "sync/sync_seal.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>

namespace kv {

namespace {

// These lengths are part of the sealed format; with another value, data sealed earlier no longer
// opens.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

// Answers an empty array when the generator fails, so callers must check the size before using the
// bytes.
QByteArray syncRandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

std::optional<QByteArray> deriveSyncPassphraseKey(const QByteArray& passphrase, const QByteArray& salt, const SyncScryptParameters& parameters)
{
    // n & (n - 1) is zero only for a power of two: 32768 & 32767 is 0, but 1000 & 999 is 992. The
    // upper bounds limit the work a set of parameters can ask for.
    if (parameters.n < 2 || (parameters.n & (parameters.n - 1)) != 0 || parameters.n > (1u << 20) || parameters.r == 0
        || parameters.r > 32 || parameters.p == 0 || parameters.p > 16)
        return std::nullopt;
    QByteArray key(kSyncKeyBytes, '\0');
    // scrypt needs about 128 * n * r bytes: 32 MiB for the defaults. An n of 2^20 with r = 8
    // passes the checks above but needs 1 GiB, so the call below fails.
    const std::uint64_t memory = 256ull * 1024 * 1024;
    if (EVP_PBE_scrypt(passphrase.constData(), std::size_t(passphrase.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                       std::size_t(salt.size()), parameters.n, parameters.r, parameters.p, memory,
                       reinterpret_cast<unsigned char*>(key.data()), std::size_t(key.size()))
        != 1)
        return std::nullopt;
    return key;
}

std::optional<QByteArray> sealSyncValue(const QByteArray& key, const QByteArray& plain, const QByteArray& associatedData)
{
    if (key.size() != kSyncKeyBytes)
        return std::nullopt;
    const QByteArray nonce = syncRandomBytes(kNonceBytes);
    // GCM must not go on without a full random nonce: repeating one under the same key breaks its
    // protection.
    if (nonce.size() != kNonceBytes)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    auto* ctx = context.get();
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    // The order matters: the cipher first, then the nonce length, and only then the key and nonce.
    if (EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(ctx, nullptr, nullptr, k, iv) != 1)
        return std::nullopt;
    int length = 0;
    // A null output marks the bytes as associated data: covered by the tag but not stored. They
    // must go in before any plain text.
    if (!associatedData.isEmpty()
        && EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(associatedData.constData()), int(associatedData.size())) != 1)
        return std::nullopt;
    QByteArray sealed = nonce;
    sealed.resize(kNonceBytes + plain.size() + kTagBytes);
    // Taken after the resize, which may move the buffer.
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + kNonceBytes;
    int written = 0;
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx, out, &length, reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) != 1)
            return std::nullopt;
        written = length;
    }
    // The tag can be read only once encryption is finished.
    if (EVP_EncryptFinal_ex(ctx, out + written, &length) != 1)
        return std::nullopt;
    written += length;
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out + written) != 1)
        return std::nullopt;
    sealed.resize(kNonceBytes + written + kTagBytes);
    return sealed;
}

std::optional<QByteArray> openSyncValue(const QByteArray& key, const QByteArray& sealed, const QByteArray& associatedData)
{
    // 28 bytes is the sealed form of an empty value; anything shorter would make the cipher length
    // negative.
    if (key.size() != kSyncKeyBytes || sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    auto* ctx = context.get();
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int cipherLength = int(sealed.size()) - kNonceBytes - kTagBytes;
    if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), bytes) != 1)
        return std::nullopt;
    int length = 0;
    if (!associatedData.isEmpty()
        && EVP_DecryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(associatedData.constData()), int(associatedData.size())) != 1)
        return std::nullopt;
    // What is decrypted into this buffer is unverified until the final step, so no earlier return
    // hands it out.
    QByteArray plain(cipherLength, '\0');
    int written = 0;
    if (cipherLength > 0) {
        if (EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, bytes + kNonceBytes, cipherLength) != 1)
            return std::nullopt;
        written = length;
    }
    // A copy, because the control call takes a pointer to writable memory.
    QByteArray tag(reinterpret_cast<const char*>(bytes + kNonceBytes + cipherLength), kTagBytes);
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        return std::nullopt;
    // Here the tag is compared; a changed byte, another key or other associated data ends in
    // nothing.
    if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + written, &length) != 1)
        return std::nullopt;
    plain.resize(written + length);
    return plain;
}

} // namespace kv
