/*
 * Checks that OpenSSL's libcrypto stays out of the process until a call needs it, and that the
 * calls then give the right results. The test looks at the loaded objects before and after the
 * first digest, then compares a one-shot digest, an HMAC and a digest made through a context with
 * known values. A library loaded by one step is there for the next ones, so the steps can't be
 * reordered.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <link.h>

#include <array>
#include <cstring>
#include <string>

namespace {

bool libcryptoMapped()
{
    // The callback goes to a C function and so can't capture; the result travels through the data
    // pointer instead.
    bool found = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // Matches anywhere in the path, so a versioned name such as libcrypto.so.3 counts too.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libcrypto.so"))
                *static_cast<bool*>(data) = true;
            // Zero continues the walk; any other value would end it.
            return 0;
        },
        &found);
    return found;
}

std::string hex(const unsigned char* bytes, unsigned int size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: 0xba becomes "b", then "a".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// One test, in this order: the library must still be absent when it starts.
TEST(LazyLibcrypto, LoadsAtTheFirstCallAndForwardsToOpenSsl)
{
    ASSERT_FALSE(libcryptoMapped()) << "libcrypto is linked into the program instead of loaded at first use";

    // Freeing nothing and wiping a secret need no library.
    EVP_MD_CTX_free(nullptr);
    EVP_CIPHER_CTX_free(nullptr);
    std::array<unsigned char, 4> secret{1, 2, 3, 4};
    OPENSSL_cleanse(secret.data(), secret.size());
    EXPECT_EQ(secret, (std::array<unsigned char, 4>{}));
    EXPECT_FALSE(libcryptoMapped());

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &size, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(hex(digest, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(libcryptoMapped());

    // RFC 4231, test case 2.
    const unsigned char data[] = "what do ya want for nothing?";
    // sizeof counts the literal's closing zero; without the - 1 the HMAC would cover 29 bytes
    // instead of 28.
    ASSERT_NE(HMAC(EVP_sha256(), "Jefe", 4, data, sizeof data - 1, digest, &size), nullptr);
    EXPECT_EQ(hex(digest, size), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    // A context made and freed through the forwarding functions.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(EVP_DigestInit_ex(context, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(context, "abc", 3), 1);
    EXPECT_EQ(EVP_DigestFinal_ex(context, digest, &size), 1);
    EXPECT_EQ(hex(digest, size), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EVP_MD_CTX_free(context);
}

} // namespace
