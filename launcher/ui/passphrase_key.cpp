/*
 * Derives a 32-byte key from a passphrase and salt with scrypt. deriveKey leaves the work to
 * OpenSSL, while deriveKeyFromBlocks composes PBKDF2, the Salsa20/8 core and the block mix defined
 * here with the same parameters, so equal input gives an equal key. Failure shows as no value from
 * the functions that return an optional, and as an empty array or 0 from the other public ones.
 */
#include "launcher/ui/passphrase_key.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

namespace kv::passphrase {

namespace {

using Words = std::array<std::uint32_t, 16>;

// bits has to lie between 1 and 31; 0 would shift right by 32, which is undefined.
std::uint32_t rotl32(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

std::uint32_t loadLE32(const unsigned char* p)
{
    // Assembled byte by byte, so the result does not depend on the host's byte order or on
    // alignment.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void storeLE32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void salsaCore(const unsigned char* in, unsigned char* out)
{
    Words input{}, x{};
    for (int i = 0; i < 16; ++i)
        input[i] = x[i] = loadLE32(in + 4 * i);
    // Each line uses the word that the line before it changed, so their order is fixed.
    auto quarter = [&x](int a, int b, int c, int d) {
        x[b] ^= rotl32(x[a] + x[d], 7);
        x[c] ^= rotl32(x[b] + x[a], 9);
        x[d] ^= rotl32(x[c] + x[b], 13);
        x[a] ^= rotl32(x[d] + x[c], 18);
    };
    // Four passes of one column round and one row round make the eight.
    for (int round = 0; round < 8; round += 2) {
        quarter(0, 4, 8, 12);
        quarter(5, 9, 13, 1);
        quarter(10, 14, 2, 6);
        quarter(15, 3, 7, 11);
        quarter(0, 1, 2, 3);
        quarter(5, 6, 7, 4);
        quarter(10, 11, 8, 9);
        quarter(15, 12, 13, 14);
    }
    for (int i = 0; i < 16; ++i)
        storeLE32(out + 4 * i, x[i] + input[i]);
}

// `in` and `out` hold 128 × r bytes and must not overlap.
void blockMixInto(const unsigned char* in, unsigned char* out, int r)
{
    unsigned char x[64];
    std::memcpy(x, in + (2 * r - 1) * 64, 64);
    for (int i = 0; i < 2 * r; ++i) {
        unsigned char t[64];
        for (int k = 0; k < 64; ++k)
            t[k] = x[k] ^ in[i * 64 + k];
        salsaCore(t, x);
        // Even results first, then the odd ones.
        const int slot = (i % 2 == 0) ? i / 2 : r + i / 2;
        // For r = 8, i = 0, 1, 2, 3 go to slots 0, 8, 1, 9. Later turns still read in, hence the
        // rule against overlap.
        std::memcpy(out + slot * 64, x, 64);
    }
}

} // namespace

std::optional<QByteArray> pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    if (iterations < 1 || length < 0)
        return std::nullopt;
    QByteArray out(length, '\0');
    // A zero length is valid and gives an empty array, not a missing value.
    if (length == 0)
        return out;
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return std::nullopt;
    return out;
}

QByteArray salsa20_8(const QByteArray& block)
{
    if (block.size() != 64)
        return {};
    QByteArray out(64, '\0');
    salsaCore(reinterpret_cast<const unsigned char*>(block.constData()), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray blockMix(const QByteArray& block, int r)
{
    if (r < 1 || block.size() != 128 * r)
        return {};
    QByteArray out(block.size(), '\0');
    blockMixInto(reinterpret_cast<const unsigned char*>(block.constData()), reinterpret_cast<unsigned char*>(out.data()), r);
    return out;
}

// A block too short for r gives 0, which a valid block can give as well.
std::uint32_t integerify(const QByteArray& block, int r)
{
    if (r < 1 || block.size() < 128 * r)
        return 0;
    return loadLE32(reinterpret_cast<const unsigned char*>(block.constData()) + (2 * r - 1) * 64);
}

std::optional<QByteArray> deriveKey(const QByteArray& passphrase, const QByteArray& salt)
{
    // OpenSSL's scrypt is the same composition of the blocks above (tests hold both to the
    // published vectors); it runs the 16 MiB mixing loop without our own copies.
    constexpr std::uint64_t n = 16384, r = 8, p = 1;
    // The mixing table needs 128 × 8 × 16384 bytes, 16 MiB; OpenSSL fails the call when its need
    // exceeds this limit.
    constexpr std::uint64_t maxMemory = 64ull * 1024 * 1024;
    QByteArray key(32, '\0');
    if (EVP_PBE_scrypt(passphrase.constData(), static_cast<std::size_t>(passphrase.size()),
                       reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<std::size_t>(salt.size()), n, r,
                       p, maxMemory, reinterpret_cast<unsigned char*>(key.data()), static_cast<std::size_t>(key.size()))
        != 1)
        return std::nullopt;
    return key;
}

QByteArray deriveKeyFromBlocks(const QByteArray& passphrase, const QByteArray& salt)
{
    constexpr int n = 16384, r = 8, blockSize = 128 * r;
    auto b = pbkdf2Sha256(passphrase, salt, 1, blockSize);
    if (!b)
        return {};
    std::vector<unsigned char> v(static_cast<std::size_t>(n) * blockSize);
    std::vector<unsigned char> x(b->begin(), b->end()), y(blockSize);
    // Entry i keeps the state before mix i. Swapping makes the output the next input without a
    // copy and keeps the two buffers apart.
    for (int i = 0; i < n; ++i) {
        std::memcpy(v.data() + static_cast<std::size_t>(i) * blockSize, x.data(), blockSize);
        blockMixInto(x.data(), y.data(), r);
        x.swap(y);
    }
    for (int i = 0; i < n; ++i) {
        // n is a power of two, so the low 32 bits are enough for the remainder. The index depends
        // on the data, so the whole table must be filled first.
        const std::uint32_t j = loadLE32(x.data() + (2 * r - 1) * 64) % n;
        const unsigned char* vj = v.data() + static_cast<std::size_t>(j) * blockSize;
        for (int k = 0; k < blockSize; ++k)
            x[k] ^= vj[k];
        blockMixInto(x.data(), y.data(), r);
        x.swap(y);
    }
    // The mixed block serves as the salt of the last PBKDF2 pass.
    return pbkdf2Sha256(passphrase, QByteArray(reinterpret_cast<const char*>(x.data()), blockSize), 1, 32).value_or(QByteArray());
}

} // namespace kv::passphrase
