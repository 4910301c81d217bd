#pragma once
// gzip (RFC 1952), zlib (RFC 1950) and raw DEFLATE (RFC 1951) coding for the extensions' zlib
// module and the import of export files. Pure functions, safe on any thread. Every inflating
// call takes a limit on its output, enforced as the output grows, so a small bomb never
// inflates to the end. Checksums are verified: damaged data is an error, never output.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <expected>
#include <limits>

namespace kv {

enum class ZlibError {
    // Not a gzip member: too short, or wrong identification bytes or method.
    notGzip,
    // Damaged header, broken or truncated compressed data, or a checksum that does not match.
    corrupt,
    // The output grew past the caller's limit.
    tooLarge,
};

namespace Zlib {

enum class Direction { encode, decode };

inline constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
// The output moves through a buffer of this size.
inline constexpr std::size_t kChunkSize = 262144;

// Raw DEFLATE without framing, either way. An output of exactly `limit` bytes is fine.
std::expected<QByteArray, ZlibError> rawStream(QByteArrayView input, Direction direction, std::int64_t limit);
// The content of the first gzip member; its CRC-32 and size must match the content.
std::expected<QByteArray, ZlibError> gunzip(QByteArrayView input, std::int64_t limit);
// zlib-wrapped data (header and Adler-32 checked), or raw DEFLATE when the first byte does not
// name the DEFLATE method.
std::expected<QByteArray, ZlibError> inflate(QByteArrayView input, std::int64_t limit);
// One gzip member holding `input` (no name, time 0, unknown system).
std::expected<QByteArray, ZlibError> gzip(QByteArrayView input);

std::uint32_t crc32(QByteArrayView input);
std::uint32_t adler32(QByteArrayView input);
// The four bytes of `value`, most significant first.
QByteArray bigEndianBytes(std::uint32_t value);

} // namespace Zlib
} // namespace kv
