#pragma once
// A Raycast export (".rayconfig"): the signature "RAYCFG3\n", a gzip header with the key
// derivation's salt and the cipher's IV, and a body sealed with AES-256-GCM under a key that
// scrypt derives from the passphrase. `decode` gives the inflated export JSON. No plaintext is
// used before the authentication tag is checked.

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace kv {

enum class RaycastImportError { notRaycastFile, incorrectPassphrase, corrupt, tooLarge };
QString raycastImportErrorMessage(RaycastImportError error);

namespace RaycastDecoder {

inline constexpr std::int64_t kHeaderLimit = 1 << 20;
inline constexpr std::int64_t kBodyLimit = std::int64_t(512) << 20;
// The largest file that can hold a body within `kBodyLimit`: the signature and length, the
// header, the body as stored deflate blocks (a few bytes per 64 KiB, well within the slack)
// and the tag. A larger file is too large before any of it is read.
inline constexpr std::int64_t kFileLimit = 12 + kHeaderLimit + kBodyLimit + (kBodyLimit >> 10) + 16;

const QByteArray& signature();
// Overwrites the bytes so that no copy of a passphrase outlives its use.
void wipe(QByteArray& bytes);
bool hasSignature(const QByteArray& firstBytes);
std::optional<QByteArray> bytesFromHex(const QString& text);
// The passphrase's UTF-8 bytes as typed; the caller clears its copies afterwards.
std::expected<QByteArray, RaycastImportError> decode(const QByteArray& file, const QByteArray& passphrase);
// The bytes of the export at `path` for `decode`: past `kFileLimit` `tooLarge` (not read) or
// `notRaycastFile`, as its signature says (a pipe or a device too, never opened); `corrupt` when it
// cannot be read. Blocks on the file: run it off the main thread.
std::expected<QByteArray, RaycastImportError> readExport(const QString& path);

} // namespace RaycastDecoder

} // namespace kv
