// The OpenSSL functions the program calls, each loading libcrypto at its first call. The library
// and its relocations cost more than a megabyte resident to every start, while only sync,
// backups, updates, sign-ins and a few extension calls use it. Call sites use OpenSSL's own
// headers and names; only the link changes.
//
// When the library cannot be loaded, every call fails the way OpenSSL reports a failure (0 or a
// null pointer), which the callers already turn into a message, and the reason is logged once.

#include "platform/lazy/lazy_library.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <string.h>

namespace {

constexpr kv::lazy::Library libcrypto("libcrypto.so.3");

// Asked of the library before anything else it does: its clean-up at exit frees the per-thread
// state of threads that may still be ending then (the thread pool's threads run their
// thread-local destructors after the program's last wait for them has returned), and a thread
// freeing it at the same moment aborts a process that had finished its work. What the clean-up
// would free goes with the process.
void leaveTheLibrarysCleanUpToTheProcessEnd()
{
    using Init = int (*)(uint64_t, const OPENSSL_INIT_SETTINGS*);
    if (const auto init = reinterpret_cast<Init>(libcrypto.symbol("OPENSSL_init_crypto")))
        init(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

template <typename Function>
Function resolve(const char* name)
{
    static const bool initialised = (leaveTheLibrarysCleanUpToTheProcessEnd(), true);
    (void)initialised;
    return reinterpret_cast<Function>(libcrypto.symbol(name));
}

} // namespace

// A function of libcrypto with its parameters and the arguments passed on.
#define KV_LAZY_CRYPTO(Result, name, parameters, arguments)                                                          \
    Result name parameters                                                                                           \
    {                                                                                                                \
        using Returned = Result;                                                                                     \
        static const auto real = resolve<Returned(*) parameters>(#name);                                            \
        if (!real)                                                                                                   \
            return Returned{};                                                                                       \
        return real arguments;                                                                                       \
    }
// Frees: an object to free comes from a loaded library, and null needs no library.
#define KV_LAZY_CRYPTO_FREE(name, Type)                                                                              \
    void name(Type* object)                                                                                          \
    {                                                                                                                \
        if (!object)                                                                                                 \
            return;                                                                                                  \
        static const auto real = resolve<void (*)(Type*)>(#name);                                                    \
        if (real)                                                                                                    \
            real(object);                                                                                            \
    }
#define KV_LAZY_CRYPTO_ALGORITHM(Type, name) KV_LAZY_CRYPTO(const Type*, name, (void), ())

extern "C" {

KV_LAZY_CRYPTO(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())
KV_LAZY_CRYPTO_FREE(EVP_CIPHER_CTX_free, EVP_CIPHER_CTX)
KV_LAZY_CRYPTO(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void* ptr), (ctx, type, arg, ptr))
KV_LAZY_CRYPTO(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * c, int pad), (c, pad))
KV_LAZY_CRYPTO(int, EVP_CipherInit_ex,
               (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                const unsigned char* iv, int enc),
               (ctx, cipher, impl, key, iv, enc))
KV_LAZY_CRYPTO(int, EVP_CipherUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
               (ctx, out, outl, in, inl))
KV_LAZY_CRYPTO(int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* outm, int* outl), (ctx, outm, outl))
KV_LAZY_CRYPTO(int, EVP_EncryptInit_ex,
               (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                const unsigned char* iv),
               (ctx, cipher, impl, key, iv))
KV_LAZY_CRYPTO(int, EVP_EncryptUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
               (ctx, out, outl, in, inl))
KV_LAZY_CRYPTO(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl), (ctx, out, outl))
KV_LAZY_CRYPTO(int, EVP_DecryptInit_ex,
               (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                const unsigned char* iv),
               (ctx, cipher, impl, key, iv))
KV_LAZY_CRYPTO(int, EVP_DecryptUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
               (ctx, out, outl, in, inl))
KV_LAZY_CRYPTO(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* outm, int* outl), (ctx, outm, outl))

KV_LAZY_CRYPTO(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
KV_LAZY_CRYPTO_FREE(EVP_MD_CTX_free, EVP_MD_CTX)
KV_LAZY_CRYPTO(EVP_MD*, EVP_MD_fetch, (OSSL_LIB_CTX * ctx, const char* algorithm, const char* properties),
               (ctx, algorithm, properties))
KV_LAZY_CRYPTO(int, EVP_Digest,
               (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl),
               (data, count, md, size, type, impl))
KV_LAZY_CRYPTO(int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
KV_LAZY_CRYPTO(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt))
KV_LAZY_CRYPTO(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s))
KV_LAZY_CRYPTO(int, EVP_DigestVerifyInit,
               (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
               (ctx, pctx, type, e, pkey))
KV_LAZY_CRYPTO(int, EVP_DigestVerify,
               (EVP_MD_CTX * ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs, size_t tbslen),
               (ctx, sigret, siglen, tbs, tbslen))

KV_LAZY_CRYPTO(EVP_PKEY*, EVP_PKEY_new_raw_public_key, (int type, ENGINE* e, const unsigned char* pub, size_t len),
               (type, e, pub, len))
KV_LAZY_CRYPTO_FREE(EVP_PKEY_free, EVP_PKEY)

KV_LAZY_CRYPTO(int, EVP_PBE_scrypt,
               (const char* pass, size_t passlen, const unsigned char* salt, size_t saltlen, uint64_t N, uint64_t r,
                uint64_t p, uint64_t maxmem, unsigned char* key, size_t keylen),
               (pass, passlen, salt, saltlen, N, r, p, maxmem, key, keylen))
KV_LAZY_CRYPTO(int, PKCS5_PBKDF2_HMAC,
               (const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter, const EVP_MD* digest,
                int keylen, unsigned char* out),
               (pass, passlen, salt, saltlen, iter, digest, keylen, out))
KV_LAZY_CRYPTO(unsigned char*, HMAC,
               (const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data, size_t data_len,
                unsigned char* md, unsigned int* md_len),
               (evp_md, key, key_len, data, data_len, md, md_len))
KV_LAZY_CRYPTO(int, RAND_bytes, (unsigned char* buf, int num), (buf, num))

KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_128_cbc)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_128_ecb)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_128_gcm)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_192_cbc)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_192_ecb)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_192_gcm)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_256_cbc)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_256_ecb)
KV_LAZY_CRYPTO_ALGORITHM(EVP_CIPHER, EVP_aes_256_gcm)
KV_LAZY_CRYPTO_ALGORITHM(EVP_MD, EVP_md5)
KV_LAZY_CRYPTO_ALGORITHM(EVP_MD, EVP_sha1)
KV_LAZY_CRYPTO_ALGORITHM(EVP_MD, EVP_sha224)
KV_LAZY_CRYPTO_ALGORITHM(EVP_MD, EVP_sha256)
KV_LAZY_CRYPTO_ALGORITHM(EVP_MD, EVP_sha384)
KV_LAZY_CRYPTO_ALGORITHM(EVP_MD, EVP_sha512)

// Wiping a secret needs no library, and must happen even when libcrypto cannot be loaded.
void OPENSSL_cleanse(void* ptr, size_t len)
{
    ::explicit_bzero(ptr, len);
}

} // extern "C"
