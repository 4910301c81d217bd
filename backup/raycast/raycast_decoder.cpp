/*
 * Turns an encrypted export file into its JSON text in two steps. `readExport` brings the file
 * into memory within a size limit, and `decode` then works from the front: signature, header
 * length, gzipped JSON header, and only after these the key derivation, decryption and inflating.
 * The header supplies the salt and IV, the last 16 bytes are the tag, and what lies between is the
 * ciphertext. Each failure comes back as a `RaycastImportError`, which `raycastImportErrorMessage`
 * turns into text for the user.
 */
#include "backup/raycast/raycast_decoder.h"

#include "core/zlib.h"
#include "backup/raycast/scrypt_kdf.h"
#include "platform/fd_io.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace kv {

QString raycastImportErrorMessage(RaycastImportError error)
{
    switch (error) {
    case RaycastImportError::notRaycastFile:
        return QCoreApplication::translate("Backup", "This doesn't look like a Raycast export (.rayconfig).");
    case RaycastImportError::incorrectPassphrase:
        return QCoreApplication::translate("Backup", "Incorrect passphrase, or the file is corrupted.");
    case RaycastImportError::corrupt: return QCoreApplication::translate("Backup", "The Raycast export could not be read.");
    case RaycastImportError::tooLarge:
        return QCoreApplication::translate(
            "Backup", "This export is too large to import. Clear some Raycast clipboard history and export again.");
    }
    return {};
}

namespace RaycastDecoder {

namespace {

// A key that is wiped when it goes.
struct SecretBytes {
    QByteArray bytes;
    ~SecretBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
};

// A failed setup and a tag that does not match both give nullopt, so the caller cannot tell them
// apart.
std::optional<QByteArray> openSealed(const QByteArray& key, const QByteArray& iv, QByteArrayView ciphertext, QByteArrayView tag)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    auto* c = context.get();
    // The order matters: the cipher is chosen first, then the IV length, then key and IV are
    // loaded. GCM expects 12 IV bytes unless told otherwise, and these files carry 16.
    if (EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1
        || EVP_DecryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(iv.constData()))
               != 1)
        return std::nullopt;
    QByteArray plain(ciphertext.size() + 16, '\0');
    // The cipher takes an int length: a body of any size goes through in pieces below it.
    constexpr qsizetype kPiece = qsizetype(1) << 30;
    qsizetype written = 0;
    // A body of 2.5 GiB would take three rounds: 1 GiB, 1 GiB and 0.5 GiB. Files within
    // `kFileLimit` need one.
    for (qsizetype offset = 0; offset < ciphertext.size(); offset += kPiece) {
        const int length = static_cast<int>(std::min(kPiece, ciphertext.size() - offset));
        int piece = 0;
        if (EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(plain.data()) + written, &piece,
                              reinterpret_cast<const unsigned char*>(ciphertext.data()) + offset, length)
            != 1) {
            OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
            return std::nullopt;
        }
        written += piece;
    }
    QByteArray tagCopy(tag.data(), tag.size());
    int finalLength = 0;
    // The expected tag has to be set before the final call, since that call does the comparison.
    if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tagCopy.data()) != 1
        || EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(plain.data()) + written, &finalLength) != 1) {
        // Nothing of an unauthenticated body leaves here.
        OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
        return std::nullopt;
    }
    // GCM gives as many bytes as it takes, so this cuts off the 16 spare bytes of the buffer.
    plain.truncate(written + finalLength);
    return plain;
}

} // namespace

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

const QByteArray& signature()
{
    static const QByteArray bytes("RAYCFG3\n", 8);
    return bytes;
}

bool hasSignature(const QByteArray& firstBytes)
{
    return firstBytes.size() >= 8 && firstBytes.startsWith(signature());
}

// Two digits make one byte, in either case: "aF" gives 10 * 16 + 15 = 175. An odd count or a
// foreign character fails the whole text, but an empty text gives an empty array, so callers must
// check the size.
std::optional<QByteArray> bytesFromHex(const QString& text)
{
    const QByteArray digits = text.toUtf8();
    if (digits.size() % 2 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(digits.size() / 2);
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int high = value(digits[i]);
        const int low = value(digits[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char(high * 16 + low));
    }
    return out;
}

std::expected<QByteArray, RaycastImportError> decode(const QByteArray& file, const QByteArray& passphrase)
{
    using E = RaycastImportError;
    if (!hasSignature(file))
        return std::unexpected(E::notRaycastFile);
    if (file.size() > kFileLimit)
        return std::unexpected(E::tooLarge);
    // 8 bytes of signature and 4 of header length must be there before they are read below.
    if (file.size() < 12)
        return std::unexpected(E::corrupt);
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    // Little-endian: the bytes 2C 01 00 00 give 44 + 256 = 300. Reading through unsigned char
    // keeps bytes above 0x7F from being sign-extended.
    const std::uint32_t headerLength = std::uint32_t(p[8]) | (std::uint32_t(p[9]) << 8) | (std::uint32_t(p[10]) << 16) | (std::uint32_t(p[11]) << 24);
    if (headerLength == 0 || headerLength > kHeaderLimit || file.size() < 12 + qsizetype(headerLength))
        return std::unexpected(E::corrupt);
    const qsizetype headerEnd = 12 + qsizetype(headerLength);
    const qsizetype tagStart = file.size() - 16;
    // At least one byte of ciphertext must remain. With a header of 100 bytes `headerEnd` is 112,
    // so the shortest file accepted has 112 + 1 + 16 = 129 bytes. This also keeps the slices below
    // in range.
    if (headerEnd >= tagStart)
        return std::unexpected(E::corrupt);
    const auto header = Zlib::gunzip(QByteArrayView(file).sliced(12, headerLength), kHeaderLimit);
    if (!header)
        return std::unexpected(E::corrupt);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*header, &error);
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("schemaVersion"));
    const QJsonObject encryption = object.value(QStringLiteral("encryption")).toObject();
    // The lookups above may run on a failed parse, because a null document yields an empty object.
    // The verdict on syntax and shape falls here, before anything found is used.
    if (error.error != QJsonParseError::NoError || !document.isObject() || !version.isDouble() || version.toDouble() != 3
        || !object.value(QStringLiteral("encryption")).isObject())
        return std::unexpected(E::corrupt);
    const QJsonValue ivText = encryption.value(QStringLiteral("iv"));
    const QJsonValue saltText = encryption.value(QStringLiteral("salt"));
    const auto iv = ivText.isString() ? bytesFromHex(ivText.toString()) : std::nullopt;
    const auto salt = saltText.isString() ? bytesFromHex(saltText.toString()) : std::nullopt;
    if (!iv || iv->size() != 16 || !salt || salt->size() != 16)
        return std::unexpected(E::corrupt);
    SecretBytes key;
    // These numbers must match those in `RaycastExportWriter::write`, or its files no longer open.
    // 32 bytes is the key length of AES-256.
    if (auto derived = ScryptKDF::derive(passphrase, *salt, 16384, 8, 1, 32))
        key.bytes = std::move(*derived);
    else
        return std::unexpected(E::incorrectPassphrase);
    auto plain = openSealed(key.bytes, *iv, QByteArrayView(file).sliced(headerEnd, tagStart - headerEnd), QByteArrayView(file).sliced(tagStart, 16));
    if (!plain)
        return std::unexpected(E::incorrectPassphrase);
    auto body = Zlib::gunzip(*plain, kBodyLimit);
    // The compressed plaintext is wiped before the result is looked at, so that the error path is
    // covered too.
    OPENSSL_cleanse(plain->data(), static_cast<std::size_t>(plain->size()));
    if (!body)
        return std::unexpected(body.error() == ZlibError::tooLarge ? E::tooLarge : E::corrupt);
    return std::move(*body);
}

std::expected<QByteArray, RaycastImportError> readExport(const QString& path)
{
    QFile file;
    // A pipe or a device is never opened: it would hold the reading thread, and the quit after it.
    if (!openRegularFile(file, path))
        return std::unexpected(QFileInfo::exists(path) && !QFileInfo(path).isFile() ? RaycastImportError::notRaycastFile
                                                                                     : RaycastImportError::corrupt);
    // A file that is no export at all says so first, whatever its size.
    if (file.size() > kFileLimit)
        return std::unexpected(hasSignature(file.read(8)) ? RaycastImportError::tooLarge : RaycastImportError::notRaycastFile);
    // One byte past the limit tells a file that grew since apart from one that fits.
    QByteArray bytes = file.read(kFileLimit + 1);
    // A read that breaks off returns the bytes it got, so without this check a partial file would
    // pass for a whole one.
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(RaycastImportError::corrupt);
    if (bytes.size() > kFileLimit)
        return std::unexpected(RaycastImportError::tooLarge);
    return bytes;
}

} // namespace RaycastDecoder

} // namespace kv
