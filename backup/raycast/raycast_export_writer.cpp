/*
 * Builds an export in memory as the counterpart of `RaycastDecoder::decode`: JSON is gzipped,
 * sealed under a key derived from passphrase and salt, and placed after the signature, header
 * length and gzipped header, with the tag last.
 */
#include "backup/raycast/raycast_export_writer.h"

#include "core/zlib.h"
#include "backup/raycast/scrypt_kdf.h"

#include <openssl/evp.h>

#include <memory>

namespace kv::RaycastExportWriter {

QByteArray write(const QByteArray& json, const QByteArray& passphrase, const QByteArray& salt, const QByteArray& iv, const QByteArray& header)
{
    // A header passed in replaces only this text. The body is still sealed with the `salt` and
    // `iv` arguments, so the two can be made to disagree.
    const QByteArray headerJson = header.isEmpty() ? QByteArray(R"({"schemaVersion":3,"encryption":{"iv":")") + iv.toHex()
                                                         + R"(","salt":")" + salt.toHex() + R"("}})"
                                                   : header;
    const QByteArray packedHeader = Zlib::gzip(headerJson).value_or(QByteArray());
    const QByteArray body = Zlib::gzip(json).value_or(QByteArray());
    const QByteArray key = ScryptKDF::derive(passphrase, salt, 16384, 8, 1, 32).value_or(QByteArray(32, '\0'));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray sealed(body.size() + 16, '\0');
    int written = 0, last = 0;
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
    EVP_EncryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(sealed.data()), &written,
                      reinterpret_cast<const unsigned char*>(body.constData()), static_cast<int>(body.size()));
    EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(sealed.data()) + written, &last);
    sealed.truncate(written + last);
    // The tag exists only once the final call has run, so it is fetched after it.
    QByteArray tag(16, '\0');
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data());

    QByteArray file("RAYCFG3\n", 8);
    // The length counts the compressed header, not its JSON, and goes out lowest byte first: 300
    // becomes 2C 01 00 00.
    const auto length = static_cast<std::uint32_t>(packedHeader.size());
    for (int i = 0; i < 4; ++i)
        file.append(char((length >> (8 * i)) & 0xff));
    return file + packedHeader + sealed + tag;
}

} // namespace kv::RaycastExportWriter
